// Windows: GetCommandLineW split by CommandLineToArgvW (the rules the C
// runtime applies to argv), each argument narrowed to UTF-8. An argument
// that is not valid UTF-16 (a lone surrogate) keeps the whole vector on
// main()'s own argv rather than changing one name into another.
#include "platform/program_arguments.h"

#include <windows.h>
#include <shellapi.h>

#include <cwchar>

#include "platform/text_win32.h"

namespace lumeno::platform {

namespace {

bool ReadWideCommandLine(std::vector<std::string>* texts) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return false;
  bool converted = true;
  for (int i = 0; i < count && converted; ++i) {
    std::string text;
    converted = detail::Narrow(wide[i], std::wcslen(wide[i]), &text);
    if (converted) texts->push_back(std::move(text));
  }
  LocalFree(wide);
  return converted;
}

}  // namespace

ProgramArguments::ProgramArguments(int argc, char** argv) {
  if (!ReadWideCommandLine(&texts_) || static_cast<int>(texts_.size()) != argc) {
    texts_.clear();
    for (int i = 0; i < argc && argv != nullptr && argv[i] != nullptr; ++i) texts_.emplace_back(argv[i]);
  }
  for (std::string& text : texts_) pointers_.push_back(text.data());
  pointers_.push_back(nullptr);
}

}  // namespace lumeno::platform
