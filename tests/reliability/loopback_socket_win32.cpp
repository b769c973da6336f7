// Winsock: every socket, listener or connection, holds a WSAStartup of its
// own until it is closed.
#include "reliability/loopback_socket.h"

#include <winsock2.h>

namespace lumeno::test::loopback {

namespace {

bool Readable(intptr_t socket, int timeoutMs) {
  WSAPOLLFD entry = {static_cast<SOCKET>(socket), POLLRDNORM, 0};
  return WSAPoll(&entry, 1, timeoutMs) == 1;
}

}  // namespace

intptr_t Listen(int* port, int receiveBuffer) {
  *port = 0;
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return kNoSocket;
  const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (listener != INVALID_SOCKET && receiveBuffer > 0)
    setsockopt(listener, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&receiveBuffer), sizeof receiveBuffer);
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
  if (listener == kNoSocket || !Readable(listener, timeoutMs)) return kNoSocket;
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return kNoSocket;
  const SOCKET connection = accept(static_cast<SOCKET>(listener), nullptr, nullptr);
  if (connection == INVALID_SOCKET) {
    WSACleanup();
    return kNoSocket;
  }
  return static_cast<intptr_t>(connection);
}

long Receive(intptr_t socket, void* data, size_t size, int timeoutMs) {
  if (!Readable(socket, timeoutMs)) return 0;
  const int got = recv(static_cast<SOCKET>(socket), static_cast<char*>(data), static_cast<int>(size), 0);
  return got > 0 ? got : -1;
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

int Pending(intptr_t socket) {
  u_long bytes = 0;
  return ioctlsocket(static_cast<SOCKET>(socket), FIONREAD, &bytes) == 0 ? static_cast<int>(bytes) : 0;
}

void Close(intptr_t socket) {
  if (socket == kNoSocket) return;
  closesocket(static_cast<SOCKET>(socket));
  WSACleanup();
}

}  // namespace lumeno::test::loopback
