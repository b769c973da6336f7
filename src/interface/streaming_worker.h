// The worker thread of a run: turns the host's settings into the capture
// application's command line and runs the session driver on it.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "interface/lumeno.h"

namespace lumeno {

// The arguments handed to the driver. Texts made here live in a list, whose
// nodes never move, so the pointers in `vector` stay valid while it grows.
class ArgumentVector {
 public:
  ArgumentVector() = default;
  ArgumentVector(const ArgumentVector&) = delete;
  ArgumentVector& operator=(const ArgumentVector&) = delete;

  void AppendConstant(const char* text) { vector_.push_back(text); }
  void AppendText(std::string text);
  void AppendDecimal(uint32_t value);

  int32_t Count() const { return static_cast<int32_t>(vector_.size()); }
  const char* const* Data() const { return vector_.data(); }
  std::vector<std::string> Texts() const { return {vector_.begin(), vector_.end()}; }

 private:
  std::list<std::string> texts_;
  std::vector<const char*> vector_;
};

// Builds the command line for `settings` into `arguments` (UTF-8, argument 0
// first). Returns 0, or the status of the first rejected setting:
// kStatusNoUrl no url, kStatusAudioDeviceGiven an audio device text with
// captureAudio, kStatusInvalidArgument render-target capture with neither
// processId nor processName. Only a vector built with 0 is meant for the
// driver.
[[nodiscard]] int32_t BuildArguments(const StreamSettings& settings, ArgumentVector& arguments);

// Thread procedure of the worker (no argument). Exit code: the driver's
// result, or 1 when the driver was not run.
uint32_t StreamingWorker(void* unused);

}  // namespace lumeno
