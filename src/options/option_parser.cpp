// The command line of the capture application: one table row per option,
// each with the number of values it takes and the handler that applies them.

#include "options/option_parser.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

extern "C" {
#include <libavutil/log.h>
}

#include "base/debug_print.h"

namespace lumeno {
namespace {

enum class Outcome {
  kAccepted,
  kRejected,  // fails after printing the usage text
  kRejectedWithoutUsage,
};

// What the handlers work on: the record of the current segment, its pending
// frame-0 crops and the list that finished records go to.
struct ParseState {
  SessionOptions record;
  CropEntry frameZero;
  std::vector<SessionOptions>& sessions;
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

// Length of UTF-8 text in UTF-16 units, the unit our text limits are given
// in. An undecodable byte counts as one unit, as its replacement would.
size_t Utf16Units(std::string_view text) {
  size_t units = 0;
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t length = 1;
    uint32_t minimum = 0;
    uint32_t codePoint = lead;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      minimum = 0x80;
      codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      minimum = 0x800;
      codePoint = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      minimum = 0x10000;
      codePoint = lead & 0x07;
    }
    bool valid = length == 1 ? lead < 0x80 : i + length <= text.size();
    for (size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      valid = (next & 0xC0) == 0x80;
      codePoint = (codePoint << 6) | (next & 0x3F);
    }
    valid = valid && codePoint >= minimum && codePoint <= 0x10FFFF &&
            !(codePoint >= 0xD800 && codePoint <= 0xDFFF);
    if (!valid) {
      units += 1;
      i += 1;
      continue;
    }
    units += codePoint >= 0x10000 ? 2 : 1;
    i += length;
  }
  return units;
}

Outcome CopyText(std::string& field, const char* text) {
  if (Utf16Units(text) > kMaxOptionTextUnits) {
    return Outcome::kRejected;
  }
  field = text;
  return Outcome::kAccepted;
}

// A decimal number as "%d" reads it on this project's reference system:
// leading blanks, an optional sign, the digits up to the first other
// character; a value outside 64 bits saturates, and its low 32 bits are the
// result (4294967295 reads as -1). sscanf leaves numbers out of range
// undefined, and the C runtimes differ (Windows' does not wrap), so the same
// command line gave different settings on each system.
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
void ReadInt32(const char* text, uint32_t& field) {
  int value = 0;
  if (ReadDecimal(text, &value)) {
    field = static_cast<uint32_t>(value);
  }
}

void ReadInt32(const char* text, int32_t& field) {
  int value = 0;
  if (ReadDecimal(text, &value)) {
    field = value;
  }
}

void ReadInt64(const char* text, int64_t& field) {
  long long value = 0;
  if (ScanText(text, "%lli", &value) == 1) {
    field = value;
  }
}

void ReadBox(Values values, CropBox& box) {
  ReadInt32(values[0], box.x);
  ReadInt32(values[1], box.y);
  ReadInt32(values[2], box.width);
  ReadInt32(values[3], box.height);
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

// Handlers, in the order of the table below.

Outcome FrameCount(ParseState& s, Values v) {
  if (Is(v[0], "inf")) {
    s.record.frameCount = -1;
  } else {
    ReadInt64(v[0], s.record.frameCount);
  }
  return s.record.frameCount == 0 ? Outcome::kRejected : Outcome::kAccepted;
}

Outcome OutFile(ParseState& s, Values v) {
  s.record.outputRequested = true;
  return CopyText(s.record.outFile, v[0]);
}

Outcome EncodeTexture(ParseState& s, Values) {
  s.record.encodeTexture = true;
  return Outcome::kAccepted;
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
  ReadInt32(v[0], s.record.processId);
  s.record.renderTargetMode = true;
  return Outcome::kAccepted;
}

Outcome OptimizedSync(ParseState& s, Values) {
  s.record.optimizedSync = true;
  return Outcome::kAccepted;
}

Outcome AutoSwitchDesktop(ParseState& s, Values) {
  s.record.autoSwitchDesktop = true;
  return Outcome::kAccepted;
}

Outcome ResetCrops(ParseState& s, Values v) {
  CropEntry entry;
  ReadInt64(v[0], entry.frameNumber);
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
  ReadInt32(v[0], s.record.allocWidth);
  ReadInt32(v[1], s.record.allocHeight);
  return Outcome::kAccepted;
}

Outcome RenderTargetName(ParseState& s, Values v) {
  s.record.renderTargetMode = true;
  return CopyText(s.record.processName, v[0]);
}

Outcome AutoResetOnResize(ParseState& s, Values) {
  s.record.autoResetOnResize = true;
  return Outcome::kAccepted;
}

Outcome GrabMode(ParseState& s, Values v) {
  ReadInt32(v[0], s.record.grabMode);
  return Outcome::kAccepted;
}

Outcome Preset(ParseState& s, Values v) {
  ReadInt32(v[0], s.record.presetId);
  return Outcome::kAccepted;
}

Outcome Bitrate(ParseState& s, Values v) {
  ReadInt32(v[0], s.record.bitrateKbps);
  return Outcome::kAccepted;
}

Outcome FramesPerSecond(ParseState& s, Values v) {
  ReadInt32(v[0], s.record.framesPerSecond);
  return Outcome::kAccepted;
}

Outcome RateControl(ParseState& s, Values v) {
  ReadInt32(v[0], s.record.rateControl);
  return Outcome::kAccepted;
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
    ReadInt32(v[0], s.record.gopSize);
  }
  return Outcome::kAccepted;
}

Outcome FrameRateCorrection(ParseState& s, Values v) {
  ReadInt32(v[0], s.record.frcMode);
  return Outcome::kAccepted;
}

Outcome Mouse(ParseState& s, Values) {
  s.record.captureMouse = true;
  return Outcome::kAccepted;
}

Outcome DisplayNumber(ParseState& s, Values v) {
  ReadInt32(v[0], s.record.displayNumber);
  s.record.renderTargetMode = false;
  // Displays count from 1.
  return s.record.displayNumber == 0 ? Outcome::kRejected : Outcome::kAccepted;
}

Outcome DisplayId(ParseState& s, Values v) {
  ReadInt32(v[0], s.record.displayId);
  s.record.renderTargetMode = false;
  return Outcome::kAccepted;
}

Outcome Command(ParseState& s, Values v) {
  // The capture lasts as long as the child does.
  s.record.frameCount = -1;
  return CopyText(s.record.command, v[0]);
}

Outcome CommandOutput(ParseState& s, Values v) { return CopyText(s.record.commandOutput, v[0]); }

Outcome LogFile(ParseState& s, Values v) { return CopyText(s.record.logFile, v[0]); }

Outcome CommandDelay(ParseState& s, Values v) {
  ReadInt32(v[0], s.record.commandDelayMs);
  return Outcome::kAccepted;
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

Outcome DumpCrops(ParseState& s, Values) {
  s.record.dumpCrops = true;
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

Outcome Audio(ParseState& s, Values) {
  s.record.captureAudio = true;
  return Outcome::kAccepted;
}

Outcome Microphone(ParseState& s, Values) {
  s.record.captureMicrophone = true;
  return Outcome::kAccepted;
}

Outcome AudioBitrate(ParseState& s, Values v) {
  ReadInt32(v[0], s.record.audioBitrate);
  return Outcome::kAccepted;
}

Outcome MicrophoneAudioBitrate(ParseState& s, Values v) {
  ReadInt32(v[0], s.record.microphoneAudioBitrate);
  return Outcome::kAccepted;
}

Outcome SyncTimeout(ParseState& s, Values v) {
  ReadInt64(v[0], s.record.syncTimeoutMs);
  return Outcome::kAccepted;
}

Outcome LowPower(ParseState& s, Values v) {
  ReadInt32(v[0], s.record.lowPower);
  return Outcome::kAccepted;
}

Outcome Next(ParseState& s, Values) {
  FinishRecord(s);
  return Outcome::kAccepted;
}

Outcome DebugInfo(ParseState&, Values v) {
  int level = -1;
  ReadDecimal(v[0], &level);
  if (level < 0) {
    return Outcome::kRejected;
  }
  // Process-wide: the last one on the whole command line wins.
  debugLevel.store(level);
  av_log_set_level(AV_LOG_QUIET);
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

Outcome ResizeUpscale(ParseState& s, Values) {
  s.record.resizeHandling = 3;
  return Outcome::kAccepted;
}

Outcome ResizeReset(ParseState& s, Values) {
  s.record.resizeHandling = 1;
  return Outcome::kAccepted;
}

Outcome ResizeKeep(ParseState& s, Values) {
  s.record.resizeHandling = 2;
  return Outcome::kAccepted;
}

Outcome TemporalScalability(ParseState& s, Values v) {
  ReadInt32(v[0], s.record.temporalScalability);
  return Outcome::kAccepted;
}

constexpr OptionRow kOptions[] = {
    {"-n", 1, FrameCount},
    {"-out", 1, OutFile},
    {"-enc_texture", 0, EncodeTexture},
    {"-enc_codec", 1, EncodeCodec, true},
    {"-?", 0, Help},
    {"-h", 0, Help},
    {"-rt_capture", 1, RenderTargetProcess},
    {"-optimized_sync", 0, OptimizedSync},
    {"-auto_switch_desktop", 0, AutoSwitchDesktop},
    {"-reset", 9, ResetCrops},
    {"-srcBox", 4, SourceBox},
    {"-dstBox", 4, DestinationBox},
    {"-alloc", 2, Allocation},
    {"-rt_name", 1, RenderTargetName},
    {"-auto_reset_on_resize", 0, AutoResetOnResize},
    {"-mode", 1, GrabMode},
    {"-enc_preset_only", 1, Preset},
    {"-b", 1, Bitrate},
    {"-fps", 1, FramesPerSecond},
    {"-rc", 1, RateControl},
    {"-profile", 1, Profile, true},
    {"-gop", 1, GopSize},
    {"-frc", 1, FrameRateCorrection},
    {"-mouse", 0, Mouse},
    {"-display_num", 1, DisplayNumber},
    {"-display_id", 1, DisplayId},
    {"-cmd", 1, Command},
    {"-cmd_output", 1, CommandOutput},
    {"-log_file", 1, LogFile},
    {"-cmd_delay", 1, CommandDelay},
    {"-out_format", 1, OutFormat},
    {"-dump_crops", 0, DumpCrops},
    {"-url", 1, Url},
    {"-audio", 0, Audio},
    {"-microphone", 0, Microphone},
    {"-audio_bitrate", 1, AudioBitrate},
    {"-microphone_audio_bitrate", 1, MicrophoneAudioBitrate},
    {"-sync_timeout", 1, SyncTimeout},
    {"-low_power", 1, LowPower},
    {"-next", 0, Next},
    {"-debug_info", 1, DebugInfo},
    {"-color_range", 1, ColorRange},
    {"-rhs:upscale", 0, ResizeUpscale},
    {"-rhs:reset", 0, ResizeReset},
    {"-rhs:keep", 0, ResizeKeep},
    {"-TS", 1, TemporalScalability},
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

bool ParseOptions(const char* const* argv, int argc, std::vector<SessionOptions>& sessions) {
  const char* programName = argv != nullptr && argc > 0 ? argv[0] : "";
  if (argc <= 1) {
    PrintUsage(programName);
    return false;
  }

  const size_t firstNew = sessions.size();
  ParseState state{SessionOptions{}, CropEntry{}, sessions};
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
