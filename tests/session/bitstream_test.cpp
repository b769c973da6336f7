// Sessions with the encoder: the "-out" file holds the elementary stream.
#include <cstdio>
#include <string>

#include "session/capture_session.h"
#include "session/session_harness.h"
#include "session/video_probe.h"

namespace lumeno::test {
namespace {

// Runs whole capture sessions with the encoder switched on and judges them from outside: by exit
// code, start-up report, session log and what a probe reads back from the "-out" file. The
// parameterized tests vary the codec and the number of frames the encoder holds back, the others
// the size and the source. The last test bypasses the session runner and calls the encode loop
// directly on session data it fills by hand.
struct CodecCase {
  const char* option;
  const char* probedName;
  const char* file;
  friend void PrintTo(const CodecCase& c, std::ostream* os) { *os << c.option; }
};

class ElementaryStreamTest : public SessionTest, public ::testing::WithParamInterface<CodecCase> {};

TEST_P(ElementaryStreamTest, FfprobeReadsEveryFrame) {
  const std::string out = Path(GetParam().file);
  const SessionResult result = RunSession({"-n", "8", "-rt_capture", OwnProcessId(), "-enc_texture", "-enc_codec",
                                           GetParam().option, "-out", out});
  ASSERT_EQ(result.exitCode, 0u) << result.log;

  const VideoProbe probe = ProbeVideo(out);
  // Stops here on an unreadable stream, since codec, size and frame count would then only add
  // misleading failures.
  ASSERT_TRUE(probe.readable) << out;
  EXPECT_EQ(probe.codec, GetParam().probedName);
  EXPECT_EQ(probe.width, 320);
  EXPECT_EQ(probe.height, 240);
  EXPECT_EQ(probe.frames, 8);
  EXPECT_EQ(StartReport(), 0);
}

INSTANTIATE_TEST_SUITE_P(Codecs, ElementaryStreamTest,
                         ::testing::Values(CodecCase{"h264", "h264", "stream.h264"},
                                           CodecCase{"hevc", "hevc", "stream.hevc"}),
                         [](const auto& info) { return std::string(info.param.option); });

TEST_F(SessionTest, AllocationSizeIsTheEncodedSize) {
  const std::string out = Path("small.h264");
  ASSERT_EQ(RunSession({"-n", "3", "-rt_capture", OwnProcessId(), "-alloc", "160", "96", "-enc_texture", "-out", out})
                .exitCode,
            0u);
  const VideoProbe probe = ProbeVideo(out);
  // The target is the same process that gives 320x240 without "-alloc", so 160x96 can only come
  // from the allocation size.
  EXPECT_EQ(probe.width, 160);
  EXPECT_EQ(probe.height, 96);
  EXPECT_EQ(probe.frames, 3);
}

class HeldBackFramesTest : public SessionTest, public ::testing::WithParamInterface<int> {};

// The encoder answers "not ready" for the first frames; the drain after the
// end of the sequence still delivers all of them.
TEST_P(HeldBackFramesTest, DrainDeliversEveryFrame) {
  // The controls have to be set before the session starts, because the delay must hold from the
  // first frame on.
  SetControls("target_size=320x240;encoder_delay=" + std::to_string(GetParam()));
  const std::string out = Path("held.h264");
  const SessionResult result = RunSession({"-n", "6", "-rt_capture", OwnProcessId(), "-enc_texture", "-out", out});
  ASSERT_EQ(result.exitCode, 0u) << result.log;
  EXPECT_EQ(ProbeVideo(out).frames, 6);
}

// The delay of 6 equals the session's frame count, so there the drain alone has to supply the
// whole stream.
INSTANTIATE_TEST_SUITE_P(Delays, HeldBackFramesTest, ::testing::Values(1, 4, 6));

TEST_F(SessionTest, DisplayCaptureEncodesWithTheSizeTheCaptureChose) {
  const std::string out = Path("display.h264");
  const SessionResult result =
      RunSession({"-n", "3", "-display_num", "2", "-alloc", "320", "180", "-enc_texture", "-out", out});
  ASSERT_EQ(result.exitCode, 0u) << result.log;
  const VideoProbe probe = ProbeVideo(out);
  EXPECT_EQ(probe.width, 320);
  EXPECT_EQ(probe.height, 180);
  EXPECT_EQ(probe.frames, 3);
}

TEST_F(SessionTest, EncoderStatisticsFollowTheSession) {
  const SessionResult result =
      RunSession({"-n", "3", "-rt_capture", OwnProcessId(), "-enc_texture", "-out", Path("s.h264")});
  ASSERT_EQ(result.exitCode, 0u) << result.log;
  EXPECT_NE(result.log.find("STATISTIC for VEXO_STATISTIC_TYPE::TOTAL_ENCODE\n"), std::string::npos) << result.log;
  EXPECT_NE(result.log.find("STATISTIC for VEXO_STATISTIC_TYPE::TOTAL_CAPTURE\n"), std::string::npos) << result.log;
}

// Without its frame semaphore the encode loop cannot wait for frames: it
// says so in exactly its own words and ends the session's tasks.
TEST_F(SessionTest, EncodeLoopWithoutItsSemaphoreFails) {
  SessionOptions options = ParseSession({"-rt_capture", OwnProcessId(), "-enc_texture"});
  SessionData data;
  // The data keeps plain pointers to the run context and the options, so both must outlive the
  // loop call.
  data.run = &run_;
  data.options = &options;
  data.utils = LoadSoftvexo();
  ASSERT_EQ(data.utils->CreateInstance(VEXO_IID_IENCODE, data.encoder.Receive()), VEXO_STATUS_OK);
  const std::string logPath = Path("encode.log");
  data.log = std::fopen(logPath.c_str(), "w");
  ASSERT_NE(data.log, nullptr);
  EXPECT_EQ(EncodeLoop(&data), -16);
  // Closing flushes the buffered text, so it must come before the file is read back.
  std::fclose(data.log);
  data.log = nullptr;
  // Compares the whole file, so a trailing newline or a second message would fail too.
  EXPECT_EQ(ReadText(logPath), "WaitForSingleObject failed");
  EXPECT_TRUE(data.sessionStop.load());
}

}  // namespace
}  // namespace lumeno::test
