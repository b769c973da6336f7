// The encode task: collects one bitstream per encoded frame and delivers it
// to the stream output or the raw output file; drains the encoder at the end.
#include <memory>

#include "base/debug_print.h"
#include "output/ffrtmp.h"
#include "base/latency_trace.h"
#include "session/capture_session.h"
#include "session/session_internal.h"

namespace lumeno {
namespace {

// Short enough that a stop is seen within this time when no frame comes.
constexpr uint32_t kFrameWaitMs = 100;

enum class Delivery { Done, StreamFailed, FileFailed };

Delivery Deliver(const SessionData& session, const std::shared_ptr<FFrtmp>& output,
                 const vexo::SmartPtr<vexo::Bitstream>& bitstream) {
  if (!session.options->outputRequested) return Delivery::Done;
  if (output) {
    if (DeliverToStream(bitstream, output, session.log)) return Delivery::Done;
    DebugPrint(1, session.log, "FFWriteBitstream failed!\n");
    return Delivery::StreamFailed;
  }
  if (WriteRawBitstream(bitstream, session.outputFile, session.options)) return Delivery::Done;
  DebugPrint(1, session.log, "SendEncodedFrameOverNetwork failed\n");
  return Delivery::FileFailed;
}

// Takes what the encoder still holds after the sequence (or the session) ended.
int32_t Drain(const SessionData& session, const std::shared_ptr<FFrtmp>& output) {
  for (;;) {
    vexo::SmartPtr<vexo::Bitstream> bitstream;
    const vexo::Status status = session.encoder.GetBitstream(bitstream.Receive());
    if (status == VEXO_STATUS_NOT_READY) return 0;
    if (status < 0) {
      PrintStatus(session.log, "GetBitstream failed", status);
      return status;
    }
    if (Deliver(session, output, bitstream) != Delivery::Done) return 0;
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
  std::fflush(stream);
  return written == size;
}

int32_t EncodeLoop(SessionData* session) {
  if (!session) return -45;
  if (!session->encoder || !session->options || !session->run) {
    session->sessionStop.exchange(true);
    return -45;
  }
  const std::shared_ptr<FFrtmp> output = session->output;

  auto stop = [session](int32_t result) {
    session->sessionStop.exchange(true);
    return result;
  };

  for (;;) {
    if (session->run->StopRequested() || session->sessionStop.load()) break;

    const platform::WaitResult wait = session->frameSemaphore
                                          ? session->frameSemaphore->Wait(kFrameWaitMs)
                                          : platform::WaitResult::Failed;
    if (wait == platform::WaitResult::TimedOut) continue;
    if (wait != platform::WaitResult::Signaled) {
      DebugPrint(1, session->log, "WaitForSingleObject failed\n");
      return stop(-16);
    }
    // The count just taken may be the end-of-sequence one.
    if (session->endOfSequence.load()) break;

    vexo::SmartPtr<vexo::Bitstream> bitstream;
    const vexo::Status status = session->encoder.GetBitstream(bitstream.Receive());
    if (status == VEXO_STATUS_NOT_READY) continue;
    if (status != VEXO_STATUS_OK) {
      PrintStatus(session->log, "GetBitstream failed", status);
      return stop(status);
    }
    switch (Deliver(*session, output, bitstream)) {
      case Delivery::Done:
        break;
      case Delivery::StreamFailed:
        return stop(-1);
      case Delivery::FileFailed:
        return stop(-16);
    }
  }
  return Drain(*session, output);
}

}  // namespace lumeno
