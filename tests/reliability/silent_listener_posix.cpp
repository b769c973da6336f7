#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "reliability/silent_listener.h"

namespace lumeno::test::loopback {
namespace {

bool Ready(intptr_t socket, int timeoutMs) {
  pollfd entry{static_cast<int>(socket), POLLIN, 0};
  return poll(&entry, 1, timeoutMs) == 1;
}

}  // namespace

intptr_t Listen(int* port, int receiveBuffer) {
  *port = 0;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (receiveBuffer > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 8) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return fd;
  *port = ntohs(address.sin_port);
  return fd;
}

intptr_t Accept(intptr_t listener, int timeoutMs) {
  if (listener < 0 || !Ready(listener, timeoutMs)) return -1;
  return accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_CLOEXEC);
}

int Receive(intptr_t socket, void* data, int size, int timeoutMs) {
  if (!Ready(socket, timeoutMs)) return 0;
  const ssize_t got = recv(static_cast<int>(socket), data, size_t(size), 0);
  return got > 0 ? static_cast<int>(got) : -1;
}

bool SendAll(intptr_t socket, const void* data, int size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t sent = send(static_cast<int>(socket), bytes, size_t(size), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes += sent;
    size -= static_cast<int>(sent);
  }
  return true;
}

int Pending(intptr_t socket) {
  int bytes = 0;
  return ioctl(static_cast<int>(socket), FIONREAD, &bytes) == 0 ? bytes : 0;
}

void Close(intptr_t socket) {
  if (socket >= 0) close(static_cast<int>(socket));
}

}  // namespace lumeno::test::loopback
