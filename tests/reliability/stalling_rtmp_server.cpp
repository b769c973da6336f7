// The RTMP side of StallingRtmpServer: just enough of the protocol for a
// publishing client to reach the stream (a client without a server's digest
// to check takes any handshake bytes), then the stall.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "reliability/silent_listener.h"

namespace lumeno::test {
namespace {

constexpr int kHandshakeBytes = 1536;
constexpr int kPollMs = 50;
constexpr uint8_t kCommandMessage = 0x14;  // AMF0
constexpr uint32_t kLargestMessage = 0xFFFFFF;
constexpr int kReceiveBufferBytes = 32768;
// Unread bytes that did not grow for this long: the client's writes block.
constexpr auto kFullAfter = std::chrono::milliseconds(300);

using Bytes = std::vector<uint8_t>;

void AmfString(Bytes& out, const std::string& text) {
  out.push_back(0x02);
  out.push_back(uint8_t(text.size() >> 8));
  out.push_back(uint8_t(text.size()));
  out.insert(out.end(), text.begin(), text.end());
}

void AmfNumber(Bytes& out, double value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  out.push_back(0x00);
  for (int shift = 56; shift >= 0; shift -= 8) out.push_back(uint8_t(bits >> shift));
}

// An object of string properties.
void AmfObject(Bytes& out, const std::vector<std::pair<std::string, std::string>>& properties) {
  out.push_back(0x03);
  for (const auto& [name, value] : properties) {
    out.push_back(uint8_t(name.size() >> 8));
    out.push_back(uint8_t(name.size()));
    out.insert(out.end(), name.begin(), name.end());
    AmfString(out, value);
  }
  out.insert(out.end(), {0x00, 0x00, 0x09});
}

// A message header of chunk stream 3 (fmt 0, timestamp 0, stream 0) for a
// command of `length` bytes.
void MessageHeader(Bytes& out, uint32_t length) {
  out.insert(out.end(), {0x03, 0x00, 0x00, 0x00, uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length),
                         kCommandMessage, 0x00, 0x00, 0x00, 0x00});
}

// One command message, cut into the default 128-byte chunks.
void Command(Bytes& out, const Bytes& body) {
  MessageHeader(out, uint32_t(body.size()));
  for (size_t offset = 0; offset < body.size(); offset += 128) {
    if (offset != 0) out.push_back(0xC3);
    out.insert(out.end(), body.begin() + long(offset), body.begin() + long(std::min(body.size(), offset + 128)));
  }
}

// The answers to connect (transaction 1) and createStream (4, after
// releaseStream and FCPublish), and the publish's start. A client handles
// each before it reads the next, so they can go at once.
Bytes PublishAnswers() {
  Bytes out, body;
  AmfString(body, "_result");
  AmfNumber(body, 1);
  AmfObject(body, {{"fmsVer", "FMS/3,0,1,123"}});
  AmfObject(body, {{"level", "status"}, {"code", "NetConnection.Connect.Success"}});
  Command(out, body);
  body.clear();
  AmfString(body, "_result");
  AmfNumber(body, 4);
  body.push_back(0x05);  // null
  AmfNumber(body, 1);
  Command(out, body);
  body.clear();
  AmfString(body, "onStatus");
  AmfNumber(body, 0);
  body.push_back(0x05);
  AmfObject(body, {{"level", "status"}, {"code", "NetStream.Publish.Start"}, {"description", "publishing"}});
  Command(out, body);
  return out;
}

}  // namespace

StallingRtmpServer::StallingRtmpServer(Stall stall, uint64_t readBytes) : stall_(stall), readBytes_(readBytes) {
  listener_ = loopback::Listen(&port_, kReceiveBufferBytes);
  if (port_ != 0) thread_ = std::thread([this] { Serve(); });
}

StallingRtmpServer::~StallingRtmpServer() {
  closing_ = true;
  if (thread_.joinable()) thread_.join();
  loopback::Close(listener_);
}

void StallingRtmpServer::Serve() {
  intptr_t client = -1;
  while (!closing_ && client < 0) client = loopback::Accept(listener_, kPollMs);
  if (client < 0) return;
  uint8_t buffer[16384];
  // Reads `count` bytes, or all that comes when `count` is 0, until the
  // stream reaches `readBytes_` (for the stream's data). False at the end.
  auto read = [&](uint64_t count) {
    uint64_t got = 0;
    while (!closing_ && got < count) {
      const int n = loopback::Receive(client, buffer, int(std::min<uint64_t>(sizeof buffer, count - got)), kPollMs);
      if (n < 0) return false;
      got += uint64_t(n);
    }
    return got >= count;
  };
  Bytes hello(1 + 2 * kHandshakeBytes, 0);
  hello[0] = 0x03;
  const Bytes answers = PublishAnswers();
  if (read(1 + kHandshakeBytes) && loopback::SendAll(client, hello.data(), int(hello.size())) &&
      read(kHandshakeBytes) && loopback::SendAll(client, answers.data(), int(answers.size())) && read(readBytes_)) {
    if (stall_ == Stall::kAnnouncesLargeMessage) {
      Bytes announcement;
      MessageHeader(announcement, kLargestMessage);
      loopback::SendAll(client, announcement.data(), int(announcement.size()));
    }
    int pending = -1;
    auto grown = std::chrono::steady_clock::now();
    while (!closing_) {
      if (stall_ == Stall::kStopsReading) {
        const int now = loopback::Pending(client);
        if (now != pending) grown = std::chrono::steady_clock::now();
        pending = now;
        if (std::chrono::steady_clock::now() - grown >= kFullAfter) stalled_ = true;
      } else {
        stalled_ = true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
  }
  loopback::Close(client);
}

}  // namespace lumeno::test
