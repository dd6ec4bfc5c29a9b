// Rich text in report bands: printed where the band puts it, stretching over pages with every
// character drawn once, held to the printable without AutoStretch, empty text finished at once.
#include "qrrichex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../report/ReportTestUtil.h"
#include "EmfPlayer.h"
#include "Encoding.h"

namespace {

std::string Paragraphs(int count) {
  std::string rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\pard\\f0\\fs20 ";
  for (int i = 0; i < count; ++i)
    rtf += "Stem " + std::to_string(i) + " asks a question long enough to wrap onto a line.\\par ";
  return rtf + "}";
}

void LoadRtf(TQRRichTextEx& text, const std::string& rtf) {
  TReadOnlyMemoryStream stream(rtf);
  text.Lines().LoadFromStream(stream);
}

// The texts drawn on every page, joined.
std::u16string AllText(const TQRPrinter& printer) {
  std::u16string all;
  for (int p = 1; p <= printer.PageCount(); ++p)
    for (const TDrawnText& t : PageTexts(printer, p)) all += Utf8ToUtf16(t.text);
  return all;
}

std::u16string WithoutMarks(const std::u16string& text) {
  std::u16string out;
  for (char16_t c : text)
    if (c != u'\r') out += c;
  return out;
}

// Twips of the page canvas for a position in mm, as the printable computes them.
int32_t TwipsX(const TQRPrinter& printer, double mm) {
  return int32_t(std::lround(printer.XPos(mm) * 1440.0 / printer.Resolution));
}
int32_t TwipsY(const TQRPrinter& printer, double mm) {
  return int32_t(std::lround(printer.YPos(mm) * 1440.0 / printer.Resolution));
}

struct TReportFixture {
  TQuickRep report;
  TQRBand* detail = nullptr;
  TQRRichTextEx* text = nullptr;
  TQRLabel* after = nullptr;

  TReportFixture() {
    RecordOnLogs(report);
    auto& footer = report.AddBand(TQRBandType::rbPageFooter);
    footer.Height = 48;
    auto& band = report.AddBand<TQRSubDetail>();
    band.PrintIfEmpty = true;
    band.Height = 60;
    text = &band.Add<TQRRichTextEx>();
    text->Left = 10;
    text->Top = 5;
    text->Width = 400;
    text->Height = 40;
    auto& next = report.AddBand<TQRSubDetail>();
    next.PrintIfEmpty = true;
    next.Height = 30;
    after = &next.Add<TQRLabel>();
    after->SetCaption("AFTER");
  }
};

TEST(QRRichText, ShortTextPrintsAtThePrintablesCorner) {
  TReportFixture f;
  LoadRtf(*f.text, "{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 Hello}");
  f.report.Prepare();
  const TQRPrinter& printer = f.report.QRPrinter();
  ASSERT_EQ(printer.PageCount(), 1);
  const auto texts = PageTexts(printer, 1);
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[0].text, "Hello");
  const double left = f.report.Page[TQRPage::LeftMargin] + PixelsToMM(10);
  const double top = f.report.Page[TQRPage::TopMargin] + PixelsToMM(5);
  EXPECT_EQ(texts[0].x, TwipsX(printer, left));
  // The baseline one ascent below the top: Liberation Sans's win ascent of 1854/2048 em at
  // 200 twips is 181 twips.
  EXPECT_EQ(texts[0].y, TwipsY(printer, top) + 181);
  EXPECT_TRUE(f.text->PrintFinished);
  EXPECT_EQ(f.text->NextCharPos, f.text->Editor().GetTextLength());
}

TEST(QRRichText, StretchingTextRunsOverPagesWithEveryCharacterOnce) {
  TReportFixture f;
  f.text->AutoStretch = true;
  LoadRtf(*f.text, Paragraphs(140));
  f.report.Prepare();
  const TQRPrinter& printer = f.report.QRPrinter();
  ASSERT_GE(printer.PageCount(), 3);
  // Every character once, in order; "AFTER" last.
  const std::u16string expected = WithoutMarks(f.text->Editor().GetTextW()) + u"AFTER";
  EXPECT_EQ(AllText(printer), expected);
  // Nothing below the footer's top on any page (baselines, in twips).
  const double footerTop =
      f.report.Page[TQRPage::Length] - f.report.Page[TQRPage::BottomMargin] - PixelsToMM(48);
  for (int p = 1; p <= printer.PageCount(); ++p)
    for (const TDrawnText& t : PageTexts(printer, p)) {
      if (t.text == "AFTER") continue;
      EXPECT_LT(t.y, TwipsY(printer, footerTop)) << "page " << p;
    }
  EXPECT_TRUE(f.text->PrintFinished);
}

TEST(QRRichText, WithoutAutoStretchTheBandKeepsItsHeight) {
  TReportFixture f;
  LoadRtf(*f.text, Paragraphs(140));
  f.report.Prepare();
  const TQRPrinter& printer = f.report.QRPrinter();
  ASSERT_EQ(printer.PageCount(), 1);
  const auto texts = PageTexts(printer, 1);
  ASSERT_FALSE(texts.empty());
  // The next band follows the band's own height; the text stops above the page bottom.
  const double bandTop = f.report.Page[TQRPage::TopMargin];
  const auto afterText = std::find_if(texts.begin(), texts.end(),
                                      [](const TDrawnText& t) { return t.text == "AFTER"; });
  ASSERT_NE(afterText, texts.end());
  EXPECT_EQ(afterText->y, printer.YPos(bandTop + PixelsToMM(60)));
  const double pageBottom = f.report.Page[TQRPage::Length] - f.report.Page[TQRPage::BottomMargin] -
                            PixelsToMM(48) - PixelsToMM(60 - 5 - 40);
  std::u16string drawn;
  for (const TDrawnText& t : texts)
    if (t.text != "AFTER") {
      EXPECT_LT(t.y, TwipsY(printer, pageBottom));
      drawn += Utf8ToUtf16(t.text);
    }
  EXPECT_LT(drawn.size(), WithoutMarks(f.text->Editor().GetTextW()).size());
  EXPECT_TRUE(f.text->PrintFinished);  // nothing continues on a next page
}

TEST(QRRichText, EmptyTextPrintsNothing) {
  TReportFixture f;
  f.text->AutoStretch = true;
  f.text->Lines().Clear();
  f.report.Prepare();
  const auto texts = PageTexts(f.report.QRPrinter(), 1);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].text, "AFTER");
  EXPECT_TRUE(f.text->PrintFinished);
  EXPECT_EQ(f.text->NextCharPos, 0);
}

TEST(QRRichText, ParentRichEditIsPrintedAndItsContentCopied) {
  TReportFixture f;
  TRichEditEx source;
  const std::string rtf = "{\\rtf1\\b Bold\\b0  plain}";
  TReadOnlyMemoryStream stream(rtf);
  source.Lines().LoadFromStream(stream);
  f.text->SetParentRichEdit(&source);
  EXPECT_TRUE(f.text->Editor().Document() == source.Document());
  f.text->SetLines({"one", "two"});
  EXPECT_EQ(source.Lines().Text(), "one\r\ntwo\r\n");
  EXPECT_EQ(f.text->Lines().Text(), "one\r\ntwo\r\n");
  f.report.Prepare();
  const auto texts = PageTexts(f.report.QRPrinter(), 1);
  ASSERT_GE(texts.size(), 3u);
  EXPECT_EQ(texts[0].text, "one");
  EXPECT_EQ(texts[1].text, "two");
}

// Measuring (the report's question whether the band needs a new page, and its growth) leaves
// the position where printing continues alone, also in the middle of a text running over pages.
TEST(QRRichText, MeasuringDoesNotMoveTheNextCharacter) {
  TReportFixture f;
  f.text->AutoStretch = true;
  LoadRtf(*f.text, Paragraphs(140));
  int checked = 0;
  f.report.OnStartPage = [&](TQuickRep& report) {
    if (f.text->PrintFinished) return;
    const int32_t before = f.text->NextCharPos;
    bool newPage = false;
    f.text->MeasureForNewPage(report.Page[TQRPage::LeftMargin], report.Page[TQRPage::TopMargin],
                              newPage, false);
    EXPECT_GT(f.text->Growth(), 0);
    EXPECT_EQ(f.text->NextCharPos, before);
    EXPECT_FALSE(f.text->PrintFinished);
    ++checked;
  };
  f.report.Prepare();
  EXPECT_GE(checked, 2);
  // And the printout is the same as without the extra measures: every character once.
  EXPECT_EQ(AllText(f.report.QRPrinter()), WithoutMarks(f.text->Editor().GetTextW()) + u"AFTER");
}

// The start of a text that keeps with what comes before it is its first three lines, a table
// row counting once: for a row and two paragraphs that is the whole text, as tall as its growth
// and as its layout at the width it prints in.
TEST(QRRichText, FirstLinesOfATextCountATableRowOnce) {
  TReportFixture f;
  f.text->AutoStretch = true;
  LoadRtf(*f.text,
          "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0\\fs20"
          "\\trowd\\cellx2000\\cellx4000\\cellx6000"
          "\\intbl A\\cell B one\\line two\\line three\\cell C\\cell\\row"
          "\\pard Para one\\par Para two}");
  const TRichDocument& doc = f.text->Editor().Document();
  ASSERT_EQ(doc.Paragraphs().size(), 5u);
  const double left = f.report.Page[TQRPage::LeftMargin] + PixelsToMM(f.text->Left);
  const TQRPrinter& printer = f.report.QRPrinter();
  const int32_t width = TwipsX(printer, left + PixelsToMM(f.text->Width)) - TwipsX(printer, left);
  const double whole = double(TextHeight(doc, width)) * 25.4 / 1440 - PixelsToMM(f.text->Height);
  ASSERT_GT(whole, 5);
  EXPECT_NEAR(f.text->Growth(), whole, 1e-9);
  EXPECT_NEAR(f.text->StartGrowth(), whole, 1e-9);
  // Taken from the lines the growth laid out, or laid out afresh: the same.
  LoadRtf(*f.text, "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 x}");
  LoadRtf(*f.text,
          "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0\\fs20"
          "\\trowd\\cellx2000\\cellx4000\\cellx6000"
          "\\intbl A\\cell B one\\line two\\line three\\cell C\\cell\\row"
          "\\pard Para one\\par Para two}");
  EXPECT_NEAR(f.text->StartGrowth(), whole, 1e-9);
}

// A line taller than any page (a picture of 22 inches) is printed anyway, so the text moves on
// past it and the report ends, with everything else printed once.
TEST(QRRichText, ALineThatNeverFitsAPageStillMovesOn) {
  TReportFixture f;
  f.text->AutoStretch = true;
  LoadRtf(*f.text,
          "{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 Before\\par {\\pict\\pngblip\\picwgoal1000"
          "\\pichgoal40000 00}\\par After\\par Last}");
  f.report.Prepare();
  const TQRPrinter& printer = f.report.QRPrinter();
  EXPECT_LE(printer.PageCount(), 4);
  EXPECT_EQ(AllText(printer), u"BeforeAfterLastAFTER");
  EXPECT_TRUE(f.text->PrintFinished);
}

// One paragraph over many pages: each page goes on inside the paragraph where the last one
// stopped, every character once, every page but the last filled to its bottom.
TEST(QRRichText, OneLongParagraphRunsOverPages) {
  TReportFixture f;
  f.text->AutoStretch = true;
  std::string rtf = "{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 ";
  for (int i = 0; i < 3000; ++i) rtf += "word" + std::to_string(i) + " ";
  LoadRtf(*f.text, rtf + "}");
  f.report.Prepare();
  const TQRPrinter& printer = f.report.QRPrinter();
  ASSERT_GE(printer.PageCount(), 3);
  EXPECT_EQ(AllText(printer), WithoutMarks(f.text->Editor().GetTextW()) + u"AFTER");
  for (int p = 1; p < printer.PageCount(); ++p) EXPECT_GE(PageTexts(printer, p).size(), 40u);
}

// Texts drawn on the pages of a report printed as the program prints it: metafile pages at 600
// dpi, the rich text under the layout's twips mapping; played back, by baseline.
std::map<int, std::vector<std::string>> PrintedLines(const std::string& rtf) {
  TQuickRep report;
  auto& band = report.AddBand<TQRSubDetail>();
  band.PrintIfEmpty = true;
  band.Height = 60;
  auto& text = band.Add<TQRRichTextEx>();
  text.Width = 500;
  text.Height = 40;
  text.AutoStretch = true;
  LoadRtf(text, rtf);
  report.Prepare();
  const TQRPrinter& printer = report.QRPrinter();
  EXPECT_TRUE(text.PrintFinished);
  std::map<int, std::vector<std::string>> lines;
  for (int p = 1; p <= printer.PageCount(); ++p) {
    TRecordingCanvas canvas(TDeviceInfo{600, 600, 4960, 7016});
    PlayEmf(printer.PageBytes(p), canvas);
    static const std::regex re(R"(^ExtTextOut (-?\d+) (-?\d+) opt=\d+ '(.*)'.*$)");
    for (const std::string& line : canvas.Log) {
      std::smatch m;
      if (std::regex_match(line, m, re)) lines[p * 100000 + std::stoi(m[2])].push_back(m[3]);
    }
  }
  return lines;
}

// Pieces, lines and cells with nothing to draw (a line break in a format of its own, a line
// holding only its break, an empty paragraph of a cell, a field without a result, a list label
// or a footnote mark alone), in right-to-left and left-to-right paragraphs, print on the
// report's page, and stand as tall as a line holding one letter in their place: each case with
// "{}" empty is printed as with "{}" a letter (raised beside a raised mark), but for that letter.
TEST(QRRichText, EmptyPiecesLinesAndCellsPrintInEitherDirection) {
  const std::string head = "{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset177 Arial;}}\\f0\\fs24 ";
  const std::string shalom = "\\'f9\\'ec\\'e5\\'ed", olam = "\\'f2\\'e5\\'ec\\'ed";
  const std::string listTable =
      "{\\*\\listtable{\\list\\listtemplateid1{\\listlevel\\levelnfc0\\levelstartat1"
      "{\\leveltext\\'02\\'00.;}{\\levelnumbers\\'01;}\\fi-360\\li720}\\listid1}}"
      "{\\*\\listoverridetable{\\listoverride\\listid1\\listoverridecount0\\ls1}}";
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"two breaks", shalom + "\\line{}\\line " + olam + "\\par"},
      {"a break first", "{}\\line " + shalom + "\\par"},
      {"two breaks first", "{}\\line{}\\line " + shalom + "\\par"},
      {"a bold word, then a plain break", "{\\b " + shalom + "}\\line{}\\line " + olam + "\\par"},
      {"a break in a format of its own", shalom + "{\\b\\line}{}" + olam + "\\par"},
      {"an empty paragraph in a cell",
       "\\trowd\\cellx2000\\cellx4000\\intbl{}\\cell " + shalom + "\\cell\\row\\pard " + olam +
           "\\par"},
      {"an empty row",
       "\\trowd\\cellx2000\\cellx4000\\intbl{}\\cell\\cell\\row\\pard " + olam + "\\par"},
      {"a field without a result",
       "{\\field{\\*\\fldinst HYPERLINK \"https://example.org\"}{\\fldrslt }}{}\\par " + olam +
           "\\par"},
      {"a list label alone", "\\ls1{}\\par\\pard " + olam + "\\par"},
      {"a footnote mark alone",
       "{\\super\\chftn}{\\footnote\\pard{\\super\\chftn} " + olam + "}{\\super{}}\\par " + shalom +
           "\\par"},
  };
  for (const char* direction : {"\\rtlpar", "\\ltrpar"})
    for (const auto& [name, body] : cases) {
      SCOPED_TRACE(std::string(name) + " " + direction);
      auto with = [&](const std::string& filler) {
        std::string text = body;
        for (size_t at; (at = text.find("{}")) != std::string::npos;)
          text.replace(at, 2, filler.empty() ? "" : "{" + filler + "}");
        const std::string tables = text.find("\\ls1") != std::string::npos ? listTable : "";
        return PrintedLines(head + tables + "\\pard" + direction + " " + text + "}");
      };
      auto empty = with("");
      auto filled = with("\\ul\\'e0");  // alef, a piece of its own
      ASSERT_FALSE(empty.empty());
      for (auto& [y, texts] : filled) std::erase(texts, "\xD7\x90");
      std::erase_if(filled, [](const auto& line) { return line.second.empty(); });
      EXPECT_EQ(empty, filled);
    }
}

// Writer's right-to-left paragraphs with empty lines (Shift+Enter twice, a line break first, a
// bold word then a break; its fixture rtl_breaks.rtf) print on the report's page with their
// words where Writer's own PDF has them: each word's baseline as many lines below the first
// as Writer's, a line being the distance of the last two words (one line apart in both).
TEST(QRRichText, RightToLeftEmptyLinesStandAsInWriter) {
  std::ifstream in(std::string(ZP_SOURCE_DIR) + "/tests/fixtures/rtf/writer/rtl_breaks.rtf",
                   std::ios::binary);
  std::stringstream rtf;
  rtf << in.rdbuf();
  std::vector<double> ours;
  for (const auto& [y, texts] : PrintedLines(rtf.str())) ours.push_back(y);
  std::ifstream bbox(std::string(ZP_SOURCE_DIR) +
                     "/tests/fixtures/rtf/writer/rtl_breaks.bbox.html");
  std::stringstream html;
  html << bbox.rdbuf();
  const std::string page = html.str();
  std::vector<double> theirs;
  const std::regex word("<word xMin=\"[0-9.]+\" yMin=\"([0-9.]+)\"");
  for (auto it = std::sregex_iterator(page.begin(), page.end(), word);
       it != std::sregex_iterator(); ++it)
    theirs.push_back(std::stod((*it)[1]));
  ASSERT_EQ(theirs.size(), 5u);
  ASSERT_EQ(ours.size(), theirs.size());
  const double ourLine = ours[4] - ours[3], theirLine = theirs[4] - theirs[3];
  ASSERT_GT(ourLine, 0);
  for (size_t i = 1; i < ours.size(); ++i)
    EXPECT_NEAR((ours[i] - ours[0]) / ourLine, (theirs[i] - theirs[0]) / theirLine, 0.05) << i;
}

}  // namespace
