// Measuring points of the latency benchmark (bench/latency). They exist only
// in the benchmark's own build of the libraries, which defines
// LUMENO_TRACE_LATENCY; everywhere else a mark compiles to nothing and its
// key expression is not evaluated.
#pragma once

#include <cstdint>

#if defined(LUMENO_TRACE_LATENCY)

namespace lumeno::trace {

// One frame's way, in order. The key names the frame: its 90 kHz capture
// timestamp.
enum class Point {
  Grabbed,         // GrabFrame returned the frame
  EncodeReturned,  // EncodeFrame returned: the bitstream can be collected
  BitstreamTaken,  // the encode loop holds the bitstream
  Handed,          // FFputBsData accepted it
  Written,         // the muxer's write call returned for its packet
  BytesOut,        // its packet's bytes have been handed to the file or socket
};

// Defined by the benchmark.
void Mark(Point point, int64_t key);

}  // namespace lumeno::trace

#define LUMENO_TRACE_MARK(point, key) ::lumeno::trace::Mark(::lumeno::trace::Point::point, (key))

#else

#define LUMENO_TRACE_MARK(point, key) ((void)0)

#endif
