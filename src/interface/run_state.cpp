#include "interface/run_state.h"

#include <mutex>
#include <utility>

namespace lumeno {

std::atomic<bool> workerAlive{false};

RunContext& LibraryRun() {
  // Never destroyed: a worker that outlived StopStreaming's wait may still
  // use it while the process exits.
  static RunContext* const run = new RunContext;
  return *run;
}

namespace {
std::mutex settingsLock;
std::shared_ptr<const SettingsCopy> settingsCopy;

std::mutex workerLock;
platform::Thread workerThread;
}  // namespace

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
