// StartStreaming with what it prints to stdout and stderr caught.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "interface/lumeno.h"

namespace lumeno::test {

struct StartOutput {
  StreamResult result;
  std::string out;
  std::string err;
};

inline StartOutput StartCapturingOutput(const StreamSettings* settings) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const StreamResult result = StartStreaming(settings);
  std::string err = testing::internal::GetCapturedStderr();
  return {result, testing::internal::GetCapturedStdout(), err};
}

}  // namespace lumeno::test
