/*
 * Runs shell commands synchronously, decoding their wait status.
 */
#include "common/shell.h"

#include <cstdio>
#include <cstdlib>

namespace lumeno::bench {

int RunCommand(const std::string& command) {
  // Keeps our buffered output ahead of the command's.
  std::fflush(nullptr);
  return test::ShellExitCode(std::system(command.c_str()));
}

}  // namespace lumeno::bench
