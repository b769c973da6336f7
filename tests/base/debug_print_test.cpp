#include "base/debug_print.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace lumeno {
namespace {

// A temporary stream to print into, and the level restored afterwards.
class DebugPrintTest : public testing::Test {
 protected:
  void SetUp() override {
    savedLevel_ = debugLevel.load();
    stream_ = std::tmpfile();
    ASSERT_NE(stream_, nullptr);
  }
  void TearDown() override {
    if (stream_ != nullptr) {
      std::fclose(stream_);
    }
    debugLevel.store(savedLevel_);
  }

  std::string Written() {
    std::fflush(stream_);
    std::rewind(stream_);
    std::string text;
    char chunk[4096];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, stream_)) > 0) {
      text.append(chunk, got);
    }
    return text;
  }

  FILE* stream_ = nullptr;

 private:
  int32_t savedLevel_ = 0;
};

TEST_F(DebugPrintTest, LevelStartsAtLargestValue) {
  EXPECT_EQ(debugLevel.load(), INT32_MAX);
}

struct LevelCase {
  int32_t debugLevel;
  int32_t messageLevel;
  bool printed;
};

TEST_F(DebugPrintTest, PrintsOnlyUpToTheLevel) {
  const LevelCase cases[] = {
      {INT32_MAX, 1, true},        {INT32_MAX, INT32_MAX, true}, {0, 1, false},
      {0, 0, true},                {1, 1, true},                 {4, 4, true},
      {4, 5, false},               {3, INT32_MAX, false},        {INT32_MAX - 1, INT32_MAX, false},
  };
  for (const LevelCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "debugLevel " << c.debugLevel << ", level " << c.messageLevel);
    ASSERT_EQ(std::fseek(stream_, 0, SEEK_END), 0);
    const long before = std::ftell(stream_);
    debugLevel.store(c.debugLevel);
    const int result = DebugPrint(c.messageLevel, stream_, "session #%d: %s\n", 7, "grab");
    std::fflush(stream_);
    const long after = std::ftell(stream_);
    const int expected = c.printed ? static_cast<int>(sizeof "session #7: grab\n" - 1) : 0;
    EXPECT_EQ(result, expected);
    EXPECT_EQ(after - before, expected);
  }
}

TEST_F(DebugPrintTest, FormatsTheWholeMessage) {
  DebugPrint(1, stream_, "%s %d %lld %u %s\n", "Capture session", -3, -9000000000LL, 4000000000u,
             "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(Written(), "Capture session -3 -9000000000 4000000000 \xC3\xA9t\xC3\xA9\n");
}

TEST_F(DebugPrintTest, UnleveledPrintIgnoresTheLevel) {
  debugLevel.store(0);
  EXPECT_EQ(DebugPrint(1, stream_, "leveled\n"), 0);
  EXPECT_EQ(DebugPrintUnleveled(stream_, "unleveled %d\n", 46), 13);
  EXPECT_EQ(Written(), "unleveled 46\n");
}

// Several threads on one stream: every message must come out whole.
TEST_F(DebugPrintTest, MessagesFromThreadsStayWhole) {
  constexpr int kThreads = 4;
  constexpr int kMessages = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      for (int m = 0; m < kMessages; ++m) {
        DebugPrint(1, stream_, "thread %d message %04d %s end\n", t, m,
                   "some words to make the line long enough to interleave");
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  const std::string text = Written();
  std::vector<int> next(kThreads, 0);
  size_t start = 0;
  int lines = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    const std::string line = text.substr(start, end - start);
    int t = -1;
    int m = -1;
    char words[128] = {};
    ASSERT_EQ(std::sscanf(line.c_str(), "thread %d message %d %127[^\n]", &t, &m, words), 3) << line;
    ASSERT_TRUE(t >= 0 && t < kThreads) << line;
    EXPECT_EQ(m, next[t]++) << line;
    EXPECT_STREQ(words, "some words to make the line long enough to interleave end") << line;
    start = end + 1;
    ++lines;
  }
  EXPECT_EQ(lines, kThreads * kMessages);
}

struct FormatCase {
  size_t capacity;
  int expectedResult;
  const char* expectedText;
};

TEST(FormatTextTest, FitsOrFailsWithEmptyBuffer) {
  // "session_12.txt" is 14 characters and needs 15 with its terminator.
  const FormatCase cases[] = {
      {1024, 14, "session_12.txt"},
      {15, 14, "session_12.txt"},
      {14, -1, ""},
      {1, -1, ""},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "capacity " << c.capacity);
    char buffer[1024];
    std::fill(std::begin(buffer), std::end(buffer), 'x');
    EXPECT_EQ(FormatText(buffer, c.capacity, "session_%d.txt", 12), c.expectedResult);
    EXPECT_STREQ(buffer, c.expectedText);
  }
}

TEST(FormatTextTest, ZeroCapacityFailsWithoutWriting) {
  char buffer[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(FormatText(buffer, 0, "%d", 1), -1);
  EXPECT_EQ(buffer[0], 'x');
}

TEST(ScanTextTest, ReadsLikeScanf) {
  int value = 42;
  EXPECT_EQ(ScanText("17", "%d", &value), 1);
  EXPECT_EQ(value, 17);

  value = 42;
  EXPECT_EQ(ScanText("abc", "%d", &value), 0);
  EXPECT_EQ(value, 42);

  EXPECT_EQ(ScanText("", "%d", &value), EOF);
  EXPECT_EQ(value, 42);

  long long big = 0;
  int second = 0;
  EXPECT_EQ(ScanText("0x10 -9000000000", "%lli", &big), 1);
  EXPECT_EQ(big, 16);
  EXPECT_EQ(ScanText("-9000000000 5", "%lli %d", &big, &second), 2);
  EXPECT_EQ(big, -9000000000LL);
  EXPECT_EQ(second, 5);
}

}  // namespace
}  // namespace lumeno
