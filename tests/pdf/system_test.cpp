// Fonts for character sets (checked against fc-list) and bitmap mirroring.
#include <gtest/gtest.h>

#include "Graphics.h"
#include "PDFSystem.h"
#include "PdfTools.h"

using namespace pdftest;

// Each case pairs a charset number with one character code in hexadecimal; FindFontForCharset must
// name a family that fc-list also reports as a TrueType face holding that character, or no family
// when fc-list reports none.
TEST(PDFSystem, FontsForCharsetsAgreeWithFcList) {
  if (!HaveTool("fc-list")) GTEST_SKIP() << "fc-list is not installed";
  struct Case {
    int charset;
    const char* hex;  // the character the set needs, as fc-list takes it
  } cases[] = {{0, "e9"}, {1, "e9"}, {204, "416"}, {161, "3a9"}, {238, "150"}, {128, "3042"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.charset);
    std::string listed =
        RunTool(std::string("fc-list ':charset=") + c.hex + ":fontformat=TrueType' family").out;
    std::string face = FindFontForCharset(c.charset);
    if (listed.empty()) {
      EXPECT_EQ(face, "");
      continue;
    }
    ASSERT_FALSE(face.empty());
    EXPECT_NE(listed.find(face), std::string::npos) << face << " not in\n" << listed;
    EXPECT_TRUE(IsTrueTypeFont(face, c.charset));
  }
  // A charset number outside the cases yields no face, and an empty or unknown face name is never
  // reported as TrueType.
  EXPECT_EQ(FindFontForCharset(99), "");
  EXPECT_FALSE(IsTrueTypeFont("", 0));
  EXPECT_FALSE(IsTrueTypeFont("No Such Face At All", 0));
  // Arial resolves to its metric-compatible substitute.
  EXPECT_TRUE(IsTrueTypeFont("Arial", 0));
  // Whether this family covers the character depends on the installed fonts, so the expected
  // answer comes from fc-list instead of being fixed.
  bool libJapanese = !RunTool("fc-list ':family=Liberation Sans:charset=3042' family").out.empty();
  EXPECT_EQ(IsTrueTypeFont("Liberation Sans", 128), libJapanese);
}

// Each pixel format is filled byte by byte, flipped in every mode and compared pixel by pixel with
// the original read at mirrored coordinates.
TEST(PDFSystem, FlipBitmapMirrorsEveryFormat) {
  for (TPixelFormat format : {TPixelFormat::pf1bit, TPixelFormat::pf4bit, TPixelFormat::pf8bit,
                              TPixelFormat::pf24bit, TPixelFormat::pf32bit}) {
    SCOPED_TRACE(BitsPerPixel(format));
    // A width of 11 leaves the last byte of a 1-bit or 4-bit row partly unused, and that padding
    // is filled too, so a flip that moved bytes instead of pixels would fail.
    const int w = 11, h = 3;
    TBitmap original(w, h, format);
    int bits = BitsPerPixel(format);
    // Paletted formats get one entry per index, i * 0x010203, distinct for each index, so that
    // Pixel tells the indexes apart.
    if (bits <= 8) {
      original.Palette().clear();
      for (int i = 0; i < (1 << bits); ++i) original.Palette().push_back(TColor(i * 0x010203));
    }
    // Fill every byte with a pattern that differs per row and column.
    for (int y = 0; y < h; ++y)
      for (size_t b = 0; b < original.Stride(); ++b)
        original.ScanLine(y)[b] = uint8_t(b * 37 + y * 101 + 5);
    // Mode 1 mirrors across, mode 2 up and down, and mode 3 both; mode 0 is left out.
    for (int mode = 1; mode <= 3; ++mode) {
      bool hor = mode & 1, ver = mode & 2;
      TBitmap flipped = original;
      FlipBitmap(flipped, hor, ver);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          ASSERT_EQ(flipped.Pixel(x, y), original.Pixel(hor ? w - 1 - x : x, ver ? h - 1 - y : y))
              << "mode " << mode << " at " << x << "," << y;
    }
  }
}
