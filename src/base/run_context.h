// What the parts of one run share with whoever owns the run: the stop
// request, the start-up report, whether a session is capturing, and whether
// a session failed.
//
// The owner (the library's exported functions, or the lumeno program) makes
// the context and hands it down to the driver, which hands it to every
// session, their tasks and their outputs. Nothing below the owner finds it
// on its own. Every member may be used from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "base/status.h"
#include "platform/event.h"
#include "platform/thread.h"

namespace lumeno {

class RunContext {
 public:
  RunContext() = default;
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;

  // The stop request: every loop of the run polls it. Raised by the owner
  // (a stop, Ctrl+C) or by the driver (a session failed); lowered only by
  // the owner as a new run starts. Lock-free, so a signal's handler thread
  // may raise it.
  void RequestStop() { stop_.store(true); }
  bool StopRequested() const { return stop_.load(); }
  void ClearStop() { stop_.store(false); }

  // True from a session's first frame until the session ends.
  void SetCaptureActive(bool active) { captureActive_.store(active); }
  bool CaptureActive() const { return captureActive_.load(); }

  // The start-up report: a session's first frame reports 0, a failure its
  // status. Stores `status`, then signals the start event if one is open.
  // Safe against the owner closing the event at the same moment.
  void ReportStart(int32_t status);
  // Whether anything was reported since the latest OpenStartEvent (or since
  // the context was made). A run that ends without a report, stopped before
  // its first frame, must still end the owner's wait.
  bool StartReported() const;
  // The latest report; 0 before any.
  [[nodiscard]] int32_t StartResult() const { return startResult_.load(); }
  // The first report since the latest OpenStartEvent: the one that ended
  // the owner's wait. A failure reported later (a stream that started and
  // then failed) does not turn a start that succeeded into a failed one,
  // however late the owner's thread gets to read it.
  [[nodiscard]] int32_t StartUpResult() const;

  // The owner's start event: opened before the run starts (which also
  // forgets earlier reports), waited on, closed once the wait is over.
  bool OpenStartEvent();
  platform::WaitResult WaitStartEvent(uint32_t timeoutMs);
  void CloseStartEvent();

  // A session that ended with errors says so here; the owner reads it once
  // the run is over. Lowered only by the owner as a new run starts.
  void MarkSessionFailed() { sessionFailed_.store(true); }
  bool SessionFailed() const { return sessionFailed_.load(); }
  void ClearSessionFailed() { sessionFailed_.store(false); }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<bool> captureActive_{false};
  std::atomic<int32_t> startResult_{kStatusOk};
  std::atomic<bool> sessionFailed_{false};

  // Guards the handle and the mark, not the wait: a waiter holds its own
  // share of the event.
  mutable std::mutex startLock_;
  std::shared_ptr<platform::AutoResetEvent> startEvent_;
  bool startReported_ = false;
  int32_t startUpResult_ = kStatusOk;
};

}  // namespace lumeno
