// Internal to the Windows backend: UTF-8 inside, UTF-16 at the Windows API.
//
// Contract: a conversion that meets invalid input (bad UTF-8, unpaired
// surrogates) fails instead of replacing characters, so a name never turns
// into another one on its way through. Never throws.
#pragma once

#include <string>

namespace lumeno::platform::detail {

// UTF-8 to UTF-16; false on invalid UTF-8 or when memory runs out.
bool Widen(const std::string& text, std::wstring* wide);

// UTF-16 (`length` units) to UTF-8; false on invalid UTF-16 or when memory
// runs out.
bool Narrow(const wchar_t* wide, size_t length, std::string* text);

// Narrow() of a whole string; empty on failure.
std::string NarrowOrEmpty(const std::wstring& wide);

}  // namespace lumeno::platform::detail
