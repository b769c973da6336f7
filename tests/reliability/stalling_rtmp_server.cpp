// The RTMP side of StallingRtmpServer: just enough of the protocol for a
// publishing client to reach the stream (a client without a server's digest
// to check takes any handshake bytes), then the stall.
#include <algorithm>
#include <chrono>
#include <cstdint>

#include "reliability/fake_rtmp.h"
#include "reliability/loopback_socket.h"
#include "reliability/silent_listener.h"

namespace lumeno::test {
namespace {

using rtmp::Bytes;

constexpr int kPollMs = 50;
constexpr int kHandshakeMs = 10000;
constexpr uint32_t kLargestMessage = 0xFFFFFF;
constexpr int kReceiveBufferBytes = 32768;
// Unread bytes that did not grow for this long: the client's writes block.
constexpr auto kFullAfter = std::chrono::milliseconds(300);

// The answers to connect (transaction 1) and createStream (4, after
// releaseStream and FCPublish), and the publish's start. A client handles
// each before it reads the next, so they can go at once.
Bytes PublishAnswers() {
  using namespace rtmp;
  Bytes out, body;
  AmfString(body, "_result");
  AmfNumber(body, 1);
  AmfObject(body, {{"fmsVer", "FMS/3,0,1,123"}});
  AmfObject(body, {{"level", "status"}, {"code", "NetConnection.Connect.Success"}});
  Command(out, body);
  body.clear();
  AmfString(body, "_result");
  AmfNumber(body, 4);
  AmfNull(body);
  AmfNumber(body, 1);
  Command(out, body);
  body.clear();
  AmfString(body, "onStatus");
  AmfNumber(body, 0);
  AmfNull(body);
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
  intptr_t client = loopback::kNoSocket;
  while (!closing_ && client == loopback::kNoSocket) client = loopback::Accept(listener_, kPollMs);
  if (client == loopback::kNoSocket) return;
  uint8_t buffer[16384];
  // Reads and drops `count` bytes of the stream, for as long as it takes
  // (the stop cuts it short). False at the end.
  auto read = [&](uint64_t count) {
    uint64_t got = 0;
    while (!closing_ && got < count) {
      const long n = loopback::Receive(client, buffer, size_t(std::min<uint64_t>(sizeof buffer, count - got)), kPollMs);
      if (n < 0) return false;
      got += uint64_t(n);
    }
    return got >= count;
  };
  const Bytes answers = PublishAnswers();
  if (rtmp::AnswerHandshake(client, kHandshakeMs, closing_) &&
      loopback::WriteAll(client, answers.data(), answers.size()) && read(readBytes_)) {
    if (stall_ == Stall::kAnnouncesLargeMessage) {
      Bytes announcement;
      rtmp::CommandHeader(announcement, kLargestMessage);
      loopback::WriteAll(client, announcement.data(), announcement.size());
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
