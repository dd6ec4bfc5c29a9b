// The sfnt reader on arbitrary bytes: parsing a face, looking codes up, measuring, walking
// composites and extracting the face must fail only with EFontError.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FontFace.h"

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
    } catch (const EFontError&) {
    }
  }
  return 0;
}
