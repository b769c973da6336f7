// FFmpeg's own log lines, with the secrets of the outputs that are open
// replaced by "****" before they are written. FFmpeg prints what a server
// says (an RTMP server's error may name the stream key) and the URLs that
// it fails to open, at its default level.
#pragma once

#include <string>
#include <vector>

namespace lumeno {

// Registers secrets (the hidden parts that MaskUrl hands back) for as long
// as it lives. The first one installs the masking log callback, once for
// the process. Secrets shorter than kShortestLogSecret characters cannot be
// told from ordinary text and are not looked for in log lines.
class LogSecrets {
 public:
  static constexpr size_t kShortestLogSecret = 4;

  LogSecrets();
  ~LogSecrets();
  LogSecrets(const LogSecrets&) = delete;
  LogSecrets& operator=(const LogSecrets&) = delete;

  void Add(const std::vector<std::string>& secrets);

 private:
  std::vector<std::string> secrets_;
};

// `text` with every registered secret replaced by "****", the longest first.
std::string MaskRegisteredSecrets(std::string text);

// Installs the masking callback (what the first LogSecrets does). It takes
// FFmpeg's level filtering, formats each message with its "[name @ ptr]"
// prefix, masks it, and hands it to FFmpeg's default callback, which writes
// it to standard error with its colours and its collapsing of repeated
// lines.
void InstallFfmpegLogMask();

// Sets FFmpeg's level to quiet, for the whole process: "-debug_info" leaves
// the output to Lumeno's own debug levels.
void QuietFfmpegLog();

// Where the masked messages go instead of FFmpeg's default callback; null
// restores that. For tests, which read what would be written.
using LogTextWriter = void (*)(int level, const char* text);
void SetLogTextWriter(LogTextWriter writer);

}  // namespace lumeno
