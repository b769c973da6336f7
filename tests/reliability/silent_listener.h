// A TCP port on 127.0.0.1 that completes connections (the system does that
// for a listening socket) but never accepts one, so nothing is ever said.
// POSIX sockets in silent_listener_posix.cpp, Winsock in
// silent_listener_win32.cpp.
#pragma once

#include <cstdint>

namespace lumeno::test {

class SilentListener {
 public:
  SilentListener();
  ~SilentListener();
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;

  // The port it listens on; 0 when it could not listen.
  int Port() const { return port_; }

 private:
  intptr_t socket_ = -1;
  int port_ = 0;
};

}  // namespace lumeno::test
