#include "reliability/refusing_rtmp_server.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "reliability/loopback_socket.h"

namespace lumeno::test {

namespace {

constexpr size_t kHandshakeBytes = 1536;
constexpr size_t kChunkBytes = 128;  // RTMP's chunk size until one is set
constexpr int kSliceMs = 100;        // how soon a stop is seen
constexpr int kReadMs = 10000;
constexpr auto kClientWait = std::chrono::seconds(30);

void PutString(std::vector<uint8_t>& out, const std::string& text, bool withType = true) {
  if (withType) out.push_back(0x02);
  out.push_back(static_cast<uint8_t>(text.size() >> 8));
  out.push_back(static_cast<uint8_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
}

// An AMF0 "onStatus" command: transaction 0, no command object, and an
// information object at level "error".
std::vector<uint8_t> ErrorStatus(const std::string& description) {
  std::vector<uint8_t> body;
  PutString(body, "onStatus");
  body.insert(body.end(), {0x00, 0, 0, 0, 0, 0, 0, 0, 0});  // number 0
  body.push_back(0x05);                                      // null
  body.push_back(0x03);                                      // object
  const std::pair<std::string, std::string> fields[] = {
      {"level", "error"}, {"code", "NetStream.Publish.BadName"}, {"description", description}};
  for (const auto& [name, value] : fields) {
    PutString(body, name, false);
    PutString(body, value);
  }
  body.insert(body.end(), {0x00, 0x00, 0x09});  // end of object

  // Chunk stream 3, a full message header (time 0, AMF0 command, message
  // stream 0), then the body in chunks of 128 bytes.
  std::vector<uint8_t> message = {0x03, 0, 0, 0,
                                  static_cast<uint8_t>(body.size() >> 16), static_cast<uint8_t>(body.size() >> 8),
                                  static_cast<uint8_t>(body.size()), 0x14, 0, 0, 0, 0};
  for (size_t at = 0; at < body.size(); at += kChunkBytes) {
    if (at > 0) message.push_back(0xC3);
    message.insert(message.end(), body.begin() + at, body.begin() + std::min(body.size(), at + kChunkBytes));
  }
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
  // C0 and C1 in; S0, S1 and S2 (C1 echoed) out; C2 in. A publishing
  // client checks none of it.
  std::vector<uint8_t> hello(1 + kHandshakeBytes);
  if (!loopback::ReadAll(connection, hello.data(), hello.size(), kReadMs)) return;
  std::vector<uint8_t> answer(1 + 2 * kHandshakeBytes, 0);
  answer[0] = 0x03;
  std::copy(hello.begin() + 1, hello.end(), answer.begin() + 1 + kHandshakeBytes);
  if (!loopback::WriteAll(connection, answer.data(), answer.size())) return;
  if (!loopback::ReadAll(connection, hello.data(), kHandshakeBytes, kReadMs)) return;

  // The connect command, whatever it holds, then the refusal.
  uint8_t buffer[4096];
  if (loopback::ReadSome(connection, buffer, sizeof buffer, kReadMs) <= 0) return;
  const std::vector<uint8_t> refusal = ErrorStatus(description_);
  if (!loopback::WriteAll(connection, refusal.data(), refusal.size())) return;
  refused_ = true;
  // Until the client has read it and hung up: closing earlier, with its
  // bytes unread here, could reset the connection before it reads ours.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadMs);
  while (!stop_ && std::chrono::steady_clock::now() < until &&
         loopback::ReadSome(connection, buffer, sizeof buffer, kSliceMs) != 0) {
  }
}

}  // namespace lumeno::test
