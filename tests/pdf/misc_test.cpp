// Number and string formatting and the code page helpers.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

#include "PDFMisc.h"

TEST(PDFMisc, FloatStrFormatsWithoutExponentOrLocale) {
  struct Case {
    double value;
    bool fine;
    const char* expected;
  } cases[] = {
      {3.0, false, "3"},
      {2.5, false, "2.5"},
      {2.5, true, "2.5"},
      {3.0, true, "3"},
      {0.125, true, "0.125"},
      {1.005, false, "1"},
      {-0.001, false, "0"},
      {-12.345678, true, "-12.34568"},
      {1e-7, true, "0"},
      // Clamped to the largest PDF integer, which every reader can hold.
      {1e20, false, "2147483647"},
      {-1e20, true, "-2147483647"},
      {2147483646.5, false, "2147483646.5"},
      {123456.789, false, "123456.79"},
      {std::numeric_limits<double>::infinity(), false, "0"},
      {-std::numeric_limits<double>::infinity(), true, "0"},
      {std::nan(""), false, "0"},
  };
  // A locale with a decimal comma must not leak into the output.
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  std::string saved = old ? old : "C";
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  for (const auto& c : cases)
    EXPECT_EQ(FloatStr(c.value, c.fine), c.expected) << "value " << c.value << " fine " << c.fine;
  std::setlocale(LC_NUMERIC, saved.c_str());
}

// The fast formatter against glibc's exactly rounded printf, over values of every magnitude a
// page uses, the halves that rounding decides among them.
TEST(PDFMisc, FloatStrRoundsAsTheExactDecimalForm) {
  std::mt19937_64 rng(20261212);
  std::uniform_real_distribution<double> unit(-1, 1);
  auto exact = [](double v, bool fine) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", fine ? 5 : 2, v);
    std::string s = buf;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s == "-0" ? std::string("0") : s;
  };
  for (int i = 0; i < 200000; ++i) {
    const double magnitude = std::pow(10.0, double(i % 10) - 3);
    double v = unit(rng) * magnitude;
    if (i % 4 == 0) v = std::round(v * 200) / 200;  // many exact or near halves of 0.01
    if (i % 4 == 1) v = std::round(v * 2e5) / 2e5;  // and of 0.00001
    const bool fine = i % 2;
    ASSERT_EQ(FloatStr(v, fine), exact(v, fine)) << "value " << v << " fine " << fine;
  }
}

// Matrix coefficients keep six significant digits however small, so that what is drawn under a
// shrinking transform stays where it belongs; still no exponent form.
TEST(PDFMisc, CoefficientsKeepTheirSignificantDigits) {
  const struct {
    double value;
    const char* expected;
  } cases[] = {{0.0687389, "0.0687389"},
               {-0.0396864, "-0.0396864"},
               {0.5, "0.5"},
               {0.866025403, "0.86603"},
               {12.3456789, "12.34568"},
               {0.000123456789, "0.000123457"},
               {1e-13, "0"},
               {-1e-13, "0"},
               {0, "0"}};
  for (const auto& c : cases) {
    std::string out;
    AppendCoefficient(out, c.value);
    EXPECT_EQ(out, c.expected) << "value " << c.value;
  }
}

TEST(PDFMisc, IntegerAndStringHelpers) {
  EXPECT_EQ(ZeroPadStr(12345, 3), "12345");
  EXPECT_EQ(ZeroPadStr(17, 10), "0000000017");
  EXPECT_EQ(RefStr(12), "12 0 R");
  EXPECT_EQ(RectStr(0, 0, 595, 842), "0 0 595 842");
  EXPECT_EQ(EscapeString("a(b)c\\d\ne\rf"), "a\\(b\\)c\\\\d\\ne\\rf");
  // Shown text: controls (line ends too) become blanks, and the caller learns there were some.
  std::string shown = "<";
  EXPECT_TRUE(AppendShownBytes(shown, "a(b)\\\n\r\x01z"));
  EXPECT_EQ(shown, "<a\\(b\\)\\\\   z");
  shown.clear();
  EXPECT_FALSE(AppendShownBytes(shown, "caf\xE9 (x)"));
  EXPECT_EQ(shown, "caf\xE9 \\(x\\)");
  EXPECT_EQ(PosFrom("ab", "xxabab", 4), 5);
  EXPECT_EQ(PosFrom("ab", "xxabab", 6), 0);
  EXPECT_EQ(PosFrom("", "x", 1), 0);
  EXPECT_EQ(ReplaceChar("a b c", ' ', "%20"), "a%20b%20c");
  EXPECT_EQ(UpperCaseASCII("abc\xE9"), "ABC\xE9");
  EXPECT_EQ(WordToHex(0x20AC), "20AC");
  EXPECT_EQ(WordToHex(0x00ff), "00FF");
  uint16_t words[] = {5, 1, 65535, 3, 1};
  SortWords(words, 5);
  EXPECT_EQ(std::vector<uint16_t>(words, words + 5), (std::vector<uint16_t>{1, 1, 3, 5, 65535}));
  TPDFColor rgb = TPDFColor::FromColorRef(0x00FF8000);  // blue FF, green 80, red 00
  EXPECT_EQ(ColorStr(rgb), "0 0.5 1");
  EXPECT_EQ(ColorStr(TPDFColor::Gray(0.25)), "0.25");
  EXPECT_EQ(ColorStr(TPDFColor::CMYK(1, 0, 0, 0.1)), "1 0 0 0.1");
}

TEST(PDFMisc, WinAnsiConversions) {
  EXPECT_EQ(UnicodeToWinAnsi(0x20AC), 128);
  EXPECT_EQ(UnicodeToWinAnsi(0x2122), 153);
  EXPECT_EQ(UnicodeToWinAnsi(0x0391), 0);  // Greek Alpha has no code
  // U+00FF is 0xFF in Windows-1252.
  EXPECT_TRUE(IsWinAnsiChar(0x00FF));
  EXPECT_EQ(UnicodeToWinAnsi(0x00FF), 0xFF);
  EXPECT_TRUE(IsWinAnsiChar(0x0081));   // the five unassigned bytes stand for themselves
  EXPECT_FALSE(IsWinAnsiChar(0x0080));  // 0x80 is the euro sign, not U+0080
  EXPECT_FALSE(IsWinAnsiChar(0x0400));
  EXPECT_EQ(WinAnsiToUnicode(0x80), 0x20AC);
  EXPECT_EQ(WinAnsiToUnicode(0xE9), 0xE9);
  EXPECT_EQ(CharsetToCodePage(1), 1252);
  EXPECT_EQ(CharsetToCodePage(204), 1251);
  EXPECT_EQ(CharsetToCodePage(161), 1253);
  EXPECT_EQ(CharsetToCodePage(99), 1252);
}

TEST(PDFMisc, Geometry) {
  int x1 = 10, y1 = 20, x2 = 5, y2 = 2;
  NormRect(x1, y1, x2, y2);
  EXPECT_EQ((std::vector<int>{x1, y1, x2, y2}), (std::vector<int>{5, 2, 10, 20}));
  double e1 = 3.5, f1 = -1, e2 = -2.25, f2 = 4;
  NormRectExt(e1, f1, e2, f2);
  EXPECT_EQ((std::vector<double>{e1, f1, e2, f2}), (std::vector<double>{-2.25, -1, 3.5, 4}));
  double a = -0.25, b = 1e300;
  SwapExt(a, b);
  EXPECT_EQ(a, 1e300);
  EXPECT_EQ(b, -0.25);
  SwapInt(x1, y2);
  EXPECT_EQ(x1, 20);
  EXPECT_EQ(y2, 5);
  TPDFPoint p = RotatePoint(1, 0, 90);
  EXPECT_NEAR(p.x, 0, 1e-12);
  EXPECT_NEAR(p.y, 1, 1e-12);
  EXPECT_EQ(SafeDiv(1, 0, 7), 7);
  EXPECT_EQ(SafeDiv(6, 3), 2);
}
