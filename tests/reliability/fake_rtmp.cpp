#include "reliability/fake_rtmp.h"

#include <algorithm>
#include <cstring>

#include "reliability/loopback_socket.h"

namespace lumeno::test::rtmp {

namespace {

constexpr size_t kHandshakeBytes = 1536;
constexpr size_t kChunkBytes = 128;  // RTMP's chunk size until one is set
constexpr uint8_t kCommandMessage = 0x14;  // AMF0

void PutName(Bytes& out, const std::string& text) {
  out.push_back(static_cast<uint8_t>(text.size() >> 8));
  out.push_back(static_cast<uint8_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
}

}  // namespace

bool AnswerHandshake(intptr_t socket, int timeoutMs, const std::atomic<bool>& stop) {
  Bytes hello(1 + kHandshakeBytes);
  if (!loopback::ReadAll(socket, hello.data(), hello.size(), timeoutMs, stop)) return false;
  Bytes answer(1 + 2 * kHandshakeBytes, 0);
  answer[0] = 0x03;
  std::copy(hello.begin() + 1, hello.end(), answer.begin() + 1 + kHandshakeBytes);
  return loopback::WriteAll(socket, answer.data(), answer.size()) &&
         loopback::ReadAll(socket, hello.data(), kHandshakeBytes, timeoutMs, stop);
}

void AmfString(Bytes& out, const std::string& text) {
  out.push_back(0x02);
  PutName(out, text);
}

void AmfNumber(Bytes& out, double value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  out.push_back(0x00);
  for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(bits >> shift));
}

void AmfNull(Bytes& out) { out.push_back(0x05); }

void AmfObject(Bytes& out, const Properties& properties) {
  out.push_back(0x03);
  for (const auto& [name, value] : properties) {
    PutName(out, name);
    AmfString(out, value);
  }
  out.insert(out.end(), {0x00, 0x00, 0x09});  // end of object
}

void CommandHeader(Bytes& out, uint32_t length) {
  out.insert(out.end(), {0x03, 0x00, 0x00, 0x00, static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 8),
                         static_cast<uint8_t>(length), kCommandMessage, 0x00, 0x00, 0x00, 0x00});
}

void Command(Bytes& out, const Bytes& body) {
  CommandHeader(out, static_cast<uint32_t>(body.size()));
  for (size_t at = 0; at < body.size(); at += kChunkBytes) {
    if (at != 0) out.push_back(0xC3);  // the next chunk of chunk stream 3
    out.insert(out.end(), body.begin() + static_cast<long>(at),
               body.begin() + static_cast<long>(std::min(body.size(), at + kChunkBytes)));
  }
}

}  // namespace lumeno::test::rtmp
