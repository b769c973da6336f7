// Auto-reset event: Signal() lets exactly one waiter through (or the next one
// to wait, when nobody waits yet); the event resets itself as that waiter
// leaves. Several signals with no waiter in between count as one.
//
// Use it for a one-shot hand-over such as a start-up report. Waits never
// return early: a time-out means at least `timeoutMs` milliseconds passed.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/thread.h"

namespace lumeno::platform {

class AutoResetEvent {
 public:
  // Unsignalled. Returns null when the event cannot be created.
  static std::unique_ptr<AutoResetEvent> Create();
  ~AutoResetEvent();

  AutoResetEvent(const AutoResetEvent&) = delete;
  AutoResetEvent& operator=(const AutoResetEvent&) = delete;

  bool Signal();
  WaitResult Wait(uint32_t timeoutMs);

 private:
  AutoResetEvent();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace lumeno::platform
