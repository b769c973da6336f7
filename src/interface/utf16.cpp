#include "interface/utf16.h"

#include <cstdint>

namespace lumeno {
namespace {

bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace

size_t Utf16Length(const LumenoChar* text, size_t limit) {
  if (text == nullptr) return 0;
  size_t length = 0;
  while (length < limit && text[length] != 0) ++length;
  return length;
}

std::string Utf16ToUtf8(const LumenoChar* text, size_t length) {
  std::string out;
  out.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    const char32_t unit = static_cast<uint16_t>(text[i]);
    if (IsHighSurrogate(unit) && i + 1 < length && IsLowSurrogate(static_cast<uint16_t>(text[i + 1]))) {
      const char32_t low = static_cast<uint16_t>(text[i + 1]);
      AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
      ++i;
    } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
      AppendUtf8(out, kReplacementCharacter);
    } else {
      AppendUtf8(out, unit);
    }
  }
  return out;
}

Utf16String Utf8ToUtf16(std::string_view text) {
  Utf16String out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    const char32_t code = DecodeUtf8(text, pos);
    if (code >= 0x10000) {
      out += static_cast<LumenoChar>(0xD800 + ((code - 0x10000) >> 10));
      out += static_cast<LumenoChar>(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      out += static_cast<LumenoChar>(code);
    }
  }
  return out;
}

}  // namespace lumeno
