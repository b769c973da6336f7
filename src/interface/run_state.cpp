#include "interface/run_state.h"

#include <memory>
#include <mutex>

#include "platform/event.h"

namespace lumeno {

std::atomic<bool> stopFlag{false};
std::atomic<bool> captureActive{false};
std::atomic<int32_t> startResult{0};

namespace {
// Guards the handle, not the wait: a waiter holds its own share of the event.
std::mutex startEventLock;
std::shared_ptr<platform::AutoResetEvent> startEvent;
}  // namespace

void ReportStartResult(int32_t status) {
  std::lock_guard<std::mutex> guard(startEventLock);
  startResult.store(status);
  if (startEvent) startEvent->Signal();
}

bool CreateStartEvent() {
  std::shared_ptr<platform::AutoResetEvent> event(platform::AutoResetEvent::Create());
  if (!event) return false;
  std::lock_guard<std::mutex> guard(startEventLock);
  startEvent = std::move(event);
  return true;
}

platform::WaitResult WaitStartEvent(uint32_t timeoutMs) {
  std::shared_ptr<platform::AutoResetEvent> event;
  {
    std::lock_guard<std::mutex> guard(startEventLock);
    event = startEvent;
  }
  if (!event) return platform::WaitResult::Failed;
  return event->Wait(timeoutMs);
}

void CloseStartEvent() {
  std::lock_guard<std::mutex> guard(startEventLock);
  startEvent.reset();
}

}  // namespace lumeno
