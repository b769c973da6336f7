// Every SDK call of a stream's set-up failing in turn: StartStreaming maps
// the SDK's status to its documented result, nothing is left running, and
// the next stream works. Leaks show in the address-sanitizer suite, where
// each case is a process of its own.
#include <chrono>
#include <ostream>
#include <string>

#include "reliability/reliability_support.h"
#include "support/lumeno_text.h"

namespace lumeno::test {
namespace {

using namespace std::chrono_literals;

// Selects which optional settings the test body switches on: RenderTarget leaves them as they are,
// RenderTargetWithAudio adds captureAudio, and Display sets captureDisplay and displayNumber. A
// case whose failing call belongs to audio or display capture needs the matching value, or the
// stream may never make that call.
enum class Capture { RenderTarget, RenderTargetWithAudio, Display };

struct SdkFailureCase {
  const char* name;
  const char* fail;  // the fail= control
  Capture capture;
  // Depends on the failing call as well as on its status: -8 from GrabFrame is expected as
  // STREAM_RESULT_UNSUPPORTED, but -8 from vexoGetVersion as STREAM_RESULT_SDK_NOT_FOUND.
  StreamResult expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the struct's namespace;
// otherwise the parameter would be printed as raw bytes.
void PrintTo(const SdkFailureCase& c, std::ostream* out) { *out << c.name; }

// SDK statuses: -3 invalid argument, -4 out of range and -5 too small are
// values the SDK refused (4, never the program's own 9 and 11), -8
// unsupported (3), -9 not found from creating an object (10); any other (5).
const SdkFailureCase kFailures[] = {
    {"LibraryVersion", "vexoGetVersion:-8", Capture::RenderTarget, STREAM_RESULT_SDK_NOT_FOUND},
    {"EveryInstance", "vexoCreateInstance:-8", Capture::RenderTarget, STREAM_RESULT_UNSUPPORTED},
    {"CaptureObject", "ICAPTURE:-9", Capture::RenderTarget, STREAM_RESULT_SDK_NOT_FOUND},
    {"TargetInfo", "GetRenderTargetInfo:-8", Capture::RenderTarget, STREAM_RESULT_UNSUPPORTED},
    // The process is gone: the target is missing, not the SDK.
    {"TargetProcessGone", "GetRenderTargetInfo:-9", Capture::RenderTarget, STREAM_RESULT_PROCESS_NOT_FOUND},
    {"CoreObject", "ICORE:-4", Capture::RenderTarget, STREAM_RESULT_INVALID_PARAMETERS},
    {"CaptureInit", "CaptureFrameInit:-3", Capture::RenderTarget, STREAM_RESULT_INVALID_PARAMETERS},
    {"EncoderObject", "IENCODE:-9", Capture::RenderTarget, STREAM_RESULT_SDK_NOT_FOUND},
    {"EncoderInit", "EncodeFrameInit:-8", Capture::RenderTarget, STREAM_RESULT_UNSUPPORTED},
    {"EncodeParams", "GetEncodeParams:-5", Capture::RenderTarget, STREAM_RESULT_INVALID_PARAMETERS},
    {"DeviceEnumerator", "DEVICE_ENUMERATOR:-7", Capture::RenderTarget, STREAM_RESULT_FAILED},
    {"AsyncCaptureStart", "CaptureStart:-7", Capture::RenderTarget, STREAM_RESULT_FAILED},
    {"FirstGrab", "GrabFrame:-8", Capture::RenderTarget, STREAM_RESULT_UNSUPPORTED},
    {"FirstEncode", "EncodeFrame:-3", Capture::RenderTarget, STREAM_RESULT_INVALID_PARAMETERS},
    {"AudioDevices", "EnumDevices:-5", Capture::RenderTargetWithAudio, STREAM_RESULT_INVALID_PARAMETERS},
    {"AudioCaptureObject", "CreateCapture:-9", Capture::RenderTargetWithAudio, STREAM_RESULT_SDK_NOT_FOUND},
    {"AudioCaptureStart", "Start:-8", Capture::RenderTargetWithAudio, STREAM_RESULT_UNSUPPORTED},
    {"DisplayEnumerator", "DISPLAY_ENUMERATOR:-9", Capture::Display, STREAM_RESULT_SDK_NOT_FOUND},
    {"DisplayBySequence", "GetDisplayBySequence:-8", Capture::Display, STREAM_RESULT_UNSUPPORTED},
    {"DisplayMissing", "GetDisplayBySequence:-9", Capture::Display, STREAM_RESULT_INVALID_PARAMETERS},
    {"DisplayCaptureObject", "IDTCAPTURE:-3", Capture::Display, STREAM_RESULT_INVALID_PARAMETERS},
    {"DisplayCaptureInit", "CaptureFrameInit:-8", Capture::Display, STREAM_RESULT_UNSUPPORTED},
    {"DisplayCaptureParams", "GetCaptureParams:-4", Capture::Display, STREAM_RESULT_INVALID_PARAMETERS},
};

class SdkFailureTest : public testing::TestWithParam<SdkFailureCase> {
 protected:
  // Runs before the body creates its deadline or starts a stream, so neither is part of the
  // baseline.
  void SetUp() override { baseline_ = BaselineCounts(); }

  const TempDir dir_;
  ProcessCounts baseline_;
};

// The counts are compared before the later run, unlike in CleanHostTest, so the failed start alone
// has to give back what it took. No StopStreaming comes before that comparison either.
TEST_P(SdkFailureTest, GivesTheMappedResultAndLeavesNothingRunning) {
  const SdkFailureCase& c = GetParam();
  // Has to stay alive through StartStreaming, since the settings hold only a pointer into it.
  const LumenoString url = Utf16(dir_ / "stream.mp4");
  StreamSettings settings = OwnProcessSettings(url.c_str());
  if (c.capture == Capture::RenderTargetWithAudio) settings.captureAudio = 1;
  if (c.capture == Capture::Display) {
    settings.captureDisplay = 1;
    settings.displayNumber = 1;
  }
  {
    // For the FirstGrab case this gives "target_size=320x240;fail=GrabFrame:-8". The enclosing
    // scope ends both objects before the counts are read: a deadline still alive would add its
    // watchdog thread to them, and the scripted failure is meant for this start only.
    const ScopedControls controls(std::string("target_size=320x240;fail=") + c.fail);
    const Deadline deadline("StartStreaming", 60s);
    EXPECT_EQ(StartStreaming(&settings), c.expected);
    EXPECT_EQ(GetCaptureStatus(), 0u);
  }
  // Threads may take a moment to vanish from the system's list, so a single reading here could
  // fail a start that cleaned up properly.
  const ProcessCounts after = SettleTo(baseline_, 5s);
  EXPECT_TRUE(HoldsAsBefore(after, baseline_))
      << "threads or handles were left behind: " << testing::PrintToString(after) << " after, "
      << testing::PrintToString(baseline_) << " before";
  // Writes later-run.mp4 into the same folder, so it does not touch the stream.mp4 of the failed
  // start.
  ExpectLaterRunWorks(dir_);
}

// The name becomes the end of the test's full name, as in
// SetUpCalls/SdkFailureTest.GivesTheMappedResultAndLeavesNothingRunning/FirstGrab. GoogleTest
// therefore needs each one to be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(SetUpCalls, SdkFailureTest, testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumeno::test
