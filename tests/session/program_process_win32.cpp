// Windows: the program gets a console of its own (CREATE_NEW_CONSOLE), which
// the platform layer's child process cannot give: a console stop reaches
// every process on a console, so one generated on ours would stop the test
// too. The target program delivers it from outside (console-stop), attached
// to the program's console. The program's output goes to files.
#include <windows.h>

#include "fixtures/target_program.h"
#include "platform/process.h"
#include "session/program_process.h"

namespace lumeno::test {

namespace {

// Starts a program in a console of its own with its output appended to files, and later waits for
// it, reads its exit code or stops it. Start() turns the arguments into one quoted command line,
// opens inheritable handles, creates the process and keeps only the process handle and id. Console
// stops go through a helper process that is given that id, while waiting, the exit code and Kill()
// use the handle.
bool Widen(const std::string& text, std::wstring* wide) {
  wide->clear();
  // The conversion call treats a length of zero as an error, so empty text is handled first.
  if (text.empty()) return true;
  // The first call only measures. The length is passed explicitly, so no terminator is counted or
  // written, and invalid UTF-8 fails instead of being replaced.
  const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), int(text.size()), nullptr, 0);
  if (length <= 0) return false;
  wide->resize(size_t(length));
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), int(text.size()), wide->data(), length) ==
         length;
}

// One argument as the C runtime's command-line parser reads it back.
std::string QuotedArgument(const std::string& argument) {
  // Backslashes alone need no quoting, but an empty argument does, or it would vanish from the
  // command line.
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) return argument;
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are special only before a quote: there each is doubled and one more escapes the
    // quote, so one backslash and a quote become three backslashes and a quote. Before other
    // characters they stay as they are.
    quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  // The closing quote follows, so trailing backslashes are doubled to keep them from escaping it.
  quoted.append(2 * backslashes, '\\');
  return quoted + "\"";
}

HANDLE OpenForAppend(const std::string& path) {
  std::wstring wide;
  if (!Widen(path, &wide)) return INVALID_HANDLE_VALUE;
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  // Append access without general write access puts each write at the end of the file, whatever
  // was written in between.
  return CreateFileW(wide.c_str(), FILE_APPEND_DATA | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                     OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

std::string ChildCommandLine(const std::vector<std::string>& arguments) {
  std::string command;
  for (const std::string& argument : arguments) command += (command.empty() ? "" : " ") + QuotedArgument(argument);
  return command;
}

struct ProgramProcess::Impl {
  HANDLE process = nullptr;
  DWORD processId = 0;

  bool ConsoleStop(const char* key) {
    const std::string command =
        QuotedArgument(TargetProgramPath()) + " console-stop " + std::to_string(processId) + " " + key;
    auto sender = platform::ChildProcess::Start(command, nullptr);
    // Waits for the helper to end, because its exit code is what tells whether the stop was
    // delivered.
    if (!sender || sender->Wait(platform::kWaitForever) != platform::WaitResult::Signaled) return false;
    int code = -1;
    return sender->ExitCode(&code) && code == 0;
  }
};

ProgramProcess::~ProgramProcess() {
  if (impl_ && impl_->process != nullptr) CloseHandle(impl_->process);
}

std::unique_ptr<ProgramProcess> ProgramProcess::Start(const std::vector<std::string>& arguments,
                                                      const std::string& workingDirectory,
                                                      const std::string& outputPath, const std::string& errorsPath) {
  if (arguments.empty()) return nullptr;
  const std::string command = ChildCommandLine(arguments);
  std::wstring wideCommand, wideDirectory;
  if (!Widen(command, &wideCommand) || !Widen(workingDirectory, &wideDirectory)) return nullptr;

  const HANDLE output = OpenForAppend(outputPath);
  if (output == INVALID_HANDLE_VALUE) return nullptr;
  // Without a separate path both streams share one handle, which is why the cleanup below compares
  // the two before closing.
  const HANDLE errors = errorsPath.empty() ? output : OpenForAppend(errorsPath);
  if (errors == INVALID_HANDLE_VALUE) {
    CloseHandle(output);
    return nullptr;
  }
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  const HANDLE input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                   OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = output;
  startup.hStdError = errors;
  PROCESS_INFORMATION info{};
  // CreateProcessW may write into the command line, so it gets the string's own mutable buffer.
  // Handle inheritance must be on for the three standard handles to reach the child.
  const BOOL started = CreateProcessW(nullptr, wideCommand.data(), nullptr, nullptr, TRUE, CREATE_NEW_CONSOLE,
                                      nullptr, wideDirectory.empty() ? nullptr : wideDirectory.c_str(), &startup,
                                      &info);
  // The child holds its own copies by now, so ours are closed whether or not the start succeeded.
  if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
  if (errors != output) CloseHandle(errors);
  CloseHandle(output);
  if (!started) return nullptr;
  CloseHandle(info.hThread);
  std::unique_ptr<ProgramProcess> program(new ProgramProcess());
  program->impl_ = std::make_unique<Impl>();
  // Keeping this handle open also keeps the process id from being reused, so a later console stop
  // cannot reach a stranger.
  program->impl_->process = info.hProcess;
  program->impl_->processId = info.dwProcessId;
  return program;
}

uint32_t ProgramProcess::ProcessId() const { return impl_->processId; }

platform::WaitResult ProgramProcess::Wait(uint32_t timeoutMs) {
  switch (WaitForSingleObject(impl_->process, timeoutMs == platform::kWaitForever ? INFINITE : timeoutMs)) {
    case WAIT_OBJECT_0:
      return platform::WaitResult::Signaled;
    case WAIT_TIMEOUT:
      return platform::WaitResult::TimedOut;
    default:
      return platform::WaitResult::Failed;
  }
}

bool ProgramProcess::ExitCode(int* code) const {
  // Asks the handle first, because a running process reports the code 259, which a finished one
  // could return as well.
  if (WaitForSingleObject(impl_->process, 0) != WAIT_OBJECT_0) return false;
  DWORD exitCode = 0;
  if (!GetExitCodeProcess(impl_->process, &exitCode)) return false;
  *code = static_cast<int>(exitCode);
  return true;
}

bool ProgramProcess::Interrupt() { return impl_->ConsoleStop("c"); }

bool ProgramProcess::RequestTermination() { return impl_->ConsoleStop("break"); }

// The 1 becomes the exit code that ExitCode() reports after the kill.
bool ProgramProcess::Kill() { return TerminateProcess(impl_->process, 1) != FALSE; }

}  // namespace lumeno::test
