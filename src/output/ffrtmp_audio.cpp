// FFrtmp's audio entry points: adding AAC streams, starting them, and
// queuing the SDK's PCM packets.
#include "output/ffrtmp.h"

#include <new>

#include "output/ffrtmp_state.h"
#include "platform/clock.h"

extern "C" {
#include <libavutil/samplefmt.h>
}

namespace lumeno {

namespace {

// A binding to an SDK object that the caller keeps owning: never released.
template <class Service>
class Borrowed : public vexo::Binding<Service> {
 public:
  explicit Borrowed(VexoObject* object) { this->object_ = object; }
};

}  // namespace

int32_t FFrtmp::FFAddAudioStream(VexoObject* capture, uint32_t bitRate, uint64_t* index) {
  if (!capture || !index) return -2;
  State& s = *state_;
  if (s.outputReady || s.outputThread.joinable() || s.released) return -104;

  vexo::SmartPtr<vexo::Attributes> attributes;
  if (Borrowed<vexo::UnknownService>(capture).QueryInterface(VEXO_IID_IATTRIBUTES, attributes.Receive()) != 0 ||
      !attributes)
    return -17;
  uint64_t sampleRate = 0;
  uint64_t channels = 0;
  uint64_t sourceStart = 0;
  if (attributes.GetUInt64(VEXO_ATTRIBUTE_SAMPLE_RATE, &sampleRate) != 0 ||
      attributes.GetUInt64(VEXO_ATTRIBUTE_CHANNEL_COUNT, &channels) != 0 ||
      attributes.GetUInt64(VEXO_ATTRIBUTE_SOURCE_TIMESTAMP, &sourceStart) != 0)
    return -17;

  AudioStream::Config config;
  config.output = s.outputContext;
  config.writeLock = s.writeLock;
  config.inputFormat = AudioFormat{AV_SAMPLE_FMT_FLT, static_cast<int64_t>(sampleRate), static_cast<int64_t>(channels)};
  config.bitRate = bitRate;
  config.outputStopFlag = &s.queue.StopFlag();
  config.logStream = s.logStream;
  std::unique_ptr<AudioStream> audio = AudioStream::Create(std::move(config));
  if (!audio) return -17;
  audio->SetSourceStartTicks(static_cast<int64_t>(sourceStart));
  try {
    s.audioStreams.push_back(std::move(audio));
  } catch (const std::bad_alloc&) {
    return -17;
  }
  *index = s.audioStreams.size() - 1;
  return 0;
}

int32_t FFrtmp::FFStartAudio(int64_t startTicks) {
  const int64_t frequency = platform::PerformanceFrequency();
  for (auto& audio : state_->audioStreams) audio->Start(startTicks, frequency);
  return 0;
}

int32_t FFrtmp::FFputAudioPacket(VexoObject* packet, uint64_t index) {
  if (!packet) return -2;
  State& s = *state_;
  if (!s.outputReady) return -104;
  // The stream list is fixed once the output is ready.
  if (index >= s.audioStreams.size()) return -45;
  AudioStream* audio = s.audioStreams[index].get();
  if (!audio) return -16;

  vexo::SmartPtr<vexo::MemoryBuffer> memory;
  if (Borrowed<vexo::PacketService>(packet).QueryInterface(VEXO_IID_MEMORY_BUFFER, memory.Receive()) != 0 || !memory)
    return 0;  // a packet without memory holds nothing to queue
  void* data = nullptr;
  uint32_t size = 0;
  // A buffer that cannot be locked has no bytes to give: refused.
  if (memory.Lock(&data, &size) != 0) return -17;
  const uint32_t queued = audio->PushPcm(data, size);
  memory.Unlock();
  return queued != 0 ? 0 : -17;
}

}  // namespace lumeno
