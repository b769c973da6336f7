// Winsock: every listener holds a WSAStartup of its own until it is closed.
#include "reliability/loopback_socket.h"

#include <winsock2.h>

namespace lumeno::test::loopback {

namespace {

bool Readable(intptr_t socket, int timeoutMs) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(static_cast<SOCKET>(socket), &set);
  timeval limit = {timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  return select(0, &set, nullptr, nullptr, &limit) == 1;
}

bool IsListener(intptr_t socket) {
  BOOL listening = FALSE;
  int length = sizeof listening;
  return getsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_ACCEPTCONN, reinterpret_cast<char*>(&listening),
                    &length) == 0 &&
         listening;
}

}  // namespace

intptr_t Listen(int* port) {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return kNoSocket;
  const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  if (listener == INVALID_SOCKET || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 8) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (listener != INVALID_SOCKET) closesocket(listener);
    WSACleanup();
    return kNoSocket;
  }
  *port = ntohs(address.sin_port);
  return static_cast<intptr_t>(listener);
}

intptr_t Accept(intptr_t listener, int timeoutMs) {
  if (!Readable(listener, timeoutMs)) return kNoSocket;
  const SOCKET connection = accept(static_cast<SOCKET>(listener), nullptr, nullptr);
  return connection == INVALID_SOCKET ? kNoSocket : static_cast<intptr_t>(connection);
}

long ReadSome(intptr_t socket, void* data, size_t size, int timeoutMs) {
  if (!Readable(socket, timeoutMs)) return -1;
  return recv(static_cast<SOCKET>(socket), static_cast<char*>(data), static_cast<int>(size), 0);
}

bool WriteAll(intptr_t socket, const void* data, size_t size) {
  for (size_t sent = 0; sent < size;) {
    const int wrote =
        send(static_cast<SOCKET>(socket), static_cast<const char*>(data) + sent, static_cast<int>(size - sent), 0);
    if (wrote <= 0) return false;
    sent += static_cast<size_t>(wrote);
  }
  return true;
}

void Close(intptr_t socket) {
  if (socket == kNoSocket) return;
  const bool listener = IsListener(socket);
  closesocket(static_cast<SOCKET>(socket));
  if (listener) WSACleanup();
}

}  // namespace lumeno::test::loopback
