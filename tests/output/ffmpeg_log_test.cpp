// FFmpeg's own log lines pass through the mask of the open outputs'
// secrets: what a server echoes, the host names and URLs that FFmpeg fails
// to open, with FFmpeg's level filtering and "[name @ ptr]" prefixes kept.
#include <gtest/gtest.h>

#include <cstdarg>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "output/ffmpeg_log.h"
#include "output/output_test_support.h"
#include "output/url_mask.h"

namespace lumeno {
namespace {

// Something that FFmpeg names in its prefix, as its protocols are.
struct Named {
  const AVClass* avClass;
};
AVClass RtmpClass() {
  AVClass avClass = {};
  avClass.class_name = "rtmp";
  avClass.item_name = av_default_item_name;
  avClass.version = LIBAVUTIL_VERSION_INT;
  return avClass;
}
const AVClass kRtmpClass = RtmpClass();

class FfmpegLog : public ::testing::Test {
 protected:
  ~FfmpegLog() override { av_log_set_level(AV_LOG_INFO); }

  std::string Written() const { return written_.Text(); }
  // "[rtmp @ ptr] ", as FFmpeg prints the pointer.
  std::string Prefix() { return Format(&rtmp_, "%s", ""); }

  static std::string Format(void* context, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    char line[256];
    int atLineStart = 1;
    av_log_format_line2(context, AV_LOG_QUIET, format, arguments, line, sizeof line, &atLineStart);
    va_end(arguments);
    return line;
  }

  const test::FfmpegLogCapture written_;
  Named rtmp_{&kRtmpClass};
};

struct LineCase {
  const char* url;
  const char* logged;  // one FFmpeg message, from the rtmp context
  const char* shown;   // what reaches standard error after the prefix
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << '"' << c.url << '"'; }

class FfmpegLogLine : public FfmpegLog, public ::testing::WithParamInterface<LineCase> {};

TEST_P(FfmpegLogLine, HidesTheOpenOutputsSecrets) {
  const LineCase& c = GetParam();
  std::vector<std::string> secrets;
  MaskUrl(c.url, &secrets);
  LogSecrets registered;
  registered.Add(secrets);
  av_log(&rtmp_, AV_LOG_ERROR, "%s", c.logged);
  EXPECT_EQ(Written(), Prefix() + c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, FfmpegLogLine,
    ::testing::Values(
        LineCase{"rtmp://127.0.0.1:1935/live/SECRETKEY123", "Server error: Stream SECRETKEY123 is already publishing\n",
                 "Server error: Stream **** is already publishing\n"},
        // FFmpeg publishes "k.flv" as "k"; the server names what it got.
        LineCase{"rtmp:/127.0.0.1:1935/live/SECRETKEY123.flv", "Server error: Stream SECRETKEY123 is busy\n",
                 "Server error: Stream **** is busy\n"},
        LineCase{"rtmp://127.0.0.1\\live\\SECRETKEY123",
                 "Failed to resolve hostname 127.0.0.1\\live\\SECRETKEY123: Name or service not known\n",
                 "Failed to resolve hostname 127.0.0.1\\live\\****: Name or service not known\n"},
        LineCase{"srt://127.0.0.1:9000?streamid=#!::r=live/STREAMID1,m=publish&passphrase=PASSPHRASE2",
                 "Connection to srt://127.0.0.1:9000?streamid=#!::r=live/STREAMID1,m=publish&passphrase=PASSPHRASE2 "
                 "failed: Input/output error\n",
                 "Connection to srt://127.0.0.1:9000?streamid=****&passphrase=**** failed: Input/output error\n"},
        LineCase{"rtmp://user:PASSWORD9@host/app/inst/mp4:dir/KEY.mp4", "user PASSWORD9 playpath mp4:dir/KEY.mp4\n",
                 "user **** playpath ****\n"}));

// Each output's secrets are masked until it lets go of them; a secret that
// holds another is replaced whole.
TEST_F(FfmpegLog, SecretsLastAsLongAsTheirRegistration) {
  std::optional<LogSecrets> first(std::in_place);
  first->Add({"SECRET12", "abc"});
  {
    LogSecrets longer;
    longer.Add({"SECRET12345"});
    LogSecrets same;
    same.Add({"SECRET12"});
    EXPECT_EQ(MaskRegisteredSecrets("a SECRET12345 b SECRET12 abc"), "a **** b **** abc");
  }
  EXPECT_EQ(MaskRegisteredSecrets("SECRET12345 SECRET12"), "****345 ****");
  first.reset();
  EXPECT_EQ(MaskRegisteredSecrets("SECRET12"), "SECRET12");
}

// Messages above FFmpeg's level are dropped; a line written in pieces gets
// its prefix once.
TEST_F(FfmpegLog, KeepsFfmpegsLevelAndLinePrefix) {
  av_log_set_level(AV_LOG_ERROR);
  av_log(&rtmp_, AV_LOG_INFO, "not shown\n");
  av_log(&rtmp_, AV_LOG_ERROR, "first ");
  av_log(&rtmp_, AV_LOG_ERROR, "piece\n");
  av_log(nullptr, AV_LOG_FATAL, "no context\n");
  av_log_set_level(AV_LOG_QUIET);
  av_log(&rtmp_, AV_LOG_PANIC, "quiet\n");
  EXPECT_EQ(Written(), Prefix() + "first piece\nno context\n");
}

// Outputs open and close while others log from their own threads.
TEST_F(FfmpegLog, SessionsLogAtOnce) {
  constexpr int kThreads = 4;
  constexpr int kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, this] {
      const std::string key = "session" + std::to_string(t) + "key";
      LogSecrets registered;
      registered.Add({key});
      for (int i = 0; i < kLines; ++i) {
        LogSecrets passing;
        passing.Add({"passing" + std::to_string(t) + "-" + std::to_string(i)});
        av_log(&rtmp_, AV_LOG_ERROR, "Server error: Stream %s is already publishing\n", key.c_str());
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  const std::string text = Written();
  EXPECT_EQ(text.find("key"), std::string::npos);
  const std::string line = Prefix() + "Server error: Stream **** is already publishing\n";
  size_t lines = 0;
  for (size_t at = 0; (at = text.find(line, at)) != std::string::npos; at += line.size()) ++lines;
  EXPECT_EQ(lines, size_t{kThreads * kLines});
  EXPECT_EQ(text.size(), lines * line.size());
}

}  // namespace
}  // namespace lumeno
