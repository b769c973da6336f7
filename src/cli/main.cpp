// The capture application: the library's session driver behind a command line.
#include <cstdio>
#include <string>

#include "base/debug_print.h"
#include "base/run_context.h"
#include "base/status.h"
#include "driver/session_driver.h"
#include "platform/library.h"
#include "platform/program_arguments.h"
#include "platform/signals.h"
#include "platform/standard_output.h"

namespace {

// The program's one run. Never destroyed: the stop handler's thread may
// still raise its stop while the process exits.
lumeno::RunContext& ProgramRun() {
  static lumeno::RunContext* const run = new lumeno::RunContext;
  return *run;
}

// Ctrl+C or a termination request ends the sessions through their normal
// teardown, so that output files are complete and statistics are printed.
void RequestStop() { ProgramRun().RequestStop(); }

// The program lives in bin/ and the SDK library in the lib/ beside it, in
// the build tree as in an installed one.
void FindLibrariesBesideBin() {
  const std::string executable = lumeno::platform::ExecutablePath();
  const char separator = lumeno::platform::PathSeparator();
  const size_t binCut = executable.rfind(separator);
  if (binCut == std::string::npos || binCut == 0) return;
  const size_t prefixCut = executable.rfind(separator, binCut - 1);
  if (prefixCut == std::string::npos) return;
  lumeno::platform::SetLibrarySearchDirectory(executable.substr(0, prefixCut + 1) + "lib");
}

}  // namespace

int main(int argc, char** argv) {
  FindLibrariesBesideBin();
  // "-out stdout" writes frames and bitstreams there: bytes, not text.
  if (!lumeno::platform::UseBinaryStandardOutput())
    lumeno::DebugPrint(1, stderr, "Unable to make standard output binary\n");
  if (!lumeno::platform::InstallStopHandler(&RequestStop))
    lumeno::DebugPrint(1, stderr, "Unable to install the stop handler\n");
  // UTF-8 inside, whatever code page the system hands main() its argv in.
  lumeno::platform::ProgramArguments arguments(argc, argv);
  const int32_t result = lumeno::RunSessions(ProgramRun(), arguments.Count(), arguments.Values());
  // 0 only when the driver succeeded and every session finished.
  return result == lumeno::kStatusOk && !ProgramRun().SessionFailed() ? 0 : 1;
}
