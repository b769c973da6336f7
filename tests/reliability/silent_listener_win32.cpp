// Winsock: each socket keeps a WSAStartup of its own until it is closed.
#include <winsock2.h>

#include "reliability/silent_listener.h"

namespace lumeno::test::loopback {
namespace {

bool Ready(intptr_t socket, int timeoutMs) {
  WSAPOLLFD entry{static_cast<SOCKET>(socket), POLLRDNORM, 0};
  return WSAPoll(&entry, 1, timeoutMs) == 1;
}

}  // namespace

intptr_t Listen(int* port, int receiveBuffer) {
  *port = 0;
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return -1;
  const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (listener == INVALID_SOCKET) {
    WSACleanup();
    return -1;
  }
  if (receiveBuffer > 0)
    setsockopt(listener, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&receiveBuffer), sizeof receiveBuffer);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 8) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return static_cast<intptr_t>(listener);
  *port = ntohs(address.sin_port);
  return static_cast<intptr_t>(listener);
}

intptr_t Accept(intptr_t listener, int timeoutMs) {
  if (listener < 0 || !Ready(listener, timeoutMs)) return -1;
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return -1;
  const SOCKET accepted = accept(static_cast<SOCKET>(listener), nullptr, nullptr);
  if (accepted == INVALID_SOCKET) {
    WSACleanup();
    return -1;
  }
  return static_cast<intptr_t>(accepted);
}

int Receive(intptr_t socket, void* data, int size, int timeoutMs) {
  if (!Ready(socket, timeoutMs)) return 0;
  const int got = recv(static_cast<SOCKET>(socket), static_cast<char*>(data), size, 0);
  return got > 0 ? got : -1;
}

bool SendAll(intptr_t socket, const void* data, int size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const int sent = send(static_cast<SOCKET>(socket), bytes, size, 0);
    if (sent <= 0) return false;
    bytes += sent;
    size -= sent;
  }
  return true;
}

int Pending(intptr_t socket) {
  u_long bytes = 0;
  return ioctlsocket(static_cast<SOCKET>(socket), FIONREAD, &bytes) == 0 ? static_cast<int>(bytes) : 0;
}

void Close(intptr_t socket) {
  if (socket < 0) return;
  closesocket(static_cast<SOCKET>(socket));
  WSACleanup();
}

}  // namespace lumeno::test::loopback
