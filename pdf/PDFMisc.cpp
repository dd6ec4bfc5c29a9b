/*
 * Formatting and conversion helpers for code that writes PDF syntax: colour values, integers and
 * references, decimal numbers with no exponent form, escaped literal strings, hexadecimal digits,
 * code page 1252 text and small geometry. FormatFloat is the core number writer. AppendFloat,
 * FloatStr, ColorStr and, for most values, AppendCoefficient all pass through it. AppendEscaped
 * and AppendShownBytes both read the compile-time escape table kEscapes, which is the only state
 * shared between functions.
 */
#include "PDFMisc.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "CodePages.h"
#include "Encoding.h"

TPDFColor TPDFColor::Gray(double g) {
  TPDFColor c;
  c.Kind = TPDFColorKind::ckGray;
  c.C[0] = g;
  return c;
}

TPDFColor TPDFColor::RGB(double r, double g, double b) {
  TPDFColor c;
  c.Kind = TPDFColorKind::ckRGB;
  c.C[0] = r;
  c.C[1] = g;
  c.C[2] = b;
  return c;
}

TPDFColor TPDFColor::CMYK(double cy, double m, double y, double k) {
  TPDFColor c;
  c.Kind = TPDFColorKind::ckCMYK;
  c.C[0] = cy;
  c.C[1] = m;
  c.C[2] = y;
  c.C[3] = k;
  return c;
}

// The low byte is red, so 0x0000FF gives RGB(1, 0, 0) and 0xFF0000 gives RGB(0, 0, 1).
TPDFColor TPDFColor::FromColorRef(uint32_t rgb) {
  return RGB((rgb & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, ((rgb >> 16) & 0xFF) / 255.0);
}

int TPDFColor::ComponentCount() const {
  switch (Kind) {
    case TPDFColorKind::ckGray:
      return 1;
    case TPDFColorKind::ckRGB:
      return 3;
    case TPDFColorKind::ckCMYK:
      return 4;
  }
  return 1;
}

// Only the components the kind uses are compared. Leftover values in unused slots, such as C[3] of
// an RGB colour, do not make two colours differ. Values are compared exactly, with no tolerance.
bool TPDFColor::operator==(const TPDFColor& other) const {
  if (Kind != other.Kind) return false;
  for (int i = 0; i < ComponentCount(); ++i)
    if (C[i] != other.C[i]) return false;
  return true;
}

std::string IStr(int64_t value) {
  return std::to_string(value);
}

std::string RectStr(int x1, int y1, int x2, int y2) {
  return IStr(x1) + " " + IStr(y1) + " " + IStr(x2) + " " + IStr(y2);
}

std::string RefStr(int objectNumber) {
  return IStr(objectNumber) + " 0 R";
}

// The minus sign counts toward the width. For example, -5 with width 3 gives digits "5" and sign
// 1, so one zero is inserted and the result is "-05".
std::string ZeroPadStr(int64_t value, int width) {
  std::string digits = IStr(value < 0 ? -value : value);
  int sign = value < 0 ? 1 : 0;
  if (int(digits.size()) + sign < width)
    digits.insert(0, size_t(width - sign - int(digits.size())), '0');
  return sign ? "-" + digits : digits;
}

// Writes at most kMaxFloatChars bytes. The clamp keeps the integer part to ten digits.
char* FormatFloat(char* p, double value, bool fine) {
  if (!std::isfinite(value)) {
    *p++ = '0';
    return p;
  }
  // A whole number beyond the largest PDF integer reads as an integer no reader can hold;
  // the implementation limit is as far as any coordinate can usefully go.
  constexpr double kLimit = 2147483647;
  value = std::clamp(value, -kLimit, kLimit);
  // Whole numbers (most coordinates, sizes and matrix entries) need no rounding.
  if (const int64_t whole = int64_t(value); double(whole) == value)
    return std::to_chars(p, p + kMaxFloatChars, whole).ptr;
  const int decimals = fine ? 5 : 2;
  const double scale = fine ? 1e5 : 1e2;
  // The number as a whole count of its last decimal, rounded half to even as the exact decimal
  // form would be; a product within a hair of a half is left to the exact formatter. Adding
  // and taking away 1.5 * 2^52 rounds to a whole number in the default rounding mode (the
  // product stays far below 2^51).
  const double scaled = value * scale;
  constexpr double kRound = 6755399441055744.0;
  const double rounded = (scaled + kRound) - kRound;
  // This branch handles only a product lying within 1e-6 of a half, such as 0.125 with two
  // decimals. The exact fixed formatter then chooses the rounding, and the trailing zeros and a
  // lone point are trimmed.
  if (std::fabs(std::fabs(scaled - rounded) - 0.5) < 1e-6) {
    char* const start = p;
    p = std::to_chars(p, p + kMaxFloatChars, value, std::chars_format::fixed, decimals).ptr;
    while (p[-1] == '0') --p;
    if (p[-1] == '.') --p;
    // A small negative value that rounds to zero comes out as "-0" after trimming, and is written
    // as "0".
    if (p - start == 2 && start[0] == '-' && start[1] == '0') {
      start[0] = '0';
      p = start + 1;
    }
    return p;
  }
  // The sign is written separately so that the division below works on a non-negative count. For
  // example, -0.001 gives rounded -0, the count is 0, and the output is "0" with no sign.
  int64_t units = int64_t(rounded);
  if (units < 0) {
    *p++ = '-';
    units = -units;
  }
  const int64_t divisor = fine ? 100000 : 100;
  int64_t whole = units / divisor, frac = units % divisor;
  p = std::to_chars(p, p + kMaxFloatChars, whole).ptr;
  if (frac) {
    int n = decimals;
    // Trailing zeros of the fraction are dropped, reducing the digit count. For example, 1.5 with
    // two decimals gives 150 units, whole 1, frac 50, then frac 5 with n 1, so the output is
    // "1.5".
    while (frac % 10 == 0) {
      frac /= 10;
      --n;
    }
    *p++ = '.';
    // The digits are filled from the right so that leading zeros survive. For example, 0.00005
    // with fine gives frac 5 and n 5, so the output is "0.00005".
    for (int i = n - 1; i >= 0; --i, frac /= 10) p[i] = char('0' + frac % 10);
    p += n;
  }
  return p;
}

void AppendFloat(std::string& out, double value, bool fine) {
  char digits[kMaxFloatChars];
  out.append(digits, FormatFloat(digits, value, fine));
}

void AppendCoefficient(std::string& out, double value) {
  const double magnitude = std::fabs(value);
  if (!std::isfinite(value) || magnitude >= 0.1 || magnitude < 1e-12)
    return AppendFloat(out, value, true);
  // The decimals give six significant digits. For 0.0687, floor(log10) is -2, so seven decimals
  // give "0.0687000", which is trimmed to "0.0687". Magnitudes under 1e-12 go through AppendFloat
  // above and print as 0.
  const int decimals = std::clamp(5 - int(std::floor(std::log10(magnitude))), 5, 17);
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  std::string_view s(buf, size_t(r.ptr - buf));
  while (s.back() == '0') s.remove_suffix(1);
  if (s.back() == '.') s.remove_suffix(1);
  out += s == "-0" ? "0" : s;
}

std::string FloatStr(double value, bool fine) {
  std::string out;
  AppendFloat(out, value, fine);
  return out;
}

std::string ColorStr(const TPDFColor& color) {
  std::string out;
  for (int i = 0; i < color.ComponentCount(); ++i) {
    if (i) out += ' ';
    out += FloatStr(color.C[i]);
  }
  return out;
}

namespace {

// The bytes a literal string escapes: 1 for a backslash before the byte itself, 'n' or 'r'.
struct TEscapes {
  // A code of 0 means the byte is copied as it is. A code of 1 means a backslash goes before the
  // byte itself. Any other code is the letter written after the backslash.
  char code[256] = {};
  constexpr TEscapes() {
    code[uint8_t('(')] = code[uint8_t(')')] = code[uint8_t('\\')] = 1;
    code[uint8_t('\n')] = 'n';
    code[uint8_t('\r')] = 'r';
  }
};
constexpr TEscapes kEscapes;

}  // namespace

// Plain bytes are copied in runs with one append each, and only the bytes in the table become
// two-byte pairs. For example, "a(b" followed by LF becomes a\(b\n.
void AppendEscaped(std::string& out, std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (true) {
    const char* run = p;
    while (p != end && !kEscapes.code[uint8_t(*p)]) ++p;
    out.append(run, size_t(p - run));
    if (p == end) return;
    const char code = kEscapes.code[uint8_t(*p)];
    const char escaped[2] = {'\\', code == 1 ? *p : code};
    out.append(escaped, 2);
    ++p;
  }
}

bool AppendShownBytes(std::string& out, std::string_view text) {
  bool controls = false;
  const char* p = text.data();
  const char* const end = p + text.size();
  while (true) {
    const char* run = p;
    while (p != end && uint8_t(*p) >= 32 && !kEscapes.code[uint8_t(*p)]) ++p;
    out.append(run, size_t(p - run));
    if (p == end) return controls;
    if (uint8_t(*p) < 32) {
      controls = true;
      out += ' ';
    } else {
      const char escaped[2] = {'\\', *p};
      out.append(escaped, 2);
    }
    ++p;
  }
}

std::string EscapeString(std::string_view text) {
  std::string out;
  AppendEscaped(out, text);
  return out;
}

// The 1-based start is turned into a 0-based offset for find. For example, pattern "b" in "abcb"
// from 3 searches from offset 2, finds 3, and returns 4. A start past the end finds nothing and
// gives 0.
int PosFrom(std::string_view pattern, std::string_view text, int start) {
  if (pattern.empty() || text.empty() || start < 1) return 0;
  size_t p = text.find(pattern, size_t(start - 1));
  return p == std::string_view::npos ? 0 : int(p) + 1;
}

std::string ReplaceChar(std::string_view text, char c, std::string_view replacement) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    if (ch == c)
      out += replacement;
    else
      out += ch;
  }
  return out;
}

std::string UpperCaseASCII(std::string_view text) {
  return AsciiUpperCase(text);
}
std::string LowerCaseASCII(std::string_view text) {
  return AsciiLowerCase(text);
}

void SortWords(uint16_t* words, int count) {
  if (words && count > 1) std::sort(words, words + count);
}

// Writes the high nibble first, so byte 0x1F becomes "1F".
std::string BytesToHex(std::string_view bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string s;
  s.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    s += kHex[uint8_t(c) >> 4];
    s += kHex[uint8_t(c) & 15];
  }
  return s;
}

// Fills the four places from the last one, so 0x1A becomes "001A".
std::string WordToHex(uint16_t value) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string s(4, '0');
  for (int i = 3; i >= 0; --i) {
    s[size_t(i)] = kHex[value & 0xF];
    value >>= 4;
  }
  return s;
}

bool IsWinAnsiChar(char16_t c) {
  return UnicodeToWin1252(c) >= 0;
}

uint8_t UnicodeToWinAnsi(char16_t c) {
  int b = UnicodeToWin1252(c);
  return b < 0 ? 0 : uint8_t(b);
}

char16_t WinAnsiToUnicode(uint8_t c) {
  return Win1252ToUnicode(c);
}

int CharsetToCodePage(int charset) {
  if (charset == 1) charset = 0;  // DEFAULT_CHARSET: the ANSI set
  const uint32_t codePage =
      charset >= 0 && charset <= 255 ? CodePageFromCharset(uint8_t(charset)) : 0;
  return codePage ? int(codePage) : 1252;
}

void SwapInt(int& a, int& b) {
  std::swap(a, b);
}

void SwapExt(double& a, double& b) {
  std::swap(a, b);
}

void NormRect(int& x1, int& y1, int& x2, int& y2) {
  if (x1 > x2) SwapInt(x1, x2);
  if (y1 > y2) SwapInt(y1, y2);
}

void NormRectExt(double& x1, double& y1, double& x2, double& y2) {
  if (x1 > x2) SwapExt(x1, x2);
  if (y1 > y2) SwapExt(y1, y2);
}

// With y pointing up, a positive angle turns counter-clockwise. For example, (1, 0) by 90 gives
// about (0, 1); the cosine is not exactly zero.
TPDFPoint RotatePoint(double x, double y, double angle) {
  double a = angle * M_PI / 180.0;
  double c = std::cos(a), s = std::sin(a);
  return {x * c - y * s, x * s + y * c};
}

TPDFPoint SetPoint(double x, double y) {
  return {x, y};
}

// The quotient is checked as well, because finite operands can still overflow. For example, 1e308
// / 1e-10 is inf, so fallback is returned.
double SafeDiv(double a, double b, double fallback) {
  if (b == 0 || !std::isfinite(b) || !std::isfinite(a)) return fallback;
  double r = a / b;
  return std::isfinite(r) ? r : fallback;
}

std::string PDFTextString(std::string_view win1252) {
  bool ascii = true;
  for (unsigned char c : win1252)
    if (c >= 0x80) ascii = false;
  if (ascii) return std::string(win1252);
  // Each UTF-16 unit is written high byte first after the FE FF mark. For example, "caf" followed
  // by 0xE9 becomes FE FF 00 63 00 61 00 66 00 E9.
  std::string out = "\xFE\xFF";
  for (char16_t u : Win1252ToUtf16(win1252)) {
    out += char(u >> 8);
    out += char(u & 0xFF);
  }
  return out;
}
