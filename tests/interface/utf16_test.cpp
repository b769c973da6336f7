/*
 * Checks text conversion between UTF-16 and UTF-8 in both directions, where malformed input
 * becomes U+FFFD instead of being refused, and two length counts that stop at a limit. Both
 * directions share one case type but keep separate tables, because a replacement cannot be undone:
 * a lone surrogate becomes EF BF BD, which no longer tells which surrogate it was.
 */
#include <gtest/gtest.h>

#include <string>

#include "interface/utf16.h"
#include "support/lumeno_text.h"

namespace lumeno {
namespace {

using test::LumenoString;

struct ToUtf8Case {
  LumenoString utf16;
  std::string utf8;
};

TEST(Utf16ToUtf8, Conversions) {
  // In the last row the first D83D is replaced alone, and the second still pairs with DE00 to give
  // four bytes.
  const ToUtf8Case cases[] = {
      {LUMENO_TEXT(""), ""},
      {LUMENO_TEXT("abc"), "abc"},
      {LUMENO_TEXT("\u00E9\u20AC"), "\xC3\xA9\xE2\x82\xAC"},
      {LUMENO_TEXT("\U0001F600"), "\xF0\x9F\x98\x80"},
      // Lone surrogates, high and low, at the end and in the middle.
      {LumenoString(1, LumenoChar(0xD83D)), "\xEF\xBF\xBD"},
      {LumenoString{LumenoChar(0xDE00), LUMENO_TEXT('x')}, "\xEF\xBF\xBDx"},
      {LumenoString{LumenoChar(0xD83D), LUMENO_TEXT('x')}, "\xEF\xBF\xBDx"},
      {LumenoString{LumenoChar(0xD83D), LumenoChar(0xD83D), LumenoChar(0xDE00)}, "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
  };
  for (const ToUtf8Case& c : cases) EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8);
}

TEST(Utf8ToUtf16, Conversions) {
  // A broken sequence gives one U+FFFD for each of its bytes here: two for E2 82, three for ED A0
  // 80.
  const ToUtf8Case cases[] = {
      {LUMENO_TEXT(""), ""},
      {LUMENO_TEXT("abc"), "abc"},
      {LUMENO_TEXT("\u00E9\u20AC"), "\xC3\xA9\xE2\x82\xAC"},
      {LUMENO_TEXT("\U0001F600"), "\xF0\x9F\x98\x80"},
      // Broken UTF-8: a stray continuation, a cut sequence, an overlong form,
      // an encoded surrogate.
      {LUMENO_TEXT("\uFFFDa"), "\x80" "a"},
      {LUMENO_TEXT("\uFFFD\uFFFD"), "\xE2\x82"},
      {LUMENO_TEXT("\uFFFD\uFFFD"), "\xC0\xAF"},
      {LUMENO_TEXT("\uFFFD\uFFFD\uFFFD"), "\xED\xA0\x80"},
  };
  for (const ToUtf8Case& c : cases) EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16) << c.utf8;
}

TEST(Utf16Units, CountsUnitsNotBytesOrCharacters) {
  EXPECT_EQ(Utf16UnitsOfUtf8("", 255), 0u);
  EXPECT_EQ(Utf16UnitsOfUtf8("\xC3\xA9\xE2\x82\xAC", 255), 2u);
  // The four-byte character needs a surrogate pair, so the count is 1 + 2 = 3.
  EXPECT_EQ(Utf16UnitsOfUtf8("a\xF0\x9F\x98\x80", 255), 3u);
  // Past the limit the answer is limit + 1, however long the text.
  EXPECT_EQ(Utf16UnitsOfUtf8(std::string(255, 'a'), 255), 255u);
  EXPECT_EQ(Utf16UnitsOfUtf8(std::string(10000, 'a'), 255), 256u);
}

TEST(Utf16Length, StopsAtTerminatorOrLimit) {
  const LumenoChar text[] = LUMENO_TEXT("abcd");
  EXPECT_EQ(Utf16Length(text, 260), 4u);
  EXPECT_EQ(Utf16Length(text, 3), 3u);
  EXPECT_EQ(Utf16Length(nullptr, 260), 0u);
}

}  // namespace
}  // namespace lumeno
