// The start-up report of a run driven through the session driver: the first
// frame reports success, the end of the session lowers the capture status.
// The run is the library's own, so GetCaptureStatus sees it too.
#include <string>
#include <vector>

#include "driver/session_driver.h"
#include "interface/lumeno.h"
#include "interface/run_state.h"
#include "platform/library.h"
#include "platform/thread.h"
#include "session/session_harness.h"

namespace lumeno::test {
namespace {

struct DriverRun {
  std::vector<std::string> arguments;
  int32_t result = 1;
};

uint32_t RunDriver(void* argument) {
  auto* run = static_cast<DriverRun*>(argument);
  std::vector<const char*> argv;
  for (const std::string& a : run->arguments) argv.push_back(a.c_str());
  run->result = RunSessions(LibraryRun(), int32_t(argv.size()), argv.data());
  return 0;
}

TEST_F(SessionTest, FirstFrameReportsStartUpAndTheEndLowersTheStatus) {
  FindSoftvexo();
  RunContext& library = LibraryRun();
  ASSERT_TRUE(library.OpenStartEvent());
  const std::string frames = Path("frames.raw");
  DriverRun run;
  run.arguments = {"lumeno", "-n", "inf", "-rt_capture", OwnProcessId(), "-alloc", "32", "16",
                   "-out", frames, "-log_file", Path("log.txt")};
  EXPECT_EQ(GetCaptureStatus(), 0);

  platform::Thread driver = platform::Thread::Start(&RunDriver, &run);
  ASSERT_TRUE(driver.Valid());
  ASSERT_EQ(library.WaitStartEvent(60000), platform::WaitResult::Signaled);
  EXPECT_EQ(library.StartResult(), 0);
  EXPECT_TRUE(library.CaptureActive());
  EXPECT_EQ(GetCaptureStatus(), 1);

  library.RequestStop();
  ASSERT_EQ(driver.Wait(120000), platform::WaitResult::Signaled);
  library.CloseStartEvent();
  EXPECT_EQ(run.result, 0);
  EXPECT_FALSE(library.CaptureActive());
  EXPECT_EQ(GetCaptureStatus(), 0);
  EXPECT_GT(FileSize(frames), 0u);
  EXPECT_EQ(FileSize(frames) % (32 * 16 * 4), 0u);
  EXPECT_NE(ReadText(Path("log.txt")).find("STATISTIC for "), std::string::npos);
}

}  // namespace
}  // namespace lumeno::test
