// Runs capture sessions for tests as the driver would: a parsed option
// record, the real softvexo library, a log file in a private folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/run_context.h"
#include "options/session_options.h"
#include "platform/process.h"
#include "sdk/vexo_utils.h"
#include "session/session_data.h"
#include "support/lumeno_text.h"
#include "support/shell_quote.h"
#include "support/temp_dir.h"

namespace lumeno::test {

std::string ReadFile(const std::string& path);
// A text file that a program wrote, its line ends as "\n" (Windows' C
// runtime writes text as "\r\n").
std::string ReadText(const std::string& path);
void WriteFile(const std::string& path, const std::string& text);
uint64_t FileSize(const std::string& path);  // 0 when missing
size_t CountOccurrences(const std::string& text, const std::string& what);

// The encoder's own count of the frames it encoded, from the statistics that
// a session prints at its end; -1 when the log has none.
int64_t EncodedFrames(const std::string& log);

// SOFTVEXO_CONTROLS for every SDK object created from now on.
void SetControls(const std::string& controls);

// The command line's record of one session (argument 0 is added).
SessionOptions ParseSession(const std::vector<std::string>& arguments);

// softvexo from the build tree, loaded through the ordinary search: the
// library search directory points at build/lib, and on Windows, whose
// loader looks in System32 of SystemRoot, SystemRoot at a folder of the
// tests' own that holds a copy of VEXO.dll. FindSoftvexo() sets them.
VexoUtilsPtr LoadSoftvexo();
void FindSoftvexo();
std::string BuildPath(const std::string& relative);

// A program run to its end in `dir`, its standard output and standard error
// in one file there.
struct CommandResult {
  int exitCode = -1;
  std::string output;
};
CommandResult RunProgram(const std::vector<std::string>& arguments, const TempDir& dir);

// The lumeno program of the build tree.
std::string LumenoProgram();

// An ASCII text as the library's UTF-16 strings.
inline LumenoString Utf16(const std::string& ascii) { return LumenoString(ascii.begin(), ascii.end()); }

// Processes of the target program (fixtures/target_program.h) under a name
// of their own, which the search by name finds; released at the end of the
// test. The name is the executable's file name (on Windows with ".exe").
class NamedProcesses {
 public:
  NamedProcesses(const TempDir& dir, const std::string& name);
  ~NamedProcesses();
  NamedProcesses(const NamedProcesses&) = delete;
  NamedProcesses& operator=(const NamedProcesses&) = delete;

  const std::string& name() const { return name_; }
  // One more process of the name; its ID once a search by name sees it.
  uint32_t Start();

 private:
  bool Running(uint32_t id) const;

  const TempDir& dir_;
  std::string name_;
  std::string executable_;
  std::string release_;  // the file whose existence ends them
  std::unique_ptr<platform::RedirectFile> output_;
  std::vector<std::unique_ptr<platform::ChildProcess>> children_;
};

struct SessionResult {
  uint32_t exitCode = 0;
  std::string log;     // the session's log stream
  std::string errors;  // what it printed to standard error
};

// Runs CaptureSession under `run` on the calling thread with a fresh
// SessionData built as the driver builds it; the log goes to `logPath`. With
// `captureErrors`, standard error is recorded (only one thread at a time may
// do that).
SessionResult RunCaptureSession(RunContext& run, SessionOptions& options, const std::string& logPath,
                                bool captureErrors);

// What `run` reported as its start-up: the status, or kNoReport when nobody
// reported.
inline constexpr int32_t kNoReport = 0x7EADBEEF;
inline int32_t StartReport(const RunContext& run) { return run.StartReported() ? run.StartResult() : kNoReport; }

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs CaptureSession on this thread with the parsed `arguments`.
  SessionResult RunSession(const std::vector<std::string>& arguments);
  // The same with a record prepared by the caller.
  SessionResult RunSession(SessionOptions& options);

  std::string Path(const std::string& name) const { return dir_ / name; }
  int32_t StartReport() const { return test::StartReport(run_); }
  // The test process itself: a live render-target for softvexo.
  static std::string OwnProcessId();

  TempDir dir_;
  RunContext run_;  // the run of every session this test runs
};

}  // namespace lumeno::test
