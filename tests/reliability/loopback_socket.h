// Plain TCP on 127.0.0.1 for the tests' own servers, every wait bounded.
// POSIX sockets in loopback_socket_posix.cpp, Winsock in
// loopback_socket_win32.cpp.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace lumeno::test::loopback {

constexpr intptr_t kNoSocket = -1;

// A listener on a free port (`port` receives it, 0 on failure); kNoSocket on
// failure. `receiveBuffer` (bytes, 0: the system's) is what its connections
// buffer, so that a client's writes soon block.
intptr_t Listen(int* port, int receiveBuffer = 0);
// The next connection, or kNoSocket when none came within `timeoutMs`.
intptr_t Accept(intptr_t listener, int timeoutMs);
// Reads what arrives within `timeoutMs`: its byte count, 0 on the time-out,
// -1 at the peer's close or on an error.
long Receive(intptr_t socket, void* data, size_t size, int timeoutMs);
// Reads exactly `size` bytes within `timeoutMs`; false on an error, the
// peer's close, the time-out or `stop`, which it sees within 50 ms.
bool ReadAll(intptr_t socket, void* data, size_t size, int timeoutMs, const std::atomic<bool>& stop);
bool WriteAll(intptr_t socket, const void* data, size_t size);
// Bytes received and not read yet.
int Pending(intptr_t socket);
// Closes a connection or a listener; kNoSocket is ignored.
void Close(intptr_t socket);

}  // namespace lumeno::test::loopback
