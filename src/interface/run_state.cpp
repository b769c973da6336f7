#include "interface/run_state.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace lumeno {

RunContext& LibraryRun() {
  // Never destroyed: a worker that outlived StopStreaming's wait may still
  // use it while the process exits.
  static RunContext* const run = new RunContext;
  return *run;
}

namespace {
std::mutex runLock;
std::condition_variable runEnded;  // with runLock
// Guarded by runLock.
bool runInProgress = false;
uint64_t latestRun = 0;      // the number of the latest run begun
bool latestAnswered = true;  // a stop has answered for the latest run
uint64_t latestFailed = 0;   // the latest run that ended with a failed session

std::mutex settingsLock;
std::shared_ptr<const SettingsCopy> settingsCopy;

std::mutex workerLock;
std::shared_ptr<platform::Thread> workerThread;
}  // namespace

bool BeginRun() {
  std::lock_guard<std::mutex> guard(runLock);
  if (runInProgress) return false;
  runInProgress = true;
  ++latestRun;
  latestAnswered = false;
  // Under the lock: a StopRun either came before (and is overridden, as it
  // stopped the earlier run) or comes after and stops this one.
  LibraryRun().ClearStop();
  LibraryRun().ClearSessionFailed();
  return true;
}

uint64_t StopRun() {
  std::lock_guard<std::mutex> guard(runLock);
  LibraryRun().RequestStop();
  if (!runInProgress && latestAnswered) return 0;
  latestAnswered = true;
  return latestRun;
}

void EndRun() {
  {
    std::lock_guard<std::mutex> guard(runLock);
    runInProgress = false;
    // Only a stream that started can end unfinished: a failed start (also
    // one that a stop cut short) is answered for by StartStreaming's result.
    const RunContext& run = LibraryRun();
    if (run.SessionFailed() && run.StartReported() && run.StartUpResult() == 0) latestFailed = latestRun;
  }
  runEnded.notify_all();
}

bool RunEndedFailed(uint64_t run) {
  std::lock_guard<std::mutex> guard(runLock);
  return run != 0 && latestFailed == run;
}

bool WaitForRunEnd(uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(runLock);
  return runEnded.wait_for(lock, std::chrono::milliseconds(timeoutMs), [] { return !runInProgress; });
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

void InstallWorkerThread(std::shared_ptr<platform::Thread> worker) {
  std::shared_ptr<platform::Thread> previous;
  {
    std::lock_guard<std::mutex> guard(workerLock);
    previous = std::exchange(workerThread, std::move(worker));
  }
}

std::shared_ptr<platform::Thread> CurrentWorkerThread() {
  std::lock_guard<std::mutex> guard(workerLock);
  return workerThread;
}

void ClearWorkerThread(const std::shared_ptr<platform::Thread>& worker) {
  std::shared_ptr<platform::Thread> previous;
  {
    std::lock_guard<std::mutex> guard(workerLock);
    if (workerThread == worker) previous = std::exchange(workerThread, nullptr);
  }
}

}  // namespace lumeno
