/*
 * Prints benchmark results and notes to standard output in a fixed line format, and turns
 * exceptions from a benchmark's body into a message and an exit code.
 */
#include "common/report.h"

#include <cstdarg>
#include <cstdio>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace lumeno::bench {

void PrintFigure(const std::string& figure, const std::string& unit, double ours, const std::string& anchor,
                 double anchorValue, int decimals) {
  char ratio[32] = "n/a";
  // 2450.1 against 1830.0 gives "1.34". A zero or negative anchor keeps "n/a" and avoids the
  // division.
  if (anchorValue > 0) std::snprintf(ratio, sizeof ratio, "%.2f", ours / anchorValue);
  std::printf("%s: ours=%.*f %s anchor_%s=%.*f %s ratio=%s\n", figure.c_str(), decimals, ours, unit.c_str(),
              anchor.c_str(), decimals, anchorValue, unit.c_str(), ratio);
  // Piped output is block-buffered, so flushing makes each figure visible at once and keeps it if
  // the run dies later.
  std::fflush(stdout);
}

void PrintNote(const char* format, ...) {
  std::fputs("# ", stdout);
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void PrintMachineNote() {
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  // If the file cannot be read, the strings stay empty and are printed as "?".
  file >> one >> five >> fifteen;
  PrintNote("machine: %u CPUs, load average %s %s %s at start", std::thread::hardware_concurrency(),
            one.empty() ? "?" : one.c_str(), five.empty() ? "?" : five.c_str(),
            fifteen.empty() ? "?" : fifteen.c_str());
}

void Fail(const std::string& what) { throw std::runtime_error(what); }

// The body's own return value passes through as the exit code; an exception leaves the figures
// already printed in place.
int RunBenchmark(const char* program, int (*body)(int argc, char** argv), int argc, char** argv) {
  try {
    return body(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: FAILED: %s\n", program, e.what());
    return 1;
  }
}

}  // namespace lumeno::bench
