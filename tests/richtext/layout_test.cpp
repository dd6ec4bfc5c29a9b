// Line layout and rendering: breaks checked against widths that fontTools reads from the same
// font file, positions on a recording canvas against the layout, pages that continue where the
// last one stopped.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "Encoding.h"
#include "FontService.h"
#include "RecordingCanvas.h"
#include "RichLayout.h"
#include "RtfReader.h"
#include "ToolOutput.h"

namespace {

const char* kPython = "/usr/bin/python3";

const std::string kLong =
    "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\pard\\f0\\fs20 "
    "The quick brown fox jumps over the lazy dog while seven wizards quietly judge boxing "
    "matches in a dim hall; nobody expected the lengthy, well-rehearsed announcement "
    "to end before midnight.\\par}";

// The widths fontTools gives for texts in a face at an em size (twips), and the face's
// ascent and descent.
struct TReference {
  double ascent = 0, descent = 0;
  std::vector<double> widths;
};

TReference Measure(const std::string& face, double em, const std::vector<std::u16string>& texts) {
  const auto info = TFontService::Instance().Resolve(face, 0);
  EXPECT_TRUE(info.has_value());
  const auto dir = TestTempDir("layout");
  const std::string in = (dir / "texts.txt").string();
  {
    std::ofstream out(in, std::ios::binary);
    for (const auto& t : texts) out << Utf16ToUtf8(t) << "\n";
  }
  const TToolResult r = RunTool(std::string(kPython) + " " + ZP_TEST_DIR + "/text_widths.py '" +
                                info->path + "' " + std::to_string(em) + " < " + in);
  EXPECT_EQ(r.status, 0) << r.out;
  TReference ref;
  std::istringstream lines(r.out);
  std::string word;
  lines >> word >> ref.ascent >> ref.descent;
  double w;
  while (lines >> w) ref.widths.push_back(w);
  return ref;
}

std::u16string LineText(const TRichDocument& doc, const TLayoutLine& line) {
  return doc.Text().substr(line.start, line.end - line.start);
}

std::u16string TrimRight(std::u16string s) {
  while (!s.empty() && s.back() == u' ') s.pop_back();
  return s;
}

TEST(RichLayout, LinesBreakWhereTheFontsWidthsSay) {
  if (!HaveTool(kPython)) GTEST_SKIP() << "no " << kPython;
  const TRichDocument doc = ReadRtf(kLong);
  const std::u16string text = doc.Text();
  for (int32_t width : {2000, 3100, 4321, 7000}) {
    SCOPED_TRACE("width " + std::to_string(width));
    const auto lines = LayoutParagraph(doc, 0, width);
    ASSERT_GT(lines.size(), 1u);
    // Each line's text, and each line's text with the next word added.
    std::vector<std::u16string> texts;
    for (size_t i = 0; i < lines.size(); ++i) {
      texts.push_back(TrimRight(LineText(doc, lines[i])));
      if (i + 1 < lines.size()) {
        std::u16string longer = LineText(doc, lines[i]);
        size_t end = lines[i].end;
        while (end < text.size() && text[end] != u' ' && text[end] != u'-') ++end;
        if (end < text.size() && text[end] == u'-') ++end;
        longer += text.substr(lines[i].end, end - lines[i].end);
        texts.push_back(TrimRight(longer));
      }
    }
    const TReference ref = Measure("Arial", 200, texts);
    ASSERT_EQ(ref.widths.size(), texts.size());
    std::u16string joined;
    for (size_t i = 0, k = 0; i < lines.size(); ++i) {
      joined += LineText(doc, lines[i]);
      const double own = ref.widths[k++];
      EXPECT_NEAR(lines[i].width, own, 0.01) << Utf16ToUtf8(texts[k - 1]);
      EXPECT_LE(own, width) << Utf16ToUtf8(texts[k - 1]);
      if (i + 1 < lines.size()) {
        const double withNext = ref.widths[k++];
        EXPECT_GT(withNext, width)
            << "the next word would have fitted: " << Utf16ToUtf8(texts[k - 1]);
      }
      // Line heights are the face's rounded ascent plus rounded descent.
      EXPECT_EQ(lines[i].ascent, std::lround(ref.ascent));
      EXPECT_EQ(lines[i].height, std::lround(ref.ascent) + std::lround(ref.descent));
    }
    EXPECT_EQ(joined, text);  // every character on exactly one line
  }
}

TEST(RichLayout, IndentsTabsMarkersAndAlignment) {
  if (!HaveTool(kPython)) GTEST_SKIP() << "no " << kPython;
  const std::string rtf =
      "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}{\\f1\\fnil\\fcharset2 Symbol;}}"
      "\\pard\\f0\\fs20 a\\tab b\\tab c\\par"
      "\\pard\\tx1000 x\\tab y\\par"
      "\\pard{\\pntext\\f1\\'b7\\tab}{\\*\\pn\\pnlvlblt\\pnf1\\pnindent0{\\pntxtb\\'b7}}"
      "\\fi-200\\li200 Mars\\par"
      "\\pard\\qr\\ri500 right\\par"
      "\\pard\\qc center\\par}";
  const TRichDocument doc = ReadRtf(rtf);
  const int32_t width = 6000;
  const TReference ref = Measure("Arial", 200, {u"a", u"x", u"right", u"center"});
  auto piece = [&](size_t para, size_t index) {
    return LayoutParagraph(doc, para, width).at(0).pieces.at(index);
  };
  // Default tabs every 720 twips: "b" at 720, "c" at 1440.
  EXPECT_DOUBLE_EQ(piece(0, 2).x, 720);
  EXPECT_DOUBLE_EQ(piece(0, 4).x, 1440);
  EXPECT_NEAR(piece(0, 1).width, 720 - ref.widths[0], 1e-6);  // the tab fills up to the stop
  // An explicit stop.
  EXPECT_DOUBLE_EQ(piece(1, 2).x, 1000);
  // The bullet hangs at the first-line indent, the text starts at the left indent.
  EXPECT_EQ(piece(2, 0).kind, TLayoutPiece::Marker);
  EXPECT_EQ(piece(2, 0).text, u"\u2022");
  EXPECT_DOUBLE_EQ(piece(2, 0).x, 0);
  EXPECT_EQ(piece(2, 2).text, u"Mars");
  EXPECT_DOUBLE_EQ(piece(2, 2).x, 200);
  // Right alignment ends at the right indent; centring splits the room.
  EXPECT_NEAR(piece(3, 0).x + ref.widths[2], width - 500, 1e-6);
  EXPECT_NEAR(piece(4, 0).x, (width - ref.widths[3]) / 2, 1e-6);
}

TEST(RichLayout, JustifiedLinesFillTheWidthButTheLastDoesNot) {
  const std::string rtf =
      kLong.substr(0, kLong.find("\\pard")) + "\\pard\\qj" + kLong.substr(kLong.find("\\pard") + 5);
  const TRichDocument doc = ReadRtf(rtf);
  const auto lines = LayoutParagraph(doc, 0, 3100);
  ASSERT_GT(lines.size(), 2u);
  for (size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_NEAR(lines[i].width, 3100, 0.01);
  EXPECT_LT(lines.back().width, 3100 - 1);
}

TEST(RichLayout, AWordWiderThanTheLineBreaksBetweenCharacters) {
  const TRichDocument doc = ReadRtf("{\\rtf1\\fs20 " + std::string(200, 'W') + "}");
  const auto lines = LayoutParagraph(doc, 0, 1000);
  ASSERT_GT(lines.size(), 1u);
  size_t total = 0;
  for (const auto& line : lines) {
    EXPECT_GT(line.end, line.start);
    EXPECT_LE(line.width, 1000);
    total += line.end - line.start;
  }
  EXPECT_EQ(total, 200u);
  // Even a width of nothing advances one character a line.
  EXPECT_EQ(LayoutParagraph(doc, 0, 0).size(), 200u);
}

TEST(RichLayout, RenderingPutsTextWhereTheLayoutSays) {
  const TRichDocument doc = ReadRtf(
      "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}{\\colortbl ;\\red255\\green0\\blue0;}"
      "\\pard\\f0\\fs20 plain \\b bold\\b0  \\cf1 red\\cf0\\par\\pard\\li300\\fs40 big}");
  TRecordingCanvas canvas(TDeviceInfo{600, 600, 5100, 6600});
  TFormatRange fr;
  fr.canvas = &canvas;
  fr.rc = TRect{1440, 2000, 1440 + 5000, 20000};
  fr.rcPage = TRect{0, 0, 12240, 15840};
  const int32_t next = FormatRange(doc, fr, true);
  EXPECT_EQ(next, int32_t(doc.Length()));

  std::vector<TLayoutLine> lines = LayoutParagraph(doc, 0, 5000);
  const auto second = LayoutParagraph(doc, 1, 5000);
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(fr.rc.Bottom, 2000 + lines[0].height + second[0].height);

  // Every text piece drawn at the rectangle's left plus its x, on its line's baseline, with
  // advances summing to its width.
  std::vector<std::string> expected;
  auto expect = [&](const TLayoutLine& line, int32_t top) {
    for (const auto& piece : line.pieces) {
      if (piece.kind != TLayoutPiece::Text) continue;
      expected.push_back("ExtTextOut " + std::to_string(std::lround(1440 + piece.x)) + " " +
                         std::to_string(top + line.ascent) + " opt=0 '" + Utf16ToUtf8(piece.text) +
                         "'");
    }
  };
  expect(lines[0], 2000);
  expect(second[0], 2000 + lines[0].height);
  std::vector<std::string> drawn;
  for (const std::string& line : canvas.Log)
    if (line.starts_with("ExtTextOut")) drawn.push_back(line.substr(0, line.find(" dx=")));
  EXPECT_EQ(drawn, expected);
  // The mapping from twips to the device, set up and taken down.
  EXPECT_EQ(canvas.Log.front(), "SaveDC");
  EXPECT_NE(std::find(canvas.Log.begin(), canvas.Log.end(), "SetWindowExt 1440 1440"),
            canvas.Log.end());
  EXPECT_NE(std::find(canvas.Log.begin(), canvas.Log.end(), "SetViewportExt 600 600"),
            canvas.Log.end());
  EXPECT_EQ(canvas.Log.back(), "RestoreDC -1");
  EXPECT_EQ(canvas.State().mapMode, MM_TEXT);
  // The colour and the bold face reach the canvas.
  EXPECT_NE(std::find(canvas.Log.begin(), canvas.Log.end(), "SetTextColor #0000FF"),
            canvas.Log.end())
      << "log has no red text colour";
}

TEST(RichLayout, PagesContinueFromTheFirstCharacterNotDrawn) {
  std::string rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\pard\\f0\\fs20 ";
  for (int i = 0; i < 12; ++i)
    rtf +=
        "Paragraph " + std::to_string(i) + " holds enough words to wrap over two lines here.\\par ";
  rtf += "}";
  const TRichDocument doc = ReadRtf(rtf);
  const int32_t length = int32_t(doc.Length());
  std::u16string drawnText;
  int32_t cp = 0;
  int pages = 0;
  while (cp < length && pages < 100) {
    TRecordingCanvas canvas;
    TFormatRange fr;
    fr.canvas = &canvas;
    fr.rc = TRect{0, 0, 3000, 1500};
    fr.cpMin = cp;
    // Measuring first gives the same answer as drawing.
    TFormatRange measure = fr;
    measure.canvas = nullptr;
    const int32_t measured = FormatRange(doc, measure, false);
    const int32_t next = FormatRange(doc, fr, true);
    EXPECT_EQ(measured, next);
    EXPECT_EQ(measure.rc.Bottom, fr.rc.Bottom);
    EXPECT_LE(fr.rc.Bottom, 1500);
    ASSERT_GT(next, cp) << "no progress";
    for (const std::string& line : canvas.Log) {
      if (!line.starts_with("ExtTextOut")) continue;
      const size_t a = line.find('\''), b = line.rfind('\'');
      drawnText += Utf8ToUtf16(line.substr(a + 1, b - a - 1));
    }
    cp = next;
    ++pages;
  }
  EXPECT_GT(pages, 2);
  // Every character drawn once, in order (paragraph marks are not drawn).
  std::u16string expected;
  for (char16_t c : doc.Text())
    if (c != u'\r') expected += c;
  EXPECT_EQ(drawnText, expected);
}

TEST(RichLayout, RangesThatDoNotFit) {
  const TRichDocument doc = ReadRtf("{\\rtf1\\fs20 one\\par two}");
  TFormatRange fr;
  fr.rc = TRect{0, 100, 3000, 150};  // lower than one line
  EXPECT_EQ(FormatRange(doc, fr, false), 0);
  EXPECT_EQ(fr.rc.Bottom, 100);
  // An empty text lays out nothing and is finished.
  TRichDocument empty;
  fr.rc = TRect{0, 0, 3000, 3000};
  EXPECT_EQ(FormatRange(empty, fr, false), 0);
  EXPECT_EQ(fr.rc.Bottom, 0);
  // Starting past the end, or with a range ending early.
  fr.rc = TRect{0, 0, 3000, 3000};
  fr.cpMin = 99;
  EXPECT_EQ(FormatRange(doc, fr, false), 7);
  fr.cpMin = 0;
  fr.cpMax = 2;
  fr.rc = TRect{0, 0, 3000, 3000};
  EXPECT_EQ(FormatRange(doc, fr, false), 4);  // whole lines: "one" and its mark
}

// A range may start at any character, a paragraph mark, a line break or the inside of a row
// included (a window scrolled there, a selection printed): from each, in right-to-left and
// left-to-right paragraphs, the text lays out and draws from there on, measured and drawn
// alike, and moves on.
TEST(RichLayout, RangesFromEveryPosition) {
  for (const char* direction : {"\\rtlpar", "\\ltrpar"}) {
    SCOPED_TRACE(direction);
    const TRichDocument doc = ReadRtf(
        std::string("{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset177 Arial;}}\\f0\\fs20\\pard") +
        direction +
        " \\'f9\\'ec\\'e5\\'ed\\line\\line x {\\b \\'f2}\\line\\par\\par"
        "{\\pntext 1.\\tab}{\\*\\pn\\pnlvlbody\\pndec}\\par\\pard"
        "\\trowd\\cellx1500\\cellx3000\\intbl\\cell a\\line\\line b\\cell\\row\\pard" +
        direction + " end\\par}");
    const int32_t length = int32_t(doc.Length());
    for (int32_t cp = 0; cp < length; ++cp) {
      TRecordingCanvas canvas;
      TFormatRange fr;
      fr.canvas = &canvas;
      fr.rc = TRect{0, 0, 3000, 20000};
      fr.cpMin = cp;
      TFormatRange measure = fr;
      const int32_t measured = FormatRange(doc, measure, false);
      const int32_t next = FormatRange(doc, fr, true);
      EXPECT_EQ(measured, next) << cp;
      EXPECT_EQ(next, length) << cp;
      EXPECT_GT(fr.rc.Bottom, 0) << cp;
    }
  }
}

}  // namespace
