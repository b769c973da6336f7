// A program that a test runs as a user would (the lumeno program), its
// output in files, stopped the ways a user stops it: Ctrl+C, a request to
// terminate, or an end without warning.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/thread.h"

namespace lumeno::test {

// The command line for platform::ChildProcess::Start() that runs exactly
// `arguments` (argument 0 is the program) as the child itself, so that the
// child is the program under its own name (POSIX: the shell becomes it).
std::string ChildCommandLine(const std::vector<std::string>& arguments);

class ProgramProcess {
 public:
  // Starts `arguments` (argument 0 is the program) in `workingDirectory`
  // with standard output and standard error appended to `outputPath`, or
  // standard error to `errorsPath` when that is not empty. Null on failure.
  static std::unique_ptr<ProgramProcess> Start(const std::vector<std::string>& arguments,
                                               const std::string& workingDirectory, const std::string& outputPath,
                                               const std::string& errorsPath = "");
  ~ProgramProcess();  // leaves a running program running
  ProgramProcess(const ProgramProcess&) = delete;
  ProgramProcess& operator=(const ProgramProcess&) = delete;

  uint32_t ProcessId() const;
  platform::WaitResult Wait(uint32_t timeoutMs);
  // False while it runs.
  bool ExitCode(int* code) const;

  // Ctrl+C at its console (POSIX: SIGINT).
  bool Interrupt();
  // A request to terminate (POSIX: SIGTERM; Windows: Ctrl+Break).
  bool RequestTermination();
  // The end without warning (POSIX: SIGKILL; Windows: TerminateProcess).
  bool Kill();

 private:
  ProgramProcess() = default;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace lumeno::test
