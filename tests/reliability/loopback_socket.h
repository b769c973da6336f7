// Plain TCP on 127.0.0.1 for the tests' own servers, every wait bounded.
// POSIX sockets in loopback_socket_posix.cpp, Winsock in
// loopback_socket_win32.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumeno::test::loopback {

constexpr intptr_t kNoSocket = -1;

// A listener on a free port (`port` receives it); kNoSocket on failure.
intptr_t Listen(int* port);
// The next connection, or kNoSocket when none came within `timeoutMs`.
intptr_t Accept(intptr_t listener, int timeoutMs);
// Reads exactly `size` bytes; false on an error, the peer's close or the
// time-out.
bool ReadAll(intptr_t socket, void* data, size_t size, int timeoutMs);
// Reads what arrives within `timeoutMs`: its byte count, 0 at the peer's
// close, -1 on an error or the time-out.
long ReadSome(intptr_t socket, void* data, size_t size, int timeoutMs);
bool WriteAll(intptr_t socket, const void* data, size_t size);
// Closes a connection or a listener.
void Close(intptr_t socket);

}  // namespace lumeno::test::loopback
