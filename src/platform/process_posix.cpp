// POSIX processes. Contract:
// - ListProcessCandidates() lists every /proc/<pid>. The base name is the last
//   element of the /proc/<pid>/exe link, else /proc/<pid>/comm, else empty.
// - ProcessExists() follows kill(pid, 0): a process we may not signal exists
//   too, and so does a child that has ended but was not reaped yet.
// - A RedirectFile is opened O_APPEND and close-on-exec; only the child that
//   it is given to receives it, as its standard output and standard error.
// - ChildProcess::Start() runs "/bin/sh -c <commandLine>" with posix_spawn.
//   The child gets no descriptor of ours but 0, 1 and 2 (1 and 2 redirected
//   when a file is given; on a C library without closefrom for spawn, only
//   close-on-exec keeps the others back), no blocked signal and every signal at
//   its default reaction, whatever this process ignores or handles.
// - The exit code is the child's exit status, or 128 + the signal number when
//   a signal ended it (the shell's convention).
// - Closing a ChildProcess leaves the child running; when it still runs, a
//   detached thread waits for it so that it does not stay a zombie.
#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/clock.h"
#include "platform/wait_posix.h"

extern char** environ;

namespace lumeno::platform {

namespace {

// readlink() into a string; empty when the link cannot be read.
std::string ReadLink(const std::string& path) {
  char buffer[PATH_MAX];
  const ssize_t length = readlink(path.c_str(), buffer, sizeof buffer);
  if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer) return std::string();
  return std::string(buffer, static_cast<size_t>(length));
}

std::string BaseNameOf(const std::string& procDirectory) {
  std::string target = ReadLink(procDirectory + "/exe");
  if (!target.empty()) {
    // The kernel marks an executable whose file was removed or replaced.
    static constexpr char kDeleted[] = " (deleted)";
    constexpr size_t kDeletedLength = sizeof kDeleted - 1;
    if (target.size() > kDeletedLength &&
        target.compare(target.size() - kDeletedLength, kDeletedLength, kDeleted) == 0) {
      target.resize(target.size() - kDeletedLength);
    }
    const size_t slash = target.rfind('/');
    return slash == std::string::npos ? target : target.substr(slash + 1);
  }
  std::string name;
  if (FILE* comm = std::fopen((procDirectory + "/comm").c_str(), "re")) {
    char buffer[256];
    if (std::fgets(buffer, sizeof buffer, comm) != nullptr) {
      name = buffer;
      if (!name.empty() && name.back() == '\n') name.pop_back();
    }
    std::fclose(comm);
  }
  return name;
}

bool ParseProcessId(const char* text, uint32_t* processId) {
  if (*text == '\0') return false;
  uint64_t value = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(*c - '0');
    if (value > UINT32_MAX) return false;
  }
  *processId = static_cast<uint32_t>(value);
  return true;
}

}  // namespace

uint32_t CurrentProcessId() { return static_cast<uint32_t>(getpid()); }

std::vector<ProcessCandidate> ListProcessCandidates() {
  std::vector<ProcessCandidate> candidates;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return candidates;
  try {
    while (const dirent* entry = readdir(proc)) {
      ProcessCandidate candidate;
      if (!ParseProcessId(entry->d_name, &candidate.processId)) continue;
      candidate.baseName = BaseNameOf(std::string("/proc/") + entry->d_name);
      candidates.push_back(std::move(candidate));
    }
  } catch (...) {
    candidates.clear();
  }
  closedir(proc);
  return candidates;
}

bool ProcessExists(uint32_t processId) {
  // 0 and values past pid_t would address process groups, not a process.
  if (processId == 0 || processId > static_cast<uint32_t>(INT32_MAX)) return false;
  if (kill(static_cast<pid_t>(processId), 0) == 0) return true;
  return errno == EPERM;
}

// ---- RedirectFile -----------------------------------------------------------

struct RedirectFile::Impl {
  int fd = -1;
};

RedirectFile::RedirectFile() = default;

RedirectFile::~RedirectFile() {
  if (impl_ && impl_->fd >= 0) close(impl_->fd);
}

std::unique_ptr<RedirectFile> RedirectFile::OpenForAppend(const std::string& path) {
  if (path.empty()) return nullptr;
  std::unique_ptr<RedirectFile> file(new (std::nothrow) RedirectFile());
  if (!file) return nullptr;
  file->impl_.reset(new (std::nothrow) Impl());
  if (!file->impl_) return nullptr;
  int fd;
  do {
    fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return nullptr;
  file->impl_->fd = fd;
  return file;
}

// ---- ChildProcess -----------------------------------------------------------

struct ChildProcess::Impl {
  pid_t pid = -1;
  int pidfd = -1;  // readable once the child has ended; -1 where unsupported

  std::mutex lock;  // every waitpid() on `pid` happens under it
  bool reaped = false;
  bool haveExitCode = false;  // false when someone else reaped the child
  int exitCode = 0;
};

namespace {

// Collects the child's end if it has come. Call with the Impl's lock held.
void TryReap(pid_t pid, bool* reaped, bool* haveExitCode, int* exitCode) {
  if (*reaped) return;
  int status = 0;
  pid_t result;
  do {
    result = waitpid(pid, &status, WNOHANG);
  } while (result < 0 && errno == EINTR);
  if (result == pid) {
    *reaped = true;
    if (WIFEXITED(status)) {
      *exitCode = WEXITSTATUS(status);
      *haveExitCode = true;
    } else if (WIFSIGNALED(status)) {
      *exitCode = 128 + WTERMSIG(status);
      *haveExitCode = true;
    }
  } else if (result < 0 && errno == ECHILD) {
    // Reaped behind our back (SIGCHLD ignored, say): it has ended all the same.
    *reaped = true;
  }
}

// A descriptor that polls readable once `pid` has ended; -1 where the kernel
// has none. Through syscall(): glibc 2.36 declares pidfd_open without C
// linkage. Such descriptors are close-on-exec by definition.
int OpenProcessFd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

uint32_t ReapInBackground(void* argument) {
  const auto pid = static_cast<pid_t>(reinterpret_cast<intptr_t>(argument));
  int status;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return 0;
}

class SpawnSetup {
 public:
  bool Init() {
    if (posix_spawn_file_actions_init(&actions_) != 0) return false;
    actionsReady_ = true;
    if (posix_spawnattr_init(&attributes_) != 0) return false;
    attributesReady_ = true;
    return true;
  }
  ~SpawnSetup() {
    if (actionsReady_) posix_spawn_file_actions_destroy(&actions_);
    if (attributesReady_) posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup() = default;
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;

 private:
  bool actionsReady_ = false;
  bool attributesReady_ = false;
};

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::Start(const std::string& commandLine,
                                                  RedirectFile* output) {
  if (commandLine.empty()) return nullptr;
  std::unique_ptr<ChildProcess> child(new (std::nothrow) ChildProcess());
  if (!child) return nullptr;
  child->impl_.reset(new (std::nothrow) Impl());
  if (!child->impl_) return nullptr;

  SpawnSetup setup;
  if (!setup.Init()) return nullptr;

  int outputFd = -1;
  int movedFd = -1;  // a copy of the file above 2, so that dup2 always clears close-on-exec
  if (output != nullptr) {
    if (!output->impl_ || output->impl_->fd < 0) return nullptr;
    outputFd = output->impl_->fd;
    if (outputFd <= STDERR_FILENO) {
      movedFd = fcntl(outputFd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
      if (movedFd < 0) return nullptr;
      outputFd = movedFd;
    }
  }
  struct CloseOnExit {
    int fd;
    ~CloseOnExit() {
      if (fd >= 0) close(fd);
    }
  } closeMoved{movedFd};

  if (outputFd >= 0 &&
      (posix_spawn_file_actions_adddup2(&setup.actions_, outputFd, STDOUT_FILENO) != 0 ||
       posix_spawn_file_actions_adddup2(&setup.actions_, outputFd, STDERR_FILENO) != 0)) {
    return nullptr;
  }
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // Descriptors that other code opened without close-on-exec stay ours.
  if (posix_spawn_file_actions_addclosefrom_np(&setup.actions_, STDERR_FILENO + 1) != 0) {
    return nullptr;
  }
#endif

  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigfillset(&defaults);
  if (posix_spawnattr_setsigmask(&setup.attributes_, &none) != 0 ||
      posix_spawnattr_setsigdefault(&setup.attributes_, &defaults) != 0 ||
      posix_spawnattr_setflags(&setup.attributes_,
                               POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) != 0) {
    return nullptr;
  }

  std::string shell = "sh";
  std::string dashC = "-c";
  std::string command;
  try {
    command = commandLine;
  } catch (...) {
    return nullptr;
  }
  char* argv[] = {shell.data(), dashC.data(), command.data(), nullptr};
  pid_t pid;
  if (posix_spawn(&pid, "/bin/sh", &setup.actions_, &setup.attributes_, argv, environ) != 0) {
    return nullptr;
  }
  child->impl_->pid = pid;
  child->impl_->pidfd = OpenProcessFd(pid);
  return child;
}

ChildProcess::~ChildProcess() {
  if (!impl_ || impl_->pid <= 0) return;
  if (impl_->pidfd >= 0) close(impl_->pidfd);
  std::lock_guard<std::mutex> guard(impl_->lock);
  TryReap(impl_->pid, &impl_->reaped, &impl_->haveExitCode, &impl_->exitCode);
  if (impl_->reaped) return;
  Thread reaper = Thread::Start(ReapInBackground,
                                reinterpret_cast<void*>(static_cast<intptr_t>(impl_->pid)));
  // Without a thread the zombie goes away with our own end.
  reaper.Close();
}

uint32_t ChildProcess::ProcessId() const {
  return impl_ ? static_cast<uint32_t>(impl_->pid) : 0;
}

WaitResult ChildProcess::Wait(uint32_t timeoutMs) {
  if (!impl_ || impl_->pid <= 0) return WaitResult::Failed;
  const auto deadline = detail::DeadlineAfter(timeoutMs);
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(impl_->lock);
      TryReap(impl_->pid, &impl_->reaped, &impl_->haveExitCode, &impl_->exitCode);
      if (impl_->reaped) return WaitResult::Signaled;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return WaitResult::TimedOut;
    // Block outside the lock so that ExitCode() and other waiters go on.
    // Slices are bounded so that a child reaped by another waiter is seen.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    if (impl_->pidfd >= 0) {
      pollfd watch{impl_->pidfd, POLLIN, 0};
      const int slice = left < 1000 ? static_cast<int>(left) : 1000;
      if (poll(&watch, 1, slice) < 0 && errno != EINTR) return WaitResult::Failed;
    } else {
      SleepMs(left < 5 ? static_cast<uint32_t>(left) : 5u);
    }
  }
}

bool ChildProcess::ExitCode(int* code) const {
  if (!impl_ || impl_->pid <= 0 || code == nullptr) return false;
  std::lock_guard<std::mutex> guard(impl_->lock);
  TryReap(impl_->pid, &impl_->reaped, &impl_->haveExitCode, &impl_->exitCode);
  if (!impl_->reaped || !impl_->haveExitCode) return false;
  *code = impl_->exitCode;
  return true;
}

}  // namespace lumeno::platform
