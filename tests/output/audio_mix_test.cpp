// Two audio sources (system audio and microphone). FLV carries one audio
// stream, so over FLV (a file or RTMP) both are mixed into one AAC track:
// sample-aligned on the common time line, summed, and limited to full
// scale. MP4 keeps a track for each.
//
// Levels are a tone's amplitude in the decoded audio (a Goertzel filter on
// the left channel), compared with a run of that source alone through the
// same encoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "fixtures/ffprobe.h"
#include "fixtures/tone_analysis.h"
#include "output/audio_run.h"
#include "output/es_encoder.h"
#include "output/output_test_support.h"
#include "platform/clock.h"

namespace lumeno::test {
namespace {

constexpr float kSounding = 0.05f;

FakeAudioSource Tone(double hz, float amplitude, int64_t startTicks) {
  FakeAudioSource source = Source(48000, 2);
  source.toneHz = hz;
  source.amplitude = amplitude;
  source.startTicks = startTicks;
  return source;
}

// How the packets of several sources come: in the order of their capture
// instants, as a feed that polls both captures hands them over, or one of
// each in turn, so that a source that starts later runs ahead of the
// other by as much (a burst, as after a stalled read).
enum class Arrival { kByCaptureTime, kInTurn };

void PrintTo(Arrival arrival, std::ostream* out) {
  *out << (arrival == Arrival::kByCaptureTime ? "ByCaptureTime" : "LateSourceAhead");
}

// Streams 45 frames (1.5 s) from `firstFrame` on and `ms[i]` of source i
// into `url`, and stops once the audio is written.
void Record(const std::string& url, FILE* log, const std::vector<FakeAudioSource>& sources,
            const std::vector<int>& ms, int64_t firstFrame, Arrival arrival = Arrival::kByCaptureTime) {
  AudioRun run(log, sources);
  ASSERT_TRUE(run.Open(url));
  ASSERT_EQ(run.Output().FFStartOutput(), 0);
  ASSERT_EQ(PutFrames(run.Output(), EncodeAccessUnits(AV_CODEC_ID_H264, 45), CounterTo90k(firstFrame)), 0);
  std::vector<int> handed(sources.size(), 0);  // ms of each source so far
  for (;;) {
    size_t next = sources.size();
    for (size_t i = 0; i < sources.size(); ++i) {
      if (handed[i] >= ms[i]) continue;
      if (next == sources.size()) {
        next = i;
        continue;
      }
      const bool sooner =
          arrival == Arrival::kByCaptureTime
              ? sources[i].startTicks + MsToTicks(handed[i]) < sources[next].startTicks + MsToTicks(handed[next])
              : handed[i] < handed[next];
      if (sooner) next = i;
    }
    if (next == sources.size()) break;
    ASSERT_EQ(run.PutAudio(next), 0) << "source " << next << " at " << handed[next] << " ms";
    handed[next] += 10;
  }
  ASSERT_TRUE(run.WaitIdle());
  (void)run.Output().FFStopStreaming();  // the callers probe what it wrote
}

// The level of `hz` from 100 ms after the sound starts to 200 ms before the
// decoded audio ends (the encoder's last frames fade out), -1 without sound.
// Samples beyond `clickLevel` mark clicks, whose surroundings are left out.
double Level(const DecodedAudio& audio, double hz, float clickLevel = 0.7f) {
  const size_t first = FirstAbove(audio, kSounding);
  const size_t tenth = static_cast<size_t>(audio.sampleRate) / 10;
  if (first == kNoSample || audio.Length() < first + 4 * tenth) return -1;
  return ToneLevel(audio, hz, 0, first + tenth, audio.Length() - 2 * tenth, clickLevel);
}

// The peak up to 200 ms before the decoded audio ends, -1 without sound.
float PeakBeforeTheEnd(const DecodedAudio& audio) {
  const size_t tenth = static_cast<size_t>(audio.sampleRate) / 10;
  if (audio.Length() < 4 * tenth) return -1;
  return Peak(audio, 0, audio.Length() - 2 * tenth);
}

// A source's tone alone, as a reference: its decoded audio.
DecodedAudio Alone(const TempDir& folder, FILE* log, const FakeAudioSource& source, int ms,
                   int64_t firstFrame, const std::string& name) {
  const std::string file = folder / (name + ".flv");
  Record(file, log, {source}, {ms}, firstFrame);
  return DecodeAudio(file);
}

struct TwoSourcesCase {
  const char* name;
  const char* file;  // null: an RTMP server's recording
  bool mixed;        // one track of both (FLV), else a track each (MP4)
};

class TwoSources : public OutputCaseTest<TwoSourcesCase> {};

// System audio at 440 Hz and a microphone at 1 kHz, both from 100 ms
// before the first frame.
TEST_P(TwoSources, KeepEachSourceAtItsOwnLevel) {
  const TwoSourcesCase& c = GetParam();
  const int64_t firstFrame = platform::PerformanceCounter();
  const FakeAudioSource system = Tone(440, 0.25f, firstFrame - MsToTicks(100));
  const FakeAudioSource microphone = Tone(1000, 0.25f, firstFrame - MsToTicks(100));
  const DecodedAudio systemAlone = Alone(folder, log.Stream(), system, 1100, firstFrame, "system");
  const DecodedAudio microphoneAlone = Alone(folder, log.Stream(), microphone, 1100, firstFrame, "microphone");
  ASSERT_TRUE(systemAlone.ok && microphoneAlone.ok) << systemAlone.error << microphoneAlone.error << log.Text();
  const double systemLevel = Level(systemAlone, 440);
  const double microphoneLevel = Level(microphoneAlone, 1000);
  ASSERT_GT(systemLevel, 0.2);
  ASSERT_GT(microphoneLevel, 0.2);

  const CaseTarget target = TargetFor(folder, c.file, "mix");
  ASSERT_TRUE(c.file || target.server) << target.error;
  Record(target.url, log.Stream(), {system, microphone}, {1100, 1100}, firstFrame);
  if (HasFatalFailure()) return;
  if (target.server) target.server->Stop();
  const ProbeResult probe = Probe(target.result);
  ASSERT_TRUE(probe.ok) << probe.error << log.Text();
  EXPECT_EQ(probe.Count("video"), 1);

  if (c.mixed) {
    ASSERT_EQ(probe.Count("audio"), 1);
    EXPECT_EQ(probe.First("audio")->sampleRate, 44100);
    EXPECT_EQ(probe.First("audio")->channels, 2);
    const DecodedAudio mix = DecodeAudio(target.result);
    ASSERT_TRUE(mix.ok) << mix.error;
    EXPECT_NEAR(Decibels(Level(mix, 440), systemLevel), 0, 1.0);
    EXPECT_NEAR(Decibels(Level(mix, 1000), microphoneLevel), 0, 1.0);
    return;
  }
  ASSERT_EQ(probe.Count("audio"), 2);
  const DecodedAudio first = DecodeAudio(target.result, 0);
  const DecodedAudio second = DecodeAudio(target.result, 1);
  ASSERT_TRUE(first.ok && second.ok) << first.error << second.error;
  EXPECT_NEAR(Decibels(Level(first, 440), systemLevel), 0, 1.0);
  EXPECT_NEAR(Decibels(Level(second, 1000), microphoneLevel), 0, 1.0);
  // Each track holds its own source only.
  EXPECT_LT(Decibels(Level(first, 1000), microphoneLevel), -30);
  EXPECT_LT(Decibels(Level(second, 440), systemLevel), -30);
}

INSTANTIATE_TEST_SUITE_P(Outputs, TwoSources,
                         ::testing::Values(TwoSourcesCase{"MixedInFlvFile", "out.flv", true},
                                           TwoSourcesCase{"MixedOverRtmp", nullptr, true},
                                           TwoSourcesCase{"TrackEachInMp4", "out.mp4", false}),
                         [](const auto& info) { return std::string(info.param.name); });

class AudioMix : public ::testing::Test {
 protected:
  TempDir folder;
  LogCapture log;
};

class MixArrival : public ::testing::TestWithParam<Arrival> {
 protected:
  TempDir folder;
  LogCapture log;
};

// Two 1 kHz tones in phase on the clock, the second from 300.5 ms after the
// first frame: where both sound they add up to twice the level, which they
// do only when the second lies at its own instants; half a millisecond off
// (half a period), they would cancel. Also when the second's packets come
// 400 ms ahead of the first's: neither source's audio is given up for the
// other's.
TEST_P(MixArrival, SourcesAreSampleAlignedOnTheClock) {
  const int64_t firstFrame = platform::PerformanceCounter();
  const FakeAudioSource early = Tone(1000, 0.25f, firstFrame - MsToTicks(100));
  const FakeAudioSource late = Tone(1000, 0.25f, firstFrame + MsToTicks(300.5));
  const DecodedAudio alone = Alone(folder, log.Stream(), early, 1600, firstFrame, "alone");
  ASSERT_TRUE(alone.ok) << alone.error << log.Text();
  const double single = Level(alone, 1000);
  ASSERT_GT(single, 0.2);

  const std::string file = folder / "mix.flv";
  Record(file, log.Stream(), {early, late}, {1600, 1200}, firstFrame, GetParam());
  if (HasFatalFailure()) return;
  const DecodedAudio mix = DecodeAudio(file);
  ASSERT_TRUE(mix.ok) << mix.error << log.Text();
  const size_t start = FirstAbove(mix, kSounding);  // the first frame (audio_timeline_test.cpp)
  ASSERT_NE(start, kNoSample);
  const size_t ms = static_cast<size_t>(mix.sampleRate) / 1000;
  EXPECT_NEAR(Decibels(ToneLevel(mix, 1000, 0, start + 50 * ms, start + 250 * ms), single), 0, 1.0);
  EXPECT_NEAR(Decibels(ToneLevel(mix, 1000, 0, start + 400 * ms, start + 1350 * ms), single), 6.02, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Orders, MixArrival, ::testing::Values(Arrival::kByCaptureTime, Arrival::kInTurn),
                         [](const auto& info) { return ::testing::PrintToString(info.param); });

// Two in-phase tones of 0.8 sum to 1.6: the mix is limited to full scale,
// not left beyond it nor wrapped around (which would leave a tone weaker
// than either source). The AAC codec's own overshoot is allowed: full scale
// times the overshoot of one source of 0.8 alone (the same tone, so the
// same shape), or what a tone of 1.0 alone reaches. The codec overshoots
// at an abrupt edge by an amount that depends on where it falls in its
// frame: the tones fade in, and peaks are taken before their cut at the
// end. FFmpeg's AAC encoder scales frames beyond full scale down itself
// (its clipping avoidance), but not the first ones nor every later one: an
// unlimited sum shows there.
TEST_F(AudioMix, LimitsTheSumToFullScale) {
  const int64_t firstFrame = platform::PerformanceCounter();
  FakeAudioSource loud = Tone(1000, 0.8f, firstFrame);
  FakeAudioSource full = Tone(1000, 1.0f, firstFrame);
  loud.fadeInMs = full.fadeInMs = 50;
  constexpr int kMs = 3000;
  const DecodedAudio fullScale = Alone(folder, log.Stream(), full, kMs, firstFrame, "full");
  const DecodedAudio one = Alone(folder, log.Stream(), loud, kMs, firstFrame, "one");
  ASSERT_TRUE(fullScale.ok && one.ok) << fullScale.error << one.error << log.Text();
  const float allowed = std::max({1.0f, PeakBeforeTheEnd(one) / loud.amplitude, PeakBeforeTheEnd(fullScale)});

  const std::string file = folder / "mix.flv";
  Record(file, log.Stream(), {loud, loud}, {kMs, kMs}, firstFrame);
  if (HasFatalFailure()) return;
  const DecodedAudio mix = DecodeAudio(file);
  ASSERT_TRUE(mix.ok) << mix.error << log.Text();
  EXPECT_LE(PeakBeforeTheEnd(mix), allowed) << "alone, a tone of 0.8 peaks at " << PeakBeforeTheEnd(one)
                                             << ", a tone of 1.0 at " << PeakBeforeTheEnd(fullScale);
  // No clicks here: every sample counts.
  EXPECT_GT(Decibels(Level(mix, 1000, 2.0f), Level(one, 1000, 2.0f)), -1.0);
}

}  // namespace
}  // namespace lumeno::test
