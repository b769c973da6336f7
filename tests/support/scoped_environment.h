// An environment variable set (or, with a null value, removed) for a scope,
// and put back as it was at the scope's end.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/environment.h"

namespace lumeno {

class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    had_ = platform::ReadEnvironment(name, &saved_) == platform::EnvironmentResult::Found;
    EXPECT_TRUE(platform::SetEnvironment(name, value)) << name;
  }
  ~ScopedEnvironment() { platform::SetEnvironment(name_, had_ ? saved_.c_str() : nullptr); }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  const char* name_;
  std::string saved_;
  bool had_ = false;
};

}  // namespace lumeno
