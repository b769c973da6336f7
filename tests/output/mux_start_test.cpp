// The start of the muxing: the interleaving that puts the earliest packet
// first, and its bounds when a stream has nothing to give.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fixtures/ffprobe.h"
#include "output/es_encoder.h"
#include "output/fake_audio_capture.h"
#include "output/ffrtmp.h"
#include "output/output_test_support.h"

namespace lumeno::test {
namespace {

class MuxStart : public ::testing::TestWithParam<const char*> {
 protected:
  // Opens `file` with one audio source starting at `start` (ticks).
  void Open(const std::string& file, FakeAudioCapture& capture) {
    ASSERT_EQ(output.FFInitFfrtmp(UrlField(file).data(), log.Stream()), 0) << log.Text();
    uint64_t index = 9;
    ASSERT_EQ(output.FFAddAudioStream(capture.Object(), 0, &index), 0);
    ASSERT_EQ(index, 0u);
    ASSERT_EQ(output.FFStartOutput(), 0);
  }
  uint64_t FileSize(const std::string& file) {
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    return error ? 0 : size;
  }

  TempDir folder;
  LogCapture log;
  FFrtmp output;
};

// An audio source that delivers nothing (a loopback device while nothing
// plays) does not hold the picture back: the frames' bytes reach the file
// while the stream runs, not at its end. FLV waits half a second of
// picture for it; MP4, whose header needs every track, gets silence once
// the source is overdue, and its first fragment. When the audio comes later
// in FLV, its first packet (the encoder's priming, dated just before the
// first frame) is earlier than what was written: FLV would refuse it, and
// the output with it, so it is dropped; the rest of the sound is written
// beside the picture.
TEST_P(MuxStart, ASilentSourceDoesNotHoldThePictureBack) {
  const std::string file = folder / (GetParam());
  const int64_t start = platform::PerformanceCounter();
  FakeAudioSource source;
  source.startTicks = start;
  FakeAudioCapture capture(source);
  Open(file, capture);
  const auto units = EncodeAccessUnits(AV_CODEC_ID_H264, 90);
  ASSERT_EQ(units.size(), 90u);
  const std::vector<AccessUnit> first(units.begin(), units.begin() + 60);
  ASSERT_EQ(PutFrames(output, first, CounterTo90k(start)), 0);  // 2 s of picture
  uint64_t picture = 0;
  for (size_t i = 0; i < 30; ++i) picture += units[i].size();
  EXPECT_TRUE(WaitFor([&] { return FileSize(file) > picture; }))
      << "no frame written while the audio had nothing: " << FileSize(file) << " bytes";

  for (int packet = 0; packet < 300; ++packet) {  // 3 s of sound from the first frame on
    vexo::SmartPtr<vexo::Packet> pcm(capture.MakePacket(capture.PacketBytes()));
    ASSERT_EQ(output.FFputAudioPacket(pcm.Get(), 0), 0) << "packet " << packet << log.Text();
  }
  const std::vector<AccessUnit> rest(units.begin() + 60, units.end());
  ASSERT_EQ(PutFrames(output, rest, CounterTo90k(start), 60), 0) << log.Text();
  ASSERT_TRUE(WaitFor([&] { return output.AudioIdle(0); }));
  (void)output.FFStopStreaming();  // the log and the probe below judge it
  EXPECT_EQ(log.Text().find("Error muxing packet"), std::string::npos) << log.Text();

  const ProbeResult probe = Probe(file);
  ASSERT_TRUE(probe.ok) << probe.error;
  const ProbeStream* video = probe.First("video");
  const ProbeStream* audio = probe.First("audio");
  ASSERT_TRUE(video && audio);
  EXPECT_EQ(video->frames, 90);
  EXPECT_GT(audio->frames, 120);  // about 3 s of 1024-sample frames
  bool decoded = false;
  EXPECT_EQ(DecodeErrors(file, &decoded), "");
  EXPECT_TRUE(decoded);
}

INSTANTIATE_TEST_SUITE_P(Files, MuxStart, ::testing::Values("out.flv", "out.mp4"),
                         [](const auto& info) { return std::string(info.param).substr(4); });

}  // namespace
}  // namespace lumeno::test
