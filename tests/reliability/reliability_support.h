// Helpers of the reliability tests: what the host process holds (threads,
// open files), a watchdog that turns a hang into a failure, settings for a
// run that captures this very process, and the checks that a host is left
// in a clean state.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "interface/lumeno.h"
#include "interface/scoped_controls.h"
#include "support/lumeno_text.h"

namespace lumeno::test {

// Threads and open file descriptors of this process.
struct ProcessCounts {
  size_t threads = 0;
  size_t files = 0;
  bool operator==(const ProcessCounts&) const = default;
};
ProcessCounts CurrentCounts();

// The counts to compare a test's end with. A sanitizer runtime starts a
// helper thread of its own at the first thread the process creates, so one
// thread is run to its end, and gone from the process's list, first.
ProcessCounts BaselineCounts();

// Waits up to `limit` for the counts to come back to `baseline` (threads end
// a moment after they are joined or released); returns the last counts seen.
ProcessCounts SettleTo(const ProcessCounts& baseline, std::chrono::milliseconds limit);

// Polls `condition` every 10 ms for up to `limit`; true once it holds.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit);

// Aborts the process with a message when it is still alive after `limit`:
// a call that hangs fails its test at once instead of at CTest's time-out.
class Deadline {
 public:
  Deadline(const std::string& what, std::chrono::seconds limit);
  ~Deadline();
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

 private:
  std::mutex lock_;
  std::condition_variable done_;
  bool finished_ = false;
  std::thread watchdog_;
};

LumenoString Utf16(const std::string& ascii);

// Settings that capture this process into `url`.
StreamSettings OwnProcessSettings(const LumenoChar* url);

// The host after a test: nothing runs, a stop is a no-op, and a short MP4
// run in `dir` works and gives a valid file.
void ExpectLaterRunWorks(const TempDir& dir);

// A test that must leave the host clean: the thread and descriptor counts
// settle back to those before it, and a later run works (in dir_).
class CleanHostTest : public testing::Test {
 protected:
  void SetUp() override { baseline_ = BaselineCounts(); }
  void TearDown() override {
    ExpectLaterRunWorks(dir_);
    EXPECT_EQ(SettleTo(baseline_, std::chrono::seconds(5)), baseline_) << "threads or files were left behind";
  }

  const TempDir dir_;
  ProcessCounts baseline_;
};

}  // namespace lumeno::test
