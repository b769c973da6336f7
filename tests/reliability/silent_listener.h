// Servers on 127.0.0.1 that stop answering, for the stalled-server tests.
// - SilentListener: completes connections (the system does that for a
//   listening socket) but never accepts one, so nothing is ever said.
// - StallingRtmpServer: accepts one connection, answers RTMP's handshake and
//   the publish exchange as far as a client needs to start sending, reads the
//   stream for a while and then stalls: it stops reading (the TCP window
//   fills and the client's writes block), or it first announces a 16 MB
//   message and sends none of it (a client that reads the server's messages
//   between its writes waits for the rest), then reads nothing more.
// The sockets are loopback_socket.h's; the protocol is in
// stalling_rtmp_server.cpp.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "reliability/loopback_socket.h"

namespace lumeno::test {

class SilentListener {
 public:
  SilentListener() { socket_ = loopback::Listen(&port_); }
  ~SilentListener() { loopback::Close(socket_); }
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;

  // The port it listens on; 0 when it could not listen.
  int Port() const { return port_; }

 private:
  intptr_t socket_ = loopback::kNoSocket;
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
  intptr_t listener_ = loopback::kNoSocket;
  int port_ = 0;
  std::atomic<bool> stalled_{false};
  std::atomic<bool> closing_{false};
  std::thread thread_;
};

}  // namespace lumeno::test
