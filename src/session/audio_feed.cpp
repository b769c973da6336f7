#include "session/audio_feed.h"

#include <memory>

#include "base/status.h"
#include "output/ffrtmp.h"
#include "platform/clock.h"
#include "session/session_data.h"
#include "session/session_internal.h"

namespace lumeno {

namespace {

constexpr uint32_t kReadTimeoutMs = 5;
// Often enough that a video packet never waits long for the audio beside it,
// and that the audio of a stop is read within a frame of it.
constexpr uint32_t kPollIntervalMs = 10;
// At the run's stop, how long the last pass waits for the capture loop's
// last frame.
constexpr uint32_t kLastFrameWaitMs = 100;
// How soon a stop is seen between two passes.
constexpr uint32_t kStopCheckMs = 5;

bool SessionEnding(const SessionData& session) {
  return session.sessionStop.load() || session.lastFrameTaken.load();
}

// The run's stop, the session's, or the capture loop's last frame.
bool Stopping(const SessionData& session, const RunContext& run) {
  return run.StopRequested() || SessionEnding(session);
}

// Sleeps up to `limitMs` in short steps, until `done` holds.
template <class Done>
void SleepUntil(uint32_t limitMs, Done done) {
  for (uint32_t waited = 0; waited < limitMs && !done(); waited += kStopCheckMs) platform::SleepMs(kStopCheckMs);
}

enum class Fed { kOk, kFailed, kOutputEnded };

// One packet from `capture` into the stream at `index`.
Fed FeedOne(const vexo::SmartPtr<vexo::Capture>& capture, FFrtmp& output, uint64_t index) {
  vexo::SmartPtr<vexo::Packet> packet;
  const int32_t status = capture.ReadPacket(packet.Receive(), kReadTimeoutMs);
  if (status == VEXO_STATUS_NO_PACKET) return Fed::kOk;
  if (status != VEXO_STATUS_OK) return Fed::kFailed;
  switch (output.FFputAudioPacket(packet.Get(), index)) {
    case kStatusOk: return Fed::kOk;
    case kStatusOutputWrongState: return Fed::kOutputEnded;
    default: return Fed::kFailed;
  }
}

}  // namespace

int32_t AudioCaptureFeed(SessionData* session) {
  if (!session || !session->run) return kStatusInvalidArgument;
  RunContext& run = *session->run;
  // A share of the output for the whole run: the session may drop its own.
  const std::shared_ptr<FFrtmp> output = session->output;
  if (!output || (!session->audioCapture && !session->microphoneCapture))
    return StopSession(*session, kStatusInvalidArgument);
  if (run.StopRequested()) return kStatusOk;

  for (;;) {
    // A stop seen before a pass makes it the last one: what was captured up
    // to the stop still reaches the output, so the audio ends with the
    // video rather than up to one poll interval before it.
    const bool last = Stopping(*session, run);
    // At the run's stop the capture loop still takes the frame it is
    // grabbing: the last pass waits for it.
    if (last) SleepUntil(kLastFrameWaitMs, [&] { return SessionEnding(*session); });
    Fed fed = Fed::kOk;
    if (session->audioCapture) fed = FeedOne(session->audioCapture, *output, session->audioStreamIndex);
    if (fed == Fed::kOk && session->microphoneCapture)
      fed = FeedOne(session->microphoneCapture, *output, session->microphoneStreamIndex);
    if (fed == Fed::kOutputEnded) {
      // The output has stopped under a failure of its own, which the
      // session learns from the output at its end: the audio is not to
      // blame, but with no output left the session ends.
      return StopSession(*session, kStatusOk);
    }
    if (fed == Fed::kFailed) break;
    if (last) return kStatusOk;
    SleepUntil(kPollIntervalMs, [&] { return Stopping(*session, run); });
  }
  // A failure after the session's stop (the output closing under a last
  // pass) ends the feed but is not the session's failure.
  if (!session->sessionStop.load()) session->audioFeedFailed.exchange(true);
  session->sessionStop.exchange(true);
  run.ReportStart(kStatusSetUpFailed);
  return kAudioFeedFailed;
}

}  // namespace lumeno
