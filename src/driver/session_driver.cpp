// The driver owns everything a run's sessions share: their option records,
// their SessionData, their log files and the loaded SDK. It hands each
// session its share before the thread starts and takes it back only after
// the thread has ended.
#include "driver/session_driver.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "base/debug_print.h"
#include "base/status.h"
#include "options/option_parser.h"
#include "output/ffmpeg_log.h"
#include "platform/clock.h"
#include "platform/thread.h"
#include "session/capture_session.h"
#include "session/session_data.h"

namespace lumeno {
namespace {

// One wait covers every session thread, so this is also the session limit.
constexpr size_t kMaxSessions = platform::kMaxWaitThreads;
// What the remaining sessions get to end once the driver has asked the run to stop.
constexpr uint32_t kGracePeriodMs = 10000;
constexpr size_t kLogNameCapacity = 1024;

struct Session {
  std::unique_ptr<SessionData> data;
  FILE* ownedLog = nullptr;  // a log file the driver opened; never stderr
};

struct RunningThread {
  platform::Thread thread;
  size_t session = 0;
};

// Opens session `index`'s log stream; null when its file cannot be created.
FILE* OpenLog(const std::vector<SessionOptions>& records, size_t index, bool& owned) {
  owned = false;
  const char* name = nullptr;
  char buffer[kLogNameCapacity];
  if (records.size() == 1) {
    if (records[0].logFile.empty()) return stderr;
    name = records[0].logFile.c_str();
  } else {
    if (FormatText(buffer, sizeof buffer, "session_%d.txt", static_cast<int>(index)) < 0) return nullptr;
    name = buffer;
  }
  FILE* file = std::fopen(name, "w");
  owned = file != nullptr;
  return file;
}

// Waits for every thread in `running`, removing each one that ends. Stops the
// others when one fails, or when `waitLimitMs` runs out, and gives up when
// they do not end within the grace period after that.
void SuperviseSessions(RunContext& run, std::vector<RunningThread>& running, uint32_t waitLimitMs) {
  uint64_t lastTick = platform::TickCountMs();
  while (!running.empty()) {
    std::vector<const platform::Thread*> handles;
    for (const RunningThread& entry : running) handles.push_back(&entry.thread);
    const int ended = platform::WaitForAnyThread(handles.data(), handles.size(), waitLimitMs);

    if (ended >= 0) {
      uint32_t exitCode = 0;
      const bool known = running[ended].thread.ExitCode(&exitCode);
      running.erase(running.begin() + ended);
      const uint64_t now = platform::TickCountMs();
      if (!known || exitCode != 0) {
        // Every failing session starts the grace period anew. Its own
        // record of the failure may be missing (a thread that ended
        // abnormally): the run hears of it here too.
        run.MarkSessionFailed();
        run.RequestStop();
        waitLimitMs = kGracePeriodMs;
      } else if (waitLimitMs != platform::kWaitForever) {
        const uint64_t elapsed = now - lastTick;
        waitLimitMs = elapsed >= waitLimitMs ? 0 : waitLimitMs - static_cast<uint32_t>(elapsed);
      }
      lastTick = now;
      continue;
    }

    if (run.StopRequested()) {
      DebugPrint(1, stderr, "Unexpected error in sessions cancellation.\r!\n");
      run.MarkSessionFailed();  // sessions that never ended did not finish
      return;
    }
    run.RequestStop();
    waitLimitMs = kGracePeriodMs;
    lastTick = platform::TickCountMs();
  }
}

// Where the texts that go to standard output go: standard error once a
// session writes its frames there, which must hold nothing but them.
FILE* TextOutput(const std::vector<SessionOptions>& records) {
  for (const SessionOptions& record : records)
    if (WritesStandardOutput(record)) return stderr;
  return stdout;
}

// The parsed command line: kStatusInvalidArgument, with its message, when
// it was refused or holds more sessions than one wait covers.
[[nodiscard]] int32_t CheckRecords(bool parsed, const std::vector<SessionOptions>& records) {
  if (parsed && records.size() <= kMaxSessions) return kStatusOk;
  if (parsed) {
    DebugPrint(1, stderr, "ERROR: %d capture sessions given, at most %d are supported\n",
               static_cast<int>(records.size()), static_cast<int>(kMaxSessions));
  }
  DebugPrint(1, stderr, "ERROR: Incorrect command line parameters!\n");
  return kStatusInvalidArgument;
}

// Loads the SDK library and prints the versions to `textOutput`.
[[nodiscard]] int32_t LoadSdk(vexoUtils& utils, FILE* textOutput) {
  if (const int32_t loaded = utils.Load(""); loaded != kStatusOk) {
    DebugPrint(1, stderr, "Failed to load Farcast SDK library!\n");
    if (loaded != kStatusWrongSdkVersion) return loaded;
    // The refused library is already released: the versions cannot be
    // read, which PrintVersions says, and the run reports kStatusNotFound.
    static_cast<void>(PrintVersions(utils, textOutput));
    DebugPrint(1, stderr, "Failed to print version!\n");
    return kStatusNotFound;
  }
  if (const int32_t printed = PrintVersions(utils, textOutput); printed != kStatusOk) {
    DebugPrint(1, textOutput, "Failed to print version!\n");
    return printed;
  }
  return kStatusOk;
}

// Hands every record its SessionData and log and starts its thread, until
// one of them fails: kStatusLogFileFailed or kStatusGeneralFailure then.
[[nodiscard]] int32_t StartSessions(RunContext& run, std::vector<SessionOptions>& records, const VexoUtilsPtr& utils,
                      std::vector<Session>& sessions, std::vector<RunningThread>& running) {
  sessions.reserve(records.size());
  running.reserve(records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    sessions.push_back(Session{std::make_unique<SessionData>(), nullptr});
    Session& session = sessions.back();

    bool owned = false;
    FILE* log = OpenLog(records, i, owned);
    if (log == nullptr) {
      DebugPrint(1, stderr, "Unable to create log file for capture session #%d.\r!\n", static_cast<int>(i));
      return kStatusLogFileFailed;
    }
    if (owned) session.ownedLog = log;

    SessionData& data = *session.data;
    data.log = log;
    data.utils = utils;
    data.options = &records[i];
    data.index = static_cast<uint32_t>(i);
    data.run = &run;

    platform::Thread thread = platform::Thread::Start(&CaptureSession, &data);
    if (!thread.Valid()) {
      DebugPrint(1, stderr, "Unable to create thread instance for capture session #%d.\r!\n", static_cast<int>(i));
      return kStatusGeneralFailure;
    }
    thread.SetTimeCriticalPriority();
    running.push_back(RunningThread{std::move(thread), i});
  }
  return kStatusOk;
}

// Takes back what the ended sessions held. Sessions whose thread outlived
// the grace period keep their state: their SessionData, log file and option
// record are left to them for good.
void ReleaseSessions(std::vector<Session>& sessions, std::vector<RunningThread>& running,
                     std::vector<SessionOptions>& records) {
  std::vector<bool> stillRunning(sessions.size(), false);
  for (RunningThread& entry : running) {
    stillRunning[entry.session] = true;
    entry.thread.Close();
  }
  for (size_t i = 0; i < sessions.size(); ++i) {
    if (!stillRunning[i] && sessions[i].ownedLog != nullptr) std::fclose(sessions[i].ownedLog);
  }
  for (size_t i = 0; i < sessions.size(); ++i) {
    if (stillRunning[i]) {
      static_cast<void>(sessions[i].data.release());
    } else {
      sessions[i].data.reset();
    }
  }
  if (!running.empty()) {
    // Moving the vector keeps its elements where they are.
    static_cast<void>(new std::vector<SessionOptions>(std::move(records)));
  }
  records.clear();
}

}  // namespace

int32_t RunSessions(RunContext& run, int32_t count, const char* const* vector) {
  DebugPrint(1, stderr, "\n\n");

  auto utils = std::make_shared<vexoUtils>();
  std::vector<SessionOptions> records;
  std::vector<Session> sessions;
  std::vector<RunningThread> running;

  ProcessSettings process;
  const bool parsed = ParseOptions(vector, count, records, &process);
  if (process.debugLevelGiven) QuietFfmpegLog();
  FILE* const textOutput = TextOutput(records);
  int32_t status = CheckRecords(parsed, records);
  if (status == kStatusOk) status = LoadSdk(*utils, textOutput);
  if (status == kStatusOk) {
    status = StartSessions(run, records, utils, sessions, running);
    uint32_t waitLimitMs = platform::kWaitForever;
    if (status != kStatusOk) {
      DebugPrint(1, stderr, "Error in initialization. Terminating threads...\n");
      run.RequestStop();
      waitLimitMs = kGracePeriodMs;
    }
    SuperviseSessions(run, running, waitLimitMs);
  }
  ReleaseSessions(sessions, running, records);

  int32_t result = kStatusOk;
  if (status != kStatusOk) {
    run.ReportStart(status);
    result = kStatusFailed;
  }
  utils.reset();
  return result;
}

int32_t PrintVersions(const vexoUtils& utils, FILE* stream) {
  VexoVersion version = {};
  const int32_t status =
      utils.Loaded() && utils.getVersion != nullptr ? utils.getVersion(&version) : kStatusNotFound;
  if (status != kStatusOk) {
    DebugPrint(1, stream, "Failed to get version!\n");
    return status;
  }
  DebugPrint(1, stream, "Runtime version: %d.%d.%d\n", static_cast<int>(vexo::RuntimeVersion.major),
             static_cast<int>(vexo::RuntimeVersion.minor), static_cast<int>(vexo::RuntimeVersion.patch));
  DebugPrint(1, stream, "Vexo dynamic library version: %d.%d.%d\n", static_cast<int>(version.major),
             static_cast<int>(version.minor), static_cast<int>(version.patch));
  return kStatusOk;
}

}  // namespace lumeno
