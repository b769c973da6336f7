// Threads: start, priority, exit code, join, and a wait for any of a set.
//
// A Thread is an owning handle. Closing a handle of a thread that still runs
// detaches it: the thread goes on and its resources go with its end.
// Every function reports failure by its return value; none throws.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumeno::platform {

// The "no limit" time-out of every wait in this layer.
inline constexpr uint32_t kWaitForever = 0xFFFFFFFFu;

enum class WaitResult { Signaled, TimedOut, Failed };

using ThreadProc = uint32_t (*)(void* argument);

// The exit code of a thread whose proc let an exception escape; the
// exception ends only that thread.
inline constexpr uint32_t kUncaughtExceptionExitCode = 0xFFFFFFFFu;

struct ThreadState;  // backend-defined

class Thread {
 public:
  Thread() = default;
  ~Thread();  // closes (detaches a running thread)
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  Thread(Thread&& other) noexcept;
  Thread& operator=(Thread&& other) noexcept;

  // Starts `proc(argument)` at once with the default stack size, at the
  // normal priority whatever the calling thread's.
  // Returns an empty Thread when the thread cannot be created.
  static Thread Start(ThreadProc proc, void* argument);

  bool Valid() const { return state_ != nullptr; }

  // Best effort: a real-time policy where the process may use one,
  // otherwise the priority stays as it is. Returns whether it was raised.
  // Only this thread is raised: the threads that it starts afterwards, by
  // Start() or inside a library, begin at the normal priority.
  bool SetTimeCriticalPriority();

  // Waits up to `timeoutMs` for the thread to end.
  WaitResult Wait(uint32_t timeoutMs) const;

  // True and the exit code once the thread has ended; false while it runs.
  bool ExitCode(uint32_t* code) const;

  // True while the thread has not ended.
  bool Running() const;

  // True when called on the thread that this handle names.
  bool IsCurrentThread() const;

  // Releases the handle; a running thread is left to finish on its own.
  void Close();

 private:
  explicit Thread(ThreadState* state) : state_(state) {}
  ThreadState* state_ = nullptr;
  friend int WaitForAnyThread(const Thread* const* threads, size_t count, uint32_t timeoutMs);
};

// Most threads one wait can cover.
inline constexpr size_t kMaxWaitThreads = 64;

// Waits until any of `count` threads (1..kMaxWaitThreads) has ended, at most
// `timeoutMs`. Returns the index of an ended thread, -1 on time-out, -2 on
// failure (bad arguments included).
int WaitForAnyThread(const Thread* const* threads, size_t count, uint32_t timeoutMs);

}  // namespace lumeno::platform
