// Text of one metafile drawn by the preview (played onto Qt at 96 dpi) and by the PDF converter
// (rendered by pdftoppm at 96 dpi): the face the font service chose for a name is the face
// measured and drawn on both, a character that face lacks comes from the same fallback face,
// and a symbol font's codes show as their characters. Metafiles by text_scenes.py.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <filesystem>
#include <vector>

#include "DrawnBothWays.h"
#include "EmfFormat.h"
#include "EmfReader.h"
#include "FontService.h"
#include "Graphics.h"
#include "PDFDocument.h"
#include "PDFPages.h"
#include "QtCanvas.h"
#include "Streams.h"
#include "ToolOutput.h"

namespace {

constexpr int kWidth = 800, kHeight = 600;
const char* const kPython = "/usr/bin/python3";  // the Debian python with fontTools

std::string Scenes() {
  return std::string(ZP_TEST_DIR) + "/text_scenes.py";
}

bool HaveTools() {
  return HaveTool(kPython) && HaveTool("pdftoppm") && HaveTool("pdftotext") &&
         HaveTool("pdffonts") && HaveTool("mutool");
}

using TDrawn = TDrawnBothWays;

// The scene drawn both ways.
TDrawn Draw(const TTempDir& dir, const std::string& scene) {
  const std::string emf = dir.File(scene + ".emf");
  TToolResult made =
      RunTool(std::string(kPython) + " " + Quote(Scenes()) + " " + scene + " " + Quote(emf));
  EXPECT_EQ(made.status, 0) << made.out;
  return DrawBothWays(dir, scene, ReadFileBytes(emf), kWidth, kHeight);
}

// The inked columns of a band of rows (a pixel darker than mid-grey is ink).
struct TInk {
  int left = -1, right = -1;
  std::vector<bool> columns;
};

TInk InkOf(const QImage& image, int top, int bottom) {
  TInk ink;
  ink.columns.assign(size_t(image.width()), false);
  for (int y = std::max(0, top); y < std::min(bottom, image.height()); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qGray(image.pixel(x, y)) < 128) ink.columns[size_t(x)] = true;
  for (int x = 0; x < image.width(); ++x)
    if (ink.columns[size_t(x)]) {
      if (ink.left < 0) ink.left = x;
      ink.right = x;
    }
  return ink;
}

// The same text in the same face at the same place inks the same columns; another face (a
// Liberation glyph where DejaVu was measured) moves every letter after the first.
void ExpectSameInk(const TDrawn& d, int top, int bottom, const std::string& what) {
  SCOPED_TRACE(what);
  const TInk a = InkOf(d.preview, top, bottom), b = InkOf(d.pdfPage, top, bottom);
  ASSERT_GE(a.left, 0) << "the preview drew nothing";
  ASSERT_GE(b.left, 0) << "the PDF drew nothing";
  EXPECT_NEAR(a.left, b.left, 1);
  EXPECT_NEAR(a.right, b.right, 1);
  int inked = 0, differing = 0;
  for (size_t x = 0; x < a.columns.size(); ++x) {
    inked += a.columns[x];
    // A column inked on one side only, with no ink beside it on the other: not anti-aliasing.
    if (a.columns[x] != b.columns[x]) {
      const std::vector<bool>& other = a.columns[x] ? b.columns : a.columns;
      const bool near = (x > 0 && other[x - 1]) || (x + 1 < other.size() && other[x + 1]);
      differing += !near;
    }
  }
  EXPECT_LE(differing, std::max(2, inked / 50)) << "of " << inked << " inked columns";
}

// Every character of text is a real glyph of a subset the PDF embeds, never the missing-glyph
// box (fontTools on the fonts mutool extracts).
void ExpectRealGlyphs(const TTempDir& dir, const std::string& pdf, const std::string& text) {
  TToolResult extracted =
      RunTool("cd " + Quote(dir.Path().string()) + " && mutool extract " + Quote(pdf));
  ASSERT_EQ(extracted.status, 0) << extracted.out;
  std::string files;
  for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
    if (e.path().extension() == ".ttf") files += " " + Quote(e.path().string());
  ASSERT_FALSE(files.empty()) << "no embedded TrueType font";
  TToolResult glyphs =
      RunTool(std::string(kPython) + " " + Quote(Scenes()) + " glyphs " + Quote(text) + files);
  ASSERT_EQ(glyphs.status, 0) << glyphs.out;
  EXPECT_EQ(glyphs.out.find("missing"), std::string::npos) << glyphs.out;
  EXPECT_EQ(glyphs.out.find(".notdef"), std::string::npos) << glyphs.out;
  EXPECT_EQ(glyphs.out.find(" 0\n"), std::string::npos) << "a glyph without outline:\n"
                                                        << glyphs.out;
}

}  // namespace

TEST(TextParity, FacesNotInstalledAreMeasuredAndDrawnWithTheChosenFace) {
  if (!HaveTools()) GTEST_SKIP() << "python3, poppler or mutool missing";
  TTempDir dir;
  const TDrawn d = Draw(dir, "fonts");
  const char* faces[] = {"Calibri", "Cambria", "Tahoma", "Arial CYR", "Arial", "Times New Roman"};
  TToolResult fonts = RunTool("pdffonts " + Quote(d.pdf));
  for (int i = 0; i < 6; ++i) {
    const int top = 20 + 45 * i;
    ExpectSameInk(d, top, top + 40, faces[i]);
    // Right-aligned on x = 700 without advances: the text ends there in both (the last
    // letter's right bearing is under a pixel at 24 pixels to the em).
    for (const QImage* image : {&d.preview, &d.pdfPage}) {
      const TInk ink = InkOf(*image, top, top + 40);
      EXPECT_LE(ink.right, 700) << faces[i];
      EXPECT_GE(ink.right, 697) << faces[i];
    }
    // The PDF names the face the font service matched.
    const std::string family =
        std::string(TFontService::Instance().OpenFace(faces[i], 0)->FamilyName());
    EXPECT_NE(fonts.out.find("+" + family + " "), std::string::npos)
        << faces[i] << " as " << family << " in:\n"
        << fonts.out;
  }
}

// Text drawn before any font is selected, and in the stock fonts, is in one face on both paths:
// the device context's default face, and the fixed-pitch one for the fixed stock fonts.
TEST(TextParity, TheDefaultAndStockFontsAreOneFaceOnBothPaths) {
  if (!HaveTools()) GTEST_SKIP() << "python3, poppler or mutool missing";
  TTempDir dir;
  const TDrawn d = Draw(dir, "stock");
  TToolResult fonts = RunTool("pdffonts " + Quote(d.pdf));
  const struct {
    const char* what;
    std::string_view face;
  } lines[] = {{"no font selected", kDefaultFontFace},
               {"SYSTEM_FIXED_FONT", "Courier New"},
               {"DEFAULT_GUI_FONT", kDefaultFontFace},
               {"ANSI_FIXED_FONT", "Courier New"},
               {"SYSTEM_FONT", kDefaultFontFace}};
  for (int i = 0; i < 5; ++i) {
    const int top = 20 + 30 * i;
    ExpectSameInk(d, top, top + 20, lines[i].what);
    const std::string family =
        std::string(TFontService::Instance().OpenFace(lines[i].face, 0)->FamilyName());
    EXPECT_NE(fonts.out.find("+" + family + " "), std::string::npos)
        << lines[i].what << " as " << family << " in:\n"
        << fonts.out;
  }
  // Nothing else: a line in a face of fontconfig's choosing would add a font.
  EXPECT_EQ(std::count(fonts.out.begin(), fonts.out.end(), '+'), 2) << fonts.out;
}

TEST(TextParity, MissingCharactersComeFromOneFallbackFace) {
  if (!HaveTools()) GTEST_SKIP() << "python3, poppler or mutool missing";
  TTempDir dir;
  const TDrawn d = Draw(dir, "fallback");
  ExpectSameInk(d, 40, 90, "fallback line");
  const std::string text =
      "\u2200\u2203\u2208\u211d \u2713\u2717\u2605\u25b6\u2610 \u01c5 \u1e9e \u20b9 \u20ba";
  TToolResult read = RunTool("pdftotext " + Quote(d.pdf) + " -");
  EXPECT_NE(read.out.find(text), std::string::npos) << read.out;

  ExpectRealGlyphs(dir, d.pdf, text);
}

TEST(TextParity, HebrewAndArabicDrawnFromFacesThatHaveThem) {
  if (!HaveTools()) GTEST_SKIP() << "python3, poppler or mutool missing";
  TTempDir dir;
  const TDrawn d = Draw(dir, "scripts");
  ExpectSameInk(d, 40, 90, "Arial");
  ExpectSameInk(d, 120, 170, "a face without either script");
  // Arabic is shaped: its letters show as the joining forms the face maps (initial ain, final
  // reh, initial beh, final yeh).
  ExpectRealGlyphs(dir, d.pdf, "\u05e9\u05dc\u05d5\u05dd\ufecb\ufeae\ufe91\ufef2");
}

// Chinese, Japanese and Korean are drawn from a face that has them, in a face without them and
// in the faces their documents name, and embedded: the same ink both ways, the letters read
// back, real glyphs.
TEST(TextParity, CjkTextIsDrawnAndEmbedded) {
  if (!HaveTools()) GTEST_SKIP() << "python3, poppler or mutool missing";
  TTempDir dir;
  const TDrawn d = Draw(dir, "cjk");
  for (int i = 0; i < 4; ++i) ExpectSameInk(d, 40 + 60 * i, 90 + 60 * i, "line " + std::to_string(i));
  const std::string text =
      "\u65e5\u672c\u8a9e \u4e2d\u6587 \u3072\u3089\u304c\u306a \ud55c\uad6d\uc5b4";
  TToolResult read = RunTool("pdftotext " + Quote(d.pdf) + " -");
  size_t lines = 0;
  for (size_t at = read.out.find(text); at != std::string::npos; at = read.out.find(text, at + 1))
    ++lines;
  EXPECT_EQ(lines, 4u) << read.out;
  ExpectRealGlyphs(dir, d.pdf, text);
}

TEST(TextParity, SymbolFontCodesShowAsTheirCharacters) {
  if (!HaveTools()) GTEST_SKIP() << "python3, poppler or mutool missing";
  TTempDir dir;
  const TDrawn d = Draw(dir, "symbol");
  ExpectSameInk(d, 40, 90, "bytes");
  ExpectSameInk(d, 120, 170, "private-range units");
  TToolResult read = RunTool("pdftotext " + Quote(d.pdf) + " -");
  const std::string greek = "\u03b1\u03b2\u03b3\u03b4\u03c0 \u03a3\u03c0";
  const size_t first = read.out.find(greek);
  ASSERT_NE(first, std::string::npos) << read.out;
  EXPECT_NE(read.out.find(greek, first + 1), std::string::npos) << read.out;
}
