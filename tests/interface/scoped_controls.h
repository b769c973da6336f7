// softvexo's controls for the length of a test, and the tests' temporary
// folder.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/environment.h"
#include "support/temp_dir.h"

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

}  // namespace lumeno::test
