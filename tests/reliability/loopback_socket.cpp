#include "reliability/loopback_socket.h"

namespace lumeno::test::loopback {

bool ReadAll(intptr_t socket, void* data, size_t size, int timeoutMs) {
  for (size_t got = 0; got < size;) {
    const long read = ReadSome(socket, static_cast<char*>(data) + got, size - got, timeoutMs);
    if (read <= 0) return false;
    got += static_cast<size_t>(read);
  }
  return true;
}

}  // namespace lumeno::test::loopback
