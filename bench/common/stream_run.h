// One whole run of the library as a host makes it: StartStreaming with the
// benchmark process itself as the captured "game" (softvexo's render-target
// capture serves any live process), a stretch of streaming, StopStreaming.
// Or the same job through the `lumeno` program, as a child process.
//
// What the library prints (its session log and FFmpeg's messages, all on
// standard error) goes to a file for the length of the run, and the
// session's statistics report is read back from it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "common/cpu_time.h"

namespace lumeno::bench {

struct StreamJob {
  std::string url;  // a file path (".mp4": MP4) or an RTMP URL
  uint32_t targetWidth = 1280;  // softvexo's render target (SOFTVEXO_CONTROLS target_size)
  uint32_t targetHeight = 720;
  uint32_t framesPerSecond = 60;
  uint16_t presetId = 2;  // game streaming
  uint32_t bitrateKbps = 6000;
  bool captureAudio = true;
  // More of softvexo's test controls (softvexo/core/controls.h), e.g.
  // "grab_timeouts=30"; appended to target_size.
  std::string controls;
  double seconds = 20;  // from StartStreaming's return to StopStreaming
  // Called about every 100 ms while the stream runs, with the seconds since
  // StartStreaming returned.
  std::function<void(double)> onTick;
  // Called once StartStreaming has returned, with the instant of its call;
  // the stream runs meanwhile, and `seconds` count from the callback's end.
  std::function<void(std::chrono::steady_clock::time_point)> onStarted;
};

// The counts of the session's statistics report (-1: not reported).
struct SessionCounts {
  int64_t framesMade = -1;       // render-target capture: FRC_GRAB_FRAME (frames made at the fixed rate)
  int64_t framesGrabbed = -1;    // render-target capture: TOTAL_CAPTURE (frames GrabFrame delivered)
  int64_t framesEncoded = -1;    // encoder: TOTAL_ENCODE
  int64_t framesSkipped = -1;    // FRC_SKIP_FRAME: source frames never shown
  int64_t framesDubbed = -1;     // FRC_DUB_FRAME: source frames shown twice
  int64_t framesDelivered = 0;   // "Average frame QP" lines: bitstreams handed to the output
  double longestEncodeMs = -1;   // encoder: TOTAL_ENCODE max (one EncodeFrame)
  double longestGrabMs = -1;     // render-target capture: TOTAL_CAPTURE max (one GrabFrame)
};

struct StreamRunResult {
  // The steady clock at StartStreaming's call (at the program's launch);
  // softvexo's capture times (the TIME line) are on the same clock.
  std::chrono::steady_clock::time_point callAt;
  double startSeconds = 0;  // StartStreaming, call to return (the program: 0)
  double stopSeconds = 0;   // StopStreaming, call to return
  Measurement whole;        // StartStreaming's call to StopStreaming's return (this process)
  SessionCounts counts;
  std::string log;          // everything the library printed
};

// Throws std::runtime_error when StartStreaming or StopStreaming fails.
StreamRunResult RunStream(const StreamJob& job, const std::filesystem::path& logPath);

// The same job through the `lumeno` program (`program`, run with
// `libraryDir` on its library path, where libvexo.so is): the command line
// that StartStreaming builds from the job's settings, with `-n` frames for
// `seconds` at the job's rate so that it ends by itself, and `extraOptions`
// appended (e.g. "-cmd_delay 500"). Its output goes to `logPath`. Throws
// std::runtime_error when it does not exit with 0 within `seconds` + 60 s.
StreamRunResult RunProgram(const StreamJob& job, const std::string& program, const std::string& libraryDir,
                           const std::string& extraOptions, const std::filesystem::path& logPath);

// Resident set size of this process in bytes (VmRSS), 0 when unknown.
uint64_t ResidentBytes();

// What the C allocator holds: bytes in blocks handed out (inUse) and bytes
// freed but kept in its heaps (kept). Resident memory can grow by what the
// allocator keeps while what is in use does not.
struct HeapBytes {
  uint64_t inUse = 0;
  uint64_t kept = 0;
};
HeapBytes AllocatorBytes();

}  // namespace lumeno::bench
