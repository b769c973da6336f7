// Processes: the candidates of a search by name, and child processes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/thread.h"

namespace lumeno::platform {

struct ProcessCandidate {
  uint32_t processId = 0;
  std::string baseName;  // file name of its executable, UTF-8; empty if unknown
};

// Every process a search by name may consider: on a desktop the owners of
// top-level windows, on a headless POSIX machine every process. A process
// that cannot be inspected has an empty base name.
std::vector<ProcessCandidate> ListProcessCandidates();

// True while a process with this ID exists.
bool ProcessExists(uint32_t processId);

// The ID of the calling process.
uint32_t CurrentProcessId();

// A file opened for appending that a child's output can go to.
class RedirectFile {
 public:
  // Opens or creates `path` for appending, shared for reading and writing.
  // Returns null on failure.
  static std::unique_ptr<RedirectFile> OpenForAppend(const std::string& path);
  ~RedirectFile();
  RedirectFile(const RedirectFile&) = delete;
  RedirectFile& operator=(const RedirectFile&) = delete;

 private:
  RedirectFile();
  struct Impl;
  std::unique_ptr<Impl> impl_;
  friend class ChildProcess;
};

class ChildProcess {
 public:
  // Starts `commandLine` (POSIX: through /bin/sh -c). With `output`, the
  // child's standard output and standard error both go to that file.
  // Returns null when the child cannot be started.
  static std::unique_ptr<ChildProcess> Start(const std::string& commandLine, RedirectFile* output);

  // Closing does not end the child: it keeps running on its own.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  uint32_t ProcessId() const;

  // Waits up to `timeoutMs` for the child to end. 0 only polls.
  WaitResult Wait(uint32_t timeoutMs);

  // The exit code once the child has ended; false while it runs or when the
  // code cannot be told.
  bool ExitCode(int* code) const;

 private:
  ChildProcess() = default;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace lumeno::platform
