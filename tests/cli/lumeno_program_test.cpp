// The lumeno program, run as a child process the way a user runs it.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "fixtures/ffprobe.h"
#include "fixtures/small_disk.h"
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

  std::string Path(const std::string& name) const { return dir_ / name; }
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

// A session that fails makes the program fail, whatever failed, and the
// program says why.
struct FailedSession {
  const char* name;
  std::vector<std::string> arguments;  // PID stands for this process
  const char* cause = "";              // printed
  const char* controls = "";           // for the SDK, after the small size
  const char* fullDevice = nullptr;    // a name made a link to the full device
  friend void PrintTo(const FailedSession& c, std::ostream* os) { *os << c.name; }
};

class LumenoSessionFailure : public LumenoProgramTest, public ::testing::WithParamInterface<FailedSession> {};

TEST_P(LumenoSessionFailure, ExitsWithOne) {
  const FailedSession& c = GetParam();
  if (c.fullDevice) {
    std::error_code error;
    std::filesystem::create_symlink("/dev/full", Path(c.fullDevice), error);
    if (error || !std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no full device to link to";
  }
  SetControls(std::string("target_size=320x240;") + c.controls);
  std::vector<std::string> arguments = c.arguments;
  for (std::string& argument : arguments)
    if (argument == "PID") argument = Pid();
  const CommandResult run = Run(arguments);
  EXPECT_NE(run.output.find("Capture session #0 is cancelled due to errors\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find(c.cause), std::string::npos) << run.output;
  EXPECT_EQ(run.exitCode, 1) << run.output;
}

INSTANTIATE_TEST_SUITE_P(
    Causes, LumenoSessionFailure,
    ::testing::Values(
        FailedSession{"ProcessNameNotFound", {"-n", "5", "-rt_name", "no-such-process-here", "-enc_texture", "-out", "x.h264"}},
        FailedSession{"UnknownPreset", {"-n", "5", "-rt_capture", "PID", "-enc_texture", "-enc_preset_only", "5", "-out", "x.h264"}},
        FailedSession{"ChildWithRenderTarget", {"-n", "5", "-rt_capture", "PID", "-cmd", "echo hi"}},
        FailedSession{"FailedWrite", {"-n", "5", "-rt_capture", "PID", "-enc_texture", "-out", "/dev/full"}},
        // Raw frames: one whose pixels cannot be read fails the recording.
        FailedSession{"RawFrameLockFails", {"-n", "5", "-rt_capture", "PID", "-out", "x.rgb"}, "Lock failed",
                      "fail=Lock:-1"},
        FailedSession{"RawFrameUnlockFails", {"-n", "5", "-rt_capture", "PID", "-out", "x.rgb"}, "Unlock failed",
                      "fail=Unlock:-1"},
        // Streams into a full device: FLV fails at its first frame, MP4 at
        // its trailer.
        FailedSession{"FlvOnAFullDevice", {"-n", "30", "-rt_capture", "PID", "-enc_texture", "-url", "full.flv"},
                      ", No space left on device\n", "", "full.flv"},
        FailedSession{"Mp4OnAFullDevice", {"-n", "30", "-rt_capture", "PID", "-enc_texture", "-url", "full.mp4"},
                      ", No space left on device\n", "", "full.mp4"},
        // No frame reaches the stream: it never gets its header.
        FailedSession{"EveryEncodeFails", {"-n", "30", "-rt_capture", "PID", "-enc_texture", "-url", "none.mp4"},
                      "No video frame reached the output before its end", "fail=EncodeFrame:-10"}),
    [](const auto& info) { return std::string(info.param.name); });

// A disk that fills while an MP4 is written: the write that finds no room
// ends inside a fragment. Each fragment is one key frame interval (10
// frames, 60-80 KB at this size); the disks' sizes put the end of the room
// into the second, third and fourth fragments. The run fails, and the file
// is cut back to its last complete fragment: it opens and decodes without an
// error, and holds whole fragments only.
// A disk of `diskBytes` that fills while the program writes `file` to it.
struct FillingDisk {
  const char* file;
  uint64_t diskBytes;
  const char* unit;  // what the file is cut back to: its last complete ...
  friend void PrintTo(const FillingDisk& c, std::ostream* os) { *os << c.file << " on " << (c.diskBytes >> 10) << " KiB"; }
};

class LumenoFillingDisk : public LumenoProgramTest, public ::testing::WithParamInterface<FillingDisk> {};

TEST_P(LumenoFillingDisk, LeavesWholeFragmentsOrTags) {
  std::string why;
  const std::unique_ptr<SmallDisk> disk = SmallDisk::Mount(GetParam().diskBytes, &why);
  if (!disk && SmallDiskRequired()) FAIL() << why;
  if (!disk) GTEST_SKIP() << why;
  const std::string file = disk->File(GetParam().file);
  const CommandResult run = Run({"-n", "60", "-gop", "10", "-rt_capture", Pid(), "-enc_texture", "-url", file});
  EXPECT_EQ(run.exitCode, 1) << run.output;
  EXPECT_NE(run.output.find(", No space left on device\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("Cut " + file + " back to its last complete " + GetParam().unit + ": "),
            std::string::npos)
      << run.output;
  const ProbeResult probe = Probe(file);
  ASSERT_TRUE(probe.ok) << probe.error;
  ASSERT_NE(probe.First("video"), nullptr);
  const int64_t frames = probe.First("video")->frames;
  EXPECT_GE(frames, 10) << "the first key frame's group";
  // A fragment starts at every key frame: a cut MP4 holds whole groups.
  if (std::string(GetParam().unit) == "fragment") {
    EXPECT_EQ(frames % 10, 0) << "a fragment in part";
  }
  EXPECT_EQ(DecodeErrors(file), "");
}

INSTANTIATE_TEST_SUITE_P(Disks, LumenoFillingDisk,
                         ::testing::Values(FillingDisk{"fills.mp4", 100 << 10, "fragment"},
                                           FillingDisk{"fills.mp4", 160 << 10, "fragment"},
                                           FillingDisk{"fills.mp4", 240 << 10, "fragment"},
                                           FillingDisk{"fills.flv", 100 << 10, "tag"},
                                           FillingDisk{"fills.flv", 240 << 10, "tag"}),
                         [](const auto& info) {
                           const std::string file = info.param.file;
                           return file.substr(file.size() - 3) + "_" + std::to_string(info.param.diskBytes >> 10) +
                                  "KiB";
                         });

// A command line that cannot run is refused before anything starts, with
// a message that says why, and the program exits with 1.
struct RefusedRun {
  const char* name;
  std::vector<std::string> arguments;
  const char* message;
  friend void PrintTo(const RefusedRun& c, std::ostream* os) { *os << c.name; }
};

class LumenoRefusedRun : public LumenoProgramTest, public ::testing::WithParamInterface<RefusedRun> {};

// 65 sessions of one frame each: one more than the supported 64.
std::vector<std::string> SixtyFiveSessions() {
  std::vector<std::string> arguments;
  for (int i = 0; i < 65; ++i) {
    if (i > 0) arguments.push_back("-next");
    arguments.insert(arguments.end(), {"-n", "1", "-display_num", "1"});
  }
  return arguments;
}

TEST_P(LumenoRefusedRun, SaysWhyAndExitsWithOne) {
  const CommandResult run = Run(GetParam().arguments);
  EXPECT_EQ(run.exitCode, 1) << run.output;
  EXPECT_NE(run.output.find(GetParam().message), std::string::npos) << run.output;
  // Nothing started: no version lines, no session, no output file.
  EXPECT_EQ(run.output.find("Runtime version"), std::string::npos) << run.output;
  EXPECT_FALSE(std::filesystem::exists(Path("x.mp4")));
}

INSTANTIATE_TEST_SUITE_P(
    Causes, LumenoRefusedRun,
    ::testing::Values(
        RefusedRun{"UnknownOption", {"-n", "5", "-no_such_option"}, "ERROR: Incorrect command line parameters!\n"},
        // The stream output takes encoded video only.
        RefusedRun{"UrlWithoutEncoder", {"-n", "5", "-display_num", "1", "-url", "x.mp4"},
                   "ERROR: -url needs -enc_texture (capture session #0): the stream carries encoded video only\n"},
        RefusedRun{"SixtyFiveSessions", SixtyFiveSessions(),
                   "ERROR: 65 capture sessions given, at most 64 are supported\nERROR: Incorrect command line "
                   "parameters!\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A capture target that does not exist is named as such, not as a missing SDK.
TEST_F(LumenoProgramTest, MissingProcessIsNamed) {
  const CommandResult run = Run({"-n", "2", "-rt_capture", "2147483647", "-enc_texture", "-out", "x.h264"});
  EXPECT_EQ(run.exitCode, 1) << run.output;
  EXPECT_NE(run.output.find("ERROR: no running process with the ID to capture\n"), std::string::npos) << run.output;
}

// With "-out stdout" standard output holds the frames and nothing else, raw
// or encoded; the texts that would go there (the version lines) go to
// standard error. Only the exact name means standard output.
TEST_F(LumenoProgramTest, StdoutCarriesOnlyTheFrames) {
  const uint64_t frameBytes = 32 * 16 * 4;
  const std::string versions = "Runtime version: 0.37.1\nVexo dynamic library version: 0.37.1\n";
  for (const bool encoded : {false, true}) {
    SCOPED_TRACE(encoded ? "encoded" : "raw");
    std::vector<std::string> arguments = {LumenoProgram(), "-n", "2", "-rt_capture", Pid(), "-alloc", "32", "16"};
    if (encoded) arguments.push_back("-enc_texture");
    arguments.insert(arguments.end(), {"-out", "stdout"});
    const std::string outputPath = Path(encoded ? "encoded.bin" : "raw.bin");
    const std::string errorsPath = Path(encoded ? "encoded.txt" : "raw.txt");
    auto program = ProgramProcess::Start(arguments, dir_.path().string(), outputPath, errorsPath);
    ASSERT_NE(program, nullptr);
    int exitCode = -1;
    if (program->Wait(platform::kWaitForever) == platform::WaitResult::Signaled) program->ExitCode(&exitCode);
    const std::string errors = ReadText(errorsPath);
    ASSERT_EQ(exitCode, 0) << errors;
    EXPECT_NE(errors.find(versions), std::string::npos) << errors;
    const std::string output = ReadFile(outputPath);
    EXPECT_EQ(output.find("version"), std::string::npos);
    if (encoded) {
      // An elementary stream from its first byte: a start code, then frames only.
      EXPECT_EQ(output.rfind(std::string("\0\0\0\1", 4), 0), 0u);
      EXPECT_EQ(ProbeVideo(outputPath).frames, 2);
    } else {
      EXPECT_EQ(output.size(), 2 * frameBytes);
    }
  }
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

// Ctrl+C before the first frame (the game shows none): the stream never got
// its header, so the run failed, and the program says why.
TEST_F(LumenoProgramTest, StopBeforeTheFirstFrameFailsAndSaysWhy) {
  SetControls("target_size=320x240;grab_timeouts=1000000");
  auto lumeno = ProgramProcess::Start({LumenoProgram(), "-n", "30", "-rt_capture", Pid(), "-enc_texture", "-url",
                                       Path("never.mp4")},
                                      dir_.path().string(), Path("lumeno.txt"));
  ASSERT_NE(lumeno, nullptr);
  // The output is open once its file exists.
  for (int i = 0; i < 6000 && !std::filesystem::exists(Path("never.mp4")); ++i) {
    if (lumeno->Wait(10) == platform::WaitResult::Signaled) break;
  }
  ASSERT_TRUE(lumeno->Interrupt()) << "the stop request could not be sent";
  if (lumeno->Wait(120000) != platform::WaitResult::Signaled) {
    lumeno->Kill();
    FAIL() << "lumeno did not end";
  }
  int exitCode = -1;
  ASSERT_TRUE(lumeno->ExitCode(&exitCode));
  const std::string output = ReadText(Path("lumeno.txt"));
  EXPECT_EQ(exitCode, 1) << output;
  EXPECT_NE(output.find("No video frame reached the output before its end: nothing was written to "),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("Capture session #0 is cancelled due to errors\n"), std::string::npos) << output;
}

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
