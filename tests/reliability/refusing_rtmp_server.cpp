#include "reliability/refusing_rtmp_server.h"

#include <chrono>
#include <utility>

#include "reliability/fake_rtmp.h"
#include "reliability/loopback_socket.h"

namespace lumeno::test {

namespace {

constexpr int kSliceMs = 100;  // how soon a stop is seen
constexpr int kReadMs = 10000;
constexpr auto kClientWait = std::chrono::seconds(30);

// An AMF0 "onStatus" command: transaction 0, no command object, and an
// information object at level "error".
rtmp::Bytes ErrorStatus(const std::string& description) {
  rtmp::Bytes body, message;
  rtmp::AmfString(body, "onStatus");
  rtmp::AmfNumber(body, 0);
  rtmp::AmfNull(body);
  rtmp::AmfObject(body, {{"level", "error"}, {"code", "NetStream.Publish.BadName"}, {"description", description}});
  rtmp::Command(message, body);
  return message;
}

}  // namespace

RefusingRtmpServer::RefusingRtmpServer(std::string description)
    : description_(std::move(description)), listener_(loopback::Listen(&port_)) {
  if (listener_ != loopback::kNoSocket) thread_ = std::thread([this] { Serve(); });
}

RefusingRtmpServer::~RefusingRtmpServer() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  loopback::Close(listener_);
}

void RefusingRtmpServer::Serve() {
  const auto until = std::chrono::steady_clock::now() + kClientWait;
  while (!stop_ && std::chrono::steady_clock::now() < until) {
    const intptr_t connection = loopback::Accept(listener_, kSliceMs);
    if (connection == loopback::kNoSocket) continue;
    Refuse(connection);
    loopback::Close(connection);
    return;
  }
}

void RefusingRtmpServer::Refuse(intptr_t connection) {
  if (!rtmp::AnswerHandshake(connection, kReadMs, stop_)) return;

  // The connect command, whatever it holds, then the refusal.
  uint8_t buffer[4096];
  if (loopback::Receive(connection, buffer, sizeof buffer, kReadMs) <= 0) return;
  const rtmp::Bytes refusal = ErrorStatus(description_);
  if (!loopback::WriteAll(connection, refusal.data(), refusal.size())) return;
  refused_ = true;
  // Until the client has read it and hung up: closing earlier, with its
  // bytes unread here, could reset the connection before it reads ours.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadMs);
  while (!stop_ && std::chrono::steady_clock::now() < until &&
         loopback::Receive(connection, buffer, sizeof buffer, kSliceMs) >= 0) {
  }
}

}  // namespace lumeno::test
