// Test controls: how a test scripts softvexo's shapes and faults.
//
// softvexo reads the environment variable SOFTVEXO_CONTROLS each time it
// creates an object (and vexoGetVersion reads it at each call). The value is
// a list of key=value pairs separated by ';', for example
//   SOFTVEXO_CONTROLS="version=0.37.0;grab_timeouts=3;fail=EncodeFrameInit:-8"
// Unknown keys are ignored. The Lumeno library itself never reads it.
//
// fail=Op:s[,Op:s...] makes operation Op answer status s. In the video
// objects (entry points, captures, displays, core, encoder, frames,
// bitstreams) a negative s is answered without doing anything and a
// positive s after the operation did its work (a warning). Names are
// shared: fail=GrabFrame:-8 scripts both captures' GrabFrame,
// fail=QueryInterface:-9 every video object's QueryInterface,
// fail=CreateCapture:s displays and audio devices alike.
//
// fail=Op:s@N, for every Op below, lets each object's first N calls of Op
// work and answers s to every later one: the object fails mid-stream. For
// example fail=GrabFrame:-8@30 fails a capture's grabs from its 31st on;
// likewise EncodeFrame, GetBitstream (calls that answer -10 count too) and
// ReadPacket (reads that answer -105 count too). Each object counts its own
// calls from its creation on, frames and bitstreams included
// (fail=Lock:-8@1: each frame's second Lock fails); @0 is every call.
// Calls that read the controls afresh (the entry points, EnumDevices,
// GetDisplayBySequence, GetDisplayById, an audio device's CreateCapture)
// count nothing: each is a first call.
//
// Entry points:
//   version=MAJOR.MINOR.PATCH  what vexoGetVersion reports (0.37.1).
//                          vexoCreateInstance serves callers of the same
//                          major version and an equal or older minor.patch
//                          (others: VEXO_STATUS_UNSUPPORTED, -8)
//   fail=Op:s for Op in vexoGetVersion, vexoCreateInstance (every kind),
//   ICAPTURE, IDTCAPTURE, IENCODE, ICORE, DISPLAY_ENUMERATOR,
//   DEVICE_ENUMERATOR (that kind only). An unknown identifier: -9.
//
// Render-target capture (read when the capture object is created):
//   target_size=WxH        the game's render target (1280x720)
//   target_format=F        its fourcc, BGR4, RGB4 or NV12 (BGR4); also the
//                          output fourcc when the caller gives none
//   render_fps=N           the game presents N frames a second (60); 0: none,
//                          every grab times out (VEXO_STATUS_NO_NEW_FRAME)
//   resize_at=N            after N frames the target takes resize_to=WxH:
//                          with resize handling 0 or 1 every grab answers
//                          -43 until CaptureFrameReset; with 2 (keep) or 3
//                          (upscale) the capture fits the new target into
//                          its destination rectangle by itself
//   grab_timeouts=N        the first N grabs wait one frame interval (at
//                          most their time-out) and answer
//   grab_timeout_status=s  s, -27 (default) or -11; for display captures too
//   fail=Op:s for Op in GetRenderTargetInfo, CaptureFrameInit,
//   CaptureFrameReset, CaptureStart, CaptureStop, GrabFrame,
//   CaptureFrameShutdown, GetCaptureParams, QueryInterface, and the frames'
//   Lock and Unlock.
//
// Displays and display capture:
//   display_fps=N          the displays' refresh rate (60)
//   fail=Op:s for Op in GetDisplayBySequence, GetDisplayById, CreateCapture
//   (of a display), QueryInterface, CaptureFrameInit, CaptureFrameReset,
//   GrabFrame, CaptureFrameShutdown, GetFrameRate, GetCaptureParams, and the
//   frames' Lock and Unlock.
//
// Encoder:
//   encoder_delay=K        the newest K bitstreams are held back until
//                          EndSequence: the first K GetBitstream calls after
//                          EncodeFrame answer -10
//   encoder_threads=N      codec threads (0: as many as there are cores, at
//                          most 4)
//   fail=Op:s for Op in EncodeFrameInit, EncodeFrame, GetBitstream,
//   EndSequence, EncodeFrameShutdown, GetEncodeParams, QueryInterface, and
//   the bitstreams' GetData, IsKeyFrame, GetFrameIndex.
//
// Core: fail=Op:s for Op in GetAdapterId, GetAdapterName, SetOption,
// GetOption, QueryInterface.
//
// Audio devices and captures (an object follows the controls read when it
// was created; EnumDevices, CreateCapture and the statistic QueryInterface
// create objects, so they read them afresh):
//   output_devices=N, input_devices=N  devices of kind 1 / kind 2 (2 each)
//   default_output=i, default_input=i  the default device's index (0);
//                                      -1 or an index past the end: none
//   device_text_length=L   GetName and GetId give exactly L characters
//                          (code points): the natural text cut, or padded
//                          with device_text_char. The texts are UTF-16, so
//                          a character past U+FFFF takes two units
//   device_text_char=C     the padding character, one UTF-8 character ('#');
//                          e.g. device_text_char=é pads with U+00E9,
//                          device_text_char=😀 with surrogate pairs
//   null_device_text=1     GetName and GetId succeed and give null
//   default_query_fails=1  IsDefault answers VEXO_STATUS_FAIL
//   fail=Op:s for Op in EnumDevices, CreateCapture, GetName, GetId,
//   IsDefault, IsActive, Start, Stop, ReadPacket: that call answers s.
//
// Sources (read when an object is created):
//   video=synthetic|x11    where captures get their pictures: made up here,
//                          or the X server that DISPLAY names. Without the
//                          key: the X server when DISPLAY names one that
//                          answers, else synthetic
//   audio=synthetic|pulse  where audio devices come from: made-up tones, or
//                          the PulseAudio server (also PipeWire's). Without
//                          the key: the server when one answers (never
//                          started for the asking), else synthetic
//   Other values are ignored (the choice stays automatic).
//
// Statistics (of every object's Statistic interface):
//   statistic_types=N      report N types: the object's own types repeated
//                          or cut to N (types in no table when it has none)
//   unknown_statistic=1    the last reported type (or a sole one, when there
//                          would be none) is a GUID that is in no table
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "sdk/vexo_sdk.h"

namespace softvexo {

// Calls counted for fail=Op:s@N. Every object holds a copy of the controls
// it was made with and counts its own calls, so a copy starts from 0.
class CallCount {
 public:
  CallCount() = default;
  CallCount(const CallCount&) {}
  CallCount& operator=(const CallCount&) { return *this; }

  // Counts a call; the number of calls before it.
  uint64_t Next() const { return calls_.fetch_add(1, std::memory_order_relaxed); }

 private:
  mutable std::atomic<uint64_t> calls_{0};
};

struct Controls {
  // vexoGetVersion
  uint32_t versionMajor = 0;        // version=MAJOR.MINOR.PATCH
  uint16_t versionMinor = 37;
  uint16_t versionPatch = 1;

  // render-target capture
  uint32_t targetWidth = 1280;      // target_size=WxH
  uint32_t targetHeight = 720;
  uint32_t targetFourcc = 0;        // target_format=BGR4|RGB4|NV12 (0 = BGR4)
  uint32_t renderFps = 60;          // render_fps=N, the game's own rate
  uint32_t grabTimeouts = 0;        // grab_timeouts=N: the first N grabs time out
  int32_t grabTimeoutStatus = VEXO_STATUS_NO_NEW_FRAME;  // grab_timeout_status=-27|-11
  uint64_t resizeAtFrame = 0;       // resize_at=N: after N delivered frames (0 = never)
  uint32_t resizeWidth = 0;         // resize_to=WxH
  uint32_t resizeHeight = 0;

  // display capture
  uint32_t displayFps = 60;         // display_fps=N: the displays' refresh rate

  // encoder
  uint32_t encoderDelay = 0;        // encoder_delay=K: frames held before the first bitstream
  uint32_t encoderThreads = 0;      // encoder_threads=N: codec threads (0 = up to 4)

  // audio devices
  uint32_t outputDevices = 2;       // output_devices=N
  uint32_t inputDevices = 2;        // input_devices=N
  int32_t defaultOutput = 0;        // default_output=i (-1 = none is default)
  int32_t defaultInput = 0;         // default_input=i
  int32_t deviceTextLength = -1;    // device_text_length=L: texts of exactly L characters
  std::string deviceTextChar = "#"; // device_text_char=C: the character that pads them
  bool defaultQueryFails = false;   // default_query_fails=1
  bool nullDeviceText = false;      // null_device_text=1: the text operations give null

  // sources
  enum class Source { Automatic, Synthetic, Real };
  Source videoSource = Source::Automatic;  // video=synthetic|x11
  Source audioSource = Source::Automatic;  // audio=synthetic|pulse

  // statistics
  int32_t statisticTypes = -1;      // statistic_types=N: report N types (-1 = natural set)
  bool unknownStatisticType = false;// unknown_statistic=1: one of them is unknown

  // fail=Operation:status[,Operation:status...]: the named operation returns
  // that status (for example fail=GrabFrame:-8,CreateCapture:-9).
  // fail=Operation:status@N: only from the object's call N on (counting
  // from 0); the calls before it work.
  struct Failure {
    std::string operation;
    int32_t status = 0;
    uint64_t after = 0;
    CallCount calls;  // of `operation` by the object holding these controls
  };
  std::vector<Failure> failures;

  // Counts a call of `operation` and gives its scripted status, or 0. When
  // several entries name it, the first one that is due answers.
  [[nodiscard]] int32_t FailStatus(const char* operation) const;
};

// Parses SOFTVEXO_CONTROLS as it is now, in UTF-8. One sibling per system
// reads it: controls_environment_posix.cpp and _win32.cpp (the process's
// own environment, which SetEnvironmentVariableW changes and the C
// runtime's copy of it would not show; its UTF-16 converted).
Controls ReadControls();

// Parses a control text (exposed for tests).
Controls ParseControls(const std::string& text);

}  // namespace softvexo
