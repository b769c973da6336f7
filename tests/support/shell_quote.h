// A text single-quoted for /bin/sh, for the tests that run commands
// through a shell (popen, system).
#pragma once

#include <string>

namespace lumeno::test {

inline std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

}  // namespace lumeno::test
