// The lumeno program recording a PulseAudio server's system audio and
// microphone beside a synthetic display: both tones in the MP4, each in its
// own track; and the server going away mid-recording, which the session
// reports as its failure.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/ffprobe.h"
#include "fixtures/pulse_server.h"
#include "fixtures/tone_analysis.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "server_sound.h"
#include "support/shell_quote.h"

namespace lumeno::test {
namespace {

constexpr double kAacFrame = 1024.0 / 44100;  // one encoder frame of the output

std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
  return count;
}

class PulseRecordingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    dir_ = std::filesystem::temp_directory_path() / ("lumeno-pulse-recording-" + std::to_string(random()));
    std::filesystem::create_directories(dir_);
    std::string error;
    server_ = PulseServer::Start(&error);
    if (!server_) {
      if (PulseServer::Required()) FAIL() << "cannot start PulseAudio: " << error;
      GTEST_SKIP() << "cannot start PulseAudio: " << error;
    }
    // The picture is made up; the sound is the server's.
    platform::SetEnvironment("SOFTVEXO_CONTROLS", "video=synthetic");
  }
  void TearDown() override {
    platform::SetEnvironment("SOFTVEXO_CONTROLS", nullptr);
    server_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // The lumeno program with `arguments`, its output and log in the folder.
  std::string Command(const std::string& arguments) const {
    return "cd " + ShellQuote(dir_.string()) + " && exec " + ShellQuote(LUMENO_PROGRAM) + " " + arguments + " -log_file " +
           ShellQuote((dir_ / "session.log").string());
  }
  std::string Output() const { return Slurp(dir_ / "session.log") + Slurp(dir_ / "program.txt"); }

  std::filesystem::path dir_;
  std::unique_ptr<PulseServer> server_;
};

// MP4 keeps the two sources apart: track 1 is the system audio (the tone
// played into the default sink), track 2 the microphone (the default
// source's sine), each without the other's tone, both beside the picture.
// The daemon, the tone's player and a sanitizer build of lumeno share two
// cores in CI, where a recording now and then comes out without the tone
// (the capture starved: silence); so a failed recording is made once more,
// and the first one's findings are printed.
TEST_F(PulseRecordingTest, SystemAudioAndMicrophoneReachTheirOwnTracks) {
  // Everything wrong with one recording, or empty.
  auto record = [this](int attempt) -> std::string {
    const std::string file = (dir_ / ("out" + std::to_string(attempt) + ".mp4")).string();
    const auto started = std::chrono::steady_clock::now();
    const int code =
        std::system((Command("-n 150 -display_num 1 -alloc 320 240 -enc_texture -audio -microphone -url " + ShellQuote(file)) +
                     " >" + ShellQuote((dir_ / "program.txt").string()) + " 2>&1")
                        .c_str());
    const double runSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (code != 0) return "lumeno exited with " + std::to_string(code) + ": " + Output().substr(0, 4000);
    const ProbeResult probe = Probe(file);
    if (!probe.ok) return "ffprobe: " + probe.error;
    if (probe.Count("audio") != 2) return std::to_string(probe.Count("audio")) + " audio tracks, not 2";
    const ProbeStream* video = probe.First("video");
    if (!video) return "no video track";
    std::ostringstream problems;
    if (video->frames != 150) problems << video->frames << " video frames, not 150; ";

    const std::vector<double> ends = StreamEnds(file, probe);
    std::vector<double> audioEnds;  // in audio track order
    for (const ProbeStream& stream : probe.streams)
      if (stream.codecType == "audio") audioEnds.push_back(ends.at(static_cast<size_t>(stream.index)));
    const double pictureEnd = ends.at(static_cast<size_t>(video->index));

    struct Track {
      int index;
      double hz, otherHz;
    };
    for (const Track& track : {Track{0, PulseServer::kSystemToneHz, PulseServer::kMicrophoneToneHz},
                               Track{1, PulseServer::kMicrophoneToneHz, PulseServer::kSystemToneHz}}) {
      const DecodedAudio audio = DecodeAudio(file, track.index);
      if (!audio.ok) {
        problems << "track " << track.index << ": " << audio.error << "; ";
        continue;
      }
      // The track starts at the first frame; skip its first 100 ms, which
      // may be silence before the source's first packet.
      const size_t first = size_t(audio.sampleRate) / 10;
      const ::testing::AssertionResult tone = HoldsTheServersTone(audio, track.hz, track.otherHz, first);
      if (!tone) problems << "track " << track.index << ": " << tone.message() << "; ";
      // The sound ends with the picture, to within one encoder frame: a
      // counted run reads its sound up to the stop, which follows the
      // encoder's drain of the last frames; the null sink's monitor may hand
      // out its audio ahead of its time, and the sine source in blocks of 2 s
      // ahead of their time (PulseAudio's fixed latency of
      // module-sine-source). The output cuts all that at the picture's end.
      const double end = audioEnds.at(static_cast<size_t>(track.index));
      if (std::fabs(end - pictureEnd) > kAacFrame)
        problems << "track " << track.index << " ends at " << end << " s; the picture at " << pictureEnd
                 << " s, the run lasted " << runSeconds << " s; ";
    }
    return problems.str();
  };
  std::string problems = record(1);
  if (!problems.empty()) {
    std::printf("the first recording: %s\nrecording once more\n", problems.c_str());
    problems = record(2);
  }
  EXPECT_EQ(problems, "");
}

// The server killed while lumeno records its system audio: the session
// ends as failed, says why, and the program exits with 1.
TEST_F(PulseRecordingTest, TheServerGoingAwayFailsTheSession) {
  const std::string file = (dir_ / "gone.mp4").string();
  auto output = platform::RedirectFile::OpenForAppend((dir_ / "program.txt").string());
  auto program = platform::ChildProcess::Start(
      Command("-n inf -display_num 1 -alloc 320 240 -enc_texture -audio -url " + ShellQuote(file)), output.get());
  ASSERT_NE(program, nullptr);
  // Under way: the session delivers frames (slowly in a sanitizer build).
  for (int i = 0; i < 6000 && Count(Output(), "Average frame QP = ") < 10; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_GE(Count(Output(), "Average frame QP = "), 10u) << Output().substr(0, 4000);
  server_->Kill();
  ASSERT_EQ(program->Wait(60000), platform::WaitResult::Signaled) << "lumeno did not end";
  int code = -1;
  ASSERT_TRUE(program->ExitCode(&code));
  EXPECT_EQ(code, 1);
  const std::string text = Output();
  EXPECT_NE(text.find("Audio capture feed failed!"), std::string::npos) << text.substr(0, 4000);
  EXPECT_NE(text.find("is cancelled due to errors"), std::string::npos) << text.substr(0, 4000);
  // What was recorded before stays readable.
  EXPECT_TRUE(Probe(file).ok);
}

}  // namespace
}  // namespace lumeno::test
