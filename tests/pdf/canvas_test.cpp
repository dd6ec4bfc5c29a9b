// The page canvas and pages: operator lines for cases worked out by hand, and real files whose
// page sizes (pdfinfo), text positions (pdftotext -bbox), links and drawn pixels (pdftoppm)
// are read back by poppler.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <regex>

#include "CanvasFixture.h"

using namespace pdftest;
using namespace canvastest;

namespace {

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(PDFCanvas, OperatorLines) {
  struct TCase {
    const char* name;
    int resolution;
    void (*draw)(TPDFCanvas&);
    const char* expected;  // lines after the opening "q", joined with "|"
  };
  const TCase cases[] = {
      {"moveto at 72 dpi", 72, [](TPDFCanvas& c) { c.MoveTo(10, 20); }, "10 822 m|"},
      {"moveto at 96 dpi", 96, [](TPDFCanvas& c) { c.MoveTo(10, 20); }, "7.5 827 m|"},
      {"two decimals, sign kept", 72, [](TPDFCanvas& c) { c.LineToPt(1 / 3.0, -2); }, "0.33 -2 l|"},
      {"character spacing five decimals", 72,
       [](TPDFCanvas& c) { c.SetCharacterSpacingPt(0.123456); }, "BT|0.12346 Tc|"},
      {"dash written once", 72,
       [](TPDFCanvas& c) {
         c.SetDash("[4 4] 0");
         c.SetDash("[4 4] 0");
       },
       "[4 4] 0 d|"},
      {"restore at depth 1 writes nothing", 72, [](TPDFCanvas& c) { c.GStateRestore(); }, ""},
      {"rectangle corners ordered", 72, [](TPDFCanvas& c) { c.Rectangle(50, 40, 10, 20); },
       "10 802 40 20 re|"},
      {"line width divided by the scale", 96, [](TPDFCanvas& c) { c.SetLineWidth(4); }, "3 w|"},
      {"colours", 72,
       [](TPDFCanvas& c) {
         c.SetColor(TPDFColor::FromColorRef(0x0000FF));
         c.SetColorStroke(TPDFColor::Gray(0.5));
       },
       "1 0 0 rg|0.5 G|"},
      {"image of width 0", 72, [](TPDFCanvas& c) { c.ShowImage(0, 1, 1, 0, 5, 0); }, ""},
      // Q brings back Tc, Tz and the dash of the matching q; asking for the inner values again
      // must write them again.
      {"text state and dash restored by Q", 72,
       [](TPDFCanvas& c) {
         c.SetCharacterSpacingPt(1);
         c.SetDash("[2 2] 0");
         c.GStateSave();
         c.SetCharacterSpacingPt(2);
         c.SetHorizontalScaling(50);
         c.SetDash("[4 4] 0");
         c.GStateRestore();
         c.SetCharacterSpacingPt(2);
         c.SetHorizontalScaling(50);
         c.SetDash("[4 4] 0");
         c.SetDash("[2 2] 0");
       },
       "BT|1 Tc|ET|[2 2] 0 d|q|BT|2 Tc|50 Tz|ET|[4 4] 0 d|Q|BT|2 Tc|50 Tz|ET|[4 4] 0 d|"
       "[2 2] 0 d|"},
      // Box (0, 0)-(101, 101): centre 50.5, radius 50; h = pi/4, k = 0.39052, t = 0.31658, the
      // segment turned by pi/4 (and moved by -0.0001) runs from (100.5, 50.5) to (50.5, 0.5).
      {"arc 0 to 90", 72, [](TPDFCanvas& c) { c.ArcPt(0, 0, 101, 101, 0, 90); },
       "100.5 50.5 m|100.5 22.89 78.11 0.5 50.5 0.5 c|"},
      {"arc 0 to 0", 72, [](TPDFCanvas& c) { c.ArcPt(0, 0, 101, 101, 0, 0); },
       "100.5 50.5 m|100.5 50.5 l|"},
  };
  for (const auto& c : cases) {
    TPDFEngine e;
    e.Resolution = c.resolution;
    TCourierFonts fonts(&e);
    TPDFImages images(&e);
    TPDFPage page(&e, &fonts, nullptr);
    c.draw(page);
    std::string lines = Joined(page);
    ASSERT_EQ(lines.substr(0, 2), "q|") << c.name;
    EXPECT_EQ(lines.substr(2), c.expected) << c.name;
  }
}

TEST(PDFCanvas, NumbersStayPlainDecimals) {
  TTestDoc doc;
  TPDFPage& page = doc.AddPage();
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  page.MoveTo(nan, inf);
  page.LineTo(1e20, -1e-9);
  page.SetLineWidth(inf);
  page.Ellipse(0, 0, nan, 10);
  page.RoundRect(0, 0, 10, 10, inf, nan);
  page.SetFont("Courier New", 0, 0);
  page.ExtTextOut(1, 1, 0, "ab", {5, 5});  // font size 0: advances divide by the size
  page.ArcByPoints(0, 0, 0, 0, 0, 0, 0, 0);
  const std::string text = page.ContentText();
  EXPECT_FALSE(std::regex_search(text, std::regex("[0-9.][eE][-+0-9]"))) << text;
  EXPECT_EQ(text.find("nan"), std::string::npos) << text;
  EXPECT_EQ(text.find("inf"), std::string::npos) << text;
  // Huge values stop at the largest PDF integer, so qpdf reads the file.
  EXPECT_NE(text.find("2147483647 "), std::string::npos) << text;
  page.Stroke();
  TTempDir dir;
  ExpectQpdfClean(doc.Finish(dir.File("huge.pdf")));
}

TEST(PDFCanvas, TextOperators) {
  TPDFEngine e;
  TCourierFonts fonts(&e);
  TPDFImages images(&e);
  TPDFPage page(&e, &fonts, nullptr);
  page.SetFont("Courier New", fsBold, 10);
  page.TextOut(0, 0, 0, "a(b)\x01");
  page.LineTo(5, 5);  // ends the text object first
  page.GStateSave();
  page.SetFont("Courier New", 0, 10);
  page.TextOut(0, 0, 0, "x");
  page.GStateRestore();
  page.TextOut(0, 0, 0, "y");  // the font of the inner state is gone: selected again
  const std::string lines = Joined(page);
  // Baseline at the top of the text box plus the ascent: 842 - 6.93.
  EXPECT_NE(lines.find("BT|10 0 0 10 0 835.07 Tm|/CoBo 1 Tf|(a\\(b\\) ) Tj|ET|5 837 l|"),
            std::string::npos)
      << lines;
  EXPECT_NE(lines.find("q|BT|10 0 0 10 0 835.07 Tm|/Cour 1 Tf|(x) Tj|ET|Q|BT|"), std::string::npos)
      << lines;
  EXPECT_NE(lines.find("/Cour 1 Tf|(y) Tj|"), std::string::npos) << lines;
  EXPECT_EQ(page.FontsUsed().size(), 2u);
  EXPECT_EQ(fonts.fonts[1]->marked, "a(b) ");

  // Advances: one character per line, each moved by its own advance in text space units.
  TPDFPage spaced(&e, &fonts, nullptr);
  spaced.SetFont("Courier New", 0, 10);
  spaced.ExtTextOut(0, 0, 0, "ab", {7, 5});
  const std::string s = Joined(spaced);
  EXPECT_NE(s.find("(a) Tj 0.7 0 Td|(b) Tj 0.5 0 Td|"), std::string::npos) << s;
}

// A face with glyphs for everything: glyph id = code point - 900, 500/1000 em wide, and a
// single-byte side of 600/1000 em (Courier's numbers), to see how text is split and grouped.
class TUnicodeFace : public TCourier {
 public:
  TUnicodeFace(TPDFEngine* e, std::string alias) : TCourier(e, std::move(alias), "X") {}
  bool IsStandard() const override { return false; }
  int UseChar(char32_t c) override {
    used.push_back(c);
    return int(c) - 900;
  }
  int UnicodeCharWidth(char32_t) override { return 500; }
  int GlyphWidth(int) override { return 500; }
  std::u32string used;
};

class TUnicodeFonts : public TPDFCanvasFonts {
 public:
  explicit TUnicodeFonts(TPDFEngine* e) : ansi(e, "TT0"), wide(e, "TT1") {}
  TPDFCanvasFont* GetFont(const std::string&, int, bool unicode) override {
    return unicode ? static_cast<TPDFCanvasFont*>(&wide) : &ansi;
  }
  TPDFCanvasFont* GetStandardFont(int) override { return &ansi; }
  bool ItalicEmulation() const override { return false; }
  TUnicodeFace ansi, wide;
};

TEST(PDFCanvas, WideTextRunsAndAdvances) {
  TPDFEngine e;
  TUnicodeFonts fonts(&e);
  struct TCase {
    const char* name;
    std::u16string text;
    std::vector<double> advances;  // user units at 72 dpi, font size 10
    const char* expected;
  };
  const TCase cases[] = {
      // Windows-1252 runs in the single-byte font (U+00A0 as a blank, the euro as 0x80),
      // others as glyph ids of the Unicode font (U+03A9 = 937 -> 37 = 0x25, U+0416 = 1046 -> 146 =
      // 0x92).
      {"runs",
       u"A\u00A0\u20AC\u03A9\u0416B",
       {},
       "/TT0 1 Tf|(A \x80) Tj|/TT1 1 Tf|<00250092> Tj|/TT0 1 Tf|(B) Tj|"},
      // Advances as the font has them (6 and 5 units at size 10): one Tj per run.
      {"natural advances",
       u"AB\u03A9\u03A9",
       {6, 6, 5, 5},
       "/TT0 1 Tf|(AB) Tj|1.2 0 Td|/TT1 1 Tf|<00250025> Tj|"},
      // A wider third character moves only what follows it: 0.4 em more after C, in
      // thousandths of text space, and every other glyph stays at its own advance.
      {"one wider advance",
       u"ABCD",
       {6, 6, 10, 6},
       "/TT0 1 Tf|[(ABC) -400 (D)] TJ|"},
      // Narrower and wider in turn: each glyph where its advance puts it, nothing spread.
      {"every glyph placed",
       u"ABCD",
       {5, 7, 6, 6},
       "/TT0 1 Tf|[(A) 100 (B) -100 (CD)] TJ|"},
  };
  for (const auto& c : cases) {
    TPDFPage page(&e, &fonts, nullptr);
    page.SetFont("Any", 0, 10);
    if (c.advances.empty())
      page.WideTextOut(0, 0, 0, c.text);
    else
      page.ExtWideTextOut(0, 0, 0, c.text, c.advances);
    const std::string lines = Joined(page);
    const size_t tm = lines.find(" Tm|");
    ASSERT_NE(tm, std::string::npos) << c.name << ": " << lines;
    std::string shown = lines.substr(tm + 4);
    if (shown.rfind("0 Tw|", 0) == 0) shown = shown.substr(5);
    EXPECT_EQ(shown, c.expected) << c.name;
  }
}

TEST(PDFCanvas, SimulatedItalicSlantsTheTextMatrix) {
  TPDFEngine e;
  class TNoItalic : public TUnicodeFonts {
   public:
    using TUnicodeFonts::TUnicodeFonts;
    bool ItalicEmulation() const override { return true; }
  } fonts(&e);
  TPDFPage page(&e, &fonts, nullptr);
  page.SetFont("Any", fsItalic, 10);
  page.TextFromBaseLine = true;
  page.TextOut(0, 842, 0, "a");
  // C = 10, S = 0, k = 0.15708: A S kC-S kS+C x y = 10 0 1.57 10 0 0.
  EXPECT_NE(Joined(page).find("BT|10 0 1.57 10 0 0 Tm|"), std::string::npos) << Joined(page);
}

TEST(PDFCanvas, SingleByteTextOfOtherCodePages) {
  TPDFEngine e;
  TUnicodeFonts fonts(&e);
  TPDFPage page(&e, &fonts, nullptr);
  // Cyrillic (charset 204, code page 1251): 0xC0 is U+0410 (glyph 140 = 0x8C), 0xE1 U+0431
  // (glyph 173 = 0xAD).
  page.SetFont("Any", 0, 10, 204);
  page.TextOut(0, 0, 0, "\xC0\xE1 A");
  EXPECT_NE(Joined(page).find("/TT1 1 Tf|<008C00AD> Tj|/TT0 1 Tf|( A) Tj|"), std::string::npos)
      << Joined(page);
  // A lead byte of code page 932 (charset 128) with nothing after it does not convert.
  page.SetFont("Any", 0, 10, 128);
  try {
    page.TextOut(0, 0, 0, "\x81");
    ADD_FAILURE() << "converted a broken double-byte text";
  } catch (const Exception& ex) {
    EXPECT_STREQ(ex.what(), "Cannot convert text to unicode");
  }
  // Hebrew (charset 177, code page 1255): the last letter is not held back, and a point stays a
  // character of its own after its letter.
  class TShown : public TPDFPage {
   public:
    using TPDFPage::TPDFPage;
    std::u16string shown;

   protected:
    bool TextShownWanted() const override { return true; }
    void TextShown(double, double, std::u16string_view text) override { shown = text; }
  } hebrew(&e, &fonts, nullptr);
  hebrew.SetFont("Any", 0, 10, 177);
  hebrew.TextOut(0, 0, 0, "\xF9\xEC\xE5\xC9\xED");
  EXPECT_EQ(hebrew.shown, u"\u05E9\u05DC\u05D5\u05B9\u05DD");
}

TEST(PDFPages, PlayedFormPlacement) {
  TPDFEngine e;
  e.Resolution = 96;
  TCourierFonts fonts(&e);
  TPDFPages pages(&e, &fonts);
  TPDFPage& page = pages.AddPage();
  page.SetHeight(1123);  // 842 points
  auto form = page.NewPlayedForm();
  form->SetHeight(400);  // 300 points, 400 user units
  form->SetWidth(200);
  // At (40, 80) user units, twice as wide, shrunk by 0.5: a = 2 / 0.5, d = 1 / 0.5;
  // e = 40 / (96 / 72) = 30; the form's top 80 user units (60 points) below the page's top,
  // counted from the 842 points the page's own drawing counts from: f = 842 - 300 * 2 - 60.
  ASSERT_TRUE(page.AttachPlayedForm(std::move(form), 40, 80, 2, 1, 0.5));
  auto empty = page.NewPlayedForm();
  empty->SetWidth(0);
  EXPECT_FALSE(page.AttachPlayedForm(std::move(empty), 0, 0, 1, 1));
  EXPECT_EQ(page.PlayedFormCount(), 1);
  EXPECT_FALSE(page.PageInProgress());
  TMemoryStream out;
  e.SetStream(&out);
  page.Save();
  e.Flush();
  EXPECT_NE(out.Data().find("/Matrix [4 0 0 2 30 182 ]"), std::string::npos) << out.Data();
}

TEST(PDFPages, SizesAndRotationInPdfinfo) {
  if (!HaveTool("pdfinfo")) GTEST_SKIP() << "pdfinfo missing";
  TTempDir dir;
  TTestDoc doc(96);
  doc.AddPage();  // A4 by default
  TPDFPage& letter = doc.AddPage();
  letter.SetPageSize(0);
  letter.SetRotation(2);
  TPDFPage& screen = doc.AddPage();
  screen.SetHeight(1123);
  screen.SetWidth(793);
  screen.SetRotation(1);
  screen.MoveTo(0, 0);
  EXPECT_THROW(screen.SetWidth(500), Exception);  // drawn on: the size is fixed
  EXPECT_THROW(screen.SetPageSize(2), Exception);
  TBitmap gray(2, 2, TPixelFormat::pf1bit);
  screen.Thumbnail = doc.images.AddImage(gray, ikCCITT31D);
  TPDFPage& played = doc.AddPage();
  played.AttachPlayedForm(played.NewPlayedForm());
  played.SetWidth(1000);  // a played form leaves the page's size open
  const std::string file = doc.Finish(dir.File("sizes.pdf"));
  ExpectQpdfClean(file);
  EXPECT_NE(ReadFileBytes(file).find("/Thumb "), std::string::npos);
  TToolResult r = RunTool("pdfinfo -f 1 -l 4 " + Quote(file));
  ASSERT_EQ(r.status, 0) << r.out;
  const std::pair<const char*, const char*> expected[] = {
      {"Page    1 size:  595 x 842 pts", "Page    1 rot:   0"},
      {"Page    2 size:  612 x 792 pts", "Page    2 rot:   180"},
      {"Page    3 size:  595 x 842 pts", "Page    3 rot:   90"},
      {"Page    4 size:  750 x 842 pts", "Page    4 rot:   0"},
  };
  for (auto& [size, rot] : expected) {
    EXPECT_NE(r.out.find(size), std::string::npos) << size << "\n" << r.out;
    EXPECT_NE(r.out.find(rot), std::string::npos) << rot << "\n" << r.out;
  }
}

struct TWord {
  double xMin, yMin, xMax, yMax;
};

std::multimap<std::string, TWord> Words(const std::string& file) {
  TToolResult r = RunTool("pdftotext -bbox " + Quote(file) + " -");
  EXPECT_EQ(r.status, 0) << r.out;
  std::multimap<std::string, TWord> words;
  std::regex re(
      "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)"
      "</word>");
  for (std::sregex_iterator it(r.out.begin(), r.out.end(), re), end; it != end; ++it)
    words.insert(
        {(*it)[5],
         {std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])}});
  return words;
}

TEST(PDFCanvas, TextPositionsInPdftotext) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  TTempDir dir;
  TTestDoc doc(96);  // user units are 3/4 of a point
  TPDFPage& page = doc.AddPage();
  page.SetFont("Courier New", 0, 20);
  page.TextOut(100, 100, 0, "Hello world");
  // Advances of 16 user units (12 points, Courier's own) but 40 (30 points) for the blank.
  page.ExtTextOut(100, 300, 0, "AB CD", {16, 16, 40, 16, 16});
  page.TextFromBaseLine = true;
  page.TextOut(400, 600, 0, "Base");
  const std::string file = doc.Finish(dir.File("text.pdf"));
  ExpectQpdfClean(file);
  auto words = Words(file);
  ASSERT_EQ(words.count("Hello"), 1u);
  // Courier: 600/1000 em, so 12 points per character at 20 points.
  const TWord hello = words.find("Hello")->second, world = words.find("world")->second;
  EXPECT_NEAR(hello.xMin, 75, 0.01);
  EXPECT_NEAR(hello.xMax, 75 + 5 * 12, 0.01);
  EXPECT_NEAR(world.xMin, 75 + 6 * 12, 0.01);
  const TWord cd = words.find("CD")->second;
  EXPECT_NEAR(words.find("AB")->second.xMin, 75, 0.01);
  EXPECT_NEAR(cd.xMin, 75 + 2 * 12 + 30, 0.01);
  // Text placed by its top: the baseline lies one ascent (0.693 em) below y = 75 points;
  // placed by its baseline it lies at y = 450 points. poppler's box ends at the descent.
  const TWord base = words.find("Base")->second;
  EXPECT_NEAR(hello.yMax - 75 - 0.693 * 20, base.yMax - 450, 0.01);
  EXPECT_NEAR(cd.yMax - 225 - 0.693 * 20, base.yMax - 450, 0.01);
}

TEST(PDFPages, AutomaticLinks) {
  TTempDir dir;
  TTestDoc doc;
  doc.pages.AutoCreateURL = true;
  TPDFPage& page = doc.AddPage();
  page.SetFont("Courier New", 0, 10);
  page.TextOut(50, 100, 0, "see http://Example.org/A(1) and xhttp://no.org/ MAILTO:Me@x.org");
  page.WideTextOut(50, 200, 0, u"ftp://files.org/x");
  page.TextOut(50, 300, 30, "http://rotated.org/");  // not at angle 0: no link
  const std::string file = doc.Finish(dir.File("links.pdf"));
  ExpectQpdfClean(file);
  const std::string bytes = ReadFileBytes(file);
  EXPECT_EQ(Count(bytes, "/Subtype /Link"), 3u);
  EXPECT_NE(bytes.find("/URI (http://Example.org/A\\(1\\))"), std::string::npos);
  EXPECT_NE(bytes.find("/URI (MAILTO:Me@x.org)"), std::string::npos);
  EXPECT_NE(bytes.find("/URI (ftp://files.org/x)"), std::string::npos);
  EXPECT_EQ(bytes.find("no.org"), bytes.rfind("no.org"));  // only in the page content
  EXPECT_EQ(bytes.find("/URI (http://rotated"), std::string::npos);
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  // The link covers the word where poppler finds it: left and right edges by the font's widths
  // (4 characters of 6 points precede it), top at the text's top.
  const auto words = Words(file);
  const TWord url = words.find("http://Example.org/A(1)")->second;
  std::smatch m;
  const std::regex rect("/Rect \\[(-?\\d+) (-?\\d+) (-?\\d+) (-?\\d+)\\]");
  ASSERT_TRUE(std::regex_search(bytes, m, rect));
  EXPECT_EQ(std::stoi(m[1]), std::lround(url.xMin));
  EXPECT_EQ(std::stoi(m[3]), std::lround(url.xMax));
  EXPECT_EQ(std::stoi(m[4]), 842 - 100);
  EXPECT_EQ(std::stoi(m[2]), 842 - 100 - 7);  // the ascent, 6.93 points, rounded
}

// Gray pixels of one page rendered at 72 dpi, so one pixel is one point.
class TRendered {
 public:
  TRendered(const std::string& file, int page, const TTempDir& dir) {
    const std::string prefix = dir.File("page" + std::to_string(page));
    TToolResult r = RunTool("pdftoppm -gray -r 72 -singlefile -f " + std::to_string(page) + " -l " +
                            std::to_string(page) + " " + Quote(file) + " " + Quote(prefix));
    EXPECT_EQ(r.status, 0) << r.out;
    bitmap_ = ReadPNM(prefix + ".pgm");
  }
  // Dark (under 128) at (x, y) points from the top-left corner.
  bool Dark(int x, int y) const { return ColorRed(bitmap_.Pixel(x, y)) < 128; }

 private:
  TBitmap bitmap_;
};

TEST(PDFCanvas, ShapesRenderWherePoppler) {
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm missing";
  TTempDir dir;
  TTestDoc doc;
  auto page = [&]() -> TPDFPage& {
    TPDFPage& p = doc.AddPage();
    p.SetHeight(200);
    p.SetWidth(200);
    return p;
  };
  {  // 1: filled ellipse
    TPDFPage& p = page();
    p.Ellipse(20, 20, 180, 100);
    p.Fill();
  }
  {  // 2: filled rounded rectangle with 40-point corners
    TPDFPage& p = page();
    p.RoundRect(20, 20, 180, 180, 80, 80);
    p.Fill();
  }
  {  // 3: arc from 0 to 90 degrees, counter-clockwise as the caller sees it
    TPDFPage& p = page();
    p.SetLineWidth(6);
    p.Arc(20, 20, 181, 181, 0, 90);
    p.Stroke();
  }
  {  // 4: the same quarter by its radials: from the right to the top
    TPDFPage& p = page();
    p.SetLineWidth(6);
    p.ArcByPoints(20, 20, 181, 181, 190, 100, 100, 5);
    p.Stroke();
  }
  {  // 5: pie of that quarter
    TPDFPage& p = page();
    p.Pie(20, 20, 181, 181, 190, 100, 100, 5);
    p.Fill();
  }
  {  // 6: fill clipped to a rectangle
    TPDFPage& p = page();
    p.Rectangle(50, 50, 100, 100);
    p.Clip();
    p.NewPath();
    p.Rectangle(0, 0, 200, 200);
    p.Fill();
  }
  {  // 7: underline and strike-out of Courier text at 40 points, baseline at y = 100
    TPDFPage& p = page();
    p.TextFromBaseLine = true;
    p.SetFont("Courier New", fsUnderline | fsStrikeOut, 40);
    p.TextOut(20, 100, 0, "  ");  // blanks: only the decorations show
  }
  {  // 8: a dashed thick line
    TPDFPage& p = page();
    p.SetLineWidth(10);
    p.SetDash("[20 20] 0");
    p.MoveTo(0, 100);
    p.LineTo(200, 100);
    p.Stroke();
  }
  {  // 9: two played forms, a rectangle on each; the second one is shifted by its matrix
    TPDFPage& p = page();
    for (int i = 0; i < 2; ++i) {
      auto form = p.NewPlayedForm();
      form->Rectangle(20, 20, 60, 60);
      form->Fill();
      if (i == 1) form->Matrix[4] = 100;
      p.AttachPlayedForm(std::move(form));
    }
    EXPECT_NE(Joined(p).find("q /IF0 Do Q|q /IF1 Do Q|"), std::string::npos) << Joined(p);
  }
  {  // 10: a black 8 x 8 picture shown 40 units large at (50, 50), and again turned by 90
    // degrees about its lower left corner at (150, 150)
    TBitmap black(8, 8, TPixelFormat::pf1bit);
    black.Palette() = {RGBColor(0, 0, 0), RGBColor(255, 255, 255)};
    const int index = doc.images.AddImage(black, ikCCITT4);
    TPDFPage& p = page();
    p.ShowImage(index, 50, 50, 40, 40, 0);
    p.ShowImage(index, 150, 150, 40, 40, 90);
  }
  {  // 11: underlined blanks turned by 90 degrees; the baseline runs up from (100, 150)
    TPDFPage& p = page();
    p.TextFromBaseLine = true;
    p.SetFont("Courier New", fsUnderline, 40);
    p.TextOut(100, 150, 90, "  ");
  }
  const std::string file = doc.Finish(dir.File("shapes.pdf"));
  ExpectQpdfClean(file);

  TRendered ellipse(file, 1, dir);
  EXPECT_TRUE(ellipse.Dark(100, 60));
  EXPECT_TRUE(ellipse.Dark(25, 60));
  EXPECT_FALSE(ellipse.Dark(24, 24));
  EXPECT_FALSE(ellipse.Dark(100, 110));

  TRendered round(file, 2, dir);
  EXPECT_TRUE(round.Dark(100, 100));
  EXPECT_TRUE(round.Dark(100, 22));
  EXPECT_TRUE(round.Dark(22, 100));
  EXPECT_FALSE(round.Dark(24, 24));
  EXPECT_FALSE(round.Dark(176, 176));

  for (int n : {3, 4}) {
    SCOPED_TRACE(n);
    TRendered arc(file, n, dir);
    // The circle of radius 80 about (100.5, 100.5): the upper right quarter only.
    EXPECT_TRUE(arc.Dark(157, 44));
    EXPECT_FALSE(arc.Dark(44, 44));
    EXPECT_FALSE(arc.Dark(44, 157));
    EXPECT_FALSE(arc.Dark(157, 157));
  }
  TRendered pie(file, 5, dir);
  EXPECT_TRUE(pie.Dark(130, 70));
  EXPECT_FALSE(pie.Dark(70, 70));
  EXPECT_FALSE(pie.Dark(130, 130));

  TRendered clip(file, 6, dir);
  EXPECT_TRUE(clip.Dark(75, 75));
  EXPECT_FALSE(clip.Dark(150, 150));
  EXPECT_FALSE(clip.Dark(25, 25));

  TRendered decorated(file, 7, dir);
  // Underline: 2 to 4 points below the baseline; strike-out: 10 to 12 points above it.
  EXPECT_TRUE(decorated.Dark(40, 103));
  EXPECT_TRUE(decorated.Dark(40, 89));
  EXPECT_FALSE(decorated.Dark(40, 95));
  EXPECT_FALSE(decorated.Dark(40, 80));

  TRendered forms(file, 9, dir);
  EXPECT_TRUE(forms.Dark(40, 40));
  EXPECT_TRUE(forms.Dark(140, 40));
  EXPECT_FALSE(forms.Dark(90, 40));

  TRendered pictures(file, 10, dir);
  EXPECT_TRUE(pictures.Dark(70, 70));
  EXPECT_FALSE(pictures.Dark(45, 45));
  EXPECT_FALSE(pictures.Dark(95, 95));
  // Turned counter-clockwise about its lower left corner (150, 190): it now lies left of that
  // corner, x 110 to 150 and y 150 to 190.
  EXPECT_TRUE(pictures.Dark(130, 170));
  EXPECT_FALSE(pictures.Dark(170, 170));

  TRendered turned(file, 11, dir);
  // The band lies 2 to 4 points on the right of the baseline (below the turned text, as far as
  // below the unturned text of page 7), along its 48 points.
  EXPECT_TRUE(turned.Dark(102, 125));
  EXPECT_TRUE(turned.Dark(103, 105));
  EXPECT_FALSE(turned.Dark(103, 95));
  EXPECT_FALSE(turned.Dark(98, 125));
  EXPECT_FALSE(turned.Dark(106, 125));

  TRendered dashed(file, 8, dir);
  EXPECT_TRUE(dashed.Dark(10, 100));
  EXPECT_FALSE(dashed.Dark(30, 100));
  EXPECT_TRUE(dashed.Dark(50, 100));
}

}  // namespace
