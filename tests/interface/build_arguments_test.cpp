// The command line that the worker builds from the host's settings.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "interface/streaming_worker.h"
#include "support/lumeno_text.h"

namespace lumeno {
namespace {

using Args = std::vector<std::string>;

const LumenoChar kUrl[] = LUMENO_TEXT("rtmp://example.com/live/key");
const char kUrlUtf8[] = "rtmp://example.com/live/key";

// Joins the parts in the order given. That order matters, because the tests compare the whole
// argument list element by element.
Args Join(std::initializer_list<Args> parts) {
  Args all;
  for (const Args& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Every accepted command line starts with these five arguments. This and the lists below must stay
// above kCases, whose initialiser copies them: globals in one source file are initialised from top
// to bottom.
const Args kHead = {"Lumeno.exe", "-enc_texture", "-n", "inf", "-rhs:keep"};
const Args kProcess812 = {"-rt_capture", "812", "-mode", "2"};
const Args kUrlArgs = {"-url", kUrlUtf8};
// The preset expected when presetId is left at 0.
const Args kPreset2 = {"-enc_preset_only", "2"};

// The smallest settings that are accepted for a process: all other fields are zero, so their
// options are left out. The url points to a static array and stays valid after the return.
StreamSettings Process812() {
  StreamSettings s = {};
  s.processId = 812;
  s.url = kUrl;
  return s;
}

struct ArgumentsCase {
  const char* name;
  // A function, so that each case can start from Process812 and change a few fields. The lambdas
  // capture nothing, which lets them convert to this plain pointer.
  StreamSettings (*settings)();
  int32_t status;
  Args expected;  // compared only when status is 0
};

const ArgumentsCase kCases[] = {
    {"ProcessByIdWithRateBitrateAndSize",
     [] {
       // The height of 360 is no multiple of 16, so -alloc gets 368 (23 * 16), while 640 (40 * 16)
       // stays. -dstBox keeps the requested 640 by 360.
       StreamSettings s = Process812();
       s.framesPerSecond = 60;
       s.bitrateKbps = 900;
       s.width = 640;
       s.height = 360;
       return s;
     },
     0,
     Join({kHead, kProcess812,
           {"-frc", "2", "-fps", "60", "-b", "900", "-alloc", "640", "368", "-dstBox", "0", "0", "640", "360"},
           kUrlArgs, kPreset2})},
    {"ProcessByName",
     [] {
       StreamSettings s = {};
       s.processName = LUMENO_TEXT("game.exe");
       s.url = kUrl;
       return s;
     },
     0, Join({kHead, {"-rt_name", "game.exe", "-mode", "2"}, kUrlArgs, kPreset2})},
    {"ProcessIdWinsOverName",
     [] {
       StreamSettings s = Process812();
       s.processName = LUMENO_TEXT("game.exe");
       return s;
     },
     0, Join({kHead, kProcess812, kUrlArgs, kPreset2})},
    {"Display",
     [] {
       // The process ID is still 812 here, but display capture takes precedence: -display_num
       // replaces both -rt_capture and -mode.
       StreamSettings s = Process812();
       s.captureDisplay = 1;
       s.displayNumber = 1;
       return s;
     },
     0, Join({kHead, {"-display_num", "1"}, kUrlArgs, kPreset2})},
    {"SizeRoundedUpTo16",
     [] {
       // 650 goes up to 656 (41 * 16) and 540 to 544 (34 * 16); -dstBox again has the sizes as
       // given.
       StreamSettings s = Process812();
       s.width = 650;
       s.height = 540;
       return s;
     },
     0, Join({kHead, kProcess812, {"-alloc", "656", "544", "-dstBox", "0", "0", "650", "540"}, kUrlArgs, kPreset2})},
    {"WidthWithoutHeight",
     [] {
       StreamSettings s = Process812();
       // The height stays 0. A size counts only when both sides are given, so neither -alloc nor
       // -dstBox appears.
       s.width = 640;
       return s;
     },
     0, Join({kHead, kProcess812, kUrlArgs, kPreset2})},
    {"BitrateClampedFromMax",
     [] {
       StreamSettings s = Process812();
       s.bitrateKbps = UINT32_MAX;
       return s;
     },
     0, Join({kHead, kProcess812, {"-b", "240000"}, kUrlArgs, kPreset2})},
    {"BitrateAtTheLimit",
     [] {
       StreamSettings s = Process812();
       // The limit itself passes unchanged; together with the case above it fixes the largest
       // bitrate at 240000.
       s.bitrateKbps = 240000;
       return s;
     },
     0, Join({kHead, kProcess812, {"-b", "240000"}, kUrlArgs, kPreset2})},
    {"PresetGiven",
     [] {
       StreamSettings s = Process812();
       s.presetId = 9;
       return s;
     },
     0, Join({kHead, kProcess812, kUrlArgs, {"-enc_preset_only", "9"}})},
    {"LargestNumbersInDecimal",
     [] {
       StreamSettings s = Process812();
       // The largest unsigned values must come out as positive decimals; a conversion through
       // int32_t would print the process ID as -1.
       s.processId = UINT32_MAX;
       s.presetId = UINT16_MAX;
       s.framesPerSecond = 1000000;
       return s;
     },
     0,
     Join({kHead, {"-rt_capture", "4294967295", "-mode", "2", "-frc", "2", "-fps", "1000000"}, kUrlArgs,
           {"-enc_preset_only", "65535"}})},
    {"AudioBitrateWithoutAudio",
     [] {
       StreamSettings s = Process812();
       // With captureAudio at 0 both audio fields are ignored. The same kind of device text is
       // refused with -3 once audio is on.
       s.audioBitrate = 96000;
       s.audioDevice = LUMENO_TEXT("unused");
       return s;
     },
     0, Join({kHead, kProcess812, kUrlArgs, kPreset2})},
    {"AudioWithBitrate",
     [] {
       StreamSettings s = Process812();
       s.captureAudio = 1;
       s.audioBitrate = 96000;
       s.audioDevice = LUMENO_TEXT("");
       return s;
     },
     0, Join({kHead, kProcess812, kUrlArgs, {"-audio", "-audio_bitrate", "96000"}, kPreset2})},
    {"AudioWithoutBitrate",
     [] {
       StreamSettings s = Process812();
       s.captureAudio = 1;
       return s;
     },
     0, Join({kHead, kProcess812, kUrlArgs, {"-audio"}, kPreset2})},
    {"Mouse",
     [] {
       StreamSettings s = Process812();
       s.captureMouse = 1;
       return s;
     },
     0, Join({kHead, kProcess812, kUrlArgs, kPreset2, {"-mouse"}})},
    // UTF-16 in, UTF-8 out; a lone surrogate becomes U+FFFD.
    {"TextsInUtf8",
     [] {
       // The emoji is one surrogate pair and becomes four bytes, F0 9F 8E AE. The lone surrogate
       // D800 becomes EF BF BD and does not make the call fail.
       StreamSettings s = {};
       // The expected text below is split after \xAD because a hex escape takes every hex digit
       // that follows it and would swallow the "de" of "deo".
       s.processName = LUMENO_TEXT("Sp\u00E4l\U0001F3AE\xD800.exe");
       s.url = LUMENO_TEXT("C:/V\u00EDdeo/\u20AC.mp4");
       return s;
     },
     0,
     Join({kHead, {"-rt_name", "Sp\xC3\xA4l\xF0\x9F\x8E\xAE\xEF\xBF\xBD.exe", "-mode", "2"},
           {"-url", "C:/V\xC3\xAD" "deo/\xE2\x82\xAC.mp4"}, kPreset2})},
    // Refused settings, in the order of the checks.
    {"AllZeroWithoutName", [] { StreamSettings s = {}; s.url = kUrl; return s; }, -45, {}},
    {"NoUrl", [] { StreamSettings s = Process812(); s.url = nullptr; return s; }, -15, {}},
    {"EmptyUrl", [] { StreamSettings s = Process812(); s.url = LUMENO_TEXT(""); return s; }, -15, {}},
    {"AudioDeviceWithAudio",
     [] {
       StreamSettings s = Process812();
       s.captureAudio = 1;
       s.audioDevice = LUMENO_TEXT("Mic");
       return s;
     },
     -3, {}},
    {"NoUrlBeatsAudioDevice",
     [] {
       // Two faults at once show which check comes first: the missing url (-15) is reported before
       // the audio device (-3).
       StreamSettings s = Process812();
       s.url = nullptr;
       s.captureAudio = 1;
       s.audioDevice = LUMENO_TEXT("Mic");
       return s;
     },
     -15, {}},
    {"NoUrlBeatsMissingName", [] { StreamSettings s = {}; return s; }, -15, {}},
    {"AudioDeviceBeatsMissingName",
     [] {
       // No process ID, no name and a device text: -3 comes before -45. With the cases above, the
       // order is url, audio device, process name.
       StreamSettings s = {};
       s.url = kUrl;
       s.captureAudio = 1;
       s.audioDevice = LUMENO_TEXT("Mic");
       return s;
     },
     -3, {}},
    {"DisplayNeedsNoName",
     [] {
       // Neither a process ID nor a name is set, which gives -45 without display capture.
       StreamSettings s = {};
       s.captureDisplay = 1;
       s.displayNumber = 2;
       s.url = kUrl;
       return s;
     },
     0, Join({kHead, {"-display_num", "2"}, kUrlArgs, kPreset2})},
};

void PrintTo(const ArgumentsCase& c, std::ostream* out) { *out << c.name; }

class BuildArgumentsCase : public testing::TestWithParam<ArgumentsCase> {};

TEST_P(BuildArgumentsCase, Vector) {
  const ArgumentsCase& c = GetParam();
  ArgumentVector arguments;
  ASSERT_EQ(BuildArguments(c.settings(), arguments), c.status);
  // A refused case ends here; what `arguments` holds after a failure is not checked.
  if (c.status != 0) return;
  EXPECT_EQ(arguments.Texts(), c.expected);
  EXPECT_EQ(arguments.Count(), static_cast<int32_t>(c.expected.size()));
}

INSTANTIATE_TEST_SUITE_P(Settings, BuildArgumentsCase, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BuildArguments, TheExampleHas27Arguments) {
  StreamSettings s = Process812();
  s.framesPerSecond = 60;
  s.bitrateKbps = 900;
  s.width = 640;
  s.height = 360;
  ArgumentVector arguments;
  ASSERT_EQ(BuildArguments(s, arguments), 0);
  // 5 for the head, 4 for the process, 4 for the frame rate, 2 for the bitrate, 3 for -alloc, 5
  // for -dstBox, 2 for the url and 2 for the preset make 27.
  EXPECT_EQ(arguments.Count(), 27);
}

// Pointers taken early must survive the texts appended after them.
TEST(ArgumentVector, TextsNeverMove) {
  ArgumentVector arguments;
  arguments.AppendDecimal(7);
  const char* first = arguments.Data()[0];
  // Enough appends to make a growing container reallocate. The EXPECT_EQ below compares addresses
  // and EXPECT_STREQ the text, so both a moved and an overwritten first argument are caught.
  for (uint32_t i = 0; i < 1000; ++i) arguments.AppendDecimal(i);
  EXPECT_EQ(arguments.Data()[0], first);
  EXPECT_STREQ(arguments.Data()[0], "7");
  // The early 7 takes index 0, so the value i sits at index i + 1 and 999 at index 1000.
  EXPECT_STREQ(arguments.Data()[1000], "999");
}

}  // namespace
}  // namespace lumeno
