/*
 * Creates a randomly named folder on construction, or throws after 100 failed tries, and deletes
 * it on destruction.
 */
#include "common/temp_dir.h"

#include <random>
#include <stdexcept>
#include <system_error>

namespace lumeno::bench {

TempDir::TempDir(const std::string& prefix) {
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path candidate = base / (prefix + "-" + std::to_string(random() % 1000000000));
    std::error_code error;
    // False for a folder that already exists, so it is not adopted and another number is drawn.
    if (std::filesystem::create_directory(candidate, error)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder under " + base.string());
}

TempDir::~TempDir() {
  // With an error code remove_all reports failures here instead of throwing from the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace lumeno::bench
