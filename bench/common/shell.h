// Running tools (ffmpeg, ffprobe, nginx) through the shell.
#pragma once

#include <string>

namespace lumeno::bench {

// `text` as one single-quoted shell word.
std::string ShellQuote(const std::string& text);

// Runs `command` with /bin/sh and waits. The exit code, or -1 when the
// shell could not run or the command died of a signal.
int RunCommand(const std::string& command);

// Runs `command` and collects its standard output. The exit code as above.
int CaptureCommand(const std::string& command, std::string* output);

}  // namespace lumeno::bench
