// Helpers of the platform contract tests. They use the platform layer and the
// standard library only, so the tests run unchanged on every backend.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/event.h"
#include "platform/process.h"
#include "platform/thread.h"
#include "support/temp_dir.h"

namespace lumeno::platform::testing {

// Microseconds since `startTicks`, by the platform's own counter.
int64_t MicrosecondsSince(int64_t startTicks);

// Polls `done` every millisecond for up to `limitMs`; true once it held.
template <class Done>
bool Eventually(Done done, uint32_t limitMs = 10000) {
  const int64_t start = PerformanceCounter();
  while (!done()) {
    if (MicrosecondsSince(start) >= static_cast<int64_t>(limitMs) * 1000) return done();
    SleepMs(1);
  }
  return true;
}

// Threads that each wait on a gate of their own and then end with exit code
// firstExitCode + their index. The destructor opens every gate and joins.
class GatedThreads {
 public:
  explicit GatedThreads(size_t count, uint32_t firstExitCode = 100);
  ~GatedThreads();
  GatedThreads(const GatedThreads&) = delete;
  GatedThreads& operator=(const GatedThreads&) = delete;

  bool AllStarted() const;
  void Open(size_t index);
  Thread& operator[](size_t index) { return threads_[index]; }
  size_t size() const { return threads_.size(); }

  struct Gate {
    std::unique_ptr<AutoResetEvent> event;
    uint32_t exitCode = 0;
  };

 private:
  std::vector<std::unique_ptr<Gate>> gates_;
  std::vector<Thread> threads_;
};

// Starts this test program again as a helper child that performs `action`
// (see platform_test_support.cpp) instead of running tests. `executable`
// defaults to this program; a copy under another name works the same.
std::unique_ptr<ChildProcess> StartHelperChild(const std::string& action,
                                               RedirectFile* output = nullptr,
                                               const std::string& executable = std::string());

// Releases a child started with action "hold <file>" by creating that file.
bool CreateFile(const std::filesystem::path& path);

}  // namespace lumeno::platform::testing
