// Puts the process-wide debug level and FFmpeg's log level back after a test
// that parses "-debug_info".
#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/log.h>
}

#include "base/debug_print.h"

namespace lumeno::testing_support {

class LevelGuard {
 public:
  LevelGuard() : debugLevel_(debugLevel.load()), ffmpegLevel_(av_log_get_level()) {}
  ~LevelGuard() {
    debugLevel.store(debugLevel_);
    av_log_set_level(ffmpegLevel_);
  }
  LevelGuard(const LevelGuard&) = delete;
  LevelGuard& operator=(const LevelGuard&) = delete;

 private:
  int32_t debugLevel_;
  int ffmpegLevel_;
};

}  // namespace lumeno::testing_support
