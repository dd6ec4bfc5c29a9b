// Pictures and embedded objects in rich text: a document made by an independent generator is
// read, its objects listed with their sizes, classes and picture bytes, written back byte for
// byte, and drawn where the text flows; damaged objects keep the text readable and are framed.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "RecordingCanvas.h"
#include "RichLayout.h"
#include "RichPicture.h"
#include "RtfReader.h"
#include "RtfWriter.h"
#include "ToolOutput.h"

namespace {

const char* kPython = "/usr/bin/python3";

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class OleObjects : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTool(kPython)) GTEST_SKIP() << "no " << kPython;
    dir_ = TestTempDir("ole");
    const TToolResult r =
        RunTool(std::string(kPython) + " " + ZP_TEST_DIR + "/ole_rtf.py " + dir_.string());
    ASSERT_EQ(r.status, 0) << r.out;
    rtf_ = ReadFile(dir_ / "doc.rtf");
    doc_ = ReadRtf(rtf_);
  }
  std::filesystem::path dir_;
  std::string rtf_;
  TRichDocument doc_;
};

TEST_F(OleObjects, AreListedWithTheirPicturesAndSizes) {
  ASSERT_EQ(doc_.Objects().size(), 2u);
  const TRichObject& pict = doc_.Objects()[0];
  EXPECT_EQ(pict.kind, TRichObject::Picture);
  EXPECT_EQ(pict.format, TPictureFormat::Dib);
  EXPECT_EQ(pict.picture, ReadFile(dir_ / "dib.bin"));
  EXPECT_EQ(pict.widthTwips, 720);
  EXPECT_EQ(pict.heightTwips, 1440);

  const TRichObject& obj = doc_.Objects()[1];
  EXPECT_EQ(obj.kind, TRichObject::Embedded);
  EXPECT_EQ(obj.className, "Equation.3");
  EXPECT_EQ(obj.rtf, ReadFile(dir_ / "object.rtf"));
  // The result picture is what it shows; the object's own size wins over the picture's.
  EXPECT_EQ(obj.format, TPictureFormat::Png);
  EXPECT_EQ(obj.picture, ReadFile(dir_ / "result.bin"));
  EXPECT_EQ(obj.widthTwips, 1200);
  EXPECT_EQ(obj.heightTwips, 1440);

  // Each object is one character of the text; the result's picture is not a second one.
  EXPECT_EQ(doc_.Paragraphs()[0].Text(), u"\uFFFC\uFFFC after");
  EXPECT_EQ(doc_.PlainText(), u" after\r\nSecond line");
}

TEST_F(OleObjects, AreWrittenBackByteForByte) {
  const std::string written = WriteRtf(doc_);
  const std::string object = ReadFile(dir_ / "object.rtf");
  EXPECT_NE(written.find(object), std::string::npos);
  const size_t pict = rtf_.find("{\\pict\\dibitmap0");
  ASSERT_NE(pict, std::string::npos);
  const std::string pictGroup = rtf_.substr(pict, rtf_.find('}', pict) + 1 - pict);
  EXPECT_NE(written.find(pictGroup), std::string::npos);
  EXPECT_EQ(ReadRtf(written).Objects(), doc_.Objects());

  // Without objects, neither the data nor the picture remains.
  TRtfWriteOptions options;
  options.objects = false;
  const std::string bare = WriteRtf(doc_, options);
  EXPECT_EQ(bare.find("\\object"), std::string::npos);
  EXPECT_EQ(bare.find("\\pict"), std::string::npos);
  EXPECT_TRUE(ReadRtf(bare).Objects().empty());
}

TEST_F(OleObjects, DibPixelsDecodeAsGenerated) {
  const std::optional<TBitmap> bitmap = DecodeObjectPicture(doc_.Objects()[0]);
  ASSERT_TRUE(bitmap.has_value());
  ASSERT_EQ(bitmap->Width(), 3);
  ASSERT_EQ(bitmap->Height(), 2);
  std::istringstream pixels(ReadFile(dir_ / "pixels.txt"));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      std::string word;
      pixels >> word;
      EXPECT_EQ(bitmap->Pixel(x, y), std::stoul(word, nullptr, 16)) << x << "," << y;
    }
  // The object's result: the generator's 4 x 2 PNG, every pixel grey 0x80.
  const std::optional<TBitmap> result = DecodeObjectPicture(doc_.Objects()[1]);
  ASSERT_TRUE(result.has_value());
  ASSERT_EQ(result->Width(), 4);
  ASSERT_EQ(result->Height(), 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(result->Pixel(x, y), RGBColor(0x80, 0x80, 0x80));
  // Cut short, it is framed instead.
  TRichObject cut = doc_.Objects()[1];
  cut.picture.resize(cut.picture.size() / 2);
  EXPECT_FALSE(DecodeObjectPicture(cut).has_value());
  TRecordingCanvas canvas;
  DrawObject(canvas, cut, TRect{0, 0, 10, 10});
  EXPECT_NE(std::find(canvas.Log.begin(), canvas.Log.end(), "Rectangle 0 0 10 10"),
            canvas.Log.end());
}

TEST_F(OleObjects, AreDrawnOnTheBaselineWhereTheTextFlows) {
  // 1440 dpi: device units are twips, so the log shows the layout's own numbers.
  TRecordingCanvas canvas(TDeviceInfo{1440, 1440, 20000, 20000});
  TFormatRange fr;
  fr.canvas = &canvas;
  fr.rc = TRect{1000, 500, 9000, 20000};
  ASSERT_EQ(FormatRange(doc_, fr, true), int32_t(doc_.Length()));

  // Both objects are 1440 twips tall, taller than the 10-point text: the first line's
  // baseline lies 1440 below its top, and the objects stand on it side by side.
  std::vector<std::string> drawn;
  for (const std::string& line : canvas.Log)
    if (line.rfind("StretchDIBits", 0) == 0 || line.rfind("Rectangle", 0) == 0)
      drawn.push_back(line.substr(0, line.find(" src=")));
  const std::vector<std::string> expected = {"StretchDIBits 1000 500 1720 1940",
                                             "StretchDIBits 1720 500 2920 1940"};
  EXPECT_EQ(drawn, expected);
  // The whole of each picture is stretched into its box: the 3 x 2 DIB, the 4 x 2 PNG.
  std::vector<std::string> sources;
  for (const std::string& line : canvas.Log)
    if (line.rfind("StretchDIBits", 0) == 0) sources.push_back(line.substr(line.find(" src=")));
  ASSERT_EQ(sources.size(), 2u);
  EXPECT_EQ(sources[0].rfind(" src=0 0 3 2 3x2 ", 0), 0u) << sources[0];
  EXPECT_EQ(sources[1].rfind(" src=0 0 4 2 4x2 ", 0), 0u) << sources[1];
}

// Damaged objects and pictures: the text around them stays, nothing reads outside the data.
TEST(OleObjectFaults, DamagedGroupsKeepTheText) {
  struct TCase {
    const char* name;
    std::string rtf;
    size_t objects;
    std::u16string text;
  };
  const TCase cases[] = {
      {"object cut off in its data", "{\\rtf1 A{\\object\\objemb{\\*\\objdata 0102", 0, u"A"},
      {"object without result",
       "{\\rtf1 A{\\object\\objemb\\objw100\\objh200{\\*\\objdata 0102}}B}", 1, u"A\uFFFCB"},
      {"object outside the text", "{\\rtf1{\\fonttbl{\\f0{\\object{\\result{\\pict 00}}} X;}}B}", 0,
       u"B"},
      {"odd hex digits", "{\\rtf1 A{\\pict\\dibitmap0 28000}B}", 1, u"A\uFFFCB"},
      {"binary data past the end", "{\\rtf1 A{\\pict\\dibitmap0\\bin999 xy", 0, u"A"},
      {"binary data holding braces", "{\\rtf1 A{\\pict\\dibitmap0\\bin3 }{\\}B}", 1, u"A\uFFFCB"},
      // Text before the word is text: the object is kept from its word on, so it is not
      // written twice.
      {"text before the object word", "{\\rtf1 A{x\\object{\\*\\objdata 01}}B}", 1, u"Ax\uFFFCB"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TRichDocument doc = ReadRtf(c.rtf);
    EXPECT_EQ(doc.Objects().size(), c.objects);
    EXPECT_EQ(doc.Text(), c.text);
    for (const TRichObject& o : doc.Objects()) {
      EXPECT_FALSE(DecodeObjectPicture(o).has_value());
      TRecordingCanvas canvas;
      DrawObject(canvas, o, TRect{0, 0, 100, 100});
    }
  }
  // \bin bytes are the picture's, braces and all.
  const TRichDocument bin = ReadRtf("{\\rtf1 A{\\pict\\dibitmap0\\bin3 }{\\}B}");
  EXPECT_EQ(bin.Objects()[0].picture, "}{\\");
  EXPECT_EQ(WriteRtf(bin).find("{\\pict\\dibitmap0\\bin3 }{\\}") != std::string::npos, true);
  const TRichDocument late = ReadRtf("{\\rtf1 A{x\\object{\\*\\objdata 01}}B}");
  EXPECT_EQ(late.Objects()[0].rtf, "{\\object{\\*\\objdata 01}}");
  EXPECT_EQ(ReadRtf(WriteRtf(late)).Text(), late.Text());
  // An object word inside an object's parts neither starts a second object nor moves the
  // start of the first.
  const std::string nested = "{\\object{\\*\\objclass X{\\object\\pict 00}Y}{\\*\\objdata 01}}";
  const TRichDocument inner = ReadRtf("{\\rtf1 A" + nested + "B}");
  ASSERT_EQ(inner.Objects().size(), 1u);
  EXPECT_EQ(inner.Objects()[0].rtf, nested);
  EXPECT_EQ(inner.Objects()[0].className, "XY");
  EXPECT_EQ(ReadRtf(WriteRtf(inner)).Text(), inner.Text());
}

// Groups kept as they came read the same once written back, whatever \uc was in force where
// they stood (the writer's is 1): an object's class, a picture's bytes, a shape's picture.
TEST(OleObjectFaults, KeptGroupsReadTheSameAfterWriting) {
  const char* const cases[] = {
      "{\\rtf1\\uc0 A{\\object{\\*\\objclass \\u69 q.3}{\\*\\objdata 01}}B}",
      "{\\rtf1 A{\\uc2\\object{\\*\\objclass \\u69 xyq}{\\*\\objdata 01}}B}",
      "{\\rtf1\\uc0 A{\\pict\\dibitmap0 \\u48 12}B}",
      "{\\rtf1\\uc3 A{\\shp{\\*\\shpinst{\\sp{\\sn pib}{\\sv {\\pict\\dibitmap0 \\u48 123ab}}}}}B}",
      "{\\rtf1\\uc1 A{\\object{\\*\\objclass \\u69 xq}{\\*\\objdata 01}}B}",
  };
  for (const char* rtf : cases) {
    SCOPED_TRACE(rtf);
    const TRichDocument doc = ReadRtf(rtf);
    ASSERT_EQ(doc.Objects().size(), 1u);
    const TRichDocument again = ReadRtf(WriteRtf(doc));
    EXPECT_EQ(again.Objects(), doc.Objects());
    EXPECT_EQ(ReadRtf(WriteRtf(again)).Objects(), doc.Objects());
  }
  EXPECT_EQ(ReadRtf(cases[0]).Objects()[0].className, "Eq.3");
  EXPECT_EQ(ReadRtf(cases[1]).Objects()[0].className, "Eq");
  // In the writer's own count the group is kept byte for byte.
  EXPECT_EQ(ReadRtf(cases[4]).Objects()[0].rtf,
            "{\\object{\\*\\objclass \\u69 xq}{\\*\\objdata 01}}");
}

TEST(OleObjectFaults, BadDibHeadersAreFramedNotRead) {
  // A valid 1 x 1 24-bit DIB, then the same with one field spoiled.
  std::string good;
  auto u32 = [](std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(char(v >> (8 * i)));
  };
  auto dib = [&](uint32_t header, int32_t w, int32_t h, uint16_t bits, uint32_t compression,
                 size_t pixelBytes) {
    std::string s;
    u32(s, header);
    u32(s, uint32_t(w));
    u32(s, uint32_t(h));
    s += std::string("\x01\x00", 2);
    s.push_back(char(bits));
    s.push_back(char(bits >> 8));
    u32(s, compression);
    s += std::string(20, '\0');
    s += std::string(pixelBytes, '\x7f');
    return s;
  };
  TRichObject o;
  o.format = TPictureFormat::Dib;
  o.picture = dib(40, 1, 1, 24, 0, 4);
  ASSERT_TRUE(DecodeObjectPicture(o).has_value());
  EXPECT_EQ(DecodeObjectPicture(o)->Pixel(0, 0), RGBColor(0x7f, 0x7f, 0x7f));
  const std::string bad[] = {
      dib(40, 1, 1, 24, 0, 3),            // rows cut off
      dib(40, 1, 100000, 24, 0, 4),       // height past the data
      dib(40, 100000, 100000, 24, 0, 4),  // past the picture cap
      dib(40, 0, 1, 24, 0, 4),            // no width
      dib(40, 1, 1, 24, 1, 4),            // compressed
      dib(40, 1, 1, 7, 0, 4),             // no such depth
      dib(0x7fffffff, 1, 1, 24, 0, 4),    // header longer than the data
      dib(40, 1, 1, 8, 0, 4),             // colour table missing
      dib(40, 1, int32_t(0x80000000), 24, 0, 4),
      std::string("\x28\x00", 2),
  };
  for (const std::string& b : bad) {
    o.picture = b;
    EXPECT_FALSE(DecodeObjectPicture(o).has_value());
    TRecordingCanvas canvas;
    DrawObject(canvas, o, TRect{0, 0, 10, 10});
    ASSERT_FALSE(canvas.Log.empty());
    EXPECT_NE(std::find(canvas.Log.begin(), canvas.Log.end(), "Rectangle 0 0 10 10"),
              canvas.Log.end());
  }
}

}  // namespace
