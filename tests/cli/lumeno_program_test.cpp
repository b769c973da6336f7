// The lumeno program, run as a child process the way a user runs it.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/target_program.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "session/program_process.h"
#include "session/session_harness.h"
#include "session/video_probe.h"

namespace lumeno::test {
namespace {

class LumenoProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { SetControls("target_size=320x240"); }
  void TearDown() override { SetControls(""); }

  std::string Path(const std::string& name) const { return dir_.Path(name); }
  static std::string Pid() { return std::to_string(platform::CurrentProcessId()); }

  // Runs lumeno in the private folder with `arguments`.
  CommandResult Run(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), LumenoProgram());
    return RunProgram(arguments, dir_);
  }

  TempDir dir_;
};

TEST_F(LumenoProgramTest, SixtyEncodedFramesReadBack) {
  const CommandResult run = Run({"-n", "60", "-rt_capture", Pid(), "-enc_texture", "-out", "game.h264"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const VideoProbe probe = ProbeVideo(Path("game.h264"));
  EXPECT_EQ(probe.codec, "h264");
  EXPECT_EQ(probe.frames, 60);
  EXPECT_NE(run.output.find("Runtime version: 0.37.1\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("Capture session #0 finished\n"), std::string::npos) << run.output;
}

// A session that fails makes the program fail, whatever failed.
struct FailedSession {
  const char* name;
  std::vector<std::string> arguments;  // PID stands for this process
};

class LumenoSessionFailure : public LumenoProgramTest, public ::testing::WithParamInterface<FailedSession> {};

TEST_P(LumenoSessionFailure, ExitsWithOne) {
  std::vector<std::string> arguments = GetParam().arguments;
  for (std::string& argument : arguments)
    if (argument == "PID") argument = Pid();
  const CommandResult run = Run(arguments);
  EXPECT_NE(run.output.find("Capture session #0 is cancelled due to errors\n"), std::string::npos) << run.output;
  EXPECT_EQ(run.exitCode, 1) << run.output;
}

INSTANTIATE_TEST_SUITE_P(
    Causes, LumenoSessionFailure,
    ::testing::Values(
        FailedSession{"ProcessNameNotFound", {"-n", "5", "-rt_name", "no-such-process-here", "-enc_texture", "-out", "x.h264"}},
        FailedSession{"UnknownPreset", {"-n", "5", "-rt_capture", "PID", "-enc_texture", "-enc_preset_only", "5", "-out", "x.h264"}},
        FailedSession{"ChildWithRenderTarget", {"-n", "5", "-rt_capture", "PID", "-cmd", "echo hi"}},
        FailedSession{"FailedWrite", {"-n", "5", "-rt_capture", "PID", "-enc_texture", "-out", "/dev/full"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LumenoProgramTest, RejectedCommandLineExitsWithOne) {
  const CommandResult run = Run({"-n", "5", "-no_such_option"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.output.find("ERROR: Incorrect command line parameters!\n"), std::string::npos) << run.output;
}

// Only the exact name means standard output; the version lines share it.
TEST_F(LumenoProgramTest, StdoutIsStandardOutputOnlyInLowerCase) {
  const uint64_t frameBytes = 32 * 16 * 4;
  CommandResult toStdout;
  auto program = ProgramProcess::Start({LumenoProgram(), "-n", "2", "-rt_capture", Pid(), "-alloc", "32", "16", "-out", "stdout"},
                                       dir_.path().string(), Path("stdout.txt"), Path("stderr.txt"));
  ASSERT_NE(program, nullptr);
  if (program->Wait(platform::kWaitForever) == platform::WaitResult::Signaled) program->ExitCode(&toStdout.exitCode);
  toStdout.output = ReadFile(Path("stdout.txt"));
  ASSERT_EQ(toStdout.exitCode, 0) << ReadText(Path("stderr.txt"));
  const std::string versions = "Runtime version: 0.37.1\nVexo dynamic library version: 0.37.1\n";
  ASSERT_EQ(toStdout.output.rfind(versions, 0), 0u) << toStdout.output.substr(0, 200);
  EXPECT_EQ(toStdout.output.size() - versions.size(), 2 * frameBytes);
  EXPECT_FALSE(std::filesystem::exists(Path("stdout")));

  const CommandResult toFile = Run({"-n", "2", "-rt_capture", Pid(), "-alloc", "32", "16", "-out", "Stdout"});
  ASSERT_EQ(toFile.exitCode, 0) << toFile.output;
  EXPECT_EQ(FileSize(Path("Stdout")), 2 * frameBytes);
}

// Each session of a multi-session run logs into session_<n>.txt. The first
// session's child waits for the second session's frames, so the run can only
// end when both sessions capture at the same time.
TEST_F(LumenoProgramTest, SessionsRunAtOnceWithTheirOwnLogs) {
  const std::string wait = CommandWord(TargetProgramPath()) + " await second.raw saw-second";
  const CommandResult run = Run({"-display_num", "1", "-alloc", "64", "48", "-cmd", wait, "-cmd_output", "child.txt",
                                 "-next", "-n", "3", "-rt_capture", Pid(), "-alloc", "64", "48", "-out", "second.raw",
                                 "-enc_texture", "-next", "-n", "2", "-display_num", "2", "-alloc", "64", "48", "-out",
                                 "third.raw"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(ReadText(Path("child.txt")), "saw second.raw\n");
  EXPECT_TRUE(std::filesystem::exists(Path("saw-second")));
  for (int i = 0; i < 3; ++i)
    EXPECT_NE(run.output.find("Capture session #" + std::to_string(i) + " finished\n"), std::string::npos)
        << run.output;
  // The logs hold their own session's report: only the second encodes.
  const std::string first = ReadText(Path("session_0.txt"));
  const std::string second = ReadText(Path("session_1.txt"));
  const std::string third = ReadText(Path("session_2.txt"));
  EXPECT_NE(first.find("STATISTIC for "), std::string::npos);
  EXPECT_NE(second.find("STATISTIC for VEXO_STATISTIC_TYPE::TOTAL_ENCODE"), std::string::npos) << second;
  EXPECT_EQ(first.find("TOTAL_ENCODE"), std::string::npos);
  EXPECT_EQ(third.find("TOTAL_ENCODE"), std::string::npos);
  EXPECT_EQ(FileSize(Path("third.raw")), 2u * 64 * 48 * 4);
}

TEST_F(LumenoProgramTest, FailingSessionStopsTheOthers) {
  // The first session would capture for ever; the second cannot start.
  const CommandResult run =
      Run({"-n", "inf", "-display_num", "2", "-alloc", "64", "48", "-out", "endless.raw", "-next", "-n", "3",
           "-rt_capture", "99999999"});
  EXPECT_NE(run.output.find("Capture session #1 is cancelled due to errors\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("Capture session #0 finished\n"), std::string::npos) << run.output;
  EXPECT_EQ(FileSize(Path("endless.raw")) % (64 * 48 * 4), 0u);
}

class StopRequestTest : public LumenoProgramTest, public ::testing::WithParamInterface<const char*> {};

// A stop request ends the run through the sessions' teardown: the stream is
// complete, the statistics are printed, and the program reports success.
// INT is Ctrl+C; TERM a request to terminate (on Windows Ctrl+Break).
TEST_P(StopRequestTest, EndsWithCompleteOutput) {
  const std::string out = Path("endless.h264");
  auto lumeno = ProgramProcess::Start({LumenoProgram(), "-n", "inf", "-rt_capture", Pid(), "-enc_texture", "-out", out},
                                      dir_.path().string(), Path("lumeno.txt"));
  ASSERT_NE(lumeno, nullptr);
  // Wait until the stream is under way (each bitstream is flushed).
  for (int i = 0; i < 6000 && FileSize(out) < 4096; ++i) {
    if (lumeno->Wait(10) == platform::WaitResult::Signaled) break;
  }
  ASSERT_GE(FileSize(out), 4096u) << ReadText(Path("lumeno.txt"));

  const bool delivered = GetParam() == std::string("INT") ? lumeno->Interrupt() : lumeno->RequestTermination();
  if (!delivered && lumeno->Kill()) lumeno->Wait(platform::kWaitForever);
  ASSERT_TRUE(delivered) << "the stop request could not be sent";
  if (lumeno->Wait(120000) != platform::WaitResult::Signaled) {
    lumeno->Kill();
    FAIL() << "lumeno did not end";
  }
  int exitCode = -1;
  ASSERT_TRUE(lumeno->ExitCode(&exitCode));
  EXPECT_EQ(exitCode, 0);

  const std::string output = ReadText(Path("lumeno.txt"));
  EXPECT_NE(output.find("Capture session #0 finished\n"), std::string::npos) << output;
  EXPECT_NE(output.find("STATISTIC for VEXO_STATISTIC_TYPE::TOTAL_ENCODE\n"), std::string::npos) << output;
  const VideoProbe probe = ProbeVideo(out);
  EXPECT_EQ(probe.codec, "h264");
  EXPECT_EQ(probe.width, 320);
  EXPECT_GT(probe.frames, 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, StopRequestTest, ::testing::Values("INT", "TERM"));

// Ctrl+C while the grab still waits for a first frame that does not come (a
// game that renders nothing) ends the run within a second; the bound leaves
// room for the thread-sanitizer build on loaded cores.
TEST_F(LumenoProgramTest, CtrlCEndsARunThatWaitsForItsFirstFrame) {
  SetControls("target_size=320x240;render_fps=0");
  auto lumeno = ProgramProcess::Start({LumenoProgram(), "-n", "60", "-rt_capture", Pid(), "-enc_texture", "-out",
                                       Path("none.h264")},
                                      dir_.path().string(), Path("lumeno.txt"));
  ASSERT_NE(lumeno, nullptr);
  // Nothing shows that the grab has begun (the program's output is buffered
  // until it ends): a second is ample for the set-up, also under a sanitizer.
  ASSERT_EQ(lumeno->Wait(1000), platform::WaitResult::TimedOut) << ReadText(Path("lumeno.txt"));

  const uint64_t stopping = platform::TickCountMs();
  ASSERT_TRUE(lumeno->Interrupt());
  const bool ended = lumeno->Wait(60000) == platform::WaitResult::Signaled;
  const uint64_t tookMs = platform::TickCountMs() - stopping;
  if (!ended) lumeno->Kill();
  std::printf("lumeno ended %.3f s after Ctrl+C\n", double(tookMs) / 1000);
  EXPECT_TRUE(ended);
  EXPECT_LT(tookMs, 2500u) << ReadText(Path("lumeno.txt"));
}

}  // namespace
}  // namespace lumeno::test
