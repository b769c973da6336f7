// What every system's stop requests share: the one installed handler, and
// installing and removing this layer's reaction under one lock. Each
// backend (signals_backend.h) starts the watcher that delivers the requests
// and puts its system's reaction in place.
#include "platform/signals.h"

#include <atomic>
#include <mutex>

#include "platform/signals_backend.h"

namespace lumeno::platform {

namespace {

struct Installation {
  std::mutex lock;  // guards installation, not delivery
  bool installed = false;
};

// Never destroyed: the watcher outlives main().
Installation& TheInstallation() {
  static Installation* installation = new Installation();
  return *installation;
}

std::atomic<StopHandler> handler{nullptr};

}  // namespace

void detail::CallStopHandler() {
  if (StopHandler onStop = handler.load()) {
    try {
      onStop();
    } catch (...) {
      // The handler's failure must not take the watcher down.
    }
  }
}

bool InstallStopHandler(StopHandler onStop) {
  if (onStop == nullptr) return false;
  try {
    Installation& installation = TheInstallation();
    std::lock_guard<std::mutex> guard(installation.lock);
    if (!detail::StartStopWatcher()) return false;
    handler.store(onStop);
    if (installation.installed) return true;
    if (!detail::InstallStopRoutine()) {
      handler.store(nullptr);
      return false;
    }
    installation.installed = true;
    return true;
  } catch (...) {
    return false;
  }
}

void RemoveStopHandler() {
  try {
    Installation& installation = TheInstallation();
    std::lock_guard<std::mutex> guard(installation.lock);
    handler.store(nullptr);
    if (!installation.installed) return;
    detail::RemoveStopRoutine();
    installation.installed = false;
  } catch (...) {
  }
}

}  // namespace lumeno::platform
