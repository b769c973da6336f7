// POSIX stop requests: SIGINT and SIGTERM. Contract: the signal handler only
// writes one byte into a pipe (write() is async-signal-safe); a watcher thread,
// started once and never ended, reads the pipe and calls the installed
// handler in ordinary thread context, once per request. The watcher blocks
// every signal, so it never runs the signal handler itself.
#include "platform/signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "platform/signals_backend.h"

namespace lumeno::platform {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM};
constexpr size_t kStopSignalCount = sizeof kStopSignals / sizeof kStopSignals[0];

// Guarded by the installation lock of signals_common.cpp.
struct StopState {
  bool watching = false;
  int readFd = -1;
  struct sigaction previous[kStopSignalCount];
};

// Never destroyed: the watcher outlives main().
StopState& State() {
  static StopState* state = new StopState();
  return *state;
}

std::atomic<int> writeFd{-1};
static_assert(std::atomic<int>::is_always_lock_free, "read inside a signal handler");

void OnStopSignal(int) {
  const int savedErrno = errno;
  const int fd = writeFd.load(std::memory_order_relaxed);
  if (fd >= 0) {
    const char request = 1;
    // A full pipe already holds enough requests; this one may be dropped.
    [[maybe_unused]] const ssize_t written = write(fd, &request, 1);
  }
  errno = savedErrno;
}

void* Watch(void* argument) {
  const int fd = static_cast<int>(reinterpret_cast<intptr_t>(argument));
  for (;;) {
    char requests[64];
    const ssize_t count = read(fd, requests, sizeof requests);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return nullptr;
    for (ssize_t i = 0; i < count; ++i) detail::CallStopHandler();
  }
}

}  // namespace

bool detail::StartStopWatcher() {
  StopState& state = State();
  if (state.watching) return true;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  // The handler must never block on a full pipe.
  const int flags = fcntl(fds[1], F_GETFL);
  if (flags < 0 || fcntl(fds[1], F_SETFL, flags | O_NONBLOCK) != 0) {
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  // The new thread takes over the blocked mask.
  sigset_t all;
  sigset_t saved;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &saved);
  pthread_t watcher;
  const int created = pthread_create(&watcher, nullptr, Watch,
                                     reinterpret_cast<void*>(static_cast<intptr_t>(fds[0])));
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  if (created != 0) {
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  pthread_detach(watcher);
  state.readFd = fds[0];
  writeFd.store(fds[1]);
  state.watching = true;
  return true;
}

bool detail::InstallStopRoutine() {
  StopState& state = State();
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  action.sa_flags = SA_RESTART;
  sigfillset(&action.sa_mask);
  for (size_t i = 0; i < kStopSignalCount; ++i) {
    if (sigaction(kStopSignals[i], &action, &state.previous[i]) != 0) {
      for (size_t j = 0; j < i; ++j) sigaction(kStopSignals[j], &state.previous[j], nullptr);
      return false;
    }
  }
  return true;
}

void detail::RemoveStopRoutine() {
  StopState& state = State();
  for (size_t i = 0; i < kStopSignalCount; ++i) sigaction(kStopSignals[i], &state.previous[i], nullptr);
}

bool RaiseStopRequest() { return kill(getpid(), SIGINT) == 0; }

}  // namespace lumeno::platform
