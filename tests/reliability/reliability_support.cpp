#include "reliability/reliability_support.h"

#include <cstdio>
#include <cstdlib>

#include "fixtures/ffprobe.h"
#include "platform/process.h"
#include "support/lumeno_text.h"

namespace lumeno::platform {

void PrintTo(const ResourceCounts& counts, std::ostream* out) {
  *out << counts.threads << " threads, " << counts.handles << " handles";
}

}  // namespace lumeno::platform

namespace lumeno::test {

ProcessCounts CurrentCounts() {
  ProcessCounts counts;
  EXPECT_TRUE(platform::CountOwnResources(&counts)) << "the system does not tell this process's threads and handles";
  return counts;
}

ProcessCounts BaselineCounts() {
  // GoogleTest on Windows keeps a thread of its own beside every thread that
  // has used its per-thread state (a SCOPED_TRACE does), for as long as that
  // thread lives: the calling thread gets its one before it is counted.
  { SCOPED_TRACE("the counts before"); }
  size_t whileRunning = 0;
  std::thread([&whileRunning] { whileRunning = CurrentCounts().threads; }).join();
  // The joined thread stays listed until the system has reaped it, which on
  // a loaded machine can be well after join returns.
  ProcessCounts counts = CurrentCounts();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (counts.threads >= whileRunning && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    counts = CurrentCounts();
  }
  return counts;
}

// Fewer threads than before fail as well as more. Where first streams keep handles, 21 before and
// 31 now still pass if the threads match.
bool HoldsAsBefore(const ProcessCounts& now, const ProcessCounts& baseline) {
  return now.threads == baseline.threads && (now.handles == baseline.handles || FirstStreamsKeepHandles());
}

ProcessCounts SettleTo(const ProcessCounts& baseline, std::chrono::milliseconds limit) {
  ProcessCounts now = CurrentCounts();
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!HoldsAsBefore(now, baseline) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    now = CurrentCounts();
  }
  // May still differ from the baseline when the limit has passed, so callers compare again.
  return now;
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Tested before the clock, so even a zero limit tests once, and a condition met during the
    // last sleep still counts.
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

Deadline::Deadline(const std::string& what, std::chrono::seconds limit) {
  // The thread uses the mutex, condition variable and flag at once; watchdog_ is declared after
  // them so that they exist first. The text is copied because the caller's string may be a
  // temporary.
  watchdog_ = std::thread([this, what, limit] {
    std::unique_lock<std::mutex> lock(lock_);
    // The predicate covers spurious wake-ups and a destructor that set the flag before this wait
    // began.
    if (done_.wait_for(lock, limit, [this] { return finished_; })) return;
    std::fprintf(stderr, "HANG: %s did not return within %lld s\n", what.c_str(),
                 static_cast<long long>(limit.count()));
    std::fflush(stderr);
    std::abort();
  });
}

Deadline::~Deadline() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    finished_ = true;
  }
  done_.notify_all();
  // The members must outlive the thread that uses them, and destroying a joinable std::thread
  // would terminate the process.
  watchdog_.join();
}

// Widens char by char without decoding, so only ASCII comes out right.
LumenoString Utf16(const std::string& ascii) { return LumenoString(ascii.begin(), ascii.end()); }

StreamSettings OwnProcessSettings(const LumenoChar* url) {
  StreamSettings settings = {};
  settings.processId = platform::CurrentProcessId();
  // Only the pointer is stored: the caller's string must outlive the settings.
  settings.url = url;
  return settings;
}

void ExpectLaterRunWorks(const TempDir& dir) {
  EXPECT_EQ(GetCaptureStatus(), 0u);
  EXPECT_EQ(StopStreaming(), STREAM_RESULT_OK);
  // Whatever faults the test scripted are gone for this run.
  const ScopedControls controls("target_size=320x240");
  const std::string path = dir / "later-run.mp4";
  const LumenoString url = Utf16(path);
  const StreamSettings settings = OwnProcessSettings(url.c_str());
  {
    // Covers start to stop only; the probe below runs after this scope.
    const Deadline deadline("the later run", std::chrono::seconds(60));
    ASSERT_EQ(StartStreaming(&settings), STREAM_RESULT_OK);
    EXPECT_EQ(GetCaptureStatus(), 1u);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(StopStreaming(), STREAM_RESULT_OK);
  }
  EXPECT_EQ(GetCaptureStatus(), 0u);
  const ProbeResult probe = Probe(path);
  ASSERT_TRUE(probe.ok) << probe.error;
  const ProbeStream* video = probe.First("video");
  ASSERT_NE(video, nullptr);
  EXPECT_GT(video->frames, 0);
}

}  // namespace lumeno::test
