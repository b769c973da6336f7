// A session that fails, in set-up, in its loops or at teardown: its
// message, the status it reports to a waiting StartStreaming, and an
// orderly end.
#include <filesystem>
#include <string>
#include <vector>

#include "session/capture_session.h"
#include "session/session_harness.h"

namespace lumeno::test {
namespace {

// One failing session. The rows are built before any test object exists, so they cannot hold the
// path of a test's folder; the test body replaces the placeholders "PID" and "OUT:name" when it
// runs.
struct FailureCase {
  const char* name;
  const char* controls;            // added to the small target size
  std::vector<std::string> arguments;  // "PID" stands for a live process
  const char* message;
  int32_t reported;
  // GoogleTest finds this by its name and prints a parameter with it; the name is enough to
  // identify the row.
  friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
};

class SessionFailureTest : public SessionTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SessionFailureTest, ReportsAndEnds) {
  const FailureCase& c = GetParam();
  // This replaces the value from SetUp instead of adding to it, so the small target size has to be
  // repeated. With "fail=GrabFrame:-8" the variable reads "target_size=320x240;fail=GrabFrame:-8".
  SetControls(std::string("target_size=320x240;") + c.controls);
  std::vector<std::string> arguments;
  for (const std::string& argument : c.arguments) {
    // rfind with position 0 matches only at the start, which makes it a prefix test.
    // "OUT:child.txt" loses its first 4 characters and becomes child.txt in the test's folder;
    // other arguments, such as "/dev/full", pass unchanged.
    if (argument == "PID")
      arguments.push_back(OwnProcessId());
    else if (argument.rfind("OUT:", 0) == 0)
      arguments.push_back(Path(argument.substr(4)));
    else
      arguments.push_back(argument);
  }

  const SessionResult result = RunSession(arguments);

  // The exit code is 1 for each row; the cause shows only in the log message and in the reported
  // status.
  EXPECT_EQ(result.exitCode, 1u);
  EXPECT_NE(result.log.find(c.message), std::string::npos) << "log:\n" << result.log;
  EXPECT_EQ(StartReport(), c.reported);
  EXPECT_FALSE(run_.CaptureActive());
  EXPECT_TRUE(run_.SessionFailed());
  EXPECT_NE(result.errors.find("Capture session #0 is cancelled due to errors\n"), std::string::npos)
      << result.errors;
}

const FailureCase kFailures[] = {
    {"UnknownPreset", "", {"-n", "2", "-rt_capture", "PID", "-enc_texture", "-enc_preset_only", "5"},
     "Unknown preset id\n", -1},
    // A warning from the capture's initialisation is what such a failure reports.
    {"UnknownPresetAfterWarning", "fail=CaptureFrameInit:3",
     {"-n", "2", "-rt_capture", "PID", "-enc_texture", "-enc_preset_only", "5"}, "Unknown preset id\n", 3},
    {"TargetInfoRefused", "fail=GetRenderTargetInfo:-8", {"-n", "2", "-rt_capture", "PID"},
     "GetRenderTargetInfo failed, status = -8\n", -8},
    // The SDK finds no process with the ID: the target is missing (-41), not the SDK.
    {"TargetProcessMissing", "fail=GetRenderTargetInfo:-9", {"-n", "2", "-rt_capture", "PID"},
     "GetRenderTargetInfo failed, status = -9\nERROR: no running process with the ID to capture\n", -41},
    // The SDK refusing a value that the settings gave (-3, -4, -5) is an
    // invalid parameter (-45); the message keeps the SDK's own status.
    {"CaptureInitRefused", "fail=CaptureFrameInit:-3", {"-n", "2", "-rt_capture", "PID"},
     "\nCaptureFrameInit failed, status = -3\n", -45},
    {"EncoderSettingOutOfRange", "fail=EncodeFrameInit:-4", {"-n", "2", "-rt_capture", "PID", "-enc_texture"},
     "EncodeFrameInit failed, status = -4\n", -45},
    {"EncoderParamsTooSmall", "fail=GetEncodeParams:-5", {"-n", "2", "-rt_capture", "PID", "-enc_texture"},
     "GetEncodeParams failed after encoder initialization! Unexpected error.\n", -45},
    {"EncoderInitRefused", "fail=EncodeFrameInit:-8", {"-n", "2", "-rt_capture", "PID", "-enc_texture"},
     "EncodeFrameInit failed, status = -8\n", -8},
    // The failure's own status survives the CaptureStop of the teardown.
    {"AsyncStartRefused", "fail=CaptureStart:-7", {"-n", "2", "-rt_capture", "PID", "-mode", "2"},
     "CaptureStart() for mode == VEXO_RT_GRAB_MODE_ASYNC failed, status = -7\n", -7},
    // A display number beyond the displays is a bad setting, not a missing SDK.
    {"DisplayMissing", "", {"-n", "2", "-display_num", "7"}, "display is not found, display identificator=  7\n",
     -45},
    {"OutputFileCannotBeOpened", "", {"-n", "2", "-rt_capture", "PID", "-out", "OUT:missing/frames.raw"},
     "Cannot open file: ", -1},
    {"ChildWithRenderTarget", "", {"-rt_capture", "PID", "-cmd", "true", "-cmd_output", "OUT:child.txt"},
     "Process creation and RT capture are not compatible\n", -1},
    {"FirstGrabFails", "fail=GrabFrame:-8", {"-n", "2", "-rt_capture", "PID"}, "GrabFrame failed, status = -8\n",
     -8},
    {"EncoderRefusesFrame", "fail=EncodeFrame:-8", {"-n", "2", "-rt_capture", "PID", "-enc_texture"},
     "EncodeFrame failed, status = -8\nCapture thread failed!, status = -8\n", -8},
    {"BitstreamRefused", "fail=GetBitstream:-6", {"-n", "2", "-rt_capture", "PID", "-enc_texture"},
     "GetBitstream failed, status = -6\nEncode thread failed!, status = -6\n", -6},
    {"EndOfSequenceRefused", "fail=EndSequence:-7", {"-n", "2", "-rt_capture", "PID", "-enc_texture"},
     "EndSequence failed, status = -7\nCapture thread failed!, status = -7\n", -7},
    // A full disk: the raw bitstream cannot be written.
    {"BitstreamWriteFails", "", {"-n", "2", "-rt_capture", "PID", "-enc_texture", "-out", "/dev/full"},
     "SendEncodedFrameOverNetwork failed\nEncode thread failed!, status = -16\n", -16},
    {"AsyncStopRefused", "fail=CaptureStop:-7", {"-n", "2", "-rt_capture", "PID", "-mode", "2"},
     "CaptureStop failed, status = -7\n", -7},
};

// The row's name becomes part of the test's name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Failures, SessionFailureTest, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// Set-up failures before any capture object exists name no capture call.
TEST_F(SessionTest, FailureBeforeTheCaptureExistsNamesNoShutdown) {
  const SessionResult result = RunSession({"-n", "2", "-display_num", "9"});
  EXPECT_EQ(result.exitCode, 1u);
  EXPECT_EQ(result.log.find("CaptureFrameShutdown failed"), std::string::npos) << result.log;
  EXPECT_EQ(StartReport(), -45);
}

// The shutdown is the teardown's last SDK call; the session's final message
// comes after it and says what the exit code says.
TEST_F(SessionTest, RefusedShutdownFailsTheSessionLast) {
  SetControls("target_size=320x240;fail=CaptureFrameShutdown:-8");
  const SessionResult result = RunSession({"-n", "2", "-rt_capture", OwnProcessId()});
  EXPECT_EQ(result.exitCode, 1u);
  EXPECT_NE(result.log.find("CaptureFrameShutdown failed, status = -8\n"), std::string::npos) << result.log;
  // Both final messages are checked, since a session that printed "finished" before its shutdown
  // would contradict the exit code of 1.
  EXPECT_EQ(result.errors.find("Capture session #0 finished\n"), std::string::npos) << result.errors;
  EXPECT_NE(result.errors.find("Capture session #0 is cancelled due to errors\n"), std::string::npos)
      << result.errors;
  // The refusal comes after the frames were grabbed, and its status still has to end up in the
  // report.
  EXPECT_EQ(StartReport(), -8);
  EXPECT_TRUE(run_.SessionFailed());
}

TEST_F(SessionTest, ChildIsNotStartedWithRenderTargetCapture) {
  const SessionResult result =
      RunSession({"-rt_capture", OwnProcessId(), "-cmd", "echo started", "-cmd_output", Path("child.txt")});
  EXPECT_EQ(result.exitCode, 1u);
  // The child's output would go to this file, so its absence shows that no child was started.
  EXPECT_FALSE(std::filesystem::exists(Path("child.txt")));
}

TEST_F(SessionTest, SessionWithoutOptionsIsRefused) {
  SessionData data;
  data.run = &run_;
  data.utils = LoadSoftvexo();
  // With standard error as the log, the message ends up in the captured text wherever the session
  // writes it. `options` is deliberately left unset.
  data.log = stderr;
  ::testing::internal::CaptureStderr();
  // 0xFFFFFFFE is -2 as an unsigned 32-bit value, which keeps this refusal apart from the exit
  // code 1 of a failed session.
  EXPECT_EQ(CaptureSession(&data), 0xFFFFFFFEu);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Null input parameters\n");
  EXPECT_EQ(CaptureSession(nullptr), 0xFFFFFFFEu);
  // Neither refused call may touch the run: a report here would wake a waiting caller for a
  // session that never began.
  EXPECT_EQ(StartReport(), kNoReport);
}

}  // namespace
}  // namespace lumeno::test
