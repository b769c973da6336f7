// POSIX threads. Contract:
// - Start() runs proc(argument) on a new pthread with the default stack; the
//   proc's return value is the exit code. A proc that throws ends with exit
//   code kUncaughtExceptionExitCode instead of ending the process.
// - The state of a thread is shared by its handle and the thread itself and
//   freed by whichever lets go last, so a closed (detached) thread can still
//   finish safely.
// - One process-wide mutex and condition variable carry every thread's end,
//   which lets WaitForAnyThread watch many threads at once. Waits never return
//   early (see wait_posix.h).
// - Start() gives the new thread explicit scheduling attributes: the normal
//   policy (SCHED_OTHER) whatever the policy of the thread that starts it.
// - SetTimeCriticalPriority() asks for a real-time policy; without the right
//   to use one it changes nothing and returns false. Where the kernel has it
//   (Linux), the policy is set with SCHED_RESET_ON_FORK: every thread or
//   process that the raised thread creates from then on starts at
//   SCHED_OTHER. sched(7) describes the flag for fork(2), but Linux resets
//   the policy on the path that every clone takes, threads included (the
//   thread tests check a std::thread started from a raised thread), so this
//   covers the threads that libraries start from a raised thread (FFmpeg's
//   and the encoder's workers), not only ours; without it each of them
//   would inherit the real-time policy, and a busy encoder would starve
//   every normally scheduled program.
#include "platform/thread.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <condition_variable>
#include <cxxabi.h>
#include <mutex>
#include <new>

#include "platform/wait_posix.h"

namespace lumeno::platform {

namespace {

struct EndSignal {
  std::mutex lock;
  std::condition_variable ended;
};

// Never destroyed: detached threads may still end while the process exits.
EndSignal& Ends() {
  static EndSignal* ends = new EndSignal();
  return *ends;
}

}  // namespace

struct ThreadState {
  std::atomic<int> references{2};  // the handle and the running thread
  ThreadProc proc = nullptr;
  void* argument = nullptr;
  pthread_t handle{};  // written by Start() before the handle is handed out

  // Guarded by Ends().lock.
  bool started = false;  // `self` is valid
  pthread_t self{};
  bool ended = false;
  uint32_t exitCode = 0;
};

namespace {

void Release(ThreadState* state) {
  if (state->references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete state;
}

// Records the end on every way out of the proc, forced unwinding included.
class EndRecorder {
 public:
  explicit EndRecorder(ThreadState* state) : state_(state) {}
  ~EndRecorder() {
    EndSignal& ends = Ends();
    {
      std::lock_guard<std::mutex> guard(ends.lock);
      state_->exitCode = exitCode;
      state_->ended = true;
      ends.ended.notify_all();
    }
    Release(state_);
  }
  EndRecorder(const EndRecorder&) = delete;
  EndRecorder& operator=(const EndRecorder&) = delete;
  uint32_t exitCode = kUncaughtExceptionExitCode;

 private:
  ThreadState* state_;
};

void* RunThread(void* raw) {
  auto* state = static_cast<ThreadState*>(raw);
  {
    std::lock_guard<std::mutex> guard(Ends().lock);
    state->self = pthread_self();
    state->started = true;
  }
  EndRecorder recorder(state);
  try {
    recorder.exitCode = state->proc(state->argument);
  } catch (abi::__forced_unwind&) {
    throw;  // pthread_exit() and cancellation must unwind on
  } catch (...) {
    recorder.exitCode = kUncaughtExceptionExitCode;
  }
  return nullptr;
}

bool HasEnded(const ThreadState* state) {
  std::lock_guard<std::mutex> guard(Ends().lock);
  return state->ended;
}

}  // namespace

Thread Thread::Start(ThreadProc proc, void* argument) {
  if (proc == nullptr) return Thread();
  auto* state = new (std::nothrow) ThreadState();
  if (state == nullptr) return Thread();
  state->proc = proc;
  state->argument = argument;
  // Without explicit attributes a thread inherits its creator's policy, a
  // real-time one included.
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) {
    delete state;
    return Thread();
  }
  sched_param normal{};
  normal.sched_priority = 0;
  const bool configured = pthread_attr_setinheritsched(&attributes, PTHREAD_EXPLICIT_SCHED) == 0 &&
                          pthread_attr_setschedpolicy(&attributes, SCHED_OTHER) == 0 &&
                          pthread_attr_setschedparam(&attributes, &normal) == 0;
  pthread_t handle;
  const bool created = configured && pthread_create(&handle, &attributes, RunThread, state) == 0;
  pthread_attr_destroy(&attributes);
  if (!created) {
    delete state;
    return Thread();
  }
  state->handle = handle;
  return Thread(state);
}

bool Thread::SetTimeCriticalPriority() {
  if (state_ == nullptr || HasEnded(state_)) return false;
#if defined(SCHED_RESET_ON_FORK)
  constexpr int kChildrenStartNormal = SCHED_RESET_ON_FORK;
#else
  constexpr int kChildrenStartNormal = 0;
#endif
  // Above every normally scheduled thread, below the kernel's own real-time
  // threads, which sit around the middle of the range. glibc's
  // pthread_setschedparam hands the policy, flag included, to the kernel.
  for (int policy : {SCHED_RR, SCHED_FIFO}) {
    const int lowest = sched_get_priority_min(policy);
    const int highest = sched_get_priority_max(policy);
    if (lowest < 0 || highest < lowest) continue;
    sched_param param{};
    param.sched_priority = lowest + 9 <= highest ? lowest + 9 : highest;
    if (pthread_setschedparam(state_->handle, policy | kChildrenStartNormal, &param) == 0) return true;
  }
  return false;
}

WaitResult Thread::Wait(uint32_t timeoutMs) const {
  if (state_ == nullptr) return WaitResult::Failed;
  // A thread cannot see its own end.
  if (IsCurrentThread()) return WaitResult::Failed;
  try {
    EndSignal& ends = Ends();
    std::unique_lock<std::mutex> lock(ends.lock);
    const ThreadState* state = state_;
    return detail::WaitUntilReady(ends.ended, lock, timeoutMs, [state] { return state->ended; });
  } catch (...) {
    return WaitResult::Failed;
  }
}

bool Thread::ExitCode(uint32_t* code) const {
  if (state_ == nullptr || code == nullptr) return false;
  std::lock_guard<std::mutex> guard(Ends().lock);
  if (!state_->ended) return false;
  *code = state_->exitCode;
  return true;
}

bool Thread::Running() const { return state_ != nullptr && !HasEnded(state_); }

bool Thread::IsCurrentThread() const {
  if (state_ == nullptr) return false;
  std::lock_guard<std::mutex> guard(Ends().lock);
  return state_->started && !state_->ended && pthread_equal(state_->self, pthread_self()) != 0;
}

void Thread::Close() {
  if (state_ == nullptr) return;
  if (HasEnded(state_)) {
    // Past its end the thread only lets go of its state; joining frees the
    // pthread's own resources at once.
    pthread_join(state_->handle, nullptr);
  } else {
    pthread_detach(state_->handle);
  }
  Release(state_);
  state_ = nullptr;
}

int WaitForAnyThread(const Thread* const* threads, size_t count, uint32_t timeoutMs) {
  if (threads == nullptr || count == 0 || count > kMaxWaitThreads) return -2;
  for (size_t i = 0; i < count; ++i) {
    if (threads[i] == nullptr || !threads[i]->Valid()) return -2;
  }
  try {
    EndSignal& ends = Ends();
    std::unique_lock<std::mutex> lock(ends.lock);
    int found = -1;
    const WaitResult result = detail::WaitUntilReady(ends.ended, lock, timeoutMs, [&] {
      for (size_t i = 0; i < count; ++i) {
        if (threads[i]->state_->ended) {
          found = static_cast<int>(i);
          return true;
        }
      }
      return false;
    });
    switch (result) {
      case WaitResult::Signaled:
        return found;
      case WaitResult::TimedOut:
        return -1;
      case WaitResult::Failed:
        break;
    }
  } catch (...) {
  }
  return -2;
}

}  // namespace lumeno::platform
