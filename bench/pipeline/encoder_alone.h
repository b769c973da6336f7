// The pipeline's first anchor: softvexo's render-target capture and encoder
// driven directly, with the capture and encoder parameters that a session
// derives from the same command line as StartStreaming's, and no output:
// grab, EncodeFrame, GetBitstream until nothing is ready, at the capture's
// fixed rate.
#pragma once

#include <cstdint>

#include "common/cpu_time.h"
#include "common/stream_run.h"

namespace lumeno::bench {

struct EncoderAloneResult {
  Measurement whole;        // from loading the SDK to its last object released
  int64_t framesGrabbed = 0;
  int64_t bitstreams = 0;
  int64_t bytes = 0;
  double firstPts = 0;      // seconds, 90 kHz line of the first and last bitstream
  double lastPts = 0;
};

// Runs for `job.seconds`; url and audio of `job` are not used. Throws
// std::runtime_error on a failing SDK call.
EncoderAloneResult RunEncoderAlone(const StreamJob& job);

}  // namespace lumeno::bench
