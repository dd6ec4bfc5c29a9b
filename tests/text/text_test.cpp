/*
 * Checks Windows-1252 conversion to and from UTF-16 and UTF-8, with '?' or U+FFFD for unmappable
 * or malformed input, code-page upper-casing, and comma-text splitting and joining that
 * round-trip.
 */
#include <gtest/gtest.h>

#include "CommaText.h"
#include "Encoding.h"

TEST(Encoding, Win1252RoundTripsThroughUtf16AndUtf8) {
  // é, €, Š, œ, the undefined 0x81, and ÿ
  std::string w = "caf\xE9 \x80 \x8A\x9C\x81\xFF";
  std::u16string u = Win1252ToUtf16(w);
  // The undefined byte 0x81 maps to U+0081, so the return trip to 1252 loses nothing.
  EXPECT_EQ(u, u"caf\u00E9 \u20AC \u0160\u0153\u0081\u00FF");
  EXPECT_EQ(Utf16ToWin1252(u), w);
  EXPECT_EQ(Win1252ToUtf8(w), "caf\xC3\xA9 \xE2\x82\xAC \xC5\xA0\xC5\x93\xC2\x81\xC3\xBF");
  EXPECT_EQ(Utf8ToWin1252(Win1252ToUtf8(w)), w);
}

TEST(Encoding, UnmappableAndMalformed) {
  // Omega has no 1252 code and becomes '?'.
  EXPECT_EQ(Utf16ToWin1252(u"\u03A9x"), "?x");
  EXPECT_EQ(Utf8ToUtf16("a\xFF" "b"), u"a\uFFFDb");
  EXPECT_EQ(Utf8ToUtf16("\xE2\x82"), u"\uFFFD");
  // A lone high surrogate becomes U+FFFD, three UTF-8 bytes.
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
  EXPECT_EQ(Utf16ToUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
  // Upper-casing covers the code page's own letters, 0x9A to 0x8A and 0xFF to 0x9F, while 0xF7,
  // the division sign, stays as it is.
  EXPECT_EQ(Win1252UpperCase("\xE9t\xE9 \x9A\xFF\xF7"), "\xC9T\xC9 \x8A\x9F\xF7");
}

TEST(CommaText, SplitsAsTheStringListDoes) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<std::string> items;
  } cases[] = {
      {"plain", "2,4,3,2,P", {"2", "4", "3", "2", "P"}},
      {"spaces separate", "a b,c", {"a", "b", "c"}},
      {"quoted keeps separators", "\"a b,c\",d", {"a b,c", "d"}},
      {"doubled quote", "\"say \"\"hi\"\"\"", {"say \"hi\""}},
      {"empty middle", "1,,2", {"1", "", "2"}},
      {"trailing comma", "1,", {"1", ""}},
      {"leading blanks", "  x", {"x"}},
      {"empty", "", {}},
      {"unterminated quote", "\"abc", {"abc"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitCommaText(c.text), c.items) << c.name;
}

TEST(CommaText, JoinQuotesWhatSplitWouldBreak) {
  std::vector<std::string> items{"a", "b c", "d,e", "q\"x", ""};
  // Join quotes items holding a space, comma or quote, and the empty item too, so a split gives
  // back all five unchanged.
  EXPECT_EQ(SplitCommaText(JoinCommaText(items)), items);
}
