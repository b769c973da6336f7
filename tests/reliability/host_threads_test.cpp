// Hosts call the exported functions from more than one thread: a stop while
// another thread still waits in StartStreaming, and status reads throughout
// a run.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "reliability/reliability_support.h"
#include "support/lumeno_text.h"

namespace lumeno::test {
namespace {

using namespace std::chrono_literals;

using HostThreadsTest = CleanHostTest;

// The game shows no frame, so StartStreaming waits; a second thread stops
// the stream. The waiting call ends at once with a failure instead of
// waiting out its 60 s.
TEST_F(HostThreadsTest, StopWhileStartStillWaitsEndsTheStart) {
  const ScopedControls controls("target_size=320x240;grab_timeouts=1000000");
  const LumenoString url = Utf16(dir_ / "never-starts.flv");
  const StreamSettings settings = OwnProcessSettings(url.c_str());

  const Deadline deadline("StartStreaming after a StopStreaming", 30s);
  std::atomic<bool> returned{false};
  std::future<StreamResult> start = std::async(std::launch::async, [&] {
    const StreamResult result = StartStreaming(&settings);
    returned = true;
    return result;
  });
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(returned.load()) << "StartStreaming did not wait for a first frame";
  // A stop that came before the run had begun is no stop of the run; keep
  // stopping until the start has returned.
  std::vector<StreamResult> stops;
  const auto firstStop = std::chrono::steady_clock::now();
  while (!returned.load()) {
    stops.push_back(StopStreaming());
    std::this_thread::sleep_for(20ms);
  }
  const StreamResult result = start.get();
  std::printf("StartStreaming returned %.0f ms after the first of %zu stops\n",
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - firstStop).count(),
              stops.size());

  EXPECT_EQ(result, STREAM_RESULT_FAILED);
  // The start's own result answers for the stream that never started: no
  // stop reports it again, whether it landed in the run or before it.
  for (const StreamResult stop : stops) EXPECT_EQ(stop, STREAM_RESULT_OK);
  EXPECT_EQ(GetCaptureStatus(), 0u);
}

// Several threads read the status from before the start to after the stop:
// each sees 0, then 1 while the stream runs, then 0 for good.
TEST_F(HostThreadsTest, StatusReadFromSeveralThreadsFollowsTheRun) {
  const ScopedControls controls("target_size=320x240");
  const LumenoString url = Utf16(dir_ / "status.mp4");
  const StreamSettings settings = OwnProcessSettings(url.c_str());
  constexpr int kReaders = 4;

  std::atomic<bool> finished{false};
  std::atomic<int> reading{0};
  std::atomic<bool> stopped{false};
  std::atomic<int> readAfterStop{0};  // readers that read once the stop had returned
  std::vector<std::future<std::vector<uint32_t>>> readers;
  for (int i = 0; i < kReaders; ++i) {
    readers.push_back(std::async(std::launch::async, [&finished, &reading, &stopped, &readAfterStop] {
      // The distinct values in the order they were seen.
      std::vector<uint32_t> seen{GetCaptureStatus()};
      ++reading;
      bool counted = false;
      while (!finished.load()) {
        const bool afterStop = stopped.load();
        const uint32_t status = GetCaptureStatus();
        if (seen.back() != status) seen.push_back(status);
        if (afterStop && !counted) {
          counted = true;
          ++readAfterStop;
        }
        std::this_thread::yield();
      }
      return seen;
    }));
  }
  // The readers end however this test ends.
  struct Finish {
    std::atomic<bool>& flag;
    ~Finish() { flag = true; }
  } finish{finished};

  ASSERT_TRUE(WaitUntil([&] { return reading.load() == kReaders; }, 10s));
  {
    const Deadline deadline("a run read from several threads", 60s);
    ASSERT_EQ(StartStreaming(&settings), STREAM_RESULT_OK);
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(StopStreaming(), STREAM_RESULT_OK);
  }
  stopped = true;
  // Every reader reads at least once more after the stop has returned.
  ASSERT_TRUE(WaitUntil([&] { return readAfterStop.load() == kReaders; }, 10s)) << "a reader stopped reading";
  finished = true;
  for (auto& reader : readers) EXPECT_EQ(reader.get(), (std::vector<uint32_t>{0, 1, 0}));
}

}  // namespace
}  // namespace lumeno::test
