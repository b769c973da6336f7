#include "output/ffmpeg_log.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <mutex>
#include <set>

extern "C" {
#include <libavutil/log.h>
}

namespace lumeno {

namespace {

constexpr char kMask[] = "****";

// Longer secrets first, so that one that holds another is replaced whole.
struct LongerFirst {
  bool operator()(const std::string& a, const std::string& b) const {
    return a.size() != b.size() ? a.size() > b.size() : a < b;
  }
};

struct Registry {
  std::mutex lock;
  std::multiset<std::string, LongerFirst> secrets;  // one entry per output that registered it
};

// Never destroyed: FFmpeg's threads may log while the process exits.
Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

std::atomic<LogTextWriter> textWriter{nullptr};

void ForwardToFfmpeg(int level, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  av_log_default_callback(nullptr, level, format, arguments);
  va_end(arguments);
}

// Whether the next message starts a line (and so gets its "[name @ ptr]"
// prefix); kept under its lock as FFmpeg's own callback keeps its own.
std::mutex lineLock;
int atLineStart = 1;

void MaskingCallback(void* context, int level, const char* format, va_list arguments) {
  // FFmpeg's default filtering; the bits above the level are a colour tint.
  if ((level >= 0 ? (level & 0xff) : level) > av_log_get_level()) return;

  std::lock_guard<std::mutex> guard(lineLock);
  std::string text(1024, '\0');
  va_list again;
  va_copy(again, arguments);
  const int lineStart = atLineStart;
  // AV_LOG_QUIET: no "[level]" tag here; the default callback adds it.
  int length = av_log_format_line2(context, AV_LOG_QUIET, format, arguments, text.data(),
                                   static_cast<int>(text.size()), &atLineStart);
  if (length >= static_cast<int>(text.size())) {
    text.assign(static_cast<size_t>(length) + 1, '\0');
    atLineStart = lineStart;
    length = av_log_format_line2(context, AV_LOG_QUIET, format, again, text.data(),
                                 static_cast<int>(text.size()), &atLineStart);
  }
  va_end(again);
  if (length < 0) return;
  text.resize(std::min(static_cast<size_t>(length), text.size()));
  text = MaskRegisteredSecrets(std::move(text));

  if (LogTextWriter writer = textWriter.load()) {
    writer(level, text.c_str());
  } else {
    ForwardToFfmpeg(level, "%s", text.c_str());
  }
}

}  // namespace

LogSecrets::LogSecrets() { InstallFfmpegLogMask(); }

LogSecrets::~LogSecrets() {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  for (const std::string& secret : secrets_) registry.secrets.erase(registry.secrets.find(secret));
}

void LogSecrets::Add(const std::vector<std::string>& secrets) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  for (const std::string& secret : secrets) {
    if (secret.size() < kShortestLogSecret) continue;
    secrets_.push_back(secret);
    registry.secrets.insert(secret);
  }
}

std::string MaskRegisteredSecrets(std::string text) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  for (const std::string& secret : registry.secrets) {
    for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + sizeof kMask - 1))
      text.replace(at, secret.size(), kMask);
  }
  return text;
}

void InstallFfmpegLogMask() {
  static std::once_flag installed;
  std::call_once(installed, [] { av_log_set_callback(MaskingCallback); });
}

void QuietFfmpegLog() { av_log_set_level(AV_LOG_QUIET); }

void SetLogTextWriter(LogTextWriter writer) { textWriter.store(writer); }

}  // namespace lumeno
