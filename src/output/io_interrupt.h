// The interrupt callback of an output's own I/O (its RTMP connection or its
// file). FFmpeg asks it before every transfer and while a connect, read or
// write waits on the network. Nothing is given up while the run goes on.
// Once the run has been asked to stop, an output that is still connecting gives
// up at once (nothing has been sent yet), and any transfer gives up when
// the stop has waited kAbandonAfterMs for the output: a server that stopped
// answering cannot hold the stop, and with it the host, for ever.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/run_context.h"

namespace lumeno {

class IoInterrupt {
 public:
  static constexpr uint64_t kAbandonAfterMs = 5000;

  // `run` is the run whose stop request is watched; null: an output of its
  // own, which only its own failures end.
  explicit IoInterrupt(const RunContext* run) : run_(run) {}
  IoInterrupt(const IoInterrupt&) = delete;
  IoInterrupt& operator=(const IoInterrupt&) = delete;

  // The AVIOInterruptCB callback; `opaque` is the IoInterrupt. Non-zero:
  // give up.
  static int Check(void* opaque);

  // The connection or file is open: from now on a stop lets it finish.
  void MarkOpened() { opened_.store(true); }

 private:
  const RunContext* const run_;
  std::atomic<bool> opened_{false};
  std::atomic<uint64_t> stopSeenMs_{0};  // 0: no stop seen yet
};

}  // namespace lumeno
