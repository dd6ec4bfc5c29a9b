// The device context's state: mapping to device units, save levels, clip, text placement.
#include <gtest/gtest.h>

#include <cmath>

#include "Encoding.h"
#include "FontService.h"
#include "RecordingCanvas.h"

namespace {

struct TMappingCase {
  const char* name;
  int32_t mode;
  TPoint windowOrg, windowExt, viewportOrg, viewportExt;
  TPoint logical;
  double deviceX, deviceY;  // worked out by hand
};

TEST(CanvasMapping, LogicalToDevice) {
  const TMappingCase cases[] = {
      {"text, origins only", MM_TEXT, {10, 20}, {5, 5}, {100, 200}, {7, 7}, {15, 25}, 105, 205},
      {"anisotropic flips y",
       MM_ANISOTROPIC,
       {0, 0},
       {1000, 1000},
       {0, 0},
       {500, -500},
       {1000, 1000},
       500,
       -500},
      // A report page: 0.1 mm units onto a 300 dpi printer, page origin moved.
      {"anisotropic page",
       MM_ANISOTROPIC,
       {50, 100},
       {254, 254},
       {10, 20},
       {300, 300},
       {304, 608},
       10 + 300,
       20 + 600},
      // Twips at 96 dpi: 1440 units an inch, y upwards.
      {"twips", MM_TWIPS, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {1440, 720}, 96, -48},
      {"extents ignored in text mode", MM_TEXT, {0, 0}, {2, 2}, {0, 0}, {4, 4}, {3, 3}, 3, 3},
  };
  for (const auto& c : cases) {
    TRecordingCanvas canvas;
    canvas.SetMapMode(c.mode);
    canvas.SetWindowOrg(c.windowOrg.x, c.windowOrg.y);
    canvas.SetViewportOrg(c.viewportOrg.x, c.viewportOrg.y);
    canvas.SetWindowExt(c.windowExt.x, c.windowExt.y);
    canvas.SetViewportExt(c.viewportExt.x, c.viewportExt.y);
    EXPECT_DOUBLE_EQ(canvas.LPtoDPX(c.logical.x), c.deviceX) << c.name;
    EXPECT_DOUBLE_EQ(canvas.LPtoDPY(c.logical.y), c.deviceY) << c.name;
  }
}

TEST(CanvasMapping, IsotropicKeepsTheSmallerScale) {
  TRecordingCanvas canvas;
  canvas.SetMapMode(MM_ISOTROPIC);
  canvas.SetWindowExt(100, 100);
  canvas.SetViewportExt(400, -200);
  EXPECT_EQ(canvas.State().viewportExt, (TSize{200, -200}));
  EXPECT_DOUBLE_EQ(canvas.ScaleX(), 2.0);
}

TEST(CanvasState, SaveAndRestoreLevels) {
  TRecordingCanvas canvas;
  canvas.SetTextColor(1);
  EXPECT_EQ(canvas.SaveDC(), 1);
  canvas.SetTextColor(2);
  EXPECT_EQ(canvas.SaveDC(), 2);
  canvas.SetTextColor(3);
  EXPECT_EQ(canvas.SaveDC(), 3);
  canvas.SetTextColor(4);
  EXPECT_FALSE(canvas.RestoreDC(0));
  EXPECT_FALSE(canvas.RestoreDC(4));
  EXPECT_FALSE(canvas.RestoreDC(-4));
  EXPECT_EQ(canvas.State().textColor, 4u) << "a refused restore changes nothing";
  EXPECT_TRUE(canvas.RestoreDC(-1));
  EXPECT_EQ(canvas.State().textColor, 3u);
  EXPECT_TRUE(canvas.RestoreDC(1));  // absolute: the first save, dropping the second
  EXPECT_EQ(canvas.State().textColor, 1u);
  EXPECT_FALSE(canvas.RestoreDC(-1)) << "nothing left saved";
}

TEST(CanvasState, ClipIntersectsInDeviceUnitsAndIsRestored) {
  TRecordingCanvas canvas;
  canvas.SaveDC();
  canvas.IntersectClipRect({10, 10, 100, 100});
  canvas.SetMapMode(MM_ANISOTROPIC);
  canvas.SetWindowExt(2, 2);
  canvas.SetViewportExt(1, 1);
  canvas.IntersectClipRect({40, 0, 400, 60});  // device 20,0 - 200,30
  ASSERT_TRUE(canvas.State().clip);
  EXPECT_EQ(*canvas.State().clip, (TRect{20, 10, 100, 30}));
  canvas.IntersectClipRect({500, 500, 600, 600});
  EXPECT_EQ(canvas.State().clip->Right - canvas.State().clip->Left, 0) << "disjoint: empty";
  canvas.RestoreDC(-1);
  EXPECT_FALSE(canvas.State().clip);
}

// Text placement against the face's own numbers: the advances of "AV" at an em of 1000 units
// are the advance widths in font units scaled to 1000/unitsPerEm.
TEST(CanvasText, AdvancesAndAlignment) {
  TRecordingCanvas canvas;
  TLogFont lf;
  lf.height = -1000;
  lf.faceName = u"Arial";
  canvas.SetFont(lf);
  const TFontFace& face = canvas.Font().Face();
  double k = 1000.0 / face.Metrics().unitsPerEm;
  double a = face.Advance(face.GlyphOf(U'A')) * k, v = face.Advance(face.GlyphOf(U'V')) * k;
  std::vector<int32_t> adv = canvas.CharAdvances(u"AV");
  ASSERT_EQ(adv.size(), 2u);
  EXPECT_EQ(adv[0], std::lround(a));
  EXPECT_EQ(adv[0] + adv[1], std::lround(a + v)) << "running sums stay exact";
  EXPECT_EQ(canvas.TextExtent(u"AV").cx, std::lround(a + v));
  TTextMetric tm = canvas.TextMetrics();
  EXPECT_EQ(tm.ascent, std::lround(face.Metrics().ascent * k));
  EXPECT_EQ(tm.height, tm.ascent + tm.descent);

  // Top alignment puts the baseline one ascent below y; right alignment ends the run at x.
  canvas.SetTextAlign(TA_RIGHT | TA_TOP);
  TPlacedText t = canvas.PlaceText(5000, 100, u"AV", {});
  ASSERT_EQ(t.x.size(), 2u);
  EXPECT_NEAR(t.x[0], 5000 - adv[0] - adv[1], 1e-9);
  EXPECT_NEAR(t.y[0], 100 + face.Metrics().ascent * k, 1e-9);
  // Caller advances win; an escapement of 90 degrees runs the text upwards.
  lf.escapement = 900;
  canvas.SetFont(lf);
  canvas.SetTextAlign(TA_BASELINE);
  const int32_t dx[] = {700, 300};
  t = canvas.PlaceText(0, 0, u"AV", dx);
  EXPECT_NEAR(t.x[1], 0, 1e-9);
  EXPECT_NEAR(t.y[1], -700, 1e-9);
}

TEST(CanvasText, UpdateCurrentPositionAndPositiveHeight) {
  TRecordingCanvas canvas;
  TLogFont lf;
  lf.height = 100;  // a cell height: ascent + descent
  canvas.SetFont(lf);
  EXPECT_NEAR(canvas.Font().Height(), 100, 1e-9);
  canvas.SetTextAlign(TA_UPDATECP);
  canvas.MoveTo(10, 10);
  int32_t w = canvas.TextExtent(u"Hello").cx;
  canvas.TextOut(999, 999, u"Hello");  // the point is ignored: the current position is used
  EXPECT_EQ(canvas.State().currentPos, (TPoint{10 + w, 10}));
}

TEST(CanvasState, FillRectLeavesPenAndBrush) {
  TRecordingCanvas canvas;
  canvas.SetPen({PS_DASH, 2, 0xFF});
  canvas.SetBrush({BS_HATCHED, 0xFF00, HS_CROSS});
  canvas.Log.clear();
  canvas.FillRect({1, 2, 3, 4}, {BS_SOLID, 0x123456, 0});
  EXPECT_EQ(canvas.State().pen, (TLogPen{PS_DASH, 2, 0xFF}));
  EXPECT_EQ(canvas.State().brush, (TLogBrush{BS_HATCHED, 0xFF00, HS_CROSS}));
  ASSERT_EQ(canvas.Log.size(), 5u);
  EXPECT_EQ(canvas.Log[2], "Rectangle 1 2 3 4");
}

}  // namespace

namespace {

// A logical font's width stretches the advances (the average width becomes the one asked);
// a mapping twice as wide as tall leaves the glyphs their shape on the device, so the same
// device advances take half the logical units.
TEST(CanvasText, WidthAndAspect) {
  TRecordingCanvas canvas;
  TLogFont lf;
  lf.height = -1000;
  canvas.SetFont(lf);
  TTextMetric natural = canvas.TextMetrics();
  int32_t plain = canvas.TextExtent(u"Mississippi").cx;
  lf.width = 2 * natural.aveCharWidth;
  canvas.SetFont(lf);
  EXPECT_EQ(canvas.TextMetrics().aveCharWidth, 2 * natural.aveCharWidth);
  // The asked width is a whole unit, the face's average is not: 2 within a rounding of it.
  EXPECT_NEAR(canvas.TextExtent(u"Mississippi").cx, 2 * plain, 2 * plain / natural.aveCharWidth);
  EXPECT_NEAR(canvas.PlaceText(0, 0, u"Mi", {}).stretch, 2.0, 0.01);

  lf.width = 0;
  canvas.SetFont(lf);
  canvas.SetMapMode(MM_ANISOTROPIC);
  canvas.SetViewportExt(2, 1);
  EXPECT_NEAR(canvas.TextExtent(u"Mississippi").cx, plain / 2.0, 1);
  TPlacedText t = canvas.PlaceText(0, 0, u"Mississippi", {});
  EXPECT_NEAR(t.width, plain, 2) << "device advances as at 1:1";
  EXPECT_NEAR(t.emSize, 1000, 1e-9);
}

// The average character width a font reports, and stretches a font of a given width by, is the
// face's OS/2 xAvgCharWidth (read from the font files by hand: big-endian, as every sfnt field).
// At an em of the faces' 2048 units it is that number.
TEST(CanvasText, AverageWidthIsTheFacesOwn) {
  const struct {
    const char16_t* face;
    int32_t average;
  } cases[] = {{u"Liberation Serif", 1124}, {u"Liberation Sans", 1187}, {u"DejaVu Sans", 1038}};
  for (const auto& c : cases) {
    TRecordingCanvas canvas;
    TLogFont lf;
    lf.height = -2048;
    lf.faceName = c.face;
    canvas.SetFont(lf);
    EXPECT_EQ(canvas.TextMetrics().aveCharWidth, c.average) << Utf16ToUtf8(c.face);
    // Half that width asked for: the text as much narrower.
    const int32_t plain = canvas.TextExtent(u"Mississippi").cx;
    lf.width = c.average / 2;
    canvas.SetFont(lf);
    EXPECT_NEAR(canvas.TextExtent(u"Mississippi").cx, plain * double(lf.width) / c.average, 1)
        << Utf16ToUtf8(c.face);
  }
}

}  // namespace

// Mix modes by their names: what each leaves of a pen colour over white paper and over black,
// and whether a device must combine, may paint a colour of its own, or leaves what lies there.
TEST(Canvas, MixModesByName) {
  const TColor pen = RGBColor(0x33, 0x66, 0xCC), white = 0xFFFFFF;
  struct TCase {
    int32_t mode;
    TColor overWhite, overBlack;
    TMix::TKind kind;
  };
  const TCase cases[] = {
      {R2_BLACK, 0, 0, TMix::Paint},
      {R2_WHITE, white, white, TMix::Paint},
      {R2_COPYPEN, pen, pen, TMix::Paint},
      {R2_NOTCOPYPEN, ~pen & white, ~pen & white, TMix::Paint},
      {R2_NOP, white, 0, TMix::Leave},
      {R2_NOT, 0, white, TMix::Combine},
      {R2_MASKPEN, pen, 0, TMix::Combine},
      {R2_MERGEPEN, white, pen, TMix::Combine},
      {R2_XORPEN, ~pen & white, pen, TMix::Combine},
      {R2_NOTXORPEN, pen, ~pen & white, TMix::Combine},
      {R2_MASKNOTPEN, ~pen & white, 0, TMix::Combine},
      {R2_MERGEPENNOT, pen, white, TMix::Combine},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(Rop2Color(c.mode, pen, white), c.overWhite) << c.mode;
    EXPECT_EQ(Rop2Color(c.mode, pen, 0), c.overBlack) << c.mode;
    EXPECT_EQ(MixOf(c.mode, pen).kind, c.kind) << c.mode;
    EXPECT_EQ(MixOf(c.mode, pen).color, c.overWhite) << c.mode;
  }
  // A pen that the mode turns into what lies there draws nothing.
  EXPECT_EQ(MixOf(R2_XORPEN, 0).kind, TMix::Leave);
  EXPECT_EQ(MixOf(R2_MASKPEN, white).kind, TMix::Leave);
  EXPECT_EQ(MixOf(R2_MERGEPEN, 0).kind, TMix::Leave);
}
