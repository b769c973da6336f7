/*
 * Checks what ParseOptions makes of a command line: the records it appends, what it prints to
 * standard error, and the process-wide log levels. Tests go through ParseTest::Parse, which builds
 * the argument vector, captures the output and leaves the records in sessions_. Expected records
 * start from FinishedDefaults, get the changes a test names, and are compared over the full field
 * list, so a side effect on another field fails too. Tables of effects and rejections drive the
 * parameterized tests; the remaining tests cover segments, crop order and text limits. Parse adds
 * to sessions_, so a test that parses in a loop clears it first.
 */
#include "options/option_parser.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "base/debug_print.h"
#include "options/level_guard.h"
#include "output/ffmpeg_log.h"

namespace lumeno {
namespace {

// The start of the usage text. UsagePrinted looks for it anywhere in the captured output, while
// RejectionTest wants the full first line at the very beginning.
constexpr const char* kUsageStart = "Syntax: ";

// The count is of pieces, not bytes: 85 times the three-byte kEuro is 255 bytes.
std::string Repeat(std::string_view piece, size_t times) {
  std::string text;
  for (size_t i = 0; i < times; ++i) {
    text += piece;
  }
  return text;
}

// Turns the list into text, so that comparing needs no operator from CropEntry and a failure shows
// readable numbers. A single default entry reads "[0: 0,0,0,0 -> 0,0,0,0]", an empty list is the
// empty text.
std::string DescribeCrops(const std::vector<CropEntry>& crops) {
  std::ostringstream out;
  for (const CropEntry& c : crops) {
    out << "[" << c.frameNumber << ": " << c.source.x << "," << c.source.y << "," << c.source.width
        << "," << c.source.height << " -> " << c.destination.x << "," << c.destination.y << ","
        << c.destination.width << "," << c.destination.height << "]";
  }
  return out.str();
}

// Every field of SessionOptions, named once. FieldsOf binds the list as a
// structured binding, which compiles only when the list names exactly as many
// fields as the record has; the names are distinct (one binding each) and
// each is a member (read as record.name), so the list is the record's field
// set: a field added to the record stops this file compiling until it is
// listed here, and so compared.
#define LUMENO_SESSION_OPTIONS_FIELDS(FIELD, SEPARATOR)                                                  \
  FIELD(frameCount) SEPARATOR FIELD(codec) SEPARATOR FIELD(encodeTexture) SEPARATOR                     \
  FIELD(outputRequested) SEPARATOR FIELD(outFile) SEPARATOR FIELD(outFourcc) SEPARATOR                  \
  FIELD(processId) SEPARATOR FIELD(processName) SEPARATOR FIELD(allocWidth) SEPARATOR                   \
  FIELD(allocHeight) SEPARATOR FIELD(grabMode) SEPARATOR FIELD(crops) SEPARATOR                         \
  FIELD(autoResetOnResize) SEPARATOR FIELD(presetId) SEPARATOR FIELD(bitrateKbps) SEPARATOR             \
  FIELD(framesPerSecond) SEPARATOR FIELD(rateControl) SEPARATOR FIELD(profile) SEPARATOR                \
  FIELD(gopSize) SEPARATOR FIELD(frcMode) SEPARATOR FIELD(displayNumber) SEPARATOR                      \
  FIELD(displayId) SEPARATOR FIELD(dumpCrops) SEPARATOR FIELD(url) SEPARATOR                            \
  FIELD(captureAudio) SEPARATOR FIELD(captureMicrophone) SEPARATOR FIELD(captureMouse) SEPARATOR        \
  FIELD(renderTargetMode) SEPARATOR FIELD(audioBitrate) SEPARATOR FIELD(microphoneAudioBitrate)         \
  SEPARATOR FIELD(optimizedSync) SEPARATOR FIELD(lowPower) SEPARATOR FIELD(command) SEPARATOR           \
  FIELD(commandOutput) SEPARATOR FIELD(commandDelayMs) SEPARATOR FIELD(syncTimeoutMs) SEPARATOR         \
  FIELD(colorRange) SEPARATOR FIELD(logFile) SEPARATOR FIELD(autoSwitchDesktop) SEPARATOR               \
  FIELD(resizeHandling) SEPARATOR FIELD(temporalScalability)
// The separator has to travel as a macro name: a bare comma in the call would be taken as the end
// of an argument. It turns into a comma only after the arguments have been told apart.
#define LUMENO_COMMA ,
#define LUMENO_NAME(field) field
// Works only where a variable called record is in scope, as in FieldsOf.
#define LUMENO_MEMBER(field) record.field
#define LUMENO_TEXT_OF(field) #field

// The record's fields as references, in the list's order.
auto FieldsOf(const SessionOptions& record) {
  // This binding exists for its compile-time count check; the tuple below is built from the
  // members, hence maybe_unused.
  [[maybe_unused]] const auto& [LUMENO_SESSION_OPTIONS_FIELDS(LUMENO_NAME, LUMENO_COMMA)] = record;
  // The tuple holds references, not copies, so the record must outlive it. Arrays stay arrays of
  // known size, which lets the overload for fixed text fields pick them up.
  return std::forward_as_tuple(LUMENO_SESSION_OPTIONS_FIELDS(LUMENO_MEMBER, LUMENO_COMMA));
}
// Built from the same list as the tuple, so index i names the field that std::get<i> returns.
constexpr const char* kFieldNames[] = {LUMENO_SESSION_OPTIONS_FIELDS(LUMENO_TEXT_OF, LUMENO_COMMA)};

#undef LUMENO_TEXT_OF
#undef LUMENO_MEMBER
#undef LUMENO_NAME
#undef LUMENO_COMMA
#undef LUMENO_SESSION_OPTIONS_FIELDS

// The general case, for fields with their own operator==. Char arrays go to the more specialized
// template below, and a list of crops goes to the plain function, which wins over both templates.
template <class Field>
void ExpectSameField(const char* name, const Field& actual, const Field& expected) {
  EXPECT_EQ(actual, expected) << name;
}
// A fixed text field: all of its bytes.
template <size_t size>
void ExpectSameField(const char* name, const char (&actual)[size], const char (&expected)[size]) {
  // The explicit size takes in the bytes after the first zero, so remains of a longer earlier text
  // show up as a difference. Comparing the arrays themselves would compare addresses.
  EXPECT_EQ(std::string_view(actual, size), std::string_view(expected, size)) << name;
}
void ExpectSameField(const char* name, const std::vector<CropEntry>& actual, const std::vector<CropEntry>& expected) {
  EXPECT_EQ(DescribeCrops(actual), DescribeCrops(expected)) << name;
}

// Compares field by field and goes on after a mismatch, so one run reports each differing field by
// its name.
void ExpectSameRecord(const SessionOptions& actual, const SessionOptions& expected) {
  const auto actualFields = FieldsOf(actual);
  const auto expectedFields = FieldsOf(expected);
  // The index has to be a compile-time constant for std::get, so the loop over the fields is a
  // fold over an index sequence. The comma fold runs from left to right, in the order of the list.
  [&]<size_t... index>(std::index_sequence<index...>) {
    (ExpectSameField(kFieldNames[index], std::get<index>(actualFields), std::get<index>(expectedFields)), ...);
  }(std::make_index_sequence<std::size(kFieldNames)>());
}

// A record as the parser finishes it when no option touched it.
SessionOptions FinishedDefaults() {
  // The parser adds one crop entry with frame number 0 to a record, and -srcBox and -dstBox write
  // into it. A bare SessionOptions has none, so without this push the comparison of the crops
  // would fail and crops[0] would not exist.
  SessionOptions record;
  record.crops.push_back(CropEntry{});
  return record;
}

// Copies four characters and no terminating zero; the field is a code, not a C string.
void SetFourcc(SessionOptions& record, const char* fourcc) {
  std::memcpy(record.outFourcc, fourcc, 4);
}

// Clears the field first, because the comparison covers its full size. The copy itself has no
// limit, so the text must be shorter than the field for a terminating zero to remain.
void SetUrl(SessionOptions& record, const std::string& url) {
  std::memset(record.url, 0, sizeof record.url);
  std::memcpy(record.url, url.data(), url.size());
}

// Runs the parser on "Lumeno.exe" followed by `args` and keeps what it
// printed to standard error.
class ParseTest : public testing::Test {
 protected:
  // Returns the parser's verdict and leaves the records in sessions_ and the output in stderr_.
  // The argument vector points into the caller's strings, which live until the call is over.
  bool Parse(const std::vector<std::string>& args) {
    std::vector<const char*> argv{"Lumeno.exe"};
    for (const std::string& arg : args) {
      argv.push_back(arg.c_str());
    }
    // Taken before the padding goes in: {"-n", "5"} gives an argc of 3, although the vector ends
    // up with 12 entries.
    const int argc = static_cast<int>(argv.size());
    // Readable values past the end: a parser that reads beyond argc picks
    // them up and accepts what it must reject.
    for (int i = 0; i < 9; ++i) {
      // Nine of them because -reset, the option with the most values, takes nine: even with none
      // of its values given, a read past argc would find a full set of numbers.
      argv.push_back("7");
    }
    testing::internal::CaptureStderr();
    // Fresh for each call, so a -debug_info from an earlier command line does not carry over into
    // debugLevelGiven.
    ProcessSettings process;
    // The list is handed over as it stands, with whatever an earlier call left in it.
    const bool accepted = ParseOptions(argv.data(), argc, sessions_, &process);
    // What the driver does with it.
    if (process.debugLevelGiven) QuietFfmpegLog();
    // Fetched after the log level has been changed too, so output from that step would be seen as
    // well. The capture has to be ended here before another one can begin.
    stderr_ = testing::internal::GetCapturedStderr();
    return accepted;
  }

  bool UsagePrinted() const { return stderr_.find(kUsageStart) != std::string::npos; }

  // Kept from one Parse to the next within a test; googletest builds a new fixture for each test,
  // so nothing passes between tests.
  std::vector<SessionOptions> sessions_;
  // Replaced by each Parse, so it tells about the latest command line only.
  std::string stderr_;
  // Saves both levels before the test body and puts them back after it. Expectations of INT32_MAX
  // for debugLevel in other tests depend on this.
  testing_support::LevelGuard levels_;
};

// An empty command line is refused, so some option must be given. -mouse serves because it touches
// captureMouse alone, as its row in kOptionEffects states.
TEST_F(ParseTest, UntouchedFieldsKeepTheirDefaults) {
  ASSERT_TRUE(Parse({"-mouse"}));
  ASSERT_EQ(sessions_.size(), 1u);
  const SessionOptions& r = sessions_[0];
  EXPECT_EQ(r.frameCount, 10);
  EXPECT_EQ(r.codec, 1u);
  EXPECT_FALSE(r.encodeTexture);
  EXPECT_FALSE(r.outputRequested);
  EXPECT_TRUE(r.outFile.empty());
  // Both views get an explicit length, since a C string comparison would stop at the first zero
  // and check nothing.
  EXPECT_EQ(std::string_view(r.outFourcc, 4), std::string_view("\0\0\0\0", 4));
  EXPECT_EQ(r.processId, 0u);
  EXPECT_TRUE(r.processName.empty());
  EXPECT_EQ(r.allocWidth, 0u);
  EXPECT_EQ(r.allocHeight, 0u);
  EXPECT_EQ(r.grabMode, 1u);
  // The one entry the parser adds by itself, with empty boxes.
  EXPECT_EQ(DescribeCrops(r.crops), "[0: 0,0,0,0 -> 0,0,0,0]");
  EXPECT_FALSE(r.autoResetOnResize);
  EXPECT_EQ(r.presetId, 0u);
  EXPECT_EQ(r.bitrateKbps, 0u);
  EXPECT_EQ(r.framesPerSecond, 0u);
  EXPECT_EQ(r.rateControl, 0u);
  EXPECT_EQ(r.profile, 0u);
  EXPECT_EQ(r.gopSize, 0u);
  EXPECT_EQ(r.frcMode, 0u);
  EXPECT_EQ(r.displayNumber, 0u);
  EXPECT_EQ(r.displayId, 0u);
  EXPECT_FALSE(r.dumpCrops);
  // Checks the full field for zeros, not just that the text is empty.
  EXPECT_EQ(std::string_view(r.url, sizeof r.url), std::string(sizeof r.url, '\0'));
  EXPECT_FALSE(r.captureAudio);
  EXPECT_FALSE(r.captureMicrophone);
  EXPECT_TRUE(r.captureMouse);
  EXPECT_TRUE(r.renderTargetMode);
  EXPECT_EQ(r.audioBitrate, 0u);
  EXPECT_EQ(r.microphoneAudioBitrate, 0u);
  EXPECT_FALSE(r.optimizedSync);
  EXPECT_EQ(r.lowPower, 0u);
  EXPECT_TRUE(r.command.empty());
  EXPECT_TRUE(r.commandOutput.empty());
  EXPECT_EQ(r.commandDelayMs, 0u);
  // Differs from an explicit "-sync_timeout 0", which stores 0.
  EXPECT_EQ(r.syncTimeoutMs, -1);
  EXPECT_EQ(r.colorRange, 0u);
  EXPECT_TRUE(r.logFile.empty());
  EXPECT_FALSE(r.autoSwitchDesktop);
  EXPECT_EQ(r.resizeHandling, 0u);
  EXPECT_EQ(r.temporalScalability, 0u);
  // No -debug_info was given, so the starting level has to be untouched.
  EXPECT_EQ(debugLevel.load(), INT32_MAX);
  EXPECT_EQ(stderr_, "");
}

// A command line with several options together must give the sum of their effects in one record,
// with no option undoing another.
TEST_F(ParseTest, LibraryCommandLineGivesOneRecord) {
  const std::string url = "rtmp://127.0.0.1:1935/live/stream-key";
  ASSERT_TRUE(Parse({"-enc_texture", "-n", "inf", "-rhs:keep", "-rt_name", "game.exe", "-mode", "2",
                     "-url", url, "-enc_preset_only", "2"}));
  ASSERT_EQ(sessions_.size(), 1u);
  SessionOptions expected = FinishedDefaults();
  // What "inf" stores for -n. For -gop the same word stores 65535.
  expected.frameCount = -1;
  expected.encodeTexture = true;
  expected.resizeHandling = 2;
  expected.processName = "game.exe";
  // Follows from -rt_name, which selects this mode along with setting the name.
  expected.renderTargetMode = true;
  expected.grabMode = 2;
  // Has no option of its own here; -url sets it, as -out does.
  expected.outputRequested = true;
  SetUrl(expected, url);
  expected.presetId = 2;
  ExpectSameRecord(sessions_[0], expected);
}

// One option (or a short sequence) and what it does to a fresh record.
struct OptionEffect {
  // Becomes part of the test's name, so it must be unique in the table and consist of letters,
  // digits and underscores, as googletest demands.
  const char* name;
  std::vector<std::string> args;
  // Makes the expected changes on a record that already has the defaults. An empty function says
  // that the options leave no trace in the record.
  std::function<void(SessionOptions&)> apply;
};

// googletest finds this by its argument type and shows the row's name in messages, instead of the
// bytes of the struct.
void PrintTo(const OptionEffect& effect, std::ostream* out) { *out << effect.name; }

class OptionEffectTest : public ParseTest, public testing::WithParamInterface<OptionEffect> {};

// Starts from the defaults and compares the full record, so an option that also changed a field
// its row doesn't mention would fail.
TEST_P(OptionEffectTest, SetsOnlyItsFields) {
  const OptionEffect& effect = GetParam();
  ASSERT_TRUE(Parse(effect.args)) << stderr_;
  ASSERT_EQ(sessions_.size(), 1u);
  SessionOptions expected = FinishedDefaults();
  effect.apply(expected);
  ExpectSameRecord(sessions_[0], expected);
  EXPECT_EQ(stderr_, "");
}

// A row whose result equals the default first sets something else: "-enc_codec AVC" comes after
// "hevc", or an ignored option would pass too. In DstBoxOutOfRange, 4294967295 has 32 one bits and
// reads as -1, and 2147483648 as INT32_MIN. The 20-digit number saturates to INT64_MAX, whose low
// half is all ones, so -1; its negative saturates to INT64_MIN, whose low half is 0.
const OptionEffect kOptionEffects[] = {
    {"FrameCount", {"-n", "5"}, [](SessionOptions& r) { r.frameCount = 5; }},
    {"FrameCountInf", {"-n", "inf"}, [](SessionOptions& r) { r.frameCount = -1; }},
    {"FrameCountNegative", {"-n", "-3"}, [](SessionOptions& r) { r.frameCount = -3; }},
    {"FrameCountBeyond32Bits", {"-n", "9000000000"}, [](SessionOptions& r) { r.frameCount = 9000000000; }},
    {"FrameCountHex", {"-n", "0x10"}, [](SessionOptions& r) { r.frameCount = 16; }},
    {"FrameCountUnreadable", {"-n", "many"}, [](SessionOptions&) {}},
    {"FrameCountUnreadableKeepsEarlier", {"-n", "5", "-n", "many"}, [](SessionOptions& r) { r.frameCount = 5; }},
    {"Out", {"-out", "capture.h264"},
     [](SessionOptions& r) {
       r.outFile = "capture.h264";
       // Naming an output file also marks the session as having an output.
       r.outputRequested = true;
     }},
    {"OutUtf8", {"-out", "Vid\xC3\xA9os/\xF0\x9F\x8E\xAE capture.mp4"},
     [](SessionOptions& r) {
       // The bytes come back as given, with no change of encoding.
       r.outFile = "Vid\xC3\xA9os/\xF0\x9F\x8E\xAE capture.mp4";
       r.outputRequested = true;
     }},
    {"EncTexture", {"-enc_texture"}, [](SessionOptions& r) { r.encodeTexture = true; }},
    {"EncCodecHEVC", {"-enc_codec", "HEVC"}, [](SessionOptions& r) { r.codec = 2; }},
    {"EncCodecHevc", {"-enc_codec", "hevc"}, [](SessionOptions& r) { r.codec = 2; }},
    {"EncCodecH265", {"-enc_codec", "h265"}, [](SessionOptions& r) { r.codec = 2; }},
    {"EncCodecAVC", {"-enc_codec", "hevc", "-enc_codec", "AVC"}, [](SessionOptions& r) { r.codec = 1; }},
    {"EncCodecAvc", {"-enc_codec", "hevc", "-enc_codec", "avc"}, [](SessionOptions& r) { r.codec = 1; }},
    {"EncCodecH264", {"-enc_codec", "hevc", "-enc_codec", "h264"}, [](SessionOptions& r) { r.codec = 1; }},
    {"EncCodecUnknownKeepsEarlier", {"-enc_codec", "hevc", "-enc_codec", "Hevc"}, [](SessionOptions& r) { r.codec = 2; }},
    {"EncCodecUnknown", {"-enc_codec", "vp9"}, [](SessionOptions&) {}},
    {"RtCapture", {"-rt_capture", "1234"},
     [](SessionOptions& r) {
       r.processId = 1234;
       r.renderTargetMode = true;
     }},
    {"RtCaptureAfterDisplay", {"-display_num", "2", "-rt_capture", "5"},
     [](SessionOptions& r) {
       // The display number stays in the record although the later option takes over: only
       // renderTargetMode tells which of the two sources counts.
       r.displayNumber = 2;
       r.processId = 5;
       r.renderTargetMode = true;
     }},
    {"OptimizedSync", {"-optimized_sync"}, [](SessionOptions& r) { r.optimizedSync = true; }},
    {"AutoSwitchDesktop", {"-auto_switch_desktop"}, [](SessionOptions& r) { r.autoSwitchDesktop = true; }},
    {"ResetAddsEntry", {"-reset", "100", "1", "2", "3", "4", "5", "6", "7", "8"},
     [](SessionOptions& r) { r.crops.push_back({100, {1, 2, 3, 4}, {5, 6, 7, 8}}); }},
    {"ResetFrameZeroAddsNothing", {"-srcBox", "1", "2", "3", "4", "-reset", "0", "9", "9", "9", "9", "9", "9", "9", "9"},
     [](SessionOptions& r) { r.crops[0].source = {1, 2, 3, 4}; }},
    {"SrcBox", {"-srcBox", "10", "20", "640", "480"}, [](SessionOptions& r) { r.crops[0].source = {10, 20, 640, 480}; }},
    {"SrcBoxUnreadableValue", {"-srcBox", "10", "top", "640", "480"},
     [](SessionOptions& r) { r.crops[0].source = {10, 0, 640, 480}; }},
    {"DstBox", {"-dstBox", "1", "2", "320", "240"}, [](SessionOptions& r) { r.crops[0].destination = {1, 2, 320, 240}; }},
    // Numbers past 32 bits read the same on every system: the low 32 bits of
    // the value, saturated at 64 bits.
    {"DstBoxOutOfRange", {"-dstBox", "4294967295", "2147483648", "99999999999999999999", "-99999999999999999999"},
     [](SessionOptions& r) { r.crops[0].destination = {-1, INT32_MIN, -1, 0}; }},
    {"DstBoxBlanksSignAndTail", {"-dstBox", " 7", "+8", "-9", "10px"},
     [](SessionOptions& r) { r.crops[0].destination = {7, 8, -9, 10}; }},
    {"Alloc", {"-alloc", "640", "480"},
     [](SessionOptions& r) {
       r.allocWidth = 640;
       r.allocHeight = 480;
     }},
    {"RtName", {"-rt_name", "game.exe"},
     [](SessionOptions& r) {
       r.processName = "game.exe";
       r.renderTargetMode = true;
     }},
    {"RtNameAfterDisplayId", {"-display_id", "7", "-rt_name", "game.exe"},
     [](SessionOptions& r) {
       r.displayId = 7;
       r.processName = "game.exe";
       // -display_id had turned this off; the later -rt_name turns it on again, so the last source
       // option decides.
       r.renderTargetMode = true;
     }},
    {"AutoResetOnResize", {"-auto_reset_on_resize"}, [](SessionOptions& r) { r.autoResetOnResize = true; }},
    {"Mode", {"-mode", "2"}, [](SessionOptions& r) { r.grabMode = 2; }},
    {"EncPresetOnly", {"-enc_preset_only", "3"}, [](SessionOptions& r) { r.presetId = 3; }},
    {"Bitrate", {"-b", "5000"}, [](SessionOptions& r) { r.bitrateKbps = 5000; }},
    {"BitrateUnreadableKeepsEarlier", {"-b", "300", "-b", "fast"}, [](SessionOptions& r) { r.bitrateKbps = 300; }},
    {"Fps", {"-fps", "60"}, [](SessionOptions& r) { r.framesPerSecond = 60; }},
    {"Rc", {"-rc", "2"}, [](SessionOptions& r) { r.rateControl = 2; }},
    {"ProfileBaseline", {"-profile", "1"}, [](SessionOptions& r) { r.profile = 66; }},
    {"ProfileMain", {"-profile", "2"}, [](SessionOptions& r) { r.profile = 77; }},
    {"ProfileHigh", {"-profile", "3"}, [](SessionOptions& r) { r.profile = 100; }},
    {"ProfileConstrainedBaseline", {"-profile", "4"}, [](SessionOptions& r) { r.profile = 578; }},
    {"ProfileConstrainedHigh", {"-profile", "5"}, [](SessionOptions& r) { r.profile = 12388; }},
    {"Gop", {"-gop", "30"}, [](SessionOptions& r) { r.gopSize = 30; }},
    {"GopInf", {"-gop", "inf"}, [](SessionOptions& r) { r.gopSize = 65535; }},
    {"Frc", {"-frc", "2"}, [](SessionOptions& r) { r.frcMode = 2; }},
    {"Mouse", {"-mouse"}, [](SessionOptions& r) { r.captureMouse = true; }},
    {"DisplayNum", {"-display_num", "2"},
     [](SessionOptions& r) {
       r.displayNumber = 2;
       r.renderTargetMode = false;
     }},
    {"DisplayNumAfterRtName", {"-rt_name", "game.exe", "-display_num", "1"},
     [](SessionOptions& r) {
       r.processName = "game.exe";
       r.displayNumber = 1;
       // The reverse order of RtCaptureAfterDisplay: the display comes last, so the mode goes off
       // while the process name stays.
       r.renderTargetMode = false;
     }},
    {"DisplayId", {"-display_id", "7"},
     [](SessionOptions& r) {
       r.displayId = 7;
       r.renderTargetMode = false;
     }},
    {"Cmd", {"-cmd", "game.exe --windowed"},
     [](SessionOptions& r) {
       r.command = "game.exe --windowed";
       // -cmd also removes the frame limit.
       r.frameCount = -1;
     }},
    {"CmdAfterFrameCount", {"-n", "5", "-cmd", "game.exe"},
     [](SessionOptions& r) {
       r.command = "game.exe";
       // It does so even when -n stood before it, so the 5 is lost.
       r.frameCount = -1;
     }},
    {"FrameCountAfterCmd", {"-cmd", "game.exe", "-n", "5"},
     [](SessionOptions& r) {
       r.command = "game.exe";
       // A -n after -cmd sets the limit again, which makes the order of the two significant.
       r.frameCount = 5;
     }},
    {"CmdOutput", {"-cmd_output", "child.txt"}, [](SessionOptions& r) { r.commandOutput = "child.txt"; }},
    {"LogFile", {"-log_file", "session.log"}, [](SessionOptions& r) { r.logFile = "session.log"; }},
    {"CmdDelay", {"-cmd_delay", "500"}, [](SessionOptions& r) { r.commandDelayMs = 500; }},
    {"OutFormatNv12", {"-out_format", "nv12"}, [](SessionOptions& r) { SetFourcc(r, "NV12"); }},
    {"OutFormatRgb4", {"-out_format", "rgb4"}, [](SessionOptions& r) { SetFourcc(r, "BGR4"); }},
    {"OutFormatBgr4", {"-out_format", "bgr4"}, [](SessionOptions& r) { SetFourcc(r, "RGB4"); }},
    {"DumpCrops", {"-dump_crops"}, [](SessionOptions& r) { r.dumpCrops = true; }},
    // A stream needs the encoder (see StreamWithoutEncoderIsRefused).
    {"Url", {"-url", "rtmp://127.0.0.1/live/key", "-enc_texture"},
     [](SessionOptions& r) {
       SetUrl(r, "rtmp://127.0.0.1/live/key");
       r.outputRequested = true;
       r.encodeTexture = true;
     }},
    {"UrlReplacedByShorter",
     {"-enc_texture", "-url", "rtmp://127.0.0.1/live/long-stream-key", "-url", "rtmp://h/a/b"},
     [](SessionOptions& r) {
       // SetUrl leaves zeros behind the text, so the row fails if the parser writes the short
       // address over the long one and leaves its tail in the field.
       SetUrl(r, "rtmp://h/a/b");
       r.outputRequested = true;
       r.encodeTexture = true;
     }},
    {"Audio", {"-audio"}, [](SessionOptions& r) { r.captureAudio = true; }},
    {"Microphone", {"-microphone"}, [](SessionOptions& r) { r.captureMicrophone = true; }},
    {"AudioBitrate", {"-audio_bitrate", "128"}, [](SessionOptions& r) { r.audioBitrate = 128; }},
    {"MicrophoneAudioBitrate", {"-microphone_audio_bitrate", "96"},
     [](SessionOptions& r) { r.microphoneAudioBitrate = 96; }},
    {"SyncTimeout", {"-sync_timeout", "5000000000"}, [](SessionOptions& r) { r.syncTimeoutMs = 5000000000; }},
    {"SyncTimeoutZero", {"-sync_timeout", "0"}, [](SessionOptions& r) { r.syncTimeoutMs = 0; }},
    {"LowPower", {"-low_power", "2"}, [](SessionOptions& r) { r.lowPower = 2; }},
    {"ColorRangeLimited", {"-color_range", "16_235"}, [](SessionOptions& r) { r.colorRange = 2; }},
    {"ColorRangeFull", {"-color_range", "0_255"}, [](SessionOptions& r) { r.colorRange = 1; }},
    {"RhsUpscale", {"-rhs:upscale"}, [](SessionOptions& r) { r.resizeHandling = 3; }},
    {"RhsReset", {"-rhs:reset"}, [](SessionOptions& r) { r.resizeHandling = 1; }},
    {"RhsKeep", {"-rhs:keep"}, [](SessionOptions& r) { r.resizeHandling = 2; }},
    {"TemporalScalability", {"-TS", "1"}, [](SessionOptions& r) { r.temporalScalability = 1; }},
    {"DebugInfoLeavesTheRecord", {"-debug_info", "3"}, [](SessionOptions&) {}},
};

INSTANTIATE_TEST_SUITE_P(Options, OptionEffectTest, testing::ValuesIn(kOptionEffects),
                         [](const testing::TestParamInfo<OptionEffect>& info) { return info.param.name; });

// A rejected command line, and whether the usage text comes with it.
struct Rejection {
  const char* name;
  std::vector<std::string> args;
  // False stands for a silent failure, with nothing at all on standard error.
  bool usage;
};

void PrintTo(const Rejection& rejection, std::ostream* out) { *out << rejection.name; }

class RejectionTest : public ParseTest, public testing::WithParamInterface<Rejection> {};

// Parse has to fail, print either the usage text from its first byte or nothing, and leave no
// record behind, even where valid options came before the bad one.
TEST_P(RejectionTest, FailsAsDocumented) {
  const Rejection& rejection = GetParam();
  EXPECT_FALSE(Parse(rejection.args));
  if (rejection.usage) {
    // rfind with position 0 can match only at the start, so output ahead of the usage text fails
    // the check.
    EXPECT_EQ(stderr_.rfind("Syntax: Lumeno.exe [Options]\n", 0), 0u) << stderr_;
  } else {
    EXPECT_EQ(stderr_, "");
  }
  EXPECT_TRUE(sessions_.empty());
}

// The two silent rows are -profile and -enc_codec as the last argument. A bad value is a different
// matter: "-profile high" prints the usage text, while an unknown codec is accepted and ignored,
// as kOptionEffects shows. Likewise "-n 0" is refused, but "-n many" leaves the count as it was.
const Rejection kRejections[] = {
    {"NoOptions", {}, true},
    {"QuestionMark", {"-?"}, true},
    {"Help", {"-h"}, true},
    {"HelpAfterValidOptions", {"-n", "5", "-h"}, true},
    {"FrameCountZero", {"-n", "0"}, true},
    {"FrameCountZeroHex", {"-n", "0x0"}, true},
    {"ProfileTooHigh", {"-profile", "6"}, true},
    {"ProfileZero", {"-profile", "0"}, true},
    {"ProfileUnreadable", {"-profile", "high"}, true},
    {"ProfileLast", {"-n", "5", "-profile"}, false},
    {"EncCodecLast", {"-enc_codec"}, false},
    {"DisplayNumZero", {"-display_num", "0"}, true},
    {"DisplayNumUnreadable", {"-display_num", "first"}, true},
    {"OutFormatUnknown", {"-out_format", "rgba"}, true},
    {"OutFormatUpperCase", {"-out_format", "NV12"}, true},
    {"ColorRangeUnknown", {"-color_range", "full"}, true},
    {"ColorRangeDash", {"-color_range", "16-235"}, true},
    {"DebugInfoNegative", {"-debug_info", "-1"}, true},
    {"DebugInfoUnreadable", {"-debug_info", "all"}, true},
    {"UnknownOption", {"-bogus"}, true},
    {"OptionNameCase", {"-N", "5"}, true},
    {"OptionWithoutDash", {"n", "5"}, true},
    {"OptionWithGluedValue", {"-n5"}, true},
    {"EmptyArgument", {""}, true},
    {"DocumentedButUnknownName", {"-auto_desktop_switch"}, true},
    {"UnknownAfterValidOptions", {"-n", "5", "-audio", "-rhs"}, true},
};

INSTANTIATE_TEST_SUITE_P(Options, RejectionTest, testing::ValuesIn(kRejections),
                         [](const testing::TestParamInfo<Rejection>& info) { return info.param.name; });

// Every option that takes values, with how many it takes.
struct ValuedOption {
  const char* name;
  // For -reset these are the frame number and two boxes of four numbers, nine in all. A larger
  // count than nine would need more padding in Parse.
  int values;
};

constexpr ValuedOption kValuedOptions[] = {
    {"-n", 1},           {"-out", 1},          {"-enc_codec", 1},    {"-rt_capture", 1},
    {"-reset", 9},       {"-srcBox", 4},       {"-dstBox", 4},       {"-alloc", 2},
    {"-rt_name", 1},     {"-mode", 1},         {"-enc_preset_only", 1}, {"-b", 1},
    {"-fps", 1},         {"-rc", 1},           {"-profile", 1},      {"-gop", 1},
    {"-frc", 1},         {"-display_num", 1},  {"-display_id", 1},   {"-cmd", 1},
    {"-cmd_output", 1},  {"-log_file", 1},     {"-cmd_delay", 1},    {"-out_format", 1},
    {"-url", 1},         {"-audio_bitrate", 1}, {"-microphone_audio_bitrate", 1},
    {"-sync_timeout", 1}, {"-low_power", 1},   {"-debug_info", 1},   {"-color_range", 1},
    {"-TS", 1},
};

// Tries each option with each number of values short of what it needs: -alloc with 0 and 1, -reset
// with 0 to 8. The padding behind argc would satisfy a parser that reads too far.
TEST_F(ParseTest, MissingTrailingValuesFail) {
  for (const ValuedOption& option : kValuedOptions) {
    // These two fail without the usage text when their value is absent, as the silent rows of
    // kRejections have it.
    const bool quiet = std::string_view(option.name) == "-enc_codec" ||
                       std::string_view(option.name) == "-profile";
    for (int given = 0; given < option.values; ++given) {
      SCOPED_TRACE(testing::Message() << option.name << " with " << given << " of " << option.values);
      // A valid option goes first, so the failure can't come from an otherwise empty command line,
      // and a record already begun must be dropped.
      std::vector<std::string> args{"-audio", option.name};
      // The values given are readable numbers, which leaves their count as the reason for the
      // failure.
      args.insert(args.end(), given, "1");
      sessions_.clear();
      EXPECT_FALSE(Parse(args));
      EXPECT_EQ(UsagePrinted(), !quiet) << stderr_;
      EXPECT_TRUE(sessions_.empty());
    }
  }
}

// The first segment sets many fields and the second only the display, so a value carried over
// -next would show up in the second record.
TEST_F(ParseTest, SegmentsStartFromDefaults) {
  ASSERT_TRUE(Parse({"-n", "5", "-rt_name", "game.exe", "-srcBox", "1", "2", "3", "4", "-reset", "50",
                     "1", "1", "1", "1", "2", "2", "2", "2", "-audio", "-enc_texture", "-url", "rtmp://h/app/key",
                     "-debug_info", "3", "-next", "-display_num", "2"}));
  ASSERT_EQ(sessions_.size(), 2u);

  SessionOptions first = FinishedDefaults();
  first.frameCount = 5;
  first.processName = "game.exe";
  first.crops[0].source = {1, 2, 3, 4};
  // Goes in behind the entry for frame 0, which holds the -srcBox values.
  first.crops.push_back({50, {1, 1, 1, 1}, {2, 2, 2, 2}});
  first.captureAudio = true;
  first.encodeTexture = true;
  first.outputRequested = true;
  SetUrl(first, "rtmp://h/app/key");
  {
    SCOPED_TRACE("first segment");
    ExpectSameRecord(sessions_[0], first);
  }

  SessionOptions second = FinishedDefaults();
  second.displayNumber = 2;
  // Turned off by -display_num in this segment; the first record keeps its own mode.
  second.renderTargetMode = false;
  {
    SCOPED_TRACE("second segment");
    ExpectSameRecord(sessions_[1], second);
  }
  // The level is process-wide, not per segment.
  EXPECT_EQ(debugLevel.load(), 3);
}

// Parse calls QuietFfmpegLog once the parser reports that a level was given, hence the quiet
// FFmpeg level here.
TEST_F(ParseTest, LastDebugInfoWinsAcrossSegments) {
  ASSERT_TRUE(Parse({"-debug_info", "3", "-next", "-debug_info", "5", "-mouse"}));
  ASSERT_EQ(sessions_.size(), 2u);
  EXPECT_EQ(debugLevel.load(), 5);
  EXPECT_EQ(av_log_get_level(), AV_LOG_QUIET);
}

TEST_F(ParseTest, RejectedDebugInfoChangesNoLevel) {
  // Sets a level that differs from AV_LOG_QUIET, so that a wrongly silenced FFmpeg would be
  // noticed. The fixture's guard puts the earlier level back.
  av_log_set_level(AV_LOG_INFO);
  EXPECT_FALSE(Parse({"-debug_info", "-1"}));
  EXPECT_EQ(debugLevel.load(), INT32_MAX);
  EXPECT_EQ(av_log_get_level(), AV_LOG_INFO);
}

// A failure in a later segment fails the whole call, but the record finished at -next is still in
// the list. A caller therefore has to go by the return value, not by whether the list is empty.
TEST_F(ParseTest, UnknownOptionInSecondSegmentFailsTheVector) {
  EXPECT_FALSE(Parse({"-n", "5", "-next", "-display_num", "1", "-bogus"}));
  EXPECT_TRUE(UsagePrinted());
  // The driver discards what was finished before the failure.
  ASSERT_EQ(sessions_.size(), 1u);
  EXPECT_EQ(sessions_[0].frameCount, 5);
}

// The parser adds behind what is there and leaves the existing record alone.
TEST_F(ParseTest, AppendsToTheGivenList) {
  SessionOptions earlier;
  earlier.frameCount = 77;
  sessions_.push_back(earlier);
  ASSERT_TRUE(Parse({"-n", "3"}));
  ASSERT_EQ(sessions_.size(), 2u);
  EXPECT_EQ(sessions_[0].frameCount, 77);
  EXPECT_EQ(sessions_[1].frameCount, 3);
}

// Frame numbers are stored signed but sorted as unsigned: -5 counts as 2^64 - 5, which is above
// INT64_MAX. The negative ones therefore come last, in the order -5, -2, -1.
TEST_F(ParseTest, CropsSortByUnsignedFrameNumberAndKeepOrderOfEquals) {
  // The source X of each -reset tells the entries apart.
  ASSERT_TRUE(Parse({"-reset", "300", "1", "0", "0", "0", "0", "0", "0", "0",                  //
                     "-reset", "100", "2", "0", "0", "0", "0", "0", "0", "0",                  //
                     "-reset", "-5", "3", "0", "0", "0", "0", "0", "0", "0",                   //
                     "-reset", "9223372036854775807", "4", "0", "0", "0", "0", "0", "0", "0",  //
                     "-reset", "-1", "5", "0", "0", "0", "0", "0", "0", "0",                   //
                     "-reset", "-2", "6", "0", "0", "0", "0", "0", "0", "0",                   //
                     "-reset", "100", "7", "0", "0", "0", "0", "0", "0", "0",                  //
                     "-reset", "1", "8", "0", "0", "0", "0", "0", "0", "0",                    //
                     "-srcBox", "9", "9", "9", "9", "-dstBox", "8", "8", "8", "8"}));
  ASSERT_EQ(sessions_.size(), 1u);
  std::vector<std::pair<int64_t, int32_t>> order;
  for (const CropEntry& entry : sessions_[0].crops) {
    order.emplace_back(entry.frameNumber, entry.source.x);
  }
  // The entry for frame 0 comes first and carries the 9 from -srcBox, although that option was
  // given last. The two entries for frame 100 stay in the order given, 2 before 7.
  const std::vector<std::pair<int64_t, int32_t>> expected{
      {0, 9}, {1, 8}, {100, 2}, {100, 7}, {300, 1}, {INT64_MAX, 4}, {-5, 3}, {-2, 6}, {-1, 5}};
  EXPECT_EQ(order, expected);
  // -dstBox went into the same first entry as -srcBox.
  EXPECT_EQ(sessions_[0].crops[0].destination.width, 8);
}

TEST_F(ParseTest, CropsWithEqualFrameNumbersKeepTheirOrder) {
  // Enough entries that an unstable sort would visibly reorder them.
  constexpr int kResets = 48;
  // Taken in turn, these give 24 entries for frame 100 and 12 each for 200 and -7, so each group
  // has plenty of equals to keep in order.
  const int64_t frames[] = {200, 100, -7, 100};
  std::vector<std::string> args;
  for (int i = 0; i < kResets; ++i) {
    // The loop counter goes into the source X, so within a group of equal frame numbers X must
    // rise.
    const std::vector<std::string> reset{"-reset", std::to_string(frames[i % 4]), std::to_string(i),
                                         "0", "0", "0", "0", "0", "0", "0"};
    args.insert(args.end(), reset.begin(), reset.end());
  }
  ASSERT_TRUE(Parse(args));
  ASSERT_EQ(sessions_.size(), 1u);
  const auto& crops = sessions_[0].crops;
  // One more than the resets, for the parser's own entry for frame 0.
  ASSERT_EQ(crops.size(), static_cast<size_t>(kResets + 1));
  EXPECT_EQ(crops[0].frameNumber, 0);
  // Compares neighbours from the second entry on; the first is the frame 0 entry checked above.
  for (size_t k = 2; k < crops.size(); ++k) {
    SCOPED_TRACE(k);
    // The cast gives the order the parser sorts by; with signed numbers the step from 200 to -7
    // would look wrong.
    const auto earlier = static_cast<uint64_t>(crops[k - 1].frameNumber);
    const auto later = static_cast<uint64_t>(crops[k].frameNumber);
    ASSERT_LE(earlier, later);
    if (earlier == later) {
      // Strictly less: equal values would mean a doubled entry.
      EXPECT_LT(crops[k - 1].source.x, crops[k].source.x);
    }
  }
}

// Shared by the tests for text options and for -url, which measure length differently: UTF-16
// units there, bytes here.
struct TextCase {
  const char* name;
  std::string text;
  bool accepted;
};

// 🎮 is one code point beyond the BMP: four bytes, two UTF-16 units.
const std::string kGamepad = "\xF0\x9F\x8E\xAE";
// Three bytes in UTF-8 but a single UTF-16 unit, so it tells a limit in bytes from one in units.
const std::string kEuro = "\xE2\x82\xAC";

// The limit is on UTF-16 units, whatever the byte count: 1023 euro signs are 3069 bytes and pass,
// while 512 gamepads are only 2048 bytes but 1024 units and fail. An invalid byte counts as one
// unit.
TEST_F(ParseTest, TextOptionsHoldAtMost1023Utf16Units) {
  const TextCase cases[] = {
      {"ascii 1023", std::string(1023, 'a'), true},
      {"ascii 1024", std::string(1024, 'a'), false},
      {"three-byte 1023", Repeat(kEuro, 1023), true},
      {"three-byte 1024", Repeat(kEuro, 1024), false},
      {"surrogate pairs 1023 units", Repeat(kGamepad, 511) + "a", true},
      {"surrogate pairs 1024 units", Repeat(kGamepad, 512), false},
      {"invalid bytes 1023", std::string(1023, '\xFF'), true},
      {"invalid bytes 1024", std::string(1024, '\xFF'), false},
      {"stray continuation bytes 1024", std::string(1024, '\x80'), false},
  };
  using Field = std::string SessionOptions::*;
  // Pointers to members let one loop check the field that belongs to each option.
  const std::pair<const char*, Field> options[] = {
      {"-out", &SessionOptions::outFile},         {"-rt_name", &SessionOptions::processName},
      {"-cmd", &SessionOptions::command},         {"-cmd_output", &SessionOptions::commandOutput},
      {"-log_file", &SessionOptions::logFile},
  };
  for (const auto& [option, field] : options) {
    for (const TextCase& c : cases) {
      SCOPED_TRACE(testing::Message() << option << ", " << c.name);
      // Parse only adds, so a record from the previous case would break the count below.
      sessions_.clear();
      ASSERT_EQ(Parse({option, c.text}), c.accepted);
      if (c.accepted) {
        ASSERT_EQ(sessions_.size(), 1u);
        // The text is kept byte for byte, invalid bytes included.
        EXPECT_EQ(sessions_[0].*field, c.text);
        EXPECT_EQ(stderr_, "");
      } else {
        EXPECT_TRUE(UsagePrinted());
        EXPECT_TRUE(sessions_.empty());
      }
    }
  }
}

TEST_F(ParseTest, UrlMustFitItsField) {
  const TextCase cases[] = {
      {"255 bytes", "rtmp://h/a/" + std::string(255 - 11, 'k'), true},
      {"256 bytes", "rtmp://h/a/" + std::string(256 - 11, 'k'), false},
      {"85 three-byte chars", Repeat(kEuro, 85), true},
      {"86 three-byte chars", Repeat(kEuro, 86), false},
      {"200 three-byte chars", Repeat(kEuro, 200), false},
      {"1024 bytes", std::string(1024, 'k'), false},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    sessions_.clear();
    // -enc_texture is given because a stream without it is refused anyway, which would hide the
    // effect of the length.
    ASSERT_EQ(Parse({"-enc_texture", "-url", c.text}), c.accepted);
    if (c.accepted) {
      ASSERT_EQ(sessions_.size(), 1u);
      // Reads the field as a C string, so the longest accepted text must still have its
      // terminating zero.
      EXPECT_STREQ(sessions_[0].url, c.text.c_str());
      EXPECT_TRUE(sessions_[0].outputRequested);
    } else {
      EXPECT_TRUE(sessions_.empty());
    }
    // Fails quietly, and the stream key is never printed.
    EXPECT_EQ(stderr_, "");
  }
}

// The stream output takes encoded video only: a session with -url and
// without -enc_texture is refused with a message that names the session,
// whichever segment it is.
TEST_F(ParseTest, StreamWithoutEncoderIsRefused) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    // The start of the expected output, not all of it.
    const char* message;  // null: accepted
  };
  // Sessions are numbered from 0. EncoderGivenLater passes, so the check can't happen while -url
  // is being read; it has to wait until the segment's options are known. An encoder in another
  // segment does not count.
  const Row rows[] = {
      {"Alone", {"-n", "3", "-url", "x.mp4"}, "ERROR: -url needs -enc_texture (capture session #0)"},
      {"SecondSegment",
       {"-enc_texture", "-url", "rtmp://h/a/key", "-next", "-display_num", "1", "-url", "y.flv"},
       "ERROR: -url needs -enc_texture (capture session #1)"},
      {"EncoderGivenLater", {"-url", "x.mp4", "-enc_texture"}, nullptr},
      {"EncoderOnlyInOtherSegment", {"-enc_texture", "-next", "-url", "x.mp4"},
       "ERROR: -url needs -enc_texture (capture session #1)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    sessions_.clear();
    // A row without a message is one that must be accepted.
    EXPECT_EQ(Parse(row.args), row.message == nullptr);
    if (row.message) {
      EXPECT_EQ(stderr_.rfind(row.message, 0), 0u) << stderr_;
      // Neither the usage text nor the stream key.
      EXPECT_FALSE(UsagePrinted()) << stderr_;
      // One of the addresses ends in "key", so this finds a message that repeats the address.
      EXPECT_EQ(stderr_.find("key"), std::string::npos) << stderr_;
    } else {
      EXPECT_EQ(stderr_, "");
    }
  }
}

}  // namespace
}  // namespace lumeno
