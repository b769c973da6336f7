// A stop in the middle of a stream delivers every frame the encoder took:
// Ctrl+C on the lumeno program and StopStreaming in a host, for every
// preset (the recording preset holds frames back for B-frames and
// look-ahead), into an MP4 file (H.264 and HEVC) and to an RTMP server
// (H.264: FFmpeg 5.1's FLV has no HEVC).
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "fixtures/ffprobe.h"
#include "fixtures/rtmp_server.h"
#include "interface/lumeno.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "session/program_process.h"
#include "session/session_harness.h"
#include "support/lumeno_text.h"

namespace lumeno::test {
namespace {

enum class Stop { CtrlC, StopStreaming };
enum class Target { Mp4, Rtmp };

struct StopCase {
  Stop stop;
  Target target;
  int preset;
  const char* codec;  // the program's -enc_codec; the library always asks for H.264
};

std::string Name(const StopCase& c) {
  return std::string(c.stop == Stop::CtrlC ? "CtrlC" : "StopStreaming") + (c.target == Target::Mp4 ? "Mp4" : "Rtmp") +
         "Preset" + std::to_string(c.preset) + c.codec;
}

void PrintTo(const StopCase& c, std::ostream* out) { *out << Name(c); }

class StopDelivery : public ::testing::TestWithParam<StopCase> {
 protected:
  void SetUp() override { SetControls("target_size=320x240"); }
  void TearDown() override { SetControls(""); }

  // Where the stream goes, and the file that holds what arrived.
  void ChooseTarget() {
    if (GetParam().target == Target::Mp4) {
      url_ = dir_ / "stream.mp4";
      recording_ = url_;
      return;
    }
    std::string error;
    server_ = RtmpServer::Start(&error);
    ASSERT_NE(server_, nullptr) << error;
    url_ = server_->PublishUrl("stop");
    recording_ = server_->RecordingPath("stop").string();
  }

  // The lumeno program until Ctrl+C, once it has delivered some frames; its
  // log and what it printed.
  std::string RunProgramUntilCtrlC() {
    const StopCase& c = GetParam();
    const std::string log = dir_ / "session.log";
    auto program = ProgramProcess::Start({LumenoProgram(), "-n", "inf", "-rt_capture",
                                          std::to_string(platform::CurrentProcessId()), "-enc_texture", "-enc_codec",
                                          c.codec, "-enc_preset_only", std::to_string(c.preset), "-log_file", log,
                                          "-url", url_},
                                         dir_.path().string(), dir_ / "program.txt");
    EXPECT_NE(program, nullptr);
    if (!program) return "";
    // Mid-stream: well past the frames that the encoder holds back.
    for (int i = 0; i < 6000 && CountOccurrences(ReadText(log), "Average frame QP = ") < 40; ++i)
      platform::SleepMs(10);
    const bool delivered = program->Interrupt();
    EXPECT_TRUE(delivered) << "Ctrl+C could not be sent";
    if (!delivered || program->Wait(120000) != platform::WaitResult::Signaled) {
      if (program->Kill()) program->Wait(platform::kWaitForever);
      ADD_FAILURE() << "lumeno did not end";
    }
    int exitCode = -1;
    EXPECT_TRUE(program->ExitCode(&exitCode));
    const std::string printed = ReadText(dir_ / "program.txt");
    EXPECT_EQ(exitCode, 0) << printed;
    return ReadText(log) + printed;
  }

  // A host's run, stopped with StopStreaming; what it printed.
  std::string RunLibraryUntilStop() {
    const LumenoString url = Utf16(url_);
    StreamSettings settings = {};
    settings.processId = platform::CurrentProcessId();
    settings.presetId = static_cast<uint16_t>(GetParam().preset);
    settings.url = url.c_str();
    ::testing::internal::CaptureStderr();
    const StreamResult started = StartStreaming(&settings);
    // Long enough for the encoder to hold frames back at the stop.
    if (started == STREAM_RESULT_OK) std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const StreamResult stopped = StopStreaming();
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(started, STREAM_RESULT_OK) << printed;
    EXPECT_EQ(stopped, STREAM_RESULT_OK) << printed;
    return printed;
  }

  TempDir dir_;
  std::unique_ptr<RtmpServer> server_;
  std::string url_;
  std::string recording_;
};

TEST_P(StopDelivery, EveryEncodedFrameReachesTheOutput) {
  const StopCase& c = GetParam();
  ChooseTarget();
  if (HasFatalFailure()) return;
  const std::string log = c.stop == Stop::CtrlC ? RunProgramUntilCtrlC() : RunLibraryUntilStop();
  if (server_) server_->Stop();  // the recording is complete afterwards

  EXPECT_NE(log.find("Capture session #0 finished\n"), std::string::npos) << log.substr(0, 4000);
  const int64_t encoded = EncodedFrames(log);
  ASSERT_GT(encoded, 40) << log.substr(0, 4000);
  const ProbeResult probe = Probe(recording_);
  ASSERT_TRUE(probe.ok) << probe.error;
  const ProbeStream* video = probe.First("video");
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(video->codecName, c.codec == std::string("hevc") ? "hevc" : "h264");
  EXPECT_EQ(video->frames, encoded);
}

std::vector<StopCase> Cases() {
  std::vector<StopCase> cases;
  for (Target target : {Target::Mp4, Target::Rtmp}) {
    for (int preset = 1; preset <= 4; ++preset) {
      cases.push_back({Stop::CtrlC, target, preset, "h264"});
      if (target == Target::Mp4) cases.push_back({Stop::CtrlC, target, preset, "hevc"});
      cases.push_back({Stop::StopStreaming, target, preset, "h264"});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Runs, StopDelivery, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return Name(info.param); });

}  // namespace
}  // namespace lumeno::test
