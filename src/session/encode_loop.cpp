// The encode task: collects one bitstream per encoded frame and delivers it
// to the stream output or the raw output file; drains the encoder at the end.
#include <memory>

#include "base/debug_print.h"
#include "base/latency_trace.h"
#include "base/status.h"
#include "output/ffrtmp.h"
#include "platform/clock.h"
#include "session/capture_session.h"
#include "session/session_internal.h"

namespace lumeno {
namespace {

// Short enough that the end of the capture task is seen within this time
// when no frame comes.
constexpr uint32_t kFrameWaitMs = 100;
// After the end of the sequence, how long the drain waits for the encoder's
// next bitstream before it gives the missing frames up, and how often it
// asks meanwhile. An encoder that flushes synchronously never makes it wait.
// After the run's stop the patience is shorter, so that an encoder that
// stalls cannot hold the stop past its second.
constexpr uint64_t kDrainPatienceMs = 2000;
constexpr uint64_t kStopDrainPatienceMs = 500;
constexpr uint32_t kDrainPollMs = 5;

// Delivers one bitstream as the session's output wants it. 0, or the loop's
// result after a failed delivery (its message printed): kStatusFailed for
// the stream output, kStatusSetUpFailed for the raw file.
[[nodiscard]] int32_t Deliver(SessionData& session, const std::shared_ptr<FFrtmp>& output,
                const vexo::SmartPtr<vexo::Bitstream>& bitstream) {
  if (!session.options->outputRequested) return kStatusOk;
  if (output) {
    session.deliveryStartMs.store(platform::TickCountMs() | 1);
    const bool delivered = DeliverToStream(bitstream, output, session.log);
    session.deliveryStartMs.store(0);
    if (delivered) return kStatusOk;
    DebugPrint(1, session.log, "FFWriteBitstream failed!\n");
    return kStatusFailed;
  }
  if (WriteRawBitstream(bitstream, session.outputFile, session.options)) return kStatusOk;
  DebugPrint(1, session.log, "SendEncodedFrameOverNetwork failed\n");
  return kStatusSetUpFailed;
}

// Takes what the encoder still holds once the capture task has ended.
// After EndSequence every frame the encoder took comes back: the drain runs
// until it has `collected` all of them, waiting at most kDrainPatienceMs for
// each. Without EndSequence (the capture failed) it takes what is ready.
[[nodiscard]] int32_t Drain(SessionData& session, const std::shared_ptr<FFrtmp>& output, uint64_t collected) {
  const bool sequenceEnded = session.endOfSequence.load();
  const uint64_t expected = session.framesEncoded.load();
  uint64_t lastBitstreamMs = platform::TickCountMs();
  for (;;) {
    vexo::SmartPtr<vexo::Bitstream> bitstream;
    const vexo::Status status = session.encoder.GetBitstream(bitstream.Receive());
    if (status == VEXO_STATUS_NOT_READY) {
      if (!sequenceEnded || collected >= expected) return kStatusOk;
      const uint64_t patience = session.run->StopRequested() ? kStopDrainPatienceMs : kDrainPatienceMs;
      if (platform::TickCountMs() - lastBitstreamMs >= patience) {
        DebugPrint(1, session.log, "Encoder did not return %llu frames\n",
                   static_cast<unsigned long long>(expected - collected));
        return VEXO_STATUS_TIMEOUT;
      }
      platform::SleepMs(kDrainPollMs);
      continue;
    }
    if (status < 0) {
      PrintStatus(session.log, "GetBitstream failed", status);
      return status;
    }
    ++collected;
    lastBitstreamMs = platform::TickCountMs();
    if (const int32_t failed = Deliver(session, output, bitstream); failed != kStatusOk) return failed;
    if (status > 0) return status;
  }
}

}  // namespace

bool DeliverToStream(const vexo::SmartPtr<vexo::Bitstream>& bitstream, const std::shared_ptr<FFrtmp>& output,
                     FILE* log) {
  if (!bitstream || !output || !log) return false;
  void* data = nullptr;
  uint64_t size = 0;
  if (bitstream.GetData(&data, &size) != VEXO_STATUS_OK) return false;

  vexo::SmartPtr<vexo::Attributes> attributes;
  if (bitstream.QueryInterface(VEXO_IID_IATTRIBUTES, attributes.Receive()) != VEXO_STATUS_OK || !attributes) {
    DebugPrint(1, log, "QueryInterface(VEXO_IID_IATTRIBUTES, _T((void**)&attributes)\n");
    return false;
  }
  uint64_t pts = 0;
  int64_t dts = 0;
  uint64_t qp = 0;
  if (attributes.GetUInt64(VEXO_ATTRIBUTE_PRESENTATION_TIME, &pts) != VEXO_STATUS_OK ||
      attributes.GetInt64(VEXO_ATTRIBUTE_DECODING_TIME, &dts) != VEXO_STATUS_OK ||
      attributes.GetUInt64(VEXO_ATTRIBUTE_AVERAGE_QP, &qp) != VEXO_STATUS_OK) {
    DebugPrint(1, log, "Getting timestamps from bitstream is failed\n");
    return false;
  }
  LUMENO_TRACE_MARK(BitstreamTaken, int64_t(pts));
  DebugPrint(1, log, "Average frame QP = %lli\n", static_cast<long long>(qp));

  if (output->FFputBsData(data, size, dts, int64_t(pts)) != 0) {
    DebugPrint(1, log, "FFputBsData failed!\n");
    return false;
  }
  LUMENO_TRACE_MARK(Handed, int64_t(pts));
  return true;
}

bool WriteRawBitstream(const vexo::SmartPtr<vexo::Bitstream>& bitstream, FILE* stream,
                       [[maybe_unused]] const SessionOptions* options) {
  if (!stream) return true;
  void* data = nullptr;
  uint64_t size = 0;
  if (!bitstream || bitstream.GetData(&data, &size) != VEXO_STATUS_OK) return false;
  const size_t written = size == 0 ? 0 : std::fwrite(data, 1, size_t(size), stream);
  // The bytes are only the file's once the flush has taken them.
  const bool flushed = std::fflush(stream) == 0;
  return written == size && flushed;
}

int32_t EncodeLoop(SessionData* session) {
  if (!session) return kStatusInvalidArgument;
  if (!session->encoder || !session->options || !session->run) return StopSession(*session, kStatusInvalidArgument);
  const std::shared_ptr<FFrtmp> output = session->output;

  // A stop, of the run or of the session, ends the capture task, which then
  // ends the sequence: this loop goes on until then, so that what the
  // encoder still holds at the stop is collected by the drain.
  uint64_t collected = 0;
  for (;;) {
    const platform::WaitResult wait = session->frameSemaphore
                                          ? session->frameSemaphore->Wait(kFrameWaitMs)
                                          : platform::WaitResult::Failed;
    if (wait == platform::WaitResult::TimedOut) {
      if (session->captureEnded.load()) break;
      continue;
    }
    if (wait != platform::WaitResult::Signaled) {
      DebugPrint(1, session->log, "WaitForSingleObject failed");
      return StopSession(*session, kStatusSetUpFailed);
    }
    // The count just taken may be the end-of-sequence one.
    if (session->endOfSequence.load()) break;

    vexo::SmartPtr<vexo::Bitstream> bitstream;
    const vexo::Status status = session->encoder.GetBitstream(bitstream.Receive());
    if (status == VEXO_STATUS_NOT_READY) continue;
    if (status != VEXO_STATUS_OK) {
      PrintStatus(session->log, "GetBitstream failed", status);
      return StopSession(*session, status);
    }
    ++collected;
    if (const int32_t failed = Deliver(*session, output, bitstream); failed != kStatusOk)
      return StopSession(*session, failed);
  }
  return Drain(*session, output, collected);
}

}  // namespace lumeno
