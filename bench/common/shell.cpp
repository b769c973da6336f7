#include "common/shell.h"

#include <cstdio>
#include <cstdlib>

#include "support/shell_quote.h"

namespace lumeno::bench {

namespace {

// std::system and pclose give a wait status; decoded by hand to keep OS
// headers out: exit code in bits 8-15, signal number in the low 7 bits.
int ExitCode(int status) {
  if (status == -1) return -1;
  if ((status & 0x7f) != 0) return -1;
  return (status >> 8) & 0xff;
}

}  // namespace

std::string ShellQuote(const std::string& text) { return test::ShellQuote(text); }

int RunCommand(const std::string& command) {
  std::fflush(nullptr);
  return ExitCode(std::system(command.c_str()));
}

int CaptureCommand(const std::string& command, std::string* output) {
  std::fflush(nullptr);
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  std::string text;
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) text.append(chunk, n);
  const int code = ExitCode(pclose(pipe));
  if (output) *output = std::move(text);
  return code;
}

}  // namespace lumeno::bench
