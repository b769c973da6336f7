// UTF-8 <-> UTF-16 for the Windows backend, through MultiByteToWideChar and
// WideCharToMultiByte with the strict flags.
#include "platform/text_win32.h"

#include <windows.h>

#include <climits>

namespace lumeno::platform::detail {

bool Widen(const std::string& text, std::wstring* wide) {
  try {
    wide->clear();
    if (text.empty()) return true;
    if (text.size() > static_cast<size_t>(INT_MAX)) return false;
    const int length = static_cast<int>(text.size());
    const int needed =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
    if (needed <= 0) return false;
    wide->resize(static_cast<size_t>(needed));
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, wide->data(),
                               needed) == needed;
  } catch (...) {
    wide->clear();
    return false;
  }
}

bool Narrow(const wchar_t* wide, size_t length, std::string* text) {
  try {
    text->clear();
    if (length == 0) return true;
    if (wide == nullptr || length > static_cast<size_t>(INT_MAX)) return false;
    const int units = static_cast<int>(length);
    const int needed = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, units, nullptr, 0,
                                           nullptr, nullptr);
    if (needed <= 0) return false;
    text->resize(static_cast<size_t>(needed));
    return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, units, text->data(), needed,
                               nullptr, nullptr) == needed;
  } catch (...) {
    text->clear();
    return false;
  }
}

std::string NarrowOrEmpty(const std::wstring& wide) {
  std::string text;
  if (!Narrow(wide.data(), wide.size(), &text)) text.clear();
  return text;
}

}  // namespace lumeno::platform::detail
