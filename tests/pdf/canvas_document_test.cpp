// The canvas inside a whole document with real TrueType faces: text in several scripts read
// back by pdftotext, positions against the face's own metrics read by fontTools, glyph-id text,
// fonts listed by pdffonts, and images in an encrypted file.
#include <gtest/gtest.h>

#include <regex>

#include "CanvasFixture.h"
#include "PDFDocument.h"

using namespace pdftest;
using namespace canvastest;

namespace {

// Path of the font file fontconfig picks for a face, from fc-match's %{file} format; an empty
// string only when fc-match fails.
std::string FontFile(const std::string& face) {
  TToolResult r = RunTool("fc-match -f '%{file}' " + Quote(face));
  return r.status == 0 ? r.out : "";
}

// Raw output of the test directory's font_facts.py for one query; the callers read "glyphs" as
// glyph ids separated by blanks and "width" as one advance in thousandths of an em.
std::string FontFact(const std::string& file, const std::string& what, const std::string& text) {
  TToolResult r = RunTool(Python() + " " + Quote(std::string(ZP_TEST_DIR) + "/font_facts.py") +
                          " " + Quote(file) + " " + what + " " + Quote(text));
  EXPECT_EQ(r.status, 0) << r.out;
  return r.out;
}

// Left edge, in points, of the first word in pdftotext's bbox output whose text is word, or -1
// when none is found; word goes into the pattern as it stands, so it must hold no regex
// characters.
double WordXMin(const std::string& file, const std::string& word) {
  TToolResult r = RunTool("pdftotext -bbox " + Quote(file) + " -");
  std::smatch m;
  const std::regex re("<word xMin=\"([0-9.]+)\"[^>]*>" + word + "</word>");
  if (!std::regex_search(r.out, m, re)) return -1;
  return std::stod(m[1]);
}

TEST(PDFCanvasDocument, TextInTrueTypeFaces) {
  if (!HaveTool("pdftotext") || !HaveTool("pdffonts") || !HaveTool("fc-match"))
    GTEST_SKIP() << "poppler or fontconfig tools missing";
  const std::string sans = FontFile("Liberation Sans");
  if (sans.empty()) GTEST_SKIP() << "Liberation Sans missing";
  TTempDir dir;
  TPDFDocument doc;
  doc.SetFileName(dir.File("text.pdf"));
  doc.BeginDoc();
  TPDFPage& page = doc.CurrentPage();
  page.SetFont("Arial", 0, 12);
  // The expected positions below take x = 50 here as 50 points on the page.
  page.WideTextOut(50, 50, 0, u"Hello world");
  page.WideTextOut(50, 100, 0,
                   u"Alpha \u03A9\u03BC\u03AD\u03B3\u03B1 \u0416\u0438\u0437\u043D\u044C \u20AC5");
  // Glyph ids of "Hi" in the face, as fontTools reads them.
  std::vector<uint16_t> glyphs;
  {
    std::istringstream ids(FontFact(sans, "glyphs", "Hi"));
    int id;
    while (ids >> id) glyphs.push_back(uint16_t(id));
  }
  // Both ids must be read before they are drawn, or the ink check would test nothing.
  ASSERT_EQ(glyphs.size(), 2u);
  page.ExtGlyphTextOut(50, 150, 0, glyphs, {});
  // Advances of 20 points per character: each one its own word, 20 points apart.
  page.SetFont("Arial", fsItalic, 12);
  page.ExtWideTextOut(50, 200, 0, u"\u0393\u03B5\u03A9x", {20, 20, 20, 20});
  // Advances 1.5 points wider than the face's own make one group with its character spacing;
  // the plain text after it must be set without that spacing.
  page.SetFont("Arial", 0, 12);
  std::vector<double> wide;
  // Each advance is the face's width scaled to 12 points plus 1.5; a width of 667 gives 8.004 +
  // 1.5 = 9.504.
  for (const char* c : {"S", "p", "a", "c", "e", "d"})
    wide.push_back(std::stod(FontFact(sans, "width", c)) * 12 / 1000 + 1.5);
  page.ExtWideTextOut(50, 250, 0, u"Spaced", wide);
  page.WideTextOut(50, 300, 0, u"Plain tail");
  doc.EndDoc();
  const std::string file = dir.File("text.pdf");
  ExpectQpdfClean(file);

  TToolResult text = RunTool("pdftotext " + Quote(file) + " -");
  EXPECT_NE(text.out.find("Hello world"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("Alpha Ωμέγα Жизнь €5"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("Hi"), std::string::npos)
      << "glyph-id text reads back through ToUnicode:\n"
      << text.out;
  const char* spaced[] = {"Γ", "ε", "Ω", "x"};
  // The four characters are expected at 50, 70, 90 and 110 points.
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(WordXMin(file, spaced[i]), 50 + 20 * i, 0.01) << i;

  // "world" starts after the advances of "Hello " in the face's own metrics.
  const double hello = std::stod(FontFact(sans, "width", "Hello "));
  EXPECT_NEAR(WordXMin(file, "Hello"), 50, 0.01);
  EXPECT_NEAR(WordXMin(file, "world"), 50 + hello * 12 / 1000, 0.05);
  const double plain = std::stod(FontFact(sans, "width", "Plain "));
  EXPECT_NEAR(WordXMin(file, "tail"), 50 + plain * 12 / 1000, 0.05);

  // Glyph-id text carries no characters, so look for its ink: 12-point "Hi" at (50, 150).
  if (HaveTool("pdftoppm")) {
    ASSERT_EQ(
        RunTool("pdftoppm -gray -r 72 -singlefile " + Quote(file) + " " + Quote(dir.File("page")))
            .status,
        0);
    // pdftoppm -gray writes page.pgm, which ReadPNM loads as an 8-bit gray ramp, so the red part
    // of a pixel is its gray level.
    const TBitmap rendered = ReadPNM(dir.File("page.pgm"));
    int ink = 0, outside = 0;
    // Text placed by its top at y = 150: a 12 x 14 point box must hold ink, and the rows from 165
    // to 179 beneath it none.
    for (int y = 150; y < 162; ++y)
      for (int x = 50; x < 64; ++x) ink += ColorRed(rendered.Pixel(x, y)) < 128;
    for (int y = 165; y < 180; ++y)
      for (int x = 50; x < 64; ++x) outside += ColorRed(rendered.Pixel(x, y)) < 128;
    EXPECT_GT(ink, 20);
    EXPECT_EQ(outside, 0);
  }

  TToolResult fonts = RunTool("pdffonts " + Quote(file));
  // "TrueType" also matches inside "CID TrueType"; the next two checks look for the Unicode runs'
  // CID font and its Identity-H encoding.
  EXPECT_NE(fonts.out.find("TrueType"), std::string::npos) << fonts.out;
  EXPECT_NE(fonts.out.find("CID TrueType"), std::string::npos) << fonts.out;
  EXPECT_NE(fonts.out.find("Identity-H"), std::string::npos) << fonts.out;
}

TEST(PDFCanvasDocument, ImagesInAnEncryptedFile) {
  if (!HaveTool("pdfimages")) GTEST_SKIP() << "pdfimages missing";
  TTempDir dir;
  // At 1 bit a 33-pixel row fills 5 bytes, so the byte pattern also sets the padding bits after
  // the last pixel.
  TBitmap mono(33, 17, TPixelFormat::pf1bit);
  mono.Palette() = {RGBColor(0, 0, 0), RGBColor(255, 255, 255)};
  for (int y = 0; y < 17; ++y)
    for (size_t i = 0; i < mono.Stride(); ++i) mono.ScanLine(y)[i] = uint8_t(0x5A ^ (y * 7));
  TBitmap colour(20, 10, TPixelFormat::pf24bit);
  // A 24-bit row of 20 pixels is 60 bytes, so x counts bytes here; x * 4 + y stays at most 245.
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 60; ++x) colour.ScanLine(y)[x] = uint8_t(x * 4 + y);
  TPDFDocument doc;
  doc.SetFileName(dir.File("secret.pdf"));
  TPDFSecurityOptions security;
  // 128-bit AES; qpdf and pdfimages below open the file with the user password.
  security.State = ss128AES;
  security.UserPassword = "user";
  security.OwnerPassword = "owner";
  security.Permissions = TPDFSecurityPermissions::All();
  doc.SetSecurity(security);
  doc.BeginDoc();
  const int a = doc.Images().AddImage(mono, ikCCITT4);
  const int b = doc.Images().AddImage(colour, ikFlate);
  const int c = doc.Images().AddImage(colour, ikJPEG);
  TPDFPage& page = doc.CurrentPage();
  page.ShowImage(a, 10, 10, 33, 17, 0);
  page.ShowImage(b, 10, 50, 20, 10, 0);
  page.ShowImage(c, 10, 90, 20, 10, 45);
  doc.EndDoc();
  const std::string file = dir.File("secret.pdf");
  ExpectQpdfClean(file, "user");
  // -list reports each image's encoding; only the CCITT and JPEG ones are checked by name.
  TToolResult r = RunTool("pdfimages -upw user -list " + Quote(file));
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("ccitt"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("jpeg"), std::string::npos) << r.out;
  // i-000.png holds the first image pdfimages finds, taken here as the CCITT one.
  ASSERT_EQ(RunTool("pdfimages -upw user -png " + Quote(file) + " " + Quote(dir.File("i"))).status,
            0);
  // pictures.py converts the PNG to PNM so that ReadPNM can load it.
  ASSERT_EQ(RunTool(Python() + " " + Pictures() + " png2pnm " + Quote(dir.File("i-000.png")) + " " +
                    Quote(dir.File("i0.pnm")))
                .status,
            0);
  const TBitmap back = ReadPNM(dir.File("i0.pnm"));
  ASSERT_EQ(back.Width(), 33);
  int wrong = 0;
  // Only dark against light is compared, so any palette the extraction picks still passes as long
  // as each pixel of the CCITT image comes back on the same side of 128.
  for (int y = 0; y < 17; ++y)
    for (int x = 0; x < 33; ++x)
      wrong += (ColorRed(back.Pixel(x, y)) < 128) != (ColorRed(mono.Pixel(x, y)) < 128);
  EXPECT_EQ(wrong, 0);
}

}  // namespace
