// The program's command-line arguments as UTF-8.
//
// POSIX hands main() its arguments as the bytes the caller gave, which are
// taken as they are. On Windows main()'s argv is in the ANSI code page, so a
// name outside it arrives as '?': the arguments are read again from the
// process's UTF-16 command line, split by the system's own rules.
#pragma once

#include <string>
#include <vector>

namespace lumeno::platform {

class ProgramArguments {
 public:
  // `argc`/`argv` as main() received them; they are kept when the system's
  // UTF-16 command line cannot be read or converted.
  ProgramArguments(int argc, char** argv);

  ProgramArguments(const ProgramArguments&) = delete;
  ProgramArguments& operator=(const ProgramArguments&) = delete;

  int Count() const { return static_cast<int>(texts_.size()); }
  // argv-style: Count() pointers to the UTF-8 texts, then a null pointer.
  // Valid while this object lives.
  char** Values() { return pointers_.data(); }

 private:
  std::vector<std::string> texts_;
  std::vector<char*> pointers_;
};

}  // namespace lumeno::platform
