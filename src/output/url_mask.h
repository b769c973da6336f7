// Printable form of an output URL, and the secrets that it carries.
#pragma once

#include <string>
#include <vector>

namespace lumeno {

// The URL as messages may show it. FFmpeg takes whatever comes before the
// first ':' for the protocol and skips up to two '/' after it, so
// "rtmp:host/app/key" and "rtmp:/host/app/key" stream as "rtmp://host/app/key"
// does. For every such network URL, "****" replaces:
// - the password of "user:password@" in the authority (or the whole user
//   part when it has no password: a token);
// - for the RTMP protocols (rtmp, rtmps, rtmpt, rtmpe, rtmpte, rtmpts),
//   the stream name that FFmpeg splits off after the application, and for
//   every protocol the last non-empty path element, '\' counting as a
//   separator as '/' does;
// - every value of the query (srt's streamid and passphrase, tokens), and
//   the fragment.
// File names (no protocol, a drive letter, or file:) are shown as they are.
// `secrets`, when given, receives the text of each hidden part (and of the
// stream name as FFmpeg sends it), for masking in free text.
std::string MaskUrl(const std::string& url, std::vector<std::string>* secrets = nullptr);

}  // namespace lumeno
