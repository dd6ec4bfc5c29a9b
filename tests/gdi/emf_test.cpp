// The EMF recorder, reader and player: record -> read -> play reproduces the calls, a few
// records checked byte by byte against the format's layout, an independent Python reader over
// a whole page, and hostile metafiles refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <fstream>

#include "ByteReader.h"
#include "EmfBytes.h"
#include "EmfFormat.h"
#include "EmfPlayer.h"
#include "EmfRecorder.h"
#include "MetafileDraw.h"
#include "RecordingCanvas.h"
#include "ToolOutput.h"

namespace {

TBitmap Bitmap24() {
  TBitmap b(3, 2, TPixelFormat::pf24bit);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      uint8_t* p = b.ScanLine(y) + 3 * x;
      p[0] = uint8_t(10 * x), p[1] = uint8_t(100 + y), p[2] = uint8_t(200 + x + y);  // B G R
    }
  return b;
}

TBitmap Bitmap8() {
  TBitmap b(5, 3, TPixelFormat::pf8bit);
  b.Palette() = {RGBColor(255, 0, 0), RGBColor(0, 255, 0), RGBColor(0, 0, 255)};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) b.ScanLine(y)[x] = uint8_t((x + y) % 3);
  return b;
}

// A page using every kind of call, with the mapping report pages use.
void DrawPage(TCanvas& c) {
  c.SetMapMode(MM_ANISOTROPIC);
  c.SetWindowOrg(0, 0);
  c.SetWindowExt(2540, 2540);
  c.SetViewportOrg(10, 20);
  c.SetViewportExt(96, 96);
  c.SetBkMode(TRANSPARENT);
  c.SetTextColor(RGBColor(0x11, 0x22, 0x33));
  c.SetBkColor(RGBColor(0xDD, 0xEE, 0xFF));
  c.SetTextAlign(TA_BASELINE | TA_LEFT);
  TLogFont lf;
  lf.height = -100;
  lf.weight = FW_BOLD;
  lf.faceName = u"Arial";
  c.SetFont(lf);
  const int32_t dx[] = {60, 55, 50, 45, 20, 20, 55};
  c.ExtTextOut(100, 400, 0, nullptr, u"Zephlin", dx);
  c.SaveDC();
  c.IntersectClipRect({0, 0, 1000, 1000});
  c.SetPen({PS_DASH, 5, RGBColor(255, 0, 0)});
  c.SetBrush({BS_HATCHED, RGBColor(0, 0, 255), HS_DIAGCROSS});
  c.Rectangle({10, 10, 300, 200});
  c.RoundRect({20, 20, 200, 100}, {30, 20});
  c.Ellipse({50, 60, 250, 160});
  c.Arc({0, 0, 100, 100}, {100, 50}, {50, 0});
  c.RestoreDC(-1);
  c.MoveTo(5, 5);
  c.LineTo(500, 5);
  const TPoint line[] = {{0, 0}, {10, 20}, {-30, 40}};
  c.Polyline(line);
  const TPoint shape[] = {{100, 100}, {200, 100}, {150, 180}, {100, 100}};
  c.Polygon(shape);
  const TPoint far[] = {{0, 0}, {40000, -70000}};  // past 16 bits: the 32-bit record
  c.Polyline(far);
  c.FillRect({600, 600, 700, 650}, {BS_SOLID, RGBColor(1, 2, 3), 0});
  const TRect box{0, 700, 400, 800};
  const int32_t dx2[] = {40, 45};
  c.ExtTextOut(10, 780, ETO_OPAQUE | ETO_CLIPPED, &box, u"x\u00E9", dx2);
  lf.italic = lf.underline = true;
  lf.weight = FW_NORMAL;
  lf.escapement = 900;
  lf.faceName = u"Times New Roman";
  lf.charSet = ANSI_CHARSET;
  c.SetFont(lf);
  const int32_t dx3[] = {30};
  c.ExtTextOut(900, 900, 0, nullptr, u"A", dx3);
  c.SetPen({PS_GEOMETRIC | PS_SOLID | PS_ENDCAP_FLAT | PS_JOIN_MITER, 20, RGBColor(0, 128, 0)});
  c.LineTo(800, 800);
  c.StretchDIBits({1000, 1000, 1300, 1200}, {0, 0, 3, 2}, Bitmap24());
  c.StretchDIBits({1000, 1300, 1500, 1600}, {0, 0, 5, 3}, Bitmap8());
  c.SetBrush({BS_NULL, 0, 0});
  c.Ellipse({5, 5, 15, 15});
  // What pictures from other programs hold: world transforms, paths, clips of every kind,
  // shapes with holes, arcs both ways, raster operations, coverage, regions, own dashes.
  c.SaveDC();
  c.SetWorldTransform({0.5, 0.25, -0.25, 0.5, 30, 40});
  c.ModifyWorldTransform({2, 0, 0, 2, 0, 0}, MWT_LEFTMULTIPLY);
  c.SetPolyFillMode(WINDING);
  c.BeginPath();
  c.MoveTo(0, 0);
  c.LineTo(100, 0);
  const TPoint to[] = {{100, 100}, {0, 100}};
  c.PolylineTo(to);
  const TPoint curve[] = {{10, 10}, {20, 20}, {30, 0}};
  c.PolyBezierTo(curve);
  c.CloseFigure();
  c.EndPath();
  c.SelectClipPath(RGN_AND);
  const TRect region[] = {{0, 0, 50, 50}, {60, 0, 80, 20}};
  c.ExtSelectClipRgn(region, RGN_XOR);
  c.ExcludeClipRect({10, 10, 20, 20});
  c.OffsetClipRgn(5, -3);
  c.SetMetaRgn();
  c.BeginPath();
  c.Rectangle({0, 0, 40, 40});
  c.EndPath();
  c.StrokeAndFillPath();
  const TPoint rings[] = {{0, 0}, {90, 0}, {90, 90}, {0, 90}, {30, 30}, {60, 30}, {60, 60}};
  const uint32_t counts[] = {4, 3};
  c.PolyPolygon(rings, counts);
  c.PolyPolyline(rings, counts);
  const TPoint bezier[] = {{0, 0}, {10, 40}, {30, 40}, {40, 0}};
  c.PolyBezier(bezier);
  c.SetArcDirection(AD_CLOCKWISE);
  c.Chord({0, 0, 80, 60}, {80, 30}, {40, 0});
  c.Pie({0, 0, 80, 60}, {80, 30}, {40, 0});
  c.SetROP2(7);
  c.SetStretchBltMode(4);
  c.SetBrushOrg(3, -5);
  c.SetPen({PS_GEOMETRIC | PS_USERSTYLE | PS_ENDCAP_SQUARE, 4, RGBColor(1, 2, 3), {8, 2, 1, 2}});
  c.Rectangle({1, 2, 3, 4});
  c.StretchDIBits({0, 0, 30, 20}, {0, 0, 3, 2}, Bitmap24(), SRCINVERT);
  c.PatBlt({5, 5, 25, 25}, DSTINVERT);
  TBitmap alpha(2, 1, TPixelFormat::pf32bit);
  const uint8_t pixels[] = {0, 0, 128, 128, 255, 255, 255, 255};  // half red, opaque white
  std::copy(std::begin(pixels), std::end(pixels), alpha.ScanLine(0));
  c.AlphaBlend({0, 0, 20, 10}, {0, 0, 2, 1}, alpha, 200, true);
  c.TransparentBlt({0, 0, 30, 20}, {0, 0, 3, 2}, Bitmap24(), RGBColor(200, 100, 0));
  const TRect fill[] = {{1, 1, 9, 9}};
  c.FillRgn(fill, {BS_HATCHED, RGBColor(9, 8, 7), HS_CROSS});
  c.RestoreDC(-1);
}

std::string RecordPage(void (*draw)(TCanvas&), std::optional<TRect> frame = {}) {
  TEmfRecorder recorder({96, 96, 0, 0}, frame);
  draw(recorder);
  return recorder.Finish();
}

TEST(Emf, RecordReadPlayReproducesTheCalls) {
  TRecordingCanvas direct;
  DrawPage(direct);
  std::string emf = RecordPage(DrawPage);
  TRecordingCanvas played;
  PlayEmf(emf, played);
  EXPECT_EQ(played.Log, direct.Log);

  // The played context ends in the state the page left.
  EXPECT_EQ(played.State().font, direct.State().font);
  EXPECT_EQ(played.State().currentPos, direct.State().currentPos);
}

TEST(Emf, TextWithoutAdvancesIsRecordedWithTheFontsAdvances) {
  auto draw = [](TCanvas& c) {
    TLogFont lf;
    lf.height = -200;
    c.SetFont(lf);
    c.TextOut(10, 10, u"Wave");
  };
  std::string emf = RecordPage(draw);
  TRecordingCanvas played;
  PlayEmf(emf, played);
  ASSERT_EQ(played.Log.size(), 2u);
  std::vector<int32_t> adv = played.CharAdvances(u"Wave");
  std::string dx;
  for (int32_t a : adv) dx += (dx.empty() ? "" : ",") + std::to_string(a);
  EXPECT_EQ(played.Log[1], "ExtTextOut 10 10 opt=0 'Wave' dx=" + dx);
}

TEST(Emf, CroppedSourceKeepsOnlyItsPixels) {
  auto draw = [](TCanvas& c) { c.StretchDIBits({0, 0, 20, 10}, {1, 0, 3, 1}, Bitmap24()); };
  TRecordingCanvas played;
  PlayEmf(RecordPage(draw), played);
  ASSERT_EQ(played.Log.size(), 1u);
  TBitmap part(2, 1, TPixelFormat::pf24bit);
  std::memcpy(part.ScanLine(0), Bitmap24().ScanLine(0) + 3, 6);
  TRecordingCanvas expected;
  expected.StretchDIBits({0, 0, 20, 10}, {0, 0, 2, 1}, part);
  EXPECT_EQ(played.Log, expected.Log);
}

// --- bytes worked out by hand from the format's record layouts ---

std::string Hex(std::string_view bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  for (unsigned char b : bytes) s += {digits[b >> 4], digits[b & 15]};
  return s;
}

// Compares hex with "??" standing for a byte not checked.
void ExpectBytes(std::string_view actual, std::string expected, const char* what) {
  std::erase(expected, ' ');
  std::string got = Hex(actual);
  ASSERT_EQ(got.size(), expected.size()) << what;
  for (size_t i = 0; i < got.size(); i += 2)
    if (expected.compare(i, 2, "??") != 0) {
      EXPECT_EQ(got.substr(i, 2), expected.substr(i, 2)) << what << ", byte " << i / 2;
    }
}

TEST(Emf, RecordsByteByByte) {
  auto draw = [](TCanvas& c) {
    c.SetMapMode(MM_ANISOTROPIC);
    c.SetPen({PS_DASH, 3, RGBColor(255, 0, 0)});
    c.Rectangle({10, 20, 110, 70});
    const TRect box{0, 0, 40, 20};
    const int32_t dx[] = {7, 9};
    c.ExtTextOut(5, 6, ETO_OPAQUE, &box, u"Hi", dx);
  };
  std::string emf = RecordPage(draw, TRect{0, 0, 20999, 29699});
  float scale = float(2540.0 / 96);
  std::string scaleHex;
  PutU32LE(scaleHex, std::bit_cast<uint32_t>(scale));
  scaleHex = Hex(scaleHex);
  ExpectBytes(emf,
              // EMR_HEADER, 108 bytes; bounds not checked here; frame as given
              "01000000 6C000000 ????????????????????????????????"
              "00000000 00000000 07520000 03740000"
              "20454D46 00000100 24010000 07000000"   // " EMF", 1.0, 292 bytes, 7 records
              "0200 0000 00000000 00000000 00000000"  // 2 handles, no description, no palette
              "1A030000 63040000 D2000000 29010000"   // A4 at 96 dpi: 794 x 1123 px, 210 x 297 mm
              "00000000 00000000 00000000 9F340300 A7880400"  // micrometres 210079 x 297127
              // EMR_SETMAPMODE MM_ANISOTROPIC
              "11000000 0C000000 08000000"
              // EMR_CREATEPEN: handle 1, PS_DASH, width (3, 0), red
              "26000000 1C000000 01000000 01000000 03000000 00000000 FF000000"
              // EMR_SELECTOBJECT 1
              "25000000 0C000000 01000000"
              // EMR_RECTANGLE 10 20 110 70
              "2B000000 18000000 0A000000 14000000 6E000000 46000000"
              // EMR_EXTTEXTOUTW, 88 bytes: bounds, GM_COMPATIBLE, scales, then the EMRTEXT
              "54000000 58000000 ???????????????????????????????? 01000000" +
                  scaleHex + scaleHex +
                  "05000000 06000000 02000000 4C000000 02000000"  // (5,6), 2 chars at 76, opaque
                  "00000000 00000000 28000000 14000000 50000000"  // rect, dx at 80
                  "48006900 07000000 09000000"                    // "Hi", dx 7 9
                  // EMR_EOF: no palette entries, offPalEntries 16, nSizeLast 20
                  "0E000000 14000000 00000000 10000000 14000000",
              "small page");
}

TEST(Emf, HeaderBoundsAndFrameFollowTheMapping) {
  auto draw = [](TCanvas& c) {
    c.SetMapMode(MM_ANISOTROPIC);
    c.SetWindowExt(10, 10);
    c.SetViewportExt(5, 5);
    c.SetViewportOrg(100, 100);
    c.SetPen({PS_NULL, 0, 0});
    c.Rectangle({0, 0, 20, 40});  // device 100,100 - 110,120
  };
  TEmfFile file(RecordPage(draw));
  EXPECT_EQ(file.Header().bounds, (TRect{100, 100, 110, 120}));
  // 0.01 mm at 96 dpi: 100 px = 2645.8, 110 px = 2910.4, 120 px = 3175.
  EXPECT_EQ(file.Header().frame, (TRect{2646, 2646, 2910, 3175}));
  EXPECT_EQ(file.Header().handles, 2);
  TEmfFile empty(RecordPage([](TCanvas&) {}));
  EXPECT_EQ(empty.Header().bounds, (TRect{0, 0, -1, -1}));
  EXPECT_EQ(empty.Header().frame, (TRect{0, 0, 21007, 29712})) << "the whole reference page";
}

TEST(Emf, ObjectsAreReusedAndDeletedWhenNoLevelHoldsThem) {
  auto draw = [](TCanvas& c) {
    c.SetPen({PS_SOLID, 1, 1});  // handle 1
    c.SaveDC();
    c.SetPen({PS_SOLID, 1, 2});  // handle 2; 1 still held by the save
    c.SetPen({PS_SOLID, 1, 3});  // handle 3; 2 deleted
    c.SetPen({PS_SOLID, 1, 1});  // reuses 1; 3 deleted
    c.RestoreDC(-1);
    c.SetPen({PS_SOLID, 1, 4});  // handle 2 again; 1 deleted
  };
  TEmfFile file(RecordPage(draw));
  std::vector<std::string> seen;
  for (const TEmfRecord& r : file.Records()) {
    TByteReader rd(r.data);
    rd.Skip(8);
    if (r.type == EMR_CREATEPEN) seen.push_back("create " + std::to_string(rd.U32LE()));
    if (r.type == EMR_SELECTOBJECT) seen.push_back("select " + std::to_string(rd.U32LE()));
    if (r.type == EMR_DELETEOBJECT) seen.push_back("delete " + std::to_string(rd.U32LE()));
    if (r.type == EMR_RESTOREDC) seen.push_back("restore " + std::to_string(rd.I32LE()));
  }
  EXPECT_EQ(seen,
            (std::vector<std::string>{"create 1", "select 1", "create 2", "select 2", "create 3",
                                      "select 3", "delete 2", "select 1", "delete 3", "restore -1",
                                      "create 2", "select 2", "delete 1"}));
  EXPECT_EQ(file.Header().handles, 4);
}

// The independent reader in Python walks every record of the full page.
TEST(Emf, IndependentReaderAgrees) {
  const std::string python = "/usr/bin/python3";
  if (!HaveTool(python)) GTEST_SKIP() << "no /usr/bin/python3";
  auto dir = TestTempDir("emf");
  std::string path = (dir / "page.emf").string();
  { std::ofstream(path, std::ios::binary) << RecordPage(DrawPage); }
  TToolResult r = RunTool(python + " " + ZP_TEST_DIR + "/emf_records.py " + path);
  ASSERT_EQ(r.status, 0) << r.out;
  auto has = [&](const std::string& line) {
    EXPECT_NE(r.out.find(line + "\n"), std::string::npos) << "missing: " << line << "\n" << r.out;
  };
  has("SETMAPMODE 8");
  has("MODIFYWORLDTRANSFORM 2 0 0 2 0 0 2");
  has("SETWORLDTRANSFORM 0.5 0.25 -0.25 0.5 30 40");
  has("EXTSELECTCLIPRGN 3 0,0,50,50 60,0,80,20");
  has("ALPHABLEND dest=0,0,20,10 op=1C80000 src=2x1");
  has("TRANSPARENTBLT dest=0,0,30,20 op=64C8 src=3x2");
  has("SETWINDOWEXTEX 2540 2540");
  has("SETVIEWPORTORGEX 10 20");
  has("SETTEXTCOLOR 332211");
  has("EXTCREATEFONTINDIRECTW 1 h=-100 w=0 esc=0 or=0 wt=700 i=0 u=0 s=0 cs=1 Arial");
  has("EXTCREATEFONTINDIRECTW 2 h=-100 w=0 esc=900 or=0 wt=400 i=1 u=1 s=0 cs=0 Times New Roman");
  has("INTERSECTCLIPRECT 0 0 1000 1000");
  has("CREATEPEN 2 1 5 0000FF");
  has("CREATEBRUSHINDIRECT 3 2 FF0000 5");
  has("ROUNDRECT 20 20 200 100 30 20");
  has("ARC 0 0 100 100 100 50 50 0");
  has("RESTOREDC -1");
  has("POLYGON16 bounds=13,23,19,28 100,100 200,100 150,180 100,100");
  has("POLYLINE bounds=9,-2627,1523,21 0,0 40000,-70000");
  has("EXTCREATEPEN 1 12200 20 0 008000 0");
  has("STRETCHDIBITS dest=1000,1000,300,200 src=0,0,3,2 usage=0 rop=CC0020 "
      "dib=3x2x24 colours=0 topleft=C86400");
  has("STRETCHDIBITS dest=1000,1300,500,300 src=0,0,5,3 usage=0 rop=CC0020 dib=5x3x8 colours=3");
  EXPECT_NE(r.out.find("EXTTEXTOUTW bounds="), std::string::npos);
  EXPECT_NE(r.out.find("opt=6 rect=0,700,400,800 'xé' dx=40,45"), std::string::npos) << r.out;
  std::filesystem::remove_all(dir);
}

// A converter written by others (emf2svg) reads the whole page and finds its texts, shapes and
// pictures.
TEST(Emf, OutsideConverterReadsThePage) {
  const std::string tool = "/usr/bin/emf2svg-conv";
  if (!HaveTool(tool)) GTEST_SKIP() << "emf2svg-conv not installed (package emf2svg)";
  auto dir = TestTempDir("emf2svg");
  std::string emf = (dir / "page.emf").string(), svg = (dir / "page.svg").string();
  { std::ofstream(emf, std::ios::binary) << RecordPage(DrawPage); }
  TToolResult r = RunTool(tool + " -i " + emf + " -o " + svg);
  ASSERT_EQ(r.status, 0) << r.out;
  std::ifstream in(svg);
  std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const char* part : {"[Zephlin]", "[x\xC3\xA9]", "font-family=\"Times New Roman\"", "<rect",
                           "<ellipse", "<image", "font-weight=\"700\""})
    EXPECT_NE(out.find(part), std::string::npos) << "missing " << part;
  // A record cut short is refused by the converter too: the bytes are judged, not assumed.
  std::string bad = RecordPage(DrawPage);
  bad.resize(bad.size() / 2);
  { std::ofstream(emf, std::ios::binary) << bad; }
  EXPECT_NE(RunTool(tool + " -i " + emf + " -o " + svg).status, 0);
  std::filesystem::remove_all(dir);
}

// --- hostile metafiles ---

std::string Patch32(std::string s, size_t offset, uint32_t v) {
  std::string w;
  PutU32LE(w, v);
  s.replace(offset, 4, w);
  return s;
}

// Records that other programs write and the recorder does not: drawn through the primitives.
TEST(Emf, ForeignDrawingRecordsPlay) {
  std::string records =
      Rec(EMR_POLYPOLYGON16,
          {0, 0, 0, 0, 2, 5, 3, 2, Pt(0, 0), Pt(10, 0), Pt(0, 10), Pt(5, 5), Pt(6, 6)}) +
      Rec(EMR_MOVETOEX, {1, 2}) + Rec(EMR_POLYLINETO16, {0, 0, 0, 0, 1, Pt(3, 4)}) +
      Rec(EMR_POLYBEZIER16, {0, 0, 0, 0, 4, Pt(0, 0), Pt(16, 0), Pt(32, 0), Pt(48, 0)}) +
      Rec(EMR_CREATEBRUSHINDIRECT, {1, BS_SOLID, 0x00FF00, 0}) + Rec(EMR_SELECTOBJECT, {1}) +
      Rec(EMR_BITBLT,
          {0, 0, 0, 0, 10, 20, 30, 40, PATCOPY, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  TRecordingCanvas c;
  PlayEmf(Wrap(records), c);
  const std::string green = "SetBrush " + LogText(TLogBrush{BS_SOLID, 0x00FF00, 0});
  EXPECT_EQ(c.Log, (std::vector<std::string>{"PolyPolygon 3 2: 0,0 10,0 0,10 5,5 6,6", "MoveTo 1 2",
                                             "Polyline 1,2 3,4", "MoveTo 3 4",
                                             "PolyBezier 0,0 16,0 32,0 48,0", green,
                                             "PatBlt 10 20 40 60 rop=#F00021"}));
}

// Stock objects select the platform's values: the grey brushes are 0xC0C0C0, 0x808080 and
// 0x404040 (not evenly spaced), the null brush and pen draw nothing, the fixed fonts are fixed.
TEST(Emf, StockObjectsAreThePlatformsOwn) {
  struct TCase {
    uint32_t index;
    std::string line;
  };
  const TCase cases[] = {
      {WHITE_BRUSH, "SetBrush " + LogText(TLogBrush{BS_SOLID, 0xFFFFFF, 0})},
      {LTGRAY_BRUSH, "SetBrush " + LogText(TLogBrush{BS_SOLID, 0xC0C0C0, 0})},
      {GRAY_BRUSH, "SetBrush " + LogText(TLogBrush{BS_SOLID, 0x808080, 0})},
      {DKGRAY_BRUSH, "SetBrush " + LogText(TLogBrush{BS_SOLID, 0x404040, 0})},
      {BLACK_BRUSH, "SetBrush " + LogText(TLogBrush{BS_SOLID, 0, 0})},
      {NULL_BRUSH, "SetBrush " + LogText(TLogBrush{BS_NULL, 0, 0})},
      {DC_BRUSH, "SetBrush " + LogText(TLogBrush{BS_SOLID, 0xFFFFFF, 0})},
      {WHITE_PEN, "SetPen " + LogText(TLogPen{PS_SOLID, 0, 0xFFFFFF})},
      {BLACK_PEN, "SetPen " + LogText(TLogPen{PS_SOLID, 0, 0})},
      {NULL_PEN, "SetPen " + LogText(TLogPen{PS_NULL, 0, 0})},
  };
  for (const TCase& c : cases) {
    TRecordingCanvas canvas;
    PlayEmf(Wrap(Rec(EMR_SELECTOBJECT, {kEmfStockObject | c.index})), canvas);
    EXPECT_EQ(canvas.Log, std::vector<std::string>{c.line}) << c.index;
  }
  for (uint32_t index : {uint32_t(ANSI_FIXED_FONT), uint32_t(ANSI_VAR_FONT)}) {
    TRecordingCanvas canvas;
    PlayEmf(Wrap(Rec(EMR_SELECTOBJECT, {kEmfStockObject | index})), canvas);
    EXPECT_EQ(canvas.State().font.faceName, index == ANSI_FIXED_FONT ? u"Courier New" : u"Arial");
  }
  TRecordingCanvas canvas;
  PlayEmf(Wrap(Rec(EMR_SELECTOBJECT, {kEmfStockObject | 9}) +
               Rec(EMR_SELECTOBJECT, {kEmfStockObject | DEFAULT_PALETTE})),
          canvas);
  EXPECT_TRUE(canvas.Log.empty()) << "no stock object 9; a palette is no pen, brush or font";
}

// Arcs joined to the current position and point-by-point drawing, from hand-written records: a
// line to the arc's start, the arc as curves in the arc direction, the current position at its
// end; POLYDRAW's closing flag draws back to the figure's start outside a path and closes the
// figure inside one.
TEST(Emf, JoinedArcsAndPointTypesPlayThroughLinesAndCurves) {
  const uint32_t deg90 = std::bit_cast<uint32_t>(90.0f), deg0 = 0;
  struct TCase {
    const char* name;
    std::string records;
    std::vector<std::string> log;
  };
  const TCase cases[] = {
      {"ARCTO counter-clockwise, a quarter turn",
       Rec(EMR_MOVETOEX, {0, 100}) + Rec(EMR_ARCTO, {0, 0, 100, 100, 100, 50, 50, 0}),
       {"MoveTo 0 100", "LineTo 100 50", "PolyBezier 100,50 100,22 78,0 50,0", "MoveTo 50 0"}},
      {"ARCTO clockwise goes the long way round",
       Rec(EMR_SETARCDIRECTION, {AD_CLOCKWISE}) + Rec(EMR_MOVETOEX, {100, 50}) +
           Rec(EMR_ARCTO, {0, 0, 100, 100, 200, 50, 50, uint32_t(-300)}),
       {"SetArcDirection 2", "MoveTo 100 50", "LineTo 100 50",
        "PolyBezier 100,50 100,78 78,100 50,100 22,100 0,78 0,50 0,22 22,0 50,0", "MoveTo 50 0"}},
      {"ANGLEARC a quarter turn up",
       Rec(EMR_ANGLEARC, {50, 50, 50, deg0, deg90}),
       {"LineTo 100 50", "PolyBezier 100,50 100,22 78,0 50,0", "MoveTo 50 0"}},
      {"ANGLEARC negative sweep goes down",
       Rec(EMR_ANGLEARC, {50, 50, 50, deg0, std::bit_cast<uint32_t>(-90.0f)}),
       {"LineTo 100 50", "PolyBezier 100,50 100,78 78,100 50,100", "MoveTo 50 100"}},
      {"ANGLEARC beyond a turn is the whole circle once",
       Rec(EMR_ANGLEARC, {50, 50, 50, deg90, std::bit_cast<uint32_t>(400.0f)}),
       {"LineTo 50 0",
        "PolyBezier 50,0 22,0 0,22 0,50 0,78 22,100 50,100 78,100 100,78 100,50 100,22 78,0 50,0",
        "MoveTo 50 0"}},
      {"POLYDRAW16 outside a path",
       Rec(EMR_POLYDRAW16, {0, 0, 0, 0, 5, Pt(10, 10), Pt(20, 10), Pt(30, 10), Pt(40, 20),
                            Pt(40, 30), 0x04040206, 5}),
       {"MoveTo 10 10", "LineTo 20 10", "PolyBezier 20,10 30,10 40,20 40,30", "MoveTo 40 30",
        "LineTo 10 10"}},
      {"POLYDRAW inside a path",
       Rec(EMR_BEGINPATH, {}) + Rec(EMR_POLYDRAW, {0, 0, 0, 0, 3, 1, 2, 5, 2, 5, 7, 0x00030206}),
       {"BeginPath", "MoveTo 1 2", "LineTo 5 2", "LineTo 5 7", "CloseFigure"}},
  };
  for (const TCase& c : cases) {
    TRecordingCanvas canvas;
    PlayEmf(Wrap(c.records), canvas);
    EXPECT_EQ(canvas.Log, c.log) << c.name;
  }
}

// A metafile whose frame is broken (header, record sizes, no end) is refused whole; a record
// whose fields are damaged is passed over alone and the records after it still play.
TEST(Emf, HostileMetafilesAreRefusedAndDamagedRecordsSkipped) {
  std::string text =
      Rec(EMR_EXTTEXTOUTW, {0, 0, 0, 0, 1, 0, 0, 5, 6, 2, 76, 0, 0, 0, 0, 0, 80, 0x00690048, 7, 9});
  std::string dib =
      Rec(EMR_STRETCHDIBITS, {0,       0,  0,  0,  0, 0, 0,          0, 1, 1, 80, 40, 120, 4, 0,
                              SRCCOPY, 10, 10, 40, 1, 1, 0x00180001, 0, 0, 0, 0,  0,  0,   0});
  ASSERT_NO_THROW(TEmfFile(Wrap(text)));
  {
    TRecordingCanvas c;
    ASSERT_NO_THROW(PlayEmf(Wrap(text), c)) << "the sound records play";
    ASSERT_NO_THROW(PlayEmf(Wrap(dib), c));
    ASSERT_EQ(c.Log.size(), 2u);
  }
  std::string good = Wrap(Rec(EMR_SETMAPMODE, {8}));
  struct TCase {
    const char* name;
    std::string bytes;
  };
  const TCase files[] = {
      {"empty", ""},
      {"header cut", good.substr(0, 60)},
      {"not a metafile", Patch32(good, 40, 0x12345678)},
      {"EOF cut", good.substr(0, good.size() - 20)},
      {"stated size past the file", Patch32(good, 48, uint32_t(good.size() + 4))},
      {"record size past the end", Patch32(good, 112, 0x7FFFFFF0)},
      {"record size under 8", Patch32(good, 112, 4)},
      {"record size not a multiple of 4", Patch32(good, 112, 10)},
      {"header size past the file", Patch32(good, 4, 4000)},
      {"no EOF", Patch32(good, 108 + 12, EMR_SAVEDC)},
  };
  for (const TCase& c : files) {
    TRecordingCanvas canvas;
    EXPECT_THROW(PlayEmf(c.bytes, canvas), EInvalidGraphic) << c.name;
  }
  const TCase records[] = {
      {"huge point count", Rec(EMR_POLYLINE16, {0, 0, 0, 0, 0x40000000, 0})},
      {"polygon counts past the record",
       Rec(EMR_POLYPOLYGON16, {0, 0, 0, 0, 0x40000000, 1, 1, Pt(0, 0)})},
      {"polygon counts not adding up", Rec(EMR_POLYPOLYGON16, {0, 0, 0, 0, 2, 1, 1, 1, Pt(0, 0)})},
      {"huge character count", Patch32(text, 44, 0xFFFFFFFF)},
      {"string past the record", Patch32(text, 48, 0xFFFFFFF0)},
      {"advances past the record", Patch32(text, 72, 84)},
      {"truncated text record", Rec(EMR_EXTTEXTOUTW, {0, 0, 0, 0, 1})},
      {"object index outside the table", Rec(EMR_SELECTOBJECT, {99})},
      {"object index 0", Rec(EMR_CREATEPEN, {0, 0, 1, 0, 0})},
      {"bitmap bits short", Patch32(dib, 8 + 16 + 24 + 12, 3)},
      {"bitmap header past the record", Patch32(dib, 8 + 16 + 24, 0x7FFFFFF0)},
      {"huge bitmap", Patch32(Patch32(dib, 84, 100000), 88, 100000)},
      {"bitmap height INT32_MIN", Patch32(dib, 88, 0x80000000)},
      // Rows whose size times their count passes 64 bits; the fuzzer's record.
      {"bitmap stride times height past 64 bits",
       Patch32(Patch32(Patch32(dib, 84, 0x7FFFFFFF), 88, 0x7FFFFFFF), 92, 0x00200001)},
      // A mask idiom whose source width is INT32_MIN: its extent has no 32-bit absolute value.
      {"mask idiom with a source width of INT32_MIN",
       Patch32(Patch32(dib, 68, SRCAND), 40, 0x80000000) + Patch32(dib, 68, SRCPAINT)},
      {"region past the record", Rec(EMR_EXTSELECTCLIPRGN, {0x1000, RGN_COPY, 32, 1, 1, 16})},
      {"region count past its data",
       Rec(EMR_FILLRGN, {0, 0, 0, 0, 48, 0x80000000, 32, 1, 100, 1600, 0, 0, 1, 1, 0, 0, 1, 1})},
      {"pen dashes past the record",
       Rec(EMR_EXTCREATEPEN, {1, 0, 0, 0, 0, PS_USERSTYLE, 1, BS_SOLID, 0, 0, 1000, 4})},
      {"POLYDRAW count past the record", Rec(EMR_POLYDRAW, {0, 0, 0, 0, 3, 1, 1, 2, 2, 0x0206})},
      {"POLYDRAW16 huge count", Rec(EMR_POLYDRAW16, {0, 0, 0, 0, 0xFFFFFFFF, Pt(1, 1), 6})},
      {"POLYDRAW unknown point type",
       Rec(EMR_POLYDRAW16, {0, 0, 0, 0, 2, Pt(1, 1), Pt(2, 2), 0x0306})},
      {"POLYDRAW curve short of three points",
       Rec(EMR_POLYDRAW16, {0, 0, 0, 0, 3, Pt(1, 1), Pt(2, 2), Pt(3, 3), 0x040406})},
      {"truncated ARCTO", Rec(EMR_ARCTO, {0, 0, 100, 100, 100})},
      {"truncated ANGLEARC", Rec(EMR_ANGLEARC, {50, 50, 50, 0})},
      {"ANGLEARC sweep not a number", Rec(EMR_ANGLEARC, {50, 50, 50, 0, 0x7FC00000})},
      // A save level with no 32-bit absolute value; the fuzzer's record, drawn as a picture.
      {"RESTOREDC of INT32_MIN", Rec(EMR_SAVEDC, {}) + Rec(EMR_RESTOREDC, {0x80000000})},
  };
  for (const TCase& c : records) {
    TRecordingCanvas canvas;
    ASSERT_NO_THROW(PlayEmf(Wrap(c.bytes + Rec(EMR_RECTANGLE, {1, 2, 3, 4})), canvas)) << c.name;
    ASSERT_FALSE(canvas.Log.empty()) << c.name;
    EXPECT_EQ(canvas.Log.back(), "Rectangle 1 2 3 4") << c.name << ": the next record plays";
    // The same picture drawn into a rectangle of a page, as reports and rich text draw it.
    TRecordingCanvas page;
    ASSERT_NO_THROW(DrawMetafileBytes(
        page, Wrap(c.bytes + Rec(EMR_RECTANGLE, {1, 2, 3, 4}), 4, 100), TRect{10, 10, 110, 110}))
        << c.name;
    EXPECT_TRUE(std::any_of(page.Log.begin(), page.Log.end(),
                            [](const std::string& l) { return l.rfind("Rectangle ", 0) == 0; }))
        << c.name << ": the next record plays";
  }
}

}  // namespace

namespace {

// Well-formed records with extreme values: played onto the recorder (as a re-recorded page is)
// and read back, nothing overflows or fails.
TEST(Emf, ExtremeValuesReRecord) {
  const uint32_t big = 0x7FFFFFFF, small = 0x80000000;
  std::string font;
  PutU32LE(font, EMR_EXTCREATEFONTINDIRECTW);
  PutU32LE(font, 104);
  PutU32LE(font, 1);
  PutU32LE(font, small);  // height INT32_MIN
  for (int i = 0; i < 4; ++i) PutU32LE(font, 0);
  PutU32LE(font, 0);  // italic .. pitch
  PutU32LE(font, 0);
  font += std::string("A\0r\0i\0a\0l\0", 10);
  font.resize(104, '\0');
  std::string records =
      Rec(EMR_SETMAPMODE, {MM_ISOTROPIC}) + Rec(EMR_SETWINDOWEXTEX, {1, big}) +
      Rec(EMR_SETVIEWPORTEXTEX, {big, 1}) + Rec(EMR_SETVIEWPORTORGEX, {big, small}) + font +
      Rec(EMR_SELECTOBJECT, {1}) + Rec(EMR_SETTEXTALIGN, {TA_UPDATECP}) +
      Rec(EMR_MOVETOEX, {big, small}) + Rec(EMR_LINETO, {small, big}) +
      Rec(EMR_RECTANGLE, {small, small, big, big}) +
      Rec(EMR_INTERSECTCLIPRECT, {small, small, big, big}) +
      Rec(EMR_EXTTEXTOUTW,
          {0, 0, 0, 0, 1, 0, 0, big, big, 2, 76, 0, 0, 0, 0, 0, 80, 0x00690048, big, big}) +
      Rec(EMR_STRETCHDIBITS, {0,  0,          0,   0, small, small,   big,   big,   small, small,
                              80, 40,         120, 4, 0,     SRCCOPY, small, small, 40,    1,
                              1,  0x00180001, 0,   0, 0,     0,       0,     0,     0});
  TEmfRecorder recorder;
  PlayEmf(Wrap(records, 2), recorder);
  std::string again = recorder.Finish();
  TRecordingCanvas played;
  EXPECT_NO_THROW(PlayEmf(again, played));
}

}  // namespace

namespace {

// Run-length encoded rows as mask pictures carry them: runs, literals, deltas and line ends,
// both depths, read bottom-up into palette indexes; skipped pixels keep index 0.
TEST(Dib, RunLengthEncodedRowsAreDecoded) {
  auto info = [](uint16_t bpp, uint32_t compression, int32_t w, int32_t h) {
    std::string s;
    for (uint32_t v : {40u, uint32_t(w), uint32_t(h)}) PutU32LE(s, v);
    PutU16LE(s, 1);
    PutU16LE(s, bpp);
    for (uint32_t v : {compression, 0u, 0u, 0u, 2u, 0u}) PutU32LE(s, v);
    for (uint32_t c : {0x000000u, 0xFFFFFFu}) PutU32LE(s, c);
    return s;
  };
  auto rows = [](const TBitmap& b) {
    std::string out;
    for (int y = 0; y < b.Height(); ++y) {
      for (int x = 0; x < b.Width(); ++x) out += char('0' + b.ScanLine(y)[x]);
      out += '|';
    }
    return out;
  };
  // RLE8, 5x3: bottom row "11100", middle row literal "10101" (odd: padded), then a delta of
  // (1, 0) and a run of two: the top row "01100".
  const std::string rle8(
      "\x03\x01\x00\x00"
      "\x00\x05\x01\x00\x01\x00\x01\x00\x00\x00"
      "\x00\x02\x01\x00\x02\x01\x00\x01",
      22);
  std::optional<TBitmap> b = ReadDib(info(8, 1, 5, 3), rle8);
  ASSERT_TRUE(b);
  EXPECT_EQ(rows(*b), "01100|10101|11100|");
  // RLE4, 4x2: a run of alternating nibbles 1,0,1 then the end of line; a literal 0,1,1,0.
  const std::string rle4("\x03\x10\x00\x00\x00\x04\x01\x10\x00\x01", 10);
  b = ReadDib(info(4, 2, 4, 2), rle4);
  ASSERT_TRUE(b);
  EXPECT_EQ(rows(*b), "0110|1010|");
  // Cut short, a run past the edge: what is there is kept, nothing overflows.
  b = ReadDib(info(8, 1, 2, 2), std::string("\x09\x01\x00", 3));
  ASSERT_TRUE(b);
  EXPECT_EQ(rows(*b), "00|11|");
}

}  // namespace

namespace {

// 8-bit text is in the font's character set: Cyrillic and Greek bytes (written by libUEMF with
// RUSSIAN_CHARSET and GREEK_CHARSET fonts) become those letters, not Latin-1; with ETO_PDY each
// character's x advance is taken and its y advance passed over.
TEST(Emf, EightBitTextIsReadInTheFontsCharset) {
  std::ifstream in(std::string(ZP_TEST_DIR) + "/../fixtures/emf/uemf_text8.emf", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  ASSERT_FALSE(bytes.empty());
  TRecordingCanvas c;
  PlayEmf(bytes, c);
  // The advances are the writer's own: one per character, whatever their values.
  std::vector<std::string> texts;
  for (const std::string& line : c.Log)
    if (line.rfind("ExtTextOut", 0) == 0) texts.push_back(line.substr(0, line.find(" dx=") + 4));
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "ExtTextOut 10 10 opt=0 'Привет' dx=",
                       "ExtTextOut 10 40 opt=0 'Γειά' dx=",
                       "ExtTextOut 10 80 opt=0 'XYZ' dx=",
                   }));
  EXPECT_NE(std::find(c.Log.begin(), c.Log.end(), "ExtTextOut 10 80 opt=0 'XYZ' dx=60,60,60"),
            c.Log.end());
}

}  // namespace
