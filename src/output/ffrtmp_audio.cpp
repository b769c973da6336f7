// FFrtmp's audio entry points: adding the audio sources (one AAC stream
// each, or all mixed into one where the container carries one audio stream)
// and queuing the SDK's PCM packets with their capture times.
#include "output/ffrtmp.h"

#include <new>
#include <optional>

#include "output/ffrtmp_state.h"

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
  const AudioFormat format{AV_SAMPLE_FMT_FLT, static_cast<int64_t>(sampleRate), static_cast<int64_t>(channels)};

  try {
    s.audioInputs.reserve(s.audioInputs.size() + 1);
    s.audioStreams.reserve(s.audioStreams.size() + 1);
  } catch (const std::bad_alloc&) {
    return -17;
  }
  State::AudioSource source;
  if (s.flv && !s.audioStreams.empty()) {
    // One audio stream in this container: the source is mixed into it.
    AudioStream& mixed = *s.audioStreams.front();
    const std::optional<size_t> input = mixed.AddInput(format);
    if (!input) return -17;
    source = State::AudioSource{&mixed, *input};
  } else {
    AudioStream::Config config;
    config.output = s.outputContext;
    config.inputFormat = format;
    config.bitRate = bitRate;
    config.outputStopFlag = &s.queue.StopFlag();
    config.logStream = s.logStream;
    std::unique_ptr<AudioStream> audio = AudioStream::Create(std::move(config));
    if (!audio) return -17;
    source = State::AudioSource{audio.get(), 0};
    s.audioStreams.push_back(std::move(audio));
  }
  source.stream->SetSourceStart(source.input, static_cast<int64_t>(sourceStart));
  s.audioInputs.push_back(source);
  *index = s.audioInputs.size() - 1;
  return 0;
}

int32_t FFrtmp::FFputAudioPacket(VexoObject* packet, uint64_t index) {
  if (!packet) return -2;
  State& s = *state_;
  if (!s.outputReady || s.queue.StopFlag().Raised()) return -104;
  // The source list is fixed once the output is ready.
  if (index >= s.audioInputs.size()) return -45;
  const State::AudioSource& source = s.audioInputs[index];
  if (!source.stream) return -16;

  Borrowed<vexo::PacketService> borrowed(packet);
  vexo::SmartPtr<vexo::MemoryBuffer> memory;
  if (borrowed.QueryInterface(VEXO_IID_MEMORY_BUFFER, memory.Receive()) != 0 || !memory)
    return 0;  // a packet without memory holds nothing to queue
  // The capture time of the packet's first sample, where it tells one.
  std::optional<int64_t> ticks;
  vexo::SmartPtr<vexo::Attributes> attributes;
  uint64_t time = 0;
  if (borrowed.QueryInterface(VEXO_IID_IATTRIBUTES, attributes.Receive()) == 0 && attributes &&
      attributes.GetUInt64(VEXO_ATTRIBUTE_PRESENTATION_TIME, &time) == 0)
    ticks = static_cast<int64_t>(time);
  void* data = nullptr;
  uint32_t size = 0;
  // A buffer that cannot be locked has no bytes to give: refused.
  if (memory.Lock(&data, &size) != 0) return -17;
  const uint32_t queued = source.stream->PushPcm(source.input, data, size, ticks);
  memory.Unlock();
  if (queued != 0) return 0;
  // Refused because the output has stopped (a failure of its own, which it
  // reports), not because of this packet.
  return s.queue.StopFlag().Raised() ? -104 : -17;
}

}  // namespace lumeno
