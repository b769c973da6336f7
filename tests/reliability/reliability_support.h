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
#include <ostream>
#include <string>
#include <thread>

#include "interface/lumeno.h"
#include "interface/scoped_controls.h"
#include "platform/process_resources.h"
#include "support/lumeno_text.h"

namespace lumeno::platform {
// "12 threads, 31 handles" in a failed check's message.
void PrintTo(const ResourceCounts& counts, std::ostream* out);
}  // namespace lumeno::platform

namespace lumeno::test {

// Threads and open handles (file descriptors on POSIX) of this process, as
// the platform layer counts them.
using ProcessCounts = platform::ResourceCounts;
ProcessCounts CurrentCounts();

// The counts to compare a test's end with. A sanitizer runtime starts a
// helper thread of its own at the first thread the process creates, so one
// thread is run to its end, and gone from the process's list, first.
ProcessCounts BaselineCounts();

// True where a process's first streams leave handles behind that it keeps
// for its life (Windows, handle_baseline_*.cpp): there a case's handles are
// not compared with those from before its first stream.
bool FirstStreamsKeepHandles();

// How many handles a process may still make for good after its first
// streams, at any later one (Windows, handle_baseline_*.cpp; 0 elsewhere): a
// long run's handles may exceed those after its first streams by this many,
// and no more.
size_t LateLifetimeHandles();

// The thread-local slot that the system would hand out next (the lowest
// free one: a TLS index on Windows, a pthread key on POSIX). A library that
// takes a slot and leaves it behind when it is unloaded moves it up; a
// process has about a thousand, and the runtime that runs out aborts.
size_t NextThreadLocalSlot();

// True when `now` holds what `baseline` held: the same threads, and the same
// handles unless the first streams keep some.
bool HoldsAsBefore(const ProcessCounts& now, const ProcessCounts& baseline);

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

// A test that must leave the host clean: the thread and handle counts
// settle back to those before it, and a later run works (in dir_).
class CleanHostTest : public testing::Test {
 protected:
  void SetUp() override { baseline_ = BaselineCounts(); }
  void TearDown() override {
    ExpectLaterRunWorks(dir_);
    const ProcessCounts after = SettleTo(baseline_, std::chrono::seconds(5));
    EXPECT_TRUE(HoldsAsBefore(after, baseline_)) << "threads or handles were left behind: "
                                                 << testing::PrintToString(after) << " after, "
                                                 << testing::PrintToString(baseline_) << " before";
  }

  const TempDir dir_;
  ProcessCounts baseline_;
};

}  // namespace lumeno::test
