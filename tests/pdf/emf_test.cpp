// The metafile converter on metafiles written by an independent generator (emf_gen.py, from the
// published record layouts): each is played onto a page of a real document at 96 pixels per
// inch, and the PDF is checked with qpdf, pdftotext, pdffonts, pdfimages and pdftoppm.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "CanvasFixture.h"
#include "Graphics.h"
#include "PDFDocument.h"
#include "PDFEMFParser.h"

using namespace pdftest;
using namespace canvastest;

namespace {

std::string Generator() {
  return std::string(ZP_TEST_DIR) + "/emf_gen.py";
}

std::string MakeEmf(const TTempDir& dir, const std::string& scene) {
  const std::string path = dir.File(scene + ".emf");
  TToolResult r = RunTool(Python() + " " + Quote(Generator()) + " " + scene + " " + Quote(path));
  EXPECT_EQ(r.Status, 0) << r.Output;
  return path;
}

// A document at 96 user units per inch with one 800 x 600 pixel page showing the metafile.
std::string ConvertToPdf(const TTempDir& dir, const std::string& emf, const std::string& name,
                         bool jpeg = false) {
  TMetafile mf;
  mf.LoadFromBytes(ReadFileBytes(emf));
  const std::string pdf = dir.File(name + ".pdf");
  TPDFDocument doc;
  doc.SetFileName(pdf);
  doc.SetResolution(96);
  doc.EMFOptions().ColorImagesAsJPEG = jpeg;
  doc.BeginDoc();
  TPDFPage& page = doc.CurrentPage();
  page.SetHeight(600);
  page.SetWidth(800);
  page.PlayMetaFile(mf);
  doc.EndDoc();
  return pdf;
}

struct TWord {
  double XMin, YMin, XMax, YMax;
};

std::vector<std::pair<std::string, TWord>> Words(const std::string& pdf) {
  TToolResult r = RunTool("pdftotext -bbox " + Quote(pdf) + " -");
  std::vector<std::pair<std::string, TWord>> words;
  const std::regex re(
      "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)"
      "</word>");
  for (std::sregex_iterator it(r.Output.begin(), r.Output.end(), re), end; it != end; ++it)
    words.push_back(
        {(*it)[5],
         {std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])}});
  return words;
}

const TWord* Find(const std::vector<std::pair<std::string, TWord>>& words, const std::string& w,
                  int nth = 0) {
  for (auto& [text, box] : words)
    if (text == w && nth-- == 0) return &box;
  return nullptr;
}

// Renders the page at 96 pixels per inch, so that a pixel is a logical unit of the metafile.
TBitmap Render(const TTempDir& dir, const std::string& pdf) {
  const std::string base = dir.File("render");
  TToolResult r = RunTool("pdftoppm -r 96 -singlefile " + Quote(pdf) + " " + Quote(base));
  EXPECT_EQ(r.Status, 0) << r.Output;
  return ReadPNM(base + ".ppm");
}

void ExpectColor(const TBitmap& page, int x, int y, TColor want, const char* what) {
  const TColor got = page.Pixel(x, y);
  const int tolerance = 24;
  EXPECT_TRUE(std::abs(ColorRed(got) - ColorRed(want)) <= tolerance &&
              std::abs(ColorGreen(got) - ColorGreen(want)) <= tolerance &&
              std::abs(ColorBlue(got) - ColorBlue(want)) <= tolerance)
      << what << " at (" << x << ", " << y << "): expected " << std::hex << want << ", got " << got;
}

bool HavePoppler() {
  return HaveTool("qpdf") && HaveTool("pdftotext") && HaveTool("pdffonts") &&
         HaveTool("pdfimages") && HaveTool("pdftoppm");
}

constexpr TColor kWhite = 0xFFFFFF, kRed = 0x0000FF, kBlue = 0xFF0000, kGreen = 0x00A000,
                 kMagenta = 0xFF00FF;

}  // namespace

TEST(EMFConverter, TextInFontsSizesAndPlaces) {
  if (!HavePoppler()) GTEST_SKIP() << "qpdf or poppler tools missing";
  TTempDir dir;
  const std::string pdf = ConvertToPdf(dir, MakeEmf(dir, "text"), "text");
  ExpectQpdfClean(pdf);

  TToolResult text = RunTool("pdftotext " + Quote(pdf) + " -");
  for (const char* s : {"Hello metafile", "Bold Serif", "Italic Mono",
                        "\u03a9\u03bc\u03ad\u03b3\u03b1 \u0416\u0438\u0437\u043d\u044c"})
    EXPECT_NE(text.Output.find(s), std::string::npos) << s << " in:\n" << text.Output;

  // A logical unit is a pixel at 96 per inch: 0.75 points.
  const auto words = Words(pdf);
  const TWord* hello = Find(words, "Hello");
  ASSERT_NE(hello, nullptr);
  EXPECT_NEAR(hello->XMin, 75, 0.5);
  // Advances of 40 pixels: each letter of WIDE its own word, 30 points apart, 60 pixels
  // below Hello.
  const char* wide[] = {"W", "I", "D", "E"};
  for (int i = 0; i < 4; ++i) {
    const TWord* w = Find(words, wide[i]);
    ASSERT_NE(w, nullptr) << wide[i];
    EXPECT_NEAR(w->XMin, 75 + 30 * i, 0.5) << wide[i];
    EXPECT_NEAR(w->YMin - hello->YMin, 45, 0.01) << wide[i];
  }
  const TWord* bold = Find(words, "Bold");
  ASSERT_NE(bold, nullptr);
  EXPECT_NEAR(bold->XMin, 75, 0.5);
  // A monospaced face shows the size: 20 pixels high is 15 points, each letter 0.6 em wide.
  const TWord* mono = Find(words, "Mono");
  const TWord* italic = Find(words, "Italic");
  ASSERT_NE(mono, nullptr);
  ASSERT_NE(italic, nullptr);
  EXPECT_NEAR(italic->XMin, 75, 0.5);
  EXPECT_NEAR(italic->XMax - italic->XMin, 6 * 0.6 * 15, 0.05);
  EXPECT_NEAR(mono->XMax - mono->XMin, 4 * 0.6 * 15, 0.05);
  // Centred on x = 400 pixels with advances adding up to 70: starts at 365 pixels.
  const TWord* centred = nullptr;
  for (auto& [w, box] : words)
    if (w.rfind("Cent", 0) == 0) centred = &box;
  ASSERT_NE(centred, nullptr);
  EXPECT_NEAR(centred->XMin, 365 * 0.75, 0.5);

  // Vertical places from the ink: top alignment puts the cell's top at y = 100, so the H
  // starts its cap-top distance below it; baseline alignment puts the bottom of the Omega
  // on y = 360.
  const TBitmap page = Render(dir, pdf);
  auto inkRows = [&](int x0, int x1, int y0, int y1) {
    std::vector<int> rows;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (ColorGreen(page.Pixel(x, y)) < 128) {
          rows.push_back(y);
          break;
        }
    return rows;
  };
  const std::string sans = RunTool("fc-match -f '%{file}' 'Liberation Sans'").Output;
  const double capTop = std::stod(
      RunTool(Python() + " " + Quote(Generator()) + " cap-top " + Quote(sans) + " H").Output);
  const auto hRows = inkRows(101, 110, 90, 130);
  ASSERT_FALSE(hRows.empty());
  EXPECT_NEAR(hRows.front(), 100 + 16 * capTop, 1.0);
  const auto omegaRows = inkRows(100, 112, 330, 380);
  ASSERT_FALSE(omegaRows.empty());
  EXPECT_NEAR(omegaRows.back(), 359, 1.0);

  TToolResult fonts = RunTool("pdffonts " + Quote(pdf));
  for (const char* face : {"+Liberation Sans ", "+Liberation Serif Bold ",
                           "+Liberation Mono Italic ", "+DejaVu Sans "})
    EXPECT_NE(fonts.Output.find(face), std::string::npos) << face << " in:\n" << fonts.Output;
}

TEST(EMFConverter, ShapesPaintedWhereTheRecordsPutThem) {
  if (!HavePoppler()) GTEST_SKIP() << "qpdf or poppler tools missing";
  TTempDir dir;
  const std::string pdf = ConvertToPdf(dir, MakeEmf(dir, "shapes"), "shapes");
  ExpectQpdfClean(pdf);
  const TBitmap page = Render(dir, pdf);
  ASSERT_EQ(page.Width(), 800);
  ASSERT_EQ(page.Height(), 600);
  struct TProbe {
    int X, Y;
    TColor Want;
    const char* What;
  } probes[] = {
      {200, 150, kRed, "rectangle inside"},
      {100, 150, 0, "rectangle's black border"},
      {320, 150, kWhite, "right of rectangle"},
      {500, 200, kBlue, "ellipse centre"},
      {410, 110, kWhite, "ellipse's corner"},
      {200, 350, kGreen, "triangle"},
      {120, 440, kWhite, "beside triangle"},
      {700, 100, kMagenta, "polyline"},
      {750, 300, kMagenta, "polyline's edge"},
      {700, 300, kWhite, "inside the open polyline"},
      {500, 500, kMagenta, "line"},
      {500, 520, kWhite, "below the line"},
  };
  for (const auto& p : probes) ExpectColor(page, p.X, p.Y, p.Want, p.What);
}

TEST(EMFConverter, PathAndRectangleClipsAndSavedStates) {
  if (!HavePoppler()) GTEST_SKIP() << "qpdf or poppler tools missing";
  TTempDir dir;
  const std::string pdf = ConvertToPdf(dir, MakeEmf(dir, "clip"), "clip");
  ExpectQpdfClean(pdf);
  const TBitmap page = Render(dir, pdf);
  struct TProbe {
    int X, Y;
    TColor Want;
    const char* What;
  } probes[] = {
      {200, 200, kBlue, "inside the clip disc"},
      {60, 60, kWhite, "square outside the disc"},
      {340, 200, kWhite, "square right of the disc"},
      {500, 150, kGreen, "inside the clip rectangle"},
      {420, 70, kWhite, "outside the clip rectangle"},
      {650, 300, kWhite, "outside the clip rectangle, far"},
      {450, 500, kBlue, "after the restore: unclipped, restored brush"},
  };
  for (const auto& p : probes) ExpectColor(page, p.X, p.Y, p.Want, p.What);
}

TEST(EMFConverter, BitmapsKeepTheirPixels) {
  if (!HavePoppler()) GTEST_SKIP() << "qpdf or poppler tools missing";
  TTempDir dir;
  const std::string pdf = ConvertToPdf(dir, MakeEmf(dir, "dib"), "dib");
  ExpectQpdfClean(pdf);

  TToolResult list = RunTool("pdfimages -list " + Quote(pdf));
  const std::regex row(
      "\\n\\s*1\\s+(\\d+)\\s+image\\s+(\\d+)\\s+(\\d+)\\s+(\\w+)\\s+\\d+\\s+(\\d+)\\s+(\\w+)");
  std::vector<std::string> kinds;
  for (std::sregex_iterator it(list.Output.begin(), list.Output.end(), row), end; it != end; ++it)
    kinds.push_back(std::string((*it)[2]) + "x" + std::string((*it)[3]) + " " +
                    std::string((*it)[4]) + " " + std::string((*it)[5]) + " " +
                    std::string((*it)[6]));
  const std::vector<std::string> want = {"4x3 rgb 8 image", "5x4 rgb 8 image", "5x4 rgb 8 image",
                                         "16x8 gray 1 ccitt"};
  EXPECT_EQ(kinds, want) << list.Output;

  ASSERT_EQ(RunTool("pdfimages -png " + Quote(pdf) + " " + Quote(dir.File("img"))).Status, 0);
  const char* expected[] = {"dib8", "dib24", "dib24-mirrored", "dib1"};
  for (int i = 0; i < 4; ++i) {
    const std::string png = dir.File("img-00" + std::to_string(i) + ".png");
    TToolResult got = RunTool(Python() + " " + Quote(Generator()) + " png-rgb " + Quote(png));
    TToolResult exp = RunTool(Python() + " " + Quote(Generator()) + " expected " + expected[i]);
    EXPECT_EQ(got.Output, exp.Output) << expected[i];
  }

  // Placed at their destinations: 8-bit cells of 10 x 10 pixels from (100, 100); the mirrored
  // copy spans 500-549 and starts with the original's last column.
  const TBitmap page = Render(dir, pdf);
  ExpectColor(page, 105, 105, RGBColor(255, 0, 0), "8-bit picture, row 0 column 0");
  ExpectColor(page, 135, 125, RGBColor(250, 200, 10), "8-bit picture, row 2 column 3");
  ExpectColor(page, 95, 105, kWhite, "left of the 8-bit picture");
  ExpectColor(page, 345, 135, RGBColor(200, 240, 104), "24-bit picture, row 3 column 4");
  ExpectColor(page, 505, 105, RGBColor(200, 0, 0), "mirrored picture, row 0 first column");
  ExpectColor(page, 555, 105, kWhite, "right of the mirrored picture");
}

TEST(EMFConverter, ColourBitmapsAsJPEG) {
  if (!HavePoppler()) GTEST_SKIP() << "qpdf or poppler tools missing";
  TTempDir dir;
  const std::string pdf = ConvertToPdf(dir, MakeEmf(dir, "dib"), "dib", true);
  ExpectQpdfClean(pdf);
  TToolResult list = RunTool("pdfimages -list " + Quote(pdf));
  // Colour pictures become DCT images; the 1-bit one stays CCITT.
  const std::regex jpeg("\\bjpeg\\b"), ccitt("\\bccitt\\b");
  EXPECT_EQ(std::distance(std::sregex_iterator(list.Output.begin(), list.Output.end(), jpeg),
                          std::sregex_iterator()),
            3)
      << list.Output;
  EXPECT_TRUE(std::regex_search(list.Output, ccitt)) << list.Output;
}

TEST(EMFConverter, BrokenRecordsAreSkippedOneByOne) {
  if (!HavePoppler()) GTEST_SKIP() << "qpdf or poppler tools missing";
  TTempDir dir;
  const std::string emf = MakeEmf(dir, "broken");
  const std::string pdf = ConvertToPdf(dir, emf, "broken");
  ExpectQpdfClean(pdf);
  // The last rectangle, after every broken record, is drawn in the brush selected first.
  const TBitmap page = Render(dir, pdf);
  ExpectColor(page, 150, 150, kBlue, "rectangle after the broken records");

  // Every broken record was refused by the bounded reader, not drawn from stray bytes.
  TTestDoc doc(96);
  TPDFPage& p = doc.AddPage();
  auto form = p.NewPlayedForm();
  const std::string bytes = ReadFileBytes(emf);
  TEMWParser parser(form.get(), 96, &doc.images, TPDFEMFParseOptions{});
  parser.LoadMetafile(bytes);
  parser.Execute();
  EXPECT_EQ(parser.FailedRecords(), 6);
}
