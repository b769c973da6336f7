// What a Thread handle does the same on every system: it owns its state,
// moves it along, and closes it (each backend's Close) when it goes.
#include "platform/thread.h"

namespace lumeno::platform {

Thread::~Thread() { Close(); }

Thread::Thread(Thread&& other) noexcept : state_(other.state_) { other.state_ = nullptr; }

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    Close();
    state_ = other.state_;
    other.state_ = nullptr;
  }
  return *this;
}

}  // namespace lumeno::platform
