// One stream through the library's exported functions that captures this
// very process's render target with system audio, with standard error
// captured from the start to the stop.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "interface/lumeno.h"
#include "platform/process.h"
#include "support/lumeno_text.h"

namespace lumeno::test {

struct LibraryStream {
  StreamResult started = STREAM_RESULT_FAILED;
  StreamResult stopped = STREAM_RESULT_FAILED;
  std::string printed;  // standard error from the start to the stop
};

// StartStreaming into `url`; `during()` while the stream runs (only when it
// started); then StopStreaming.
template <class During>
LibraryStream StreamOwnProcessWithAudio(const LumenoString& url, During during) {
  StreamSettings settings = {};
  settings.processId = platform::CurrentProcessId();
  settings.captureAudio = 1;
  settings.url = url.c_str();
  LibraryStream stream;
  ::testing::internal::CaptureStderr();
  stream.started = StartStreaming(&settings);
  if (stream.started == STREAM_RESULT_OK) during();
  stream.stopped = StopStreaming();
  stream.printed = ::testing::internal::GetCapturedStderr();
  return stream;
}

}  // namespace lumeno::test
