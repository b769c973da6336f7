// POSIX: the program runs through the platform layer's child process (a
// shell that changes folder and becomes the program) and its stops are
// signals.
#include <signal.h>

#include "platform/process.h"
#include "session/program_process.h"
#include "session/session_harness.h"

namespace lumeno::test {

// Builds a shell command, runs it as a child process and stops it with signals. The command
// changes folder and then replaces the shell through exec, so the child's process id is the
// program's own and a signal reaches the program, not a shell around it. Start() sets up the
// output file and child that the other methods rely on.
std::string ChildCommandLine(const std::vector<std::string>& arguments) {
  std::string command = "exec";
  for (const std::string& argument : arguments) command += " " + ShellQuote(argument);
  return command;
}

struct ProgramProcess::Impl {
  std::unique_ptr<platform::RedirectFile> output;
  std::unique_ptr<platform::ChildProcess> child;
};

ProgramProcess::~ProgramProcess() = default;

std::unique_ptr<ProgramProcess> ProgramProcess::Start(const std::vector<std::string>& arguments,
                                                      const std::string& workingDirectory,
                                                      const std::string& outputPath, const std::string& errorsPath) {
  if (arguments.empty()) return nullptr;
  // If the folder change fails, "&&" skips the program, yet Start() still succeeds; the failure
  // shows only in the shell's exit code.
  std::string command = "cd " + ShellQuote(workingDirectory) + " && " + ChildCommandLine(arguments);
  // The shell opens this file after the folder change, so a relative path counts from
  // workingDirectory.
  if (!errorsPath.empty()) command += " 2>>" + ShellQuote(errorsPath);
  std::unique_ptr<ProgramProcess> program(new ProgramProcess());
  program->impl_ = std::make_unique<Impl>();
  program->impl_->output = platform::RedirectFile::OpenForAppend(outputPath);
  if (!program->impl_->output) return nullptr;
  program->impl_->child = platform::ChildProcess::Start(command, program->impl_->output.get());
  if (!program->impl_->child) return nullptr;
  return program;
}

uint32_t ProgramProcess::ProcessId() const { return impl_->child->ProcessId(); }

platform::WaitResult ProgramProcess::Wait(uint32_t timeoutMs) { return impl_->child->Wait(timeoutMs); }

bool ProgramProcess::ExitCode(int* code) const { return impl_->child->ExitCode(code); }

// Success means the signal was sent, not that the program has ended; use Wait() for that.
bool ProgramProcess::Interrupt() { return kill(static_cast<pid_t>(ProcessId()), SIGINT) == 0; }

bool ProgramProcess::RequestTermination() { return kill(static_cast<pid_t>(ProcessId()), SIGTERM) == 0; }

bool ProgramProcess::Kill() { return kill(static_cast<pid_t>(ProcessId()), SIGKILL) == 0; }

}  // namespace lumeno::test
