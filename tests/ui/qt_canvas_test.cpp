// The QPainter canvas: pixels land where the mapping puts them, text is drawn from the font
// service's file at the positions its metrics give, and a page played from its metafile looks
// exactly like the page drawn directly.
#include <gtest/gtest.h>

#include <QImage>
#include <sstream>

#include "EmfPlayer.h"
#include "EmfRecorder.h"
#include "FontService.h"
#include "QtCanvas.h"
#include "ToolOutput.h"

namespace {

QImage White(int w, int h) {
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(Qt::white);
  return image;
}

bool IsWhite(const QImage& image, int x, int y) {
  return image.pixel(x, y) == qRgb(255, 255, 255);
}

// Logical units of 0.1 device pixel, the origin moved to (10, 20): a page's kind of mapping.
void Map(TCanvas& c) {
  c.SetMapMode(MM_ANISOTROPIC);
  c.SetWindowExt(1000, 1000);
  c.SetViewportExt(100, 100);
  c.SetViewportOrg(10, 20);
}

void DrawRect(TCanvas& c) {
  Map(c);
  c.FillRect({100, 200, 500, 400}, {BS_SOLID, RGBColor(255, 0, 0), 0});  // device 20,40 - 60,60
}

TEST(QtCanvas, FilledRectangleCoversItsDevicePixels) {
  QImage image = White(100, 100);
  {
    QPainter painter(&image);
    TQtCanvas canvas(painter, TQtCanvas::DeviceOf(image));
    DrawRect(canvas);
  }
  struct TProbe {
    int x, y;
    bool red;
  };
  const TProbe probes[] = {{20, 40, true},  {59, 59, true},  {40, 50, true},  {19, 40, false},
                           {20, 39, false}, {60, 59, false}, {59, 60, false}, {10, 20, false}};
  for (const TProbe& p : probes)
    EXPECT_EQ(image.pixel(p.x, p.y) == qRgb(255, 0, 0), p.red) << p.x << "," << p.y;
}

TEST(QtCanvas, ClipAndSaveLevels) {
  QImage image = White(100, 100);
  {
    QPainter painter(&image);
    TQtCanvas canvas(painter, TQtCanvas::DeviceOf(image));
    canvas.SaveDC();
    canvas.IntersectClipRect({0, 0, 30, 30});
    canvas.FillRect({0, 0, 100, 100}, {BS_SOLID, 0, 0});
    canvas.RestoreDC(-1);
    canvas.FillRect({50, 50, 60, 60}, {BS_SOLID, 0, 0});  // no clip any more
  }
  EXPECT_FALSE(IsWhite(image, 29, 29));
  EXPECT_TRUE(IsWhite(image, 30, 30));
  EXPECT_TRUE(IsWhite(image, 45, 45));
  EXPECT_FALSE(IsWhite(image, 55, 55));
}

// The ink of "H" drawn top-left aligned at a logical point lies in the box that fontTools gives
// for the glyph, scaled to the em and hung one ascent below the point.
TEST(QtCanvas, TextInkWhereTheFontPutsIt) {
  const std::string python = "/usr/bin/python3";
  if (!HaveTool(python)) GTEST_SKIP() << "no /usr/bin/python3";
  auto info = TFontService::Instance().Resolve("Arial", 0);
  ASSERT_TRUE(info) << "no face for Arial";
  TToolResult r = RunTool(python + " " + ZP_TEST_DIR + "/glyph_box.py '" + info->path + "' " +
                          std::to_string(info->index) + " 48");
  ASSERT_EQ(r.status, 0) << r.out;
  std::istringstream in(r.out);
  double upem, winAscent, winDescent, advance, xMin, yMin, xMax, yMax;
  in >> upem >> winAscent >> winDescent >> advance >> xMin >> yMin >> xMax >> yMax;

  QImage image = White(200, 120);
  {
    QPainter painter(&image);
    TQtCanvas canvas(painter, TQtCanvas::DeviceOf(image));
    Map(canvas);
    TLogFont lf;
    lf.height = -600;  // 60 device pixels
    lf.faceName = u"Arial";
    canvas.SetFont(lf);
    canvas.SetBkMode(TRANSPARENT);
    canvas.TextOut(300, 0, u"H");  // device (40, 20)
  }
  double k = 60 / upem, baseline = 20 + winAscent * k;
  double left = 40 + xMin * k, right = 40 + xMax * k;
  double top = baseline - yMax * k, bottom = baseline - yMin * k;
  int inkL = 1000, inkR = -1, inkT = 1000, inkB = -1;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qGray(image.pixel(x, y)) < 128) {
        inkL = std::min(inkL, x), inkR = std::max(inkR, x);
        inkT = std::min(inkT, y), inkB = std::max(inkB, y);
      }
  ASSERT_GE(inkR, 0) << "nothing drawn";
  // Pixels whose centre is at least half covered: within a pixel of the outline's box.
  EXPECT_NEAR(inkL, left, 1.0);
  EXPECT_NEAR(inkR + 1, right, 1.0);
  EXPECT_NEAR(inkT, top, 1.0);
  EXPECT_NEAR(inkB + 1, bottom, 1.0);
}

// A page with text, shapes, hatches, clip and bitmaps, drawn directly and played back from its
// metafile: the same pixels.
void DrawPage(TCanvas& c) {
  Map(c);
  TLogFont lf;
  lf.height = -120;
  lf.weight = FW_BOLD;
  lf.faceName = u"Times New Roman";
  c.SetFont(lf);
  c.SetTextColor(RGBColor(0, 0, 128));
  c.SetBkColor(RGBColor(255, 255, 0));
  c.TextOut(50, 50, u"Zephlin Print");
  c.SetBkMode(TRANSPARENT);
  lf.escapement = 300;
  lf.underline = true;
  c.SetFont(lf);
  c.TextOut(100, 700, u"turned");
  c.SaveDC();
  c.IntersectClipRect({0, 300, 900, 600});
  c.SetPen({PS_DASH, 20, RGBColor(0, 128, 0)});
  c.SetBrush({BS_HATCHED, RGBColor(128, 0, 0), HS_DIAGCROSS});
  c.Ellipse({50, 250, 850, 650});
  c.RestoreDC(-1);
  c.RoundRect({1000, 100, 1600, 500}, {100, 100});
  c.Arc({1000, 600, 1600, 1000}, {1600, 800}, {1300, 600});
  const TPoint star[] = {{1200, 1000}, {1300, 1300}, {1000, 1100}, {1400, 1100}, {1100, 1300}};
  c.Polygon(star);
  TBitmap b(4, 2, TPixelFormat::pf24bit);
  for (int x = 0; x < 4; ++x) b.ScanLine(0)[3 * x + 2] = uint8_t(60 * x);
  c.StretchDIBits({200, 900, 600, 1100}, {0, 0, 4, 2}, b);
  c.MoveTo(0, 1150);
  c.LineTo(1700, 1150);
}

TEST(QtCanvas, PlayedPageLooksLikeTheDrawnPage) {
  QImage direct = White(200, 160), played = White(200, 160);
  {
    QPainter painter(&direct);
    TQtCanvas canvas(painter, TQtCanvas::DeviceOf(direct));
    DrawPage(canvas);
  }
  TEmfRecorder recorder;
  DrawPage(recorder);
  TEmfFile file(recorder.Finish());
  {
    QPainter painter(&played);
    TQtCanvas canvas(painter, TQtCanvas::DeviceOf(played));
    TEmfPlayer(file).Play(canvas);
  }
  int differing = 0, inked = 0;
  for (int y = 0; y < direct.height(); ++y)
    for (int x = 0; x < direct.width(); ++x) {
      differing += direct.pixel(x, y) != played.pixel(x, y);
      inked += !IsWhite(direct, x, y);
    }
  EXPECT_EQ(differing, 0);
  EXPECT_GT(inked, 1000) << "the page drew something";
}

// The preview: the metafile's frame (2 inches at 96 dpi = 192 device units) shown in a 384-pixel
// square, so every device unit becomes two pixels.
TEST(QtCanvas, PageFrameFillsTheTarget) {
  TEmfRecorder recorder({96, 96, 0, 0}, TRect{0, 0, 5079, 5079});
  recorder.FillRect({48, 48, 96, 96}, {BS_SOLID, 0, 0});
  TEmfFile file(recorder.Finish());
  QImage image = White(400, 400);
  {
    QPainter painter(&image);
    DrawEmfPage(painter, file, QRectF(0, 0, 384, 384));
  }
  EXPECT_TRUE(IsWhite(image, 94, 94));
  EXPECT_FALSE(IsWhite(image, 97, 97));
  EXPECT_FALSE(IsWhite(image, 190, 190));
  EXPECT_TRUE(IsWhite(image, 194, 194));
}

}  // namespace

namespace {

// Extreme coordinates, extents and font sizes (what a damaged metafile can ask for) draw
// nothing harmful: no crash, no endless glyph cache.
TEST(QtCanvas, ExtremeValuesDrawSafely) {
  QImage image = White(50, 50);
  QPainter painter(&image);
  TQtCanvas canvas(painter, TQtCanvas::DeviceOf(image));
  canvas.SetMapMode(MM_ANISOTROPIC);
  canvas.SetWindowExt(1, 1);
  canvas.SetViewportExt(INT32_MAX, INT32_MIN);
  TLogFont lf;
  lf.height = INT32_MIN;
  canvas.SetFont(lf);
  canvas.SetTextAlign(TA_UPDATECP);
  canvas.TextOut(0, 0, u"Hi");
  canvas.MoveTo(INT32_MIN, INT32_MAX);
  canvas.LineTo(INT32_MAX, INT32_MIN);
  canvas.Rectangle({INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX});
  canvas.Arc({INT32_MIN, 0, INT32_MAX, 1}, {0, 0}, {0, 0});
  canvas.StretchDIBits({INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
                       {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
                       TBitmap(2, 2, TPixelFormat::pf8bit));
  canvas.IntersectClipRect({INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX});
  EXPECT_TRUE(painter.isActive());
  ASSERT_TRUE(canvas.State().clip);
  EXPECT_LE(canvas.State().clip->Left, canvas.State().clip->Right) << "a clip, however far";
}

}  // namespace

namespace {

TEST(QtCanvas, BitmapsBecomeImagesPixelForPixel) {
  TBitmap rgb(2, 1, TPixelFormat::pf24bit);
  const uint8_t bytes[] = {1, 2, 3, 4, 5, 6};  // blue, green, red per pixel
  std::copy(std::begin(bytes), std::end(bytes), rgb.ScanLine(0));
  QImage image = ToQImage(rgb);
  EXPECT_EQ(image.pixel(0, 0), qRgb(3, 2, 1));
  EXPECT_EQ(image.pixel(1, 0), qRgb(6, 5, 4));
  TBitmap mono(9, 1, TPixelFormat::pf1bit);
  mono.Palette() = {RGBColor(0, 0, 0), RGBColor(10, 20, 30)};
  mono.ScanLine(0)[0] = 0x80;  // the first pixel only, high bit first
  mono.ScanLine(0)[1] = 0x80;  // and the ninth
  image = ToQImage(mono);
  EXPECT_EQ(image.pixel(0, 0), qRgb(10, 20, 30));
  EXPECT_EQ(image.pixel(1, 0), qRgb(0, 0, 0));
  EXPECT_EQ(image.pixel(8, 0), qRgb(10, 20, 30));
}

// A pen of width 0 stays one pixel wide however far the preview zooms; a pen of 3 device units
// grows with the zoom.
TEST(QtCanvas, HairlinesStayOnePixelUnderZoom) {
  QImage image = White(100, 100);
  {
    QPainter painter(&image);
    painter.scale(4, 4);
    TQtCanvas canvas(painter, TQtCanvas::DeviceOf(image));
    canvas.SetPen({PS_SOLID, 0, 0});
    canvas.MoveTo(0, 5);
    canvas.LineTo(20, 5);
    canvas.SetPen({PS_SOLID, 3, 0});
    canvas.MoveTo(0, 15);
    canvas.LineTo(20, 15);
  }
  int hair = 0, thick = 0;
  for (int y = 0; y < 100; ++y) {
    hair += y < 40 && !IsWhite(image, 40, y);
    thick += y >= 40 && !IsWhite(image, 40, y);
  }
  EXPECT_EQ(hair, 1);
  EXPECT_EQ(thick, 12);
}

// Every mix mode on an image: a rectangle of the brush and a line of the pen over stripes of
// several colours leave what the mode's table makes of each pair, pixel by pixel (a device
// context's result); on a printer, which cannot combine, the result over white paper.
TEST(QtCanvas, MixModesCombineAsTheirTable) {
  const TColor under[] = {RGBColor(255, 255, 255), RGBColor(0, 0, 0), RGBColor(200, 30, 90),
                          RGBColor(10, 180, 250)};
  const TColor brush = RGBColor(0x33, 0x66, 0xCC), pen = RGBColor(0xF0, 0x0F, 0x55);
  for (int32_t mode = R2_BLACK; mode <= R2_WHITE; ++mode) {
    QImage image(80, 40, QImage::Format_RGB32);
    {
      QPainter painter(&image);
      for (int i = 0; i < 4; ++i)
        painter.fillRect(i * 20, 0, 20, 40,
                         QColor(ColorRed(under[i]), ColorGreen(under[i]), ColorBlue(under[i])));
      TQtCanvas canvas(painter, TQtCanvas::DeviceOf(image));
      canvas.SetROP2(mode);
      canvas.SetBrush({BS_SOLID, brush, 0});
      canvas.SetPen({PS_NULL, 0, 0});
      canvas.Rectangle({0, 0, 80, 20});
      canvas.SetPen({PS_SOLID, 0, pen});
      canvas.MoveTo(0, 30);
      canvas.LineTo(80, 30);
    }
    for (int i = 0; i < 4; ++i) {
      auto expect = [&](int y, TColor colour) {
        const TColor want = Rop2Color(mode, colour, under[i]);
        const QRgb got = image.pixel(i * 20 + 10, y);
        EXPECT_EQ(RGBColor(uint8_t(qRed(got)), uint8_t(qGreen(got)), uint8_t(qBlue(got))), want)
            << "mode " << mode << " over stripe " << i << " at y " << y;
      };
      expect(10, brush);
      expect(30, pen);
      const QRgb below = image.pixel(i * 20 + 10, 35);
      EXPECT_EQ(RGBColor(uint8_t(qRed(below)), uint8_t(qGreen(below)), uint8_t(qBlue(below))),
                under[i])
          << "mode " << mode << ": untouched below the line";
    }
  }
}

// On a page shown smaller than its own pixels, a rectangle along the axes covers whole pixels
// of the screen (its edges rounded, as a device context rounds them), so a rule thinner than a
// pixel shows as one black pixel; a clip does not fade what stands along its edge; a diagonal
// line thinner than a pixel shows as a grey, smoothed.
TEST(QtCanvas, ThinShapesShowOnAPageShownSmall) {
  QImage image = White(100, 100);
  {
    QPainter painter(&image);
    painter.scale(0.1, 0.1);  // ten page pixels to a screen pixel
    TQtCanvas canvas(painter, {960, 960, 1000, 1000});
    canvas.SetPen({PS_NULL, 0, 0});
    canvas.SetBrush({BS_SOLID, 0, 0});
    canvas.Rectangle({100, 503, 900, 506});  // 0.3 screen pixels tall, inside row 50
    canvas.SaveDC();
    canvas.IntersectClipRect({0, 0, 1000, 706});  // the clip's edge through row 70
    canvas.Rectangle({100, 696, 900, 704});
    canvas.RestoreDC(-1);
    canvas.SetPen({PS_SOLID, 4, 0});
    canvas.MoveTo(100, 850);
    canvas.LineTo(900, 950);
  }
  for (int x : {20, 50, 80}) {
    EXPECT_EQ(image.pixel(x, 50), qRgb(0, 0, 0)) << x;
    EXPECT_TRUE(IsWhite(image, x, 49)) << x;
    EXPECT_TRUE(IsWhite(image, x, 51)) << x;
    EXPECT_EQ(image.pixel(x, 70), qRgb(0, 0, 0)) << "along the clip, " << x;
  }
  int grey = 0;
  for (int y = 84; y <= 96; ++y) {
    const int g = qGray(image.pixel(50, y));
    grey += g > 0 && g < 255;
  }
  EXPECT_GT(grey, 0) << "the thin diagonal shows, smoothed";
}

}  // namespace
