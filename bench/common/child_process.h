// A child process that a benchmark starts and ends itself: ffmpeg as an
// anchor that runs until told to stop. Started through /bin/sh with "exec",
// so the child's ID is the program's own.
#pragma once

#include <string>

namespace lumeno::bench {

class ChildProcess {
 public:
  // Null-like (Running() false) when the shell cannot be started.
  explicit ChildProcess(const std::string& command);
  ~ChildProcess();  // interrupts and waits for a child that still runs
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return pid_ > 0; }
  bool Running();
  // SIGINT, as Ctrl+C: ffmpeg then finishes its output cleanly.
  void Interrupt();
  // Waits for the end; the exit code, or -1 after a signal.
  int Wait();

 private:
  long pid_ = 0;
  bool waited_ = false;
  int code_ = -1;
};

}  // namespace lumeno::bench
