// The command line of the capture application: one table row per option,
// each with the number of values it takes and the handler that applies them.
// An option that sets one field of the record is a row of its kind (Flag,
// Number, Text, Choice) naming the field; the others have handlers of their
// own.

#include "options/option_parser.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/debug_print.h"
#include "base/utf8.h"

namespace lumeno {
namespace {

enum class Outcome {
  kAccepted,
  kRejected,  // fails after printing the usage text
  kRejectedWithoutUsage,
};

// What the handlers work on: the record of the current segment, its pending
// frame-0 crops, the list that finished records go to, and what holds for
// the whole process.
struct ParseState {
  SessionOptions record;
  CropEntry frameZero;
  std::vector<SessionOptions>& sessions;
  ProcessSettings& process;
};

using Values = std::span<const char* const>;
using Handler = Outcome (*)(ParseState&, Values);

struct OptionRow {
  std::string_view name;
  size_t valueCount;
  Handler handler;
  // Set where a missing value fails without the usage text.
  bool quietWhenValueMissing = false;
};

Outcome CopyText(std::string& field, const char* text) {
  if (Utf16UnitsOfUtf8(text, kMaxOptionTextUnits) > kMaxOptionTextUnits) {
    return Outcome::kRejected;
  }
  field = text;
  return Outcome::kAccepted;
}

// A decimal number as "%d" reads it on this project's reference system:
// leading blanks, an optional sign, the digits up to the first other
// character; a value outside 64 bits saturates, and its low 32 bits are the
// result (4294967295 reads as -1). sscanf leaves numbers out of range
// undefined, and the C runtimes differ (Windows' does not wrap), so through
// sscanf the same command line would give different settings on each system.
bool ReadDecimal(const char* text, int* out) {
  if (text == nullptr) return false;
  const char* at = text;
  while (*at == ' ' || (*at >= '\t' && *at <= '\r')) ++at;
  bool negative = false;
  if (*at == '+' || *at == '-') negative = *at++ == '-';
  if (*at < '0' || *at > '9') return false;
  // The magnitude, saturated at 2^63 (INT64_MIN's) or 2^63 - 1.
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  uint64_t magnitude = 0;
  for (; *at >= '0' && *at <= '9'; ++at) {
    const uint64_t digit = static_cast<uint64_t>(*at - '0');
    magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
  }
  const uint64_t bits = negative ? ~magnitude + 1 : magnitude;
  *out = static_cast<int>(static_cast<uint32_t>(bits));
  return true;
}

// A text that does not read as a number leaves the field as it was.
void ReadNumber(const char* text, uint32_t& field) {
  int value = 0;
  if (ReadDecimal(text, &value)) {
    field = static_cast<uint32_t>(value);
  }
}

void ReadNumber(const char* text, int32_t& field) {
  int value = 0;
  if (ReadDecimal(text, &value)) {
    field = value;
  }
}

void ReadNumber(const char* text, int64_t& field) {
  long long value = 0;
  if (ScanText(text, "%lli", &value) == 1) {
    field = value;
  }
}

void ReadBox(Values values, CropBox& box) {
  ReadNumber(values[0], box.x);
  ReadNumber(values[1], box.y);
  ReadNumber(values[2], box.width);
  ReadNumber(values[3], box.height);
}

bool Is(const char* text, std::string_view expected) { return expected == text; }

void FinishRecord(ParseState& state) {
  auto& crops = state.record.crops;
  crops.insert(crops.begin(), state.frameZero);
  // Compared unsigned, so a negative frame number sorts after every other.
  std::stable_sort(crops.begin(), crops.end(), [](const CropEntry& a, const CropEntry& b) {
    return static_cast<uint64_t>(a.frameNumber) < static_cast<uint64_t>(b.frameNumber);
  });
  state.sessions.push_back(state.record);
  state.record = SessionOptions{};
  state.frameZero = CropEntry{};
}

// The options that set one field of the record, by the kind of value:
// a row names the field, its kind says how the value is read.

// Sets a flag; takes no value.
template <auto Field>
Outcome SetFlag(ParseState& s, Values) {
  s.record.*Field = true;
  return Outcome::kAccepted;
}

// Reads a number ("%d" for 32-bit fields, "%lli" for 64-bit ones).
template <auto Field>
Outcome SetNumber(ParseState& s, Values v) {
  ReadNumber(v[0], s.record.*Field);
  return Outcome::kAccepted;
}

// Copies a text of at most kMaxOptionTextUnits UTF-16 units.
template <auto Field>
Outcome SetText(ParseState& s, Values v) {
  return CopyText(s.record.*Field, v[0]);
}

// Sets the field to `Value`; takes no value.
template <auto Field, auto Value>
Outcome SetChoice(ParseState& s, Values) {
  s.record.*Field = Value;
  return Outcome::kAccepted;
}

using O = SessionOptions;

// The type of the record's field that `Field` points to.
template <class Pointer>
struct FieldOf;
template <class T>
struct FieldOf<T O::*> {
  using type = T;
};
template <auto Field>
using FieldType = typename FieldOf<decltype(Field)>::type;

template <auto Field>
constexpr OptionRow Flag(std::string_view name) {
  static_assert(std::is_same_v<FieldType<Field>, bool>);
  return {name, 0, SetFlag<Field>};
}

template <auto Field>
constexpr OptionRow Number(std::string_view name) {
  static_assert(std::is_same_v<FieldType<Field>, uint32_t> || std::is_same_v<FieldType<Field>, int64_t>);
  return {name, 1, SetNumber<Field>};
}

template <auto Field>
constexpr OptionRow Text(std::string_view name) {
  static_assert(std::is_same_v<FieldType<Field>, std::string>);
  return {name, 1, SetText<Field>};
}

template <auto Field, auto Value>
constexpr OptionRow Choice(std::string_view name) {
  static_assert(std::is_same_v<FieldType<Field>, decltype(Value)>);
  return {name, 0, SetChoice<Field, Value>};
}

// The other options, in the order of the table below.

Outcome FrameCount(ParseState& s, Values v) {
  if (Is(v[0], "inf")) {
    s.record.frameCount = -1;
  } else {
    ReadNumber(v[0], s.record.frameCount);
  }
  return s.record.frameCount == 0 ? Outcome::kRejected : Outcome::kAccepted;
}

Outcome OutFile(ParseState& s, Values v) {
  s.record.outputRequested = true;
  return CopyText(s.record.outFile, v[0]);
}

Outcome EncodeCodec(ParseState& s, Values v) {
  if (Is(v[0], "AVC") || Is(v[0], "avc") || Is(v[0], "h264")) {
    s.record.codec = 1;
  } else if (Is(v[0], "HEVC") || Is(v[0], "hevc") || Is(v[0], "h265")) {
    s.record.codec = 2;
  }
  return Outcome::kAccepted;
}

Outcome Help(ParseState&, Values) { return Outcome::kRejected; }

Outcome RenderTargetProcess(ParseState& s, Values v) {
  ReadNumber(v[0], s.record.processId);
  s.record.renderTargetMode = true;
  return Outcome::kAccepted;
}

Outcome ResetCrops(ParseState& s, Values v) {
  CropEntry entry;
  ReadNumber(v[0], entry.frameNumber);
  ReadBox(v.subspan(1, 4), entry.source);
  ReadBox(v.subspan(5, 4), entry.destination);
  // Frame 0 belongs to -srcBox and -dstBox.
  if (entry.frameNumber != 0) {
    s.record.crops.push_back(entry);
  }
  return Outcome::kAccepted;
}

Outcome SourceBox(ParseState& s, Values v) {
  ReadBox(v, s.frameZero.source);
  return Outcome::kAccepted;
}

Outcome DestinationBox(ParseState& s, Values v) {
  ReadBox(v, s.frameZero.destination);
  return Outcome::kAccepted;
}

Outcome Allocation(ParseState& s, Values v) {
  ReadNumber(v[0], s.record.allocWidth);
  ReadNumber(v[1], s.record.allocHeight);
  return Outcome::kAccepted;
}

Outcome RenderTargetName(ParseState& s, Values v) {
  s.record.renderTargetMode = true;
  return CopyText(s.record.processName, v[0]);
}

Outcome Profile(ParseState& s, Values v) {
  // The encoder's profile numbers for the five documented choices.
  static constexpr uint32_t kProfiles[] = {66, 77, 100, 578, 12388};
  int choice = 0;
  ReadDecimal(v[0], &choice);
  if (choice < 1 || choice > 5) {
    return Outcome::kRejected;
  }
  s.record.profile = kProfiles[choice - 1];
  return Outcome::kAccepted;
}

Outcome GopSize(ParseState& s, Values v) {
  if (Is(v[0], "inf")) {
    s.record.gopSize = 65535;
  } else {
    ReadNumber(v[0], s.record.gopSize);
  }
  return Outcome::kAccepted;
}

Outcome DisplayNumber(ParseState& s, Values v) {
  ReadNumber(v[0], s.record.displayNumber);
  s.record.renderTargetMode = false;
  // Displays count from 1.
  return s.record.displayNumber == 0 ? Outcome::kRejected : Outcome::kAccepted;
}

Outcome DisplayId(ParseState& s, Values v) {
  ReadNumber(v[0], s.record.displayId);
  s.record.renderTargetMode = false;
  return Outcome::kAccepted;
}

Outcome Command(ParseState& s, Values v) {
  // The capture lasts as long as the child does.
  s.record.frameCount = -1;
  return CopyText(s.record.command, v[0]);
}

Outcome OutFormat(ParseState& s, Values v) {
  // Crosswise by design: "rgb4" selects BGR4 and "bgr4" selects RGB4.
  const char* fourcc = nullptr;
  if (Is(v[0], "nv12")) {
    fourcc = "NV12";
  } else if (Is(v[0], "rgb4")) {
    fourcc = "BGR4";
  } else if (Is(v[0], "bgr4")) {
    fourcc = "RGB4";
  } else {
    return Outcome::kRejected;
  }
  std::memcpy(s.record.outFourcc, fourcc, sizeof s.record.outFourcc);
  return Outcome::kAccepted;
}

Outcome Url(ParseState& s, Values v) {
  s.record.outputRequested = true;
  const size_t length = std::strlen(v[0]);
  // A cut-off URL would publish under another stream key.
  if (length >= kUrlCapacity) {
    return Outcome::kRejectedWithoutUsage;
  }
  // Cleared first so that no byte of an earlier, longer URL stays behind.
  std::memset(s.record.url, 0, sizeof s.record.url);
  std::memcpy(s.record.url, v[0], length);
  return Outcome::kAccepted;
}

Outcome Next(ParseState& s, Values) {
  FinishRecord(s);
  return Outcome::kAccepted;
}

Outcome DebugInfo(ParseState& s, Values v) {
  int level = -1;
  ReadDecimal(v[0], &level);
  if (level < 0) {
    return Outcome::kRejected;
  }
  // Process-wide: the last one on the whole command line wins.
  debugLevel.store(level);
  s.process.debugLevelGiven = true;
  return Outcome::kAccepted;
}

Outcome ColorRange(ParseState& s, Values v) {
  if (Is(v[0], "16_235")) {
    s.record.colorRange = 2;
  } else if (Is(v[0], "0_255")) {
    s.record.colorRange = 1;
  } else {
    return Outcome::kRejected;
  }
  return Outcome::kAccepted;
}

constexpr OptionRow kOptions[] = {
    {"-n", 1, FrameCount},
    {"-out", 1, OutFile},
    Flag<&O::encodeTexture>("-enc_texture"),
    {"-enc_codec", 1, EncodeCodec, true},
    {"-?", 0, Help},
    {"-h", 0, Help},
    {"-rt_capture", 1, RenderTargetProcess},
    Flag<&O::optimizedSync>("-optimized_sync"),
    Flag<&O::autoSwitchDesktop>("-auto_switch_desktop"),
    {"-reset", 9, ResetCrops},
    {"-srcBox", 4, SourceBox},
    {"-dstBox", 4, DestinationBox},
    {"-alloc", 2, Allocation},
    {"-rt_name", 1, RenderTargetName},
    Flag<&O::autoResetOnResize>("-auto_reset_on_resize"),
    Number<&O::grabMode>("-mode"),
    Number<&O::presetId>("-enc_preset_only"),
    Number<&O::bitrateKbps>("-b"),
    Number<&O::framesPerSecond>("-fps"),
    Number<&O::rateControl>("-rc"),
    {"-profile", 1, Profile, true},
    {"-gop", 1, GopSize},
    Number<&O::frcMode>("-frc"),
    Flag<&O::captureMouse>("-mouse"),
    {"-display_num", 1, DisplayNumber},
    {"-display_id", 1, DisplayId},
    {"-cmd", 1, Command},
    Text<&O::commandOutput>("-cmd_output"),
    Text<&O::logFile>("-log_file"),
    Number<&O::commandDelayMs>("-cmd_delay"),
    {"-out_format", 1, OutFormat},
    Flag<&O::dumpCrops>("-dump_crops"),
    {"-url", 1, Url},
    Flag<&O::captureAudio>("-audio"),
    Flag<&O::captureMicrophone>("-microphone"),
    Number<&O::audioBitrate>("-audio_bitrate"),
    Number<&O::microphoneAudioBitrate>("-microphone_audio_bitrate"),
    Number<&O::syncTimeoutMs>("-sync_timeout"),
    Number<&O::lowPower>("-low_power"),
    {"-next", 0, Next},
    {"-debug_info", 1, DebugInfo},
    {"-color_range", 1, ColorRange},
    Choice<&O::resizeHandling, 3u>("-rhs:upscale"),
    Choice<&O::resizeHandling, 1u>("-rhs:reset"),
    Choice<&O::resizeHandling, 2u>("-rhs:keep"),
    Number<&O::temporalScalability>("-TS"),
};

const OptionRow* FindOption(const char* argument) {
  for (const OptionRow& row : kOptions) {
    if (row.name == argument) {
      return &row;
    }
  }
  return nullptr;
}

// The stream output muxes the encoder's bitstream: a session that streams
// without encoding would have no video to send, so it is refused here,
// before anything starts, rather than leaving an empty output behind.
bool StreamsAreEncoded(const std::vector<SessionOptions>& sessions, size_t first) {
  for (size_t i = first; i < sessions.size(); ++i) {
    if (sessions[i].url[0] != '\0' && !sessions[i].encodeTexture) {
      DebugPrint(1, stderr,
                 "ERROR: -url needs -enc_texture (capture session #%d): the stream carries encoded video only\n",
                 static_cast<int>(i - first));
      return false;
    }
  }
  return true;
}

}  // namespace

bool ParseOptions(const char* const* argv, int argc, std::vector<SessionOptions>& sessions,
                  ProcessSettings* process) {
  const char* programName = argv != nullptr && argc > 0 ? argv[0] : "";
  if (argc <= 1) {
    PrintUsage(programName);
    return false;
  }

  const size_t firstNew = sessions.size();
  ProcessSettings unread;
  ParseState state{SessionOptions{}, CropEntry{}, sessions, process != nullptr ? *process : unread};
  const auto count = static_cast<size_t>(argc);
  for (size_t i = 1; i < count; ++i) {
    const OptionRow* row = FindOption(argv[i]);
    if (row == nullptr) {
      PrintUsage(programName);
      return false;
    }
    // Values past the end of the vector are never read.
    if (row->valueCount > count - 1 - i) {
      if (!row->quietWhenValueMissing) {
        PrintUsage(programName);
      }
      return false;
    }
    const Values values(argv + i + 1, row->valueCount);
    switch (row->handler(state, values)) {
      case Outcome::kAccepted:
        break;
      case Outcome::kRejected:
        PrintUsage(programName);
        return false;
      case Outcome::kRejectedWithoutUsage:
        return false;
    }
    i += row->valueCount;
  }
  FinishRecord(state);
  return StreamsAreEncoded(sessions, firstNew);
}

}  // namespace lumeno
