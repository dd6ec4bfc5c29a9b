// Images: every compression kind written into a real file, listed and extracted again with
// poppler's pdfimages and compared with the source pixels; the fax coder's bits for cases
// worked out by hand from the T.4 code tables.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>

#include "CCITTCompression.h"
#include "CanvasFixture.h"
#include "JPEGCodec.h"

using namespace pdftest;
using namespace canvastest;

namespace {

std::string Hex(const std::string& bytes) {
  static const char* d = "0123456789ABCDEF";
  std::string s;
  for (unsigned char c : bytes) {
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}

std::string Code(const TBitmap& b, TCCITTCompression::TMode mode) {
  TMemoryStream out;
  TCCITTCompression coder;
  coder.SetOutput(&out);
  coder.SetMode(mode);
  coder.Compress(b);
  return out.Data();
}

TEST(CCITTCompression, HandCodedLines) {
  struct TCase {
    const char* name;
    int width;
    bool black;
    TCCITTCompression::TMode mode;
    const char* hex;
  };
  // 1728 white: make-up 1728 (010011011) + terminating 0 (00110101), padded with zeros.
  // 2560 white: make-up 2560 (000000011111) + terminating 0.
  // 8 black, 1-D: white 0 (00110101) + black 8 (000101).
  // 8 white, Group 4 against the white reference: V0 (1), then EOFB (2 x 000000000001):
  // 1000 0000 0000 1000 0000 0000 1(000 0000).
  // 8 white, 2-D Group 3: EOL (000000000001), tag 0, V0 (1): 0000 0000 0001 01(00).
  const TCase cases[] = {
      {"white1728", 1728, false, TCCITTCompression::cmGroup3OneD, "4D9A80"},
      {"white2560", 2560, false, TCCITTCompression::cmGroup3OneD, "01F350"},
      {"black8", 8, true, TCCITTCompression::cmGroup3OneD, "3514"},
      {"white8g4", 8, false, TCCITTCompression::cmGroup4, "80080080"},
      {"white8g32d", 8, false, TCCITTCompression::cmGroup3TwoD, "0014"},
  };
  for (const auto& c : cases) {
    TBitmap b(c.width, 1, TPixelFormat::pf1bit);  // zero bits: palette entry 0, black
    if (!c.black)
      for (size_t i = 0; i < b.Stride(); ++i) b.ScanLine(0)[i] = 0xFF;
    EXPECT_EQ(Hex(Code(b, c.mode)), c.hex) << c.name;
  }
}

TEST(CCITTCompression, RefusesWhatItCannotCode) {
  TCCITTCompression coder;
  TBitmap mono(8, 8, TPixelFormat::pf1bit), colour(8, 8, TPixelFormat::pf24bit);
  try {
    coder.Compress(mono);
    FAIL() << "no output stream accepted";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Not set output stream.");
  }
  TMemoryStream out;
  coder.SetOutput(&out);
  try {
    coder.Compress(colour);
    FAIL() << "24-bit bitmap accepted";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Not b/w image.");
  }
  TBitmap empty(0, 5, TPixelFormat::pf1bit);
  coder.Compress(empty);
  EXPECT_EQ(out.Size(), 0);
}

TEST(PDFImages, AddImageChecksKindAndGraphic) {
  TPDFEngine e;
  TMemoryStream out;
  e.SetStream(&out);
  TPDFImages images(&e);
  TBitmap colour(4, 4, TPixelFormat::pf24bit);
  TJPEGImage jpeg;
  jpeg.LoadFromBytes(EncodeJPEG(colour, 80));
  struct TCase {
    const TGraphic* graphic;
    TPDFImageKind kind;
    const char* message;
  };
  TBitmap empty(0, 3, TPixelFormat::pf1bit);
  const TCase cases[] = {
      {&empty, ikCCITT4, "Not valid image."},
      {&empty, ikFlate, "Not valid image."},
      {&colour, ikCCITT4, "Cannot compress not monochrome image via CCITT"},
      {&jpeg, ikCCITT31D, "CCITT compression work only for bitmap"},
  };
  for (const auto& c : cases) {
    try {
      images.AddImage(*c.graphic, c.kind);
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const Exception& ex) {
      EXPECT_STREQ(ex.what(), c.message);
    }
  }
  EXPECT_EQ(images.GetCount(), 0);
  class TOther : public TGraphic {
    int Width() const override { return 1; }
    int Height() const override { return 1; }
    std::unique_ptr<TGraphic> Clone() const override { return nullptr; }
  } other;
  TPDFImage image(&e, &images);
  EXPECT_THROW(image.LoadImage(other, ikFlate), Exception);
  EXPECT_THROW(images.Image(0), Exception);
}

struct TListed {
  std::string type, color, enc;
  int width = 0, height = 0, bpc = 0;
};

// Rows of pdfimages -list, in drawing order.
std::vector<TListed> ListImages(const std::string& file) {
  TToolResult r = RunTool("pdfimages -list " + Quote(file));
  EXPECT_EQ(r.status, 0) << r.out;
  std::vector<TListed> rows;
  std::istringstream in(r.out);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    if (++n <= 2) continue;
    std::istringstream f(line);
    int page, num, comp;
    TListed l;
    f >> page >> num >> l.type >> l.width >> l.height >> l.color >> comp >> l.bpc >> l.enc;
    if (f) rows.push_back(l);
  }
  return rows;
}

// Mean difference per component between a bitmap and a decoded PNM of the same size.
double MeanDifference(const TBitmap& source, const TBitmap& decoded) {
  if (source.Width() != decoded.Width() || source.Height() != decoded.Height()) return 999;
  double sum = 0;
  for (int y = 0; y < source.Height(); ++y)
    for (int x = 0; x < source.Width(); ++x) {
      const TColor a = source.Pixel(x, y), b = decoded.Pixel(x, y);
      sum += std::abs(ColorRed(a) - ColorRed(b)) + std::abs(ColorGreen(a) - ColorGreen(b)) +
             std::abs(ColorBlue(a) - ColorBlue(b));
    }
  return sum / (3.0 * source.Width() * source.Height());
}

// Maximum difference per component between a bitmap and a decoded PNM of the same size.
int MaxDifference(const TBitmap& source, const TBitmap& decoded) {
  EXPECT_EQ(source.Width(), decoded.Width());
  EXPECT_EQ(source.Height(), decoded.Height());
  if (source.Width() != decoded.Width() || source.Height() != decoded.Height()) return 999;
  int worst = 0;
  for (int y = 0; y < source.Height(); ++y)
    for (int x = 0; x < source.Width(); ++x) {
      const TColor a = source.Pixel(x, y), b = decoded.Pixel(x, y);
      worst = std::max({worst, std::abs(ColorRed(a) - ColorRed(b)),
                        std::abs(ColorGreen(a) - ColorGreen(b)),
                        std::abs(ColorBlue(a) - ColorBlue(b))});
    }
  return worst;
}

TEST(PDFImages, EveryKindComesBackFromPdfimages) {
  if (!HaveTool("pdfimages") || !HaveTool("cjpeg")) GTEST_SKIP() << "pdfimages or cjpeg missing";
  TTempDir dir;
  ASSERT_EQ(RunTool(Python() + " " + Pictures() + " make " + Quote(dir.File(""))).status, 0);
  ASSERT_EQ(RunTool("cjpeg -quality 90 " + Quote(dir.File("photo.ppm")) + " > " +
                    Quote(dir.File("photo.jpg")))
                .status,
            0);
  ASSERT_EQ(RunTool("cjpeg -grayscale " + Quote(dir.File("photo.ppm")) + " > " +
                    Quote(dir.File("gray.jpg")))
                .status,
            0);
  const TBitmap photo = ReadPNM(dir.File("photo.ppm"));
  const TBitmap mono = ReadPNM(dir.File("mono.pbm"));
  const TBitmap wide = ReadPNM(dir.File("wide.pbm"));
  // The same picture with the palette the other way round: entry 0 white, bits inverted.
  TBitmap inverted(mono.Width(), mono.Height(), TPixelFormat::pf1bit);
  inverted.Palette() = {RGBColor(255, 255, 255), RGBColor(0, 0, 0)};
  for (int y = 0; y < mono.Height(); ++y)
    for (size_t i = 0; i < mono.Stride(); ++i)
      inverted.ScanLine(y)[i] = uint8_t(~mono.ScanLine(y)[i]);
  TJPEGImage photoJpeg, grayJpeg;
  photoJpeg.LoadFromBytes(ReadFileBytes(dir.File("photo.jpg")));
  grayJpeg.LoadFromBytes(ReadFileBytes(dir.File("gray.jpg")));

  struct TCase {
    const char* name;
    const TGraphic* graphic;
    TPDFImageKind kind;
    const char* enc;
    const char* color;
    int bpc;
    const TBitmap* expected;  // pixel-exact comparison when set
  };
  const TCase cases[] = {
      {"flate rgb", &photo, ikFlate, "image", "rgb", 8, &photo},
      {"flate from 1 bit", &mono, ikFlate, "image", "rgb", 8, &mono},
      {"g3 1-D", &mono, ikCCITT31D, "ccitt", "gray", 1, &mono},
      {"g3 2-D", &mono, ikCCITT32D, "ccitt", "gray", 1, &mono},
      {"g4", &mono, ikCCITT4, "ccitt", "gray", 1, &mono},
      {"g3 1-D long runs", &wide, ikCCITT31D, "ccitt", "gray", 1, &wide},
      {"g3 2-D long runs", &wide, ikCCITT32D, "ccitt", "gray", 1, &wide},
      {"g4 long runs", &wide, ikCCITT4, "ccitt", "gray", 1, &wide},
      {"g4 white palette entry 0", &inverted, ikCCITT4, "ccitt", "gray", 1, &mono},
      {"g3 2-D white palette entry 0", &inverted, ikCCITT32D, "ccitt", "gray", 1, &mono},
      {"jpeg file", &photoJpeg, ikJPEG, "jpeg", "rgb", 8, nullptr},
      {"gray jpeg file", &grayJpeg, ikJPEG, "jpeg", "gray", 8, nullptr},
      {"bitmap as jpeg", &photo, ikJPEG, "jpeg", "rgb", 8, nullptr},
  };
  TTestDoc doc;
  for (const auto& c : cases) {
    const int index = doc.images.AddImage(*c.graphic, c.kind);
    TPDFPage& page = doc.AddPage();
    page.ShowImage(index, 10, 10, c.graphic->Width() / 4.0, c.graphic->Height() / 4.0, 0);
  }
  const std::string file = doc.Finish(dir.File("images.pdf"));
  ExpectQpdfClean(file);

  // Gray and 1-bit pictures go under /ImageB, colour ones under /ImageC.
  const std::string bytes = ReadFileBytes(file);
  EXPECT_NE(bytes.find("/ProcSet [/PDF /ImageB ]"), std::string::npos);
  EXPECT_NE(bytes.find("/ProcSet [/PDF /ImageC ]"), std::string::npos);

  const auto rows = ListImages(file);
  ASSERT_EQ(rows.size(), std::size(cases));
  ASSERT_EQ(RunTool("pdfimages -png " + Quote(file) + " " + Quote(dir.File("img"))).status, 0);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const TCase& c = cases[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rows[i].enc, c.enc);
    EXPECT_EQ(rows[i].color, c.color);
    EXPECT_EQ(rows[i].bpc, c.bpc);
    EXPECT_EQ(rows[i].width, c.graphic->Width());
    EXPECT_EQ(rows[i].height, c.graphic->Height());
    char name[32];
    snprintf(name, sizeof name, "img-%03zu", i);
    const std::string png = dir.File(std::string(name) + ".png");
    const std::string pnm = dir.File(std::string(name) + ".pnm");
    ASSERT_EQ(
        RunTool(Python() + " " + Pictures() + " png2pnm " + Quote(png) + " " + Quote(pnm)).status,
        0);
    const TBitmap decoded = ReadPNM(pnm);
    if (c.expected) {
      EXPECT_EQ(MaxDifference(*c.expected, decoded), 0);
    } else if (std::string(c.color) == "rgb") {
      // Lossy, but the picture must still be the picture.
      EXPECT_LE(MeanDifference(photo, decoded), 6);
    }
  }
}

// A CMYK JPEG (made by ImageMagick, with Adobe's inverted samples) added as Flate keeps its
// own colour space, and poppler, mupdf and Ghostscript show the same colours as for the JPEG
// added as it is.
TEST(PDFImages, CmykJpegAsFlateShowsWhatTheJpegShows) {
  if (!HaveTool("pdfimages")) GTEST_SKIP() << "poppler-utils missing";
  TJPEGImage cmyk;
  cmyk.LoadFromBytes(ReadFileBytes(std::string(ZP_TEST_DIR) + "/fixtures/cmyk.jpg"));
  TTestDoc doc;
  const int flate = doc.images.AddImage(cmyk, ikFlate);
  const int dct = doc.images.AddImage(cmyk, ikJPEG);
  TPDFPage& page = doc.AddPage();
  page.ShowImage(flate, 10, 10, 128, 64, 0);
  page.ShowImage(dct, 10, 100, 128, 64, 0);
  TTempDir dir;
  const std::string file = doc.Finish(dir.File("cmyk.pdf"));
  ExpectQpdfClean(file);
  const auto rows = ListImages(file);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].enc, "image");
  EXPECT_EQ(rows[0].color, "cmyk");
  EXPECT_EQ(rows[1].enc, "jpeg");
  EXPECT_EQ(rows[1].color, "cmyk");

  // Band centres: cyan, magenta, yellow, dark gray. Readers convert CMYK each their own way,
  // so the bands are checked by the component that the ink takes away (inverted samples read
  // as they are would show the opposite hues), in every reader at hand.
  for (const char* reader : {"pdftoppm", "mutool", "gs"}) {
    if (!HaveTool(reader)) continue;
    SCOPED_TRACE(reader);
    const TBitmap shown = Render(reader, file, 1, dir);
    ASSERT_GT(shown.Width(), 140);
    for (int band = 0; band < 4; ++band) {
      SCOPED_TRACE(band);
      const TColor a = shown.Pixel(10 + 16 + 32 * band, 42),
                   b = shown.Pixel(10 + 16 + 32 * band, 132);
      EXPECT_NEAR(ColorRed(a), ColorRed(b), 3);
      EXPECT_NEAR(ColorGreen(a), ColorGreen(b), 3);
      EXPECT_NEAR(ColorBlue(a), ColorBlue(b), 3);
      const int rgb[3] = {ColorRed(a), ColorGreen(a), ColorBlue(a)};
      if (band < 3) {
        for (int k = 0; k < 3; ++k) {
          if (k != band) {
            EXPECT_GT(rgb[k] - rgb[band], 100) << "component " << k;
          }
        }
      } else {
        EXPECT_LT(std::max({rgb[0], rgb[1], rgb[2]}) - std::min({rgb[0], rgb[1], rgb[2]}), 20);
        EXPECT_LT(rgb[0], 128);
      }
    }
  }
}

}  // namespace
