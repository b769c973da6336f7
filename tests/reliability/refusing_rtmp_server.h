// A peer that speaks just enough RTMP to refuse a stream: it completes the
// handshake, takes the client's connect and answers it with an error
// status whose description it is given ("Stream KEY is already
// publishing", as a server says that names the stream). FFmpeg prints such
// a description at its default level. It serves one connection.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace lumeno::test {

class RefusingRtmpServer {
 public:
  explicit RefusingRtmpServer(std::string description);
  // Ends its thread: within 100 ms, or within a read's 10 s limit while it
  // waits for the client's connect command.
  ~RefusingRtmpServer();
  RefusingRtmpServer(const RefusingRtmpServer&) = delete;
  RefusingRtmpServer& operator=(const RefusingRtmpServer&) = delete;

  // 0 when it could not listen.
  int Port() const { return port_; }
  // The error status went out.
  bool Refused() const { return refused_.load(); }

 private:
  void Serve();
  void Refuse(intptr_t connection);

  const std::string description_;
  int port_ = 0;  // before the listener, which sets it
  intptr_t listener_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> refused_{false};
  std::thread thread_;
};

}  // namespace lumeno::test
