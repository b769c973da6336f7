// Windows processes. Contract:
// - ListProcessCandidates() lists the owners of the desktop's top-level
//   windows (EnumWindows, GetWindowThreadProcessId), each process once, in
//   the order of their first window. The base name is the last element of
//   QueryFullProcessImageNameW, else GetModuleBaseNameW of the main module,
//   else empty.
// - ProcessExists() opens the process: one we may not open exists too; one
//   whose object is still held (by a ChildProcess, say) but has ended does not.
// - A RedirectFile is opened with FILE_APPEND_DATA, shared for reading and
//   writing and not inheritable. ChildProcess::Start() hands it to exactly one
//   child: an inheritable duplicate is made for that CreateProcessW call alone,
//   under a lock that keeps two starts of this layer from inheriting each
//   other's handles. The child's standard output and standard error are that
//   file and its standard input is ours. Without a RedirectFile the child gets
//   our three standard handles the same way (a pipe as much as a console),
//   and it shares our console.
// - ChildProcess::Start() runs the command line as CreateProcessW's command
//   line, with no shell in between: the first token names the program.
// - The exit code is GetExitCodeProcess()'s, reported once the process has
//   ended (so a child that exits with STILL_ACTIVE is not taken as running).
// - Closing a ChildProcess closes its handles; the child runs on and the
//   system frees what is left of it at its end.
#include "platform/process.h"

#include <windows.h>
// after <windows.h>, whose types it uses
#include <psapi.h>

#include <algorithm>
#include <mutex>
#include <new>

#include "platform/text_win32.h"
#include "platform/wait_win32.h"

namespace lumeno::platform {

namespace {

std::string BaseNameOfPath(const std::wstring& path) {
  const size_t separator = path.find_last_of(L"\\/");
  return detail::NarrowOrEmpty(separator == std::wstring::npos ? path : path.substr(separator + 1));
}

std::string BaseNameOf(DWORD processId) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
  if (process != nullptr) {
    wchar_t image[MAX_PATH * 4];
    DWORD length = sizeof image / sizeof image[0];
    const bool found = QueryFullProcessImageNameW(process, 0, image, &length) != 0;
    CloseHandle(process);
    if (found && length > 0) return BaseNameOfPath(std::wstring(image, length));
  }
  // Older systems grant less to PROCESS_QUERY_LIMITED_INFORMATION.
  process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processId);
  if (process == nullptr) return std::string();
  wchar_t name[MAX_PATH];
  const DWORD length = GetModuleBaseNameW(process, nullptr, name, MAX_PATH);
  CloseHandle(process);
  return length == 0 ? std::string() : detail::NarrowOrEmpty(std::wstring(name, length));
}

BOOL CALLBACK CollectOwner(HWND window, LPARAM context) {
  auto* owners = reinterpret_cast<std::vector<DWORD>*>(context);
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  try {
    if (processId != 0 && std::find(owners->begin(), owners->end(), processId) == owners->end()) {
      owners->push_back(processId);
    }
  } catch (...) {
    return FALSE;
  }
  return TRUE;
}

// Serialises the starts that make a handle inheritable for a moment.
std::mutex& StartLock() {
  static std::mutex* lock = new std::mutex();  // never destroyed
  return *lock;
}

// An inheritable duplicate of `handle`; null for a null or invalid handle.
HANDLE InheritableCopy(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                       DUPLICATE_SAME_ACCESS)) {
    return nullptr;
  }
  return copy;
}

void CloseIfSet(HANDLE handle) {
  if (handle != nullptr) CloseHandle(handle);
}

}  // namespace

uint32_t CurrentProcessId() { return GetCurrentProcessId(); }

std::vector<ProcessCandidate> ListProcessCandidates() {
  std::vector<ProcessCandidate> candidates;
  try {
    std::vector<DWORD> owners;
    if (!EnumWindows(CollectOwner, reinterpret_cast<LPARAM>(&owners))) return candidates;
    candidates.reserve(owners.size());
    for (DWORD processId : owners) {
      ProcessCandidate candidate;
      candidate.processId = processId;
      candidate.baseName = BaseNameOf(processId);
      candidates.push_back(std::move(candidate));
    }
  } catch (...) {
    candidates.clear();
  }
  return candidates;
}

bool ProcessExists(uint32_t processId) {
  if (processId == 0) return false;  // the idle process, not one of ours to find
  HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
  if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
  const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return running;
}

// ---- RedirectFile -----------------------------------------------------------

struct RedirectFile::Impl {
  HANDLE file = INVALID_HANDLE_VALUE;
};

RedirectFile::RedirectFile() = default;

RedirectFile::~RedirectFile() {
  if (impl_ && impl_->file != INVALID_HANDLE_VALUE) CloseHandle(impl_->file);
}

std::unique_ptr<RedirectFile> RedirectFile::OpenForAppend(const std::string& path) {
  if (path.empty()) return nullptr;
  std::wstring widePath;
  if (!detail::Widen(path, &widePath)) return nullptr;
  std::unique_ptr<RedirectFile> file(new (std::nothrow) RedirectFile());
  if (!file) return nullptr;
  file->impl_.reset(new (std::nothrow) Impl());
  if (!file->impl_) return nullptr;
  // FILE_APPEND_DATA without FILE_WRITE_DATA: every write goes to the end.
  const HANDLE handle = CreateFileW(widePath.c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  file->impl_->file = handle;
  return file;
}

// ---- ChildProcess -----------------------------------------------------------

struct ChildProcess::Impl {
  HANDLE process = nullptr;
  DWORD processId = 0;
};

ChildProcess::~ChildProcess() {
  if (impl_ && impl_->process != nullptr) CloseHandle(impl_->process);
}

std::unique_ptr<ChildProcess> ChildProcess::Start(const std::string& commandLine,
                                                  RedirectFile* output) {
  if (commandLine.empty()) return nullptr;
  if (output != nullptr && (!output->impl_ || output->impl_->file == INVALID_HANDLE_VALUE)) {
    return nullptr;
  }
  try {
    std::wstring command;
    if (!detail::Widen(commandLine, &command)) return nullptr;
    std::unique_ptr<ChildProcess> child(new ChildProcess());
    child->impl_.reset(new Impl());

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    PROCESS_INFORMATION info{};
    BOOL started = FALSE;
    DWORD error = ERROR_SUCCESS;
    {
      std::lock_guard<std::mutex> guard(StartLock());
      HANDLE input = InheritableCopy(GetStdHandle(STD_INPUT_HANDLE));
      HANDLE out = InheritableCopy(output != nullptr ? output->impl_->file
                                                     : GetStdHandle(STD_OUTPUT_HANDLE));
      HANDLE err = output != nullptr ? out : InheritableCopy(GetStdHandle(STD_ERROR_HANDLE));
      if (output != nullptr && out == nullptr) {
        error = GetLastError();
      } else {
        startup.hStdInput = input;
        startup.hStdOutput = out;
        startup.hStdError = err;
        started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                 nullptr, &startup, &info);
        if (!started) error = GetLastError();
      }
      CloseIfSet(input);
      CloseIfSet(out);
      if (err != out) CloseIfSet(err);
    }
    if (!started) {
      SetLastError(error);
      return nullptr;
    }
    CloseHandle(info.hThread);
    child->impl_->process = info.hProcess;
    child->impl_->processId = info.dwProcessId;
    return child;
  } catch (...) {
    return nullptr;
  }
}

uint32_t ChildProcess::ProcessId() const { return impl_->processId; }

WaitResult ChildProcess::Wait(uint32_t timeoutMs) {
  return detail::WaitForHandles(&impl_->process, 1, timeoutMs);
}

bool ChildProcess::ExitCode(int* code) const {
  if (code == nullptr) return false;
  if (WaitForSingleObject(impl_->process, 0) != WAIT_OBJECT_0) return false;
  DWORD exitCode = 0;
  if (!GetExitCodeProcess(impl_->process, &exitCode)) return false;
  *code = static_cast<int>(exitCode);
  return true;
}

}  // namespace lumeno::platform
