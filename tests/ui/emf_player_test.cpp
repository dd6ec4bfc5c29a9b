// The player on the Qt canvas with what pictures from other programs hold: turned text and
// pictures, pictures placed on report pages, frames that disagree with their picture, clips at
// the limits.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <bit>

#include "EmfBytes.h"
#include "EmfPlayer.h"
#include "EmfRecorder.h"
#include "MetafileDraw.h"
#include "PDFDocument.h"
#include "PDFPages.h"
#include "QtCanvas.h"
#include "ToolOutput.h"

namespace {

QImage White(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::white);
  return image;
}

int Ink(const QImage& image, const QRect& area) {
  int n = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      n += image.valid(x, y) && image.pixel(x, y) != qRgb(255, 255, 255);
  return n;
}

// A picture of 200 x 100 pixels at 96 dpi using what the converter's corpus shows programs
// write: a world transform turning a bar and a text, a clip path, a shape with a hole, coverage.
std::string Picture() {
  TEmfRecorder r({96, 96, 200, 100}, TRect{0, 0, 5291, 2645});
  r.SetPen({PS_NULL, 0, 0});
  r.SetBrush({BS_SOLID, RGBColor(0, 0, 255), 0});
  const TPoint rings[] = {{10, 10}, {90, 10}, {90, 90}, {10, 90},
                          {30, 30}, {70, 30}, {70, 70}, {30, 70}};
  const uint32_t counts[] = {4, 4};
  r.PolyPolygon(rings, counts);
  r.SaveDC();
  r.SetWorldTransform({0, 1, -1, 0, 150, 10});  // a quarter turn about (150, 10)
  r.SetBrush({BS_SOLID, RGBColor(255, 0, 0), 0});
  r.Rectangle({0, 0, 80, 20});
  TLogFont font;
  font.height = -16;
  r.SetFont(font);
  r.SetBkMode(TRANSPARENT);
  r.TextOut(0, 25, u"Turned");
  r.RestoreDC(-1);
  r.BeginPath();
  r.Ellipse({100, 50, 200, 100});
  r.EndPath();
  r.SelectClipPath(RGN_COPY);
  TBitmap half(1, 1, TPixelFormat::pf32bit);
  const uint8_t green[] = {0, 128, 0, 128};  // half covering, premultiplied
  std::copy(std::begin(green), std::end(green), half.ScanLine(0));
  r.AlphaBlend({100, 50, 200, 100}, {0, 0, 1, 1}, half, 255, true);
  return r.Finish();
}

// The turn is applied before the mapping: the bar stands upright left of x = 150, the text runs
// down beside it; the hole of the shape stays empty; the green lies only inside the ellipse and
// lets the white show through at half strength.
TEST(EmfPlayer, WorldTransformPathsClipsAndCoverageOnTheQtCanvas) {
  TEmfFile file(Picture());
  QImage image = White(200, 100);
  {
    QPainter painter(&image);
    DrawEmfPage(painter, file, QRectF(0, 0, 200, 100));
  }
  EXPECT_EQ(image.pixel(140, 30), qRgb(255, 0, 0)) << "the bar, turned";
  EXPECT_EQ(image.pixel(50, 20), qRgb(0, 0, 255));
  EXPECT_EQ(image.pixel(50, 50), qRgb(255, 255, 255)) << "the hole";
  EXPECT_GT(Ink(image, QRect(106, 10, 18, 80)), 40) << "the text runs down beside the bar";
  EXPECT_EQ(Ink(image, QRect(151, 12, 40, 30)), 0) << "nothing where the unturned bar would be";
  const QRgb mid = image.pixel(175, 75);
  EXPECT_NEAR(qGreen(mid), 255, 2);
  EXPECT_NEAR(qRed(mid), 127, 2);
  EXPECT_EQ(image.pixel(102, 52), qRgb(255, 255, 255)) << "outside the clip path";
}

// Joined arcs and point-by-point drawing from hand-written records, as drawn: the line to an
// ANGLEARC's start and its upper half; a clockwise ARCTO passing below its start; a POLYDRAW
// triangle closed and filled as a path.
TEST(EmfPlayer, JoinedArcsAndPointTypesDrawOnTheQtCanvas) {
  const std::string records =
      Rec(EMR_CREATEPEN, {1, PS_SOLID, 3, 0, 0}) + Rec(EMR_SELECTOBJECT, {1}) +
      Rec(EMR_MOVETOEX, {10, 50}) +
      Rec(EMR_ANGLEARC, {50, 50, 30, 0, std::bit_cast<uint32_t>(180.0f)}) +
      Rec(EMR_SETARCDIRECTION, {AD_CLOCKWISE}) + Rec(EMR_MOVETOEX, {10, 10}) +
      Rec(EMR_ARCTO, {0, 0, 40, 40, 40, 20, 20, 0}) +
      Rec(EMR_CREATEBRUSHINDIRECT, {2, BS_SOLID, 0x0000FF, 0}) + Rec(EMR_SELECTOBJECT, {2}) +
      Rec(EMR_BEGINPATH, {}) +
      Rec(EMR_POLYDRAW16, {0, 0, 0, 0, 3, Pt(60, 60), Pt(95, 60), Pt(95, 95), 0x00030206}) +
      Rec(EMR_ENDPATH, {}) + Rec(EMR_FILLPATH, {0, 0, 0, 0});
  QImage image = White(100, 100);
  {
    QPainter painter(&image);
    TQtCanvas canvas(painter, {96, 96, 100, 100});
    PlayEmf(Wrap(records), canvas);
  }
  const QRgb black = qRgb(0, 0, 0), white = qRgb(255, 255, 255);
  EXPECT_EQ(image.pixel(45, 50), black) << "the line to the arc's start";
  EXPECT_EQ(image.pixel(50, 20), black) << "the top of the arc";
  EXPECT_EQ(Ink(image, QRect(40, 70, 20, 20)), 0) << "no lower half";
  EXPECT_EQ(image.pixel(34, 34), black) << "the clockwise arc below its start";
  EXPECT_EQ(image.pixel(34, 5), white) << "not the counter-clockwise way";
  EXPECT_EQ(image.pixel(90, 70), qRgb(255, 0, 0)) << "inside the filled triangle";
  EXPECT_EQ(image.pixel(65, 90), white) << "beyond its closing side";
}

// A picture placed on a report page keeps all its records: the page, played, shows what the
// picture played on its own shows in the same rectangle.
TEST(EmfPlayer, PictureOnAPageDrawsAsThePictureItself) {
  TMetafile picture;
  picture.LoadFromBytes(Picture());
  TEmfRecorder page({96, 96, 400, 300},
                    TRect{0, 0, MulDiv(400, 2540, 96) - 1, MulDiv(300, 2540, 96) - 1});
  DrawMetafile(page, picture, {50, 40, 250, 140});
  TEmfFile pageFile(page.Finish());
  TEmfFile pictureFile(picture.Bytes());
  QImage onPage = White(400, 300), alone = White(400, 300);
  {
    QPainter painter(&onPage);
    DrawEmfPage(painter, pageFile, QRectF(0, 0, 400, 300));
  }
  {
    QPainter painter(&alone);
    DrawEmfPage(painter, pictureFile, QRectF(50, 40, 200, 100));
  }
  // A pixel differs when nothing within one pixel of it on the other image is alike: the page
  // rounds the picture's frame into whole device units.
  auto alike = [](QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                     std::abs(qBlue(a) - qBlue(b))}) <= 64;
  };
  int differing = 0;
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 400; ++x) {
      bool seen = false;
      for (int dy = -1; dy <= 1 && !seen; ++dy)
        for (int dx = -1; dx <= 1 && !seen; ++dx)
          seen =
              alone.valid(x + dx, y + dy) && alike(onPage.pixel(x, y), alone.pixel(x + dx, y + dy));
      differing += !seen;
    }
  EXPECT_LT(differing, 50) << "of " << Ink(alone, alone.rect()) << " inked pixels";
  EXPECT_EQ(onPage.pixel(190, 70), qRgb(255, 0, 0)) << "the turned bar";
}

// A picture whose stored size disagrees with its frame (any value a database row may hold) is
// squeezed into a sliver or stretched far: the text in it is drawn as outlines or not at all,
// never through a glyph cache that cannot take the transform.
TEST(EmfPlayer, PictureSqueezedAnyWayDrawsSafely) {
  TEmfFile file(Picture());
  const QSize sizes[] = {{1, 3000}, {3000, 1}, {2, 2}, {4000, 7}, {7, 4000}};
  for (const QSize& size : sizes) {
    QImage image = White(size.width(), size.height());
    QPainter painter(&image);
    DrawEmfPage(painter, file, QRectF(QPointF(0, 0), QSizeF(size)));
    EXPECT_TRUE(painter.isActive()) << size.width() << "x" << size.height();
  }
  // Stretched a hundred times one way: the text is still there, as outlines.
  QImage wide = White(2000, 100);
  {
    QPainter painter(&wide);
    DrawEmfPage(painter, file, QRectF(0, 0, 20000, 100));
  }
  EXPECT_GT(Ink(wide, QRect(1000, 0, 1000, 100)), 1000);
}

// Clips at the limits of 32 bits combine without overflow, and a clip of nothing draws nothing.
TEST(EmfPlayer, ClipsAtTheLimitsCombineSafely) {
  QImage image = White(60, 60);
  {
    QPainter painter(&image);
    TQtCanvas canvas(painter, TQtCanvas::DeviceOf(image));
    const TRect huge[] = {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}};
    canvas.ExtSelectClipRgn(huge, RGN_COPY);
    canvas.ExcludeClipRect({INT32_MIN, INT32_MIN, 10, INT32_MAX});
    canvas.IntersectClipRect({INT32_MIN, INT32_MIN, INT32_MAX, 50});
    canvas.FillRect({0, 0, 60, 60}, {BS_SOLID, 0, 0});
    canvas.SaveDC();
    canvas.ExtSelectClipRgn(huge, RGN_XOR);  // the huge region less what the clip held
    canvas.FillRect({0, 0, 60, 60}, {BS_SOLID, RGBColor(0, 255, 0), 0});
    canvas.RestoreDC(-1);
    canvas.ExtSelectClipRgn({}, RGN_COPY);
    canvas.ExtSelectClipRgn(huge, RGN_DIFF);
    canvas.FillRect({0, 0, 60, 60}, {BS_SOLID, RGBColor(255, 0, 0), 0});
  }
  EXPECT_EQ(image.pixel(5, 5), qRgb(0, 255, 0)) << "excluded, then the other side of XOR";
  EXPECT_EQ(image.pixel(30, 30), qRgb(0, 0, 0));
  EXPECT_EQ(image.pixel(30, 55), qRgb(0, 255, 0)) << "outside the intersection";
}

// The metric and English modes: their unit, and y growing upwards (so a rectangle from the
// origin to a positive height stands above it). A mapping with a zero extent is refused and the
// one before stays.
TEST(EmfPlayer, MetricModesScaleAndFlip) {
  struct TCase {
    int32_t mode, size;  // a half inch (48 pixels at 96 dpi) in the mode's units
  };
  const TCase cases[] = {{MM_LOMETRIC, 127},
                         {MM_HIMETRIC, 1270},
                         {MM_LOENGLISH, 50},
                         {MM_HIENGLISH, 500},
                         {MM_TWIPS, 720}};
  for (const TCase& c : cases) {
    QImage image = White(80, 80);
    {
      QPainter painter(&image);
      TQtCanvas canvas(painter, {96, 96, 80, 80});
      canvas.SetMapMode(c.mode);
      canvas.SetViewportOrg(10, 60);
      canvas.FillRect({0, 0, c.size, c.size}, {BS_SOLID, 0, 0});
    }
    EXPECT_EQ(Ink(image, QRect(0, 0, 80, 80)), 48 * 48) << c.mode;
    EXPECT_EQ(Ink(image, QRect(10, 12, 48, 48)), 48 * 48) << c.mode << ": above the origin";
  }
  QImage image = White(80, 80);
  {
    QPainter painter(&image);
    TQtCanvas canvas(painter, {96, 96, 80, 80});
    canvas.SetMapMode(MM_ANISOTROPIC);
    canvas.SetWindowExt(10, 10);
    canvas.SetViewportExt(20, 20);
    canvas.SetWindowExt(0, 0);  // refused: the scale of 2 stays
    canvas.FillRect({0, 0, 10, 10}, {BS_SOLID, 0, 0});
  }
  EXPECT_EQ(Ink(image, QRect(0, 0, 80, 80)), 400);
}

// The preview and the PDF show the same page: a report-like page (text, lines, a filled box and
// a picture placed with its own turn, clip path and coverage) played through the Qt canvas and
// converted to PDF, rendered by pdftoppm, differ only where edges and glyphs are smoothed.
TEST(EmfPlayer, PreviewAndPdfShowTheSamePage) {
  if (!HaveTool("pdftoppm") || !HaveTool("compare")) GTEST_SKIP() << "pdftoppm or compare missing";
  TMetafile picture;
  picture.LoadFromBytes(Picture());
  const int w = 400, h = 300;
  TEmfRecorder page({96, 96, w, h}, TRect{0, 0, MulDiv(w, 2540, 96) - 1, MulDiv(h, 2540, 96) - 1});
  TLogFont font;
  font.height = -20;
  page.SetFont(font);
  page.SetBkMode(TRANSPARENT);
  page.TextOut(20, 10, u"Question 1: the picture");
  page.SetPen({PS_SOLID, 2, RGBColor(0, 0, 128)});
  page.MoveTo(20, 36);
  page.LineTo(380, 36);
  page.FillRect({20, 250, 120, 280}, {BS_SOLID, RGBColor(200, 200, 0), 0});
  DrawMetafile(page, picture, {100, 60, 300, 160});
  page.TextOut(20, 200, u"after the picture");
  const std::string bytes = page.Finish();

  const auto dir = TestTempDir("emf_preview_pdf");
  QImage preview = White(w, h);
  {
    QPainter painter(&preview);
    TEmfFile file(bytes);
    DrawEmfPage(painter, file, QRectF(0, 0, w, h));
  }
  const std::string previewPng = (dir / "preview.png").string();
  ASSERT_TRUE(preview.save(QString::fromStdString(previewPng)));

  TMetafile pageMetafile;
  pageMetafile.LoadFromBytes(bytes);
  const std::string pdf = (dir / "page.pdf").string();
  {
    TPDFDocument doc;
    doc.SetFileName(pdf);
    doc.SetResolution(96);
    doc.BeginDoc();
    TPDFPage& p = doc.CurrentPage();
    p.SetWidth(w);
    p.SetHeight(h);
    p.PlayMetaFile(pageMetafile);
    doc.EndDoc();
  }
  const TToolResult rendered = RunTool("pdftoppm -r 96 -png -singlefile " + Quote(pdf) + " " +
                                       Quote((dir / "pdf").string()));
  ASSERT_EQ(rendered.status, 0) << rendered.out;
  QImage fromPdf(QString::fromStdString((dir / "pdf.png").string()));
  ASSERT_EQ(fromPdf.size(), preview.size());
  // Both at half size, smoothly, as the corpus pictures are compared.
  auto half = [&](const QImage& image, const std::string& name) {
    const std::string path = (dir / name).string();
    EXPECT_TRUE(image.convertToFormat(QImage::Format_RGB32)
                    .scaled(w / 2, h / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                    .save(QString::fromStdString(path)));
    return path;
  };
  const double differing = DifferingPixels(half(preview, "a.png"), half(fromPdf, "b.png"), 25);
  const double share = differing / ((w / 2) * (h / 2));
  // Glyph edges differ between the two rasterisers (2 to 3% of this page); a lost picture
  // part or a lost line of text differs more, and the turned parts are checked one by one.
  EXPECT_LT(share, 0.04) << differing << " pixels differ; the page in " << dir;
  EXPECT_EQ(preview.pixel(240, 90), qRgb(255, 0, 0)) << "the turned bar, in the preview";
  const QRgb bar = fromPdf.pixel(240, 90);
  EXPECT_GT(qRed(bar), 200) << "and in the PDF";
  EXPECT_LT(qGreen(bar), 60);
  const QRect turnedText(200, 65, 28, 70);
  EXPECT_GT(Ink(fromPdf, turnedText), Ink(preview, turnedText) / 2) << "the turned text";
}

// GRADIENTFILL rectangles shade from one corner's colour to the other's, triangles between their
// corners and nowhere else; INVERTRGN inverts what lies under its rectangles. Drawn on a page
// through the recorder, as a picture on a report page reaches the preview.
TEST(EmfPlayer, GradientsAndInvertedRegionsDraw) {
  auto colour = [](uint16_t r, uint16_t g, uint16_t b) {
    return std::pair<uint32_t, uint32_t>{uint32_t(r) | uint32_t(g) << 16, uint32_t(b)};
  };
  const auto red = colour(0xFF00, 0, 0), blue = colour(0, 0, 0xFF00), green = colour(0, 0x8000, 0);
  const std::string records =
      Rec(EMR_GRADIENTFILL, {0, 0, 0, 0, 2, 1, 0, 10, 10, red.first, red.second, 90, 40, blue.first,
                             blue.second, 0, 1}) +
      Rec(EMR_GRADIENTFILL, {0,
                             0,
                             0,
                             0,
                             3,
                             1,
                             2,
                             10,
                             50,
                             green.first,
                             green.second,
                             90,
                             50,
                             green.first,
                             green.second,
                             50,
                             90,
                             green.first,
                             green.second,
                             0,
                             1,
                             2}) +
      // A black bar, then a region over its left half inverted: white there, black beyond.
      Rec(EMR_SELECTOBJECT, {0x80000004}) + Rec(EMR_RECTANGLE, {60, 92, 100, 100}) +
      Rec(EMR_INVERTRGN, {0, 0, 0, 0, 48, 32, 1, 1, 16, 0, 0, 0, 0, 60, 92, 80, 100});
  TEmfRecorder page({96, 96, 100, 100},
                    TRect{0, 0, MulDiv(100, 2540, 96) - 1, MulDiv(100, 2540, 96) - 1});
  PlayEmf(Wrap(records), page);
  TEmfFile file(page.Finish());
  QImage image = White(100, 100);
  {
    QPainter painter(&image);
    DrawEmfPage(painter, file, QRectF(0, 0, 100, 100));
  }
  auto near = [](QRgb got, int r, int g, int b) {
    return std::abs(qRed(got) - r) <= 24 && std::abs(qGreen(got) - g) <= 24 &&
           std::abs(qBlue(got) - b) <= 24;
  };
  EXPECT_TRUE(near(image.pixel(11, 25), 255, 0, 0)) << std::hex << image.pixel(11, 25);
  EXPECT_TRUE(near(image.pixel(50, 25), 128, 0, 128)) << std::hex << image.pixel(50, 25);
  EXPECT_TRUE(near(image.pixel(88, 25), 0, 0, 255)) << std::hex << image.pixel(88, 25);
  EXPECT_TRUE(near(image.pixel(50, 60), 0, 128, 0)) << "inside the triangle";
  EXPECT_TRUE(near(image.pixel(15, 85), 255, 255, 255)) << "beside it: nothing";
  EXPECT_TRUE(near(image.pixel(70, 96), 255, 255, 255)) << "inverted black";
  EXPECT_TRUE(near(image.pixel(90, 96), 0, 0, 0)) << "the bar beyond the region";
}

// MASKBLT draws its source where the mask is white and leaves what lies there where it is black
// (foreground copy, background destination: the usual quaternary operation).
TEST(EmfPlayer, MaskBltKeepsTheDestinationWhereTheMaskIsBlack) {
  // Two pixels at (10, 10): no stretching in a mask transfer.
  std::string record = Rec(
      EMR_MASKBLT, {0, 0, 0, 0, 10,  10, 2,   1, 0xAACC0020, 0, 0, 0x3F800000, 0,  0,   0x3F800000,
                    0, 0, 0, 0, 128, 40, 168, 8, 0,          0, 0, 176,        48, 224, 4});
  auto put = [&](std::initializer_list<uint32_t> words) {
    for (uint32_t w : words) PutU32LE(record, w);
  };
  put({40, 2, 1, 0x00180001, 0, 0, 0, 0, 0, 0});  // source: 2 x 1, 24 bits
  put({0x0000FF00 | 0x00, 0x0000FF00});           // red (B G R), then blue, padded
  record.replace(168, 8, std::string("\x00\x00\xFF\xFF\x00\x00\x00\x00", 8));
  put({40, 2, 1, 0x00010001, 0, 0, 0, 0, 0, 0, 0x000000, 0xFFFFFF});  // mask: 1 bit, black, white
  put({0x00000080});                                                  // white, black
  record.replace(4, 4, [&] {
    std::string s;
    PutU32LE(s, uint32_t(record.size()));
    return s;
  }());
  const std::string records = Rec(EMR_SELECTOBJECT, {0x80000005}) +  // null pen
                              Rec(EMR_CREATEBRUSHINDIRECT, {1, BS_SOLID, 0x00008000, 0}) +
                              Rec(EMR_SELECTOBJECT, {1}) + Rec(EMR_RECTANGLE, {0, 0, 100, 40}) +
                              record;
  QImage image = White(100, 40);
  {
    QPainter painter(&image);
    TQtCanvas canvas(painter, {96, 96, 100, 40});
    PlayEmf(Wrap(records), canvas);
  }
  EXPECT_EQ(image.pixel(10, 10), qRgb(255, 0, 0)) << "the source where the mask is white";
  EXPECT_EQ(image.pixel(11, 10), qRgb(0, 128, 0)) << "what lay there where it is black";
}

// PLGBLT carries the source's rectangle onto the parallelogram of its three points: a square
// turned a quarter onto its corner.
TEST(EmfPlayer, PlgBltDrawsOntoItsParallelogram) {
  std::string record =
      Rec(EMR_PLGBLT, {0,          0, 0, 0, 50, 10,  90, 50,  10, 50, 0, 0, 2, 2, 0x3F800000, 0, 0,
                       0x3F800000, 0, 0, 0, 0,  140, 40, 180, 16, 0,  0, 0, 0, 0, 0,          0});
  for (uint32_t w : {40u, 2u, 2u, 0x00180001u, 0u, 0u, 0u, 0u, 0u, 0u}) PutU32LE(record, w);
  for (int row = 0; row < 2; ++row) record += std::string("\x00\x00\xFF\x00\x00\xFF\x00\x00", 8);
  record.replace(4, 4, [&] {
    std::string s;
    PutU32LE(s, uint32_t(record.size()));
    return s;
  }());
  QImage image = White(100, 100);
  {
    QPainter painter(&image);
    TQtCanvas canvas(painter, {96, 96, 100, 100});
    PlayEmf(Wrap(record), canvas);
  }
  EXPECT_EQ(image.pixel(50, 50), qRgb(255, 0, 0)) << "the middle of the turned square";
  EXPECT_EQ(image.pixel(50, 80), qRgb(255, 0, 0)) << "near its lowest corner";
  EXPECT_EQ(image.pixel(20, 20), qRgb(255, 255, 255)) << "outside it, inside its box";
  EXPECT_EQ(image.pixel(85, 85), qRgb(255, 255, 255));
}

}  // namespace
