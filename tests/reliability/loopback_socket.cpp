#include "reliability/loopback_socket.h"

#include <algorithm>
#include <chrono>

namespace lumeno::test::loopback {

bool ReadAll(intptr_t socket, void* data, size_t size, int timeoutMs, const std::atomic<bool>& stop) {
  constexpr int kSliceMs = 50;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (size_t got = 0; got < size;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
    if (stop || left <= 0) return false;
    const int slice = static_cast<int>(std::min<long long>(left, kSliceMs));
    const long read = Receive(socket, static_cast<char*>(data) + got, size - got, slice);
    if (read < 0) return false;
    got += static_cast<size_t>(read);
  }
  return true;
}

}  // namespace lumeno::test::loopback
