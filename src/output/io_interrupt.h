// The interrupt callback of an output's own I/O (its RTMP connection or its
// file). FFmpeg asks it before every transfer and, while a connect, read or
// write waits on the network, every 100 ms (its poll interval, on every
// protocol: TCP, and TLS and HTTP over it). It gives up:
// - a connect (with RTMP's handshake, which the open includes) that has not
//   finished kConnectLimitMs after it began, or at once after a stop:
//   nothing has been sent yet;
// - once open, a transfer during which the output has handed no byte on for
//   kStallLimitMs (a server that stopped reading, or one that announced a
//   message it never sends), or, after a stop, for kStopGraceMs, and any
//   transfer kStopLimitMs after the first look that saw the stop: a healthy
//   server or a file takes every byte of the stop's last packets and the
//   trailer in far less, a stalled or a slow one cannot hold the stop.
// Progress is the bytes that the watched I/O context has handed over. Two
// looks more than kIdleGapMs apart belong to two transfers with nothing to
// send between them, not to one that waits, so the clock starts anew.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/run_context.h"

struct AVIOContext;

namespace lumeno {

class IoInterrupt {
 public:
  static constexpr uint64_t kConnectLimitMs = 10000;
  static constexpr uint64_t kStallLimitMs = 10000;
  static constexpr uint64_t kStopGraceMs = 500;
  static constexpr uint64_t kStopLimitMs = 750;
  static constexpr uint64_t kIdleGapMs = 250;

  enum class Cause { kNone, kStopped, kConnectTimedOut, kStalled };

  // `run` is the run whose stop request is watched; null: an output of its
  // own, which only its own failures and the limits end.
  explicit IoInterrupt(const RunContext* run) : run_(run) {}
  IoInterrupt(const IoInterrupt&) = delete;
  IoInterrupt& operator=(const IoInterrupt&) = delete;

  // The AVIOInterruptCB callback; `opaque` is the IoInterrupt. Non-zero:
  // give up. The connect's clock starts at the first look.
  static int Check(void* opaque);

  // The connection or file is open; `io` (may be null) is the context whose
  // bytes count as progress. It is read only from inside FFmpeg's I/O on
  // it, so only while it exists: call EndWatching before it is closed.
  void MarkOpened(const AVIOContext* io);
  // From now on (the close) the context is not read: the limits run from
  // the last progress seen, its last bytes included.
  void EndWatching();

  // Why the callback gave up, the first time it did.
  Cause GaveUp() const { return cause_.load(); }

 private:
  int GiveUp(Cause cause);

  const RunContext* const run_;
  std::atomic<bool> opened_{false};
  std::atomic<const AVIOContext*> io_{nullptr};
  std::atomic<uint64_t> connectStartMs_{0};  // 0: not looked at yet
  std::atomic<uint64_t> lastLookMs_{0};
  std::atomic<uint64_t> lastProgressMs_{0};
  std::atomic<int64_t> bytesSeen_{0};
  std::atomic<uint64_t> stopSeenMs_{0};  // 0: no stop seen yet
  std::atomic<Cause> cause_{Cause::kNone};
};

}  // namespace lumeno
