// Tables as tables: cells as boxes in which their paragraphs wrap, rows as tall as their
// tallest cell, merged and shaded cells, borders with their widths and colours, rows that move
// to the next page whole or split when taller than a page; the writer keeps all of it.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Encoding.h"
#include "RecordingCanvas.h"
#include "RichLayout.h"
#include "RtfReader.h"
#include "RtfWriter.h"

namespace {

const std::string kHead =
    "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}"
    "{\\colortbl;\\red255\\green255\\blue255;\\red200\\green30\\blue30;\\red220\\green220\\blue220;"
    "}"
    "\\f0\\fs20 ";

// Where each drawn text lands: its position (twips) and text.
struct TDrawn {
  int32_t x = 0, y = 0;
  std::string text;
};
std::vector<TDrawn> DrawnTexts(const TRecordingCanvas& canvas) {
  std::vector<TDrawn> out;
  for (const std::string& line : canvas.Log) {
    if (!line.starts_with("ExtTextOut ")) continue;
    TDrawn d;
    std::istringstream in(line.substr(11));
    in >> d.x >> d.y;
    const size_t a = line.find('\''), b = line.rfind('\'');
    d.text = line.substr(a + 1, b - a - 1);
    out.push_back(d);
  }
  return out;
}

// Every piece of every cell line lies inside its cell's box, and the box inside [lo, hi].
void ExpectInsideCells(const TLayoutLine& row, double lo, double hi) {
  ASSERT_TRUE(row.IsRow());
  for (const TLayoutCell& cell : row.cells) {
    EXPECT_GE(cell.left, lo - 0.5);
    EXPECT_LE(cell.right, hi + 0.5);
  }
  for (const TLayoutLine& line : row.cellLines) {
    ASSERT_GE(line.cell, 0);
    const TLayoutCell& cell = row.cells[size_t(line.cell)];
    EXPECT_LE(line.top + line.height, row.height);
    for (const TLayoutPiece& piece : line.pieces) {
      if (piece.kind != TLayoutPiece::Text) continue;
      // The right edge of the last glyph that shows (trailing spaces may hang).
      double at = piece.x, inked = piece.x;
      for (size_t u = 0; u < piece.text.size(); ++u) {
        at += piece.advances[u];
        if (piece.text[u] != u' ') inked = at;
      }
      EXPECT_GE(piece.x, cell.left) << Utf16ToUtf8(piece.text);
      EXPECT_LE(inked, cell.right + 0.5) << Utf16ToUtf8(piece.text);
    }
  }
}

}  // namespace

// Each cell is a box of its \cellx width less the gaps; its paragraphs wrap inside it, a \line
// stays in its cell, the row is as tall as its tallest cell; alignment set in a group that
// ends its paragraph before the cell mark (as pandoc writes) is kept, with no empty paragraph
// added.
TEST(RichTables, CellsWrapInTheirBoxes) {
  const TRichDocument doc =
      ReadRtf(kHead +
              "\\trowd\\trgaph100\\cellx2000\\cellx3000\\cellx6000 "
              "{{\\pard\\intbl\\qc Centred here\\par}\\cell}"
              "\\pard\\intbl one\\line two\\cell "
              "\\pard\\intbl A long text that has to wrap over several lines inside its own "
              "cell and never runs into its neighbour or off the paper.\\par Second paragraph "
              "of the cell.\\cell\\row\\pard After.\\par}");
  const auto& p = doc.Paragraphs();
  ASSERT_EQ(p.size(), 5u);
  EXPECT_EQ(p[0].format->alignment, PFA_CENTER);
  EXPECT_EQ(p[0].Text(), u"Centred here");
  EXPECT_EQ(p[0].format->cell, 0);
  EXPECT_EQ(p[1].format->cell, 1);
  EXPECT_EQ(p[2].format->cell, 2);
  EXPECT_FALSE(p[2].format->cellEnd);
  EXPECT_EQ(p[3].format->cell, 2);
  EXPECT_TRUE(p[3].format->cellEnd && p[3].format->rowEnd);
  EXPECT_FALSE(p[4].format->InTable());
  EXPECT_EQ(Utf16ToUtf8(doc.PlainText()),
            "Centred here\tone\r\ntwo\tA long text that has to wrap over several lines inside "
            "its own cell and never runs into its neighbour or off the paper.\r\nSecond "
            "paragraph of the cell.\r\nAfter.");

  const auto lines = LayoutParagraph(doc, 0, 9000);
  ASSERT_EQ(lines.size(), 1u);
  const TLayoutLine& row = lines[0];
  EXPECT_EQ(row.paragraph, 0u);
  EXPECT_EQ(row.lastParagraph, 3u);
  ASSERT_EQ(row.cells.size(), 3u);
  ExpectInsideCells(row, 0, 9000);
  std::vector<int> perCell(3, 0);
  int32_t tallest = 0;
  for (const TLayoutLine& l : row.cellLines) {
    ++perCell[size_t(l.cell)];
    tallest = std::max(tallest, l.top + l.height);
  }
  EXPECT_EQ(perCell[0], 1);
  EXPECT_EQ(perCell[1], 2);  // "one", and "two" after the \line, in the same cell
  EXPECT_GE(perCell[2], 4);
  EXPECT_EQ(row.height, tallest);
  // The centred text's middle is the cell's middle.
  const TLayoutLine& centred = row.cellLines[0];
  const TLayoutPiece& piece = centred.pieces.front();
  EXPECT_NEAR(piece.x + centred.width / 2, 1000, 2);
  // "two" starts at the second cell's text edge, under "one".
  EXPECT_NEAR(row.cellLines[2].pieces.front().x, 2100, 1);
  EXPECT_EQ(row.cellLines[2].pieces.front().text, u"two");
}

// Merged cells span their neighbours, shading and borders come with their widths and colours
// (white borders are white), a centred row stands in the middle, a row wider than the text
// area is narrowed to it for print and kept for a window.
TEST(RichTables, MergedShadedBorderedCentred) {
  const TRichDocument doc =
      ReadRtf(kHead +
              "\\trowd\\trqc\\trgaph50\\clmgf\\clcbpat3\\cellx2000\\clmrg\\cellx4000"
              "\\clbrdrt\\brdrs\\brdrw40\\brdrcf2\\clbrdrb\\brdrs\\brdrw15\\brdrcf1\\cellx5000 "
              "\\pard\\intbl Spanning two\\cell\\pard\\intbl\\cell\\pard\\intbl c\\cell\\row}");
  const TRichRow& def = *doc.Paragraphs()[0].format->row.row;
  ASSERT_EQ(def.cells.size(), 3u);
  EXPECT_TRUE(def.cells[0].shaded);
  EXPECT_EQ(def.cells[0].shading, RGBColor(220, 220, 220));
  EXPECT_EQ(def.cells[0].merge, kMergeFirst);
  EXPECT_EQ(def.cells[1].merge, kMergeNext);
  EXPECT_EQ(def.cells[2].borders[kSideTop].width, 40);
  EXPECT_EQ(def.cells[2].borders[kSideTop].color, RGBColor(200, 30, 30));
  EXPECT_EQ(def.cells[2].borders[kSideBottom].color, RGBColor(255, 255, 255));
  EXPECT_EQ(def.alignment, PFA_CENTER);

  const TLayoutLine row = LayoutParagraph(doc, 0, 9000).at(0);
  ASSERT_EQ(row.cells.size(), 2u);  // the merged pair is one box
  EXPECT_NEAR(row.cells[0].left, (9000 - 5000) / 2.0, 0.5);
  EXPECT_NEAR(row.cells[0].right - row.cells[0].left, 4000, 0.5);
  ExpectInsideCells(row, 0, 9000);

  // Drawn: the shading under the first box, the borders in their colours inside the third.
  TRecordingCanvas canvas;
  TFormatRange fr;
  fr.canvas = &canvas;
  fr.rc = TRect{0, 0, 9000, 5000};
  FormatRange(doc, fr, true);
  std::string log;
  for (const std::string& l : canvas.Log) log += l + "\n";
  EXPECT_NE(log.find("color=#DCDCDC"), std::string::npos) << log;
  EXPECT_NE(log.find("color=#1E1EC8"), std::string::npos) << log;
  EXPECT_NE(log.find("color=#FFFFFF"), std::string::npos) << log;

  // Too wide for 3000 twips: narrowed for a page; a window keeps the row's own width.
  const TLayoutLine narrow = LayoutParagraph(doc, 0, 3000).at(0);
  ExpectInsideCells(narrow, -50, 3050);
  const TLayoutLine wide = LayoutParagraph(doc, 0, 3000, 0, INT32_MAX, false).at(0);
  EXPECT_NEAR(wide.cells.back().right - wide.cells.front().left, 5000, 0.5);
}

// A row that does not fit moves to the next page whole; a row taller than a page prints what
// fits and goes on on the next, every character drawn once, none below the page.
TEST(RichTables, RowsMoveWholeOrSplitWhenTallerThanAPage) {
  std::string rtf = kHead + "Before the table.\\par ";
  std::string words;
  for (int i = 0; i < 60; ++i) words += "word" + std::to_string(i) + " ";
  for (int r = 0; r < 3; ++r)
    rtf += "\\trowd\\cellx1500\\cellx3000 \\pard\\intbl row" + std::to_string(r) +
           " left\\cell\\pard\\intbl " + (r == 1 ? words : std::string("short")) + "\\cell\\row ";
  rtf += "\\pard After.}";
  const TRichDocument doc = ReadRtf(rtf);
  const int32_t length = int32_t(doc.Length());
  const int32_t pageHeight = 1800;

  std::vector<std::string> drawn;
  int32_t cp = 0;
  int pages = 0;
  TLayoutCache cache;
  while (cp < length && pages < 50) {
    TRecordingCanvas canvas;
    TFormatRange fr;
    fr.canvas = &canvas;
    fr.rc = TRect{0, 0, 3000, pageHeight};
    fr.cpMin = cp;
    fr.pageHeight = pageHeight;
    TFormatRange measure = fr;
    measure.canvas = nullptr;
    const int32_t measured = FormatRange(doc, measure, false, &cache);
    const int32_t next = FormatRange(doc, fr, true, &cache);
    EXPECT_EQ(measured, next);
    ASSERT_GT(next, cp) << "no progress";
    EXPECT_LE(fr.rc.Bottom, pageHeight);
    for (const TDrawn& d : DrawnTexts(canvas)) {
      EXPECT_LE(d.y, pageHeight);
      drawn.push_back(d.text);
    }
    cp = next;
    ++pages;
  }
  // Every word once, in the order of the text.
  std::string all;
  for (const std::string& t : drawn) all += t;
  std::string expected;
  for (char16_t c : doc.Text())
    if (c != u'\r' && c != u' ') expected += char(c);
  std::string got;
  for (char c : all)
    if (c != ' ') got += c;
  EXPECT_EQ(got, expected);
  EXPECT_GE(pages, 3);

  // The short first row does not fit under a tall text: it moves on whole.
  std::string tall = kHead;
  for (int i = 0; i < 7; ++i) tall += "Line " + std::to_string(i) + "\\par ";
  tall +=
      "\\trowd\\cellx1500\\cellx3000 \\pard\\intbl a\\par b\\par c\\cell\\pard\\intbl "
      "d\\cell\\row}";
  const TRichDocument doc2 = ReadRtf(tall);
  TFormatRange fr;
  fr.rc = TRect{0, 0, 3000, 1800};
  fr.pageHeight = 1800;
  const int32_t next = FormatRange(doc2, fr, false);
  EXPECT_EQ(next, int32_t(doc2.PositionOf(7)));  // the row's first character
}

// Writer's vertically merged cell (its fixture merged.rtf: "Tall merged" over two rows) is one
// box on the page: no line across it where its rows meet, as Writer shows it, while the cells
// beside it keep theirs, and the merge's last cell closes it at its bottom.
TEST(RichTables, NoLineAcrossAVerticalMerge) {
  std::ifstream in(std::string(ZP_SOURCE_DIR) + "/tests/fixtures/rtf/writer/merged.rtf",
                   std::ios::binary);
  std::stringstream rtf;
  rtf << in.rdbuf();
  const TRichDocument doc = ReadRtf(rtf.str());
  TRecordingCanvas canvas;
  TFormatRange fr;
  fr.canvas = &canvas;
  fr.rc = TRect{0, 0, 9638, 20000};
  ASSERT_EQ(FormatRange(doc, fr, true), int32_t(doc.Length()));

  std::map<std::string, TDrawn> words;
  for (const TDrawn& d : DrawnTexts(canvas)) words.emplace(d.text, d);
  for (const char* w : {"Tall merged", "Item", "White borders", "Quantity 12"})
    ASSERT_TRUE(words.count(w)) << w;
  // The rows meet between "Item" and "White borders"; the merged column lies left of "Item".
  const int32_t upper = words["Item"].y, lower = words["White borders"].y;
  const int32_t mergedLeft = words["Tall merged"].x, mergedRight = words["Item"].x - 100;
  auto lineAcross = [&](int32_t x, int32_t top, int32_t bottom) {
    for (const std::string& line : canvas.Log) {
      if (!line.starts_with("Rectangle ")) continue;
      TRect r;
      std::istringstream(line.substr(10)) >> r.Left >> r.Top >> r.Right >> r.Bottom;
      if (r.Right - r.Left > 2 * (r.Bottom - r.Top) && r.Left <= x && r.Right >= x &&
          r.Top > top && r.Bottom < bottom)
        return true;
    }
    return false;
  };
  const int32_t mid = (mergedLeft + mergedRight) / 2;
  EXPECT_FALSE(lineAcross(mid, upper, lower)) << "a line across the merged cell";
  EXPECT_TRUE(lineAcross(words["Item"].x + 50, upper, lower)) << "the cell beside it";
  EXPECT_TRUE(lineAcross(mid, lower, lower + 1000)) << "the merge's own bottom";
}

// Written and read back, a table is the same table: cells, edges, merging, shading, borders,
// padding, alignment, and the paragraphs of each cell.
TEST(RichTables, WriterKeepsTables) {
  const TRichDocument doc =
      ReadRtf(kHead +
              "\\trowd\\trqr\\trgaph50\\trleft-50\\trrh400\\trpaddl80\\trpaddfl3"
              "\\clvmgf\\clcbpat3\\clpadr30\\cellx2000"
              "\\clbrdrl\\brdrs\\brdrw20\\brdrcf2\\cellx4000 "
              "\\pard\\intbl\\qr a\\par b\\cell\\pard\\intbl c\\cell\\row"
              "\\trowd\\clvmrg\\cellx2000\\cellx4000 \\pard\\intbl\\cell\\pard\\intbl d\\cell\\row"
              "\\pard\\page After\\par}");
  const std::string rtf = WriteRtf(doc);
  const TRichDocument again = ReadRtf(rtf);
  ASSERT_EQ(again.Paragraphs().size(), doc.Paragraphs().size()) << rtf;
  for (size_t p = 0; p < doc.Paragraphs().size(); ++p)
    EXPECT_EQ(again.Paragraphs()[p].format, doc.Paragraphs()[p].format) << p << "\n" << rtf;
  EXPECT_EQ(again.Text(), doc.Text());
  EXPECT_TRUE(doc.Paragraphs()[5].format->pageBreak);
}

// An empty last paragraph of a cell is the cell's own when its \par stands beside the cell
// mark (as Word writes it); only a \par in a group closed before the mark (as pandoc writes it)
// ends the cell's paragraph. Either way the writer's output reads back the same.
TEST(RichTables, EmptyLastParagraphOfACell) {
  const TRichDocument word = ReadRtf(kHead + "\\trowd\\cellx2000 \\pard\\intbl a\\par\\cell\\row}");
  ASSERT_EQ(word.Paragraphs().size(), 2u);
  EXPECT_EQ(word.Paragraphs()[1].Text(), u"");
  EXPECT_TRUE(word.Paragraphs()[1].format->cellEnd);
  const TRichDocument pandoc =
      ReadRtf(kHead + "\\trowd\\cellx2000 {{\\pard\\intbl a\\par}\\cell}\\intbl\\row}");
  ASSERT_EQ(pandoc.Paragraphs().size(), 1u);
  EXPECT_TRUE(pandoc.Paragraphs()[0].format->cellEnd && pandoc.Paragraphs()[0].format->rowEnd);
  for (const TRichDocument* doc : {&word, &pandoc}) {
    const TRichDocument again = ReadRtf(WriteRtf(*doc));
    EXPECT_EQ(again.Paragraphs(), doc->Paragraphs());
  }
}
