// Right-to-left and joined text from another program (LibreOffice Draw's EMF of Hebrew, Arabic,
// Hebrew with numbers and Latin, and Greek; tests/fixtures/shaping/make_fixtures.sh) drawn by the
// preview (played onto Qt) and by the PDF converter (pdftoppm), each against LibreOffice's own
// rendering line by line, and the PDF's text read back as poppler reads LibreOffice's own PDF.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "DrawnBothWays.h"
#include "EmfRecorder.h"
#include "Encoding.h"
#include "Graphics.h"
#include "PDFDocument.h"
#include "PDFPages.h"
#include "QtCanvas.h"
#include "RichLayout.h"
#include "RtfReader.h"
#include "Streams.h"
#include "ToolOutput.h"

namespace {

const std::filesystem::path kFixtures = std::filesystem::path(ZP_TEST_DIR) / "../fixtures/shaping";

struct TLine {
  const char* name;
  int top, bottom;   // rows of the line at 96 dpi
  const char* text;  // as written, in logical order
};
// The text boxes stand 1.4 cm apart from 0.2 cm down; each 20 pt line within its box.
const TLine kLines[] = {
    {"Hebrew", 8, 50, "שלום עולם"},
    {"Arabic, joined, with the lam-alef ligature", 60, 103, "مرحبا بالعالم لا"},
    {"Latin, Hebrew and numbers", 113, 156, "abc שלום 123 עולם"},
    {"Greek", 166, 209, "Ελληνικά αβγδ"},
};

// The inked columns of a band of rows (a pixel darker than mid-grey is ink).
std::vector<bool> InkedColumns(const QImage& image, int top, int bottom) {
  std::vector<bool> out(size_t(image.width()), false);
  for (int y = std::max(0, top); y < bottom && y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qGray(image.pixel(x, y)) < 128) out[size_t(x)] = true;
  return out;
}
std::vector<bool> InkedColumns(const QImage& image, const TLine& line) {
  return InkedColumns(image, line.top, line.bottom);
}

// The share of a line's inked columns that are inked on one side only with no ink beside them
// on the other: the gaps between letters stand where the reference has them. Renderers smooth
// glyphs their own way (a column more or less at an edge); letters in reverse order, unjoined
// or of another width move the gaps. shift moves ours sideways first.
double Difference(const std::vector<bool>& a, const std::vector<bool>& ours, int shift = 0) {
  std::vector<bool> b(a.size(), false);
  for (size_t x = 0; x < b.size(); ++x) {
    const ptrdiff_t at = ptrdiff_t(x) + shift;
    b[x] = at >= 0 && size_t(at) < ours.size() && ours[size_t(at)];
  }
  int inked = 0, differing = 0;
  for (size_t x = 0; x < a.size(); ++x) {
    inked += a[x];
    if (a[x] != b[x]) {
      const std::vector<bool>& other = a[x] ? b : a;
      differing += !((x > 0 && other[x - 1]) || (x + 1 < other.size() && other[x + 1]));
    }
  }
  return inked > 0 ? double(differing) / inked : 1;
}
double Difference(const QImage& reference, const QImage& ours, const TLine& line) {
  return Difference(InkedColumns(reference, line), InkedColumns(ours, line));
}

struct TDrawn : TDrawnBothWays {
  QImage reference;
};

TDrawn Draw(const TTempDir& dir, const std::string& name) {
  TDrawn d;
  d.reference = QImage(QString::fromStdString((kFixtures / (name + ".png")).string()))
                    .convertToFormat(QImage::Format_RGB32);
  static_cast<TDrawnBothWays&>(d) =
      DrawBothWays(dir, name, ReadFileBytes((kFixtures / (name + ".emf")).string()),
                   d.reference.width(), d.reference.height());
  return d;
}

}  // namespace

TEST(Shaping, RightToLeftAndJoinedTextLooksLikeLibreOfficesRendering) {
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "poppler's pdftoppm is not installed";
  TTempDir dir;
  const TDrawn d = Draw(dir, "bidi");
  ASSERT_FALSE(d.reference.isNull()) << "the fixture is in " << kFixtures;
  // pdftoppm rounds the page's size up to whole pixels.
  ASSERT_LE(std::abs(d.pdfPage.width() - d.reference.width()), 1);
  for (const TLine& line : kLines) {
    EXPECT_LT(Difference(d.reference, d.preview, line), 0.03) << line.name << ": the preview";
    EXPECT_LT(Difference(d.reference, d.pdfPage, line), 0.03) << line.name << ": the PDF";
    EXPECT_LT(Difference(d.preview, d.pdfPage, line), 0.03) << line.name << ": preview and PDF";
  }
}

// What poppler reads from a page, without the direction controls it puts around runs and with
// blanks collapsed, line by line.
std::vector<std::string> ReadLines(const std::string& pdf) {
  const TToolResult read = RunTool("pdftotext " + Quote(pdf) + " -");
  EXPECT_EQ(read.status, 0) << read.out;
  std::u16string text = Utf8ToUtf16(read.out), clean;
  for (char16_t c : text)
    if (!(c >= 0x202A && c <= 0x202E) && c != 0x200E && c != 0x200F && c != u'\f') clean += c;
  std::vector<std::string> lines;
  std::string line;
  for (char c : Utf16ToUtf8(clean) + "\n") {
    if (c == '\n') {
      while (!line.empty() && line.back() == ' ') line.pop_back();
      if (!line.empty()) lines.push_back(line);
      line.clear();
    } else if (c != ' ' || (!line.empty() && line.back() != ' ')) {
      line += c;
    }
  }
  return lines;
}

TEST(Shaping, PdfTextReadsBackAsLibreOfficesPdfDoes) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler's pdftotext is not installed";
  TTempDir dir;
  const TDrawn d = Draw(dir, "bidi");
  // LibreOffice's own PDF of the drawing: the characters, ligatures and joining forms read as
  // the letters written, in the order poppler gives text that mixes directions.
  const std::vector<std::string> theirs = ReadLines((kFixtures / "bidi.pdf").string());
  ASSERT_EQ(theirs.size(), std::size(kLines));
  EXPECT_EQ(ReadLines(d.pdf), theirs);
  // Lines of one direction read as written.
  EXPECT_EQ(theirs[0], kLines[0].text);
  EXPECT_EQ(theirs[3], kLines[3].text);
}

// Text given as glyph ids of the face the record's font resolves to (what a shaping program
// writes): the preview draws it as the PDF does, glyph for glyph where the same text given as
// characters draws.
TEST(Shaping, GlyphIndexTextDrawsInThePreviewAsInThePdf) {
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "poppler's pdftoppm is not installed";
  constexpr int kW = 400, kH = 120;
  TEmfRecorder page({96, 96, kW, kH},
                    TRect{0, 0, MulDiv(kW, 2540, 96) - 1, MulDiv(kH, 2540, 96) - 1});
  TLogFont font;
  font.height = -28;
  font.faceName = u"DejaVu Sans";
  page.SetFont(font);
  page.SetBkMode(TRANSPARENT);
  const std::u16string text = u"Glyphs 42";
  std::u16string ids;
  for (char16_t c : text) ids.push_back(char16_t(page.Font().GlyphOf(c)));
  page.ExtTextOut(20, 10, ETO_GLYPH_INDEX, nullptr, ids);
  page.ExtTextOut(20, 60, 0, nullptr, text);
  TTempDir dir;
  const TDrawnBothWays d = DrawBothWays(dir, "glyphs", page.Finish(), kW, kH);
  const TLine byId{"glyph ids", 10, 50, ""}, byChar{"characters", 60, 100, ""};
  const std::vector<bool> drawn = InkedColumns(d.preview, byId);
  EXPECT_GT(std::count(drawn.begin(), drawn.end(), true), 50) << "the preview drew the glyphs";
  EXPECT_LT(Difference(d.pdfPage, d.preview, byId), 0.03);
  EXPECT_EQ(drawn, InkedColumns(d.preview, byChar));
}

// LibreOffice Writer's RTF (name_writer.rtf), laid out by the rich-text layout onto a report page
// and drawn by the preview and the PDF: each line's letters stand as in Writer's own rendering
// (the lines found by their ink, the layout's margins and line spacing being its own), and the
// PDF's text reads back as Writer's PDF does.
namespace {

void ExpectLinesLikeWriters(const std::string& name, const std::vector<std::string>& lines) {
  const QImage reference =
      QImage(QString::fromStdString((kFixtures / (name + "_writer.png")).string()))
          .convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(reference.isNull()) << "the fixture is in " << kFixtures;
  const int w = reference.width(), h = reference.height();
  const TRichDocument doc = ReadRtf(ReadFileBytes((kFixtures / (name + "_writer.rtf")).string()));
  TTempDir dir;
  const TDrawnBothWays d = DrawBothWays(dir, name, RichTextPage(doc, w, h), w, h);
  const auto theirs = InkedBands(reference);
  ASSERT_EQ(theirs.size(), lines.size());
  for (const QImage* ours : {&d.preview, &d.pdfPage}) {
    const auto bands = InkedBands(*ours);
    ASSERT_EQ(bands.size(), theirs.size()) << (ours == &d.preview ? "preview" : "PDF");
    for (size_t i = 0; i < bands.size(); ++i) {
      const auto a = InkedColumns(reference, theirs[i].first, theirs[i].second);
      const auto b = InkedColumns(*ours, bands[i].first, bands[i].second);
      double best = 1;
      for (int shift = -3; shift <= 3; ++shift) best = std::min(best, Difference(a, b, shift));
      EXPECT_LT(best, 0.03) << lines[i] << (ours == &d.preview ? ", preview" : ", PDF");
    }
  }
  // The text reads back from our PDF as from Writer's.
  EXPECT_EQ(ReadLines(d.pdf), ReadLines((kFixtures / (name + "_writer.pdf")).string()));
}

}  // namespace

// The lines of the pictures above as Writer's paragraphs.
TEST(Shaping, RichTextLinesLookLikeWritersRendering) {
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "poppler's pdftoppm is not installed";
  std::vector<std::string> names;
  for (const TLine& line : kLines) names.push_back(line.name);
  ExpectLinesLikeWriters("bidi", names);
}

// Right-to-left paragraphs (Writer's \rtlpar) whose words are of different formats: plain and
// bold Hebrew words and numbers stand in the line's visual order, right to left, aligned as
// Writer aligns them.
TEST(Shaping, RightToLeftParagraphsOfMixedFormatsLookLikeWritersRendering) {
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "poppler's pdftoppm is not installed";
  ExpectLinesLikeWriters("bidi_rtl", {"a bold word and a number, aligned to the left",
                                      "a bold word with a number in it",
                                      "a bold word and a number, aligned to the right"});
}
