/*
 * Converts text among WIN1252 bytes, UTF-16 and UTF-8 by decoding each input to code points and
 * encoding them again. Bytes outside 0x80..0x9F are their own code points, and those inside go
 * through kHigh: forward in Win1252ToUnicode, by a linear search back in UnicodeToWin1252. The
 * decoders turn malformed input into U+FFFD, which has no WIN1252 byte and so becomes the caller's
 * replacement character. Case mapping works byte by byte, so it never changes the length.
 */
#include "Encoding.h"

namespace {
// 0x80..0x9F of WIN1252.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The number of bytes is chosen by range. For example, 0xE9 is below 0x800 and gives 0xC0|3 =
// 0xC3, then 0x80|0x29 = 0xA9.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(char(c));
  } else if (c < 0x800) {
    out.push_back(char(0xC0 | (c >> 6)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(char(0xE0 | (c >> 12)));
    out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (c >> 18)));
    out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  }
}

void AppendUtf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(char16_t(c));
  } else {
    // Example: U+1F600 less 0x10000 is 0xF600. Its top ten bits are 0x3D, giving 0xD83D, and its
    // low ten bits are 0x200, giving 0xDE00.
    c -= 0x10000;
    out.push_back(char16_t(0xD800 + (c >> 10)));
    out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
  }
}

// Decodes one code point of UTF-16 at i (advancing i); lone surrogates become U+FFFD.
char32_t NextUtf16(std::u16string_view s, size_t& i) {
  char16_t c = s[i++];
  if (c >= 0xD800 && c < 0xDC00) {
    // A high surrogate combines only with a following low one. Otherwise i stays on the next unit,
    // so that unit is decoded on its own.
    if (i < s.size() && s[i] >= 0xDC00 && s[i] < 0xE000)
      return 0x10000 + ((char32_t(c) - 0xD800) << 10) + (s[i++] - 0xDC00);
    return 0xFFFD;
  }
  if (c >= 0xDC00 && c < 0xE000) return 0xFFFD;
  return c;
}

// Decodes one code point of UTF-8 at i (advancing i); malformed input becomes U+FFFD.
char32_t NextUtf8(std::string_view s, size_t& i) {
  unsigned char c = s[i++];
  if (c < 0x80) return c;
  int extra;
  char32_t cp;
  // The lead byte fixes how many continuation bytes follow. A stray continuation byte (0x80..0xBF)
  // or a byte from 0xF8 up becomes U+FFFD and consumes one byte.
  if ((c & 0xE0) == 0xC0) {
    extra = 1;
    cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    extra = 2;
    cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    extra = 3;
    cp = c & 0x07;
  } else {
    return 0xFFFD;
  }
  for (int k = 0; k < extra; ++k) {
    // A missing continuation byte is not consumed, so it starts the next code point.
    if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  }
  static constexpr char32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
  // kMin rejects overlong forms: C0 80 decodes to 0, which is below 0x80, so it becomes U+FFFD.
  // Surrogate code points and values above 0x10FFFF are rejected too.
  if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return 0xFFFD;
  return cp;
}
}  // namespace

char16_t Win1252ToUnicode(unsigned char c) {
  return (c >= 0x80 && c < 0xA0) ? kHigh[c - 0x80] : char16_t(c);
}

int UnicodeToWin1252(char32_t c) {
  // Every code point in kHigh maps back to 0x80 plus its index, including the entries that hold
  // their own byte value.
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return int(c);
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] == c) return 0x80 + i;
  return -1;
}

std::u16string Win1252ToUtf16(std::string_view text) {
  std::u16string out;
  // Each byte gives exactly one UTF-16 unit, since every WIN1252 code point is in the basic plane.
  out.reserve(text.size());
  for (unsigned char c : text) out.push_back(Win1252ToUnicode(c));
  return out;
}

std::string Utf16ToWin1252(std::u16string_view text, char replacement) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    int b = UnicodeToWin1252(NextUtf16(text, i));
    out.push_back(b < 0 ? replacement : char(b));
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  // This is only a lower bound: UTF-8 can need up to three bytes per unit.
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) AppendUtf8(out, NextUtf16(text, i));
  return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) AppendUtf16(out, NextUtf8(text, i));
  return out;
}

std::string Win1252ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) AppendUtf8(out, Win1252ToUnicode(c));
  return out;
}

std::string Utf8ToWin1252(std::string_view text, char replacement) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    int b = UnicodeToWin1252(NextUtf8(text, i));
    out.push_back(b < 0 ? replacement : char(b));
  }
  return out;
}

std::string Win1252UpperCase(std::string_view text) {
  std::string out(text);
  for (char& ch : out) {
    unsigned char c = static_cast<unsigned char>(ch);
    // Lower-case ASCII and 0xE0..0xFE (except 0xF7) move down by 32. 0x9A, 0x9C and 0x9E move down
    // by 16 to 0x8A, 0x8C and 0x8E, and 0xFF becomes 0x9F. Every other byte is kept.
    if (c >= 'a' && c <= 'z')
      ch = char(c - 32);
    else if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
      ch = char(c - 32);
    else if (c == 0x9A || c == 0x9C || c == 0x9E)  // š œ ž
      ch = char(c - 16);
    else if (c == 0xFF)  // ÿ
      ch = char(0x9F);
  }
  return out;
}

std::string AsciiUpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return out;
}

std::string AsciiLowerCase(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  return out;
}
