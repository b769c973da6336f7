// The PulseAudio server's devices through libpulse's plain main loop: one
// short connection per question, driven on the calling thread with a
// deadline, so that a server that does not answer cannot hold the caller.
#include <pulse/pulseaudio.h>

#include <chrono>

#include "audio/pulse_audio.h"

namespace softvexo {
namespace {

using Clock = std::chrono::steady_clock;

// How long a connection and its questions may take.
constexpr auto kProbeTime = std::chrono::seconds(2);
constexpr auto kListTime = std::chrono::seconds(5);

// One connection to the server, closed at the end of its scope.
class Connection {
 public:
  explicit Connection(Clock::duration limit) : deadline_(Clock::now() + limit) {
    loop_ = pa_mainloop_new();
    if (!loop_) return;
    context_ = pa_context_new(pa_mainloop_get_api(loop_), "softvexo");
    if (!context_) return;
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return;
    ready_ = RunUntil([&] {
      pa_context_state_t state = pa_context_get_state(context_);
      return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    }) && pa_context_get_state(context_) == PA_CONTEXT_READY;
  }
  ~Connection() {
    if (context_) {
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    if (loop_) pa_mainloop_free(loop_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool Ready() const { return ready_; }
  pa_context* Context() const { return context_; }

  // Runs the loop until `done` holds (true), the deadline passes or the
  // connection breaks (false).
  template <class Done>
  bool RunUntil(Done done) {
    while (!done()) {
      if (context_ && !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) return false;
      auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline_ - Clock::now()).count();
      if (left <= 0) return false;
      if (pa_mainloop_prepare(loop_, int(left)) < 0 || pa_mainloop_poll(loop_) < 0 || pa_mainloop_dispatch(loop_) < 0)
        return false;
    }
    return true;
  }

  // Runs `operation` (may be null: it could not be sent) to its end.
  bool Finish(pa_operation* operation) {
    if (!operation) return false;
    bool done = RunUntil([&] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
    if (!done) pa_operation_cancel(operation);
    pa_operation_unref(operation);
    return done;
  }

 private:
  const Clock::time_point deadline_;
  pa_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  bool ready_ = false;
};

struct Listing {
  uint32_t kind = 0;
  std::string defaultSink, defaultSource;
  std::vector<AudioDeviceInfo>* devices = nullptr;
  bool failed = false;  // a device could not be kept (no exception crosses libpulse)
};

AudioDeviceInfo Describe(uint32_t kind, const char* description, const char* name, const char* recorded) {
  AudioDeviceInfo info;
  info.kind = kind;
  info.name = description && *description ? description : name;
  info.id = name;
  info.pulseSource = recorded ? recorded : "";
  info.active = true;
  return info;
}

void OnServer(pa_context*, const pa_server_info* server, void* userdata) {
  auto* listing = static_cast<Listing*>(userdata);
  if (!server) return;
  try {
    listing->defaultSink = server->default_sink_name ? server->default_sink_name : "";
    listing->defaultSource = server->default_source_name ? server->default_source_name : "";
  } catch (...) {
    listing->failed = true;
  }
}

void OnSink(pa_context*, const pa_sink_info* sink, int eol, void* userdata) {
  if (eol || !sink) return;
  auto* listing = static_cast<Listing*>(userdata);
  try {
    listing->devices->push_back(Describe(listing->kind, sink->description, sink->name, sink->monitor_source_name));
  } catch (...) {
    listing->failed = true;
  }
}

void OnSource(pa_context*, const pa_source_info* source, int eol, void* userdata) {
  if (eol || !source || source->monitor_of_sink != PA_INVALID_INDEX) return;
  auto* listing = static_cast<Listing*>(userdata);
  try {
    listing->devices->push_back(Describe(listing->kind, source->description, source->name, source->name));
  } catch (...) {
    listing->failed = true;
  }
}

}  // namespace

bool PulseServerAnswers() { return Connection(kProbeTime).Ready(); }

[[nodiscard]] int32_t ListPulseDevices(uint32_t kind, std::vector<AudioDeviceInfo>* devices) {
  devices->clear();
  Connection connection(kListTime);
  if (!connection.Ready()) return VEXO_STATUS_NOT_INITIALIZED;
  Listing listing{kind, {}, {}, devices};
  pa_context* context = connection.Context();
  if (!connection.Finish(pa_context_get_server_info(context, &OnServer, &listing))) return VEXO_STATUS_FAIL;
  const bool output = kind == VEXO_DEVICE_KIND_AUDIO_OUTPUT;
  bool listed = output ? connection.Finish(pa_context_get_sink_info_list(context, &OnSink, &listing))
                       : connection.Finish(pa_context_get_source_info_list(context, &OnSource, &listing));
  if (!listed || listing.failed) {
    devices->clear();
    return VEXO_STATUS_FAIL;
  }
  const std::string& defaultName = output ? listing.defaultSink : listing.defaultSource;
  for (AudioDeviceInfo& device : *devices) device.isDefault = device.id == defaultName;
  return VEXO_STATUS_OK;
}

}  // namespace softvexo
