// A fake SDK audio capture for the output's tests: a VexoObject with its own
// C function tables (capture, attributes, packet, memory buffer, packet
// attributes) delivering interleaved float PCM of a sine tone.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/clock.h"
#include "sdk/vexo_sdk.h"

namespace lumeno::test {

struct FakeAudioSource {
  uint64_t sampleRate = 48000;
  uint64_t channels = 2;
  // The source-timestamp attribute: by default the source starts now.
  int64_t startTicks = platform::PerformanceCounter();
  bool offersAttributes = true;  // QueryInterface(VEXO_IID_IATTRIBUTES) works
  bool offersMemory = true;      // packets have a memory buffer
  bool lockFails = false;        // the memory buffer's Lock fails
  // The tone, on every channel. Its phase follows the clock, as if the sine
  // had been running since tick 0: two sources of one frequency are in
  // phase wherever their samples lie at the same instants.
  double toneHz = 1000;
  float amplitude = 0.25f;
  // The tone rises from silence over this long from the source's start (a
  // raised cosine), rather than at once.
  double fadeInMs = 0;
  // Packets have attributes with their first sample's capture instant
  // (VEXO_ATTRIBUTE_PRESENTATION_TIME, ticks), the sample rate and the
  // channel count; without, a packet offers only its memory buffer.
  bool packetTimes = false;
};

class FakeAudioCapture {
 public:
  explicit FakeAudioCapture(FakeAudioSource source = {});
  ~FakeAudioCapture() = default;
  FakeAudioCapture(const FakeAudioCapture&) = delete;
  FakeAudioCapture& operator=(const FakeAudioCapture&) = delete;

  // The capture object without taking a reference.
  VexoObject* Object() { return &object_; }
  // A reference for a holder that releases it.
  VexoObject* NewReference();

  // ReadPacket's result from now on; with 0 it delivers one packet of
  // PacketBytes(). VEXO_STATUS_NO_PACKET (-105) delivers nothing.
  void SetReadStatus(int32_t status) { readStatus_ = status; }
  // A packet of `bytes` of PCM, holding one reference for the caller.
  VexoObject* MakePacket(uint32_t bytes);
  // 10 ms of PCM in the source's format.
  uint32_t PacketBytes() const;
  // The packets from now on were captured `ticks` later than the samples
  // so far make them: a hole in the capture's time line, which only packet
  // times show (the tone's phase follows the clock across it).
  void SkipTime(int64_t ticks) { skippedTicks_ += ticks; }

  int Reads() const { return reads_; }
  int LivePackets() const { return livePackets_; }
  int References() const { return references_; }
  const FakeAudioSource& Source() const { return source_; }

  // The C entry points (tables in the .cpp) reach the object through these.
  static FakeAudioCapture* From(void* handle) { return static_cast<FakeAudioCapture*>(handle); }
  VexoObject* attributesObject() { return &attributes_; }
  std::atomic<int>& references() { return references_; }
  std::atomic<int>& livePackets() { return livePackets_; }
  std::atomic<int>& reads() { return reads_; }
  int32_t readStatus() const { return readStatus_; }

 private:
  FakeAudioSource source_;
  VexoObject object_;
  VexoObject attributes_;
  std::atomic<int32_t> readStatus_{VEXO_STATUS_NO_PACKET};
  std::atomic<int> reads_{0};
  std::atomic<int> livePackets_{0};
  std::atomic<int> references_{1};
  uint64_t made_ = 0;         // sample frames produced so far
  int64_t skippedTicks_ = 0;  // the holes so far
};

}  // namespace lumeno::test
