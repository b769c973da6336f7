// Winsock: the listener keeps its own WSAStartup for its lifetime.
#include "reliability/silent_listener.h"

#include <winsock2.h>

namespace lumeno::test {

SilentListener::SilentListener() {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return;
  const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (listener == INVALID_SOCKET) {
    WSACleanup();
    return;
  }
  socket_ = static_cast<intptr_t>(listener);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 8) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return;
  port_ = ntohs(address.sin_port);
}

SilentListener::~SilentListener() {
  if (socket_ < 0) return;
  closesocket(static_cast<SOCKET>(socket_));
  WSACleanup();
}

}  // namespace lumeno::test
