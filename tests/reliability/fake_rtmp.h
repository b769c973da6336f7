// The pieces of RTMP that the tests' fake servers say: the server's side of
// the handshake and AMF0 command messages in the default 128-byte chunks.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace lumeno::test::rtmp {

using Bytes = std::vector<uint8_t>;
using Properties = std::vector<std::pair<std::string, std::string>>;

// C0 and C1 in; S0, S1 and S2 (C1 echoed) out; C2 in. A publishing client
// checks none of it. Each read waits up to `timeoutMs`; `stop` cuts it short.
bool AnswerHandshake(intptr_t socket, int timeoutMs, const std::atomic<bool>& stop);

void AmfString(Bytes& out, const std::string& text);
void AmfNumber(Bytes& out, double value);
void AmfNull(Bytes& out);
// An object of string properties.
void AmfObject(Bytes& out, const Properties& properties);

// The header of a command message of `length` bytes on chunk stream 3
// (a full header: timestamp 0, AMF0 command, message stream 0).
void CommandHeader(Bytes& out, uint32_t length);
// One command message with `body`, cut into chunks.
void Command(Bytes& out, const Bytes& body);

}  // namespace lumeno::test::rtmp
