#include "output/io_interrupt.h"

extern "C" {
#include <libavformat/avio.h>
}

#include "platform/clock.h"

namespace lumeno {

int IoInterrupt::GiveUp(Cause cause) {
  Cause none = Cause::kNone;
  cause_.compare_exchange_strong(none, cause);
  return 1;
}

void IoInterrupt::MarkOpened(const AVIOContext* io) {
  const uint64_t now = platform::TickCountMs();
  io_.store(io);
  bytesSeen_.store(io ? io->bytes_written : 0);
  lastProgressMs_.store(now);
  lastLookMs_.store(now);
  opened_.store(true);
}

void IoInterrupt::EndWatching() {
  // The bytes of the last transfer count; the close's own wait then runs
  // from the last progress, so a server known to take nothing is not given
  // a fresh grace.
  if (const AVIOContext* io = io_.exchange(nullptr)) {
    if (bytesSeen_.exchange(io->bytes_written) != io->bytes_written) lastProgressMs_.store(platform::TickCountMs());
  }
}

int IoInterrupt::Check(void* opaque) {
  auto& self = *static_cast<IoInterrupt*>(opaque);
  const bool stopping = self.run_ && self.run_->StopRequested();
  const uint64_t now = platform::TickCountMs();
  if (!self.opened_.load()) {
    if (stopping) return self.GiveUp(Cause::kStopped);
    uint64_t started = 0;
    if (self.connectStartMs_.compare_exchange_strong(started, now)) return 0;
    return now - started >= kConnectLimitMs ? self.GiveUp(Cause::kConnectTimedOut) : 0;
  }

  if (now - self.lastLookMs_.exchange(now) >= kIdleGapMs) self.lastProgressMs_.store(now);
  if (const AVIOContext* io = self.io_.load()) {
    const int64_t bytes = io->bytes_written;
    if (self.bytesSeen_.exchange(bytes) != bytes) self.lastProgressMs_.store(now);
  }
  const uint64_t waited = now - self.lastProgressMs_.load();
  if (stopping) {
    // The first look after the stop starts its clock, kept one ahead so
    // that 0 stays "not yet".
    uint64_t seen = 0;
    self.stopSeenMs_.compare_exchange_strong(seen, now + 1);
    if (waited >= kStopGraceMs || (seen != 0 && now + 1 - seen >= kStopLimitMs)) return self.GiveUp(Cause::kStopped);
  }
  return waited >= kStallLimitMs ? self.GiveUp(Cause::kStalled) : 0;
}

}  // namespace lumeno
