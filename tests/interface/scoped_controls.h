// Test helpers: softvexo's controls for the length of a test, and a fresh
// temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/environment.h"
#include "platform/process.h"

namespace lumeno::test {

// Sets SOFTVEXO_CONTROLS until destroyed (softvexo reads it at every object
// it creates).
class ScopedControls {
 public:
  explicit ScopedControls(const std::string& controls) {
    EXPECT_TRUE(platform::SetEnvironment("SOFTVEXO_CONTROLS", controls.c_str()));
  }
  ~ScopedControls() { platform::SetEnvironment("SOFTVEXO_CONTROLS", nullptr); }
  ScopedControls(const ScopedControls&) = delete;
  ScopedControls& operator=(const ScopedControls&) = delete;
};

// An empty folder of this test's own, removed with its contents at the end.
class TempDir {
 public:
  TempDir() {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("lumeno-") + info->test_suite_name() + "-" + info->name() + "-" +
                       std::to_string(platform::CurrentProcessId());
    for (char& c : name)
      if (c == '/') c = '_';
    path_ = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace lumeno::test
