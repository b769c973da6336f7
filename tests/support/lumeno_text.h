/* Texts of the exported records (LumenoChar) in tests, spelled once for
 * every platform: LumenoChar is wchar_t on Windows and char16_t elsewhere,
 * so a literal needs L"..." there and u"..." here. Usable from C and C++. */
#ifndef LUMENO_TESTS_SUPPORT_LUMENO_TEXT_H
#define LUMENO_TESTS_SUPPORT_LUMENO_TEXT_H

#include "interface/lumeno.h"

/* LUMENO_TEXT("abc") and LUMENO_TEXT('a'): a LumenoChar string or character
 * literal; \u and \U escapes past U+FFFF give surrogate pairs on both. */
#if defined(_WIN32)
#define LUMENO_TEXT(literal) L##literal
#else
#define LUMENO_TEXT(literal) u##literal
#endif

#ifdef __cplusplus
#include <filesystem>
#include <string>

namespace lumeno::test {

using LumenoString = std::basic_string<LumenoChar>;

// A path as a host hands it over: its UTF-16 form.
inline LumenoString PathText(const std::filesystem::path& path) {
  const std::u16string units = path.u16string();
  return LumenoString(units.begin(), units.end());
}

}  // namespace lumeno::test
#endif

#endif
