// The output's time line. The SDK's 90 kHz video times and the audio's
// capture instants (performance-counter ticks) are one clock; the first
// frame is the origin; each audio packet lies at its capture instant (its
// own presentation time, else the source's start plus the samples before
// it): audio before the first frame is dropped, a hole is silence, an
// overlap is cut. Every container starts at 0. And how long the video's
// packets last: until the next frame, the last one a frame interval.
//
// Where the sound starts is measured on the decoded audio (the first
// sample of the tone), against the first decoded video frame, so the AAC
// encoder's priming frame counts the same in every container: FLV keeps it
// as a packet before the first sample, MP4 skips it by its edit list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/ffprobe.h"
#include "fixtures/mp4_edits.h"
#include "fixtures/tone_analysis.h"
#include "output/audio_run.h"
#include "output/es_encoder.h"
#include "output/output_test_support.h"
#include "platform/clock.h"

namespace lumeno::test {
namespace {

constexpr double kAacFrame = 1024.0 / 44100;  // one encoder frame of the 44100 Hz output
// Where the tone counts as sounding: a fifth of its amplitude, well above
// the codec's noise in silence.
constexpr float kSounding = 0.05f;

enum class Timing {
  kEarlySource,   // the source starts 300 ms before the first frame
  kLateSource,    // the source starts 200 ms after it
  kHole,          // packet times: 500 ms, 300 ms of nothing, 500 ms
  kOverlap,       // packet times: 500 ms, then 500 ms from 100 ms before its end
};

struct TimelineCase {
  std::string name;
  const char* file;  // null: an RTMP server's recording
  Timing timing;
  // What the decoded audio shows: where the sound starts after the first
  // frame, and how long it sounds.
  double lead;
  double sounding;
  // The longest silence inside the sound.
  double silence;
  // The video has B-frames: decoding order differs from presentation
  // order, and the first frames' decoding times lie before the origin.
  bool bFrames = false;
};

class AudioTimeline : public OutputCaseTest<TimelineCase> {};

TEST_P(AudioTimeline, PlacesTheAudioByItsCaptureInstants) {
  const TimelineCase& c = GetParam();
  const CaseTarget target = TargetFor(folder, c.file, "timeline");
  ASSERT_TRUE(c.file || target.server) << target.error;

  // The first frame's capture instant, the origin of the output's time line.
  const int64_t firstFrame = platform::PerformanceCounter();
  FakeAudioSource source = Source(48000, 2);
  int firstMs = 0;  // audio handed over before the hole or overlap, then `restMs`
  int restMs = 0;
  int64_t skip = 0;
  int frames = 30;  // the picture spans the audio, which ends with it
  switch (c.timing) {
    case Timing::kEarlySource:
      source.startTicks = firstFrame - MsToTicks(300);
      firstMs = 1300;
      break;
    case Timing::kLateSource:
      source.startTicks = firstFrame + MsToTicks(200);
      firstMs = 800;
      break;
    case Timing::kHole:
    case Timing::kOverlap:
      source.startTicks = firstFrame;
      source.packetTimes = true;
      firstMs = restMs = 500;
      skip = MsToTicks(c.timing == Timing::kHole ? 300 : -100);
      if (c.timing == Timing::kHole) frames = 40;
      break;
  }
  AudioRun run(log.Stream(), {source});
  ASSERT_TRUE(run.Open(target.url)) << log.Text();
  ASSERT_EQ(run.Output().FFStartOutput(), 0);
  const int64_t base90k = CounterTo90k(firstFrame);
  if (c.bFrames) {
    const auto units = EncodeWithBFrames(AV_CODEC_ID_H264, 30);
    ASSERT_EQ(units.size(), 30u);
    ASSERT_EQ(units.front().pts, 0);  // the first frame is presented first
    for (const TimedAccessUnit& unit : units) {
      ASSERT_EQ(run.Output().FFputBsData(unit.data.data(), unit.data.size(), base90k + FrameTime90k(unit.dts),
                                         base90k + FrameTime90k(unit.pts)),
                0);
    }
  } else {
    ASSERT_EQ(PutFrames(run.Output(), EncodeAccessUnits(AV_CODEC_ID_H264, frames), base90k), 0);
  }
  for (int ms = 0; ms < firstMs; ms += 10) ASSERT_EQ(run.PutAudio(0), 0);
  run.Capture(0).SkipTime(skip);
  for (int ms = 0; ms < restMs; ms += 10) ASSERT_EQ(run.PutAudio(0), 0);
  ASSERT_TRUE(run.WaitIdle());
  (void)run.Output().FFStopStreaming();  // the probe below judges what it wrote
  if (target.server) target.server->Stop();

  const ProbeResult probe = Probe(target.result);
  ASSERT_TRUE(probe.ok) << probe.error << log.Text();
  ASSERT_EQ(probe.Count("video"), 1);
  ASSERT_EQ(probe.Count("audio"), 1);
  // The output's time stamps start at 0, not at the clock's reading.
  // An MP4 in fragments starts at 0 through its edit list, which skips the
  // audio's priming frame; FFmpeg's demuxer shows that frame before 0.
  EXPECT_NEAR(EditedStart(target.result, TimelineStart(target.result, probe)), 0, 0.001);

  const double videoStart = FirstFrameTime(target.result, "v:0");
  ASSERT_GE(videoStart, 0);
  const DecodedAudio audio = DecodeAudio(target.result);
  ASSERT_TRUE(audio.ok) << audio.error;
  // One frame after the other, the encoder's priming frame included: no
  // frame is stamped over another (FLV rounds to the millisecond).
  EXPECT_EQ(DiscontinuityText(audio, 0.0015), "");
  const size_t first = FirstAbove(audio, kSounding);
  const size_t last = LastAbove(audio, kSounding);
  ASSERT_NE(first, kNoSample);
  const double lead = audio.TimeOf(first) - videoStart;
  // A source that starts before the first frame is cut to it, to within an
  // encoder frame; one that starts later lies where it started, to FLV's
  // whole milliseconds.
  if (c.lead == 0) {
    EXPECT_NEAR(lead, 0, kAacFrame) << "audio starts at " << audio.TimeOf(first) << " s, video at " << videoStart;
  } else {
    EXPECT_NEAR(lead, c.lead, 0.0015) << "audio starts at " << audio.TimeOf(first) << " s, video at " << videoStart;
  }
  const double sounding = audio.TimeOf(last) - audio.TimeOf(first);
  EXPECT_NEAR(sounding, c.sounding, kAacFrame);
  EXPECT_NEAR(LongestQuiet(audio, first, last, kSounding), c.silence, kAacFrame);
}

std::vector<TimelineCase> TimelineCases() {
  struct Container {
    const char* name;
    const char* file;
  };
  struct Shape {
    const char* name;
    Timing timing;
    double lead, sounding, silence;
  };
  // A tone of 1 kHz crosses the threshold 20 times a millisecond, so the
  // only silence inside it is what the output put there.
  const Container containers[] = {{"Mp4", "out.mp4"}, {"FlvFile", "out.flv"}, {"Rtmp", nullptr}};
  const Shape shapes[] = {{"EarlySourceIsCutAtTheFirstFrame", Timing::kEarlySource, 0, 1.0, 0},
                          {"LateSourceStartsWhereItStarted", Timing::kLateSource, 0.2, 0.8, 0},
                          {"HoleBecomesSilence", Timing::kHole, 0, 1.3, 0.3},
                          {"OverlapIsCut", Timing::kOverlap, 0, 0.9, 0}};
  std::vector<TimelineCase> cases;
  for (const Shape& shape : shapes)
    for (const Container& container : containers)
      cases.push_back({std::string(shape.name) + "In" + container.name, container.file, shape.timing, shape.lead,
                       shape.sounding, shape.silence});
  // The origin is the first frame's presentation time, not its decoding time.
  for (const Container& container : containers)
    cases.push_back({std::string("EarlySourceIsCutAtTheFirstFrameWithBFramesIn") + container.name, container.file,
                     Timing::kEarlySource, 0, 1.0, 0, true});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Outputs, AudioTimeline, ::testing::ValuesIn(TimelineCases()),
                         [](const auto& info) { return info.param.name; });

enum class Feed {
  kPastTheStop,  // the last frame lies 200 ms before the stop, the audio reaches the stop
  kAheadOfTime,  // the audio is handed over at once, stamped up to 1 s past the picture
  kSilent,       // the sources deliver nothing
};

struct EndCase {
  const char* name;
  const char* file;
  Feed feed;
};

class SoundEnd : public OutputCaseTest<EndCase> {};

// Two sources, as two tracks in MP4 and mixed into one in FLV, beside 1 s of
// video: every track ends where the picture ends (the last frame's time
// plus its interval), to within one encoder frame, whatever the sources
// delivered past it; sources that delivered nothing give silence up to
// there. The end is the last packet's time plus its duration as ffprobe
// reads the file, on the same time line as the video's packets.
TEST_P(SoundEnd, EveryTrackEndsWithThePicture) {
  const EndCase& c = GetParam();
  const std::string file = folder / c.file;
  constexpr int kFrames = 30;
  const int64_t now = platform::PerformanceCounter();
  const int64_t firstFrame = c.feed == Feed::kPastTheStop ? now - MsToTicks(1200) : now;
  FakeAudioSource source = Source(48000, 2);
  source.startTicks = firstFrame;
  source.packetTimes = c.feed == Feed::kAheadOfTime;
  AudioRun run(log.Stream(), {source, source});
  ASSERT_TRUE(run.Open(file)) << log.Text();
  ASSERT_EQ(run.Output().FFStartOutput(), 0);
  ASSERT_EQ(PutFrames(run.Output(), EncodeAccessUnits(AV_CODEC_ID_H264, kFrames), CounterTo90k(firstFrame)), 0);
  const int audioMs = c.feed == Feed::kSilent ? 0 : c.feed == Feed::kPastTheStop ? 1200 : 2000;
  for (int ms = 0; ms < audioMs; ms += 10) {
    ASSERT_EQ(run.PutAudio(0), 0);
    ASSERT_EQ(run.PutAudio(1), 0);
  }
  ASSERT_TRUE(run.WaitIdle());
  (void)run.Output().FFStopStreaming();  // the probe below judges what it wrote

  const ProbeResult probe = Probe(file);
  ASSERT_TRUE(probe.ok) << probe.error << log.Text();
  ASSERT_EQ(probe.Count("audio"), probe.formatName == "flv" ? 1 : 2);
  const std::vector<double> ends = StreamEnds(file, probe);
  const ProbeStream* video = probe.First("video");
  ASSERT_NE(video, nullptr);
  const double pictureEnd = ends.at(static_cast<size_t>(video->index));
  // FLV's time line starts with the earliest packet, which may be the
  // audio's priming frame.
  EXPECT_NEAR(pictureEnd - FirstFrameTime(file, "v:0"), 1.0, 0.0015);
  for (const ProbeStream& stream : probe.streams) {
    if (stream.codecType != "audio") continue;
    const double end = ends.at(static_cast<size_t>(stream.index));
    EXPECT_NEAR(end, pictureEnd, kAacFrame) << "audio stream " << stream.index << " ends at " << end << " s";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Feeds, SoundEnd,
    ::testing::Values(EndCase{"PastTheStopInMp4", "out.mp4", Feed::kPastTheStop},
                      EndCase{"PastTheStopInFlv", "out.flv", Feed::kPastTheStop},
                      EndCase{"AheadOfTimeInMp4", "out.mp4", Feed::kAheadOfTime},
                      EndCase{"AheadOfTimeInFlv", "out.flv", Feed::kAheadOfTime},
                      EndCase{"SilentInMp4", "out.mp4", Feed::kSilent},
                      EndCase{"SilentInFlv", "out.flv", Feed::kSilent}),
    [](const auto& info) { return std::string(info.param.name); });

struct DurationCase {
  const char* name;
  const char* file;
  int fps;
  uint32_t configuredFps;  // SetFrameRate, 0: not called
  int lastGap;             // intervals between the last two frames
  double lastDuration;     // seconds the last frame lasts
};

class FrameDurations : public OutputCaseTest<DurationCase> {};

// Video alone: each packet lasts until the next frame, the last one the
// configured frame interval, else the last interval measured (seen in the
// stream's duration; FLV keeps no packet durations, and ffprobe reads an
// MP4 fragment's packets with the durations the stream's own timing gives).
TEST_P(FrameDurations, LastFrameLastsOneFrameInterval) {
  const DurationCase& c = GetParam();
  const std::string file = folder / c.file;
  FFrtmp output;
  ASSERT_EQ(output.FFInitFfrtmp(UrlField(file).data(), log.Stream()), 0);
  if (c.configuredFps) output.SetFrameRate(c.configuredFps);
  ASSERT_EQ(output.FFStartOutput(), 0);
  constexpr int kFrames = 60;
  const int64_t interval = 90000 / c.fps;
  const int64_t base = CounterTo90k(platform::PerformanceCounter());
  const auto units = EncodeAccessUnits(AV_CODEC_ID_H264, kFrames);
  ASSERT_EQ(units.size(), static_cast<size_t>(kFrames));
  const std::vector<AccessUnit> head(units.begin(), units.end() - 1);
  ASSERT_EQ(PutFrames(output, head, base, 0, interval), 0);
  ASSERT_EQ(PutFrames(output, {units.back()}, base, kFrames - 2 + c.lastGap, interval), 0);
  (void)output.FFStopStreaming();  // the probe below judges what it wrote

  const double span = static_cast<double>((kFrames - 2 + c.lastGap) * interval) / 90000;
  const ProbeResult probe = Probe(file);
  ASSERT_TRUE(probe.ok) << probe.error << log.Text();
  const ProbeStream* video = probe.First("video");
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(video->frames, kFrames);
  if (probe.formatName == "flv") {
    // FLV keeps no packet durations; its duration (the muxer's metadata)
    // ends where the last packet does, in whole milliseconds.
    EXPECT_NEAR(probe.duration, span + c.lastDuration, 0.0015);
    return;
  }
  // MP4 (in fragments): the packets' times give the intervals, the track's
  // duration the last frame's; mediainfo reads a constant rate.
  ASSERT_GT(video->timeBaseDen, 0);
  const double tick = static_cast<double>(video->timeBaseNum) / static_cast<double>(video->timeBaseDen);
  std::vector<double> times;
  for (const ProbePacket& packet : ProbePackets(file))
    if (packet.streamIndex == video->index) times.push_back(static_cast<double>(packet.pts) * tick);
  ASSERT_EQ(times.size(), static_cast<size_t>(kFrames));
  std::sort(times.begin(), times.end());
  EXPECT_NEAR(times.front(), 0, tick / 2);
  EXPECT_NEAR(video->duration, span + c.lastDuration, tick + 1e-9);
  const size_t regular = c.lastGap > 1 ? kFrames - 2 : kFrames - 1;
  for (size_t i = 0; i < regular; ++i) EXPECT_NEAR(times[i + 1] - times[i], 1.0 / c.fps, tick + 1e-9) << "frame " << i;
  if (c.lastGap == 1) {
    EXPECT_EQ(MediaInfoVideo(file, "%FrameRate_Mode% %FrameRate% %FrameCount%"),
              "CFR " + std::to_string(c.fps) + ".000 " + std::to_string(kFrames));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rates, FrameDurations,
    ::testing::Values(DurationCase{"Mp4At60", "out.mp4", 60, 0, 1, 1.0 / 60},
                      DurationCase{"Mp4At24", "out.mp4", 24, 0, 1, 1.0 / 24},
                      DurationCase{"FlvAt60", "out.flv", 60, 0, 1, 1.0 / 60},
                      // A late last frame: the configured rate decides, else the gap before it.
                      DurationCase{"Mp4LateLastFrameAtConfigured60", "out.mp4", 60, 60, 3, 1.0 / 60},
                      DurationCase{"Mp4LateLastFrameMeasured", "out.mp4", 60, 0, 3, 3.0 / 60}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumeno::test
