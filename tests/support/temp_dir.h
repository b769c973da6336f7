// A fresh folder under the system's temporary folder, removed with
// everything in it when the holder goes (kept when LUMENO_KEEP_TEST_FILES is
// set, to look at what a test wrote). The tests and the benchmarks share it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

namespace lumeno::test {

class TempDir {
 public:
  // The folder is named `prefix` and a random number; a name that is taken
  // (another process, or a leftover of a killed run) is passed over.
  explicit TempDir(const std::string& prefix = "lumeno-test") : TempDir(prefix, std::filesystem::path()) {}
  // The same under `base` (empty: the system's temporary folder).
  TempDir(const std::string& prefix, const std::filesystem::path& base) {
    std::error_code error;
    const std::filesystem::path parent = base.empty() ? std::filesystem::temp_directory_path(error) : base;
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100 && !error; ++attempt) {
      const std::filesystem::path candidate = parent / (prefix + "-" + std::to_string(random() % 1000000000));
      if (std::filesystem::create_directory(candidate, error)) {
        path_ = candidate;
        return;
      }
    }
    throw std::runtime_error("cannot create a temporary folder under " + parent.string() + ": " + error.message());
  }
  ~TempDir() {
    if (std::getenv("LUMENO_KEEP_TEST_FILES")) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The file `name` in the folder, as the text that options and URLs take.
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace lumeno::test
