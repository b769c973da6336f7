// The AAC streams: what reaches the file, the source formats, the queue
// limit, and adding streams. Where the audio lies on the time line:
// audio_timeline_test.cpp; two sources in one FLV track: audio_mix_test.cpp.
#include <gtest/gtest.h>

#include <memory>

#include "fixtures/ffprobe.h"
#include "output/audio_run.h"
#include "output/es_encoder.h"
#include "output/fake_audio_capture.h"
#include "output/ffrtmp.h"
#include "output/output_test_support.h"
#include "platform/clock.h"

namespace lumeno::test {
namespace {

constexpr char kMp4Format[] = "mov,mp4,m4a,3gp,3g2,mj2";

struct StreamsCase {
  const char* name;
  const char* file;  // null: the RTMP server
  int streams;
  const char* formatName;
};

class AudioStreams : public OutputCaseTest<StreamsCase> {};

// Each source becomes one AAC stream at 44100 Hz stereo, next to the video.
TEST_P(AudioStreams, OneAacStreamPerSource) {
  const StreamsCase& c = GetParam();
  const CaseTarget target = TargetFor(folder, c.file, "audio");
  ASSERT_TRUE(c.file || target.server) << target.error;
  AudioRun run(log.Stream(), std::vector<FakeAudioSource>(c.streams, Source(48000, 2)));
  ASSERT_TRUE(run.Open(target.url)) << log.Text();
  for (int i = 0; i < c.streams; ++i) EXPECT_EQ(run.Indexes()[i], static_cast<uint64_t>(i));
  run.Stream(1000, platform::PerformanceCounter());
  if (target.server) target.server->Stop();

  const ProbeResult probe = Probe(target.result);
  ASSERT_TRUE(probe.ok) << probe.error << log.Text();
  EXPECT_EQ(probe.formatName, c.formatName);
  EXPECT_EQ(probe.Count("video"), 1);
  ASSERT_EQ(probe.Count("audio"), c.streams);
  for (const ProbeStream& stream : probe.streams) {
    if (stream.codecType != "audio") continue;
    EXPECT_EQ(stream.codecName, "aac");
    EXPECT_EQ(stream.sampleRate, 44100);
    EXPECT_EQ(stream.channels, 2);
    EXPECT_GT(stream.frames, 0);
  }
  bool decoded = false;
  EXPECT_EQ(DecodeErrors(target.result, &decoded), "");
  EXPECT_TRUE(decoded);
}

INSTANTIATE_TEST_SUITE_P(Outputs, AudioStreams,
                         ::testing::Values(StreamsCase{"OneInMp4", "out.mp4", 1, kMp4Format},
                                           StreamsCase{"TwoInMp4", "out.mp4", 2, kMp4Format},
                                           StreamsCase{"OneInFlvFile", "out.flv", 1, "flv"},
                                           StreamsCase{"OneOverRtmp", nullptr, 1, "flv"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct FormatCase {
  const char* name;
  uint64_t rate;
  uint64_t channels;
};

class SourceFormats : public OutputCaseTest<FormatCase> {};

// Whatever the source's rate and channel count, two seconds handed over are
// two seconds of 44100 Hz stereo in the file, also when the stop follows the
// last packet at once: what was accepted is encoded and written.
TEST_P(SourceFormats, KeepTheirDuration) {
  const FormatCase& c = GetParam();
  const std::string file = folder / "out.mp4";
  const FakeAudioSource source = Source(c.rate, c.channels);
  AudioRun run(log.Stream(), {source});
  ASSERT_TRUE(run.Open(file)) << log.Text();
  // The capture starts with the source, so the audio's time line is not
  // shifted (a slow start would otherwise lengthen the track).
  run.Stream(2000, source.startTicks, true);
  const ProbeResult probe = Probe(file);
  ASSERT_TRUE(probe.ok) << probe.error << log.Text();
  const ProbeStream* audio = probe.First("audio");
  ASSERT_NE(audio, nullptr);
  EXPECT_EQ(audio->sampleRate, 44100);
  EXPECT_EQ(audio->channels, 2);
  // The track holds the encoder's priming frame too, before the first
  // sample: ffprobe does not apply a fragmented MP4's edit list to it.
  EXPECT_NEAR(audio->duration, 2.0 + 1024.0 / 44100, 0.005);
}

INSTANTIATE_TEST_SUITE_P(Sources, SourceFormats,
                         ::testing::Values(FormatCase{"Stereo48k", 48000, 2}, FormatCase{"Mono48k", 48000, 1},
                                           FormatCase{"Surround48k", 48000, 6}, FormatCase{"Stereo44k", 44100, 2},
                                           FormatCase{"Mono16k", 16000, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

class QueueLimit : public OutputCaseTest<FormatCase> {};

// Before the first frame, the time line's start is unknown and every audio
// sample is earlier than it: the queue keeps the newest five seconds and the
// output goes on, however long the first frame takes. Once the encoder runs,
// more than five seconds waiting for it stops the output instead of growing,
// also for a source of fewer than 1000 samples per second over all channels.
TEST_P(QueueLimit, HoldsFiveSecondsBeforeTheFirstFrameAndStopsTheOutputAfter) {
  const FormatCase& c = GetParam();
  const FakeAudioSource source = Source(c.rate, c.channels);
  AudioRun run(log.Stream(), {source});
  ASSERT_TRUE(run.Open(folder / "out.mp4")) << log.Text();
  ASSERT_EQ(run.Output().FFStartOutput(), 0);  // no video: no header, no encoding
  for (int packet = 0; packet < 1000; ++packet) ASSERT_EQ(run.PutAudio(0), 0) << "packet " << packet;  // 10 s

  // The first frame: the encoder starts on the newest five seconds, then
  // gets audio far faster than it can encode.
  const auto units = EncodeAccessUnits(AV_CODEC_ID_H264, 2);
  ASSERT_EQ(PutFrames(run.Output(), units, CounterTo90k(source.startTicks)), 0);
  int accepted = 0;
  int32_t status = 0;
  while ((status = run.PutAudio(0)) == 0 && accepted < 100000) ++accepted;
  EXPECT_EQ(status, -104);  // the output has stopped
  EXPECT_EQ(run.PutAudio(0), -104);
  EXPECT_TRUE(WaitFor([&] { return run.Output().FFputBsData(units[1].data(), units[1].size(), 0, 0) == -17; }));
  // The output did not fail on its own: it stopped at a limit. Audio that
  // far ahead of a two-frame picture may also meet the hold limit first
  // (a slow build), which says so.
  const std::string text = log.Text();
  EXPECT_TRUE(text.empty() || text == "Audio source 0 runs more than 5000 ms ahead of the picture\n") << text;
}

INSTANTIATE_TEST_SUITE_P(Sources, QueueLimit,
                         ::testing::Values(FormatCase{"Stereo48k", 48000, 2}, FormatCase{"Mono800Hz", 800, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

struct HoldCase {
  const char* name;
  bool ahead;  // the audio is stamped from now on, else over the 6 s before now
};

class HeldAudio : public OutputCaseTest<HoldCase> {};

// The audio waits for the picture, but not without bound. Two frames, then
// 6 s of audio: when its times lie in the past (a capture that stopped
// delivering frames), the output goes on, and the track reaches as far as
// the clock less the picture's one second of lag, no further; when they lie
// ahead of the clock, the output stops once over five seconds wait, and
// says why.
TEST_P(HeldAudio, WaitsForThePictureWithinBounds) {
  const HoldCase& c = GetParam();
  const std::string file = folder / "out.mp4";
  FakeAudioSource source = Source(48000, 2);
  source.startTicks = platform::PerformanceCounter() - (c.ahead ? 0 : MsToTicks(6000));
  source.packetTimes = true;
  AudioRun run(log.Stream(), {source});
  ASSERT_TRUE(run.Open(file)) << log.Text();
  ASSERT_EQ(run.Output().FFStartOutput(), 0);
  ASSERT_EQ(PutFrames(run.Output(), EncodeAccessUnits(AV_CODEC_ID_H264, 2), CounterTo90k(source.startTicks)), 0);
  // A second at a time, each placed before the next: the queue's own limit
  // stays out of it.
  int32_t status = 0;
  for (int second = 0; second < 6 && status == 0; ++second) {
    for (int packet = 0; packet < 100 && status == 0; ++packet) status = run.PutAudio(0);
    ASSERT_TRUE(run.WaitIdle());
  }
  if (c.ahead) {
    // Refused from the stop on, which may have come after the last packet.
    EXPECT_EQ(run.PutAudio(0), -104);  // the output has stopped
    EXPECT_NE(log.Text().find("ahead of the picture"), std::string::npos) << log.Text();
    return;
  }
  EXPECT_EQ(status, 0);
  const double stopAt = static_cast<double>(platform::PerformanceCounter() - source.startTicks) /
                        static_cast<double>(platform::PerformanceFrequency());
  (void)run.Output().FFStopStreaming();  // the probe below judges what it wrote
  EXPECT_EQ(log.Text(), "");
  const ProbeResult probe = Probe(file);
  ASSERT_TRUE(probe.ok) << probe.error;
  const ProbeStream* audio = probe.First("audio");
  ASSERT_NE(audio, nullptr);
  const double end = StreamEnds(file, probe).at(static_cast<size_t>(audio->index));
  EXPECT_GT(end, 4.5);
  EXPECT_LT(end, stopAt - 0.5) << "the stop came " << stopAt << " s after the audio's start";
}

INSTANTIATE_TEST_SUITE_P(Sources, HeldAudio,
                         ::testing::Values(HoldCase{"PictureStalled", false}, HoldCase{"AudioAheadOfTime", true}),
                         [](const auto& info) { return std::string(info.param.name); });

enum class AddCall { NullCapture, NullIndex, AfterStart, NoAttributes, NoChannels, NoSampleRate, BeforeInit };

struct AddCase {
  const char* name;
  AddCall call;
  int32_t expected;
};

class AddAudioStream : public ::testing::TestWithParam<AddCase> {};

TEST_P(AddAudioStream, RefusesWhatCannotWork) {
  const AddCase& c = GetParam();
  TempDir folder;
  LogCapture log;
  FakeAudioSource source = Source(48000, 2);
  if (c.call == AddCall::NoAttributes) source.offersAttributes = false;
  if (c.call == AddCall::NoChannels) source.channels = 0;
  if (c.call == AddCall::NoSampleRate) source.sampleRate = 0;
  FakeAudioCapture capture(source);
  FFrtmp output;
  if (c.call != AddCall::BeforeInit) {
    ASSERT_EQ(output.FFInitFfrtmp(UrlField(folder / "o.mp4").data(), log.Stream()), 0);
  }
  if (c.call == AddCall::AfterStart) {
    ASSERT_EQ(output.FFStartOutput(), 0);
  }
  uint64_t index = 77;
  EXPECT_EQ(output.FFAddAudioStream(c.call == AddCall::NullCapture ? nullptr : capture.Object(), 0,
                                    c.call == AddCall::NullIndex ? nullptr : &index),
            c.expected);
  EXPECT_EQ(index, 77u);
  EXPECT_EQ(capture.References(), 1);  // the attributes interface was released
}

INSTANTIATE_TEST_SUITE_P(Calls, AddAudioStream,
                         ::testing::Values(AddCase{"NullCapture", AddCall::NullCapture, -2},
                                           AddCase{"NullIndex", AddCall::NullIndex, -2},
                                           AddCase{"AfterStart", AddCall::AfterStart, -104},
                                           AddCase{"NoAttributes", AddCall::NoAttributes, -17},
                                           AddCase{"NoChannels", AddCall::NoChannels, -17},
                                           AddCase{"NoSampleRate", AddCall::NoSampleRate, -17},
                                           AddCase{"BeforeInit", AddCall::BeforeInit, -17}),
                         [](const auto& info) { return std::string(info.param.name); });

class LaterRun : public ::testing::TestWithParam<bool> {};

// A second run in the same process, on a new object or on the same one
// initialised again, starts with no audio stream of the first.
TEST_P(LaterRun, StartsWithoutEarlierAudioStreams) {
  const bool sameObject = GetParam();
  TempDir folder;
  LogCapture log;
  FakeAudioCapture first(Source(48000, 2));
  FakeAudioCapture second(Source(48000, 2));
  FakeAudioCapture third(Source(48000, 2));
  auto output = std::make_unique<FFrtmp>();
  uint64_t index = 0;
  ASSERT_EQ(output->FFInitFfrtmp(UrlField(folder / "first.mp4").data(), log.Stream()), 0);
  ASSERT_EQ(output->FFAddAudioStream(first.Object(), 0, &index), 0);
  ASSERT_EQ(output->FFAddAudioStream(second.Object(), 0, &index), 0);
  ASSERT_EQ(output->FFStartOutput(), 0);
  ASSERT_EQ(PutFrames(*output, EncodeAccessUnits(AV_CODEC_ID_H264, 10)), 0);
  (void)output->FFStopStreaming();  // the output of the last round is probed
  if (!sameObject) output = std::make_unique<FFrtmp>();

  const std::string file = folder / "second.mp4";
  ASSERT_EQ(output->FFInitFfrtmp(UrlField(file).data(), log.Stream()), 0);
  ASSERT_EQ(output->FFAddAudioStream(third.Object(), 0, &index), 0);
  EXPECT_EQ(index, 0u);
  ASSERT_EQ(output->FFStartOutput(), 0);
  // The frames on the clock of the audio's capture times.
  ASSERT_EQ(PutFrames(*output, EncodeAccessUnits(AV_CODEC_ID_H264, 10), CounterTo90k(platform::PerformanceCounter())),
            0);
  for (int i = 0; i < 30; ++i) {
    vexo::SmartPtr<vexo::Packet> packet(third.MakePacket(third.PacketBytes()));
    ASSERT_EQ(output->FFputAudioPacket(packet.Get(), 0), 0);
  }
  vexo::SmartPtr<vexo::Packet> extra(third.MakePacket(third.PacketBytes()));
  EXPECT_EQ(output->FFputAudioPacket(extra.Get(), 1), -45);  // no second stream
  ASSERT_TRUE(WaitFor([&] { return output->AudioIdle(0); }));
  (void)output->FFStopStreaming();  // the probe below judges what it wrote
  const ProbeResult probe = Probe(file);
  ASSERT_TRUE(probe.ok) << probe.error << log.Text();
  EXPECT_EQ(probe.Count("audio"), 1);
  EXPECT_EQ(probe.Count("video"), 1);
}

INSTANTIATE_TEST_SUITE_P(Objects, LaterRun, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "SameObject" : "NewObject"; });

}  // namespace
}  // namespace lumeno::test
