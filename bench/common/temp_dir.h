// A fresh folder under the system's temporary directory, removed with
// everything in it when the holder goes.
#pragma once

#include <filesystem>
#include <string>

namespace lumeno::bench {

class TempDir {
 public:
  explicit TempDir(const std::string& prefix);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace lumeno::bench
