// The sfnt reader and the subsetters on arbitrary bytes: parsing a face, looking codes up,
// measuring, walking composites, extracting the face and building both kinds of subset (which
// must read back) may fail only with EFontError.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "FontFace.h"
#include "PDFFontSubset.h"
#include "PDFTTFData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  uint32_t faces = 1;
  try {
    faces = TSfntFile::FaceCount(bytes);
  } catch (const EFontError&) {
    return 0;
  }
  for (uint32_t i = 0; i < faces && i < 4; ++i) {
    try {
      TFontFace face(bytes, i);
      for (char32_t c : {U' ', U'A', U'\u00E9', U'\u03B1', char32_t(0xFFFF), char32_t(0x1F600)})
        (void)face.Width1000(face.GlyphOf(c));
      std::vector<bool> all(face.NumGlyphs(), true);
      (void)face.Closure(all);
      for (uint16_t g = 0; g < face.NumGlyphs() && g < 64; ++g) (void)face.GlyphData(g);
      (void)face.FontFile();
      if (face.HasOutlines()) {
        TFontFace ansi(BuildAnsiSubset(face, {'A', 'e', 0x80, 0xE9, 0xFF}));
        auto shared = std::make_shared<TFontFace>(bytes, i);
        TTTFData data(shared, "fuzz", 0);
        for (char32_t c : {U'A', U'\u03B1', char32_t(0xFFFF)}) data.MarkCodeUsed(c);
        data.MarkGlyphUsed(uint16_t(size % 512));
        TFontFace wide(data.BuildFontFile());
        (void)data.WidthArray();
        (void)data.ToUnicodeCMap();
      }
    } catch (const EFontError&) {
    }
  }
  return 0;
}
