// RTF as other programs write it: LibreOffice Writer's files (made by
// tests/fixtures/rtf/make_fixtures.py, with Writer's own plain-text export of the same document
// as the reference) and hand-written WordPad- and Word-97-style files. Each must read as the
// writing program shows it: the text, the list labels, the pictures, the table cells.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "CodePages.h"
#include "Encoding.h"
#include "RichLayout.h"
#include "RtfReader.h"
#include "RtfWriter.h"

namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Fixture(const std::string& name) {
  return std::string(ZP_SOURCE_DIR) + "/tests/fixtures/rtf/" + name;
}

std::string Trim(std::string s) {
  if (s.rfind("\xEF\xBB\xBF", 0) == 0) s.erase(0, 3);
  const size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// The lines a plain-text export shows: each paragraph with its list label and a space before
// it (a table cell's paragraphs too, each on a line of its own), no pictures.
std::vector<std::string> ShownLines(const TRichDocument& doc) {
  std::vector<std::string> lines;
  for (const TRichParagraph& para : doc.Paragraphs()) {
    std::u16string text;
    for (const TRichRun& run : para.runs)
      if (run.object < 0) text += run.text;
    const TRichListMarker& m = para.format->marker;
    if (m.numbering != PFN_NONE) text = m.text + u" " + text;
    lines.push_back(Trim(Utf16ToUtf8(text)));
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

std::vector<std::string> ReferenceLines(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream in(Slurp(path));
  for (std::string line; std::getline(in, line);) lines.push_back(Trim(line));
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

}  // namespace

// Every fixture's text, labels included, is what the writing program's text export shows.
TEST(RtfFixtures, TextAsTheWritingProgramShowsIt) {
  for (const char* name : {"writer/lists", "writer/pictures", "writer/table", "writer/spacing",
                           "writer/languages", "hand/wordpad", "hand/word97"}) {
    SCOPED_TRACE(name);
    const std::string rtf = Slurp(Fixture(std::string(name) + ".rtf"));
    ASSERT_FALSE(rtf.empty());
    EXPECT_EQ(ShownLines(ReadRtf(rtf)), ReferenceLines(Fixture(std::string(name) + ".txt")));
  }
}

// Pictures stored as drawing shapes show where they are anchored, at the shape's size, and only
// the shape's own picture (not its fill); the Word-97 picture comes from \shppict, not from its
// metafile twin.
TEST(RtfFixtures, ShapePicturesAreRead) {
  const TRichDocument doc = ReadRtf(Slurp(Fixture("writer/pictures.rtf")));
  ASSERT_EQ(doc.Objects().size(), 2u);
  const TRichObject& inlined = doc.Objects()[0];
  EXPECT_EQ(inlined.format, TPictureFormat::Png);
  EXPECT_EQ(inlined.widthTwips, 575);  // 0.4 inch, from the shape's bounds
  EXPECT_EQ(inlined.heightTwips, 287);
  EXPECT_EQ(inlined.pictureWidth, 40);
  EXPECT_EQ(inlined.rtf.rfind("{\\shp", 0), 0u);
  EXPECT_EQ(doc.Objects()[1].widthTwips, 431);
  EXPECT_EQ(doc.Objects()[1].pictureWidth, 30);
  // Each stands in its own paragraph's text.
  EXPECT_EQ(doc.Paragraphs()[0].Text(), u"Look at the picture \uFFFC inline.");
  EXPECT_EQ(doc.Paragraphs()[1].Text(), u"\uFFFCA picture anchored to this paragraph.");
  // The group is kept whole: read again it gives the same picture.
  const TRichDocument again = ReadRtf("{\\rtf1 " + inlined.rtf + "}");
  ASSERT_EQ(again.Objects().size(), 1u);
  EXPECT_EQ(again.Objects()[0].picture, inlined.picture);

  const TRichDocument word = ReadRtf(Slurp(Fixture("hand/word97.rtf")));
  ASSERT_EQ(word.Objects().size(), 1u);
  EXPECT_EQ(word.Objects()[0].format, TPictureFormat::Png);
  EXPECT_EQ(word.Objects()[0].widthTwips, 300);
}

// List labels come from the list table when no \listtext gives them: kinds, start values,
// levels counting on and restarting, the bullet font of a level.
TEST(RtfFixtures, ListTableLabels) {
  const TRichDocument doc = ReadRtf(Slurp(Fixture("hand/word97.rtf")));
  const auto& p = doc.Paragraphs();
  ASSERT_GE(p.size(), 10u);
  EXPECT_EQ(p[1].format->marker.numbering, PFN_BULLET);
  EXPECT_EQ(p[1].format->marker.format.faceName, "Symbol");
  EXPECT_EQ(p[4].format->marker.numbering, PFN_ARABIC);
  EXPECT_EQ(p[4].format->leftIndent, 720);
  EXPECT_EQ(p[4].format->firstIndent, -360);
  EXPECT_EQ(p[9].format->marker.format.faceName, "Wingdings");
  // Writer's lists: every label as its \listtext gives it, numbering kinds told apart.
  const TRichDocument writer = ReadRtf(Slurp(Fixture("writer/lists.rtf")));
  for (const TRichParagraph& para : writer.Paragraphs()) {
    const std::u16string& label = para.format->marker.text;
    if (label == u"\u2022" || label == u"\u25E6") {
      EXPECT_EQ(para.format->marker.numbering, PFN_BULLET);
    } else if (!label.empty()) {
      EXPECT_EQ(para.format->marker.numbering, PFN_ARABIC) << Utf16ToUtf8(label);
    }
  }
  // Without \listtext (a reader that drops it sees the same labels from the table).
  std::string stripped = Slurp(Fixture("writer/lists.rtf"));
  for (size_t at; (at = stripped.find("{\\listtext")) != std::string::npos;)
    stripped.erase(at, stripped.find('}', at) + 1 - at);
  EXPECT_EQ(ShownLines(ReadRtf(stripped)), ReferenceLines(Fixture("writer/lists.txt")));
}

// Explicit \fcharset0 is Western in a document of another code page; a font without \fcharset
// takes the document's code page.
TEST(RtfFixtures, ExplicitWesternCharsetToldApartFromMissingOne) {
  const TRichDocument doc = ReadRtf(Slurp(Fixture("hand/wordpad.rtf")));
  EXPECT_EQ(Utf16ToUtf8(doc.Paragraphs()[0].Text()),
            "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 caf\xC3\xA9 "
            "\xD0\xB9\xD0\xBB\xD0\xBA");
}

// Tables: every row's cells at their \cellx edges, with the borders the file asks for and each
// cell's paragraphs aligned as they say; the layout puts each cell's text inside its cell.
TEST(RtfFixtures, TableCellsAtTheirEdges) {
  const TRichDocument doc = ReadRtf(Slurp(Fixture("writer/table.rtf")));
  const auto& p = doc.Paragraphs();
  ASSERT_GE(p.size(), 10u);
  ASSERT_TRUE(p[1].format->InTable());
  const TRichRow& header = *p[1].format->row.row;
  ASSERT_EQ(header.cells.size(), 3u);
  EXPECT_EQ(header.cells[0].right, 1440);
  EXPECT_EQ(header.cells[1].right, 3600);
  EXPECT_EQ(header.cells[2].right, 7200);
  for (const TRichCell& cell : header.cells)
    for (const TRichBorder& side : cell.borders) {
      EXPECT_GT(side.width, 0);
      EXPECT_EQ(side.color, RGBColor(0, 0, 0));
    }
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(p[size_t(1 + k)].format->cell, k);
    EXPECT_TRUE(p[size_t(1 + k)].format->cellEnd);
  }
  EXPECT_TRUE(p[3].format->rowEnd);
  EXPECT_EQ(p[3].format->alignment, PFA_RIGHT);
  EXPECT_EQ(p[3].Text(), u"Mass");
  EXPECT_NE(doc.PlainText().find(u"Name\tSymbol\tMass\r\nHydrogen\tH\t1.008"),
            std::u16string::npos);

  const TRichDocument word = ReadRtf(Slurp(Fixture("hand/word97.rtf")));
  size_t first = 0;
  while (first < word.Paragraphs().size() && !word.Paragraphs()[first].format->InTable()) ++first;
  ASSERT_LT(first + 2, word.Paragraphs().size());
  const TRichRow& row = *word.Paragraphs()[first].format->row.row;
  ASSERT_EQ(row.cells.size(), 3u);
  auto sides = [](const TRichCell& c) {
    std::string s;
    for (const char* n : {"l", "t", "r", "b"})
      if (c.borders[size_t(std::string("ltrb").find(n))].width > 0) s += n;
    return s;
  };
  EXPECT_EQ(sides(row.cells[0]), "ltb");
  EXPECT_EQ(sides(row.cells[1]), "b");
  EXPECT_EQ(sides(row.cells[2]), "");
  EXPECT_EQ(word.Paragraphs()[first + 1].format->alignment, PFA_CENTER);
  EXPECT_EQ(row.gap, 108);
  EXPECT_EQ(row.left, -108);

  // Laid out: each cell's text starts inside its own cell; right-aligned text ends at its
  // cell's right edge less the gap.
  const auto lines = LayoutParagraph(word, first, 9000);
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_TRUE(lines[0].IsRow());
  std::vector<const TLayoutPiece*> texts;
  for (const TLayoutLine& l : lines[0].cellLines)
    for (const TLayoutPiece& piece : l.pieces)
      if (piece.kind == TLayoutPiece::Text) texts.push_back(&piece);
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_NEAR(texts[0]->x, 0, 1);  // the row starts 108 left of the margin: text at 0
  EXPECT_NEAR(texts[1]->x + texts[1]->width / 2, (2000 + 4000) / 2.0, 2);
  EXPECT_NEAR(texts[2]->x + texts[2]->width, 6000 - 108, 2);
}

// Line spacing, raised and lowered text, small capitals as the files give them.
TEST(RtfFixtures, SpacingRaisedTextAndSmallCaps) {
  const TRichDocument doc = ReadRtf(Slurp(Fixture("writer/spacing.rtf")));
  const auto& p = doc.Paragraphs();
  EXPECT_EQ(p[0].format->lineSpacing, 360);
  EXPECT_TRUE(p[0].format->lineMultiple);
  EXPECT_EQ(p[1].format->lineSpacing, -720);
  EXPECT_FALSE(p[1].format->lineMultiple);
  EXPECT_EQ(p[2].format->lineSpacing, 576);
  EXPECT_TRUE(p[4].runs[0].format->Has(CFE_SMALLCAPS));

  // Laid out: exactly 720 per line, at least 576, one and a half times the single line.
  const int32_t width = 4000;
  const auto single = LayoutParagraph(doc, 4, width);
  const auto half = LayoutParagraph(doc, 0, width);
  ASSERT_GE(half.size(), 2u);
  EXPECT_NEAR(half[1].height, single[0].height * 1.5, 2);
  for (const TLayoutLine& line : LayoutParagraph(doc, 1, width)) EXPECT_EQ(line.height, 720);
  for (const TLayoutLine& line : LayoutParagraph(doc, 2, width)) EXPECT_EQ(line.height, 576);

  const TRichDocument word = ReadRtf(Slurp(Fixture("hand/word97.rtf")));
  const TRichParagraph* text = nullptr;
  for (const TRichParagraph& para : word.Paragraphs())
    if (para.Text().rfind(u"x2", 0) == 0) text = &para;
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->runs.at(1).text, u"2");
  EXPECT_EQ(text->runs.at(1).format->offset, 60);
  EXPECT_EQ(text->runs.at(3).format->offset, -60);
  EXPECT_EQ(text->format->lineSpacing, -480);
}

// What the control saves keeps what these files hold: read back, every paragraph has its text,
// its label, its line spacing and its table cells again.
TEST(RtfFixtures, WrittenBackAndReadAgainTheSame) {
  for (const char* name :
       {"writer/lists", "writer/pictures", "writer/table", "writer/spacing", "writer/languages",
        "writer/merged", "writer/tabs", "writer/notes", "writer/breaks", "hand/wordpad",
        "hand/word97", "other/pandoc", "other/abiword"}) {
    SCOPED_TRACE(name);
    const TRichDocument doc = ReadRtf(Slurp(Fixture(std::string(name) + ".rtf")));
    const TRichDocument again = ReadRtf(WriteRtf(doc));
    EXPECT_EQ(again.Text(), doc.Text());
    EXPECT_EQ(again.Objects().size(), doc.Objects().size());
    ASSERT_EQ(again.Paragraphs().size(), doc.Paragraphs().size());
    for (size_t p = 0; p < doc.Paragraphs().size(); ++p) {
      const TRichParaFormat &a = again.Paragraphs()[p].format, &b = doc.Paragraphs()[p].format;
      EXPECT_EQ(a.marker.text, b.marker.text) << p;
      EXPECT_EQ(a.lineSpacing, b.lineSpacing) << p;
      EXPECT_EQ(a.lineMultiple, b.lineMultiple) << p;
      EXPECT_EQ(a.row, b.row) << p;
      EXPECT_EQ(a.cell, b.cell) << p;
      EXPECT_EQ(a.cellEnd, b.cellEnd) << p;
      EXPECT_EQ(a.rowEnd, b.rowEnd) << p;
      EXPECT_EQ(a.alignment, b.alignment) << p;
      EXPECT_EQ(a.tabs, b.tabs) << p;
      EXPECT_EQ(a.tabKinds, b.tabKinds) << p;
      EXPECT_EQ(a.pageBreak, b.pageBreak) << p;
    }
  }
}

// Writer's double strike-through and words-only underline are read as such (beside its single
// strike) and written back so that they read again the same.
TEST(RtfFixtures, DoubleStrikeAndWordUnderlineReadAndWrittenBack) {
  const TRichDocument doc = ReadRtf(Slurp(Fixture("writer/effects.rtf")));
  const TRichDocument again = ReadRtf(WriteRtf(doc));
  struct TCase {
    const char* word;
    bool struck, doubled;
    uint8_t underline;
  };
  const TCase cases[] = {{"twice", true, true, CFU_UNDERLINENONE},
                         {"once", true, false, CFU_UNDERLINENONE},
                         {"words", false, false, CFU_UNDERLINEWORD}};
  for (const TRichDocument* d : {&doc, &again})
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(c.word) + (d == &doc ? ", as read" : ", written back"));
      const size_t at = d->Text().find(Utf8ToUtf16(c.word));
      ASSERT_NE(at, std::u16string::npos);
      const TRichCharFormat f = d->FormatAt(at + 1);
      EXPECT_EQ(f.Has(CFE_STRIKEOUT), c.struck);
      EXPECT_EQ(f.Has(CFE_STRIKEOUT) && f.doubleStrike, c.doubled);
      EXPECT_EQ(f.IsUnderlined() ? f.underlineType : uint8_t(CFU_UNDERLINENONE), c.underline);
    }
  // Plain text after a double strike is struck by neither kind.
  const TRichDocument ended = ReadRtf(WriteRtf(ReadRtf("{\\rtf1 {\\striked1 a}b}")));
  EXPECT_TRUE(ended.FormatAt(0).doubleStrike);
  EXPECT_FALSE(ended.FormatAt(1).Has(CFE_STRIKEOUT));
}

// Text in a symbol font reads back as it was written: codes the font maps (plain letters too)
// are written as the font's codes, the rest (a Latin letter given as Unicode) as Unicode.
TEST(RtfFixtures, SymbolFontTextWrittenBackTheSame) {
  const TRichDocument doc = ReadRtf(
      "{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset2 Symbol;}{\\f2\\fcharset2 Wingdings;}}"
      "\\f1 caf\\'e9 \\'b7\\u183?\\u-3856?\\'80\\u97?\\'5c\\{\\f2\\'a7\\'fc\\'41}");
  EXPECT_EQ(doc.Text(),
            u"\u03C7\u03B1\u03C6\u23A1 \u2022\u00B7\uF0F0\uF080a\u2234{\u25AA\u2713\uF041");
  const std::string written = WriteRtf(doc);
  EXPECT_EQ(ReadRtf(written).Text(), doc.Text()) << written;
}

// Letters in a Symbol run read as the font's characters whether written plain or escaped, and a
// section mark ends a paragraph only where one is open: as Writer reads the same file. Its text
// export shows a symbol font's codes from the private range; Symbol is the file's only symbol
// font.
TEST(RtfFixtures, SymbolLettersAndSectionsAsWriterReadsThem) {
  std::vector<std::string> expected;
  for (const std::string& line : ReferenceLines(Fixture("hand/symbol_sections.txt"))) {
    std::u16string text = Utf8ToUtf16(line);
    for (char16_t& c : text)
      if (c >= 0xF020 && c <= 0xF0FF) c = SymbolFontChar("Symbol", uint8_t(c - 0xF000));
    expected.push_back(Utf16ToUtf8(text));
  }
  ASSERT_EQ(expected.size(), 7u);
  const TRichDocument doc = ReadRtf(Slurp(Fixture("hand/symbol_sections.rtf")));
  EXPECT_EQ(ShownLines(doc), expected);
  EXPECT_EQ(ShownLines(ReadRtf(WriteRtf(doc))), expected);
}

namespace {

// The words of a text, white space and rules of dashes or bullets left out.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string w; in >> w;) {
    if (w.find_first_not_of("-") == std::string::npos || w == "\xE2\x80\xA2") continue;
    if (w.rfind("\xEF\xBB\xBF", 0) == 0) w.erase(0, 3);
    words.push_back(w);
  }
  return words;
}

std::string ShownText(const TRichDocument& doc, bool labels) {
  std::string out;
  for (const TRichParagraph& para : doc.Paragraphs()) {
    if (labels && para.format->marker.numbering != PFN_NONE)
      out += Utf16ToUtf8(para.format->marker.text) + " ";
    out += Utf16ToUtf8(para.Text()) + "\n";
  }
  return out;
}

}  // namespace

// pandoc's and AbiWord's RTF of one text (a link, a table with a wrapping cell, a numbered list
// with a lettered sub-list): every word as the writing program's own text export gives it, the
// link's text with its target, the table's cells, the labels each program shows.
TEST(RtfFixtures, PandocAndAbiWord) {
  for (const char* name : {"other/pandoc", "other/abiword"}) {
    SCOPED_TRACE(name);
    const TRichDocument doc = ReadRtf(Slurp(Fixture(std::string(name) + ".rtf")));
    // pandoc writes list labels into the text; AbiWord's export leaves them out.
    EXPECT_EQ(Words(ShownText(doc, false)), Words(Slurp(Fixture(std::string(name) + ".txt"))));
    EXPECT_EQ(Utf16ToUtf8(doc.Paragraphs()[0].Text()), "Visit the link text now.");
    EXPECT_EQ(doc.FormatAt(8).link, "https://example.org/page");
    size_t cells = 0;
    for (const TRichParagraph& p : doc.Paragraphs()) cells += p.format->InTable() ? 1 : 0;
    EXPECT_EQ(cells, 9u);
    // Alignment set inside each cell's own group is kept.
    EXPECT_EQ(doc.Paragraphs()[2].format->alignment, PFA_CENTER);
    EXPECT_EQ(doc.Paragraphs()[3].format->alignment, PFA_RIGHT);
  }
  const TRichDocument abi = ReadRtf(Slurp(Fixture("other/abiword.rtf")));
  std::vector<std::string> labels;
  for (const TRichParagraph& p : abi.Paragraphs())
    if (p.format->marker.numbering != PFN_NONE)
      labels.push_back(Utf16ToUtf8(p.format->marker.text));
  EXPECT_EQ(labels, (std::vector<std::string>{"1.", "a.", "b.", "2.", "\xE2\x80\xA2"}));
}

// Writer's merged and shaded cells, tabs with leaders, footnotes and page breaks read as Writer
// shows them; a footnote's text follows its paragraph (Writer's text export leaves it out).
TEST(RtfFixtures, WriterTablesTabsNotesAndBreaks) {
  for (const char* name : {"writer/merged", "writer/tabs", "writer/breaks"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ShownLines(ReadRtf(Slurp(Fixture(std::string(name) + ".rtf")))),
              ReferenceLines(Fixture(std::string(name) + ".txt")));
  }
  const TRichDocument merged = ReadRtf(Slurp(Fixture("writer/merged.rtf")));
  const TRichRow& heading = *merged.Paragraphs()[1].format->row.row;
  EXPECT_EQ(heading.alignment, PFA_CENTER);
  ASSERT_FALSE(heading.cells.empty());
  EXPECT_TRUE(heading.cells[0].shaded);
  EXPECT_EQ(heading.cells[0].shading, RGBColor(0xC0, 0xD8, 0xF0));
  EXPECT_EQ(heading.cells[0].borders[kSideTop].color, RGBColor(0xC0, 0, 0));
  const TRichRow& last = *merged.Paragraphs()[5].format->row.row;
  EXPECT_TRUE(last.cells[0].merge & kVMergeNext);
  EXPECT_EQ(last.cells[1].borders[kSideLeft].color, RGBColor(255, 255, 255));

  const TRichDocument tabs = ReadRtf(Slurp(Fixture("writer/tabs.rtf")));
  EXPECT_EQ(tabs.Paragraphs()[0].format->tabKinds.at(0), kTabRight | (kLeaderDots << 4));
  EXPECT_EQ(tabs.Paragraphs()[2].format->tabKinds.at(0) & 15, kTabDecimal);
  // The marks end at the right stop, on the question's own line.
  const auto line = LayoutParagraph(tabs, 1, 9638);
  ASSERT_EQ(line.size(), 1u);
  EXPECT_NEAR(line[0].pieces.back().x + line[0].pieces.back().width,
              tabs.Paragraphs()[1].format->tabs[0], 1);

  const TRichDocument notes = ReadRtf(Slurp(Fixture("writer/notes.rtf")));
  const std::vector<std::string> reference = ReferenceLines(Fixture("writer/notes.txt"));
  const std::vector<std::string> shown = ShownLines(notes);
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown[0], reference.at(0));
  EXPECT_EQ(Words(shown[1]), (std::vector<std::string>{"1", "At", "sea", "level."}));
  EXPECT_EQ(Words(shown[2]), (std::vector<std::string>{"2", "Pure", "water", "only."}));
  EXPECT_EQ(shown[3], reference.at(1));

  const TRichDocument breaks = ReadRtf(Slurp(Fixture("writer/breaks.rtf")));
  EXPECT_TRUE(breaks.Paragraphs()[0].format->pageBreak);
  EXPECT_TRUE(breaks.Paragraphs()[1].format->pageBreak);
  EXPECT_FALSE(breaks.Paragraphs()[2].format->pageBreak);
}

// Writer's table in a table cell is read as Writer offers it to readers without nested tables:
// each inner row a paragraph of the outer cell, its cells apart (not one run of text), its
// alignment kept; the words in the order of Writer's own text export, and on the page each
// inner row a line of its own inside the outer cell, as Writer prints them.
TEST(RtfFixtures, NestedTableRowsAsLinesOfTheirCell) {
  const TRichDocument doc = ReadRtf(Slurp(Fixture("writer/nested.rtf")));
  std::vector<std::string> ours, theirs;
  for (const std::string& line : ShownLines(doc))
    for (const std::string& w : Words(line)) ours.push_back(w);
  for (const std::string& line : ReferenceLines(Fixture("writer/nested.txt")))
    for (const std::string& w : Words(line)) theirs.push_back(w);
  EXPECT_EQ(ours, theirs);

  const std::vector<std::string> lines = ShownLines(doc);
  const auto north = std::find(lines.begin(), lines.end(), "North\tSouth");
  ASSERT_NE(north, lines.end());
  ASSERT_NE(north + 1, lines.end());
  EXPECT_EQ(north[1], "East\tWest");
  const TRichParaFormat& inner = doc.Paragraphs()[size_t(north - lines.begin())].format;
  EXPECT_TRUE(inner.InTable());
  EXPECT_EQ(inner.cell, 1);
  EXPECT_EQ(inner.alignment, PFA_CENTER);

  // Laid out on Writer's page: both inner rows in the second cell, one under the other.
  const size_t outer = std::find(lines.begin(), lines.end(), "Compass") - lines.begin();
  const TLayoutLine row = LayoutParagraph(doc, outer, 9638).at(0);
  ASSERT_TRUE(row.IsRow());
  std::map<std::string, std::pair<int32_t, int32_t>> at;  // word: line top, cell
  for (const TLayoutLine& l : row.cellLines)
    for (const TLayoutPiece& piece : l.pieces)
      for (const std::string& w : Words(Utf16ToUtf8(piece.text))) at[w] = {l.top, l.cell};
  for (const char* w : {"North", "South", "East", "West"}) EXPECT_EQ(at[w].second, 1) << w;
  EXPECT_EQ(at["North"].first, at["South"].first);
  EXPECT_EQ(at["East"].first, at["West"].first);
  EXPECT_GT(at["East"].first, at["North"].first);
  EXPECT_GT(at["North"].first, at["Points:"].first);
}

// Laid out on the page Writer prints them on, every word of a table is in the column where
// Writer's own PDF shows it, and no glyph leaves its cell or the paper.
TEST(RtfFixtures, TableWordsInWritersColumns) {
  for (const char* name : {"writer/table", "writer/merged"}) {
    SCOPED_TRACE(name);
    const std::string rtf = Slurp(Fixture(std::string(name) + ".rtf"));
    auto number = [&](const std::string& word) {
      std::smatch m;
      const std::regex re("\\\\" + word + "(-?[0-9]+)");
      return std::regex_search(rtf, m, re) ? std::stoi(m[1]) : 0;
    };
    const int32_t left = number("margl"), width = number("paperw") - left - number("margr");
    ASSERT_GT(width, 0);
    const TRichDocument doc = ReadRtf(rtf);

    // Our words and their boxes, in page twips.
    std::map<std::string, std::vector<int>> ours;
    std::map<std::string, size_t> theirs;
    std::vector<std::pair<double, double>> boxes;
    std::string firstWord;
    for (size_t p = 0; p < doc.Paragraphs().size(); ++p) {
      for (const TLayoutLine& row : LayoutParagraph(doc, p, width)) {
        p = row.lastParagraph;
        if (!row.IsRow()) continue;
        const size_t first = boxes.size();
        for (const TLayoutCell& c : row.cells) {
          boxes.emplace_back(left + c.left, left + c.right);
          EXPECT_GE(left + c.left, 0);
          EXPECT_LE(left + c.right, number("paperw"));
        }
        for (const TLayoutLine& l : row.cellLines)
          for (const TLayoutPiece& piece : l.pieces) {
            // No glyph outside its cell (trailing spaces may hang).
            double at = piece.x, inked = piece.x;
            for (size_t u = 0; u < piece.text.size(); ++u) {
              at += piece.advances[u];
              if (piece.text[u] != u' ') inked = at;
            }
            const auto& box = boxes[first + size_t(l.cell)];
            EXPECT_GE(left + piece.x, box.first);
            EXPECT_LE(left + inked, box.second + 0.5);
            for (const std::string& w : Words(Utf16ToUtf8(piece.text))) {
              if (firstWord.empty()) firstWord = w;
              ours[w].push_back(int(first) + l.cell);
            }
          }
      }
    }
    ASSERT_FALSE(boxes.empty());
    // Writer's words between the table's first word and the text after the table.
    const std::string bbox = Slurp(Fixture(std::string(name) + ".bbox.html"));
    const std::regex word(
        "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" "
        "yMax=\"[0-9.]+\">([^<]*)</word>");
    double top = -1, bottom = 1e9;
    for (auto it = std::sregex_iterator(bbox.begin(), bbox.end(), word);
         it != std::sregex_iterator(); ++it) {
      if ((*it)[4] == firstWord && top < 0) top = std::stod((*it)[2]);
      if ((*it)[4] == "After") bottom = std::min(bottom, std::stod((*it)[2]));
    }
    ASSERT_GE(top, 0);
    for (auto it = std::sregex_iterator(bbox.begin(), bbox.end(), word);
         it != std::sregex_iterator(); ++it) {
      const std::string text = (*it)[4];
      const double y = std::stod((*it)[2]);
      if (!ours.count(text) || y < top || y >= bottom) continue;
      const double x0 = std::stod((*it)[1]) * 20, x1 = std::stod((*it)[3]) * 20;
      // Writer prints the word inside a cell where our layout has it.
      bool inside = false;
      for (int box : ours[text])
        inside =
            inside || (x0 >= boxes[size_t(box)].first - 20 && x1 <= boxes[size_t(box)].second + 20);
      EXPECT_TRUE(inside) << text << " at " << x0 << ".." << x1;
      ++theirs[text];
    }
    for (const auto& [text, boxesOf] : ours) EXPECT_EQ(theirs[text], boxesOf.size()) << text;
  }
}
