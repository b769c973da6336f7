// Windows: the controls are read from the process's environment block as
// UTF-16 and converted to UTF-8. The C runtime's getenv would show its own
// copy, taken at start-up in the ANSI code page: neither a later
// SetEnvironmentVariableW nor a character outside that code page.
#include <windows.h>

#include <string>

#include "core/controls.h"

namespace softvexo {
namespace {

std::string ControlsText() {
  const wchar_t* name = L"SOFTVEXO_CONTROLS";
  std::wstring wide(256, L'\0');
  for (;;) {
    const DWORD length = GetEnvironmentVariableW(name, wide.data(), static_cast<DWORD>(wide.size()));
    if (length == 0) return {};  // not set, or set to nothing
    if (length < wide.size()) {
      wide.resize(length);
      break;
    }
    wide.resize(length);  // too small: `length` counts the terminator
  }
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                        nullptr, nullptr);
  if (bytes <= 0) return {};
  std::string text(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), bytes, nullptr, nullptr);
  return text;
}

}  // namespace

Controls ReadControls() { return ParseControls(ControlsText()); }

}  // namespace softvexo
