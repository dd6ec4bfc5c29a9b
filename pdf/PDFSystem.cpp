/*
 * Answers the PDF writer's system questions through fontconfig and the font service.
 * FindFontForCharset turns a character set into one sample character, lists the TrueType families
 * that cover it through FamiliesWith, then prefers a familiar face. IsTrueTypeFont resolves and
 * loads a face and checks that the sample has a glyph. FlipBitmap mirrors in place: whole rows for
 * vertical, and pixels within each row for horizontal, with whole-byte pixels and packed sub-byte
 * indexes handled apart.
 */
#include "PDFSystem.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "FontService.h"
#include "Graphics.h"

namespace {

// Deleters that let unique_ptr destroy each fontconfig object on every return path of
// FamiliesWith.
struct FcPatternFree {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
struct FcObjectSetFree {
  void operator()(FcObjectSet* p) const { FcObjectSetDestroy(p); }
};
struct FcFontSetFree {
  void operator()(FcFontSet* p) const { FcFontSetDestroy(p); }
};
struct FcCharSetFree {
  void operator()(FcCharSet* p) const { FcCharSetDestroy(p); }
};

// Families of the installed TrueType faces that have the character.
std::vector<std::string> FamiliesWith(char32_t c) {
  std::unique_ptr<FcCharSet, FcCharSetFree> chars(FcCharSetCreate());
  std::unique_ptr<FcPattern, FcPatternFree> pattern(FcPatternCreate());
  std::unique_ptr<FcObjectSet, FcObjectSetFree> objects(
      FcObjectSetBuild(FC_FAMILY, FC_FONTFORMAT, nullptr));
  // A failed creation gives an empty list; the unique_ptrs free whichever objects were made.
  if (!chars || !pattern || !objects) return {};
  FcCharSetAddChar(chars.get(), FcChar32(c));
  FcPatternAddCharSet(pattern.get(), FC_CHARSET, chars.get());
  // With the character set and the format both in the pattern, only faces matching both are
  // listed.
  FcPatternAddString(pattern.get(), FC_FONTFORMAT, reinterpret_cast<const FcChar8*>("TrueType"));
  std::unique_ptr<FcFontSet, FcFontSetFree> set(FcFontList(nullptr, pattern.get(), objects.get()));
  std::vector<std::string> out;
  if (!set) return out;
  for (int i = 0; i < set->nfont; ++i) {
    FcChar8* family = nullptr;
    if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch && family)
      out.emplace_back(reinterpret_cast<const char*>(family));
  }
  // A family is listed once per style it has, so sort and unique leave each name once, in name
  // order; that order decides the fallback pick.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace

std::string FindFontForCharset(int charset) {
  char32_t sample = CharsetSampleChar(charset);
  if (!sample) return "";
  std::vector<std::string> families = FamiliesWith(sample);
  if (families.empty()) return "";
  // The faces this program draws with anyway come first, so text stays in a familiar face.
  static const char* const kPreferred[] = {"Liberation Sans", "DejaVu Sans", "Liberation Serif",
                                           "DejaVu Serif"};
  // Without a preferred face present, the alphabetically first family wins.
  std::string pick = families.front();
  for (const char* p : kPreferred)
    if (std::find(families.begin(), families.end(), p) != families.end()) {
      pick = p;
      break;
    }
  return pick.substr(0, 31);
}

bool IsTrueTypeFont(const std::string& face, int charset) {
  if (face.empty()) return false;
  auto info = TFontService::Instance().Resolve(face, 0);
  if (!info) return false;
  char32_t sample = CharsetSampleChar(charset);
  // A character set without a sample character skips the glyph test, so any face that resolves
  // counts.
  if (!sample) return true;
  try {
    // Glyph 0 is .notdef, so a nonzero id means the face maps the sample; a face that throws while
    // loading counts as not TrueType.
    return TFontService::Instance().Load(*info)->GlyphOf(sample) != 0;
  } catch (const std::exception&) {
    return false;
  }
}

void FlipBitmap(TBitmap& bitmap, bool horizontal, bool vertical) {
  const int w = bitmap.Width(), h = bitmap.Height();
  if (w <= 0 || h <= 0) return;
  // Rows pair from the outside in until they meet; with an odd height the middle row stays put.
  if (vertical)
    for (int top = 0, bottom = h - 1; top < bottom; ++top, --bottom)
      std::swap_ranges(bitmap.ScanLine(top), bitmap.ScanLine(top) + bitmap.Stride(),
                       bitmap.ScanLine(bottom));
  if (!horizontal) return;
  const int bits = BitsPerPixel(bitmap.PixelFormat());
  for (int y = 0; y < h; ++y) {
    uint8_t* row = bitmap.ScanLine(y);
    if (bits >= 8) {
      // For example 24 bits give 3-byte groups swapped whole, so channel order inside a pixel is
      // kept.
      const int bytes = bits / 8;
      for (int l = 0, r = w - 1; l < r; ++l, --r)
        std::swap_ranges(row + l * bytes, row + (l + 1) * bytes, row + r * bytes);
      continue;
    }
    // Packed indexes, high bits first.
    auto get = [&](int x) {
      int bit = x * bits;
      // For 4 bits at x = 3: bit 12, byte 1, shift 8 - 4 - 4 = 0, the low nibble; for 1 bit at x =
      // 0 the shift is 7, the top bit.
      return (row[bit / 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1);
    };
    auto set = [&](int x, int v) {
      int bit = x * bits, shift = 8 - bits - bit % 8;
      uint8_t mask = uint8_t(((1 << bits) - 1) << shift);
      row[bit / 8] = uint8_t((row[bit / 8] & ~mask) | ((v << shift) & mask));
    };
    for (int l = 0, r = w - 1; l < r; ++l, --r) {
      int a = get(l), b = get(r);
      set(l, b);
      set(r, a);
    }
  }
}
