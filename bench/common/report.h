// The result lines. One line per figure and anchor, on standard output:
//
//   mux.fps: ours=2450.1 fps anchor_ffmpeg=1830.0 fps ratio=1.34
//
// The ratio is ours/anchor. A figure is either a rate (fps, frames per CPU
// second: higher is better) or a cost (milliseconds, CPU milliseconds per
// frame, lost frames, MiB: lower is better); docs/performance.md says which,
// with each figure's target. With an anchor of 0 the ratio is "n/a". Lines
// starting with '#' are notes about how the figures were measured.
#pragma once

#include <string>

namespace lumeno::bench {

void PrintFigure(const std::string& figure, const std::string& unit, double ours, const std::string& anchor,
                 double anchorValue, int decimals = 1);

void PrintNote(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A note with the CPU count and the load average: the machine may be
// shared, and the figures read differently on a busy one.
void PrintMachineNote();

// A benchmark's failure: its message ends the run (see RunBenchmark).
[[noreturn]] void Fail(const std::string& what);

// A benchmark's main: runs `body`; a Fail (or any exception) prints
// "<program>: FAILED: <what>" on standard error and gives exit code 1.
int RunBenchmark(const char* program, int (*body)(int argc, char** argv), int argc, char** argv);

}  // namespace lumeno::bench
