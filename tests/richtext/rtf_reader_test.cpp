// The RTF reader and writer: the rich text the question bank stores, read into runs and
// paragraphs; plain text; hostile input; the writer's output read back to the same document.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "Encoding.h"
#include "RtfReader.h"
#include "RtfWriter.h"

namespace {

// What the demo bank's builder writes for a stem with emphasis, a bulleted and a numbered list
// and a heading (the same header, font table and list groups).
const std::string kDemoHeader =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang7177"
    "{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}{\\f1\\fnil\\fcharset2 Symbol;}}\r\n"
    "\\viewkind4\\uc1\\pard\\f0\\fs20 ";

const std::string kDemoStem = kDemoHeader +
                              "Which \\b planet\\b0  is called the \\i red\\i0  planet?\\par\r\n"
                              "}\r\n";

const std::string kDemoLists =
    kDemoHeader +
    "Choose:\\par\r\n"
    "\\pard {\\pntext\\f1\\'b7\\tab}{\\*\\pn\\pnlvlblt\\pnf1\\pnindent0{\\pntxtb\\'b7}}"
    "\\fi-200\\li200 Mars\\par\r\n"
    "{\\pntext\\f1\\'b7\\tab}{\\*\\pn\\pnlvlblt\\pnf1\\pnindent0{\\pntxtb\\'b7}}"
    "\\fi-200\\li200 Caf\\'e9 \\ulnone\\ul Venus\\ulnone \\par\r\n"
    "\\pard {\\pntext\\f0 1.\\tab}{\\*\\pn\\pnlvlbody\\pnf0\\pnindent0\\pnstart1\\pndec"
    "{\\pntxta.}}\\fi-300\\li300 First\\par\r\n"
    "{\\pntext\\f0 2.\\tab}{\\*\\pn\\pnlvlbody\\pnf0\\pnindent0\\pnstart1\\pndec"
    "{\\pntxta.}}\\fi-300\\li300 Second\\par\r\n"
    "\\pard \\b Heading\\b0 \\par\r\n"
    "}\r\n";

std::string Utf8(const std::u16string& s) {
  return Utf16ToUtf8(s);
}

TEST(RtfReader, DemoStemRunsAndPlainText) {
  const TRichDocument doc = ReadRtf(kDemoStem);
  ASSERT_EQ(doc.Paragraphs().size(), 1u);
  EXPECT_EQ(Utf8(doc.PlainText()), "Which planet is called the red planet?");
  const auto& runs = doc.Paragraphs()[0].runs;
  ASSERT_EQ(runs.size(), 5u);
  struct Expected {
    const char* text;
    bool bold, italic;
  } expected[] = {{"Which ", false, false},
                  {"planet", true, false},
                  {" is called the ", false, false},
                  {"red", false, true},
                  {" planet?", false, false}};
  for (size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(expected[i].text);
    EXPECT_EQ(Utf8(runs[i].text), expected[i].text);
    EXPECT_EQ(runs[i].format->Has(CFE_BOLD), expected[i].bold);
    EXPECT_EQ(runs[i].format->Has(CFE_ITALIC), expected[i].italic);
    EXPECT_EQ(runs[i].format->faceName, "Arial");
    EXPECT_EQ(runs[i].format->height, 200);  // \fs20: 10 points
    EXPECT_TRUE(runs[i].format->Has(CFE_AUTOCOLOR));
  }
}

TEST(RtfReader, DemoListsKeepMarkersOutOfTheText) {
  const TRichDocument doc = ReadRtf(kDemoLists);
  EXPECT_EQ(Utf8(doc.PlainText()),
            "Choose:\r\nMars\r\nCaf\xC3\xA9 Venus\r\nFirst\r\nSecond\r\nHeading");
  const auto& p = doc.Paragraphs();
  ASSERT_EQ(p.size(), 6u);
  EXPECT_EQ(p[0].format->marker.numbering, PFN_NONE);
  EXPECT_EQ(p[1].format->marker.numbering, PFN_BULLET);
  EXPECT_EQ(p[1].format->marker.text, u"\u2022");
  EXPECT_EQ(p[1].format->marker.format.faceName, "Symbol");
  EXPECT_EQ(p[1].format->leftIndent, 200);
  EXPECT_EQ(p[1].format->firstIndent, -200);
  EXPECT_EQ(p[3].format->marker.numbering, PFN_ARABIC);
  EXPECT_EQ(p[3].format->marker.text, u"1.");
  EXPECT_EQ(p[4].format->marker.text, u"2.");
  EXPECT_EQ(p[4].format->leftIndent, 300);
  EXPECT_EQ(p[5].format->marker.numbering, PFN_NONE);
  EXPECT_EQ(p[5].format->leftIndent, 0);
  // "Café " plain, "Venus" underlined.
  ASSERT_EQ(p[2].runs.size(), 2u);
  EXPECT_FALSE(p[2].runs[0].format->IsUnderlined());
  EXPECT_TRUE(p[2].runs[1].format->IsUnderlined());
  EXPECT_EQ(p[2].runs[1].format->underlineType, CFU_UNDERLINE);
  EXPECT_TRUE(p[5].runs[0].format->Has(CFE_BOLD));
}

TEST(RtfReader, CharactersThroughCodePagesAndUnicode) {
  struct Case {
    const char* name;
    std::string rtf;
    std::u16string text;
  } cases[] = {
      {"ansi escape", "{\\rtf1\\ansi na\\'efve}", u"na\u00EFve"},
      {"1252 euro byte", "{\\rtf1\\ansi \\'80}", u"\u20AC"},
      {"unicode with one fallback", "{\\rtf1\\ansi \\u8364?x}", u"\u20ACx"},
      {"negative unicode", "{\\rtf1\\ansi \\u-3913?}", u"\uF0B7"},
      {"uc2 skips two", "{\\rtf1\\ansi\\uc2 \\u1488\\'e0\\'e0b}", u"\u05D0b"},
      {"uc0 skips none", "{\\rtf1\\ansi\\uc0 \\u1488 b}", u"\u05D0b"},
      {"skip ends with the group", "{\\rtf1\\ansi\\uc3 {\\u1488}ab}", u"\u05D0ab"},
      {"cyrillic font charset",
       "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset204 Arial;}}"
       "\\f1 \\'cf\\'f0\\'e8\\f0  \\'e9}",
       u"\u041F\u0440\u0438 \u00E9"},
      {"ansicpg 1250", "{\\rtf1\\ansi\\ansicpg1250 \\'9a}", u"\u0161"},
      {"shift-jis pair", "{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset128 MS Mincho;}}\\f0 \\'93\\'fa}",
       u"\u65E5"},
      // A point after its letter stays a character of its own, as the writer wrote it.
      {"hebrew letter and point",
       "{\\rtf1{\\fonttbl{\\f0\\fcharset177 Arial;}}\\f0 \\'e5\\'c9\\'ed}", u"\u05D5\u05B9\u05DD"},
      {"symbols", "{\\rtf1 a\\tab b\\line c\\~d\\emdash\\bullet\\{\\}\\\\}",
       u"a\tb\vc\u00A0d\u2014\u2022{}\\"},
      {"quotes", "{\\rtf1 \\lquote x\\rquote  \\ldblquote y\\rdblquote}",
       u"\u2018x\u2019 \u201Cy\u201D"},
      {"skipped destinations",
       "{\\rtf1{\\info{\\title T}}{\\stylesheet{\\s0 Normal;}}{\\*\\unknown zz}a"
       "{\\*\\fldinst HYPERLINK x}{\\fldrslt b}}",
       u"ab"},
      {"raw bytes keep the font they were written in",
       "{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset2 Symbol;}}\\f0 \x8a\\f1 \x8a}",
       u"\u0160\uF08A"},
      // Symbol-font codes are read as the characters they show; codes Unicode lacks stay in
      // the private range the font is drawn from.
      {"symbol font codes",
       "{\\rtf1{\\fonttbl{\\f1\\fcharset2 Symbol;}}\\f1 \\'b7\\'61\\'d6\\u-3913?}",
       u"\u2022\u03B1\u221A\u2022"},
      // A symbol font's letters are its codes whether written plain or escaped.
      {"symbol font letters",
       "{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset2 Symbol;}}\\f0{\\f1 p}r {\\f1\\'70}r "
       "{\\f1 ab}c\\f1 d{\\f0 e}}",
       u"\u03C0r \u03C0r \u03B1\u03B2c\u03B4e"},
      // A section mark ends the paragraph it closes; after a paragraph mark it adds no line.
      {"section marks", "{\\rtf1 a\\par\\sect b\\sect\\sectd c\\par\\par\\sect d}",
       u"a\rb\rc\r\rd"},
      {"table cells as paragraphs",
       "{\\rtf1\\trowd\\cellx1000\\cellx2000 a\\cell b\\cell\\row\\trowd c\\cell d\\cell\\row}",
       u"a\rb\rc\rd"},
      {"text after the document ends is ignored", "{\\rtf1 a}b", u"a"},
      {"source line ends mean nothing", "{\\rtf1 a\r\nb\\\r\nc}", u"ab\rc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utf8(ReadRtf(c.rtf).Text()), Utf8(c.text));
  }
}

TEST(RtfReader, ColoursSizesAndParagraphFormats) {
  const std::string rtf =
      "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\froman Times New Roman;}}"
      "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green128\\blue255;}"
      "\\pard\\qc\\li720\\ri360\\sb120\\sa60\\tx1440\\tx2880 "
      "\\fs32\\cf1 big red\\cf0\\highlight2  lit\\highlight0\\strike  gone\\strike0\\par"
      "\\pard\\qr right\\par\\pard\\qj\\fs16\\super x\\nosupersub\\sub y\\par}";
  const TRichDocument doc = ReadRtf(rtf);
  ASSERT_EQ(doc.Paragraphs().size(), 3u);
  const TRichParagraph& p0 = doc.Paragraphs()[0];
  EXPECT_EQ(p0.format->alignment, PFA_CENTER);
  EXPECT_EQ(p0.format->leftIndent, 720);
  EXPECT_EQ(p0.format->rightIndent, 360);
  EXPECT_EQ(p0.format->spaceBefore, 120);
  EXPECT_EQ(p0.format->spaceAfter, 60);
  EXPECT_EQ(p0.format->tabs, (std::vector<int32_t>{1440, 2880}));
  ASSERT_EQ(p0.runs.size(), 3u);
  EXPECT_EQ(p0.runs[0].format->faceName, "Times New Roman");
  EXPECT_EQ(p0.runs[0].format->height, 320);
  EXPECT_FALSE(p0.runs[0].format->Has(CFE_AUTOCOLOR));
  EXPECT_EQ(p0.runs[0].format->textColor, RGBColor(255, 0, 0));
  EXPECT_TRUE(p0.runs[1].format->Has(CFE_AUTOCOLOR));
  EXPECT_FALSE(p0.runs[1].format->Has(CFE_AUTOBACKCOLOR));
  EXPECT_EQ(p0.runs[1].format->backColor, RGBColor(0, 128, 255));
  EXPECT_TRUE(p0.runs[2].format->Has(CFE_STRIKEOUT));
  EXPECT_EQ(doc.Paragraphs()[1].format->alignment, PFA_RIGHT);
  EXPECT_EQ(doc.Paragraphs()[1].format->leftIndent, 0);  // \pard resets
  const TRichParagraph& p2 = doc.Paragraphs()[2];
  EXPECT_EQ(p2.format->alignment, PFA_JUSTIFY);
  ASSERT_EQ(p2.runs.size(), 2u);
  EXPECT_TRUE(p2.runs[0].format->Has(CFE_SUPERSCRIPT));
  EXPECT_TRUE(p2.runs[1].format->Has(CFE_SUBSCRIPT));
  EXPECT_FALSE(p2.runs[1].format->Has(CFE_SUPERSCRIPT));
}

TEST(RtfReader, ParagraphMarksAsTheControlCountsThem) {
  struct Case {
    const char* rtf;
    size_t paragraphs;
    const char* text;
  } cases[] = {
      {"{\\rtf1 a\\par b\\par}", 2, "a\rb"},  // the last mark closes the last paragraph
      {"{\\rtf1 a\\par b}", 2, "a\rb"},
      {"{\\rtf1 a\\par\\par}", 2, "a\r"},  // one empty paragraph stays
      {"{\\rtf1 }", 1, ""},
      {"{\\rtf1 \\par}", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rtf);
    const TRichDocument doc = ReadRtf(c.rtf);
    EXPECT_EQ(doc.Paragraphs().size(), c.paragraphs);
    EXPECT_EQ(Utf8(doc.Text()), c.text);
    EXPECT_EQ(doc.Length(), std::string(c.text).size());
  }
}

// Paragraphs and runs in one format keep it once, however many there are; a change to one of
// them leaves the others as they were, and a change to all keeps them sharing.
TEST(RtfReader, ParagraphsOfOneFormatShareIt) {
  std::string rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0\\fs20\\qc ";
  for (int i = 0; i < 50; ++i) rtf += i % 2 ? "\\b bold\\b0  plain\\par " : "\\par ";
  TRichDocument doc = ReadRtf(rtf + "}");
  const std::vector<TRichParagraph>& p = std::as_const(doc).Paragraphs();
  ASSERT_EQ(p.size(), 50u);
  for (size_t i = 1; i < p.size(); ++i) {
    EXPECT_TRUE(p[i].format.SameAs(p[0].format)) << i;
    EXPECT_TRUE(p[i].markFormat.SameAs(p[0].markFormat)) << i;
  }
  EXPECT_TRUE(p[3].runs[0].format.SameAs(p[1].runs[0].format));
  EXPECT_TRUE(p[3].runs[1].format.SameAs(p[1].runs[1].format));
  EXPECT_EQ(p[0].format->alignment, PFA_CENTER);

  // One paragraph changed alone.
  const size_t second = doc.PositionOf(1);
  doc.ChangeParaFormat(second, second, [](TRichParaFormat& f) { f.alignment = PFA_RIGHT; });
  EXPECT_EQ(p[1].format->alignment, PFA_RIGHT);
  EXPECT_EQ(p[0].format->alignment, PFA_CENTER);
  EXPECT_EQ(p[2].format->alignment, PFA_CENTER);
  EXPECT_TRUE(p[2].format.SameAs(p[0].format));

  // All of it made italic: still one format for the plain runs and one for the bold ones.
  doc.ChangeFormat(0, doc.Length(), [](TRichCharFormat& f) { f.Set(CFE_ITALIC, true); });
  for (size_t i = 1; i < p.size(); i += 2) {
    ASSERT_EQ(p[i].runs.size(), 2u);
    EXPECT_TRUE(p[i].runs[0].format->Has(CFE_ITALIC | CFE_BOLD));
    EXPECT_TRUE(p[i].runs[0].format.SameAs(p[1].runs[0].format));
    EXPECT_TRUE(p[i].runs[1].format.SameAs(p[1].runs[1].format));
    EXPECT_TRUE(p[i].markFormat.SameAs(p[0].markFormat));
  }
  EXPECT_TRUE(p[0].markFormat->Has(CFE_ITALIC));

  // A copy shares until one side changes.
  TRichDocument copy = doc;
  copy.ChangeFormat(0, copy.Length(), [](TRichCharFormat& f) { f.height = 480; });
  EXPECT_EQ(p[1].runs[0].format->height, 200);
  EXPECT_EQ(std::as_const(copy).Paragraphs()[1].runs[0].format->height, 480);
}
TEST(RtfReader, PicturesBecomeObjectsKeptAsRead) {
  const std::string pict =
      "{\\pict\\wmetafile8\\picw2540\\pich1270\\picwgoal1440\\pichgoal720 "
      "0100090000}";
  const TRichDocument doc = ReadRtf("{\\rtf1 a" + pict + "b}");
  EXPECT_EQ(doc.Text(), u"a\uFFFCb");
  EXPECT_EQ(doc.PlainText(), u"ab");
  ASSERT_EQ(doc.Objects().size(), 1u);
  EXPECT_EQ(doc.Objects()[0].rtf, pict);
  EXPECT_EQ(doc.Objects()[0].widthTwips, 1440);
  EXPECT_EQ(doc.Objects()[0].heightTwips, 720);
  // Word's twin pictures: the shape picture is taken, the old-style one skipped.
  const TRichDocument twin =
      ReadRtf("{\\rtf1 x{\\*\\shppict{\\pict\\pngblip 89}}{\\nonshppict{\\pict\\wmetafile8 01}}y}");
  EXPECT_EQ(twin.Text(), u"x\uFFFCy");
  ASSERT_EQ(twin.Objects().size(), 1u);
  EXPECT_EQ(twin.Objects()[0].rtf, "{\\pict\\pngblip 89}");
  // Text before the picture word in its group is text, read once.
  const TRichDocument mixed = ReadRtf("{\\rtf1 a{\\b x\\pict 01}b}");
  EXPECT_EQ(mixed.Text(), u"ax\uFFFCb");
  ASSERT_EQ(mixed.Objects().size(), 1u);
  EXPECT_EQ(mixed.Objects()[0].rtf, "{\\pict 01}");
}

TEST(RtfReader, NotRtfIsRefused) {
  EXPECT_THROW(ReadRtf("plain text"), ERtfError);
  EXPECT_THROW(ReadRtf(""), ERtfError);
  EXPECT_THROW(ReadRtf("{\\rt"), ERtfError);
  EXPECT_TRUE(IsRtf("  \r\n{\\rtf1}"));
  EXPECT_FALSE(IsRtf("{rtf1}"));
}

TEST(RtfReader, HostileInputIsReadSafely) {
  struct Case {
    const char* name;
    std::string rtf;
    std::u16string text;
  } cases[] = {
      {"unclosed groups", "{\\rtf1 a{\\b b{\\i c", u"abc"},
      {"extra closing braces", "{\\rtf1 a}}}}b", u"a"},
      {"huge font size", "{\\rtf1\\fs99999999999999999999 a}", u"a"},
      {"huge unicode", "{\\rtf1 \\u99999999 a}", u"\uFFFD"},  // "a" is the fallback
      {"huge uc", "{\\rtf1\\uc2147483647 \\u65 bcdefghijklm}", u"Alm"},
      {"cut hex", "{\\rtf1 a\\'4", u"a"},
      {"bad hex", "{\\rtf1 a\\'4zb}", u"azb"},
      {"backslash at the end", "{\\rtf1 a\\", u"a"},
      {"long control word", "{\\rtf1 \\" + std::string(5000, 'x') + " a}", u"a"},
      {"long number", "{\\rtf1 \\li" + std::string(5000, '9') + " a}", u"a"},
      {"negative font index", "{\\rtf1\\f-5 a}", u"a"},
      {"font table without groups", "{\\rtf1{\\fonttbl\\f0 Arial;\\f1 Courier;}\\f1 a}", u"a"},
      {"nul bytes", std::string("{\\rtf1 a\0b}", 11), u"ab"},
      {"lone surrogate kept as unit", "{\\rtf1 \\u-10000?}", std::u16string(1, char16_t(0xD8F0))},
      // Cell and row marks in a footnote end its paragraphs; they touch no paragraph of the text
      // or of a table around the footnote (here the empty one it interrupted, which comes first).
      {"row mark in a footnote", "{\\rtf1 \\footnote\xff\\row", u"\r\u00FF"},
      {"table marks in a footnote", "{\\rtf1 a{\\footnote x\\cell y\\row}b\\par}", u"ab\rx\ry"},
      {"footnote in a cell",
       "{\\rtf1\\trowd\\cellx1000\\cellx2000 a{\\footnote x\\row}\\cell b\\cell\\row c}",
       u"a\rb\rx\rc"},
      // A footnote that the end cuts off ends there, after the paragraph it interrupted; a
      // footnote mark counts only where it shows.
      {"footnote cut off by the end", "{\\rtf1 a\\footnote x", u"a\rx"},
      {"footnote mark in a field's instruction",
       "{\\rtf1\\chftn{\\field{\\*\\fldinst \\chftn}{\\fldrslt r}}\\chftn}", u"1r2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TRichDocument doc = ReadRtf(c.rtf);
    EXPECT_EQ(Utf8(doc.Text()), Utf8(c.text));
    EXPECT_EQ(Utf8(ReadRtf(WriteRtf(doc)).Text()), Utf8(doc.Text())) << "written back";
  }
  // Deep nesting: groups past the limit are dropped, the text around them kept, nothing
  // recursed.
  std::string deep = "{\\rtf1 a";
  for (int i = 0; i < 200000; ++i) deep += '{';
  deep += "x";
  for (int i = 0; i < 200000; ++i) deep += '}';
  deep += "b}";
  EXPECT_EQ(ReadRtf(deep).Text(), u"ab");
  // Huge sizes are capped to what a font can be.
  EXPECT_EQ(ReadRtf("{\\rtf1\\fs2147483647 a}").Paragraphs()[0].runs[0].format->height, 32760);
  EXPECT_EQ(ReadRtf("{\\rtf1\\li-2147483648 a}").Paragraphs()[0].format->leftIndent, -31680);
}

TEST(RtfWriter, RoundTripKeepsTheDocument) {
  const std::string cases[] = {
      kDemoStem,
      kDemoLists,
      "{\\rtf1\\ansi{\\fonttbl{\\f0\\froman\\fprq2 Times New Roman;}{\\f1\\fcharset204 Arial;}}"
      "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green128\\blue255;}"
      "\\pard\\qc\\li720\\ri360\\sb120\\sa60\\tx1440 \\f0\\fs32\\cf1 big\\cf0\\highlight2  lit"
      "\\highlight0\\strike  s\\strike0\\v  hid\\v0\\par\\pard\\qj\\fs16\\super x\\nosupersub"
      "\\sub y\\nosupersub\\up6 u\\up0\\uldb d\\ulnone\\f1 \\'cf\\u8364?\\u-3913?{\\}\\\\\\tab"
      "\\line\\par\\par}",
      "{\\rtf1 a{\\pict\\wmetafile8\\picwgoal100\\pichgoal50 0102}b}",
      "{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset2 Symbol;}}\\f1 \\'b7\\u352?\\f0 \\'8a}",
      "{\\rtf1 }",
      "{\\rtf1 a{\\b x\\pict 01}b}",
      "{\\rtf1{\\fonttbl{\\f0\\fcharset177 Arial;}{\\f1\\fcharset163 Arial;}}\\f0\\u1493?"
      "\\u1465?\\f1 a\\u768?}",
      // An object's class in a symbol font's group: the font is renumbered when written.
      "{\\rtf1{\\fonttbl{\\f2\\fcharset2 Symbol;}}{\\object{\\objclass\\f2 \\'61b}}}",
  };
  for (const std::string& rtf : cases) {
    SCOPED_TRACE(rtf);
    const TRichDocument first = ReadRtf(rtf);
    const std::string written = WriteRtf(first);
    const TRichDocument second = ReadRtf(written);
    EXPECT_EQ(Utf8(second.Text()), Utf8(first.Text())) << written;
    EXPECT_TRUE(second == first) << written;
    EXPECT_TRUE(second.Objects() == first.Objects()) << written;
  }
}

TEST(RtfWriter, ObjectsLeftOutOnRequest) {
  const TRichDocument doc = ReadRtf("{\\rtf1 a{\\pict\\wmetafile8 0102}b}");
  const std::string written = WriteRtf(doc, {.objects = false});
  EXPECT_EQ(written.find("\\pict"), std::string::npos);
  EXPECT_EQ(ReadRtf(written).Text(), u"ab");
}

TEST(RtfWriter, PlainRtfLeavesLanguageMarksOut) {
  const TRichDocument doc = ReadRtf("{\\rtf1\\lang1049 a\\lang1033 b}");
  EXPECT_NE(WriteRtf(doc).find("\\lang1049"), std::string::npos);
  const std::string plain = WriteRtf(doc, {.plain = true});
  EXPECT_EQ(plain.find("\\lang"), std::string::npos);
  EXPECT_EQ(ReadRtf(plain).Text(), u"ab");
}

}  // namespace
