// The output's one-way stop flag. Any part of the output that fails raises
// it; raising also wakes every thread that waits on the access-unit queue
// (which owns the flag, its lock and its condition variable), so a producer
// waiting for room returns instead of waiting for a reader that has gone.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace lumeno {

class OutputStop {
 public:
  OutputStop(std::mutex& queueLock, std::condition_variable& queueChanged)
      : queueLock_(queueLock), queueChanged_(queueChanged) {}
  OutputStop(const OutputStop&) = delete;
  OutputStop& operator=(const OutputStop&) = delete;

  bool Raised() const { return raised_.load(); }

  // Must not be called with the queue's lock held.
  void Raise() {
    raised_.exchange(true);
    // Passing through the lock orders the flag before any waiter's next test.
    { std::lock_guard<std::mutex> guard(queueLock_); }
    queueChanged_.notify_all();
  }

 private:
  std::atomic<bool> raised_{false};
  std::mutex& queueLock_;
  std::condition_variable& queueChanged_;
};

}  // namespace lumeno
