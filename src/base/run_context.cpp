#include "base/run_context.h"

#include <utility>

namespace lumeno {

void RunContext::ReportStart(int32_t status) {
  std::lock_guard<std::mutex> guard(startLock_);
  startResult_.store(status);
  // Reports of 0 and then -5 leave startUpResult_ at 0 while startResult_ becomes -5.
  if (!startReported_) startUpResult_ = status;
  startReported_ = true;
  if (startEvent_) startEvent_->Signal();
}

int32_t RunContext::StartUpResult() const {
  std::lock_guard<std::mutex> guard(startLock_);
  return startUpResult_;
}

bool RunContext::StartReported() const {
  std::lock_guard<std::mutex> guard(startLock_);
  return startReported_;
}

bool RunContext::OpenStartEvent() {
  std::shared_ptr<platform::AutoResetEvent> event(platform::AutoResetEvent::Create());
  if (!event) return false;
  std::lock_guard<std::mutex> guard(startLock_);
  startEvent_ = std::move(event);
  startReported_ = false;
  startUpResult_ = kStatusOk;
  return true;
}

platform::WaitResult RunContext::WaitStartEvent(uint32_t timeoutMs) {
  // Waiting with startLock_ held would block ReportStart, whose signal is what ends the wait.
  std::shared_ptr<platform::AutoResetEvent> event;
  {
    std::lock_guard<std::mutex> guard(startLock_);
    event = startEvent_;
  }
  if (!event) return platform::WaitResult::Failed;
  return event->Wait(timeoutMs);
}

void RunContext::CloseStartEvent() {
  std::lock_guard<std::mutex> guard(startLock_);
  startEvent_.reset();
}

}  // namespace lumeno
