#include "options/option_parser.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/debug_print.h"
#include "options/level_guard.h"

namespace lumeno {
namespace {

// The help text is fixed, so a copy of it is the right reference.
// Everything after the first line, which carries the program name.
constexpr const char kUsageBody[] =
    "  Options: \n"
    "    [-n uint]        - number of frames to capture\n"
    "    [-out file_name] - output filename\n"
    "    [-rt_capture PID]- capture render target of process with specified ID\n"
    "    [-rt_name process_name]- capture render target of process with specified name\n"
    "    [-enc_texture]   - encode captured frames using texture and video memory\n"
    "    [-?],[-h]        - print this help message\n"
    "    [-reset frame_num X Y W H X Y W H]    - reset crops from frame_num with the following src crop X Y W H and dst crop X Y W H\n"
    "    [-alloc W H]     - W H surfaces to allocate\n"
    "    [-srcBox X Y W H]     - X Y W H Target area to capture\n"
    "    [-dstBox X Y W H]     - X Y W H Destination area to put results\n"
    "    [-mode uint]     -1 sync 2 async 3 asynccb \n"
    "    [-auto_reset_on_resize]    - in case of game window resizing sample will initiate reset crops to full source surf size. Dst crops will remain the same.\n"
    "    [-enc_preset_only preset_id]     - fill encoding params according to specified preset: 1 - for recording, 2 - for game streaming , 3 - for cloud gaming, 4 - remote desktop settings\n"
    "    [-low_power uint]     - hardware encoder kind: 0 (default) - chosen automatically, 1 - the first of two hardware encoder kinds, 2 - the second one\n"
    "    [-color_range] - set color range. Supported values: [16_235, 0_255]\n"
    "    [-b BitrateKbps] - setting for encoder - target bitrate \n"
    "    [-fps FPS] - setting for encoder - FPS \n"
    "    [-rc RateControlMethod] - setting for encoder - RateControlMethod 1-CBR 2-VBR 3-CQP \n"
    "    [-profile CodecProfile]                     - setting for encoder - CodecProfile(for AVC) 1-baseline, 2-main, 3-high, 4-constrained baseline, 5 constrained high\n\n"
    "    [-frc FRCmode]  - set frame retae correction mode : 1 - no correction, 2 - fixed fps\n"
    "    [-gop GopSize] - key frame interval in frames: positive number, 0 (set to default), or inf (no key frames)\n"
    "    [-out_format <format>] - require color space conversion of captured frame (if rt frame fourcc and required fourcc are not the same). Available fourcc: nv12, rgb4, bgr4 \n"
    "    [-dump_crops] - dump out raw surface data using crops. By defauld whole surface data is dumped. In case when specified output is an encoded bitstream, parameter is ignored. \n"
    "    [-next - delimiter for simultaneous capture (suppose that parameters after every -next relate to a new capture instance \n"
    "    [-url URL]  to stream video or video+audio to <>. Valid only for capture+encoding use case (-enc_texture), otherwise - refused\n"
    "    [-audio] Grab default system audio device\n"
    "    [-microphone] Grab default system audio input device\n"
    "    [-mouse] - capture and blend mouse cursor\n"
    "    [-audio_bitrate] - setting for ffrtmp - target audio bitrate\n"
    "    [-microphone_audio_bitrate] - setting for ffrtmp - target audio bitrate\n"
    "    [-optimized_sync] - use GPU based sync if supported. This parameter is applicable for capture + encoding scenario with cloud gaming and remote desktop  presets only\n"
    "    [-audio_bitrate] - setting for ffrtmp - target audio bitrate\n"
    "    [-optimized_sync] - use GPU based sync if supported. This parameter is applicable for capture + encoding scenario with cloud gaming and remote desktop  presets only\n"
    "    [-debug_info LVL] - set debug output level to LVL. All debug output functions with level equal to or less than LVL will be printed. 0 - no debug output will be printed, 1 - critical errors, 2 - statistics, 3 - initialization info, 4 - all debug information\n"
    "    [-cmd \"command line\"] - command line to start and capture in parallel, capture is executing while process is active \n"
    "    [-sync_timeout ms] - ms, add limitation for waiting for copy of frame in desktop capture (affects only dGfx cases\n"
    "    [-cmd_output \"filename\"] - filename to forward stderr and stdout for cmd process \n"
    "    [-cmd_delay <ms>] - time to wait after process creation before starting capture \n"
    "    [-auto_desktop_switch] - enable necessary precondition for UAC capture \n"
    "    [-log_file <name>] - file to forward output \n"
    "    [-rhs:keep/reset/upscale] - source resize handling strategy. [rhs::keep] - SDK will handle it by cropping/downscaling if needed, [rhs:reset] - SDK returns error and user should obtain new parameters and call reset, [rhs::upscale] - SDK handles changes by cropping/downscaling and upscaling \n"
    "    [-display_id] - Id of display. May be retrived with DisplayEnumerator sample\n"
    "    [-display_num] -  sequence number of display in system. 1 is always primary display\n"
    "    [-TS uint]        - \"-TS 0\" (default) - auto, \"-TS 1 \"[1 2 4\" \" 1 - temporal scalability is enabled, API supports not more than 8 levels , \"-TS 2\" - emporal scalability is disabled \n"
    "\n"
    "Examples:"
    "\n\tCapture render target:"
    "\n\t\tVistrel.exe -n 1 -out rt_capture.rgba -rt_capture <PID>\n"
    "\n\t\tVistrel.exe -n 1 -out rt_capture.rgba -rt_name <process name>\n"
    "\n\tCapture render target and encode texture (video mem):"
    "\n\t\tVistrel.exe -n 1 -out rt_capture.h264 -rt_capture <PID> -enc_texture\n"
    "\n";

// The one line that is printed at any level. It must stay identical to the -TS line inside
// kUsageBody, so a change to one has to be made in both.
constexpr const char kUnleveledLine[] =
    "    [-TS uint]        - \"-TS 0\" (default) - auto, \"-TS 1 \"[1 2 4\" \" 1 - temporal scalability is enabled, API supports not more than 8 levels , \"-TS 2\" - emporal scalability is disabled \n";

// Captures just this one call, so the result holds nothing printed before or after it. The level
// in force at the time of the call decides what is in it.
std::string CapturedUsage(const char* programName) {
  testing::internal::CaptureStderr();
  PrintUsage(programName);
  return testing::internal::GetCapturedStderr();
}

class UsageTextTest : public testing::Test {
 protected:
  // Lives as long as the fixture, since the tests here change debugLevel directly or through
  // -debug_info.
  testing_support::LevelGuard levels_;
};

// Level 1 is the lowest that gives the full text, and higher levels add nothing to it. Level 0
// suppresses everything but the -TS line, including the first line with the program name.
TEST_F(UsageTextTest, PrintsByLevel) {
  // One operand has to be a std::string, because two character arrays cannot be joined with +.
  const std::string whole = std::string("Syntax: Lumeno.exe [Options]\n") + kUsageBody;
  const std::pair<int32_t, std::string> cases[] = {
      {INT32_MAX, whole}, {4, whole}, {1, whole}, {0, kUnleveledLine}};
  for (const auto& [level, expected] : cases) {
    SCOPED_TRACE(level);
    // Stored before the call, as the level is consulted while printing.
    debugLevel.store(level);
    EXPECT_EQ(CapturedUsage("Lumeno.exe"), expected);
  }
}

// The name must be treated as data and never as a format: "100%s %d.exe" has to appear with its
// percent signs intact. Backslashes and slashes stay too, and the path is not shortened to a file
// name. With an empty name, two spaces remain between "Syntax:" and "[Options]".
TEST_F(UsageTextTest, ProgramNameIsPrintedVerbatim) {
  const char* const names[] = {"/opt/lumeno/bin/lumeno", "C:\\Games\\Lumeno.exe", "100%s %d.exe", ""};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(CapturedUsage(name), std::string("Syntax: ") + name + " [Options]\n" + kUsageBody);
  }
}

// Two ways to reach the usage text through the parser: with argc 1 no option is given, and with
// argc 2 it sees -h. Both must print the full path from argv[0].
TEST_F(UsageTextTest, FirstLineCarriesArgumentZeroOfTheVector) {
  const char* const argv[] = {"/usr/local/bin/lumeno", "-h"};
  // With 1, the "-h" is still in the array but lies past the count, so it must not be needed for
  // the rejection.
  for (int argc : {1, 2}) {
    SCOPED_TRACE(argc);
    std::vector<SessionOptions> sessions;
    testing::internal::CaptureStderr();
    // Both rounds are failures to the caller, even though asking for help is a deliberate request.
    EXPECT_FALSE(ParseOptions(argv, argc, sessions));
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed, std::string("Syntax: /usr/local/bin/lumeno [Options]\n") + kUsageBody);
  }
}

// -debug_info acts as soon as it is read. The level is therefore already 0 when -bogus is
// rejected, and the usage text that follows is cut down to the -TS line.
TEST_F(UsageTextTest, QuietLevelLeavesOnlyTheUnleveledLine) {
  const char* const argv[] = {"Lumeno.exe", "-debug_info", "0", "-bogus"};
  std::vector<SessionOptions> sessions;
  testing::internal::CaptureStderr();
  // The 4 is the number of elements in argv and has to change along with it.
  EXPECT_FALSE(ParseOptions(argv, 4, sessions));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), kUnleveledLine);
  // A valid level stays in force although the command line as a whole was rejected.
  EXPECT_EQ(debugLevel.load(), 0);
}

}  // namespace
}  // namespace lumeno
