// Code pages of locales and conversions, checked against Python's codecs (their own tables) and
// the iconv tool.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "CodePages.h"
#include "ToolOutput.h"

namespace {

const char* kPython = "/usr/bin/python3";

std::string Hex16(std::u16string_view s) {
  std::string out;
  char buf[8];
  for (char16_t c : s) {
    snprintf(buf, sizeof buf, "%04X ", unsigned(c));
    out += buf;
  }
  return out;
}

TEST(CodePages, SingleBytePagesAgreeWithPython) {
  if (!HaveTool(kPython)) GTEST_SKIP() << "no " << kPython;
  // For each page: the code point of each byte 0x80..0xFF, or -1 where the page has none.
  const TToolResult r = RunTool(std::string(kPython) +
                                " -c \"\nimport sys\n"
                                "for cp in (1250,1251,1253,1254,1255,1256,1257,874):\n"
                                "  vals=[]\n"
                                "  for b in range(0x80,0x100):\n"
                                "    try: vals.append(str(ord(bytes([b]).decode('cp%d'%cp))))\n"
                                "    except UnicodeDecodeError: vals.append('-1')\n"
                                "  print(cp,' '.join(vals))\n\"");
  ASSERT_EQ(r.status, 0) << r.out;
  std::istringstream lines(r.out);
  std::string line;
  int pages = 0;
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    uint32_t cp = 0;
    in >> cp;
    SCOPED_TRACE("code page " + std::to_string(cp));
    ++pages;
    for (int b = 0x80; b < 0x100; ++b) {
      int expected = 0;
      in >> expected;
      const std::u16string got = AnsiToWideCP(std::string(1, char(b)), cp);
      ASSERT_EQ(got.size(), 1u) << "byte " << b;
      if (expected < 0) {
        // Where Python has no character, the byte is either undefined here too or maps to the
        // control character of the same value as the platform does.
        EXPECT_TRUE(got[0] == 0xFFFD || got[0] == b) << "byte " << b << " gave " << Hex16(got);
        continue;
      }
      EXPECT_EQ(int(got[0]), expected) << "byte " << b;
      // And back.
      EXPECT_EQ(WideToAnsiCP(got, cp), std::string(1, char(b))) << "byte " << b;
    }
  }
  EXPECT_EQ(pages, 8);
}

TEST(CodePages, DoubleBytePagesAgreeWithPython) {
  if (!HaveTool(kPython)) GTEST_SKIP() << "no " << kPython;
  struct Case {
    uint32_t cp;
    const char16_t* text;
  } cases[] = {
      {932, u"\u65E5\u672C\u8A9E\u30C6\u30B9\u30C8 abc"},
      {936, u"\u4E2D\u6587\u6D4B\u8BD5 1"},
      {949, u"\uD55C\uAD6D\uC5B4 x"},
      {950, u"\u7E41\u9AD4\u4E2D\u6587"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("code page " + std::to_string(c.cp));
    const std::u16string text = c.text;
    std::string codes;
    for (char16_t u : text) codes += std::to_string(unsigned(u)) + ",";
    const TToolResult r = RunTool(std::string(kPython) + " -c \"print(''.join(chr(x) for x in [" +
                                  codes + "]).encode('cp" + std::to_string(c.cp) + "').hex())\"");
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string hex = r.out.substr(0, r.out.find('\n'));
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
      bytes.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
    EXPECT_EQ(WideToAnsiCP(text, c.cp), bytes);
    EXPECT_EQ(Hex16(AnsiToWideCP(bytes, c.cp)), Hex16(text));
  }
}

TEST(CodePages, AgreesWithTheIconvTool) {
  if (!HaveTool("/usr/bin/iconv")) GTEST_SKIP() << "no iconv";
  const auto dir = TestTempDir("codepage");
  const std::string in = (dir / "in.txt").string();
  // Greek in 1253, through the tool to UTF-16LE.
  std::string bytes;
  for (int b = 0xC1; b <= 0xD1; ++b) bytes.push_back(char(b));
  FILE* f = fopen(in.c_str(), "wb");
  ASSERT_TRUE(f);
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
  const TToolResult r = RunTool("/usr/bin/iconv -f CP1253 -t UTF-16LE " + in);
  ASSERT_EQ(r.status, 0) << r.out;
  std::u16string expected;
  for (size_t i = 0; i + 1 < r.out.size(); i += 2)
    expected.push_back(char16_t(uint8_t(r.out[i]) | (uint8_t(r.out[i + 1]) << 8)));
  EXPECT_EQ(Hex16(AnsiToWideCP(bytes, 1253)), Hex16(expected));
}

TEST(CodePages, PlatformBehaviourAtTheEdges) {
  // 1252 keeps the five undefined bytes as control characters, as the platform does.
  EXPECT_EQ(AnsiToWideCP("\x81\x8D\x8F\x90\x9D", 1252), u"\u0081\u008D\u008F\u0090\u009D");
  // Characters a page lacks become '?', one per character (a surrogate pair is one).
  EXPECT_EQ(WideToAnsiCP(u"a\u4E2Db\U0001F600c", 1251), "a?b?c");
  // A cut-off double-byte character is one replacement, not a crash or a lost tail.
  EXPECT_EQ(AnsiToWideCP("a\x93", 932), u"a\uFFFD");
  EXPECT_EQ(AnsiToWideCP("", 932), u"");
  EXPECT_EQ(WideToAnsiCP(u"", 932), "");
  // Code page 0 is the ANSI code page.
  EXPECT_EQ(AnsiToWideCP("\x80", 0), u"\u20AC");
  // Hebrew and Vietnamese marks stay characters of their own after their letter (the system's
  // converters would join them into presentation forms that the writer never wrote), and the
  // last letter is not held back.
  EXPECT_EQ(AnsiToWideCP("\xE5\xC9", 1255), u"\u05D5\u05B9");
  EXPECT_EQ(AnsiToWideCP("\xF9\xC8\xD1\xEC", 1255), u"\u05E9\u05B8\u05C1\u05DC");
  EXPECT_EQ(AnsiToWideCP("a\xCC", 1258), u"a\u0300");
  EXPECT_EQ(WideToAnsiCP(u"\u05D5\u05B9", 1255), "\xE5\xC9");
}

TEST(CodePages, LocalesGiveTheirAnsiCodePage) {
  struct Case {
    LCID locale;
    uint32_t cp;
  } cases[] = {{0x0409, 1252}, {0x1C09, 1252}, {0x0436, 1252}, {0x0419, 1251}, {0x0405, 1250},
               {0x0408, 1253}, {0x041F, 1254}, {0x040D, 1255}, {0x0401, 1256}, {0x0425, 1257},
               {0x042A, 1258}, {0x041E, 874},  {0x0411, 932},  {0x0804, 936},  {0x0412, 949},
               {0x0404, 950},  {0x0C04, 950},  {0x081A, 1250}, {0x0C1A, 1251}, {0x0439, 0},
               {0x7777, 1252}};
  for (const Case& c : cases) EXPECT_EQ(CodePageFromLCID(c.locale), c.cp) << std::hex << c.locale;
}

TEST(CodePages, CaseBlindComparison) {
  EXPECT_EQ(CompareTextW(0x0409, u"ABC", u"abc"), 0);
  EXPECT_EQ(CompareTextW(0x0419, u"\u041F\u0420\u0418", u"\u043F\u0440\u0438"), 0);
  EXPECT_EQ(CompareTextW(0x0409, u"\u00C9T\u00C9", u"\u00E9t\u00E9"), 0);
  EXPECT_LT(CompareTextW(0x0409, u"abc", u"abd"), 0);
  EXPECT_GT(CompareTextW(0x0409, u"abcd", u"ABC"), 0);
  EXPECT_LT(CompareTextW(0x0409, u"", u"a"), 0);
}

}  // namespace
