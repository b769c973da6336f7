#include "reliability/loopback_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lumeno::test::loopback {

namespace {

bool Readable(intptr_t socket, int timeoutMs) {
  pollfd entry = {static_cast<int>(socket), POLLIN, 0};
  return poll(&entry, 1, timeoutMs) == 1;
}

}  // namespace

intptr_t Listen(int* port, int receiveBuffer) {
  *port = 0;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return kNoSocket;
  if (receiveBuffer > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 8) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(fd);
    return kNoSocket;
  }
  *port = ntohs(address.sin_port);
  return fd;
}

intptr_t Accept(intptr_t listener, int timeoutMs) {
  if (listener == kNoSocket || !Readable(listener, timeoutMs)) return kNoSocket;
  const int fd = accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_CLOEXEC);
  return fd < 0 ? kNoSocket : fd;
}

long Receive(intptr_t socket, void* data, size_t size, int timeoutMs) {
  if (!Readable(socket, timeoutMs)) return 0;
  const ssize_t got = recv(static_cast<int>(socket), data, size, 0);
  return got > 0 ? static_cast<long>(got) : -1;
}

bool WriteAll(intptr_t socket, const void* data, size_t size) {
  for (size_t sent = 0; sent < size;) {
    const ssize_t wrote = send(static_cast<int>(socket), static_cast<const char*>(data) + sent, size - sent,
                               MSG_NOSIGNAL);
    if (wrote <= 0) return false;
    sent += static_cast<size_t>(wrote);
  }
  return true;
}

int Pending(intptr_t socket) {
  int bytes = 0;
  return ioctl(static_cast<int>(socket), FIONREAD, &bytes) == 0 ? bytes : 0;
}

void Close(intptr_t socket) {
  if (socket != kNoSocket) close(static_cast<int>(socket));
}

}  // namespace lumeno::test::loopback
