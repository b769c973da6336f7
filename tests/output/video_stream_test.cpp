// The video path: an elementary stream in, MP4 or FLV out, judged by ffprobe.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <thread>

#include "fixtures/ffprobe.h"
#include "output/es_encoder.h"
#include "output/ffrtmp.h"
#include "output/output_test_support.h"

namespace lumeno::test {
namespace {

constexpr int64_t kTenDays90k = int64_t{10} * 24 * 3600 * 90000;

class VideoStream : public ::testing::Test {
 protected:
  // Opens `file`, starts the output and hands over `units`.
  void Open(FFrtmp& output, const std::string& file) {
    ASSERT_EQ(output.FFInitFfrtmp(UrlField(folder / file).data(), log.Stream()), 0) << log.Text();
    ASSERT_EQ(output.FFStartOutput(), 0);
  }
  // The whole run: open, hand over, stop. Returns the probe of the file.
  ProbeResult Stream(const std::string& file, const std::vector<AccessUnit>& units, int64_t base90k = 0) {
    FFrtmp output;
    Open(output, file);
    EXPECT_EQ(PutFrames(output, units, base90k), 0) << log.Text();
    (void)output.FFStopStreaming();  // the probe judges what it wrote
    return Probe(folder / file);
  }
  // Hands over `unit` until the output refuses it. A producer left waiting
  // for room fails the test instead of hanging it.
  int32_t PutUntilRefused(FFrtmp& output, const AccessUnit& unit) {
    int32_t status = 0;
    ExpectToReturn([&] {
      int64_t frame = 0;
      WaitFor([&] {
        status = output.FFputBsData(unit.data(), unit.size(), FrameTime90k(frame), FrameTime90k(frame));
        ++frame;
        return status != 0;
      });
    });
    return status;
  }

  TempDir folder;
  LogCapture log;
};

struct ContainerCase {
  const char* name;
  AVCodecID codec;
  const char* file;
  const char* codecName;
  const char* formatName;
};

class ContainerAndCodec : public VideoStream, public ::testing::WithParamInterface<ContainerCase> {};

// Every accepted frame is in the file and decodes; MP4 is readable only with
// its trailer, so this also shows the trailer was written.
TEST_P(ContainerAndCodec, EveryAcceptedFrameDecodes) {
  const ContainerCase& c = GetParam();
  const auto units = EncodeAccessUnits(c.codec, 120);
  ASSERT_EQ(units.size(), 120u);
  const ProbeResult probe = Stream(c.file, units);
  ASSERT_TRUE(probe.ok) << probe.error << log.Text();
  EXPECT_EQ(probe.formatName, c.formatName);
  ASSERT_EQ(probe.streams.size(), 1u);
  const ProbeStream& video = probe.streams[0];
  EXPECT_EQ(video.codecName, c.codecName);
  EXPECT_EQ(video.width, 320);
  EXPECT_EQ(video.height, 240);
  EXPECT_EQ(video.packets, 120);
  EXPECT_EQ(video.frames, 120);
  bool decoded = false;
  EXPECT_EQ(DecodeErrors(folder / c.file, &decoded), "");
  EXPECT_TRUE(decoded);
}

INSTANTIATE_TEST_SUITE_P(Files, ContainerAndCodec,
                         ::testing::Values(ContainerCase{"H264Mp4", AV_CODEC_ID_H264, "out.mp4", "h264", "mov,mp4,m4a,3gp,3g2,mj2"},
                                           ContainerCase{"HevcMp4", AV_CODEC_ID_HEVC, "out.mp4", "hevc", "mov,mp4,m4a,3gp,3g2,mj2"},
                                           ContainerCase{"H264Flv", AV_CODEC_ID_H264, "out.flv", "h264", "flv"}),
                         [](const auto& info) { return std::string(info.param.name); });

// With B-frames the frames arrive in decoding order, each with its own PTS
// and DTS: the file keeps both, so every picture decodes and is shown at its
// own time, in presentation order.
TEST_P(ContainerAndCodec, BFramesKeepTheirPresentationAndDecodingTimes) {
  const ContainerCase& c = GetParam();
  const int64_t base90k = 90000;  // keeps the first DTS, before the first PTS, above 0
  const auto units = EncodeWithBFrames(c.codec, 60);
  ASSERT_EQ(units.size(), 60u);
  FFrtmp output;
  Open(output, c.file);
  for (const TimedAccessUnit& unit : units) {
    ASSERT_EQ(output.FFputBsData(unit.data.data(), unit.data.size(), base90k + FrameTime90k(unit.dts),
                                 base90k + FrameTime90k(unit.pts)),
              0)
        << log.Text();
  }
  (void)output.FFStopStreaming();  // the probe below judges what it wrote

  const ProbeResult probe = Probe(folder / c.file);
  ASSERT_TRUE(probe.ok) << probe.error << log.Text();
  ASSERT_EQ(probe.streams.size(), 1u);
  const ProbeStream& video = probe.streams[0];
  EXPECT_EQ(video.frames, 60);
  bool decoded = false;
  EXPECT_EQ(DecodeErrors(folder / c.file, &decoded), "");
  EXPECT_TRUE(decoded);

  // Each packet's PTS - DTS is its picture's, at the stream's resolution.
  const std::vector<ProbePacket> packets = ProbePackets(folder / c.file);
  ASSERT_EQ(packets.size(), units.size());
  const double tick = double(video.timeBaseNum) / double(video.timeBaseDen);
  int reordered = 0;
  for (size_t i = 0; i < packets.size(); ++i) {
    const double wanted = double(units[i].pts - units[i].dts) / 30.0;
    EXPECT_NEAR(double(packets[i].pts - packets[i].dts) * tick, wanted, 0.002) << "packet " << i;
    if (units[i].pts != units[i].dts) ++reordered;
  }
  EXPECT_GT(reordered, 10) << "the stream has no B-frames to test with";
}

struct TimingCase {
  const char* name;
  const char* file;
  int64_t base90k;     // the first frame's capture time
  int64_t spacing90k;  // between frames
  uint32_t fixedRate;  // the capture's fixed frame rate, 0 for none
};

class Timing : public VideoStream, public ::testing::WithParamInterface<TimingCase> {};

// The time line starts at the first frame's capture time, in the muxer's
// time base, also after days of uptime (where a 32-bit FLV time stamp in
// milliseconds would have wrapped); the frames keep their spacing, and the
// last lasts the fixed rate's interval, or else the measured one.
TEST_P(Timing, StartsAtTheFirstFrame) {
  const TimingCase& c = GetParam();
  const auto units = EncodeAccessUnits(AV_CODEC_ID_H264, 30);
  ASSERT_EQ(units.size(), 30u);
  {
    FFrtmp output;
    ASSERT_EQ(output.FFInitFfrtmp(UrlField(folder / c.file).data(), log.Stream()), 0) << log.Text();
    output.SetFrameRate(c.fixedRate);
    ASSERT_EQ(output.FFStartOutput(), 0);
    for (size_t i = 0; i < units.size(); ++i) {
      const int64_t time = c.base90k + static_cast<int64_t>(i) * c.spacing90k;
      ASSERT_EQ(output.FFputBsData(units[i].data(), units[i].size(), time, time), 0) << log.Text();
    }
    (void)output.FFStopStreaming();  // the probe below judges what it wrote
  }
  const ProbeResult probe = Probe(folder / c.file);
  ASSERT_TRUE(probe.ok) << probe.error << log.Text();
  const ProbeStream* video = probe.First("video");
  ASSERT_NE(video, nullptr);
  ASSERT_GT(video->timeBaseDen, 0);
  EXPECT_EQ(video->frames, 30);

  const auto packets = ProbePackets(folder / c.file);
  ASSERT_EQ(packets.size(), 30u);
  const double tick = double(video->timeBaseNum) / double(video->timeBaseDen);
  for (size_t i = 0; i < packets.size(); ++i) {
    const double expected = double(i) * double(c.spacing90k) / 90000.0;
    EXPECT_NEAR(double(packets[i].pts) * tick, expected, 0.001) << "packet " << i;
    EXPECT_NEAR(double(packets[i].dts) * tick, expected, 0.001) << "packet " << i;
  }
  const double last = double(c.fixedRate ? 90000 / c.fixedRate : c.spacing90k) / 90000.0;
  EXPECT_NEAR(probe.duration, 29.0 * double(c.spacing90k) / 90000.0 + last, 0.0015);
}

INSTANTIATE_TEST_SUITE_P(Files, Timing,
                         ::testing::Values(TimingCase{"OneSecondFlv", "out.flv", 90000, 1500, 0},
                                           TimingCase{"OneSecondMp4", "out.mp4", 90000, 1500, 0},
                                           TimingCase{"TenDaysFlv", "out.flv", kTenDays90k, 3000, 0},
                                           TimingCase{"TenDaysMp4", "out.mp4", kTenDays90k, 1500, 0},
                                           TimingCase{"FixedRateMp4", "out.mp4", 90000, 1500, 50}),
                         [](const auto& info) { return std::string(info.param.name); });

// A stop before any data: the demuxer must get end of file, not a busy
// "no data yet", so the probe fails, the output thread ends and the stop
// returns. The output never got its header: the stop says so, and why.
TEST_F(VideoStream, StopWithoutDataFailsAndSaysWhy) {
  FFrtmp output;
  Open(output, "empty.mp4");
  int32_t stopped = 0;
  ExpectToReturn([&] { stopped = output.FFStopStreaming(); });
  EXPECT_EQ(stopped, -17);
  EXPECT_NE(log.Text().find("No video frame reached the output before its end: nothing was written to "),
            std::string::npos)
      << log.Text();
}

// Writes that fail (a full device: every byte that reaches it is refused).
// FLV writes every frame at once; MP4 keeps its first fragment until the
// trailer, whose write is the first to fail. Either way the stop reports
// an output that did not finish, and the cause is named.
struct WriteFaultCase {
  const char* name;
  const char* file;  // made a link to the full device
  int frames;
};

class WriteFault : public VideoStream, public ::testing::WithParamInterface<WriteFaultCase> {};

TEST_P(WriteFault, FailsTheStopAndNamesTheCause) {
  const WriteFaultCase& c = GetParam();
  std::error_code error;
  std::filesystem::create_symlink("/dev/full", folder / c.file, error);
  if (error || !std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no full device to link to";
  const auto units = EncodeAccessUnits(AV_CODEC_ID_H264, c.frames);
  ASSERT_EQ(units.size(), static_cast<size_t>(c.frames));
  FFrtmp output;
  Open(output, c.file);
  PutFrames(output, units);  // refused once the output has failed
  EXPECT_EQ(output.FFStopStreaming(), -17);
  EXPECT_EQ(output.FFStopStreaming(), -17) << "a later stop tells the same";
  EXPECT_NE(log.Text().find(", No space left on device\n"), std::string::npos) << log.Text();
}

INSTANTIATE_TEST_SUITE_P(Containers, WriteFault,
                         ::testing::Values(WriteFaultCase{"FlvFrames", "full.flv", 30},
                                           WriteFaultCase{"Mp4Trailer", "full.mp4", 10}),
                         [](const auto& info) { return std::string(info.param.name); });

enum class Ending { StoppedTwice, NeverStopped, NeverStarted, StoppedBeforeInit };

struct EndingCase {
  const char* name;
  Ending ending;
};

class Endings : public VideoStream, public ::testing::WithParamInterface<EndingCase> {};

// Stopping is safe in every state, and an output that is never stopped is
// finished by its destructor.
TEST_P(Endings, LeaveACompleteFile) {
  const auto units = EncodeAccessUnits(AV_CODEC_ID_H264, 30);
  ASSERT_EQ(units.size(), 30u);
  const std::string file = folder / "out.mp4";
  {
    auto output = std::make_unique<FFrtmp>();
    switch (GetParam().ending) {
      case Ending::StoppedTwice:
        Open(*output, "out.mp4");
        EXPECT_EQ(PutFrames(*output, units), 0);
        EXPECT_EQ(output->FFStopStreaming(), 0) << log.Text();
        EXPECT_EQ(output->FFStopStreaming(), 0);
        EXPECT_EQ(output->FFputBsData(units[0].data(), units[0].size(), 0, 0), -104);
        break;
      case Ending::NeverStopped:
        Open(*output, "out.mp4");
        EXPECT_EQ(PutFrames(*output, units), 0);
        break;
      case Ending::NeverStarted:
        ASSERT_EQ(output->FFInitFfrtmp(UrlField(file).data(), log.Stream()), 0);
        EXPECT_EQ(output->FFStopStreaming(), -17) << "an opened output that wrote nothing did not finish";
        EXPECT_EQ(output->FFStartOutput(), -104);
        return;  // nothing was written: no file to judge
      case Ending::StoppedBeforeInit:
        EXPECT_EQ(output->FFStopStreaming(), 0) << "nothing was asked of it";
        EXPECT_EQ(output->FFStartOutput(), -104);
        return;
    }
  }
  const ProbeResult probe = Probe(file);
  ASSERT_TRUE(probe.ok) << probe.error << log.Text();
  ASSERT_NE(probe.First("video"), nullptr);
  EXPECT_EQ(probe.First("video")->frames, 30);
}

INSTANTIATE_TEST_SUITE_P(States, Endings,
                         ::testing::Values(EndingCase{"StoppedTwice", Ending::StoppedTwice},
                                           EndingCase{"NeverStopped", Ending::NeverStopped},
                                           EndingCase{"NeverStarted", Ending::NeverStarted},
                                           EndingCase{"StoppedBeforeInit", Ending::StoppedBeforeInit}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VideoStream, StartsOnlyOnceAndOnlyWhenOpen) {
  FFrtmp output;
  EXPECT_EQ(output.FFStartOutput(), -104);
  Open(output, "out.mp4");
  EXPECT_EQ(output.FFStartOutput(), -104);
}

// Two outputs in one process, at the same time, each with its own codec and
// size: neither file gets a frame of the other.
TEST_F(VideoStream, TwoOutputsShareNothing) {
  const auto h264 = EncodeAccessUnits(AV_CODEC_ID_H264, 60, 320, 240);
  const auto hevc = EncodeAccessUnits(AV_CODEC_ID_HEVC, 45, 160, 128);
  ASSERT_EQ(h264.size(), 60u);
  ASSERT_EQ(hevc.size(), 45u);
  FFrtmp first;
  FFrtmp second;
  Open(first, "first.mp4");
  Open(second, "second.mp4");
  int32_t firstStatus = -1;
  int32_t secondStatus = -1;
  std::thread a([&] { firstStatus = PutFrames(first, h264); });
  std::thread b([&] { secondStatus = PutFrames(second, hevc); });
  a.join();
  b.join();
  EXPECT_EQ(firstStatus, 0);
  EXPECT_EQ(secondStatus, 0);
  (void)first.FFStopStreaming();  // the probe below judges what it wrote
  (void)second.FFStopStreaming();  // the probe below judges what it wrote

  const ProbeResult one = Probe(folder / "first.mp4");
  const ProbeResult two = Probe(folder / "second.mp4");
  ASSERT_TRUE(one.ok && two.ok) << one.error << two.error << log.Text();
  ASSERT_EQ(one.streams.size(), 1u);
  ASSERT_EQ(two.streams.size(), 1u);
  EXPECT_EQ(one.streams[0].codecName, "h264");
  EXPECT_EQ(one.streams[0].width, 320);
  EXPECT_EQ(one.streams[0].frames, 60);
  EXPECT_EQ(two.streams[0].codecName, "hevc");
  EXPECT_EQ(two.streams[0].width, 160);
  EXPECT_EQ(two.streams[0].frames, 45);
}

struct EarlyEndCase {
  const char* name;
  AVCodecID codec;  // AV_CODEC_ID_NONE: bytes that are no video at all
  const char* file;
  const char* message;
};

class EarlyEnd : public VideoStream, public ::testing::WithParamInterface<EarlyEndCase> {};

// When the output side ends before the writer runs, nothing reads the
// buffer any more; the producer must be told (-17) instead of waiting for
// room forever.
TEST_P(EarlyEnd, ReleasesTheProducer) {
  const EarlyEndCase& c = GetParam();
  AccessUnit unit(100000, 0);
  if (c.codec != AV_CODEC_ID_NONE) {
    const auto units = EncodeAccessUnits(c.codec, 1);
    ASSERT_EQ(units.size(), 1u);
    unit = units[0];
  }
  FFrtmp output;
  Open(output, c.file);
  EXPECT_EQ(PutUntilRefused(output, unit), -17);
  (void)output.FFStopStreaming();  // failed on purpose: the log says why
  EXPECT_NE(log.Text().find(c.message), std::string::npos) << log.Text();
}

INSTANTIATE_TEST_SUITE_P(
    Causes, EarlyEnd,
    ::testing::Values(EarlyEndCase{"NoVideo", AV_CODEC_ID_NONE, "out.mp4", "Error in avformat_open_input, "},
                      EarlyEndCase{"HevcInFlv", AV_CODEC_ID_HEVC, "out.flv", "Error occurred when opening output file\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumeno::test
