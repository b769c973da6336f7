#include "common/child_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

extern char** environ;

namespace lumeno::bench {

ChildProcess::ChildProcess(const std::string& command) {
  const std::string line = "exec " + command;
  const char* argv[] = {"/bin/sh", "-c", line.c_str(), nullptr};
  std::fflush(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(argv), environ) == 0) pid_ = pid;
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !waited_) {
    Interrupt();
    Wait();
  }
}

bool ChildProcess::Running() {
  if (pid_ <= 0 || waited_) return false;
  int status = 0;
  const pid_t r = waitpid(static_cast<pid_t>(pid_), &status, WNOHANG);
  if (r == 0) return true;
  waited_ = true;
  code_ = r > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return false;
}

void ChildProcess::Interrupt() {
  if (pid_ > 0 && !waited_) kill(static_cast<pid_t>(pid_), SIGINT);
}

int ChildProcess::Wait() {
  if (pid_ <= 0) return -1;
  if (waited_) return code_;
  int status = 0;
  while (waitpid(static_cast<pid_t>(pid_), &status, 0) < 0) {
    if (errno != EINTR) {
      waited_ = true;
      return code_ = -1;
    }
  }
  waited_ = true;
  code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return code_;
}

}  // namespace lumeno::bench
