// Reading UTF-8 text one code point at a time, and its length in UTF-16
// units (the unit the text limits of the options and the exported records
// are given in).
//
// Broken input never fails: every byte that does not start a well-formed
// UTF-8 sequence reads as U+FFFD on its own, as the Windows conversions do.
#pragma once

#include <cstddef>
#include <string_view>

namespace lumeno {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Decodes the code point at `pos` of `text` (pos < text.size()) and moves
// `pos` past it. A malformed sequence (bad lead byte, missing or bad
// continuation, overlong form, surrogate, beyond U+10FFFF) yields U+FFFD for
// its first byte alone.
char32_t DecodeUtf8(std::string_view text, size_t& pos);

// How many UTF-16 units `text` takes, counting no further than `limit` (a
// longer text answers limit + 1).
size_t Utf16UnitsOfUtf8(std::string_view text, size_t limit);

}  // namespace lumeno
