// Prints each of its arguments after the program's name, as ProgramArguments
// gives them, one per line in hex bytes: the test compares bytes, whatever
// the console's code page.
#include <cstdio>

#include "platform/program_arguments.h"

int main(int argc, char** argv) {
  lumeno::platform::ProgramArguments arguments(argc, argv);
  for (int i = 1; i < arguments.Count(); ++i) {
    for (const char* c = arguments.Values()[i]; *c != 0; ++c)
      std::printf("%02x", static_cast<unsigned>(static_cast<unsigned char>(*c)));
    std::printf("\n");
  }
  return arguments.Values()[arguments.Count()] == nullptr ? 0 : 1;
}
