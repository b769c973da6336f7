#include "output/io_interrupt.h"

#include "platform/clock.h"

namespace lumeno {

int IoInterrupt::Check(void* opaque) {
  auto& self = *static_cast<IoInterrupt*>(opaque);
  if (!self.run_ || !self.run_->StopRequested()) return 0;
  if (!self.opened_.load()) return 1;
  // The first look after the stop starts the wait; 0 stays "not yet".
  const uint64_t now = platform::TickCountMs() | 1;
  uint64_t seen = 0;
  if (self.stopSeenMs_.compare_exchange_strong(seen, now)) return 0;
  return now - seen >= kAbandonAfterMs ? 1 : 0;
}

}  // namespace lumeno
