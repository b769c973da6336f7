// Windows threads. Contract:
// - Start() runs proc(argument) on a thread from CreateThread with the default
//   stack; the proc's return value is the thread's exit code. A proc that
//   throws ends with kUncaughtExceptionExitCode instead of ending the process.
// - The handle owns the kernel's thread handle only; the thread reads its proc
//   and argument from a start block of its own, so closing the handle (which
//   detaches a running thread) leaves nothing that the thread still uses.
// - The end of a thread is its handle becoming signalled; an exit code is
//   reported only then, so a proc that returns STILL_ACTIVE (259) is told
//   apart from a running thread. WaitForAnyThread() is one
//   WaitForMultipleObjects() on up to 64 (MAXIMUM_WAIT_OBJECTS) handles.
//   Waits never return early (see wait_win32.h).
// - SetTimeCriticalPriority() sets THREAD_PRIORITY_TIME_CRITICAL, which any
//   process may ask for within its priority class. It stays with that one
//   thread: Windows starts every new thread at THREAD_PRIORITY_NORMAL within
//   its process's class, whatever the priority of the thread that creates
//   it (CreateThread has no priority argument and inherits none), so the
//   threads that a raised thread or a library called from it starts are
//   normal ones. Under Wine 8 too (ListThreadPriorities shows it during a
//   stream).
#include "platform/thread.h"

#include <windows.h>

#include <new>

#include "platform/wait_win32.h"

namespace lumeno::platform {

struct ThreadState {
  HANDLE handle = nullptr;
  DWORD id = 0;
};

namespace {

struct StartBlock {
  ThreadProc proc;
  void* argument;
};

DWORD WINAPI RunThread(void* raw) {
  const StartBlock start = *static_cast<StartBlock*>(raw);
  delete static_cast<StartBlock*>(raw);
  try {
    return start.proc(start.argument);
  } catch (...) {
    return kUncaughtExceptionExitCode;
  }
}

bool HasEnded(const ThreadState* state) {
  return WaitForSingleObject(state->handle, 0) == WAIT_OBJECT_0;
}

}  // namespace

Thread Thread::Start(ThreadProc proc, void* argument) {
  if (proc == nullptr) return Thread();
  auto* state = new (std::nothrow) ThreadState();
  if (state == nullptr) return Thread();
  auto* start = new (std::nothrow) StartBlock{proc, argument};
  if (start == nullptr) {
    delete state;
    return Thread();
  }
  state->handle = CreateThread(nullptr, 0, RunThread, start, 0, &state->id);
  if (state->handle == nullptr) {
    delete start;
    delete state;
    return Thread();
  }
  return Thread(state);
}

bool Thread::SetTimeCriticalPriority() {
  if (state_ == nullptr || HasEnded(state_)) return false;
  return SetThreadPriority(state_->handle, THREAD_PRIORITY_TIME_CRITICAL) != 0;
}

WaitResult Thread::Wait(uint32_t timeoutMs) const {
  if (state_ == nullptr) return WaitResult::Failed;
  // A thread cannot see its own end.
  if (IsCurrentThread()) return WaitResult::Failed;
  return detail::WaitForHandles(&state_->handle, 1, timeoutMs);
}

bool Thread::ExitCode(uint32_t* code) const {
  if (state_ == nullptr || code == nullptr || !HasEnded(state_)) return false;
  DWORD exitCode = 0;
  if (!GetExitCodeThread(state_->handle, &exitCode)) return false;
  *code = exitCode;
  return true;
}

bool Thread::Running() const { return state_ != nullptr && !HasEnded(state_); }

bool Thread::IsCurrentThread() const {
  // An ended thread's ID may already name another thread.
  return state_ != nullptr && state_->id == GetCurrentThreadId() && !HasEnded(state_);
}

void Thread::Close() {
  if (state_ == nullptr) return;
  CloseHandle(state_->handle);
  delete state_;
  state_ = nullptr;
}

int WaitForAnyThread(const Thread* const* threads, size_t count, uint32_t timeoutMs) {
  static_assert(kMaxWaitThreads <= MAXIMUM_WAIT_OBJECTS, "one wait covers every handle");
  if (threads == nullptr || count == 0 || count > kMaxWaitThreads) return -2;
  HANDLE handles[kMaxWaitThreads];
  for (size_t i = 0; i < count; ++i) {
    if (threads[i] == nullptr || !threads[i]->Valid()) return -2;
    handles[i] = threads[i]->state_->handle;
  }
  DWORD index = 0;
  switch (detail::WaitForHandles(handles, static_cast<DWORD>(count), timeoutMs, &index)) {
    case WaitResult::Signaled:
      return static_cast<int>(index);
    case WaitResult::TimedOut:
      return -1;
    case WaitResult::Failed:
      break;
  }
  return -2;
}

}  // namespace lumeno::platform
