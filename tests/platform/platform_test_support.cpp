#include "platform_test_support.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "platform/environment.h"
#include "platform/library.h"
#include "platform/signals.h"

namespace lumeno::platform::testing {

namespace {

// Set in a helper child's environment; names the action it performs.
constexpr char kHelperAction[] = "LUMENO_PLATFORM_HELPER_ACTION";

// How long a "hold" child waits for its release before it gives up.
constexpr int64_t kHoldLimitMs = 60000;

std::atomic<bool> stopSeen{false};
void NoteStop() { stopSeen.store(true); }

// Actions of a helper child; the result is its exit code.
//   hold <file>     waits until <file> exists (exit 0), or gives up (exit 3)
//   write <tag>     prints "<tag>-out" to stdout, then "<tag>-err" to stderr
//   exit <code>     ends with <code>
//   stop-handled    sends itself a stop request with a handler installed;
//                   exit 0 once the handler ran
//   stop-unhandled  the same after the handler was removed again: the
//                   request should end it; exit 0 if it survives
int RunHelperAction(const std::string& action) {
  const size_t space = action.find(' ');
  const std::string verb = action.substr(0, space);
  const std::string argument = space == std::string::npos ? std::string() : action.substr(space + 1);
  if (verb == "hold") {
    const int64_t start = PerformanceCounter();
    std::error_code error;
    while (!std::filesystem::exists(argument, error)) {
      if (MicrosecondsSince(start) >= kHoldLimitMs * 1000) return 3;
      SleepMs(5);
    }
    return 0;
  }
  if (verb == "write") {
    std::fprintf(stdout, "%s-out\n", argument.c_str());
    std::fflush(stdout);
    std::fprintf(stderr, "%s-err\n", argument.c_str());
    std::fflush(stderr);
    return 0;
  }
  if (verb == "exit") return std::atoi(argument.c_str());
  if (verb == "stop-handled" || verb == "stop-unhandled") {
    if (!InstallStopHandler(NoteStop)) return 4;
    if (verb == "stop-unhandled") RemoveStopHandler();
    if (!RaiseStopRequest()) return 5;
    const bool seen = Eventually([] { return stopSeen.load(); });
    if (verb == "stop-unhandled") return seen ? 6 : 0;
    return seen ? 0 : 6;
  }
  return 2;
}

// A helper child acts before the test runner starts, so that its output is
// only its own.
[[maybe_unused]] const bool helperChecked = [] {
  std::string action;
  if (ReadEnvironment(kHelperAction, &action) == EnvironmentResult::Found) {
    std::exit(RunHelperAction(action));
  }
  return true;
}();

uint32_t PassGate(void* argument) {
  auto* gate = static_cast<GatedThreads::Gate*>(argument);
  return gate->event->Wait(kWaitForever) == WaitResult::Signaled ? gate->exitCode : 1;
}

}  // namespace

int64_t MicrosecondsSince(int64_t startTicks) {
  const int64_t ticks = PerformanceCounter() - startTicks;
  const int64_t frequency = PerformanceFrequency();
  return ticks / frequency * 1000000 + ticks % frequency * 1000000 / frequency;
}

GatedThreads::GatedThreads(size_t count, uint32_t firstExitCode) {
  for (size_t i = 0; i < count; ++i) {
    auto gate = std::make_unique<Gate>();
    gate->event = AutoResetEvent::Create();
    gate->exitCode = firstExitCode + static_cast<uint32_t>(i);
    threads_.push_back(gate->event ? Thread::Start(PassGate, gate.get()) : Thread());
    gates_.push_back(std::move(gate));
  }
}

GatedThreads::~GatedThreads() {
  for (size_t i = 0; i < threads_.size(); ++i) Open(i);
  for (size_t i = 0; i < threads_.size(); ++i) {
    if (threads_[i].Valid() && threads_[i].Wait(10000) != WaitResult::Signaled) {
      // Still running: its gate must outlive it.
      for (auto& gate : gates_) gate.release();
      return;
    }
  }
}

bool GatedThreads::AllStarted() const {
  for (const Thread& thread : threads_) {
    if (!thread.Valid()) return false;
  }
  return true;
}

void GatedThreads::Open(size_t index) {
  if (gates_[index]->event) gates_[index]->event->Signal();
}

std::unique_ptr<ChildProcess> StartHelperChild(const std::string& action, RedirectFile* output,
                                               const std::string& executable) {
  const std::string program = executable.empty() ? ExecutablePath() : executable;
  if (program.empty() || !SetEnvironment(kHelperAction, action.c_str())) return nullptr;
  std::unique_ptr<ChildProcess> child = ChildProcess::Start("\"" + program + "\"", output);
  SetEnvironment(kHelperAction, nullptr);
  return child;
}

bool CreateFile(const std::filesystem::path& path) {
  std::ofstream file(path);
  return static_cast<bool>(file);
}

}  // namespace lumeno::platform::testing
