// The AAC streams: what reaches the file, the audio time line's shift, the
// source formats, the queue limit, and adding streams.
#include <gtest/gtest.h>

#include <memory>

#include "fixtures/ffprobe.h"
#include "output/es_encoder.h"
#include "output/fake_audio_capture.h"
#include "output/ffrtmp.h"
#include "output/output_test_support.h"
#include "platform/clock.h"

namespace lumeno::test {
namespace {

constexpr char kMp4Format[] = "mov,mp4,m4a,3gp,3g2,mj2";

// One output with its audio sources; the captures outlive the output.
class AudioRun {
 public:
  AudioRun(FILE* log, std::vector<FakeAudioSource> sources) : log_(log) {
    for (const FakeAudioSource& source : sources) captures_.push_back(std::make_unique<FakeAudioCapture>(source));
    output_ = std::make_unique<FFrtmp>();
  }

  FFrtmp& Output() { return *output_; }
  FakeAudioCapture& Capture(size_t i) { return *captures_[i]; }

  // Opens `url` and adds one stream per source.
  bool Open(const std::string& url) {
    if (output_->FFInitFfrtmp(UrlField(url).data(), log_) != 0) return false;
    for (auto& capture : captures_) {
      uint64_t index = 99;
      if (output_->FFAddAudioStream(capture->Object(), 0, &index) != 0) return false;
      indexes_.push_back(index);
    }
    return true;
  }

  // Starts the output and the audio at `captureStart`, hands over `ms` of
  // video and of every source's audio in 10 ms packets, waits until the
  // audio has been encoded and written (unless `stopAtOnce`), and stops.
  void Stream(int ms, int64_t captureStart, bool stopAtOnce = false) {
    ASSERT_EQ(output_->FFStartOutput(), 0);
    ASSERT_EQ(output_->FFStartAudio(captureStart), 0);
    const auto units = EncodeAccessUnits(AV_CODEC_ID_H264, ms * 30 / 1000);
    ASSERT_EQ(PutFrames(*output_, units), 0);
    for (int packet = 0; packet < ms / 10; ++packet) {
      for (size_t i = 0; i < captures_.size(); ++i) ASSERT_EQ(PutAudio(i), 0) << "packet " << packet;
    }
    ASSERT_TRUE(stopAtOnce || WaitFor([&] {
      for (uint64_t index : indexes_)
        if (!output_->AudioIdle(index)) return false;
      return true;
    }));
    output_->FFStopStreaming();
  }

  // One 10 ms packet of source `i` into its stream.
  int32_t PutAudio(size_t i) {
    vexo::SmartPtr<vexo::Packet> packet(captures_[i]->MakePacket(captures_[i]->PacketBytes()));
    return output_->FFputAudioPacket(packet.Get(), indexes_[i]);
  }

  const std::vector<uint64_t>& Indexes() const { return indexes_; }

 private:
  FILE* log_;
  std::vector<std::unique_ptr<FakeAudioCapture>> captures_;
  std::unique_ptr<FFrtmp> output_;
  std::vector<uint64_t> indexes_;
};

FakeAudioSource Source(uint64_t rate, uint64_t channels) {
  FakeAudioSource source;
  source.sampleRate = rate;
  source.channels = channels;
  return source;
}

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

// FLV carries one audio stream at most: the header fails and the output ends,
// which the producer learns (-17).
TEST(AudioInFlv, TwoStreamsEndTheOutput) {
  TempFolder folder;
  LogCapture log;
  AudioRun run(log.Stream(), {Source(48000, 2), Source(48000, 2)});
  ASSERT_TRUE(run.Open(folder.File("out.flv")));
  ASSERT_EQ(run.Output().FFStartOutput(), 0);
  const auto units = EncodeAccessUnits(AV_CODEC_ID_H264, 30);
  int32_t status = 0;
  ExpectToReturn([&] {
    WaitFor([&] {
      status = PutFrames(run.Output(), units);
      return status != 0;
    });
  });
  EXPECT_EQ(status, -17);
  EXPECT_EQ(log.Text(), "Error occurred when opening output file\n");
}

// The audio time line moves by the distance between the source's start and
// the capture's, to the millisecond (seen as the audio start relative to the
// video start, against a run without distance).
class AudioShift : public ::testing::TestWithParam<int> {
 protected:
  double AudioLead(int64_t sourceBeforeMs) {
    const std::string file = folder.File("shift" + std::to_string(sourceBeforeMs) + ".flv");
    const int64_t captureStart = platform::PerformanceCounter();
    const int64_t sourceStart = captureStart - sourceBeforeMs * platform::PerformanceFrequency() / 1000;
    FakeAudioSource source = Source(48000, 2);
    source.startTicks = sourceStart;
    AudioRun run(log.Stream(), {source});
    EXPECT_TRUE(run.Open(file)) << log.Text();
    run.Stream(500, captureStart);
    const ProbeResult probe = Probe(file);
    const ProbeStream* audio = probe.First("audio");
    const ProbeStream* video = probe.First("video");
    EXPECT_TRUE(audio && video) << probe.error << log.Text();
    return audio && video ? audio->startTime - video->startTime : 0;
  }

  TempFolder folder;
  LogCapture log;
};

TEST_P(AudioShift, FollowsTheSourceStartToTheMillisecond) {
  const double baseline = AudioLead(0);
  const double shifted = AudioLead(GetParam());
  EXPECT_NEAR(shifted - baseline, GetParam() / 1000.0, 0.0015);
}

INSTANTIATE_TEST_SUITE_P(SourceBeforeCaptureMs, AudioShift, ::testing::Values(700, 1500, 2400));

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
  const std::string file = folder.File("out.mp4");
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
  EXPECT_NEAR(audio->duration, 2.0, 0.005);
}

INSTANTIATE_TEST_SUITE_P(Sources, SourceFormats,
                         ::testing::Values(FormatCase{"Stereo48k", 48000, 2}, FormatCase{"Mono48k", 48000, 1},
                                           FormatCase{"Surround48k", 48000, 6}, FormatCase{"Stereo44k", 44100, 2},
                                           FormatCase{"Mono16k", 16000, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

class QueueLimit : public OutputCaseTest<FormatCase> {};

// PCM that waits for an encoder that has not started is bounded to five
// seconds; beyond that the output stops instead of growing, also for a
// source of fewer than 1000 samples per second over all channels.
TEST_P(QueueLimit, StopsTheOutputBeyondFiveSeconds) {
  const FormatCase& c = GetParam();
  AudioRun run(log.Stream(), {Source(c.rate, c.channels)});
  ASSERT_TRUE(run.Open(folder.File("out.mp4"))) << log.Text();
  ASSERT_EQ(run.Output().FFStartOutput(), 0);  // no video: no header, no encoding
  int accepted = 0;
  int32_t status = 0;
  while ((status = run.PutAudio(0)) == 0 && accepted < 10000) ++accepted;
  EXPECT_EQ(status, -17);
  EXPECT_GT(accepted * 10, 5000);  // 10 ms per packet
  EXPECT_LE(accepted * 10, 5010);
  EXPECT_EQ(run.PutAudio(0), -17);
  const auto units = EncodeAccessUnits(AV_CODEC_ID_H264, 1);
  ASSERT_EQ(units.size(), 1u);
  EXPECT_EQ(run.Output().FFputBsData(units[0].data(), units[0].size(), 0, 0), -17);
}

INSTANTIATE_TEST_SUITE_P(Sources, QueueLimit,
                         ::testing::Values(FormatCase{"Stereo48k", 48000, 2}, FormatCase{"Mono800Hz", 800, 1}),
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
  TempFolder folder;
  LogCapture log;
  FakeAudioSource source = Source(48000, 2);
  if (c.call == AddCall::NoAttributes) source.offersAttributes = false;
  if (c.call == AddCall::NoChannels) source.channels = 0;
  if (c.call == AddCall::NoSampleRate) source.sampleRate = 0;
  FakeAudioCapture capture(source);
  FFrtmp output;
  if (c.call != AddCall::BeforeInit) {
    ASSERT_EQ(output.FFInitFfrtmp(UrlField(folder.File("o.mp4")).data(), log.Stream()), 0);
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
  TempFolder folder;
  LogCapture log;
  FakeAudioCapture first(Source(48000, 2));
  FakeAudioCapture second(Source(48000, 2));
  FakeAudioCapture third(Source(48000, 2));
  auto output = std::make_unique<FFrtmp>();
  uint64_t index = 0;
  ASSERT_EQ(output->FFInitFfrtmp(UrlField(folder.File("first.mp4")).data(), log.Stream()), 0);
  ASSERT_EQ(output->FFAddAudioStream(first.Object(), 0, &index), 0);
  ASSERT_EQ(output->FFAddAudioStream(second.Object(), 0, &index), 0);
  ASSERT_EQ(output->FFStartOutput(), 0);
  ASSERT_EQ(PutFrames(*output, EncodeAccessUnits(AV_CODEC_ID_H264, 10)), 0);
  output->FFStopStreaming();
  if (!sameObject) output = std::make_unique<FFrtmp>();

  const std::string file = folder.File("second.mp4");
  ASSERT_EQ(output->FFInitFfrtmp(UrlField(file).data(), log.Stream()), 0);
  ASSERT_EQ(output->FFAddAudioStream(third.Object(), 0, &index), 0);
  EXPECT_EQ(index, 0u);
  ASSERT_EQ(output->FFStartOutput(), 0);
  ASSERT_EQ(output->FFStartAudio(platform::PerformanceCounter()), 0);
  ASSERT_EQ(PutFrames(*output, EncodeAccessUnits(AV_CODEC_ID_H264, 10)), 0);
  for (int i = 0; i < 30; ++i) {
    vexo::SmartPtr<vexo::Packet> packet(third.MakePacket(third.PacketBytes()));
    ASSERT_EQ(output->FFputAudioPacket(packet.Get(), 0), 0);
  }
  vexo::SmartPtr<vexo::Packet> extra(third.MakePacket(third.PacketBytes()));
  EXPECT_EQ(output->FFputAudioPacket(extra.Get(), 1), -45);  // no second stream
  ASSERT_TRUE(WaitFor([&] { return output->AudioIdle(0); }));
  output->FFStopStreaming();
  const ProbeResult probe = Probe(file);
  ASSERT_TRUE(probe.ok) << probe.error << log.Text();
  EXPECT_EQ(probe.Count("audio"), 1);
  EXPECT_EQ(probe.Count("video"), 1);
}

INSTANTIATE_TEST_SUITE_P(Objects, LaterRun, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "SameObject" : "NewObject"; });

}  // namespace
}  // namespace lumeno::test
