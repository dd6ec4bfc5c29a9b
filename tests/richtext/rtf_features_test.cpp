// What editors write beyond plain paragraphs: hyperlink fields, list labels from the list table
// and old-style numbering, right, centred and decimal tabs with leaders, page breaks, capitals,
// soft hyphens, footnotes, raised text; read, laid out, drawn and written back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Encoding.h"
#include "RecordingCanvas.h"
#include "RichLayout.h"
#include "RtfReader.h"
#include "RtfWriter.h"

namespace {

const std::string kHead = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\f0\\fs20 ";

std::vector<std::string> Lines(const TRichDocument& doc) {
  std::vector<std::string> out;
  for (const TRichParagraph& p : doc.Paragraphs()) {
    std::u16string text = p.format->marker.text;
    if (!text.empty()) text += u" ";
    out.push_back(Utf16ToUtf8(text + p.Text()));
  }
  return out;
}

// The texts drawn on a page, in order, with their x.
std::vector<std::pair<int, std::string>> Drawn(const TRichDocument& doc, int32_t width,
                                               int32_t* next = nullptr, bool pageBreaks = true) {
  TRecordingCanvas canvas;
  TFormatRange fr;
  fr.canvas = &canvas;
  fr.rc = TRect{0, 0, width, 20000};
  fr.pageBreaks = pageBreaks;
  const int32_t n = FormatRange(doc, fr, true);
  if (next) *next = n;
  std::vector<std::pair<int, std::string>> out;
  for (const std::string& line : canvas.Log) {
    if (!line.starts_with("ExtTextOut ")) continue;
    const size_t a = line.find('\''), b = line.rfind('\'');
    out.emplace_back(std::stoi(line.substr(11)), line.substr(a + 1, b - a - 1));
  }
  return out;
}

double Advance(const TLayoutPiece& p, size_t from, size_t to) {
  double w = 0;
  for (size_t u = from; u < to; ++u) w += p.advances[u];
  return w;
}

}  // namespace

// A hyperlink's visible text is kept whether the result group is starred (AbiWord) or not
// (pandoc), it is a link to the field's target, and the writer gives the field back.
TEST(RtfFeatures, HyperlinkFieldsKeepTextAndTarget) {
  for (const char* result :
       {"{\\*\\fldrslt{\\f0 the link text}}", "{\\fldrslt{\\ul\nthe link text\n}}"}) {
    SCOPED_TRACE(result);
    const TRichDocument doc = ReadRtf(
        kHead + "Visit {\\field{\\*\\fldinst {\\f0 HYPERLINK \"https://example.org/page\"}}" +
        result + "} now.\\par}");
    EXPECT_EQ(Utf16ToUtf8(doc.Text()), "Visit the link text now.");
    const TRichCharFormat& f = doc.FormatAt(8);
    EXPECT_TRUE(f.Has(CFE_LINK));
    EXPECT_EQ(f.link, "https://example.org/page");
    EXPECT_TRUE(doc.FormatAt(2).link.empty());
    EXPECT_TRUE(doc.FormatAt(22).link.empty());  // " now." after the field
    const TRichDocument again = ReadRtf(WriteRtf(doc));
    EXPECT_EQ(again.Text(), doc.Text());
    EXPECT_EQ(again.FormatAt(8).link, "https://example.org/page");
    EXPECT_TRUE(again.FormatAt(22).link.empty());
  }
  // Other fields show their result; an instruction is never text.
  const TRichDocument page =
      ReadRtf(kHead + "Page {\\field{\\*\\fldinst PAGE}{\\fldrslt 3}} of 9}");
  EXPECT_EQ(Utf16ToUtf8(page.Text()), "Page 3 of 9");
  EXPECT_TRUE(page.FormatAt(5).link.empty());
}

// Labels: an empty \listtext leaves them to the list table, whose levels count on their own
// ("1. a. b. 2."); old-style \pn numbering writes letters and Roman numerals.
TEST(RtfFeatures, ListLabels) {
  const std::string table =
      "{\\*\\listtable{\\list{\\listlevel\\levelnfc0\\levelstartat1{\\leveltext\\'02\\'00.;}}"
      "{\\listlevel\\levelnfc4\\levelstartat1{\\leveltext\\'02\\'01.;}}\\listid7}}"
      "{\\*\\listoverridetable{\\listoverride\\listid7\\ls1}}";
  const TRichDocument doc = ReadRtf(
      kHead + table +
      "{\\listtext\\tab}\\pard\\ls1\\ilvl0 First\\par"
      "{\\listtext }\\pard\\ls1\\ilvl1 Sub one\\par{\\listtext\\tab}\\pard\\ls1\\ilvl1 Sub two\\par"
      "{\\listtext}\\pard\\ls1\\ilvl0 Second\\par}");
  EXPECT_EQ(Lines(doc),
            (std::vector<std::string>{"1. First", "a. Sub one", "b. Sub two", "2. Second"}));
  struct Case {
    const char* word;
    const char* labels;
  } cases[] = {{"pnlcltr", "a. b. c."},
               {"pnucltr", "A. B. C."},
               {"pnlcrm", "i. ii. iii."},
               {"pnucrm", "I. II. III."},
               {"pndec", "1. 2. 3."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    std::string rtf = kHead;
    for (int i = 0; i < 3; ++i)
      rtf += std::string("\\pard{\\*\\pn\\pnlvlbody\\") + c.word + "\\pnstart1{\\pntxta .}}x\\par";
    const TRichDocument d = ReadRtf(rtf + "}");
    std::string labels;
    for (const TRichParagraph& p : d.Paragraphs())
      labels += (labels.empty() ? "" : " ") + Utf16ToUtf8(p.format->marker.text);
    EXPECT_EQ(labels, c.labels);
    // Written back, the labels stay.
    const TRichDocument again = ReadRtf(WriteRtf(d));
    EXPECT_EQ(again.Paragraphs()[2].format->marker.text, d.Paragraphs()[2].format->marker.text);
  }
}

// A right stop ends its text at the stop, a centred one centres it there, a decimal one puts
// the decimal point there; a leader fills the room before the stop; all written back.
TEST(RtfFeatures, TabStopKindsAndLeaders) {
  const TRichDocument doc = ReadRtf(kHead +
                                    "\\pard\\tqr\\tldot\\tx5000 Question one\\tab [3]\\par"
                                    "\\pard\\tqc\\tx3000 \\tab Centred\\par"
                                    "\\pard\\tqdec\\tlhyph\\tx4000 Total\\tab 123.45\\par}");
  ASSERT_EQ(doc.Paragraphs()[0].format->tabKinds.size(), 1u);
  EXPECT_EQ(doc.Paragraphs()[0].format->tabKinds[0], kTabRight | (kLeaderDots << 4));
  auto after = [&](size_t p) {
    const TLayoutLine line = LayoutParagraph(doc, p, 6000).at(0);
    EXPECT_EQ(LayoutParagraph(doc, p, 6000).size(), 1u);  // never wraps onto a line of its own
    return line;
  };
  const TLayoutLine right = after(0);
  const TLayoutPiece& marks = right.pieces.back();
  EXPECT_EQ(marks.text, u"[3]");
  EXPECT_NEAR(marks.x + marks.width, 5000, 1);
  const TLayoutLine centre = after(1);
  EXPECT_NEAR(centre.pieces.back().x + centre.pieces.back().width / 2, 3000, 1);
  const TLayoutLine dec = after(2);
  const TLayoutPiece& number = dec.pieces.back();
  EXPECT_EQ(number.text, u"123.45");
  EXPECT_NEAR(number.x + Advance(number, 0, 3), 4000, 1);

  // The leaders are drawn before the stops' text, dots and hyphens.
  const auto drawn = Drawn(doc, 6000);
  bool dots = false, hyphens = false;
  for (const auto& [x, text] : drawn) {
    if (text.find("....") == 0) {
      dots = true;
      EXPECT_LT(x, 5000);
    }
    if (text.find("----") == 0) hyphens = true;
  }
  EXPECT_TRUE(dots);
  EXPECT_TRUE(hyphens);
  const TRichDocument again = ReadRtf(WriteRtf(doc));
  for (size_t p = 0; p < 3; ++p)
    EXPECT_EQ(again.Paragraphs()[p].format->tabKinds, doc.Paragraphs()[p].format->tabKinds);
}

// \page ends the page in a printout; a window shows the text on.
TEST(RtfFeatures, PageBreakEndsThePage) {
  const TRichDocument doc = ReadRtf(kHead + "One\\page Two\\par}");
  int32_t next = 0;
  const auto page = Drawn(doc, 6000, &next);
  ASSERT_EQ(page.size(), 1u);
  EXPECT_EQ(page[0].second, "One");
  EXPECT_EQ(next, 4);  // "Two" starts the next page
  const auto window = Drawn(doc, 6000, &next, false);
  EXPECT_EQ(window.size(), 2u);
}

// Capitals are measured as drawn; raised and lowered text keeps its size (only super- and
// subscripts shrink); a soft hyphen shows only where the line breaks at it.
TEST(RtfFeatures, CapitalsRaisedTextAndSoftHyphens) {
  const TRichDocument caps = ReadRtf(kHead + "{\\caps abc}\\par ABC\\par x{\\up6 x}{\\super x}}");
  const double lower = LayoutParagraph(caps, 0, 9000)[0].width;
  const double upper = LayoutParagraph(caps, 1, 9000)[0].width;
  EXPECT_NEAR(lower, upper, 0.01);
  const TLayoutLine raised = LayoutParagraph(caps, 2, 9000)[0];
  ASSERT_EQ(raised.pieces.size(), 3u);
  EXPECT_NEAR(raised.pieces[1].width, raised.pieces[0].width, 0.01);
  EXPECT_LT(raised.pieces[2].width, raised.pieces[0].width);

  const TRichDocument soft = ReadRtf(kHead + "extra\\-ordinary}");
  const TRichDocument plain = ReadRtf(kHead + "extraordinary}");
  EXPECT_NEAR(LayoutParagraph(soft, 0, 9000)[0].width, LayoutParagraph(plain, 0, 9000)[0].width,
              0.01);
  const auto wide = Drawn(soft, 9000);
  ASSERT_EQ(wide.size(), 1u);
  EXPECT_EQ(wide[0].second, "extraordinary");
  // Too narrow for the word: it breaks at the soft hyphen, which shows there.
  const double half = LayoutParagraph(plain, 0, 9000)[0].width * 0.7;
  const auto narrow = Drawn(soft, int32_t(half));
  ASSERT_EQ(narrow.size(), 2u);
  EXPECT_EQ(narrow[0].second, "extra-");
  EXPECT_EQ(narrow[1].second, "ordinary");
}

// A footnote's mark is printed, its text follows the paragraph that refers to it.
TEST(RtfFeatures, FootnotesFollowTheirParagraph) {
  const TRichDocument doc =
      ReadRtf(kHead +
              "See this{\\super\\chftn}{\\*\\footnote\\pard\\plain\\fs16{\\super\\chftn} The first "
              "note.\\par A second paragraph of it.} and that{\\super\\chftn}{\\footnote "
              "{\\super\\chftn} Another.}.\\par Next paragraph.\\par}");
  EXPECT_EQ(Lines(doc), (std::vector<std::string>{"See this1 and that2.", "1 The first note.",
                                                  "A second paragraph of it.", "2 Another.",
                                                  "Next paragraph."}));
  EXPECT_TRUE(doc.Paragraphs()[0].runs[1].format->Has(CFE_SUPERSCRIPT));
  EXPECT_EQ(doc.Paragraphs()[1].runs.back().format->height, 160);
}

// A right-to-left paragraph (\rtlpar) keeps its direction through the writer; its pieces of
// different formats stand in visual order across the line, right-to-left text drawn with
// right-to-left reading; the bold of right-to-left characters comes from \ab, and a line of
// left-to-right text keeps its pieces as laid out.
TEST(RtfFeatures, RightToLeftParagraphs) {
  // "alef-bet {bold gimel-dalet} 12" with either base direction and a Latin word after, and
  // Latin with \ab, which leaves Latin letters as they are.
  const TRichDocument doc =
      ReadRtf(kHead +
              "\\pard\\rtlpar \\u1488?\\u1489? {\\rtlch\\ab \\u1490?\\u1491?} 12 x\\par"
              "\\pard\\ltrpar \\u1488?\\u1489? {\\b \\u1490?\\u1491?} 12 x\\par"
              "\\pard abc {\\ab def}\\par}");
  ASSERT_EQ(doc.Paragraphs().size(), 3u);
  EXPECT_TRUE(doc.Paragraphs()[0].format->rtl);
  EXPECT_FALSE(doc.Paragraphs()[1].format->rtl);
  EXPECT_TRUE(doc.Paragraphs()[0].runs.at(1).format->IsBold());
  const TRichDocument again = ReadRtf(WriteRtf(doc));
  ASSERT_EQ(again.Paragraphs().size(), doc.Paragraphs().size());
  for (size_t p = 0; p < doc.Paragraphs().size(); ++p) {
    EXPECT_EQ(*again.Paragraphs()[p].format, *doc.Paragraphs()[p].format) << p;
    EXPECT_EQ(again.Paragraphs()[p].runs.size(), doc.Paragraphs()[p].runs.size()) << p;
  }

  // Each paragraph's drawn pieces left to right, those drawn right to left marked with "<".
  auto order = [&](size_t paragraph) {
    std::vector<std::string> out;
    for (const TLayoutLine& line : LayoutParagraph(doc, paragraph, 9000)) {
      double x = -1;
      for (const TLayoutPiece& piece : line.pieces) {
        EXPECT_GE(piece.x, x - 0.01) << "pieces stand left to right, one after the other";
        x = piece.x + piece.width;
        out.push_back((piece.rtl ? "<" : "") + Utf16ToUtf8(piece.text));
      }
    }
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(order(0), (V{"x", "< ", "12", "< ", "<\u05D2\u05D3", "<\u05D0\u05D1 "}));
  EXPECT_EQ(order(1), (V{"12", "< ", "<\u05D2\u05D3", "<\u05D0\u05D1 ", " x"}));
  EXPECT_EQ(order(2), (V{"abc def"})) << "\\ab leaves Latin letters plain";
}
