// The metafile converter on metafiles written by an independent generator (emf_gen.py, from the
// published record layouts): each is played onto a page of a real document at 96 pixels per
// inch, and the PDF is checked with qpdf, pdftotext, pdffonts, pdfimages and pdftoppm.
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <regex>

#include "CanvasFixture.h"
#include "EmfBytes.h"
#include "EmfRecorder.h"
#include "FontService.h"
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
  EXPECT_EQ(r.status, 0) << r.out;
  return path;
}

// A document at 96 user units per inch with one 800 x 600 pixel page showing the metafile.
std::string ConvertBytesToPdf(const TTempDir& dir, const std::string& emf, const std::string& name,
                              bool jpeg = false) {
  TMetafile mf;
  mf.LoadFromBytes(emf);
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

std::string ConvertToPdf(const TTempDir& dir, const std::string& emfPath, const std::string& name,
                         bool jpeg = false) {
  return ConvertBytesToPdf(dir, ReadFileBytes(emfPath), name, jpeg);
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
  for (std::sregex_iterator it(r.out.begin(), r.out.end(), re), end; it != end; ++it)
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
  EXPECT_EQ(r.status, 0) << r.out;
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
    EXPECT_NE(text.out.find(s), std::string::npos) << s << " in:\n" << text.out;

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
  const std::string sans = RunTool("fc-match -f '%{file}' 'Liberation Sans'").out;
  const double capTop = std::stod(
      RunTool(Python() + " " + Quote(Generator()) + " cap-top " + Quote(sans) + " H").out);
  const auto hRows = inkRows(101, 110, 90, 130);
  ASSERT_FALSE(hRows.empty());
  EXPECT_NEAR(hRows.front(), 100 + 16 * capTop, 1.0);
  const auto omegaRows = inkRows(100, 112, 330, 380);
  ASSERT_FALSE(omegaRows.empty());
  EXPECT_NEAR(omegaRows.back(), 359, 1.0);

  TToolResult fonts = RunTool("pdffonts " + Quote(pdf));
  for (const char* face : {"+Liberation Sans ", "+Liberation Serif Bold ",
                           "+Liberation Mono Italic ", "+DejaVu Sans "})
    EXPECT_NE(fonts.out.find(face), std::string::npos) << face << " in:\n" << fonts.out;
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
  for (std::sregex_iterator it(list.out.begin(), list.out.end(), row), end; it != end; ++it)
    kinds.push_back(std::string((*it)[2]) + "x" + std::string((*it)[3]) + " " +
                    std::string((*it)[4]) + " " + std::string((*it)[5]) + " " +
                    std::string((*it)[6]));
  const std::vector<std::string> want = {"4x3 rgb 8 image", "5x4 rgb 8 image", "5x4 rgb 8 image",
                                         "16x8 gray 1 ccitt"};
  EXPECT_EQ(kinds, want) << list.out;

  ASSERT_EQ(RunTool("pdfimages -png " + Quote(pdf) + " " + Quote(dir.File("img"))).status, 0);
  // The mirrored copy keeps the picture's pixels; it is mirrored where it is placed.
  const char* expected[] = {"dib8", "dib24", "dib24", "dib1"};
  for (int i = 0; i < 4; ++i) {
    const std::string png = dir.File("img-00" + std::to_string(i) + ".png");
    TToolResult got = RunTool(Python() + " " + Quote(Generator()) + " png-rgb " + Quote(png));
    TToolResult exp = RunTool(Python() + " " + Quote(Generator()) + " expected " + expected[i]);
    EXPECT_EQ(got.out, exp.out) << expected[i];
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
  EXPECT_EQ(std::distance(std::sregex_iterator(list.out.begin(), list.out.end(), jpeg),
                          std::sregex_iterator()),
            3)
      << list.out;
  EXPECT_TRUE(std::regex_search(list.out, ccitt)) << list.out;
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

TEST(EMFConverter, PageRecordedThroughTheRecorder) {
  if (!HavePoppler()) GTEST_SKIP() << "qpdf or poppler tools missing";
  TTempDir dir;
  TEmfRecorder rec(TDeviceInfo{96, 96, 800, 600});
  TLogFont font;
  font.height = -16;
  font.faceName = u"Arial";
  rec.SetFont(font);
  rec.SetBkMode(TRANSPARENT);
  rec.SetTextAlign(TA_LEFT | TA_TOP);
  rec.TextOut(100, 100, u"Recorded page");
  rec.SetPen(TLogPen{PS_NULL, 0, 0});
  rec.SetBrush(TLogBrush{BS_SOLID, RGBColor(255, 0, 0)});
  rec.Rectangle({100, 200, 300, 300});
  rec.SetBrush(TLogBrush{BS_SOLID, RGBColor(0, 0, 255)});
  rec.Ellipse({400, 200, 600, 400});
  TBitmap bitmap(2, 2, TPixelFormat::pf24bit);
  const TColor pixels[2][2] = {{RGBColor(10, 200, 30), RGBColor(250, 250, 0)},
                               {RGBColor(0, 90, 180), RGBColor(120, 0, 120)}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) {
      uint8_t* p = bitmap.ScanLine(y) + 3 * x;
      p[0] = ColorBlue(pixels[y][x]);
      p[1] = ColorGreen(pixels[y][x]);
      p[2] = ColorRed(pixels[y][x]);
    }
  rec.StretchDIBits({100, 400, 140, 440}, {0, 0, 2, 2}, bitmap);
  rec.SaveDC();
  rec.IntersectClipRect({650, 100, 700, 150});
  rec.FillRect({600, 50, 750, 200}, TLogBrush{BS_SOLID, RGBColor(0, 160, 0)});
  rec.RestoreDC(-1);
  rec.Rectangle({650, 300, 700, 350});  // the blue brush again, no clip
  const std::string pdf = ConvertBytesToPdf(dir, rec.Finish(), "recorded");
  ExpectQpdfClean(pdf);

  TToolResult text = RunTool("pdftotext " + Quote(pdf) + " -");
  EXPECT_NE(text.out.find("Recorded page"), std::string::npos) << text.out;
  const auto words = Words(pdf);
  const TWord* recorded = Find(words, "Recorded");
  ASSERT_NE(recorded, nullptr);
  EXPECT_NEAR(recorded->XMin, 75, 0.5);

  const TBitmap page = Render(dir, pdf);
  struct TProbe {
    int X, Y;
    TColor Want;
    const char* What;
  } probes[] = {
      {200, 250, kRed, "rectangle"},
      {298, 250, kRed, "rectangle's last column"},
      {302, 250, kWhite, "right of the rectangle"},
      {500, 300, kBlue, "ellipse"},
      {405, 205, kWhite, "ellipse's corner"},
      {110, 410, pixels[0][0], "bitmap top left"},
      {130, 410, pixels[0][1], "bitmap top right"},
      {110, 430, pixels[1][0], "bitmap bottom left"},
      {130, 430, pixels[1][1], "bitmap bottom right"},
      {675, 125, kGreen, "inside the clip"},
      {620, 70, kWhite, "fill outside the clip"},
      {675, 325, kBlue, "after the restore"},
  };
  for (const auto& p : probes) ExpectColor(page, p.X, p.Y, p.Want, p.What);
}

// What each small record sequence writes into the content, at 72 user units per inch and a
// 72-pixel reference device, so that a logical unit is a point (y from the top of an 842-point
// form).
TEST(EMFConverter, RecordSequencesGiveTheirContent) {
  TTempDir dir;
  ASSERT_EQ(RunTool(Python() + " " + Quote(Generator()) + " cases " + Quote(dir.File(""))).status,
            0);
  struct TCase {
    const char* Name;
    const char* Present;  // a regular expression over the content lines joined with "|"
    const char* Absent;   // nullptr: nothing
    int Dpi = 72;
  } cases[] = {
      {"text-in-path", "\\(B\\) Tj", "\\(A\\) Tj"},
      {"text-colour",
       "1 0 0 rg\\|.*\\(X\\) Tj.*\\|0 0 1 rg\\|.*\\(Y\\) Tj.*\\|1 1 1 rg\\|.* re\\|B\\|", nullptr},
      // eM22 = 2 doubles the size; the horizontal factor 1/2 keeps the glyphs' width.
      {"world-transform", "\\|16 0 0 32 [0-9.]+ [0-9.]+ Tm\\|", nullptr},
      {"anisotropic", "\\|0 842 m\\|500 1342 l\\|S\\|", nullptr},
      {"flat-rectangle", "\\|n\\|", " re\\|"},
      {"null-pen-null-brush", "\\|n\\|10 832 m\\|50 832 l\\|30 802 l\\|h\\|n\\|",
       "\\|(f|f\\*|S|B|B\\*)\\|"},
      // A clip change writes no colours: each drawing writes what it needs.
      // A second intersection narrows the clip level already written: only its rectangle.
      {"two-clips", "^q\\|q\\|n\\|10 732 100 100 re\\|W\\|n\\|n\\|20 782 40 40 re\\|W\\|n\\|$",
       nullptr},
      {"empty-region", "W\\|n\\|Q\\|$", "Q\\|.*\\|q\\|"},
      {"patcopy", "\\|0 1 0 rg\\|n\\|10 812 40 20 re\\|f\\|", nullptr},
      {"bitblt-empty-bounds", "^q\\|$", nullptr},
      {"null-pen-line", "\\|10 832 m\\|100 832 l\\|n\\|", "\\|S\\|"},
      {"wide-dashed-pen", "\\|3 w\\|.*\\|S\\|", "\\[4 4\\] 0 d"},
      {"opaque-no-text", "\\|0 1 0 rg\\|n\\|10 812 50 20 re\\|f\\|", "Tj"},
      {"restore-transform", "\\|10 832 m\\|20 822 l\\|", nullptr},
      // One fill for both figures, so that the inner square stays a hole.
      {"polypolygon-hole", "\\|0 842 m\\|.*\\|25 817 m\\|.*\\|f\\*\\|", "f\\*\\|.*f\\*\\|"},
      // Centred on x = 100 with advances of 10, 10 and 10: the text starts at 85.
      {"centred-dx", "\\|16 0 0 16 85 [0-9.]+ Tm\\|", nullptr},
      // A restore brings back the rectangle clip of the restored state; a failed one keeps it.
      {"nested-clips",
       "\\|q\\|n\\|10 732 100 100 re\\|W\\|n\\|n\\|20 782 40 40 re\\|W\\|n\\|Q\\|q\\|n\\|10 732 "
       "100 "
       "100 re\\|W\\|n\\|",
       nullptr},
      // Clipped text narrows the clip in force for its own drawing; after it the clip in force
      // still holds and the next shape writes the colours it needs.
      {"clipped-text-in-clip",
       "\\|10 542 290 290 re\\|W\\|n\\|q\\|n\\|20 782 80 40 re\\|W\\|n\\|.*\\(C\\) "
       "Tj\\|ET\\|Q\\|[^Q]*1 0 0 rg\\|[^Q]*50 692 30 50 re\\|B\\|",
       nullptr},
      {"small-chars", "\\|\\(Hi\\) Tj\\|", nullptr},
      {"ansi-text", "\\|\\(A\\\\\\(b\\) Tj\\|", nullptr},
      // Escapement 900: the text runs upwards.
      {"escapement", "\\|0 16 -16 0 [0-9.]+ [0-9.]+ Tm\\|", nullptr},
      // Height -16 at 96 pixels per inch is a 12-point font.
      {"font-height", "\\|12 0 0 12 [0-9.]+ [0-9.]+ Tm\\|", nullptr, 96},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string bytes = ReadFileBytes(dir.File(std::string(c.Name) + ".emf"));
    TTestDoc doc(72);
    TPDFPage& page = doc.AddPage();
    auto form = page.NewPlayedForm();
    TPDFEMFParseOptions options;
    options.LogPixelsX = options.LogPixelsY = c.Dpi;
    TEMWParser parser(form.get(), 72, &doc.images, options);
    parser.LoadMetafile(bytes);
    parser.Execute();
    EXPECT_EQ(parser.FailedRecords(), 0);
    const std::string content = Joined(*form);
    EXPECT_TRUE(std::regex_search(content, std::regex(c.Present))) << content;
    if (c.Absent) {
      EXPECT_FALSE(std::regex_search(content, std::regex(c.Absent))) << content;
    }
  }
}

// Clip paths intersected one after another without a restore: each is written once inside the
// clip level in force, so the content grows with their number and not with its square; a
// restore then writes the saved level's clip once.
TEST(EMFConverter, NestedClipPathsAreWrittenOnce) {
  constexpr int kPaths = 8000;
  std::string records = Rec(EMR_SAVEDC, {});
  for (int i = 0; i < kPaths; ++i) {
    const int16_t d = int16_t(i % 50);
    records += Rec(EMR_BEGINPATH, {}) +
               Rec(EMR_POLYGON16,
                   {0, 0, 0, 0, 3, Pt(d, d), Pt(int16_t(200 - d), d), Pt(100, int16_t(200 - d))}) +
               Rec(EMR_ENDPATH, {}) + Rec(EMR_SELECTCLIPPATH, {RGN_AND});
  }
  records += Rec(EMR_RECTANGLE, {0, 0, 100, 100}) + Rec(EMR_RESTOREDC, {uint32_t(-1)}) +
             Rec(EMR_RECTANGLE, {0, 0, 100, 100});
  const std::string bytes = Wrap(records, 4, 200);
  TTestDoc doc(96);
  TPDFPage& page = doc.AddPage();
  auto form = page.NewPlayedForm();
  TEMWParser parser(form.get(), 96, &doc.images, TPDFEMFParseOptions{});
  parser.LoadMetafile(bytes);
  parser.Execute();
  EXPECT_EQ(parser.FailedRecords(), 0);
  size_t clips = 0, levels = 0;
  for (const std::string& line : form->ContentLines()) {
    clips += line == "W* n" || line == "W n";
    levels += line == "q";
  }
  EXPECT_EQ(clips, size_t(kPaths));
  EXPECT_LE(levels, 3u);
  EXPECT_LT(form->ContentLines().size(), size_t(kPaths) * 8);
}

// Windows-1252 bytes in a face that lacks some of their characters: each missing one is drawn
// from the face fontconfig offers for it, as the same text given as UTF-16 is, and read back.
TEST(EMFConverter, EightBitTextFallsBackPerCharacterAsUnicodeTextDoes) {
  if (!HavePoppler()) GTEST_SKIP() << "qpdf or poppler tools missing";
  TTempDir dir;
  // Liberation Sans cut down to ASCII and the charset's sample letter (an ANSI face to the font
  // service) under a family of its own (fontTools).
  const std::string source = TFontService::Instance().Match("Liberation Sans", 0).path;
  const std::string make =
      "import sys\n"
      "from fontTools import subset\n"
      "from fontTools.ttLib import TTFont\n"
      "f = TTFont(sys.argv[1])\n"
      "s = subset.Subsetter(subset.Options(name_IDs=['*'], notdef_outline=True))\n"
      "s.populate(unicodes=list(range(0x20, 0x7F)) + [0xE9])\n"
      "s.subset(f)\n"
      "for rec in f['name'].names:\n"
      "    if rec.nameID in (1, 4, 16):\n"
      "        rec.string = 'Zephlin Ascii'\n"
      "    elif rec.nameID == 6:\n"
      "        rec.string = 'ZephlinAscii-Regular'\n"
      "f.save(sys.argv[2])\n";
  std::filesystem::create_directories(dir.File("fonts"));
  TToolResult made = RunTool(Python() + " -c " + Quote(make) + " " + Quote(source) + " " +
                             Quote(dir.File("fonts/ascii.ttf")));
  ASSERT_EQ(made.status, 0) << made.out;
  ASSERT_TRUE(
      FcConfigAppFontAddDir(nullptr, reinterpret_cast<const FcChar8*>(dir.File("fonts").c_str())));
  ASSERT_EQ(TFontService::Instance().Match("Zephlin Ascii", 0).family, "Zephlin Ascii");

  const std::string pdf = ConvertToPdf(dir, MakeEmf(dir, "fallback8"), "fallback8");
  ExpectQpdfClean(pdf);
  TToolResult text = RunTool("pdftotext " + Quote(pdf) + " -");
  const std::string line = "caf\u00e9 Stra\u00dfe \u20ac";
  const size_t first = text.out.find(line);
  ASSERT_NE(first, std::string::npos) << text.out;
  EXPECT_NE(text.out.find(line, first + 1), std::string::npos) << text.out;
  // The face itself and the face that draws what it lacks are embedded.
  TToolResult fonts = RunTool("pdffonts " + Quote(pdf));
  EXPECT_NE(fonts.out.find("+Zephlin Ascii "), std::string::npos) << fonts.out;
  const std::string fallback =
      TFontService::Instance().Fallback("Zephlin Ascii", 0, U'\u00df')->FamilyName();
  EXPECT_NE(fonts.out.find("+" + fallback), std::string::npos) << fallback << " in\n" << fonts.out;
  // Bytes and UTF-16 ink the same columns: the same glyphs at the same places.
  const TBitmap page = Render(dir, pdf);
  auto columns = [&](int top) {
    std::vector<bool> ink(size_t(page.Width()), false);
    for (int y = top; y < top + 40; ++y)
      for (int x = 0; x < page.Width(); ++x) {
        const TColor c = page.Pixel(x, y);
        if (ColorRed(c) + ColorGreen(c) + ColorBlue(c) < 3 * 128) ink[size_t(x)] = true;
      }
    return ink;
  };
  const std::vector<bool> bytes = columns(40), wide = columns(120);
  EXPECT_NE(std::count(bytes.begin(), bytes.end(), true), 0);
  EXPECT_EQ(bytes, wide);
}
