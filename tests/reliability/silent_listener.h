// Servers on 127.0.0.1 that stop answering, for the stalled-server tests.
// - SilentListener: completes connections (the system does that for a
//   listening socket) but never accepts one, so nothing is ever said.
// - StallingRtmpServer: accepts one connection, answers RTMP's handshake and
//   the publish exchange as far as a client needs to start sending, reads the
//   stream for a while and then stalls: it stops reading (the TCP window
//   fills and the client's writes block), or it first announces a 16 MB
//   message and sends none of it (a client that reads the server's messages
//   between its writes waits for the rest), then reads nothing more.
// The sockets are POSIX's in silent_listener_posix.cpp and Winsock's in
// silent_listener_win32.cpp; the protocol is in stalling_rtmp_server.cpp.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

namespace lumeno::test {

// A socket of the platform; -1 is none.
namespace loopback {
// A listening socket and its port; `receiveBuffer` (bytes, 0: the system's)
// is what its connections buffer, so that a client's writes soon block.
intptr_t Listen(int* port, int receiveBuffer = 0);
intptr_t Accept(intptr_t listener, int timeoutMs);                 // -1 when none came in time
int Receive(intptr_t socket, void* data, int size, int timeoutMs);  // bytes, 0 on time-out, -1 at the end
bool SendAll(intptr_t socket, const void* data, int size);
int Pending(intptr_t socket);  // bytes received and not read yet
void Close(intptr_t socket);
}  // namespace loopback

class SilentListener {
 public:
  SilentListener() { socket_ = loopback::Listen(&port_); }
  ~SilentListener() { loopback::Close(socket_); }
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;

  // The port it listens on; 0 when it could not listen.
  int Port() const { return port_; }

 private:
  intptr_t socket_ = -1;
  int port_ = 0;
};

class StallingRtmpServer {
 public:
  enum class Stall { kStopsReading, kAnnouncesLargeMessage };

  // Stalls once it has read `readBytes` of the published stream.
  StallingRtmpServer(Stall stall, uint64_t readBytes);
  ~StallingRtmpServer();  // closes the connection and the port
  StallingRtmpServer(const StallingRtmpServer&) = delete;
  StallingRtmpServer& operator=(const StallingRtmpServer&) = delete;

  int Port() const { return port_; }
  // The client has published and the server has stopped taking its data;
  // when it stops reading, only once the unread bytes have stopped growing
  // (the client's writes block).
  bool Stalled() const { return stalled_.load(); }

 private:
  void Serve();

  const Stall stall_;
  const uint64_t readBytes_;
  intptr_t listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stalled_{false};
  std::atomic<bool> closing_{false};
  std::thread thread_;
};

}  // namespace lumeno::test
