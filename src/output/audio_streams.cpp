#include "output/audio_streams.h"

#include <new>
#include <optional>
#include <utility>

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

Status AudioStreams::Add(VexoObject* capture, uint32_t bitRate, const Target& target, uint64_t* index) {
  vexo::SmartPtr<vexo::Attributes> attributes;
  if (Borrowed<vexo::UnknownService>(capture).QueryInterface(VEXO_IID_IATTRIBUTES, attributes.Receive()) !=
          VEXO_STATUS_OK ||
      !attributes)
    return kStatusGeneralFailure;
  uint64_t sampleRate = 0;
  uint64_t channels = 0;
  uint64_t sourceStart = 0;
  if (attributes.GetUInt64(VEXO_ATTRIBUTE_SAMPLE_RATE, &sampleRate) != VEXO_STATUS_OK ||
      attributes.GetUInt64(VEXO_ATTRIBUTE_CHANNEL_COUNT, &channels) != VEXO_STATUS_OK ||
      attributes.GetUInt64(VEXO_ATTRIBUTE_SOURCE_TIMESTAMP, &sourceStart) != VEXO_STATUS_OK)
    return kStatusGeneralFailure;
  const AudioFormat format{AV_SAMPLE_FMT_FLT, static_cast<int64_t>(sampleRate), static_cast<int64_t>(channels)};

  try {
    sources_.reserve(sources_.size() + 1);
    streams_.reserve(streams_.size() + 1);
  } catch (const std::bad_alloc&) {
    return kStatusGeneralFailure;
  }
  Source source;
  if (target.oneStream && !streams_.empty()) {
    // One audio stream in this container: the source is mixed into it.
    AudioStream& mixed = *streams_.front();
    const std::optional<size_t> input = mixed.AddInput(format);
    if (!input) return kStatusGeneralFailure;
    source = Source{&mixed, *input};
  } else {
    AudioStream::Config config;
    config.output = target.output;
    config.inputFormat = format;
    config.bitRate = bitRate;
    config.outputStopFlag = target.outputStopFlag;
    config.logStream = target.logStream;
    std::unique_ptr<AudioStream> audio = AudioStream::Create(std::move(config));
    if (!audio) return kStatusGeneralFailure;
    source = Source{audio.get(), 0};
    streams_.push_back(std::move(audio));
  }
  source.stream->SetSourceStart(source.input, static_cast<int64_t>(sourceStart));
  sources_.push_back(source);
  *index = sources_.size() - 1;
  return kStatusOk;
}

Status AudioStreams::Push(VexoObject* packet, uint64_t index, const OutputStop& outputStopFlag) {
  if (index >= sources_.size()) return kStatusInvalidArgument;
  const Source& source = sources_[index];
  if (!source.stream) return kStatusSetUpFailed;

  Borrowed<vexo::PacketService> borrowed(packet);
  vexo::SmartPtr<vexo::MemoryBuffer> memory;
  if (borrowed.QueryInterface(VEXO_IID_MEMORY_BUFFER, memory.Receive()) != VEXO_STATUS_OK || !memory)
    return kStatusOk;  // a packet without memory holds nothing to queue
  // The capture time of the packet's first sample, where it tells one.
  std::optional<int64_t> ticks;
  vexo::SmartPtr<vexo::Attributes> attributes;
  uint64_t time = 0;
  if (borrowed.QueryInterface(VEXO_IID_IATTRIBUTES, attributes.Receive()) == VEXO_STATUS_OK && attributes &&
      attributes.GetUInt64(VEXO_ATTRIBUTE_PRESENTATION_TIME, &time) == VEXO_STATUS_OK)
    ticks = static_cast<int64_t>(time);
  void* data = nullptr;
  uint32_t size = 0;
  // A buffer that cannot be locked has no bytes to give: refused.
  if (memory.Lock(&data, &size) != VEXO_STATUS_OK) return kStatusGeneralFailure;
  const uint32_t queued = source.stream->PushPcm(source.input, data, size, ticks);
  // The bytes are copied by now: an unlock that fails loses nothing of the
  // packet, and the buffer goes with the packet's release.
  static_cast<void>(memory.Unlock());
  if (queued != 0) return kStatusOk;
  // Refused because the output has stopped (a failure of its own, which it
  // reports), not because of this packet.
  return outputStopFlag.Raised() ? kStatusOutputWrongState : kStatusGeneralFailure;
}

void AudioStreams::Start(TimeOrigin origin, const std::shared_ptr<MuxWriter>& writer, OutputStop& outputStopFlag) {
  for (auto& audio : streams_) {
    audio->SetOrigin(origin);
    audio->SetWriter(writer);
    if (!audio->StartThreads()) outputStopFlag.Raise();
  }
}

void AudioStreams::RequestStop() {
  for (auto& audio : streams_) audio->RequestStop();
}

void AudioStreams::JoinThreads() {
  for (auto& audio : streams_) audio->JoinThreads();
}

void AudioStreams::PictureWritten(int64_t end90k, bool last) {
  for (auto& audio : streams_) audio->PictureWritten(end90k, last);
}

bool AudioStreams::Idle(uint64_t index) const {
  return index < sources_.size() && sources_[index].stream && sources_[index].stream->Idle();
}

}  // namespace lumeno
