// "-cmd", "-cmd_output" and "-cmd_delay": a display capture that runs beside
// a child process.
#include <filesystem>
#include <string>

#include "fixtures/target_program.h"
#include "platform/clock.h"
#include "platform/thread.h"
#include "session/capture_session.h"
#include "session/session_harness.h"

namespace lumeno::test {
namespace {

constexpr uint64_t kSmallFrame = 64 * 48 * 4;  // display frames at "-alloc 64 48", RGB4

TEST_F(SessionTest, DisplayCaptureRunsUntilTheChildEnds) {
  const std::string marker = Path("child-ended");
  // The child ends only after the session has written frames; the session
  // then ends by itself although "-cmd" made the frame count unlimited.
  const std::string frames = Path("frames.raw");
  const std::string command =
      CommandWord(TargetProgramPath()) + " await " + CommandWord(frames) + " " + CommandWord(marker);
  const SessionResult result =
      RunSession({"-display_num", "2", "-alloc", "64", "48", "-cmd", command, "-out", frames});

  EXPECT_EQ(result.exitCode, 0u) << result.log;
  EXPECT_TRUE(std::filesystem::exists(marker));
  const uint64_t size = FileSize(frames);
  EXPECT_GT(size, 0u);
  EXPECT_EQ(size % kSmallFrame, 0u);
  EXPECT_EQ(StartReport(), 0);
}

TEST_F(SessionTest, ChildOutputIsAppendedToTheNamedFile) {
  const std::string output = Path("child.txt");
  WriteFile(output, "earlier run\n");
  const SessionResult result =
      RunSession({"-display_num", "2", "-alloc", "64", "48", "-cmd", CommandWord(TargetProgramPath()) + " print to-stdout to-stderr",
                  "-cmd_output", output});

  EXPECT_EQ(result.exitCode, 0u) << result.log;
  EXPECT_EQ(ReadText(output), "earlier run\nto-stdout\nto-stderr\n");
}

TEST_F(SessionTest, ChildThatCannotWriteItsOutputIsNotStarted) {
  const SessionResult result = RunSession({"-display_num", "2", "-cmd",
                                           CommandWord(TargetProgramPath()) + " touch " + CommandWord(Path("started")),
                                           "-cmd_output", Path("missing/child.txt")});
  EXPECT_EQ(result.exitCode, 1u);
  EXPECT_NE(result.log.find("Failed to create file to redirect process output \n"), std::string::npos);
  EXPECT_EQ(StartReport(), -1);
  EXPECT_FALSE(std::filesystem::exists(Path("started")));
}

// The delay comes after the output file is opened and before the first
// grab: a stop raised while it lasts leaves the file without a frame.
TEST_F(SessionTest, CommandDelayIsHonouredWithoutCommand) {
  const std::string frames = Path("frames.raw");
  SessionOptions options =
      ParseSession({"-n", "5", "-rt_capture", OwnProcessId(), "-alloc", "32", "16", "-cmd_delay", "4000", "-out",
                    frames});
  struct Run {
    RunContext* run;
    SessionOptions* options;
    std::string logPath;
    SessionResult result;
  } run{&run_, &options, Path("session-log.txt"), {}};
  platform::Thread session = platform::Thread::Start(
      [](void* argument) -> uint32_t {
        auto* r = static_cast<Run*>(argument);
        r->result = RunCaptureSession(*r->run, *r->options, r->logPath, false);
        return 0;
      },
      &run);
  ASSERT_TRUE(session.Valid());
  for (int i = 0; i < 6000 && !std::filesystem::exists(frames); ++i) platform::SleepMs(5);
  ASSERT_TRUE(std::filesystem::exists(frames));
  run_.RequestStop();
  session.Wait(platform::kWaitForever);

  EXPECT_EQ(run.result.exitCode, 0u) << run.result.log;
  EXPECT_EQ(FileSize(frames), 0u);
  EXPECT_EQ(StartReport(), kNoReport);  // no frame, no start-up report
}

}  // namespace
}  // namespace lumeno::test
