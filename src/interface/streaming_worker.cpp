#include "interface/streaming_worker.h"

#include <algorithm>
#include <utility>

#include "base/status.h"
#include "driver/session_driver.h"
#include "interface/run_state.h"
#include "interface/utf16.h"

namespace lumeno {
namespace {

constexpr uint32_t kMaxBitrateKbps = 240000;
constexpr uint16_t kDefaultPresetId = 2;

bool Empty(const LumenoChar* text) { return text == nullptr || text[0] == 0; }

std::string ToUtf8(const LumenoChar* text) {
  return Utf16ToUtf8(text, Utf16Length(text, Utf16String::npos));
}

// The encoder's surfaces come in 16-pixel steps.
uint32_t RoundUpTo16(uint32_t value) { return (value + 15) & ~uint32_t{15}; }

// The capture's target: the render target by process ID or name (false,
// with neither given), or the display.
bool AppendTarget(const StreamSettings& settings, ArgumentVector& arguments) {
  if (settings.captureDisplay != 0) {
    arguments.AppendConstant("-display_num");
    arguments.AppendDecimal(settings.displayNumber);
    return true;
  }
  bool named = true;
  if (settings.processId != 0) {
    arguments.AppendConstant("-rt_capture");
    arguments.AppendDecimal(settings.processId);
  } else if (settings.processName == nullptr) {
    named = false;
  } else {
    arguments.AppendConstant("-rt_name");
    arguments.AppendText(ToUtf8(settings.processName));
  }
  arguments.AppendConstant("-mode");
  arguments.AppendConstant("2");
  return named;
}

// The frame rate, the bit rate and the picture's size, where given.
void AppendRateAndSize(const StreamSettings& settings, ArgumentVector& arguments) {
  if (settings.framesPerSecond != 0) {
    arguments.AppendConstant("-frc");
    arguments.AppendConstant("2");
    arguments.AppendConstant("-fps");
    arguments.AppendDecimal(settings.framesPerSecond);
  }
  if (settings.bitrateKbps != 0) {
    arguments.AppendConstant("-b");
    arguments.AppendDecimal(std::min(settings.bitrateKbps, kMaxBitrateKbps));
  }
  if (settings.width != 0 && settings.height != 0) {
    arguments.AppendConstant("-alloc");
    arguments.AppendDecimal(RoundUpTo16(settings.width));
    arguments.AppendDecimal(RoundUpTo16(settings.height));
    arguments.AppendConstant("-dstBox");
    arguments.AppendConstant("0");
    arguments.AppendConstant("0");
    arguments.AppendDecimal(settings.width);
    arguments.AppendDecimal(settings.height);
  }
}

// The url, the audio, the encoder's preset and the mouse.
void AppendOutputAndEncoder(const StreamSettings& settings, ArgumentVector& arguments) {
  arguments.AppendConstant("-url");
  arguments.AppendText(ToUtf8(settings.url));
  if (settings.captureAudio != 0) {
    arguments.AppendConstant("-audio");
    if (settings.audioBitrate != 0) {
      arguments.AppendConstant("-audio_bitrate");
      arguments.AppendDecimal(settings.audioBitrate);
    }
  }
  arguments.AppendConstant("-enc_preset_only");
  arguments.AppendDecimal(settings.presetId != 0 ? settings.presetId : kDefaultPresetId);
  if (settings.captureMouse != 0) arguments.AppendConstant("-mouse");
}

uint32_t RunWorker(RunContext& run) {
  std::shared_ptr<const SettingsCopy> copy = CurrentSettingsCopy();
  // StopStreaming came between the copy's installation and our start.
  if (!copy) return 1;

  ArgumentVector arguments;
  const int32_t status = BuildArguments(copy->settings, arguments);
  // The vector holds its own texts; the driver needs nothing of the copy.
  copy.reset();
  if (status != kStatusOk) {
    run.ReportStart(status);
    return 1;
  }
  return static_cast<uint32_t>(RunSessions(run, arguments.Count(), arguments.Data()));
}

}  // namespace

void ArgumentVector::AppendText(std::string text) {
  texts_.push_back(std::move(text));
  vector_.push_back(texts_.back().c_str());
}

void ArgumentVector::AppendDecimal(uint32_t value) { AppendText(std::to_string(value)); }

int32_t BuildArguments(const StreamSettings& settings, ArgumentVector& arguments) {
  arguments.AppendConstant("Lumeno.exe");
  arguments.AppendConstant("-enc_texture");
  arguments.AppendConstant("-n");
  arguments.AppendConstant("inf");
  arguments.AppendConstant("-rhs:keep");
  const bool targetNamed = AppendTarget(settings, arguments);
  AppendRateAndSize(settings, arguments);

  // The url fault wins over the audio one, and both over the missing name.
  if (Empty(settings.url)) return kStatusNoUrl;
  if (settings.captureAudio != 0 && !Empty(settings.audioDevice)) return kStatusAudioDeviceGiven;
  if (!targetNamed) return kStatusInvalidArgument;

  AppendOutputAndEncoder(settings, arguments);
  return kStatusOk;
}

uint32_t StreamingWorker(void*) {
  RunContext& run = LibraryRun();
  uint32_t exitCode = 1;
  try {
    exitCode = RunWorker(run);
  } catch (...) {
    // Out of memory while building the arguments: no exception leaves a
    // thread, and StartStreaming must not wait in vain.
    run.ReportStart(kStatusFailed);
  }
  // A run stopped before its first frame, or before the driver ran, reports
  // nothing of its own; StartStreaming must not wait out its time-out.
  if (!run.StartReported()) run.ReportStart(kStatusFailed);
  // Last act: from here on a new run may start.
  EndRun();
  return exitCode;
}

}  // namespace lumeno
