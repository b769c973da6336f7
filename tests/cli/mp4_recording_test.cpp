// MP4 recordings are written in fragments after a header that goes out as
// soon as the tracks' starts are known: a recording whose process is killed
// at any instant from then on opens with its tracks and plays up to its last
// fragment, and a cleanly stopped one reads as a whole (frame counts,
// duration, seeking) in ffprobe and mediainfo, from the lumeno program and
// from the library, in H.264 and HEVC.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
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
// How long the header may take after the file is created (the output
// opens before the capture starts): the audio's first packet comes about
// 0.1 s after the first frame (0.3 s from a silent source); the first
// fragment, which carried the header before, 2 s after it.
constexpr int kHeaderWaitMs = 1500;

bool HasBytes(const std::string& file) {
  std::error_code error;
  const auto size = std::filesystem::file_size(file, error);
  return !error && size > 0;
}

// Waits for `file` to be created and then for its header, within
// kHeaderWaitMs of the creation.
void AwaitHeader(const std::string& file) {
  for (int i = 0; i < 6000 && !std::filesystem::exists(file); ++i) platform::SleepMs(10);
  const int64_t created = platform::PerformanceCounter();
  const auto since = [&] {
    return (platform::PerformanceCounter() - created) * 1000 / platform::PerformanceFrequency();
  };
  while (!HasBytes(file) && since() < kHeaderWaitMs) platform::SleepMs(1);
  EXPECT_TRUE(HasBytes(file)) << "no header " << since() << " ms after the file was created";
}

// Ends a program without warning (kill) or by Ctrl+C and waits for it;
// false when it did not end.
bool EndProgram(ProgramProcess& program, bool kill) {
  const bool sent = kill ? program.Kill() : program.Interrupt();
  EXPECT_TRUE(sent) << "the end could not be sent";
  if (sent && program.Wait(120000) == platform::WaitResult::Signaled) return true;
  if (program.Kill()) program.Wait(platform::kWaitForever);
  return false;
}

class Mp4Recording : public ::testing::Test {
 protected:
  void SetUp() override { SetControls("target_size=320x240"); }
  void TearDown() override { SetControls(""); }

  enum class End { kKill, kInterrupt };

  // lumeno recording the test process's render target in `codec` with
  // system audio into `file`, until `frames` frames are delivered (as its
  // log shows them, up to 4 KiB late) or, with `frames` 0, `afterHeaderMs`
  // after the header is in the file (within kHeaderWaitMs of the file's
  // creation); then it is killed or interrupted (Ctrl+C). The frames
  // delivered by then.
  int64_t RecordUntil(const std::string& codec, const std::string& file, int64_t frames, int afterHeaderMs, End end) {
    const std::string log = dir_ / "session.log";
    auto program = ProgramProcess::Start({LumenoProgram(), "-n", "inf", "-rt_capture",
                                          std::to_string(platform::CurrentProcessId()), "-enc_texture", "-enc_codec",
                                          codec, "-audio", "-log_file", log, "-url", file},
                                         dir_.path().string(), dir_ / "program.txt");
    EXPECT_NE(program, nullptr);
    if (!program) return 0;
    int64_t delivered = 0;
    if (frames > 0) {
      for (int i = 0; i < 6000 && (delivered = CountOccurrences(ReadFile(log), kDelivered)) < frames; ++i)
        platform::SleepMs(10);
    } else {
      AwaitHeader(file);
      platform::SleepMs(static_cast<uint32_t>(afterHeaderMs));
    }
    if (!EndProgram(*program, end == End::kKill)) ADD_FAILURE() << "lumeno did not end";
    log_ = ReadText(log) + ReadText(dir_ / "program.txt");
    return delivered;
  }

  TempDir dir_;
  std::string log_;
};

// The file opens in ffprobe and mediainfo with its tracks: the video in
// `codec` at the captured size, and the audio.
void ExpectTracks(const std::string& file, const ProbeResult& probe, const std::string& codec) {
  ASSERT_TRUE(probe.ok) << probe.error;
  const ProbeStream* video = probe.First("video");
  const ProbeStream* audio = probe.First("audio");
  ASSERT_TRUE(video && audio);
  EXPECT_EQ(video->codecName, codec);
  EXPECT_EQ(video->width, 320);
  EXPECT_EQ(audio->codecName, "aac");
  EXPECT_EQ(MediaInfoVideo(file, "%Format%"), codec == "hevc" ? "HEVC" : "AVC");
}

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

struct KillCase {
  const char* name;
  const char* codec;
  int64_t frames;     // delivered before the kill, or 0:
  int afterHeaderMs;  // the kill's time after the header is in the file
};
void PrintTo(const KillCase& c, std::ostream* out) { *out << c.name; }

class Mp4Kill : public Mp4Recording, public ::testing::WithParamInterface<KillCase> {};

// Killed without warning at any instant after the header, the recording
// opens with its tracks; from its first fragment on (fragments start at
// each key frame and at least every 2 s) it plays up to its last fragment:
// no more than 2 s of what was delivered is missing, and the sound decodes.
TEST_P(Mp4Kill, LeavesAFileThatOpensWithItsTracks) {
  const KillCase& c = GetParam();
  const std::string file = dir_ / "killed.mp4";
  const int64_t delivered = RecordUntil(c.codec, file, c.frames, c.afterHeaderMs, End::kKill);
  ASSERT_GE(delivered, c.frames) << log_.substr(0, 3000);
  const ProbeResult probe = Probe(file);
  ExpectTracks(file, probe, c.codec);
  if (c.frames == 0) return;  // inside the first fragment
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

INSTANTIATE_TEST_SUITE_P(Instants, Mp4Kill,
                         ::testing::Values(KillCase{"H264AtTheHeader", "h264", 0, 0},
                                           KillCase{"H264InTheFirstFragment", "h264", 0, 1000},
                                           KillCase{"H264AfterTwoFragments", "h264", 300, 0},
                                           KillCase{"HevcAtTheHeader", "hevc", 0, 0},
                                           KillCase{"HevcAfterTwoFragments", "hevc", 300, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

class Mp4CleanStop : public Mp4Recording, public ::testing::WithParamInterface<const char*> {};

TEST_P(Mp4CleanStop, FromTheProgramReadsWhole) {
  const std::string file = dir_ / "stopped.mp4";
  ASSERT_GE(RecordUntil(GetParam(), file, 270, 0, End::kInterrupt), 270) << log_.substr(0, 3000);
  const int64_t encoded = EncodedFrames(log_);
  ASSERT_GT(encoded, 0) << log_.substr(0, 3000);
  ExpectWholeRecording(file, encoded, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Codecs, Mp4CleanStop, ::testing::Values("h264", "hevc"),
                         [](const auto& info) { return std::string(info.param); });

// A host killed inside the first fragment of its stream leaves a file that
// opens with its tracks too.
TEST_F(Mp4Recording, KilledHostLeavesAFileThatOpens) {
  const std::string file = dir_ / "host.mp4";
  const std::string printed = dir_ / "host.txt";
  auto host = ProgramProcess::Start({LUMENO_STREAM_HOST, file, "60000", "audio"}, dir_.path().string(), printed);
  ASSERT_NE(host, nullptr);
  AwaitHeader(file);
  platform::SleepMs(1000);
  ASSERT_TRUE(EndProgram(*host, true)) << "the host did not end";
  EXPECT_NE(ReadText(printed).find("host: started 0"), std::string::npos) << ReadText(printed).substr(0, 3000);
  ExpectTracks(file, Probe(file), "h264");
}

// The library's recording, stopped by StopStreaming, reads whole too.
TEST(Mp4LibraryRecording, CleanStopReadsWhole) {
  SetControls("target_size=320x240");
  TempDir dir;
  const std::string file = dir / "library.mp4";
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
