// The interrupt callback of an output's own I/O (its RTMP connection or its
// file). FFmpeg asks it before every transfer and while a connect, read or
// write waits on the network. Nothing is given up while the run goes on.
// Once a stop has been requested, an output that is still connecting gives
// up at once (nothing has been sent yet), and any transfer gives up when
// the stop has waited kAbandonAfterMs for the output: a server that stopped
// answering cannot hold the stop, and with it the host, for ever.
#pragma once

#include <atomic>
#include <cstdint>

namespace lumeno {

class IoInterrupt {
 public:
  static constexpr uint64_t kAbandonAfterMs = 5000;

  // The AVIOInterruptCB callback; `opaque` is the IoInterrupt. Non-zero:
  // give up.
  static int Check(void* opaque);

  // The connection or file is open: from now on a stop lets it finish.
  void MarkOpened() { opened_.store(true); }

 private:
  std::atomic<bool> opened_{false};
  std::atomic<uint64_t> stopSeenMs_{0};  // 0: no stop seen yet
};

}  // namespace lumeno
