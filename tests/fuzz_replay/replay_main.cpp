// Replays saved inputs through a fuzz target without libFuzzer, so that the
// normal builds (g++, plain or sanitized) run the inputs that once crashed
// or hung: every file named on the command line, and every file in a folder
// named there, in name order, each once. A crash fails the run; a hang is
// left to the caller's time limit.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

// Targets may point the C stream stderr elsewhere; the replay reports on
// stdout.
bool Replay(const std::filesystem::path& path) {
  std::error_code error;
  const size_t size = std::filesystem::file_size(path, error);
  // A buffer of the input's exact size, as libFuzzer hands it over, so that
  // a read past its end is a sanitizer report.
  auto data = std::make_unique<uint8_t[]>(size);
  std::ifstream in(path, std::ios::binary);
  if (error || !in.read(reinterpret_cast<char*>(data.get()), static_cast<std::streamsize>(size))) {
    std::printf("fuzz replay: cannot read %s\n", path.string().c_str());
    return false;
  }
  std::printf("fuzz replay: %s (%zu bytes)\n", path.string().c_str(), size);
  std::fflush(stdout);
  LLVMFuzzerTestOneInput(data.get(), size);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::filesystem::path> inputs;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path given(argv[i]);
    if (!std::filesystem::is_directory(given)) {
      inputs.push_back(given);
      continue;
    }
    for (const auto& entry : std::filesystem::directory_iterator(given))
      if (entry.is_regular_file()) inputs.push_back(entry.path());
  }
  std::sort(inputs.begin(), inputs.end());
  // Replaying nothing would pass without testing anything.
  if (inputs.empty()) {
    std::printf("fuzz replay: no inputs\n");
    return 1;
  }
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  for (const auto& input : inputs)
    if (!Replay(input)) return 1;
  std::printf("fuzz replay: %zu inputs replayed\n", inputs.size());
  return 0;
}
