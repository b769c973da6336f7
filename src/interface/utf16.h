// UTF-8 inside, UTF-16 at the exported records: the conversions between the
// two, and lengths counted in UTF-16 units.
//
// Broken input never fails a conversion: a lone surrogate becomes U+FFFD, as
// the Windows conversions do, and so does every byte that does not start a
// well-formed UTF-8 sequence.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/utf8.h"  // DecodeUtf8, Utf16UnitsOfUtf8: the UTF-8 side
#include "interface/lumeno.h"

namespace lumeno {

using Utf16String = std::basic_string<LumenoChar>;

// Units before the terminator of `text`, looking at no more than `limit`
// units; `limit` when no terminator comes first. A null text has 0.
size_t Utf16Length(const LumenoChar* text, size_t limit);

std::string Utf16ToUtf8(const LumenoChar* text, size_t length);
inline std::string Utf16ToUtf8(const Utf16String& text) { return Utf16ToUtf8(text.data(), text.size()); }

Utf16String Utf8ToUtf16(std::string_view text);

}  // namespace lumeno
