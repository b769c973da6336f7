// Sessions with "-url": the stream output receives every encoded frame with
// its timestamps, and the audio captures when they are asked for.
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "session/session_harness.h"
#include "session/video_probe.h"

namespace lumeno::test {
namespace {

// The parameter is the file's extension, which is all that differs between the runs: the output's
// container follows from "stream.mp4" or "stream.flv".
class StreamFileTest : public SessionTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(StreamFileTest, EveryFrameReachesTheFile) {
  const std::string url = Path(std::string("stream.") + GetParam());
  const SessionResult result = RunSession({"-n", "10", "-rt_capture", OwnProcessId(), "-enc_texture", "-url", url});
  // Stops the test here, because probing the file of a failed session would only add misleading
  // failures.
  ASSERT_EQ(result.exitCode, 0u) << result.log;
  EXPECT_FALSE(run_.SessionFailed());

  const VideoProbe probe = ProbeVideo(url);
  EXPECT_EQ(probe.codec, "h264");
  // The stream has the size of the target, which SetUp set to 320x240.
  EXPECT_EQ(probe.width, 320);
  EXPECT_EQ(probe.height, 240);
  EXPECT_EQ(probe.frames, 10);
  // The log has one such line for each encoded frame. Ten here and ten in the file show that no
  // frame was lost between encoder and output.
  EXPECT_EQ(CountOccurrences(result.log, "Average frame QP = "), 10u) << result.log;
}

INSTANTIATE_TEST_SUITE_P(Containers, StreamFileTest, ::testing::Values("mp4", "flv"));

// Longer runs into MP4, judged by a full decode: every frame the session
// encoded is in the file, in either codec, also with the recording preset's
// B-frames (decoding order differs from presentation order).
struct Mp4Case {
  // `codecOption` goes onto the command line, while `codec` is the name that the probe must find
  // in the file. `preset` is text because it is passed on as an argument: "1" is the preset with
  // B-frames, "2" the one without.
  const char* name;
  const char* codecOption;
  const char* codec;
  int frames;
  const char* preset;
  friend void PrintTo(const Mp4Case& c, std::ostream* os) { *os << c.name; }
};

class Mp4RunTest : public SessionTest, public ::testing::WithParamInterface<Mp4Case> {};

TEST_P(Mp4RunTest, HoldsEveryEncodedFrame) {
  const Mp4Case& c = GetParam();
  const std::string url = Path("run.mp4");
  const std::string frames = std::to_string(c.frames);
  const SessionResult result =
      RunSession({"-n", frames.c_str(), "-rt_capture", OwnProcessId(), "-enc_texture", "-enc_codec", c.codecOption,
                  "-enc_preset_only", c.preset, "-url", url});
  ASSERT_EQ(result.exitCode, 0u) << result.log;
  const VideoProbe probe = ProbeVideo(url);
  // An encoder with B-frames holds pictures back until later ones arrive. The last of them come
  // out only when it is drained at the end of the session, so a count below `frames` points to an
  // incomplete end.
  EXPECT_TRUE(probe.readable);
  EXPECT_EQ(probe.codec, c.codec);
  EXPECT_EQ(probe.frames, c.frames);
}

// Each codec runs once without and once with B-frames; the HEVC runs are kept to 30 frames.
INSTANTIATE_TEST_SUITE_P(Codecs, Mp4RunTest,
                         ::testing::Values(Mp4Case{"Avc120", "h264", "h264", 120, "2"},
                                           Mp4Case{"Hevc30", "hevc", "hevc", 30, "2"},
                                           Mp4Case{"AvcBFrames90", "h264", "h264", 90, "1"},
                                           Mp4Case{"HevcBFrames30", "hevc", "hevc", 30, "1"}),
                         [](const auto& info) { return std::string(info.param.name); });

// System audio and the microphone become two audio streams.
TEST_F(SessionTest, AudioAndMicrophoneGiveTwoAudioStreams) {
  const std::string url = Path("two-sources.mp4");
  const SessionResult result = RunSession(
      {"-n", "30", "-rt_capture", OwnProcessId(), "-enc_texture", "-audio", "-microphone", "-url", url});
  ASSERT_EQ(result.exitCode, 0u) << result.log;
  // The probe returns the types of all streams as one text, so the streams of a kind are counted
  // by how often its word occurs. Two are expected: the two sources must not be mixed into one
  // stream, nor may one replace the other.
  const std::string types = ProbeStreamTypes(url);
  size_t audio = 0;
  for (size_t at = types.find("audio"); at != std::string::npos; at = types.find("audio", at + 1)) ++audio;
  EXPECT_EQ(audio, 2u) << types;
  EXPECT_NE(types.find("video"), std::string::npos) << types;
}

TEST_F(SessionTest, SystemAudioIsMuxedBesideTheVideo) {
  const std::string url = Path("with-audio.flv");
  const SessionResult result =
      RunSession({"-n", "30", "-rt_capture", OwnProcessId(), "-enc_texture", "-audio", "-url", url});
  ASSERT_EQ(result.exitCode, 0u) << result.log;
  const std::string types = ProbeStreamTypes(url);
  EXPECT_NE(types.find("video"), std::string::npos) << types;
  EXPECT_NE(types.find("audio"), std::string::npos) << types;
  // This block comes from the audio capture's own statistics, so it shows that the capture ran,
  // besides the stream found in the file.
  EXPECT_NE(result.log.find("STATISTIC for VEXO_STATISTIC_TYPE::AUDIO_CAPTURE_GRAB\n"), std::string::npos)
      << result.log;
  // The report must still be the success of the start-up; a failure in the audio feed would show
  // here even with a playable file.
  EXPECT_EQ(StartReport(), 0) << "the audio feed reported a failure";
}

TEST_F(SessionTest, AudioWithoutUrlCreatesNoAudioCapture) {
  const SessionResult result =
      RunSession({"-n", "3", "-rt_capture", OwnProcessId(), "-enc_texture", "-audio", "-out", Path("video.h264")});
  ASSERT_EQ(result.exitCode, 0u) << result.log;
  // Without "-url" there is no output that takes audio, so "-audio" has no effect: no audio
  // statistics in the log, and the raw video still holds its 3 frames.
  EXPECT_EQ(result.log.find("AUDIO_CAPTURE_GRAB"), std::string::npos) << result.log;
  EXPECT_EQ(ProbeVideo(Path("video.h264")).frames, 3);
}

// One refused audio set-up. `option` selects system audio or the microphone, so the same
// `controls` can serve a row for each, with the message telling them apart.
struct AudioFailure {
  const char* name;
  const char* controls;
  const char* option;
  const char* message;
  int32_t reported;
  friend void PrintTo(const AudioFailure& c, std::ostream* os) { *os << c.name; }
};

class AudioSetUpTest : public SessionTest, public ::testing::WithParamInterface<AudioFailure> {};

TEST_P(AudioSetUpTest, FailureEndsTheSession) {
  const AudioFailure& c = GetParam();
  // Replaces what SetUp set, hence the repeated target size.
  SetControls(std::string("target_size=320x240;") + c.controls);
  const SessionResult result = RunSession(
      {"-n", "5", "-rt_capture", OwnProcessId(), "-enc_texture", c.option, "-url", Path("stream.flv")});
  EXPECT_EQ(result.exitCode, 1u);
  EXPECT_NE(result.log.find(c.message), std::string::npos) << result.log;
  // The audio status has to reach the start-up report, so that a waiting caller learns why nothing
  // streams: "fail=CreateCapture:-6" must give -6.
  EXPECT_EQ(StartReport(), c.reported);
  EXPECT_FALSE(run_.CaptureActive());
}

INSTANTIATE_TEST_SUITE_P(
    Failures, AudioSetUpTest,
    ::testing::Values(
        // No device of the kind is no missing SDK library.
        AudioFailure{"NoDefaultOutput", "default_output=-1", "-audio", "No more devices\n\n", -17},
        AudioFailure{"NoDefaultInput", "default_input=-1", "-microphone", "No more devices\n\n", -17},
        AudioFailure{"OutputDefaultUnknown", "default_query_fails=1", "-audio", "cannot find default audio device\n",
                     -17},
        AudioFailure{"InputDefaultUnknown", "default_query_fails=1", "-microphone",
                     "cannot find default microphone audio device\n", -17},
        // The SDK's own -3 is not the program's "audio device given".
        AudioFailure{"EnumerationRefused", "fail=EnumDevices:-3", "-audio", "Failed to EnumDevices with index == 0!\n",
                     -45},
        AudioFailure{"CaptureNotCreated", "fail=CreateCapture:-6", "-audio", "create audio capture failed\n", -6},
        AudioFailure{"SystemAudioStartRefused", "fail=Start:-8", "-audio", "audioCapture.Start failed\n", -8},
        // The microphone reports its Start status just as system audio does.
        AudioFailure{"MicrophoneStartRefused", "fail=Start:-8", "-microphone", "microphoneCapture.Start failed\n",
                     -8}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionTest, UnopenableUrlIsReported) {
  // Nothing creates the folder "missing", so the output file cannot be opened.
  const SessionResult result = RunSession(
      {"-n", "5", "-rt_capture", OwnProcessId(), "-enc_texture", "-url", Path("missing/stream.flv")});
  EXPECT_EQ(result.exitCode, 1u);
  EXPECT_NE(result.log.find("FFInitFfrtmp failed!\n"), std::string::npos) << result.log;
  // This status is far outside the range of the small SDK statuses used in the other cases, so it
  // points to the stream output.
  EXPECT_EQ(StartReport(), -20001);
}

// Outputs that do not finish fail the session, which says why: writes that a
// full device refuses (FLV at once; MP4 at its trailer), and an output that
// never got a frame, and so no header (every encode fails, or there is no
// encoder). A failure of the output is not blamed on the audio beside it.
struct OutputFault {
  const char* name;
  const char* url;       // a name in the test's folder, or a path
  bool fullDevice;       // the url is a link to the full device
  const char* controls;  // for the SDK, after the small size
  bool encode;
  bool audio;
  const char* cause;
  friend void PrintTo(const OutputFault& c, std::ostream* os) { *os << c.name; }
};

class OutputFaultTest : public SessionTest, public ::testing::WithParamInterface<OutputFault> {};

TEST_P(OutputFaultTest, FailsTheSessionAndSaysWhy) {
  const OutputFault& c = GetParam();
  const std::string url = Path(c.url);
  if (c.fullDevice) {
    std::error_code error;
    std::filesystem::create_symlink("/dev/full", url, error);
    if (error || !std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no full device to link to";
  }
  SetControls(std::string("target_size=320x240;") + c.controls);
  std::vector<std::string> arguments = {"-n", "30", "-rt_capture", OwnProcessId(), "-enc_texture", "-url", url};
  if (c.audio) arguments.push_back("-audio");
  SessionOptions options = ParseSession(arguments);
  // Set on the record: a session may be asked for a stream without an encoder.
  options.encodeTexture = c.encode;
  const SessionResult result = RunSession(options);
  EXPECT_EQ(result.exitCode, 1u) << result.log;
  EXPECT_TRUE(run_.SessionFailed());
  EXPECT_NE(result.log.find(c.cause), std::string::npos) << result.log;
  EXPECT_NE(result.log.find("The stream output did not finish"), std::string::npos) << result.log;
  EXPECT_EQ(result.log.find("Audio capture feed failed!"), std::string::npos) << result.log;
  EXPECT_NE(result.errors.find("Capture session #0 is cancelled due to errors\n"), std::string::npos)
      << result.errors;
}

constexpr char kNoSpace[] = ", No space left on device\n";
constexpr char kNoFrame[] = "No video frame reached the output before its end";

INSTANTIATE_TEST_SUITE_P(
    Faults, OutputFaultTest,
    ::testing::Values(OutputFault{"FlvOnAFullDevice", "full.flv", true, "", true, false, kNoSpace},
                      OutputFault{"FlvWithAudioOnAFullDevice", "full.flv", true, "", true, true, kNoSpace},
                      OutputFault{"Mp4OnAFullDevice", "full.mp4", true, "", true, false, kNoSpace},
                      OutputFault{"Mp4WithAudioOnAFullDevice", "full.mp4", true, "", true, true, kNoSpace},
                      OutputFault{"FlvEveryEncodeFails", "none.flv", false, "fail=EncodeFrame:-10", true, false,
                                  kNoFrame},
                      OutputFault{"Mp4EveryEncodeFails", "none.mp4", false, "fail=EncodeFrame:-10", true, true,
                                  kNoFrame},
                      OutputFault{"Mp4WithoutEncoder", "none.mp4", false, "", false, true, kNoFrame}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumeno::test
