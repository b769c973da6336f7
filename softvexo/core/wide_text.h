// The SDK hands its texts out as UTF-16 (wchar_t on Windows), owned by the
// object that gives them. softvexo describes its devices in UTF-8 (the
// controls arrive that way) and converts once, when the object is made.
#pragma once

#include <string>
#include <string_view>

namespace softvexo {

// `utf8` as UTF-16. A byte that does not start a well-formed sequence
// becomes U+FFFD; code points past U+FFFF become surrogate pairs.
std::u16string WideText(std::string_view utf8);

}  // namespace softvexo
