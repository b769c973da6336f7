// During a stream with audio only the threads that must keep time run at a
// real-time priority: the library's worker (StartStreaming's) and each
// session's thread. The encoder's, FFmpeg's and the audio's threads, which
// those threads start, run at the normal priority, through the library and
// through the lumeno program alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "interface/lumeno.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/process_resources.h"
#include "platform/thread.h"
#include "session/program_process.h"
#include "session/session_harness.h"
#include "support/library_stream.h"

namespace lumeno::test {
namespace {

using namespace std::chrono_literals;

// What the threads of a process were over a stretch of a stream: the most
// time-critical ones and the most normal ones seen at any one moment.
struct PriorityCounts {
  size_t timeCritical = 0;
  size_t normal = 0;
};

PriorityCounts Count(const std::vector<platform::ThreadPriority>& threads) {
  PriorityCounts counts;
  for (const platform::ThreadPriority& thread : threads) ++(thread.timeCritical ? counts.timeCritical : counts.normal);
  return counts;
}

// Samples `processId` (0: this process) every 20 ms for 400 ms.
PriorityCounts Sample(uint32_t processId) {
  PriorityCounts most;
  for (int i = 0; i < 20; ++i) {
    std::vector<platform::ThreadPriority> threads;
    EXPECT_TRUE(platform::ListThreadPriorities(processId, &threads)) << "the system does not list the threads";
    const PriorityCounts now = Count(threads);
    most.timeCritical = std::max(most.timeCritical, now.timeCritical);
    most.normal = std::max(most.normal, now.normal);
    std::this_thread::sleep_for(20ms);
  }
  return most;
}

// Whether this process may raise a thread to a real-time priority: a thread
// of its own is raised to find out. Without the right the test is skipped,
// except under CI=1, which runs with it.
bool MayUseRealTimePriority() {
  platform::Thread probe = platform::Thread::Start([](void*) -> uint32_t {
    std::this_thread::sleep_for(50ms);
    return 0;
  }, nullptr);
  const bool raised = probe.Valid() && probe.SetTimeCriticalPriority();
  probe.Wait(10000);
  return raised;
}

class ThreadPriorityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (MayUseRealTimePriority()) return;
    const char* ci = std::getenv("CI");
    if (ci != nullptr && std::string(ci) == "1") FAIL() << "no right to a real-time priority under CI=1";
    GTEST_SKIP() << "this process may not use a real-time priority, so no thread of a stream can be time-critical";
  }
  void TearDown() override { SetControls(""); }

  TempDir dir_;
};

TEST_F(ThreadPriorityTest, TheLibraryRaisesOnlyItsWorkerAndTheSession) {
  SetControls("target_size=320x240");
  const PriorityCounts before = Sample(0);
  EXPECT_EQ(before.timeCritical, 0u) << "the test process runs no time-critical thread of its own";
  PriorityCounts during;
  const LibraryStream stream = StreamOwnProcessWithAudio(Utf16(dir_ / "library.mp4"), [&] { during = Sample(0); });
  ASSERT_EQ(stream.started, STREAM_RESULT_OK) << stream.printed;
  EXPECT_EQ(stream.stopped, STREAM_RESULT_OK) << stream.printed;
  std::printf("during the stream: %zu time-critical threads, %zu normal ones (%zu before)\n", during.timeCritical,
              during.normal, before.normal);
  EXPECT_EQ(during.timeCritical, 2u) << "the worker and the session thread";
  EXPECT_GT(during.normal, before.normal) << "the stream's other threads are normal ones";
}

TEST_F(ThreadPriorityTest, TheProgramRaisesOnlyTheSession) {
  SetControls("target_size=320x240");
  const std::string log = dir_ / "session.log";
  auto program = ProgramProcess::Start({LumenoProgram(), "-n", "inf", "-rt_capture",
                                        std::to_string(platform::CurrentProcessId()), "-enc_texture", "-audio",
                                        "-log_file", log, "-url", dir_ / "program.mp4"},
                                       dir_.path().string(), dir_ / "program.txt");
  ASSERT_NE(program, nullptr);
  struct Ender {
    ProgramProcess& program;
    ~Ender() {
      if (program.Interrupt() && program.Wait(60000) == platform::WaitResult::Signaled) return;
      if (program.Kill()) program.Wait(platform::kWaitForever);
    }
  } ender{*program};
  // The stream is up once its encoder's and output's threads are: the
  // program alone runs two or three.
  size_t listed = 0;
  for (int i = 0; i < 3000 && listed < 10; ++i) {
    std::vector<platform::ThreadPriority> threads;
    listed = platform::ListThreadPriorities(program->ProcessId(), &threads) ? threads.size() : 0;
    platform::SleepMs(10);
  }
  ASSERT_GE(listed, 10u) << ReadText(dir_ / "program.txt");
  const PriorityCounts during = Sample(program->ProcessId());
  std::printf("during the stream: %zu time-critical threads, %zu normal ones\n", during.timeCritical, during.normal);
  EXPECT_EQ(during.timeCritical, 1u) << "the session thread";
  EXPECT_GE(during.normal, 3u) << "the program's own thread and the stream's others are normal ones";
}

}  // namespace
}  // namespace lumeno::test
