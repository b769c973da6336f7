// Whole runs with softvexo, through the lumeno program and through the
// library's exports: where the audio lies next to the video in every
// container, also when the first frame comes long after the audio capture
// started (softvexo's grab_timeouts), how long the last frame lasts, and
// system audio with the microphone mixed into FLV's one audio track.
//
// softvexo's system audio is a 440 Hz tone and its microphone 1 kHz
// (amplitude 0.25 left, 0.125 right, a 1 ms click at full scale every whole
// second of the clock); where the sound starts and how loud a tone is are
// measured on the decoded audio (fixtures/tone_analysis.h).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/ffprobe.h"
#include "fixtures/host_shell.h"
#include "fixtures/mp4_edits.h"
#include "fixtures/rtmp_server.h"
#include "fixtures/tone_analysis.h"
#include "interface/lumeno.h"
#include "platform/process.h"
#include "session/session_harness.h"
#include "support/lumeno_text.h"

namespace lumeno::test {
namespace {

constexpr double kAacFrame = 1024.0 / 44100;  // one encoder frame of the output
constexpr float kSounding = 0.05f;             // a fifth of the tones' amplitude
constexpr int kFps = 60;                       // the fixed capture rate of every run

enum class Target { kMp4, kFlvFile, kRtmp };
enum class Entry { kProgram, kLibrary };

// Where a run writes, and the file that holds what arrived.
struct Destination {
  std::unique_ptr<RtmpServer> server;
  std::string url;
  std::string recording;
};

Destination DestinationFor(Target target, const TempDir& dir, const std::string& name) {
  Destination destination;
  if (target != Target::kRtmp) {
    destination.url = destination.recording = dir / (name + (target == Target::kMp4 ? ".mp4" : ".flv"));
    return destination;
  }
  std::string error;
  destination.server = RtmpServer::Start(&error);
  EXPECT_NE(destination.server, nullptr) << error;
  if (destination.server) {
    destination.url = destination.server->PublishUrl(name);
    destination.recording = destination.server->RecordingPath(name).string();
  }
  return destination;
}

// `frames` frames of this process's render target at kFps with the given
// audio options, through the lumeno program. What it printed.
std::string RunLumeno(const TempDir& dir, const std::string& url, int frames, const std::vector<std::string>& audio) {
  std::vector<std::string> arguments = {LumenoProgram(), "-n", std::to_string(frames), "-rt_capture",
                                        std::to_string(platform::CurrentProcessId()), "-enc_texture", "-fps",
                                        std::to_string(kFps), "-frc", "2"};
  arguments.insert(arguments.end(), audio.begin(), audio.end());
  arguments.insert(arguments.end(), {"-url", url});
  const CommandResult result = RunProgram(arguments, dir);
  EXPECT_EQ(result.exitCode, 0) << result.output.substr(0, 4000);
  return result.output;
}

// A host's stream of this process with system audio at kFps, stopped after
// `ms`. What it printed.
std::string RunLibrary(const std::string& url, int ms) {
  const LumenoString url16 = Utf16(url);
  StreamSettings settings = {};
  settings.processId = platform::CurrentProcessId();
  settings.framesPerSecond = kFps;
  settings.captureAudio = 1;
  settings.url = url16.c_str();
  ::testing::internal::CaptureStderr();
  const StreamResult started = StartStreaming(&settings);
  if (started == STREAM_RESULT_OK) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  const StreamResult stopped = StopStreaming();
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(started, STREAM_RESULT_OK) << printed;
  EXPECT_EQ(stopped, STREAM_RESULT_OK) << printed;
  return printed;
}

struct RunCase {
  const char* name;
  Target target;
  Entry entry;
  int grabTimeouts;  // the first grabs that time out, delaying the first frame
};

void PrintTo(const RunCase& c, std::ostream* out) { *out << c.name; }
void PrintTo(Target target, std::ostream* out) {
  *out << (target == Target::kMp4 ? "Mp4" : target == Target::kFlvFile ? "FlvFile" : "Rtmp");
}

class AvTimeline : public ::testing::TestWithParam<RunCase> {
 protected:
  void TearDown() override { SetControls(""); }
  TempDir dir_;
};

// The audio starts with the first frame, and sounds as long as the video
// lasts; the container's time stamps start at 0; an MP4's last frame lasts
// the fixed rate's interval.
TEST_P(AvTimeline, AudioStartsAndEndsWithTheVideo) {
  const RunCase& c = GetParam();
  SetControls("target_size=320x240;grab_timeouts=" + std::to_string(c.grabTimeouts));
  Destination destination = DestinationFor(c.target, dir_, "timeline");
  ASSERT_FALSE(destination.url.empty());
  const std::string printed =
      c.entry == Entry::kProgram ? RunLumeno(dir_, destination.url, 90, {"-audio"}) : RunLibrary(destination.url, 1500);
  if (destination.server) destination.server->Stop();

  const ProbeResult probe = Probe(destination.recording);
  ASSERT_TRUE(probe.ok) << probe.error << printed.substr(0, 4000);
  ASSERT_EQ(probe.Count("video"), 1);
  ASSERT_EQ(probe.Count("audio"), 1);
  // An MP4 in fragments starts at 0 through its edit list, which skips the
  // audio's priming frame; FFmpeg's demuxer shows that frame before 0.
  EXPECT_NEAR(EditedStart(destination.recording, TimelineStart(destination.recording, probe)), 0, 0.001);

  const std::vector<ProbeFrame> frames = ProbeFrames(destination.recording, "v:0");
  ASSERT_GT(frames.size(), 30u);
  double videoStart = frames.front().time, videoLast = frames.front().time;
  for (const ProbeFrame& frame : frames) {
    videoStart = std::min(videoStart, frame.time);
    videoLast = std::max(videoLast, frame.time);
  }
  const double videoEnd = videoLast + 1.0 / kFps;

  const DecodedAudio audio = DecodeAudio(destination.recording);
  ASSERT_TRUE(audio.ok) << audio.error;
  // One frame after the other, the encoder's priming frame included (FLV
  // rounds to the millisecond).
  EXPECT_EQ(DiscontinuityText(audio, 0.0015), "");
  const size_t first = FirstAbove(audio, kSounding);
  const size_t last = LastAbove(audio, kSounding);
  ASSERT_NE(first, kNoSample);
  const double audioStart = audio.TimeOf(first);
  const double audioEnd = audio.TimeOf(last);
  EXPECT_NEAR(audioStart - videoStart, 0, kAacFrame) << "audio starts at " << audioStart << " s, video at "
                                                      << videoStart << " s";
  // The audio is read once more after the last frame, in whole 10 ms
  // periods: it lasts until the last frame's instant, less at most one
  // period (and FLV's rounding to the millisecond), and ends with the video.
  EXPECT_GE(audioEnd, videoLast - 0.010 - 0.002) << "the last frame at " << videoLast << " s";
  // The stop reads the audio up to its own instant, which lies past the
  // last frame's end when the last grabs come late (a loaded machine): the
  // output cuts the sound at the picture's end, so that the track's packets
  // end with the video's, to within one encoder frame.
  EXPECT_LE(audioEnd, videoEnd + kAacFrame) << "the video ends at " << videoEnd << " s";
  const std::vector<double> ends = StreamEnds(destination.recording, probe);
  const ProbeStream* video = probe.First("video");
  const ProbeStream* track = probe.First("audio");
  EXPECT_NEAR(ends.at(static_cast<size_t>(track->index)), ends.at(static_cast<size_t>(video->index)), kAacFrame);

  if (c.target != Target::kMp4) return;
  // The track lasts until the last frame's end: its duration past the last
  // frame's presentation is the fixed rate's interval.
  ASSERT_GT(video->timeBaseDen, 0);
  const double tick = static_cast<double>(video->timeBaseNum) / static_cast<double>(video->timeBaseDen);
  EXPECT_NEAR(video->startTime + video->duration - videoLast, 1.0 / kFps, tick + 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, AvTimeline,
    ::testing::Values(RunCase{"ProgramMp4", Target::kMp4, Entry::kProgram, 0},
                      RunCase{"ProgramFlvFile", Target::kFlvFile, Entry::kProgram, 0},
                      RunCase{"ProgramRtmp", Target::kRtmp, Entry::kProgram, 0},
                      // 30 grabs of a 60 Hz game: the first frame half a second after the audio started.
                      RunCase{"ProgramMp4LateFirstFrame", Target::kMp4, Entry::kProgram, 30},
                      RunCase{"ProgramFlvFileLateFirstFrame", Target::kFlvFile, Entry::kProgram, 30},
                      RunCase{"ProgramRtmpLateFirstFrame", Target::kRtmp, Entry::kProgram, 30},
                      RunCase{"LibraryMp4LateFirstFrame", Target::kMp4, Entry::kLibrary, 30},
                      RunCase{"LibraryRtmpLateFirstFrame", Target::kRtmp, Entry::kLibrary, 30}),
    [](const auto& info) { return std::string(info.param.name); });

// The level of `hz` on the left channel, from 100 ms after the sound starts
// to 200 ms before the decoded audio ends, away from the clicks.
double Level(const DecodedAudio& audio, double hz) {
  const size_t first = FirstAbove(audio, kSounding);
  const size_t tenth = static_cast<size_t>(audio.sampleRate) / 10;
  if (first == kNoSample || audio.Length() < first + 4 * tenth) return -1;
  return ToneLevel(audio, hz, 0, first + tenth, audio.Length() - 2 * tenth);
}

// How far past full scale the AAC encoder's own output goes for softvexo's
// click alone: a 1 ms pulse of 1.0 on the tones, encoded by FFmpeg's AAC
// encoder at Lumeno's 128 kbit/s and decoded, at 16 places across one
// encoder frame (its overshoot depends on where the pulse falls in the
// frame, which differs from run to run). The largest decoded peak.
float ClickPeakOfTheCodec(const TempDir& dir) {
  constexpr int kRate = 44100;
  float peak = 0;
  for (int offset = 0; offset < 1024; offset += 64) {
    std::string pcm;
    for (int i = 0; i < kRate / 4; ++i) {
      const bool click = i >= 4096 + offset && i < 4096 + offset + kRate / 1000;
      const double tone = std::sin(2 * 3.141592653589793 * 440 * i / kRate);
      const float sample[2] = {click ? 1.0f : static_cast<float>(0.25 * tone),
                               click ? 1.0f : static_cast<float>(0.125 * tone)};
      pcm.append(reinterpret_cast<const char*>(sample), sizeof sample);
    }
    const std::string raw = dir / "click.raw", encoded = dir / "click.flv";
    WriteFile(raw, pcm);
    int status = -1;
    const std::string output = HostShell("ffmpeg -nostdin -v error -y -f f32le -ar 44100 -ac 2 -i " +
                                             HostPathWord(raw) + " -c:a aac -b:a 128k " + HostPathWord(encoded) + " 2>&1",
                                         &status);
    EXPECT_EQ(status, 0) << output;
    const DecodedAudio audio = DecodeAudio(encoded);
    EXPECT_TRUE(audio.ok) << audio.error;
    peak = std::max(peak, Peak(audio));
  }
  return peak;
}

class MixedRun : public ::testing::TestWithParam<Target> {
 protected:
  void SetUp() override { SetControls("target_size=320x240"); }
  void TearDown() override { SetControls(""); }

  // Two seconds with the given audio options (at least one click); the
  // decoded audio, and the probe through `probe`.
  DecodedAudio Record(const std::string& name, const std::vector<std::string>& audioOptions,
                     ProbeResult* probe = nullptr) {
    Destination destination = DestinationFor(GetParam(), dir_, name);
    if (destination.url.empty()) return {};
    const std::string printed = RunLumeno(dir_, destination.url, 2 * kFps, audioOptions);
    if (destination.server) destination.server->Stop();
    if (probe) *probe = Probe(destination.recording);
    DecodedAudio audio = DecodeAudio(destination.recording);
    if (!audio.ok) audio.error += "\n" + printed.substr(0, 4000);
    return audio;
  }

  TempDir dir_;
};

// System audio and microphone in one track, each tone as loud as in a run
// of its source alone, and the clicks, which both sources have at the same
// instants (together 2.0), limited to full scale: beyond it only as far as
// the codec goes with one source's click.
TEST_P(MixedRun, CarriesBothSourcesInOneTrack) {
  const DecodedAudio system = Record("system", {"-audio"});
  const DecodedAudio microphone = Record("microphone", {"-microphone"});
  ASSERT_TRUE(system.ok && microphone.ok) << system.error << microphone.error;
  ProbeResult probe;
  const DecodedAudio mix = Record("both", {"-audio", "-microphone"}, &probe);
  ASSERT_TRUE(probe.ok) << probe.error;
  ASSERT_EQ(probe.Count("audio"), 1);
  EXPECT_EQ(probe.Count("video"), 1);
  ASSERT_TRUE(mix.ok) << mix.error;
  EXPECT_EQ(mix.sampleRate, 44100);
  EXPECT_EQ(mix.channels, 2);

  const double systemLevel = Level(system, 440);
  const double microphoneLevel = Level(microphone, 1000);
  ASSERT_GT(systemLevel, 0.2);
  ASSERT_GT(microphoneLevel, 0.2);
  EXPECT_NEAR(Decibels(Level(mix, 440), systemLevel), 0, 1.0);
  EXPECT_NEAR(Decibels(Level(mix, 1000), microphoneLevel), 0, 1.0);

  static const float codec = ClickPeakOfTheCodec(dir_);  // the same for every case
  const float allowed = std::max({1.0f, Peak(system), Peak(microphone), codec});
  EXPECT_LE(Peak(mix), allowed) << "alone: system audio peaks at " << Peak(system) << ", the microphone at "
                                << Peak(microphone) << "; the codec's click at " << codec;
}

INSTANTIATE_TEST_SUITE_P(Outputs, MixedRun, ::testing::Values(Target::kFlvFile, Target::kRtmp),
                         [](const auto& info) { return info.param == Target::kFlvFile ? "FlvFile" : "Rtmp"; });

}  // namespace
}  // namespace lumeno::test
