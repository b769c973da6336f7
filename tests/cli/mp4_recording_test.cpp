// MP4 recordings are written in fragments: a recording whose process is
// killed plays up to its last fragment, and a cleanly stopped one reads as
// a whole (frame counts, duration, seeking) in ffprobe and mediainfo, from
// the lumeno program and from the library, in H.264 and HEVC.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "fixtures/ffprobe.h"
#include "fixtures/host_shell.h"
#include "interface/lumeno.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "session/program_process.h"
#include "session/session_harness.h"
#include "support/library_stream.h"
#include "support/lumeno_text.h"

namespace lumeno::test {
namespace {

constexpr char kDelivered[] = "Average frame QP = ";

class Mp4Recording : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { SetControls("target_size=320x240"); }
  void TearDown() override { SetControls(""); }

  enum class End { kKill, kInterrupt };

  // lumeno recording the test process's render target with system audio
  // into `file`, until `frames` frames are delivered; then it is killed or
  // interrupted (Ctrl+C). The frames delivered by then.
  int64_t RecordUntil(const std::string& file, int64_t frames, End end) {
    const std::string log = dir_.Path("session.log");
    auto program = ProgramProcess::Start({LumenoProgram(), "-n", "inf", "-rt_capture",
                                          std::to_string(platform::CurrentProcessId()), "-enc_texture", "-enc_codec",
                                          GetParam(), "-audio", "-log_file", log, "-url", file},
                                         dir_.path().string(), dir_.Path("program.txt"));
    EXPECT_NE(program, nullptr);
    if (!program) return 0;
    int64_t delivered = 0;
    for (int i = 0; i < 6000 && (delivered = CountOccurrences(ReadFile(log), kDelivered)) < frames; ++i)
      platform::SleepMs(10);
    const bool sent = end == End::kKill ? program->Kill() : program->Interrupt();
    EXPECT_TRUE(sent) << "the end could not be sent";
    if (!sent || program->Wait(120000) != platform::WaitResult::Signaled) {
      if (program->Kill()) program->Wait(platform::kWaitForever);
      ADD_FAILURE() << "lumeno did not end";
    }
    log_ = ReadText(log) + ReadText(dir_.Path("program.txt"));
    return delivered;
  }

  TempDir dir_;
  std::string log_;
};

// What mediainfo says of the video track: its frame count and duration (ms).
struct MediaInfo {
  int64_t frames = -1;
  double durationMs = -1;
};
MediaInfo ReadMediaInfo(const std::string& file) {
  int status = -1;
  const std::string output = HostShell("mediainfo '--Inform=Video;%FrameCount% %Duration%' " + HostPathWord(file), &status);
  MediaInfo info;
  if (status == 0) std::sscanf(output.c_str(), "%lld %lf", reinterpret_cast<long long*>(&info.frames), &info.durationMs);
  return info;
}

// The presentation time of the first frame that `ffmpeg -ss` decodes at
// `seconds`; -1 when none decodes.
double SeekTo(const std::string& file, double seconds) {
  int status = -1;
  const std::string output = HostShell("ffmpeg -hide_banner -nostdin -ss " + std::to_string(seconds) + " -copyts -i " +
                                           HostPathWord(file) + " -frames:v 1 -vf showinfo -f null - 2>&1",
                                       &status);
  // No std::regex: GCC 12's trips -Werror in the address-sanitizer build.
  const std::string key = "pts_time:";
  const size_t at = output.find(key);
  return at == std::string::npos ? -1 : std::atof(output.c_str() + at + key.size());
}

// Everything a clean stop must give: every frame, the duration up to the
// end of the last frame, both in ffprobe and mediainfo, audio beside the
// video, and a seek to 3 s that lands on a frame there.
void ExpectWholeRecording(const std::string& file, int64_t encoded, const std::string& codec) {
  const ProbeResult probe = Probe(file);
  ASSERT_TRUE(probe.ok) << probe.error;
  const ProbeStream* video = probe.First("video");
  const ProbeStream* audio = probe.First("audio");
  ASSERT_TRUE(video && audio);
  EXPECT_EQ(video->codecName, codec);
  EXPECT_EQ(video->frames, encoded);
  EXPECT_GT(audio->frames, 0);
  // The last frame ends one frame interval after it starts. (ffprobe's
  // packet durations in fragmented files are not the samples' own.)
  std::vector<int64_t> times;
  for (const ProbePacket& packet : ProbePackets(file))
    if (packet.streamIndex == video->index) times.push_back(packet.pts);
  ASSERT_GE(times.size(), 2u);
  std::sort(times.begin(), times.end());
  const int64_t end = 2 * times.back() - times[times.size() - 2];
  const double endSeconds = double(end) * double(video->timeBaseNum) / double(video->timeBaseDen);
  EXPECT_NEAR(video->duration, endSeconds, 0.0011);
  const MediaInfo info = ReadMediaInfo(file);
  EXPECT_EQ(info.frames, encoded);
  EXPECT_NEAR(info.durationMs, endSeconds * 1000, 1.5);
  // ffmpeg's -ss counts from the file's start, which the audio's priming
  // puts a frame before the picture's.
  const double landed = SeekTo(file, 3.0);
  EXPECT_NEAR(landed, 3.0, 0.05);
  bool decoded = false;
  EXPECT_EQ(DecodeErrors(file, &decoded), "");
  EXPECT_TRUE(decoded);
}

// Killed without warning about 5 s in, the recording plays up to its last
// fragment: no more than 2 s of what was delivered is missing (fragments
// start at each key frame and at least every 2 s), and the sound decodes.
TEST_P(Mp4Recording, SurvivesAKill) {
  const std::string file = dir_.Path("killed.mp4");
  const int64_t delivered = RecordUntil(file, 300, End::kKill);
  ASSERT_GE(delivered, 300) << log_.substr(0, 3000);
  const ProbeResult probe = Probe(file);
  ASSERT_TRUE(probe.ok) << probe.error;
  const ProbeStream* video = probe.First("video");
  const ProbeStream* audio = probe.First("audio");
  ASSERT_TRUE(video && audio);
  ASSERT_GT(video->duration, 0);
  const double fps = double(video->frames) / video->duration;
  EXPECT_GE(double(video->frames), double(delivered) - 2 * fps - 2) << video->frames << " of " << delivered;
  EXPECT_GT(audio->frames, 0);
  EXPECT_GT(audio->duration, video->duration - 2.5);
  bool decoded = false;
  EXPECT_EQ(DecodeErrors(file, &decoded), "");
  EXPECT_TRUE(decoded);
}

TEST_P(Mp4Recording, CleanStopFromTheProgramReadsWhole) {
  const std::string file = dir_.Path("stopped.mp4");
  ASSERT_GE(RecordUntil(file, 270, End::kInterrupt), 270) << log_.substr(0, 3000);
  const int64_t encoded = EncodedFrames(log_);
  ASSERT_GT(encoded, 0) << log_.substr(0, 3000);
  ExpectWholeRecording(file, encoded, GetParam() == std::string("hevc") ? "hevc" : "h264");
}

INSTANTIATE_TEST_SUITE_P(Codecs, Mp4Recording, ::testing::Values("h264", "hevc"),
                         [](const auto& info) { return std::string(info.param); });

// The library's recording, stopped by StopStreaming, reads whole too.
TEST(Mp4LibraryRecording, CleanStopReadsWhole) {
  SetControls("target_size=320x240");
  TempDir dir;
  const std::string file = dir.Path("library.mp4");
  const LibraryStream stream =
      StreamOwnProcessWithAudio(Utf16(file), [] { std::this_thread::sleep_for(std::chrono::milliseconds(4500)); });
  SetControls("");
  const std::string& printed = stream.printed;
  ASSERT_EQ(stream.started, STREAM_RESULT_OK) << printed;
  ASSERT_EQ(stream.stopped, STREAM_RESULT_OK) << printed;
  const int64_t encoded = EncodedFrames(printed);
  ASSERT_GT(encoded, 0) << printed.substr(0, 3000);
  ExpectWholeRecording(file, encoded, "h264");
}

}  // namespace
}  // namespace lumeno::test
