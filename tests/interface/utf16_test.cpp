#include <gtest/gtest.h>

#include <string>

#include "interface/utf16.h"

namespace lumeno {
namespace {

struct ToUtf8Case {
  std::u16string utf16;
  std::string utf8;
};

TEST(Utf16ToUtf8, Conversions) {
  const ToUtf8Case cases[] = {
      {u"", ""},
      {u"abc", "abc"},
      {u"\u00E9\u20AC", "\xC3\xA9\xE2\x82\xAC"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      // Lone surrogates, high and low, at the end and in the middle.
      {std::u16string(1, char16_t(0xD83D)), "\xEF\xBF\xBD"},
      {std::u16string{char16_t(0xDE00), u'x'}, "\xEF\xBF\xBDx"},
      {std::u16string{char16_t(0xD83D), u'x'}, "\xEF\xBF\xBDx"},
      {std::u16string{char16_t(0xD83D), char16_t(0xD83D), char16_t(0xDE00)}, "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
  };
  for (const ToUtf8Case& c : cases) EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8);
}

TEST(Utf8ToUtf16, Conversions) {
  const ToUtf8Case cases[] = {
      {u"", ""},
      {u"abc", "abc"},
      {u"\u00E9\u20AC", "\xC3\xA9\xE2\x82\xAC"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      // Broken UTF-8: a stray continuation, a cut sequence, an overlong form,
      // an encoded surrogate.
      {u"\uFFFDa", "\x80" "a"},
      {u"\uFFFD\uFFFD", "\xE2\x82"},
      {u"\uFFFD\uFFFD", "\xC0\xAF"},
      {u"\uFFFD\uFFFD\uFFFD", "\xED\xA0\x80"},
  };
  for (const ToUtf8Case& c : cases) EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16) << c.utf8;
}

TEST(Utf16Units, CountsUnitsNotBytesOrCharacters) {
  EXPECT_EQ(Utf16UnitsOfUtf8("", 255), 0u);
  EXPECT_EQ(Utf16UnitsOfUtf8("\xC3\xA9\xE2\x82\xAC", 255), 2u);
  EXPECT_EQ(Utf16UnitsOfUtf8("a\xF0\x9F\x98\x80", 255), 3u);
  // Past the limit the answer is limit + 1, however long the text.
  EXPECT_EQ(Utf16UnitsOfUtf8(std::string(255, 'a'), 255), 255u);
  EXPECT_EQ(Utf16UnitsOfUtf8(std::string(10000, 'a'), 255), 256u);
}

TEST(Utf16Length, StopsAtTerminatorOrLimit) {
  const char16_t text[] = u"abcd";
  EXPECT_EQ(Utf16Length(text, 260), 4u);
  EXPECT_EQ(Utf16Length(text, 3), 3u);
  EXPECT_EQ(Utf16Length(nullptr, 260), 0u);
}

}  // namespace
}  // namespace lumeno
