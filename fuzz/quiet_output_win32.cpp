#include <random>
#include <string>
#include <system_error>

#include "quiet_output.h"

namespace fuzzing {

std::FILE* OpenNullSink() { return std::fopen("NUL", "w"); }

// Only the replays run on Windows (there is no libFuzzer there), so the
// stream itself may go to the null device.
void QuietenStandardError(std::FILE* sink) {
  if (sink) std::freopen("NUL", "w", stderr);
}

std::filesystem::path MakeTemporaryFolder(const char* prefix) {
  std::error_code error;
  const std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) return {};
  std::random_device random;
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = std::string(prefix) + "-";
    for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof(kLetters) - 1)];
    if (std::filesystem::create_directory(base / name, error)) return base / name;
  }
  return {};
}

}  // namespace fuzzing
