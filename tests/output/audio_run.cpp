#include "output/audio_run.h"

#include <gtest/gtest.h>

#include "output/es_encoder.h"
#include "output/output_test_support.h"

namespace lumeno::test {

FakeAudioSource Source(uint64_t rate, uint64_t channels) {
  FakeAudioSource source;
  source.sampleRate = rate;
  source.channels = channels;
  return source;
}

AudioRun::AudioRun(FILE* log, std::vector<FakeAudioSource> sources) : log_(log) {
  for (const FakeAudioSource& source : sources) captures_.push_back(std::make_unique<FakeAudioCapture>(source));
  output_ = std::make_unique<FFrtmp>();
}

AudioRun::~AudioRun() { output_.reset(); }

bool AudioRun::Open(const std::string& url) {
  if (output_->FFInitFfrtmp(UrlField(url).data(), log_) != 0) return false;
  for (auto& capture : captures_) {
    uint64_t index = 99;
    if (output_->FFAddAudioStream(capture->Object(), 0, &index) != 0) return false;
    indexes_.push_back(index);
  }
  return true;
}

void AudioRun::Stream(int ms, int64_t captureStart, bool stopAtOnce) {
  ASSERT_EQ(output_->FFStartOutput(), 0);
  const auto units = EncodeAccessUnits(AV_CODEC_ID_H264, ms * 30 / 1000);
  // The frames lie on the capture's clock from its start on.
  ASSERT_EQ(PutFrames(*output_, units, CounterTo90k(captureStart)), 0);
  for (int packet = 0; packet < ms / 10; ++packet) {
    for (size_t i = 0; i < captures_.size(); ++i) ASSERT_EQ(PutAudio(i), 0) << "packet " << packet;
  }
  ASSERT_TRUE(stopAtOnce || WaitIdle());
  (void)output_->FFStopStreaming();  // the tests judge what it wrote
}

int32_t AudioRun::PutAudio(size_t i) {
  vexo::SmartPtr<vexo::Packet> packet(captures_[i]->MakePacket(captures_[i]->PacketBytes()));
  return output_->FFputAudioPacket(packet.Get(), indexes_[i]);
}

bool AudioRun::WaitIdle() {
  return WaitFor([&] {
    for (uint64_t index : indexes_)
      if (!output_->AudioIdle(index)) return false;
    return true;
  });
}

}  // namespace lumeno::test
