// Small pieces the output's tests share: a captured log stream, FFmpeg's
// captured log, the fixture of table tests and where a case writes, and the
// streaming of encoded frames.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "fixtures/rtmp_server.h"
#include "output/es_encoder.h"
#include "output/ffrtmp.h"
#include "support/temp_dir.h"

namespace lumeno::test {

// Table cases print as their name in test listings. The tests' cases live in
// an unnamed namespace, where argument-dependent lookup looks for this.
namespace {
template <class Case, class = decltype(Case::name)>
std::ostream& operator<<(std::ostream& os, const Case& c) {
  return os << c.name;
}
}  // namespace

// A stream that the output prints into, readable afterwards.
class LogCapture {
 public:
  LogCapture() : stream_(std::tmpfile()) {}
  ~LogCapture() {
    if (stream_) std::fclose(stream_);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  FILE* Stream() const { return stream_; }
  std::string Text() const;

 private:
  FILE* stream_;
};

// Everything FFmpeg logs at its default level while one of these lives, as
// it would reach standard error (masked).
class FfmpegLogCapture {
 public:
  FfmpegLogCapture();
  ~FfmpegLogCapture();
  FfmpegLogCapture(const FfmpegLogCapture&) = delete;
  FfmpegLogCapture& operator=(const FfmpegLogCapture&) = delete;
  std::string Text() const;
};

// A table test with a temporary folder and a log stream of its own.
template <class Case>
class OutputCaseTest : public ::testing::TestWithParam<Case> {
 protected:
  TempDir folder;
  LogCapture log;
};

// Where a table case writes: the file `file` in `folder`, or, when `file` is
// null, the stream `stream` of an RTMP server of its own, whose recording is
// then the result.
struct CaseTarget {
  std::unique_ptr<RtmpServer> server;  // null for a file, or when it did not start
  std::string url;                     // what the output opens
  std::string result;                  // the file to probe
  std::string error;                   // why the server did not start
};
CaseTarget TargetFor(const TempDir& folder, const char* file, const std::string& stream);

// The 256-byte URL field as the session holds it.
std::vector<char> UrlField(const std::string& url);

// Hands `units` to FFputBsData as frames firstFrame, firstFrame + 1, ... with
// DTS = PTS = `base90k` + frame * `interval90k` (30 frames a second unless
// told). Returns the first status that is not 0, or 0.
int32_t PutFrames(FFrtmp& output, const std::vector<AccessUnit>& units, int64_t base90k = 0, int64_t firstFrame = 0,
                  int64_t interval90k = FrameTime90k(1));

// A performance-counter instant on the SDK's 90 kHz clock (the same clock:
// ticks * 90000 / frequency).
int64_t CounterTo90k(int64_t ticks);
// Milliseconds in performance-counter ticks.
int64_t MsToTicks(double ms);

// Makes `output` stop on its own: bytes that are no video end its probe.
void StopOutput(FFrtmp& output);

// Polls `condition` until it holds or `limit` has passed; the limit is a
// generous bound against hanging, never the property under test.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(30));

// Runs `call` and fails the test if it has not returned within `limit`. A
// call that hangs cannot be abandoned safely, so the test process then ends.
void ExpectToReturn(const std::function<void()>& call, std::chrono::milliseconds limit = std::chrono::seconds(60));

}  // namespace lumeno::test
