/*
 * Plays an SDK audio capture by pairing handles with function tables, whose entries cast the
 * handle back to a FakeAudioCapture or a FakePacket. ReadPacket either returns the configured
 * status or has MakePacket synthesize the next stretch of the tone. The receiver then reaches the
 * PCM and the optional attributes through QueryInterface on the packet. A packet deletes itself
 * with its last reference, while the capture only counts its references. Packets point back to
 * their capture, so it must outlive them.
 */
#include "output/fake_audio_capture.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace lumeno::test {

namespace {

// One packet and its memory buffer; freed with its last reference.
struct FakePacket {
  // Not owned; read for the packet's attributes and when the last reference goes.
  FakeAudioCapture* owner;
  std::vector<uint8_t> pcm;
  // The initial reference belongs to MakePacket's caller.
  std::atomic<int> references{1};
  bool offersMemory;
  bool lockFails;
  bool hasTime;
  int64_t time;  // the first sample's capture instant, ticks
  // The three interfaces all carry this FakePacket as their handle, so a reference taken on one
  // keeps the others alive too.
  VexoObject packet;
  VexoObject memory;
  VexoObject attributes;
};

void ReleasePacket(FakePacket* packet) {
  if (--packet->references == 0) {
    // The owner is reached through the packet, so the count must drop before the delete.
    --packet->owner->livePackets();
    delete packet;
  }
}

extern "C" {

// Capture: QueryInterface, AddRef, Release, Start, Stop, ReadPacket.
VexoStatus CaptureQueryInterface(void* handle, const VexoGuid* iid, VexoObject** out);
VexoStatus CaptureAddRef(void* handle) {
  ++FakeAudioCapture::From(handle)->references();
  return 0;
}
// Reaching zero frees nothing: the capture's lifetime belongs to whoever created the
// FakeAudioCapture, and the count is there for tests to compare.
VexoStatus CaptureRelease(void* handle) {
  --FakeAudioCapture::From(handle)->references();
  return 0;
}
VexoStatus CaptureStart(void*) { return 0; }
VexoStatus CaptureStop(void*) { return 0; }
VexoStatus CaptureReadPacket(void* handle, VexoObject** packet, uint32_t timeoutMs);

// Attributes: the three entries of Unknown and GetUInt64 (entry 3).
VexoStatus AttributesQueryInterface(void*, const VexoGuid*, VexoObject** out) {
  if (out) *out = nullptr;
  return VEXO_STATUS_UNSUPPORTED;
}
// Values travel as unsigned 64-bit; the start ticks are signed and must be cast back by the
// reader.
VexoStatus AttributesGetUInt64(void* handle, const VexoGuid* key, uint64_t* value) {
  const FakeAudioSource& source = FakeAudioCapture::From(handle)->Source();
  if (!key || !value) return VEXO_STATUS_NULL_POINTER;
  if (*key == VEXO_ATTRIBUTE_SAMPLE_RATE) *value = source.sampleRate;
  else if (*key == VEXO_ATTRIBUTE_CHANNEL_COUNT) *value = source.channels;
  else if (*key == VEXO_ATTRIBUTE_SOURCE_TIMESTAMP) *value = static_cast<uint64_t>(source.startTicks);
  else return VEXO_STATUS_NOT_FOUND;
  return 0;
}

// Packet: Unknown only; the memory buffer and, with packet times, the
// attributes through QueryInterface.
VexoStatus PacketQueryInterface(void* handle, const VexoGuid* iid, VexoObject** out) {
  auto* packet = static_cast<FakePacket*>(handle);
  *out = nullptr;
  // A successful query adds a reference that the caller has to release, or the packet stays alive.
  if (packet->offersMemory && *iid == VEXO_IID_MEMORY_BUFFER) {
    ++packet->references;
    *out = &packet->memory;
    return 0;
  }
  if (packet->hasTime && *iid == VEXO_IID_IATTRIBUTES) {
    ++packet->references;
    *out = &packet->attributes;
    return 0;
  }
  return VEXO_STATUS_UNSUPPORTED;
}
// The time here is this packet's own, whereas the capture's attributes give the source's start.
VexoStatus PacketGetUInt64(void* handle, const VexoGuid* key, uint64_t* value) {
  auto* packet = static_cast<FakePacket*>(handle);
  const FakeAudioSource& source = packet->owner->Source();
  if (!key || !value) return VEXO_STATUS_NULL_POINTER;
  if (*key == VEXO_ATTRIBUTE_PRESENTATION_TIME) *value = static_cast<uint64_t>(packet->time);
  else if (*key == VEXO_ATTRIBUTE_SAMPLE_RATE) *value = source.sampleRate;
  else if (*key == VEXO_ATTRIBUTE_CHANNEL_COUNT) *value = source.channels;
  else return VEXO_STATUS_NOT_FOUND;
  return 0;
}
VexoStatus PacketAddRef(void* handle) {
  ++static_cast<FakePacket*>(handle)->references;
  return 0;
}
VexoStatus PacketRelease(void* handle) {
  ReleasePacket(static_cast<FakePacket*>(handle));
  return 0;
}

// Memory buffer: Unknown, Lock, Unlock, GetSize.
VexoStatus MemoryLock(void* handle, void** data, uint32_t* size) {
  auto* packet = static_cast<FakePacket*>(handle);
  // On failure the outputs are left untouched. On success the pointer leads straight into the
  // packet's PCM, without a copy, and holds only as long as a reference does.
  if (packet->lockFails) return VEXO_STATUS_FAIL;
  *data = packet->pcm.data();
  *size = static_cast<uint32_t>(packet->pcm.size());
  return 0;
}
VexoStatus MemoryUnlock(void*) { return 0; }
VexoStatus MemoryGetSize(void* handle, uint32_t* size) {
  *size = static_cast<uint32_t>(static_cast<FakePacket*>(handle)->pcm.size());
  return 0;
}

}  // extern "C"

// Erases the signature so that different functions fit one table; a caller must cast an entry back
// to its real type before calling it.
template <class F>
VexoProc Entry(F function) {
  return reinterpret_cast<VexoProc>(function);
}

// Entries are found by position, so their order is the interface's contract: QueryInterface,
// AddRef and Release come first in all the tables.
const VexoProc kCaptureTable[] = {Entry(CaptureQueryInterface), Entry(CaptureAddRef), Entry(CaptureRelease),
                                  Entry(CaptureStart), Entry(CaptureStop), Entry(CaptureReadPacket)};
// The capture's AddRef and Release fit here because the attributes object carries the same
// FakeAudioCapture handle.
const VexoProc kAttributesTable[] = {Entry(AttributesQueryInterface), Entry(CaptureAddRef), Entry(CaptureRelease),
                                     Entry(AttributesGetUInt64)};
const VexoProc kPacketTable[] = {Entry(PacketQueryInterface), Entry(PacketAddRef), Entry(PacketRelease)};
// A packet's other interfaces are reached from its memory buffer too.
const VexoProc kMemoryTable[] = {Entry(PacketQueryInterface), Entry(PacketAddRef), Entry(PacketRelease),
                                 Entry(MemoryLock), Entry(MemoryUnlock), Entry(MemoryGetSize)};
const VexoProc kPacketAttributesTable[] = {Entry(PacketQueryInterface), Entry(PacketAddRef), Entry(PacketRelease),
                                           Entry(PacketGetUInt64)};

extern "C" VexoStatus CaptureQueryInterface(void* handle, const VexoGuid* iid, VexoObject** out) {
  FakeAudioCapture* capture = FakeAudioCapture::From(handle);
  *out = nullptr;
  if (!(*iid == VEXO_IID_IATTRIBUTES) || !capture->Source().offersAttributes) return VEXO_STATUS_UNSUPPORTED;
  ++capture->references();
  *out = capture->attributesObject();
  return 0;
}

extern "C" VexoStatus CaptureReadPacket(void* handle, VexoObject** packet, uint32_t) {
  FakeAudioCapture* capture = FakeAudioCapture::From(handle);
  // Counted before the status is looked at, so reads that deliver nothing count as well. The
  // timeout is ignored and the call returns at once.
  ++capture->reads();
  *packet = nullptr;
  const int32_t status = capture->readStatus();
  if (status != 0) return status;
  *packet = capture->MakePacket(capture->PacketBytes());
  return 0;
}

}  // namespace

// Both objects store this, so a copied or moved capture would have handles to the old one; the
// class therefore forbids copying.
FakeAudioCapture::FakeAudioCapture(FakeAudioSource source)
    : source_(source), object_{this, kCaptureTable}, attributes_{this, kAttributesTable} {}

// The count starts at 1, so it is back at 1 once the holders have released what they got here.
VexoObject* FakeAudioCapture::NewReference() {
  ++references_;
  return &object_;
}

// A hundredth of a second of 4-byte floats: 48000 / 100 * 2 * 4 = 3840 bytes. The division comes
// first and rounds down.
uint32_t FakeAudioCapture::PacketBytes() const {
  return static_cast<uint32_t>(source_.sampleRate / 100 * source_.channels * 4);
}

VexoObject* FakeAudioCapture::MakePacket(uint32_t bytes) {
  const int64_t frequency = platform::PerformanceFrequency();
  // A rate or channel count of 0 is replaced by 1 for the divisions below, while the attributes
  // still report 0.
  const uint64_t rate = source_.sampleRate ? source_.sampleRate : 1;
  const uint64_t channels = source_.channels ? source_.channels : 1;
  // The first sample's instant: the source's start, the samples so far and
  // the holes. Whole seconds apart keep the products within 64 bits.
  const int64_t sinceStart = static_cast<int64_t>(made_ / rate) * frequency +
                             static_cast<int64_t>(made_ % rate) * frequency / static_cast<int64_t>(rate);
  // With 72000 sample frames made at 48000 Hz and 10,000,000 ticks a second, sinceStart is
  // 10,000,000 + 5,000,000 ticks, or 1.5 s.
  const int64_t time = source_.startTicks + sinceStart + skippedTicks_;
  auto* packet = new FakePacket{this,  std::vector<uint8_t>(bytes), {1}, source_.offersMemory, source_.lockFails,
                                source_.packetTimes, time, {}, {}, {}};
  // The interfaces need the packet's address as their handle, so they are filled in after the
  // allocation.
  packet->packet = VexoObject{packet, kPacketTable};
  packet->memory = VexoObject{packet, kMemoryTable};
  packet->attributes = VexoObject{packet, kPacketAttributesTable};
  // The tone's phase at the source's start, from the clock's whole seconds
  // dropped (whole cycles for a whole-hertz tone) and the rest.
  const double startSeconds =
      static_cast<double>(source_.startTicks % frequency) / static_cast<double>(frequency) +
      static_cast<double>(skippedTicks_) / static_cast<double>(frequency);
  // Counts floats over all channels; i / channels below turns an index into its sample frame,
  // which gives the channels of one frame the same value.
  const size_t samples = bytes / 4;
  auto* pcm = reinterpret_cast<float*>(packet->pcm.data());
  for (size_t i = 0; i < samples; ++i) {
    // In seconds and without the holes, unlike the phase: skipped time moves the sine on but does
    // not shorten the fade.
    const double sinceStart = static_cast<double>(made_ + i / channels) / static_cast<double>(rate);
    const double t = startSeconds + sinceStart;
    // Halfway through a 100 ms fade the factor is 0.5 - 0.5 * cos(pi / 2) = 0.5. With fadeInMs 0
    // the condition is false, so the division by it is not reached.
    const double fade = sinceStart * 1000 < source_.fadeInMs
                            ? 0.5 - 0.5 * std::cos(std::numbers::pi * sinceStart * 1000 / source_.fadeInMs)
                            : 1.0;
    pcm[i] = static_cast<float>(source_.amplitude * fade * std::sin(2.0 * std::numbers::pi * source_.toneHz * t));
  }
  // Advances in sample frames, so the next packet continues where this one ends: 3840 stereo bytes
  // are 960 samples, or 480 frames.
  made_ += samples / channels;
  // Matched by the decrement in ReleasePacket; a count above 0 means someone still holds a packet.
  ++livePackets_;
  return &packet->packet;
}

}  // namespace lumeno::test
