#include "interface/run_state.h"

#include <mutex>
#include <utility>

#include "platform/event.h"

namespace lumeno {

std::atomic<bool> stopFlag{false};
std::atomic<bool> captureActive{false};
std::atomic<int32_t> startResult{0};
std::atomic<bool> workerAlive{false};

namespace {
// Guards the handle, not the wait: a waiter holds its own share of the event.
std::mutex startEventLock;
std::shared_ptr<platform::AutoResetEvent> startEvent;
bool startReported = false;  // guarded by startEventLock

std::mutex settingsLock;
std::shared_ptr<const SettingsCopy> settingsCopy;

std::mutex workerLock;
platform::Thread workerThread;
}  // namespace

void ReportStartResult(int32_t status) {
  std::lock_guard<std::mutex> guard(startEventLock);
  startResult.store(status);
  startReported = true;
  if (startEvent) startEvent->Signal();
}

bool StartReported() {
  std::lock_guard<std::mutex> guard(startEventLock);
  return startReported;
}

bool CreateStartEvent() {
  std::shared_ptr<platform::AutoResetEvent> event(platform::AutoResetEvent::Create());
  if (!event) return false;
  std::lock_guard<std::mutex> guard(startEventLock);
  startEvent = std::move(event);
  startReported = false;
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

void InstallSettingsCopy(std::shared_ptr<const SettingsCopy> copy) {
  std::shared_ptr<const SettingsCopy> previous;
  {
    std::lock_guard<std::mutex> guard(settingsLock);
    previous = std::exchange(settingsCopy, std::move(copy));
  }
}

std::shared_ptr<const SettingsCopy> CurrentSettingsCopy() {
  std::lock_guard<std::mutex> guard(settingsLock);
  return settingsCopy;
}

void ReleaseSettingsCopy() { InstallSettingsCopy(nullptr); }

void InstallWorkerThread(platform::Thread worker) {
  platform::Thread previous;
  {
    std::lock_guard<std::mutex> guard(workerLock);
    previous = std::exchange(workerThread, std::move(worker));
  }
}

platform::Thread TakeWorkerThread() {
  std::lock_guard<std::mutex> guard(workerLock);
  return std::exchange(workerThread, platform::Thread());
}

}  // namespace lumeno
