// POSIX: the arguments are already the caller's bytes; they are copied.
#include "platform/program_arguments.h"

namespace lumeno::platform {

ProgramArguments::ProgramArguments(int argc, char** argv) {
  for (int i = 0; i < argc && argv != nullptr && argv[i] != nullptr; ++i) texts_.emplace_back(argv[i]);
  for (std::string& text : texts_) pointers_.push_back(text.data());
  pointers_.push_back(nullptr);
}

}  // namespace lumeno::platform
