// Running tools (ffmpeg, ffprobe, nginx) through the shell: the tests' shell
// (fixtures/host_shell.h) to collect a command's output, and a run whose
// output goes where the command sends it.
#pragma once

#include <string>

#include "fixtures/host_shell.h"
#include "support/shell_quote.h"

namespace lumeno::bench {

using test::ShellQuote;

// Runs `command` with /bin/sh and waits. The exit code, or -1 when the
// shell could not run or the command died of a signal.
int RunCommand(const std::string& command);

}  // namespace lumeno::bench
