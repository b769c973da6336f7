// StartStreaming, StopStreaming and GetCaptureStatus through liblumeno.so.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>

#include "interface/lumeno.h"
#include "interface/scoped_controls.h"
#include "interface/start_output.h"
#include "platform/process.h"
#include "support/lumeno_text.h"

namespace lumeno::test {
namespace {

const LumenoChar kUrl[] = LUMENO_TEXT("rtmp://127.0.0.1:1/live/secret-key");

// Texts just inside and just past the copy's limit of 259 units.
const LumenoString& Text(size_t units) {
  static const LumenoString inside(259, LUMENO_TEXT('a'));
  static const LumenoString past(260, LUMENO_TEXT('a'));
  return units == 259 ? inside : past;
}

StreamSettings ProcessSettings() {
  StreamSettings settings = {};
  settings.processId = platform::CurrentProcessId();
  settings.url = kUrl;
  return settings;
}

// Settings refused before the driver runs: it would print its blank lines to
// standard error first.
struct RefusedCase {
  const char* name;
  StreamSettings (*settings)();
  StreamResult expected;
};

const RefusedCase kRefused[] = {
    {"NoUrl", [] { auto s = ProcessSettings(); s.url = nullptr; return s; }, STREAM_RESULT_NO_URL},
    {"EmptyUrl", [] { auto s = ProcessSettings(); s.url = LUMENO_TEXT(""); return s; }, STREAM_RESULT_NO_URL},
    {"AudioDeviceWithAudio",
     [] { auto s = ProcessSettings(); s.captureAudio = 1; s.audioDevice = LUMENO_TEXT("Microphone"); return s; },
     STREAM_RESULT_AUDIO_DEVICE_GIVEN},
    {"NoUrlAndAudioDevice",
     [] { auto s = ProcessSettings(); s.url = nullptr; s.captureAudio = 1; s.audioDevice = LUMENO_TEXT("Mic"); return s; },
     STREAM_RESULT_NO_URL},
    {"NoProcessIdNorName", [] { auto s = ProcessSettings(); s.processId = 0; return s; },
     STREAM_RESULT_INVALID_PARAMETERS},
    // 259 units are copied whole, so the audio check sees the text.
    {"AudioDeviceOf259Units",
     [] { auto s = ProcessSettings(); s.captureAudio = 1; s.audioDevice = Text(259).c_str(); return s; },
     STREAM_RESULT_AUDIO_DEVICE_GIVEN},
    {"AudioDeviceOf260Units",
     [] { auto s = ProcessSettings(); s.captureAudio = 1; s.audioDevice = Text(260).c_str(); return s; },
     STREAM_RESULT_INVALID_PARAMETERS},
    {"UrlOf260Units", [] { auto s = ProcessSettings(); s.url = Text(260).c_str(); return s; },
     STREAM_RESULT_INVALID_PARAMETERS},
    {"ProcessNameOf260Units",
     [] { auto s = ProcessSettings(); s.processId = 0; s.processName = Text(260).c_str(); return s; },
     STREAM_RESULT_INVALID_PARAMETERS},
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

class StartStreamingRefused : public testing::TestWithParam<RefusedCase> {};

TEST_P(StartStreamingRefused, BeforeTheDriverRuns) {
  const StreamSettings settings = GetParam().settings();
  const StartOutput output = StartCapturingOutput(&settings);
  EXPECT_EQ(output.result, GetParam().expected);
  EXPECT_EQ(output.err, "");
  EXPECT_EQ(output.out, "");
  EXPECT_EQ(GetCaptureStatus(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Settings, StartStreamingRefused, testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StartStreaming, NullSettingsGiveInvalidParameters) {
  const StartOutput output = StartCapturingOutput(nullptr);
  EXPECT_EQ(output.result, STREAM_RESULT_INVALID_PARAMETERS);
  EXPECT_EQ(output.err, "");
  EXPECT_EQ(GetCaptureStatus(), 0u);
  // Nothing was left running.
  EXPECT_EQ(StopStreaming(), STREAM_RESULT_OK);
}

TEST(StartStreaming, UrlTooLongInUtf8IsRejectedByTheOptionParser) {
  // 200 units, but 600 bytes in UTF-8.
  const LumenoString url(200, LUMENO_TEXT('\u20AC'));
  StreamSettings settings = ProcessSettings();
  settings.url = url.c_str();
  const StartOutput output = StartCapturingOutput(&settings);
  EXPECT_EQ(output.result, STREAM_RESULT_INVALID_PARAMETERS);
  EXPECT_NE(output.err.find("ERROR: Incorrect command line parameters!\n"), std::string::npos) << output.err;
}

TEST(StartStreaming, SdkOfWrongVersionGivesSdkNotFound) {
  const ScopedControls controls("version=0.37.0");
  const StreamSettings settings = ProcessSettings();
  const StartOutput output = StartCapturingOutput(&settings);
  EXPECT_EQ(output.result, STREAM_RESULT_SDK_NOT_FOUND);
  EXPECT_NE(output.err.find("Failed to load Farcast SDK library!\n"), std::string::npos) << output.err;
  // A failed run does not keep a later one from starting.
  EXPECT_EQ(StartCapturingOutput(&settings).result, STREAM_RESULT_SDK_NOT_FOUND);
}

TEST(StopStreaming, WithoutARunAndTwiceInARow) {
  EXPECT_EQ(StopStreaming(), STREAM_RESULT_OK);
  EXPECT_EQ(StopStreaming(), STREAM_RESULT_OK);
  EXPECT_EQ(GetCaptureStatus(), 0u);
}

// A real run: softvexo captures this very process and the stream goes into
// an MP4 file.
TEST(StreamingRun, OneRunAtATimeAndARunAfterARun) {
  const TempDir dir;
  const LumenoString first = PathText(std::filesystem::path(dir / "first.mp4"));
  const LumenoString second = PathText(std::filesystem::path(dir / "second.mp4"));
  StreamSettings settings = ProcessSettings();
  settings.url = first.c_str();

  ASSERT_EQ(StartStreaming(&settings), STREAM_RESULT_OK);
  EXPECT_EQ(GetCaptureStatus(), 1u);

  // Refused while the run goes on, which it does undisturbed.
  settings.url = second.c_str();
  EXPECT_EQ(StartStreaming(&settings), STREAM_RESULT_FAILED);
  EXPECT_EQ(StartStreaming(nullptr), STREAM_RESULT_INVALID_PARAMETERS);
  AudioDeviceEntry entry = {};
  EXPECT_EQ(EnumAudioDevices(&entry, 1), STREAM_RESULT_ARRAY_FULL);
  EXPECT_EQ(GetCaptureStatus(), 1u);

  EXPECT_EQ(StopStreaming(), STREAM_RESULT_OK);
  EXPECT_EQ(GetCaptureStatus(), 0u);
  EXPECT_GT(std::filesystem::file_size(dir / "first.mp4"), 0u);
  EXPECT_FALSE(std::filesystem::exists(dir / "second.mp4"));

  // The stop of the first run does not stop the second.
  ASSERT_EQ(StartStreaming(&settings), STREAM_RESULT_OK);
  EXPECT_EQ(GetCaptureStatus(), 1u);
  EXPECT_EQ(StopStreaming(), STREAM_RESULT_OK);
  EXPECT_EQ(GetCaptureStatus(), 0u);
  EXPECT_GT(std::filesystem::file_size(dir / "second.mp4"), 0u);
}

// Two host threads stop the same run at once. Neither may return before the
// run has ended and its file is complete: a host that unloads the library
// after its own StopStreaming would otherwise lose the recording.
TEST(StreamingRun, EveryConcurrentStopReturnsOnceTheRunHasEnded) {
  const TempDir dir;
  const std::filesystem::path file = dir / "stopped.mp4";
  const LumenoString url = PathText(file);
  StreamSettings settings = ProcessSettings();
  settings.url = url.c_str();
  ASSERT_EQ(StartStreaming(&settings), STREAM_RESULT_OK);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // some video to finish

  struct Seen {
    StreamResult result = STREAM_RESULT_FAILED;
    uint32_t captureStatus = 1;
    uintmax_t fileSize = 0;
  };
  Seen seen[2];
  std::atomic<int> ready{0};
  auto stop = [&](Seen* out) {
    ready.fetch_add(1);
    while (ready.load() < 2) std::this_thread::yield();
    out->result = StopStreaming();
    out->captureStatus = GetCaptureStatus();
    out->fileSize = std::filesystem::file_size(file);
  };
  std::thread first(stop, &seen[0]);
  std::thread second(stop, &seen[1]);
  first.join();
  second.join();

  const uintmax_t finalSize = std::filesystem::file_size(file);
  for (const Seen& s : seen) {
    EXPECT_EQ(s.result, STREAM_RESULT_OK);
    EXPECT_EQ(s.captureStatus, 0u);
    EXPECT_EQ(s.fileSize, finalSize) << "a StopStreaming returned while the file was still being written";
  }
}

}  // namespace
}  // namespace lumeno::test
