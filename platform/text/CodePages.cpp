/*
 * Maps locale identifiers and RTF character sets to ANSI code pages through fixed tables, and
 * converts text between those pages and UTF-16 through iconv. Page 1252 goes through the Win1252
 * routines, which also serve any page iconv cannot open. Each thread caches its iconv descriptors
 * and resets them before each use. In both directions a bad character becomes one mark and the
 * converter is reset before going on. Case-blind comparison folds one UTF-16 unit at a time
 * through a shared C.UTF-8 locale, and the symbol-font helpers turn Symbol and Wingdings codes
 * into Unicode, leaving other codes in the U+F0xx range.
 */
#include "CodePages.h"

#include <iconv.h>
#include <locale.h>
#include <wctype.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "Encoding.h"

namespace {

// Primary language (low 10 bits of the locale) to its ANSI code page, where all of its
// sublanguages share one.
struct TLangPage {
  uint16_t language;
  uint16_t codePage;
};
// A code page of 0 here is passed on unchanged by CodePageFromLCID. This table is only consulted
// after kExact has missed.
constexpr TLangPage kPrimary[] = {
    {0x01, 1256}, {0x02, 1251}, {0x03, 1252}, {0x05, 1250}, {0x06, 1252}, {0x07, 1252},
    {0x08, 1253}, {0x09, 1252}, {0x0A, 1252}, {0x0B, 1252}, {0x0C, 1252}, {0x0D, 1255},
    {0x0E, 1250}, {0x0F, 1252}, {0x10, 1252}, {0x11, 932},  {0x12, 949},  {0x13, 1252},
    {0x14, 1252}, {0x15, 1250}, {0x16, 1252}, {0x18, 1250}, {0x19, 1251}, {0x1B, 1250},
    {0x1C, 1250}, {0x1D, 1252}, {0x1E, 874},  {0x1F, 1254}, {0x20, 1256}, {0x21, 1252},
    {0x22, 1251}, {0x23, 1251}, {0x24, 1250}, {0x25, 1257}, {0x26, 1257}, {0x27, 1257},
    {0x29, 1256}, {0x2A, 1258}, {0x2B, 0},    {0x2C, 1254}, {0x2D, 1252}, {0x2F, 1251},
    {0x36, 1252}, {0x37, 0},    {0x38, 1252}, {0x39, 0},    {0x3E, 1252}, {0x3F, 1251},
    {0x40, 1251}, {0x41, 1252}, {0x43, 1254}, {0x44, 1251}, {0x45, 0},    {0x46, 0},
    {0x47, 0},    {0x49, 0},    {0x4A, 0},    {0x4B, 0},    {0x4E, 0},    {0x56, 1252},
};

// Whole locales whose sublanguages differ from their primary language.
struct TLocalePage {
  uint16_t locale;
  uint16_t codePage;
};
// Searched before kPrimary, so an entry here wins over its language's entry there. For example,
// 0x0C1A gives 1251 here, although its language 0x1A is absent from kPrimary.
constexpr TLocalePage kExact[] = {
    {0x0404, 950},  {0x0804, 936},  {0x0C04, 950},  {0x1004, 936},  {0x1404, 950},
    {0x041A, 1250}, {0x101A, 1250}, {0x081A, 1250}, {0x0C1A, 1251}, {0x042C, 1254},
    {0x082C, 1251}, {0x0443, 1254}, {0x0843, 1251}, {0x201A, 1251}, {0x141A, 1250},
};

struct TLocaleName {
  const char* name;
  uint16_t locale;
};
// Matched case-sensitively against the environment value with everything from the first '.' or '@'
// removed.
constexpr TLocaleName kNames[] = {
    {"af_ZA", 0x0436}, {"ar_SA", 0x0401}, {"bg_BG", 0x0402}, {"cs_CZ", 0x0405}, {"da_DK", 0x0406},
    {"de_DE", 0x0407}, {"el_GR", 0x0408}, {"en_US", 0x0409}, {"en_GB", 0x0809}, {"en_AU", 0x0C09},
    {"en_CA", 0x1009}, {"en_NZ", 0x1409}, {"en_IE", 0x1809}, {"en_ZA", 0x1C09}, {"es_ES", 0x0C0A},
    {"fi_FI", 0x040B}, {"fr_FR", 0x040C}, {"he_IL", 0x040D}, {"hu_HU", 0x040E}, {"it_IT", 0x0410},
    {"ja_JP", 0x0411}, {"ko_KR", 0x0412}, {"nl_NL", 0x0413}, {"nb_NO", 0x0414}, {"pl_PL", 0x0415},
    {"pt_BR", 0x0416}, {"ro_RO", 0x0418}, {"ru_RU", 0x0419}, {"hr_HR", 0x041A}, {"sk_SK", 0x041B},
    {"sv_SE", 0x041D}, {"th_TH", 0x041E}, {"tr_TR", 0x041F}, {"uk_UA", 0x0422}, {"sl_SI", 0x0424},
    {"et_EE", 0x0425}, {"lv_LV", 0x0426}, {"lt_LT", 0x0427}, {"vi_VN", 0x042A}, {"zh_CN", 0x0804},
    {"zh_TW", 0x0404}, {"pt_PT", 0x0816}, {"zu_ZA", 0x0435}, {"xh_ZA", 0x0434},
};

struct IconvCloser {
  void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};
using TIconv = std::unique_ptr<void, IconvCloser>;

TIconv OpenIconv(const char* to, const std::string& from) {
  iconv_t cd = iconv_open(to, from.c_str());
  // iconv_open reports failure as (iconv_t)-1, not null, so it is turned into an empty pointer
  // that callers can test.
  if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
  return TIconv(cd);
}

// Opening a conversion loads its tables: each thread keeps the ones it opened, in their initial
// state between uses. Null for a code page the system cannot convert.
void* CachedIconv(uint32_t codePage, bool toWide) {
  // A failed open is cached as null too, so an unconvertible page is not reopened on every call.
  thread_local std::map<std::pair<uint32_t, bool>, TIconv> cache;
  auto key = std::make_pair(codePage, toWide);
  auto it = cache.find(key);
  if (it == cache.end()) {
    // For example, code page 1251 is opened as "CP1251", paired with UTF-16LE in the requested
    // direction.
    const std::string name = "CP" + std::to_string(codePage);
    TIconv cd = toWide ? OpenIconv("UTF-16LE", name) : OpenIconv(name.c_str(), "UTF-16LE");
    it = cache.emplace(key, std::move(cd)).first;
  }
  // A call with all-null arguments returns the descriptor to its initial shift state, so one
  // conversion's leftovers cannot reach the next.
  if (it->second) iconv(static_cast<iconv_t>(it->second.get()), nullptr, nullptr, nullptr, nullptr);
  return it->second.get();
}

uint32_t Effective(uint32_t codePage) {
  return codePage == 0 ? kDefaultAnsiCodePage : codePage;
}

// UTF-16LE bytes of wide text for iconv, and back.
std::string ToUtf16LE(std::u16string_view text) {
  // Low byte first, matching the UTF-16LE name the descriptors were opened with.
  std::string out;
  out.reserve(text.size() * 2);
  for (char16_t c : text) {
    out.push_back(char(c & 0xFF));
    out.push_back(char(c >> 8));
  }
  return out;
}

struct LocaleFree {
  void operator()(locale_t l) const {
    if (l) freelocale(l);
  }
};
using TLocale = std::unique_ptr<std::remove_pointer_t<locale_t>, LocaleFree>;

// Created once per process; null when the system has no C.UTF-8 locale, in which case Fold leaves
// non-ASCII units unchanged.
locale_t FoldingLocale() {
  static TLocale locale(newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr));
  return locale.get();
}

// Simple case folding of one UTF-16 unit (surrogates stay as they are).
char16_t Fold(char16_t c) {
  // ASCII is folded directly, without the locale.
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? char16_t(c + 32) : c;
  if (c >= 0xD800 && c < 0xE000) return c;
  locale_t l = FoldingLocale();
  if (!l) return c;
  // A lowercase form beyond one UTF-16 unit cannot be returned, so the unit is kept.
  const wint_t lower = towlower_l(wint_t(c), l);
  return lower <= 0xFFFF ? char16_t(lower) : c;
}

}  // namespace

// The first variable that is set and not empty decides. An unknown name there yields English (US)
// without looking at later variables.
LCID GetSystemDefaultLCID() {
  const char* vars[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  for (const char* var : vars) {
    const char* value = std::getenv(var);
    if (!value || !*value) continue;
    // For example, "de_DE.UTF-8" and "de_DE@euro" both become "de_DE", which gives 0x0407.
    const std::string name(value, strcspn(value, ".@"));
    for (const TLocaleName& known : kNames)
      if (name == known.name) return known.locale;
    return kLocaleEnglishUS;
  }
  return kLocaleEnglishUS;
}

uint32_t CodePageFromLCID(LCID locale) {
  // Only the low 16 bits take part; higher bits are ignored.
  const uint16_t id = uint16_t(locale & 0xFFFF);
  for (const TLocalePage& exact : kExact)
    if (exact.locale == id) return exact.codePage;
  // For example, 0x0809 is not in kExact, and 0x0809 & 0x3FF is 0x09, which kPrimary maps to 1252.
  const uint16_t language = id & 0x3FF;
  for (const TLangPage& primary : kPrimary)
    if (primary.language == language) return primary.codePage;
  return kDefaultAnsiCodePage;
}

// Sets not listed, including 0, 1 and 2, give 0, leaving the choice of page to the caller.
uint32_t CodePageFromCharset(uint8_t charset) {
  switch (charset) {
    case 77:
      return 10000;
    case 128:
      return 932;
    case 129:
      return 949;
    case 130:
      return 1361;
    case 134:
      return 936;
    case 136:
      return 950;
    case 161:
      return 1253;
    case 162:
      return 1254;
    case 163:
      return 1258;
    case 177:
      return 1255;
    case 178:
      return 1256;
    case 186:
      return 1257;
    case 204:
      return 1251;
    case 222:
      return 874;
    case 238:
      return 1250;
    default:
      return 0;
  }
}

bool CodePageSupported(uint32_t codePage) {
  codePage = Effective(codePage);
  // 1252 needs no iconv descriptor because it has its own converter.
  return codePage == 1252 || CachedIconv(codePage, true) != nullptr;
}

std::u16string AnsiToWideCP(std::string_view text, uint32_t codePage) {
  if (text.empty()) return {};
  codePage = Effective(codePage);
  if (codePage == 1252) return Win1252ToUtf16(text);
  void* const cd = CachedIconv(codePage, true);
  // An unconvertible page is read as 1252 instead of failing.
  if (!cd) return Win1252ToUtf16(text);
  std::u16string out;
  char buffer[1024];
  // The system's converters of the Hebrew and Vietnamese pages (1255, 1258) hold a base letter
  // back and join it with the mark that follows into one precomposed character; these pages map
  // each byte to one character of its own, so they are converted a byte at a time, each flushed.
  const bool composing = codePage == 1255 || codePage == 1258;
  // Runs iconv into a fixed buffer until the input is used up. E2BIG only means the buffer filled,
  // so the loop drains it and calls again.
  auto convert = [&](std::string_view part) {
    char* in = const_cast<char*>(part.data());
    size_t inLeft = part.size();
    while (inLeft > 0) {
      char* outPtr = buffer;
      size_t outLeft = sizeof buffer;
      const size_t r = iconv(static_cast<iconv_t>(cd), &in, &inLeft, &outPtr, &outLeft);
      // Each pair of output bytes is one little-endian UTF-16 unit.
      for (char* p = buffer; p + 1 < outPtr; p += 2)
        out.push_back(char16_t(uint8_t(p[0]) | (uint8_t(p[1]) << 8)));
      // EILSEQ or EINVAL leaves `in` at the bad byte: one U+FFFD replaces it, it is skipped, and
      // the converter is reset so no half-read state carries over.
      if (r == size_t(-1) && errno != E2BIG) {
        // An undefined or cut-off byte: one replacement, and go on after it.
        out.push_back(u'\uFFFD');
        ++in;
        --inLeft;
        iconv(static_cast<iconv_t>(cd), nullptr, nullptr, nullptr, nullptr);
      }
    }
    // What a stateful converter still holds back.
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    // Null input asks iconv to write out any pending shift state or held character.
    iconv(static_cast<iconv_t>(cd), nullptr, nullptr, &outPtr, &outLeft);
    for (char* p = buffer; p + 1 < outPtr; p += 2)
      out.push_back(char16_t(uint8_t(p[0]) | (uint8_t(p[1]) << 8)));
  };
  if (composing) {
    out.reserve(text.size());
    // Each byte goes through its own convert call, whose final flush forces out the held letter
    // before the next byte can join it.
    for (size_t i = 0; i < text.size(); ++i) convert(text.substr(i, 1));
  } else {
    convert(text);
  }
  return out;
}

std::string WideToAnsiCP(std::u16string_view text, uint32_t codePage) {
  if (text.empty()) return {};
  codePage = Effective(codePage);
  if (codePage == 1252) return Utf16ToWin1252(text);
  void* const cd = CachedIconv(codePage, false);
  if (!cd) return Utf16ToWin1252(text);
  std::string bytes = ToUtf16LE(text);
  std::string out;
  char* in = bytes.data();
  size_t inLeft = bytes.size();
  char buffer[1024];
  while (inLeft > 0) {
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    const size_t r = iconv(static_cast<iconv_t>(cd), &in, &inLeft, &outPtr, &outLeft);
    // Whatever was converted before a stop is kept even when the stop is an error.
    out.append(buffer, size_t(outPtr - buffer));
    if (r == size_t(-1) && errno != E2BIG) {
      // A character the code page lacks (or a lone surrogate): '?' for the whole character.
      const char16_t unit = char16_t(uint8_t(in[0]) | (uint8_t(in[1]) << 8));
      // On failure `in` points at the unit that could not be converted.
      size_t skip = 2;
      // A high surrogate followed by a low one is skipped as one character, so a pair gives a
      // single '?' and not two.
      if (unit >= 0xD800 && unit < 0xDC00 && inLeft >= 4) {
        const char16_t low = char16_t(uint8_t(in[2]) | (uint8_t(in[3]) << 8));
        if (low >= 0xDC00 && low < 0xE000) skip = 4;
      }
      out.push_back('?');
      in += std::min(skip, inLeft);
      // Capped by inLeft so the skip never moves past the end of the input.
      inLeft -= std::min(skip, inLeft);
      iconv(static_cast<iconv_t>(cd), nullptr, nullptr, nullptr, nullptr);
    }
  }
  char* outPtr = buffer;
  size_t outLeft = sizeof buffer;
  // Appends any closing shift sequence the converter still owes.
  iconv(static_cast<iconv_t>(cd), nullptr, nullptr, &outPtr, &outLeft);
  out.append(buffer, size_t(outPtr - buffer));
  return out;
}

// The locale argument is unused. Units are folded and then compared by numeric value, so "abc"
// against "ABD" folds to 'c' against 'd' and gives -1.
int CompareTextW(LCID, std::u16string_view a, std::u16string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const char16_t x = Fold(a[i]), y = Fold(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  // On an equal common prefix the shorter text sorts first.
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

namespace {
bool SameAsciiName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Setting bit 0x20 on both sides makes ASCII letters match regardless of case.
  for (size_t i = 0; i < a.size(); ++i)
    if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
  return true;
}
}  // namespace

// DEFAULT_CHARSET (1) is treated like ANSI (0). Sets not listed, including symbol (2), give 0.
char32_t CharsetSampleChar(int charset) {
  if (charset == 1) charset = 0;  // DEFAULT_CHARSET: the ANSI set
  switch (charset) {
    case 0:
    case 77:
      return U'\u00E9';  // é
    case 128:
      return U'\u3042';  // Hiragana a
    case 129:
    case 130:
      return U'\uAC00';  // Hangul ga
    case 134:
    case 136:
      return U'\u4E2D';  // CJK "middle"
    case 161:
      return U'\u03A9';  // Greek Omega
    case 162:
      return U'\u011F';  // Turkish g breve
    case 163:
      return U'\u01B0';  // Vietnamese u horn
    case 177:
      return U'\u05D0';  // Hebrew alef
    case 178:
      return U'\u0627';  // Arabic alef
    case 186:
      return U'\u0101';  // Baltic a macron
    case 204:
      return U'\u0416';  // Cyrillic Zhe
    case 222:
      return U'\u0E01';  // Thai ko kai
    case 238:
      return U'\u0150';  // Central European O double acute
    default:
      return 0;
  }
}

char16_t SymbolFontChar(std::string_view face, uint8_t code) {
  // The first 0x60 entries cover codes 0x20 to 0x7F and the next 0x5F cover 0xA0 to 0xFE. A 0
  // entry means no mapping, so the code falls back to U+F000 plus the code.
  static const char16_t kSymbol[0x60 + 0x5F] = {
      // 0x20 to 0x7F
      u' ', u'!', u'\u2200', u'#', u'\u2203', u'%', u'&', u'\u220B', u'(', u')', u'\u2217', u'+',
      u',', u'\u2212', u'.', u'/', u'0', u'1', u'2', u'3', u'4', u'5', u'6', u'7', u'8', u'9', u':',
      u';', u'<', u'=', u'>', u'?', u'\u2245', u'\u0391', u'\u0392', u'\u03A7', u'\u0394',
      u'\u0395', u'\u03A6', u'\u0393', u'\u0397', u'\u0399', u'\u03D1', u'\u039A', u'\u039B',
      u'\u039C', u'\u039D', u'\u039F', u'\u03A0', u'\u0398', u'\u03A1', u'\u03A3', u'\u03A4',
      u'\u03A5', u'\u03C2', u'\u03A9', u'\u039E', u'\u03A8', u'\u0396', u'[', u'\u2234', u']',
      u'\u22A5', u'_', u'\u203E', u'\u03B1', u'\u03B2', u'\u03C7', u'\u03B4', u'\u03B5', u'\u03C6',
      u'\u03B3', u'\u03B7', u'\u03B9', u'\u03D5', u'\u03BA', u'\u03BB', u'\u03BC', u'\u03BD',
      u'\u03BF', u'\u03C0', u'\u03B8', u'\u03C1', u'\u03C3', u'\u03C4', u'\u03C5', u'\u03D6',
      u'\u03C9', u'\u03BE', u'\u03C8', u'\u03B6', u'{', u'|', u'}', u'\u223C', 0,
      // 0xA0 to 0xFE
      u'\u20AC', u'\u03D2', u'\u2032', u'\u2264', u'\u2044', u'\u221E', u'\u0192', u'\u2663',
      u'\u2666', u'\u2665', u'\u2660', u'\u2194', u'\u2190', u'\u2191', u'\u2192', u'\u2193',
      u'\u00B0', u'\u00B1', u'\u2033', u'\u2265', u'\u00D7', u'\u221D', u'\u2202', u'\u2022',
      u'\u00F7', u'\u2260', u'\u2261', u'\u2248', u'\u2026', u'\u23D0', u'\u23AF', u'\u21B5',
      u'\u2135', u'\u2111', u'\u211C', u'\u2118', u'\u2297', u'\u2295', u'\u2205', u'\u2229',
      u'\u222A', u'\u2283', u'\u2287', u'\u2284', u'\u2282', u'\u2286', u'\u2208', u'\u2209',
      u'\u2220', u'\u2207', u'\u00AE', u'\u00A9', u'\u2122', u'\u220F', u'\u221A', u'\u22C5',
      u'\u00AC', u'\u2227', u'\u2228', u'\u21D4', u'\u21D0', u'\u21D1', u'\u21D2', u'\u21D3',
      u'\u25CA', u'\u2329', u'\u00AE', u'\u00A9', u'\u2122', u'\u2211', u'\u239B', u'\u239C',
      u'\u239D', u'\u23A1', u'\u23A2', u'\u23A3', u'\u23A7', u'\u23A8', u'\u23A9', u'\u23AA', 0,
      u'\u232A', u'\u222B', u'\u2320', u'\u23AE', u'\u2321', u'\u239E', u'\u239F', u'\u23A0',
      u'\u23A4', u'\u23A5', u'\u23A6', u'\u23AB', u'\u23AC', u'\u23AD'};
  auto is = [&](std::string_view name) { return SameAsciiName(face, name); };
  char16_t mapped = 0;
  if (is("Symbol")) {
    // For example, code 0x61 reads entry 0x41.
    if (code >= 0x20 && code < 0x80) mapped = kSymbol[code - 0x20];
    // For example, code 0xA5 reads entry 0x60 + 5. Codes 0x80 to 0x9F and 0xFF match neither range
    // and stay unmapped.
    if (code >= 0xA0 && code < 0xFF) mapped = kSymbol[0x60 + code - 0xA0];
  } else if (is("Wingdings")) {
    // Only these seven codes are mapped; every other Wingdings code stays in the private range.
    switch (code) {
      case 0x6C:
        mapped = u'\u25CF';
        break;
      case 0x6E:
        mapped = u'\u25A0';
        break;
      case 0x71:
        mapped = u'\u274F';
        break;
      case 0x76:
        mapped = u'\u2756';
        break;
      case 0xA7:
        mapped = u'\u25AA';
        break;
      case 0xD8:
        mapped = u'\u27A2';
        break;
      case 0xFC:
        mapped = u'\u2713';
        break;
      default:
        break;
    }
  } else {
    // Unlike unmapped codes of known faces, these are returned as the bare byte value, not as
    // U+F0xx.
    return char16_t(code);  // other symbol fonts keep their codes, as before
  }
  // For example, Symbol code 0x80 becomes U+F080.
  return mapped != 0 ? mapped : char16_t(0xF000 + code);
}

bool IsMappedSymbolFace(std::string_view face) {
  return SameAsciiName(face, "Symbol") || SameAsciiName(face, "Wingdings");
}

std::u16string SymbolFontText(std::string_view face, std::u16string_view text) {
  std::u16string out(text);
  // Text in any other face is returned as an unchanged copy.
  if (!IsMappedSymbolFace(face)) return out;
  for (char16_t& c : out) {
    // Both forms reduce to the same byte code: U+F061 and U+0061 each pass 0x61. Units below 0x20,
    // between 0x100 and 0xF01F, and above 0xF0FF are left alone.
    if (c >= 0xF020 && c <= 0xF0FF)
      c = SymbolFontChar(face, uint8_t(c - 0xF000));
    else if (c >= 0x20 && c <= 0xFF)
      c = SymbolFontChar(face, uint8_t(c));
  }
  return out;
}
