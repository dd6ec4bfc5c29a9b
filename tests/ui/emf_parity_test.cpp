// One metafile drawn both ways, by the player on the Qt canvas (the preview) and by the PDF
// converter (the saved file, rendered by poppler), each at 96 dpi: both show the colours worked
// out by hand at the probe points. Every scene starts from the device context's defaults, and
// each checks one piece of state the converter must write rather than take from PDF's.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <bit>
#include <cstring>
#include <filesystem>
#include <functional>

#include "ByteReader.h"
#include "EmfBytes.h"
#include "EmfReader.h"
#include "EmfRecorder.h"
#include "Graphics.h"
#include "MetafileDraw.h"
#include "PDFDocument.h"
#include "PDFPages.h"
#include "QtCanvas.h"
#include "ToolOutput.h"
#include "WmfBytes.h"

namespace {

constexpr int kSize = 100;  // every scene is 100 x 100 pixels at 96 dpi

// The records in a metafile of kSize x kSize pixels on a 96 dpi reference device.
std::string Picture(const std::string& records) {
  return Wrap(records, 8, kSize);
}

QImage Preview(const std::string& emf, const std::function<void(QPainter&)>& under,
               QSize size = {kSize, kSize}) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  if (under) under(painter);
  DrawEmfPage(painter, TEmfFile(emf), QRectF(QPointF(0, 0), size));
  return image;
}

// A page of kSize pixels (or size) drawn by draw, saved and rendered by poppler at 96 dpi (times
// zoom).
QImage Rendered(const std::string& name, const std::function<void(TPDFDocument&, TPDFPage&)>& draw,
                QSize size = {kSize, kSize}, int zoom = 1) {
  const auto dir = TestTempDir("emf_parity");
  const std::string pdf = (dir / (name + ".pdf")).string(), png = (dir / name).string();
  TPDFDocument doc;
  doc.SetFileName(pdf);
  doc.SetResolution(96);
  doc.BeginDoc();
  TPDFPage& page = doc.CurrentPage();
  page.SetWidth(size.width());
  page.SetHeight(size.height());
  draw(doc, page);
  doc.EndDoc();
  EXPECT_EQ(RunTool("pdftoppm -r " + std::to_string(96 * zoom) + " -png -singlefile " + Quote(pdf) +
                    " " + Quote(png))
                .status,
            0);
  return QImage(QString::fromStdString(png + ".png")).convertToFormat(QImage::Format_RGB32);
}

// The metafile converted by itself into a form on the page.
QImage Saved(const std::string& emf, const std::string& name,
             const std::function<void(TPDFPage&)>& under, QSize size = {kSize, kSize},
             int zoom = 1) {
  return Rendered(
      name,
      [&](TPDFDocument&, TPDFPage& page) {
        if (under) under(page);
        TMetafile picture;
        picture.LoadFromBytes(emf);
        page.PlayMetaFile(picture);
      },
      size, zoom);
}

// The way a question picture goes, EMF or WMF: played into the page's own recording, which the
// preview plays and the converter turns into the page.
std::string RecordedPage(const std::string& picture, QSize size = {kSize, kSize}) {
  const int w = size.width(), h = size.height();
  TEmfRecorder page(TDeviceInfo{96, 96, w, h}, TRect{0, 0, w * 2540 / 96 - 1, h * 2540 / 96 - 1});
  EXPECT_TRUE(DrawMetafileBytes(page, picture, {0, 0, w, h}));
  return page.Finish();
}

QImage SavedThroughThePage(const std::string& picture, const std::string& name,
                           QSize size = {kSize, kSize}) {
  return Rendered(
      name,
      [&](TPDFDocument& doc, TPDFPage& page) {
        EXPECT_TRUE(DrawMetafileBytes(*page.MetafileCanvas(), picture,
                                      {0, 0, size.width(), size.height()}));
        doc.Pages().PageCanvasUsed = true;
      },
      size);
}

struct TProbe {
  int x, y;
  QRgb color;
};

struct TScene {
  TScene(std::string n, std::string r, std::vector<TProbe> p,
         std::function<void(QPainter&)> qUnder = {}, std::function<void(TPDFPage&)> pUnder = {})
      : name(n),
        records(std::move(r)),
        probes(std::move(p)),
        previewUnder(std::move(qUnder)),
        pdfUnder(std::move(pUnder)) {}
  std::string name;
  std::string records;
  std::vector<TProbe> probes;
  // Drawn on the page before the picture, by each side's own means.
  std::function<void(QPainter&)> previewUnder;
  std::function<void(TPDFPage&)> pdfUnder;
};

// The probe's colour at the point or a neighbour (painters differ in which pixel an edge through
// a pixel's centre takes), within the smoothing of an edge.
void ExpectProbes(const QImage& image, const TScene& scene, const char* side) {
  ASSERT_EQ(image.size(), QSize(kSize, kSize)) << scene.name << " " << side;
  for (const TProbe& p : scene.probes) {
    auto near = [&](QRgb got) {
      return std::max({std::abs(qRed(got) - qRed(p.color)), std::abs(qGreen(got) - qGreen(p.color)),
                       std::abs(qBlue(got) - qBlue(p.color))}) <= 40;
    };
    bool seen = false;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (image.valid(p.x + dx, p.y + dy)) seen = seen || near(image.pixel(p.x + dx, p.y + dy));
    EXPECT_TRUE(seen) << scene.name << ", " << side << " at " << p.x << "," << p.y << ": want "
                      << std::hex << (p.color & 0xFFFFFF) << ", got "
                      << (image.pixel(p.x, p.y) & 0xFFFFFF);
  }
}

void ExpectBothWays(const std::vector<TScene>& scenes) {
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "poppler's pdftoppm is not installed";
  for (const TScene& s : scenes) {
    const std::string emf = Picture(s.records);
    ExpectProbes(Preview(emf, s.previewUnder), s, "preview");
    ExpectProbes(Saved(emf, s.name, s.pdfUnder), s, "PDF");
  }
}

constexpr QRgb kWhite = 0xFFFFFFFF, kBlack = 0xFF000000, kRed = 0xFFFF0000, kBlue = 0xFF0000FF;

// A region of one rectangle, as EMR_FILLRGN and EMR_EXTSELECTCLIPRGN carry it.
std::vector<uint32_t> Region(int32_t l, int32_t t, int32_t r, int32_t b) {
  return {32,          1,           1,           16,          uint32_t(l), uint32_t(t),
          uint32_t(r), uint32_t(b), uint32_t(l), uint32_t(t), uint32_t(r), uint32_t(b)};
}

std::string Words(uint32_t type, std::vector<uint32_t> words) {
  std::string r;
  PutU32LE(r, type);
  PutU32LE(r, uint32_t(8 + 4 * words.size()));
  for (uint32_t w : words) PutU32LE(r, w);
  return r;
}

const std::string kSquare = Rec(EMR_RECTANGLE, {20, 20, 80, 80});

// A device context starts with a white brush and a black one-pixel pen, and every drawing
// writes what it needs: a shape with the default brush is white inside whatever the content
// filled or stroked with before, in a save level or after it, in a picture played over a page
// that set its own colours.
TEST(EmfParity, DrawingsStartFromTheDeviceContextDefaults) {
  std::vector<uint32_t> fill = {0, 0, 99, 99, 48, 1};  // bounds, region size, brush 1
  for (uint32_t w : Region(0, 0, 100, 100)) fill.push_back(w);
  const std::vector<TScene> scenes = {
      {"first-shape",
       kSquare,
       {{50, 50, kWhite}, {20, 50, kBlack}, {80, 50, kBlack}, {10, 10, kWhite}}},
      {"after-region-fill",
       Rec(EMR_CREATEBRUSHINDIRECT, {1, BS_SOLID, 0xFF0000, 0}) + Words(EMR_FILLRGN, fill) +
           kSquare,
       {{50, 50, kWhite}, {10, 10, kBlue}, {20, 50, kBlack}}},
      {"after-a-restore",
       Rec(EMR_SAVEDC, {}) + Rec(EMR_CREATEBRUSHINDIRECT, {1, BS_SOLID, 0x0000FF, 0}) +
           Rec(EMR_SELECTOBJECT, {1}) + Rec(EMR_CREATEPEN, {2, PS_SOLID, 9, 0, 0x0000FF}) +
           Rec(EMR_SELECTOBJECT, {2}) + Rec(EMR_INTERSECTCLIPRECT, {0, 0, 100, 100}) +
           Rec(EMR_RECTANGLE, {0, 0, 100, 100}) + Rec(EMR_RESTOREDC, {uint32_t(-1)}) + kSquare,
       {{50, 50, kWhite}, {10, 10, kRed}, {20, 50, kBlack}, {24, 50, kWhite}}},
      {"after-text",
       Rec(EMR_SETTEXTCOLOR, {0x0000FF}) + Rec(EMR_SETBKMODE, {TRANSPARENT}) +
           Rec(EMR_EXTTEXTOUTW, {0, 0, 0, 0, 1, 0, 0, 2, 2, 2, 76, 0, 0, 0, 0, 0, 0, 0x00490049}) +
           kSquare,
       {{50, 50, kWhite}}},
      // A dashed pen selected in a save level and a line after the restore: the default pen
      // draws solid, one pixel wide.
      {"pen-after-a-restore",
       Rec(EMR_SAVEDC, {}) + Rec(EMR_CREATEPEN, {1, PS_DASH, 0, 0, 0x0000FF}) +
           Rec(EMR_SELECTOBJECT, {1}) + Rec(EMR_INTERSECTCLIPRECT, {0, 0, 100, 100}) +
           Rec(EMR_MOVETOEX, {0, 10}) + Rec(EMR_LINETO, {100, 10}) +
           Rec(EMR_RESTOREDC, {uint32_t(-1)}) + Rec(EMR_MOVETOEX, {0, 50}) +
           Rec(EMR_LINETO, {100, 50}),
       {{30, 50, kBlack},
        {35, 50, kBlack},
        {40, 50, kBlack},
        {45, 50, kBlack},
        {50, 50, kBlack},
        {50, 53, kWhite}}},
      // The page filled with red before the picture: the picture's first shape is still white.
      {"picture-over-a-page",
       kSquare,
       {{50, 50, kWhite}, {10, 10, kRed}},
       [](QPainter& p) { p.fillRect(0, 0, kSize, kSize, Qt::red); },
       [](TPDFPage& page) {
         page.SetColor(TPDFColor::FromColorRef(0x0000FF));
         page.SetColorStroke(TPDFColor::FromColorRef(0x0000FF));
         page.SetLineWidth(20);
         page.NewPath();
         page.Rectangle(0, 0, kSize, kSize);
         page.Fill();
       }},
  };
  ExpectBothWays(scenes);
}

// Six spaces at (10, 10) in the stock font: cells about 30 x 16 pixels.
std::string Spaces(uint32_t options, std::vector<uint32_t> rect) {
  std::vector<uint32_t> w = {0, 0, 0, 0, 1, 0, 0, 10, 10, 6, 76, options};
  w.insert(w.end(), rect.begin(), rect.end());
  w.push_back(0);
  for (int i = 0; i < 3; ++i) w.push_back(0x00200020);
  return Words(EMR_EXTTEXTOUTW, w);
}

// The background of text: the opaque mode paints the text's cells even with an empty
// rectangle; ETO_OPAQUE paints the rectangle; a clipped text stays inside the clip in force.
TEST(EmfParity, TextBackgroundsAndClips) {
  const std::string red = Rec(EMR_SETBKCOLOR, {0x0000FF});
  const std::vector<TScene> scenes = {
      {"opaque-mode-empty-rect",
       red + Spaces(0, {0, 0, 0, 0}),
       {{14, 16, kRed}, {70, 16, kWhite}, {14, 60, kWhite}}},
      {"transparent-mode",
       red + Rec(EMR_SETBKMODE, {TRANSPARENT}) + Spaces(0, {0, 0, 0, 0}),
       {{14, 16, kWhite}}},
      {"eto-opaque-rect",
       red + Rec(EMR_SETBKMODE, {TRANSPARENT}) + Spaces(ETO_OPAQUE, {0, 40, 100, 60}),
       {{50, 50, kRed}, {50, 65, kWhite}, {14, 16, kWhite}}},
      {"clipped-inside-the-clip",
       red + Rec(EMR_INTERSECTCLIPRECT, {0, 0, 50, 100}) + Rec(EMR_SETBKMODE, {TRANSPARENT}) +
           Spaces(ETO_OPAQUE | ETO_CLIPPED, {0, 40, 100, 60}),
       {{25, 50, kRed}, {75, 50, kWhite}}},
  };
  ExpectBothWays(scenes);
}

// A red brush and no pen, for shapes whose filled area the probes check.
const std::string kRedFill = Rec(EMR_CREATEBRUSHINDIRECT, {1, BS_SOLID, 0x0000FF, 0}) +
                             Rec(EMR_SELECTOBJECT, {1}) +
                             Rec(EMR_SELECTOBJECT, {kEmfStockObject | 8});  // NULL_PEN

// Records whose meaning the converter once took its own way: the meta region, arcs joined in a
// path, a scaled viewport extent.
TEST(EmfParity, MetaRegionJoinedArcsAndScaledExtents) {
  // From (50, 10) a line to the arc's start (10, 50), the lower half of the circle to (90, 50),
  // closed: one figure, a triangle over a half disc.
  const std::string fromTop = Rec(EMR_MOVETOEX, {50, 10});
  const std::string closeAndFill =
      Rec(EMR_CLOSEFIGURE, {}) + Rec(EMR_ENDPATH, {}) + Rec(EMR_FILLPATH, {0, 0, 99, 99});
  const std::vector<TProbe> figure = {
      {50, 30, kRed}, {50, 75, kRed}, {15, 20, kWhite}, {85, 20, kWhite}};
  const std::vector<TScene> scenes = {
      // The picture's clip reset cannot undo the meta region locked before it.
      {"meta-region",
       Rec(EMR_INTERSECTCLIPRECT, {0, 0, 50, 100}) + Rec(EMR_SETMETARGN, {}) +
           Rec(EMR_EXTSELECTCLIPRGN, {0, RGN_COPY}) + kRedFill +
           Rec(EMR_RECTANGLE, {0, 0, 100, 100}),
       {{25, 50, kRed}, {75, 50, kWhite}}},
      {"arcto-in-a-path",
       kRedFill + Rec(EMR_BEGINPATH, {}) + fromTop +
           Rec(EMR_ARCTO, {10, 10, 90, 90, 10, 50, 90, 50}) + closeAndFill,
       figure},
      {"anglearc-in-a-path",
       kRedFill + Rec(EMR_BEGINPATH, {}) + fromTop +
           Rec(EMR_ANGLEARC,
               {50, 50, 40, std::bit_cast<uint32_t>(180.0f), std::bit_cast<uint32_t>(180.0f)}) +
           closeAndFill,
       figure},
      // The viewport extent halved: logical 0-40 lands at 50-70 (the origin stays); after the
      // restore the extent is whole again, 0-40 at 50-90.
      {"scaled-viewport-extent",
       kRedFill + Rec(EMR_SETMAPMODE, {MM_ANISOTROPIC}) + Rec(EMR_SETWINDOWEXTEX, {100, 100}) +
           Rec(EMR_SETVIEWPORTEXTEX, {100, 100}) + Rec(EMR_SETVIEWPORTORGEX, {50, 0}) +
           Rec(EMR_SAVEDC, {}) + Rec(EMR_SCALEVIEWPORTEXTEX, {1, 2, 1, 2}) +
           Rec(EMR_RECTANGLE, {0, 0, 40, 40}) + Rec(EMR_RESTOREDC, {uint32_t(-1)}) +
           Rec(EMR_RECTANGLE, {0, 60, 40, 100}),
       {{60, 10, kRed}, {25, 10, kWhite}, {80, 10, kWhite}, {80, 80, kRed}, {25, 80, kWhite}}},
  };
  ExpectBothWays(scenes);
}

// A 4 x 4 DIB, bottom-up as DIBs are unless topDown: red top left, green top right, blue bottom
// left, yellow bottom right, each quadrant 2 x 2.
std::vector<uint32_t> QuadrantDib(bool topDown = false) {
  std::string bytes;
  for (uint32_t v : {40u, 4u, topDown ? uint32_t(-4) : 4u}) PutU32LE(bytes, v);
  PutU16LE(bytes, 1);
  PutU16LE(bytes, 24);
  for (int i = 0; i < 6; ++i) PutU32LE(bytes, 0);
  const char bottom[] = "\xFF\0\0\xFF\0\0\0\xFF\xFF\0\xFF\xFF";  // blue, blue, yellow, yellow (BGR)
  const char top[] = "\0\0\xFF\0\0\xFF\0\xFF\0\0\xFF\0";         // red, red, green, green
  const char* rows[] = {bottom, bottom, top, top};
  if (topDown) std::swap(rows[0], rows[2]), std::swap(rows[1], rows[3]);
  for (const char* row : rows) bytes.append(row, 12);
  std::vector<uint32_t> words(bytes.size() / 4);
  std::memcpy(words.data(), bytes.data(), bytes.size());
  return words;
}

// STRETCHBLT of the quadrant at (xSrc, ySrc) onto the whole picture.
std::string StretchBlt(uint32_t xSrc, uint32_t ySrc) {
  std::vector<uint32_t> w = {0,    0,    99,         99,  0,  0,          100, 100, SRCCOPY,
                             xSrc, ySrc, 0x3F800000, 0,   0,  0x3F800000, 0,   0,   0xFFFFFF,
                             0,    108,  40,         148, 48, 2,          2};
  for (uint32_t v : QuadrantDib()) w.push_back(v);
  return Words(EMR_STRETCHBLT, w);
}

// STRETCHDIBITS of the quadrant at (xSrc, ySrc), y counted from the bitmap's last row (from its
// first of a top-down one).
std::string StretchDibits(uint32_t xSrc, uint32_t ySrc, bool topDown = false) {
  std::vector<uint32_t> w = {0, 0,  99, 99,  0,  0, xSrc,    ySrc, 2,
                             2, 80, 40, 120, 48, 0, SRCCOPY, 100,  100};
  for (uint32_t v : QuadrantDib(topDown)) w.push_back(v);
  return Words(EMR_STRETCHDIBITS, w);
}

// SETDIBITSTODEVICE of the quadrant at (xSrc, ySrc): its 2 x 2 device pixels at (50, 50).
std::string SetDibitsToDevice(uint32_t xSrc, uint32_t ySrc, bool topDown) {
  std::vector<uint32_t> w = {50, 50, 51, 51, 50, 50, xSrc, ySrc, 2, 2, 76, 40, 116, 48, 0, 0, 4};
  for (uint32_t v : QuadrantDib(topDown)) w.push_back(v);
  return Words(EMR_SETDIBITSTODEVICE, w);
}

// A transfer from a device context counts its source's y from the top row, a DIB transfer
// from the last row of a bottom-up bitmap and from the first of a top-down one; all show only
// their source rectangle.
TEST(EmfParity, BlockTransfersShowTheirSourceRectangle) {
  const std::vector<TScene> scenes = {
      {"stretchblt-top-left", StretchBlt(0, 0), {{50, 50, kRed}, {10, 90, kRed}}},
      {"stretchblt-top-right", StretchBlt(2, 0), {{50, 50, 0xFF00FF00}}},
      {"stretchblt-bottom-left", StretchBlt(0, 2), {{50, 50, kBlue}}},
      {"stretchdibits-bottom-left", StretchDibits(0, 0), {{50, 50, kBlue}}},
      {"stretchdibits-top-right", StretchDibits(2, 2), {{50, 50, 0xFF00FF00}}},
      {"stretchdibits-top-down-top-left", StretchDibits(0, 0, true), {{50, 50, kRed}}},
      {"stretchdibits-top-down-bottom-right", StretchDibits(2, 2, true), {{50, 50, 0xFFFFFF00}}},
      {"setdibits-bottom-left", SetDibitsToDevice(0, 0, false), {{50, 50, kBlue}}},
      {"setdibits-top-down-top-left", SetDibitsToDevice(0, 0, true), {{50, 50, kRed}}},
  };
  ExpectBothWays(scenes);
}

// STRETCHDIBITS of a 4 x 4 one-bit DIB with a white and a red palette entry: the top two rows
// red, the bottom two white.
std::string TwoColourDib() {
  std::string bytes;
  for (uint32_t v : {40u, 4u, 4u}) PutU32LE(bytes, v);
  PutU16LE(bytes, 1);
  PutU16LE(bytes, 1);
  for (uint32_t v : {0u, 0u, 0u, 0u, 2u, 0u}) PutU32LE(bytes, v);
  for (uint32_t v : {0x00FFFFFFu, 0x00FF0000u}) PutU32LE(bytes, v);  // white, red (BGRA)
  for (uint32_t row : {0u, 0u, 0xF0u, 0xF0u}) PutU32LE(bytes, row);  // bottom row first
  std::vector<uint32_t> w = {0, 0, 99, 99, 0, 0, 0, 0, 4, 4, 80, 48, 128, 16, 0, SRCCOPY, 100, 100};
  std::vector<uint32_t> words(bytes.size() / 4);
  std::memcpy(words.data(), bytes.data(), bytes.size());
  w.insert(w.end(), words.begin(), words.end());
  return Words(EMR_STRETCHDIBITS, w);
}

// A one-bit picture keeps its two colours in the PDF, as the preview shows them.
TEST(EmfParity, OneBitPicturesKeepTheirPaletteColours) {
  ExpectBothWays({{"one-bit-white-red", TwoColourDib(), {{50, 25, kRed}, {50, 75, kWhite}}}});
}

// A picture whose header claims less than it draws: the header's bounds cover only the top left
// quarter, the red square lies outside them and shows all the same.
TEST(EmfParity, DrawingOutsideTheHeaderBoundsShows) {
  std::string emf = Picture(kRedFill + Rec(EMR_RECTANGLE, {60, 60, 90, 90}));
  std::string bounds;
  for (uint32_t v : {0u, 0u, 49u, 49u}) PutU32LE(bounds, v);
  emf.replace(8, 16, bounds);
  const TScene scene{"outside-the-bounds", "", {{75, 75, kRed}, {30, 30, kWhite}}};
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "poppler's pdftoppm is not installed";
  ExpectProbes(Preview(emf, {}), scene, "preview");
  ExpectProbes(Saved(emf, scene.name, {}), scene, "PDF");
}

// The rightmost column with ink (darker than mid grey) in the image, -1 for none.
int InkRight(const QImage& image) {
  for (int x = image.width() - 1; x >= 0; --x)
    for (int y = 0; y < image.height(); ++y)
      if (qGray(image.pixel(x, y)) < 128) return x;
  return -1;
}

// A played picture's text starts at the default spacings and scaling whatever the page set
// before it: a form inherits the text state of the page that draws it.
TEST(EmfParity, PictureTextIgnoresThePageTextState) {
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "poppler's pdftoppm is not installed";
  // "WWWW" in the stock font at (5, 30).
  const std::string emf = Picture(Rec(EMR_SETBKMODE, {TRANSPARENT}) +
                                  Words(EMR_EXTTEXTOUTW, {0, 0, 0, 0, 1, 0, 0, 5, 30, 4, 76, 0, 0,
                                                          0, 0, 0, 0, 0x00570057, 0x00570057}));
  const TScene scene{"text-state", "", {}};
  const int preview = InkRight(Preview(emf, {}));
  const int saved = InkRight(Saved(emf, scene.name, [](TPDFPage& page) {
    page.SetCharacterSpacing(10);
    page.SetWordSpacing(10);
    page.SetHorizontalScaling(200);
  }));
  EXPECT_GT(preview, 30);
  EXPECT_LT(preview, 70);
  EXPECT_NEAR(saved, preview, 2);
}

QRgb Rgb(TColor c) {
  return qRgb(ColorRed(c), ColorGreen(c), ColorBlue(c));
}

// Each mix mode on white paper: a filled square of the brush with no pen, a line of a wide pen
// across it. What GDI leaves there is the mode's table of the colour and white (R2_NOT black,
// R2_MASKPEN the colour, R2_NOP nothing); an XOR with a black pen leaves the paper as it is.
TEST(EmfParity, MixModesOverWhitePaper) {
  const TColor brush = RGBColor(0x33, 0x66, 0xCC), pen = RGBColor(0xF0, 0x0F, 0x55);
  std::vector<TScene> scenes;
  for (int32_t mode = R2_BLACK; mode <= R2_WHITE; ++mode)
    scenes.push_back(
        {"mix-" + std::to_string(mode),
         Rec(EMR_SETROP2, {uint32_t(mode)}) +
             Rec(EMR_CREATEBRUSHINDIRECT, {1, BS_SOLID, brush, 0}) + Rec(EMR_SELECTOBJECT, {1}) +
             Rec(EMR_SELECTOBJECT, {kEmfStockObject | 8}) + Rec(EMR_RECTANGLE, {10, 10, 90, 50}) +
             Rec(EMR_CREATEPEN, {2, PS_SOLID, 5, 0, pen}) + Rec(EMR_SELECTOBJECT, {2}) +
             Rec(EMR_MOVETOEX, {10, 75}) + Rec(EMR_LINETO, {90, 75}),
         {{50, 30, Rgb(Rop2Color(mode, brush, 0xFFFFFF))},
          {50, 75, Rgb(Rop2Color(mode, pen, 0xFFFFFF))},
          {50, 5, kWhite},
          {50, 90, kWhite}}});
  scenes.push_back({"xor-black-pen",
                    Rec(EMR_SETROP2, {R2_XORPEN}) + Rec(EMR_CREATEPEN, {2, PS_SOLID, 5, 0, 0}) +
                        Rec(EMR_SELECTOBJECT, {2}) + Rec(EMR_MOVETOEX, {10, 75}) +
                        Rec(EMR_LINETO, {90, 75}),
                    {{50, 75, kWhite}}});
  ExpectBothWays(scenes);
}

// GRADIENTFILL with its vertices (x, y, colour) and shapes (vertex indexes, two or three each).
std::string GradientFill(uint32_t mode,
                         std::vector<std::pair<std::pair<int32_t, int32_t>, TColor>> vertices,
                         std::vector<uint32_t> shapes) {
  const uint32_t per = mode == 2 ? 3 : 2;
  std::vector<uint32_t> w = {
      0, 0, 99, 99, uint32_t(vertices.size()), uint32_t(shapes.size() / per), mode};
  for (const auto& [at, c] : vertices) {
    w.insert(w.end(), {uint32_t(at.first), uint32_t(at.second)});
    w.push_back(uint32_t(ColorRed(c)) << 8 | uint32_t(ColorGreen(c)) << 24);
    w.push_back(uint32_t(ColorBlue(c)) << 8);
  }
  w.insert(w.end(), shapes.begin(), shapes.end());
  return Words(EMR_GRADIENTFILL, w);
}

// LibreOffice's clip for devices without clips: the gradient (here a plain red square) XORed, the
// shape filled black, the gradient XORed again; and gradient fills. Fed straight to the converter
// as to the player, both draw the gradient inside the shape only.
TEST(EmfParity, XorClipIdiomAndGradients) {
  const std::string red = Rec(EMR_CREATEBRUSHINDIRECT, {1, BS_SOLID, 0x0000FF, 0}) +
                          Rec(EMR_SELECTOBJECT, {1}) + Rec(EMR_SELECTOBJECT, {kEmfStockObject | 8});
  const std::string pass = Rec(EMR_RECTANGLE, {10, 10, 90, 90});
  const std::string idiom = red + Rec(EMR_SETROP2, {R2_XORPEN}) + pass +
                            Rec(EMR_SETROP2, {R2_COPYPEN}) +
                            Rec(EMR_SELECTOBJECT, {kEmfStockObject | 4}) /* BLACK_BRUSH */ +
                            Rec(EMR_ELLIPSE, {10, 10, 90, 90}) + Rec(EMR_SETROP2, {R2_XORPEN}) +
                            Rec(EMR_SELECTOBJECT, {1}) + pass + Rec(EMR_SETROP2, {R2_COPYPEN});
  const std::vector<TScene> scenes = {
      {"xor-clip-idiom",
       idiom + Rec(EMR_RECTANGLE, {0, 92, 100, 100}),  // drawing after the idiom still shows
       {{50, 50, kRed}, {14, 14, kWhite}, {86, 86, kWhite}, {50, 96, kRed}}},
      {"gradient-across",
       GradientFill(0, {{{10, 10}, 0x0000FF}, {{90, 90}, 0xFF0000}}, {0, 1}),
       {{12, 50, kRed}, {88, 50, kBlue}, {50, 50, qRgb(128, 0, 128)}, {5, 50, kWhite}}},
      {"gradient-down",
       GradientFill(1, {{{10, 10}, 0x0000FF}, {{90, 90}, 0xFF0000}}, {0, 1}),
       {{50, 12, kRed}, {50, 88, kBlue}, {50, 95, kWhite}}},
      {"gradient-triangle",
       GradientFill(2, {{{10, 90}, 0x0000FF}, {{90, 90}, 0x0000FF}, {{50, 10}, 0x0000FF}},
                    {0, 1, 2}),
       {{50, 70, kRed}, {15, 20, kWhite}, {85, 20, kWhite}}},
  };
  ExpectBothWays(scenes);
}

// OFFSETCLIPRGN moves the clip by a logical offset, through the mapping: a clip rectangle, a
// clip path, a clip under a halving mapping; the meta region stays where it is.
TEST(EmfParity, OffsetClipMovesTheClipOnly) {
  const std::string all = Rec(EMR_RECTANGLE, {0, 0, 101, 101});
  const std::string offset = Rec(EMR_OFFSETCLIPRGN, {40, 40});
  const std::vector<TScene> scenes = {
      {"offset-clip-rect",
       kRedFill + Rec(EMR_INTERSECTCLIPRECT, {0, 0, 50, 50}) + offset + all,
       {{60, 60, kRed}, {85, 85, kRed}, {20, 20, kWhite}, {95, 95, kWhite}}},
      {"offset-clip-path",
       kRedFill + Rec(EMR_BEGINPATH, {}) + Rec(EMR_ELLIPSE, {0, 0, 50, 50}) + Rec(EMR_ENDPATH, {}) +
           Rec(EMR_SELECTCLIPPATH, {RGN_COPY}) + offset + all,
       {{65, 65, kRed}, {20, 20, kWhite}, {45, 65, kRed}, {42, 42, kWhite}}},
      {"offset-clip-mapped",
       kRedFill + Rec(EMR_SETMAPMODE, {MM_ANISOTROPIC}) + Rec(EMR_SETWINDOWEXTEX, {200, 200}) +
           Rec(EMR_SETVIEWPORTEXTEX, {100, 100}) + Rec(EMR_INTERSECTCLIPRECT, {0, 0, 60, 60}) +
           Rec(EMR_OFFSETCLIPRGN, {80, 0}) + Rec(EMR_RECTANGLE, {0, 0, 202, 202}),
       {{55, 15, kRed}, {20, 15, kWhite}, {75, 15, kWhite}, {55, 40, kWhite}}},
      {"offset-clip-within-meta",
       kRedFill + Rec(EMR_INTERSECTCLIPRECT, {0, 0, 60, 100}) + Rec(EMR_SETMETARGN, {}) +
           Rec(EMR_INTERSECTCLIPRECT, {0, 0, 30, 100}) + offset + all,
       {{50, 50, kRed}, {20, 50, kWhite}, {65, 50, kWhite}}},
  };
  ExpectBothWays(scenes);
}

// PLGBLT of the quadrant onto the parallelogram of three points (the source's top left, top
// right and bottom left corners), with a one-bit mask whose left half is white where given.
// cx source columns are carried (the quadrant has four).
std::string PlgBlt(std::vector<int32_t> points, bool masked, uint32_t cx = 4) {
  std::vector<uint32_t> w = {0, 0, 99, 99};
  for (int32_t v : points) w.push_back(uint32_t(v));
  w.insert(w.end(), {0, 0, cx, 4, 0x3F800000, 0, 0, 0x3F800000, 0, 0, 0xFFFFFF, 0});
  w.insert(w.end(), {140, 40, 180, 48, 0, 0, 0});
  w.insert(w.end(), masked ? std::initializer_list<uint32_t>{228, 48, 276, 16}
                           : std::initializer_list<uint32_t>{0, 0, 0, 0});
  for (uint32_t v : QuadrantDib()) w.push_back(v);
  if (masked) {
    w.insert(w.end(), {40, 4, 4, 1 | 1 << 16, 0, 0, 0, 0, 2, 0});  // one bit a pixel, two colours
    w.insert(w.end(), {0x000000, 0xFFFFFF, 0xC0, 0xC0, 0xC0, 0xC0});  // black, white; rows
  }
  return Words(EMR_PLGBLT, w);
}

// PLGBLT draws its source onto the parallelogram, turned or mirrored, and where it has a mask only
// where the mask is white; both ways.
TEST(EmfParity, ParallelogramTransfersAndTheirMasks) {
  constexpr QRgb kGreen = 0xFF00FF00, kYellow = 0xFFFFFF00;
  const std::vector<TScene> scenes = {
      {"plgblt-square",
       PlgBlt({10, 10, 90, 10, 10, 90}, false),
       {{30, 30, kRed}, {70, 30, kGreen}, {30, 70, kBlue}, {70, 70, kYellow}, {5, 5, kWhite}}},
      {"plgblt-turned",
       PlgBlt({90, 10, 90, 90, 10, 10}, false),
       {{70, 30, kRed}, {70, 70, kGreen}, {30, 30, kBlue}, {30, 70, kYellow}}},
      {"plgblt-masked",
       PlgBlt({10, 10, 90, 10, 10, 90}, true),
       {{30, 30, kRed}, {30, 70, kBlue}, {70, 30, kWhite}, {70, 70, kWhite}}},
      {"plgblt-masked-mirrored",
       PlgBlt({90, 10, 10, 10, 90, 90}, true),
       {{70, 30, kRed}, {70, 70, kBlue}, {30, 30, kWhite}, {30, 70, kWhite}}},
      // A source twice the bitmap's width: only its columns on the bitmap are made and draw (a
      // record naming a source of 131072 columns made a picture of them all, seconds and
      // gigabytes).
      {"plgblt-masked-source-beyond-bitmap",
       PlgBlt({10, 10, 90, 10, 10, 90}, true, 8),
       {{20, 30, kRed}, {20, 70, kBlue}, {40, 30, kWhite}, {70, 30, kWhite}, {70, 70, kWhite}}},
  };
  ExpectBothWays(scenes);
}

// STRETCHDIBITS of the whole quadrant picture onto logical (0, 0, 100, 100) under a mapping whose
// y grows upwards, and under a world transform that mirrors x: the picture comes out flipped
// (its first row at logical y 0, the foot of the page) or mirrored, both ways.
TEST(EmfParity, TransfersFlipWithTheMapping) {
  constexpr QRgb kGreen = 0xFF00FF00, kYellow = 0xFFFFFF00;
  std::vector<uint32_t> w = {0, 0, 99, 99, 0, 0, 0, 0, 4, 4, 80, 40, 120, 48, 0, SRCCOPY, 100, 100};
  for (uint32_t v : QuadrantDib()) w.push_back(v);
  const std::string whole = Words(EMR_STRETCHDIBITS, w);
  const std::vector<TScene> scenes = {
      {"transfer-y-up",
       Rec(EMR_SETMAPMODE, {MM_ANISOTROPIC}) + Rec(EMR_SETWINDOWEXTEX, {100, 100}) +
           Rec(EMR_SETVIEWPORTEXTEX, {100, uint32_t(-100)}) + Rec(EMR_SETVIEWPORTORGEX, {0, 100}) +
           whole,
       {{25, 75, kRed}, {75, 75, kGreen}, {25, 25, kBlue}, {75, 25, kYellow}}},
      {"transfer-mirrored-world",
       Rec(EMR_SETWORLDTRANSFORM,
           {std::bit_cast<uint32_t>(-1.0f), 0, 0, 0x3F800000, std::bit_cast<uint32_t>(100.0f), 0}) +
           whole,
       {{75, 25, kRed}, {25, 25, kGreen}, {75, 75, kBlue}, {25, 75, kYellow}}},
  };
  ExpectBothWays(scenes);
}

// ---- brushes that fill with cells ---------------------------------------------------------

// Pixels where the two images differ by more than a quarter of the range in some channel.
int Differing(const QImage& a, const QImage& b) {
  int n = 0;
  for (int y = 0; y < std::min(a.height(), b.height()); ++y)
    for (int x = 0; x < std::min(a.width(), b.width()); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      n += std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                     std::abs(qBlue(p) - qBlue(q))}) > 64;
    }
  return n;
}

// Each scene's picture drawn every way a picture reaches the paper: the metafile by itself in
// the preview and in the PDF (EMF only), and played into a page recording, as a question
// picture is, in the preview and in the PDF. Each drawing shows the probes, and the PDF's
// drawing matches the preview's pixel for pixel but for a few edge pixels (unless the preview
// combines with what lies there, which the PDF cannot).
void ExpectEveryWay(const std::vector<TScene>& scenes, bool wmf, bool samePixels = true) {
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "poppler's pdftoppm is not installed";
  for (const TScene& s : scenes) {
    const std::string picture = wmf ? s.records : Picture(s.records);
    std::vector<std::pair<QImage, QImage>> ways;
    if (!wmf) ways.push_back({Preview(picture, {}), Saved(picture, s.name, {})});
    ways.push_back({Preview(RecordedPage(picture), {}),
                    SavedThroughThePage(picture, std::string(s.name) + "-page")});
    for (const auto& [preview, saved] : ways) {
      ExpectProbes(preview, s, "preview");
      ExpectProbes(saved, s, "PDF");
      if (samePixels) {
        EXPECT_LE(Differing(preview, saved), kSize * kSize / 100) << s.name;
      }
    }
  }
}

constexpr QRgb kGreen = 0xFF00FF00, kYellow = 0xFFFFFF00;

// A brush selected with no pen, so that the probes see the fill alone.
std::string Selected(const std::string& create) {
  return create + Rec(EMR_SELECTOBJECT, {1}) + Rec(EMR_SELECTOBJECT, {kEmfStockObject | 8});
}
std::string Hatch(uint32_t hatch, uint32_t colour) {
  return Rec(EMR_CREATEBRUSHINDIRECT, {1, BS_HATCHED, colour, hatch});
}
const std::string kWhole = Rec(EMR_RECTANGLE, {0, 0, 101, 101});

// An 8 x 8 DIB (BITMAPINFO, then the rows bottom first) in 32-bit words: 24-bit quadrants of
// 4 x 4 pixels, red top left, green top right, blue bottom left, yellow bottom right; or one bit
// per pixel, each row 0x0F (the left half 0 bits, the right half 1 bits) with a black and a
// white palette entry.
std::vector<uint32_t> PatternDib(bool mono) {
  std::string bytes;
  for (uint32_t v : {40u, 8u, 8u}) PutU32LE(bytes, v);
  PutU16LE(bytes, 1);
  PutU16LE(bytes, mono ? 1 : 24);
  for (uint32_t v : {0u, 0u, 0u, 0u, mono ? 2u : 0u, 0u}) PutU32LE(bytes, v);
  if (mono) {
    for (uint32_t v : {0x000000u, 0xFFFFFFu}) PutU32LE(bytes, v);
    for (int row = 0; row < 8; ++row) PutU32LE(bytes, 0x0F);
  } else {
    for (int row = 0; row < 8; ++row) {
      const bool top = row >= 4;
      for (int x = 0; x < 8; ++x) {
        const uint32_t rgb = top ? (x < 4 ? 0xFF0000 : 0x00FF00) : (x < 4 ? 0x0000FF : 0xFFFF00);
        PutU8(bytes, uint8_t(rgb));
        PutU8(bytes, uint8_t(rgb >> 8));
        PutU8(bytes, uint8_t(rgb >> 16));
      }
    }
  }
  std::vector<uint32_t> words(bytes.size() / 4);
  std::memcpy(words.data(), bytes.data(), bytes.size());
  return words;
}

std::string PatternBrush(bool mono) {
  const std::vector<uint32_t> dib = PatternDib(mono);
  const uint32_t info = mono ? 48 : 40, bits = uint32_t(dib.size() * 4) - info;
  std::vector<uint32_t> w = {1, DIB_RGB_COLORS, 32, info, 32 + info, bits};
  w.insert(w.end(), dib.begin(), dib.end());
  return Words(mono ? EMR_CREATEMONOBRUSH : EMR_CREATEDIBPATTERNBRUSHPT, w);
}

// Hatches are lines of pixels every eight from the device's origin, the gaps in the background
// colour in the opaque mode and open in the transparent one; a mono pattern brush paints its 0
// bits in the text colour and its 1 bits in the background colour; a DIB pattern its own
// colours. Shapes, regions and pattern copies fill alike.
TEST(EmfParity, HatchedAndPatternBrushesFillWithTheirCells) {
  const std::string blueBack = Rec(EMR_SETBKCOLOR, {0xFF0000});
  const std::vector<uint32_t> region = Region(0, 0, 100, 100);
  std::vector<uint32_t> fill = {0, 0, 99, 99, 48, 1};
  fill.insert(fill.end(), region.begin(), region.end());
  const std::vector<TScene> scenes = {
      {"hatch-horizontal-opaque",
       blueBack + Selected(Hatch(HS_HORIZONTAL, 0x0000FF)) + kWhole,
       {{50, 47, kRed}, {50, 44, kBlue}, {50, 52, kBlue}}},
      {"hatch-cross-transparent",
       Selected(Rec(EMR_CREATEBRUSHINDIRECT, {1, BS_SOLID, 0x00FF00, 0})) + kWhole +
           Rec(EMR_SETBKMODE, {TRANSPARENT}) + Selected(Hatch(HS_CROSS, 0)) + kWhole,
       {{44, 44, kGreen}, {47, 44, kBlack}, {44, 47, kBlack}, {52, 52, kGreen}}},
      {"hatch-diagcross-region",
       Hatch(HS_DIAGCROSS, 0x0000FF) + Words(EMR_FILLRGN, fill),
       {{43, 43, kRed}, {41, 45, kWhite}}},
      {"hatch-paintrgn",
       Selected(Hatch(HS_VERTICAL, 0x0000FF)) +
           Words(EMR_PAINTRGN,
                 [&] {
                   std::vector<uint32_t> w = {0, 0, 99, 99, 48};
                   w.insert(w.end(), region.begin(), region.end());
                   return w;
                 }()),
       {{47, 50, kRed}, {44, 50, kWhite}}},
      {"hatch-fdiagonal-patcopy",
       Selected(Hatch(HS_FDIAGONAL, 0xFF0000)) +
           Words(EMR_BITBLT, {0, 0, 99,         99, 0, 0, 100, 100, PATCOPY, 0, 0, 0x3F800000,
                              0, 0, 0x3F800000, 0,  0, 0, 0,   0,   0,       0, 0}),
       {{42, 42, kBlue}, {45, 41, kWhite}}},
      {"mono-pattern-brush",
       Rec(EMR_SETTEXTCOLOR, {0x0000FF}) + blueBack + Rec(EMR_SETBKMODE, {TRANSPARENT}) +
           Selected(PatternBrush(true)) + kWhole,
       {{41, 50, kRed}, {45, 50, kBlue}}},
      // Cells of device pixels whatever the world transform: a rectangle drawn at half scale
      // shows lines eight pixels apart all the same; a filled path takes the cells too.
      {"hatch-under-a-transform",
       blueBack + Rec(EMR_SETWORLDTRANSFORM, {0x3F000000, 0, 0, 0x3F000000, 0, 0}) +
           Selected(Hatch(HS_HORIZONTAL, 0x0000FF)) + Rec(EMR_RECTANGLE, {0, 0, 201, 201}),
       {{50, 47, kRed}, {50, 44, kBlue}, {50, 55, kRed}, {50, 52, kBlue}}},
      {"hatch-path",
       blueBack + Selected(Hatch(HS_VERTICAL, 0x0000FF)) + Rec(EMR_BEGINPATH, {}) +
           Rec(EMR_RECTANGLE, {10, 10, 91, 91}) + Rec(EMR_ENDPATH, {}) +
           Rec(EMR_FILLPATH, {0, 0, 99, 99}),
       {{47, 50, kRed}, {44, 50, kBlue}, {3, 3, kWhite}}},
      {"dib-pattern-brush",
       Selected(PatternBrush(false)) + kWhole,
       {{41, 41, kRed}, {45, 41, kGreen}, {41, 45, kBlue}, {45, 45, kYellow}}},
  };
  ExpectEveryWay(scenes, false);
}

// Region fills mix as shapes do: FILLRGN with its own brush, PAINTRGN with the selected hatch
// (under a mix mode a tiled brush fills with its colour mixed, cells or not), over white paper
// and over a green band; a pixel set under the mode keeps its own colour.
TEST(EmfParity, RegionFillsTakeTheMixMode) {
  const TColor solid = RGBColor(0x33, 0x66, 0xCC), hatch = RGBColor(0xF0, 0x0F, 0x55);
  const TColor green = 0x00FF00;
  auto region = [](uint32_t type, std::vector<uint32_t> head, int32_t t, int32_t b) {
    for (uint32_t w : Region(0, t, 100, b)) head.push_back(w);
    return Words(type, head);
  };
  std::vector<TScene> scenes;
  for (int32_t mode : {R2_XORPEN, R2_NOT, R2_MASKPEN, R2_MERGEPEN, R2_NOP, R2_WHITE}) {
    std::vector<TProbe> probes = {{25, 25, Rgb(Rop2Color(mode, solid, 0xFFFFFF))},
                                  {25, 75, Rgb(Rop2Color(mode, hatch, 0xFFFFFF))},
                                  {26, 76, Rgb(Rop2Color(mode, hatch, 0xFFFFFF))},
                                  {25, 50, kWhite},
                                  {20, 95, kRed}};
    // The PDF cannot combine with what lies there: over the band only where no combining is.
    if (MixOf(mode, solid).kind != TMix::Combine)
      probes.insert(probes.end(), {{75, 25, Rgb(Rop2Color(mode, solid, green))},
                                   {75, 75, Rgb(Rop2Color(mode, hatch, green))}});
    scenes.push_back(
        {"region-mix-" + std::to_string(mode),
         Selected(Rec(EMR_CREATEBRUSHINDIRECT, {1, BS_SOLID, green, 0})) +
             Rec(EMR_RECTANGLE, {50, 0, 101, 101}) + Rec(EMR_SETROP2, {uint32_t(mode)}) +
             Rec(EMR_CREATEBRUSHINDIRECT, {2, BS_SOLID, solid, 0}) +
             region(EMR_FILLRGN, {0, 0, 99, 99, 48, 2}, 10, 40) + Selected(Hatch(HS_CROSS, hatch)) +
             region(EMR_PAINTRGN, {0, 0, 99, 99, 48}, 60, 90) +
             Rec(EMR_SETPIXELV, {20, 95, 0x0000FF}),
         probes});
  }
  ExpectEveryWay(scenes, false, false);
}

// Cells start at the brush origin (device units) on every path, regions and paths alike; a
// restore brings back the origin saved.
TEST(EmfParity, BrushCellsStartAtTheBrushOrigin) {
  const std::string blueBack = Rec(EMR_SETBKCOLOR, {0xFF0000});
  std::vector<uint32_t> fill = {0, 0, 99, 99, 48, 1};
  for (uint32_t w : Region(0, 0, 100, 100)) fill.push_back(w);
  const std::vector<TScene> scenes = {
      {"origin-hatch-horizontal",
       blueBack + Rec(EMR_SETBRUSHORGEX, {0, 3}) + Selected(Hatch(HS_HORIZONTAL, 0x0000FF)) +
           kWhole,
       {{50, 42, kRed}, {50, 50, kRed}, {50, 46, kBlue}, {50, 54, kBlue}}},
      {"origin-hatch-region",
       blueBack + Rec(EMR_SETBRUSHORGEX, {2, 0}) + Hatch(HS_VERTICAL, 0x0000FF) +
           Words(EMR_FILLRGN, fill),
       {{49, 50, kRed}, {41, 50, kRed}, {45, 50, kBlue}}},
      {"origin-mono-pattern-path",
       Rec(EMR_SETTEXTCOLOR, {0x0000FF}) + blueBack + Rec(EMR_SETBRUSHORGEX, {4, 0}) +
           Selected(PatternBrush(true)) + Rec(EMR_BEGINPATH, {}) +
           Rec(EMR_RECTANGLE, {10, 10, 91, 91}) + Rec(EMR_ENDPATH, {}) +
           Rec(EMR_FILLPATH, {0, 0, 99, 99}),
       {{45, 50, kRed}, {41, 50, kBlue}, {3, 3, kWhite}}},
      {"origin-restored",
       blueBack + Rec(EMR_SAVEDC, {}) + Rec(EMR_SETBRUSHORGEX, {0, 3}) +
           Rec(EMR_RESTOREDC, {uint32_t(-1)}) + Selected(Hatch(HS_HORIZONTAL, 0x0000FF)) + kWhole,
       {{50, 47, kRed}, {50, 44, kBlue}, {50, 52, kBlue}}},
  };
  ExpectEveryWay(scenes, false);
}

// The same brushes from a Windows metafile, which reaches the paper through a page recording.
TEST(EmfParity, WindowsMetafileBrushesFillWithTheirCells) {
  const std::string window = W(META_SETWINDOWORG, {0, 0}) + W(META_SETWINDOWEXT, {100, 100});
  const std::string noPen = W(META_CREATEPENINDIRECT, {PS_NULL, 0, 0, 0, 0}) +
                            W(META_SELECTOBJECT, {0}) + W(META_DELETEOBJECT, {0});
  const std::string whole = W(META_RECTANGLE, {101, 101, 0, 0});
  auto dib = [](bool mono) {
    std::string bytes;
    for (uint32_t v : PatternDib(mono)) PutU32LE(bytes, v);
    return bytes;
  };
  const std::vector<TScene> scenes = {
      {"wmf-hatch",
       Wmf(window + noPen + W(META_SETBKCOLOR, {0, 0xFF}) +
           W(META_CREATEBRUSHINDIRECT, {BS_HATCHED, 0x00FF, 0, HS_HORIZONTAL}) +
           W(META_SELECTOBJECT, {0}) + whole),
       {{50, 47, kRed}, {50, 44, kBlue}}},
      {"wmf-dib-pattern",
       Wmf(window + noPen + W(META_DIBCREATEPATTERNBRUSH, {BS_DIBPATTERNPT, 0}, dib(false)) +
           W(META_SELECTOBJECT, {0}) + whole),
       {{41, 41, kRed}, {45, 41, kGreen}, {41, 45, kBlue}, {45, 45, kYellow}}},
      {"wmf-mono-pattern",
       Wmf(window + noPen + W(META_SETTEXTCOLOR, {0x00FF, 0}) + W(META_SETBKCOLOR, {0, 0xFF}) +
           W(META_DIBCREATEPATTERNBRUSH, {BS_PATTERN, 0}, dib(true)) + W(META_SELECTOBJECT, {0}) +
           whole),
       {{41, 50, kRed}, {45, 50, kBlue}}},
  };
  ExpectEveryWay(scenes, true);
}

// A geometric pen 8 pixels wide, mitered, round a corner whose miter is 3.6 widths long
// (tip at x = 94): within the default limit of 10 the tip is drawn; SETMITERLIMIT 3 bevels it
// (the corner's outer edge ends near x = 81).
TEST(EmfParity, MiterLimitBevelsLongCorners) {
  const std::string corner =
      Rec(EMR_EXTCREATEPEN,
          {1, 0, 0, 0, 0, PS_GEOMETRIC | PS_ENDCAP_FLAT | PS_JOIN_MITER, 8, BS_SOLID, 0, 0, 0}) +
      Rec(EMR_SELECTOBJECT, {1}) + Rec(EMR_POLYLINE, {0, 0, 99, 99, 3, 10, 30, 80, 50, 10, 70});
  ExpectBothWays({{"miter-default", corner, {{88, 50, kBlack}, {76, 50, kBlack}}},
                  {"miter-limit-3",
                   Rec(EMR_SETMITERLIMIT, {3}) + corner,
                   {{88, 50, kWhite}, {76, 50, kBlack}}}});
}

// A picture keeps its place on paper whose height is no whole number of points (A4 at 96 dpi is
// 1123 pixels, 842.25 points) and whose drawing ends above the paper's foot: the band from
// pixel row 600 to 699 starts at row 1800 when drawn three times larger, not two rows higher.
TEST(EmfParity, APictureKeepsItsPlaceOnPaperOfAnyHeight) {
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "poppler's pdftoppm is not installed";
  constexpr int kA4 = 1123, kZoom = 3;
  std::vector<uint32_t> fill = {100, 600, 499, 699, 48, 1};  // bounds, region size, brush 1
  for (uint32_t w : Region(100, 600, 500, 700)) fill.push_back(w);
  std::string emf =
      Wrap(Rec(EMR_CREATEBRUSHINDIRECT, {1, BS_SOLID, 0, 0}) + Words(EMR_FILLRGN, fill), 4, kA4);
  std::string bounds;
  for (uint32_t v : {100u, 600u, 500u, 700u}) PutU32LE(bounds, v);  // 701 rows: 525.75 points
  emf.replace(8, 16, bounds);
  const std::pair<const char*, QImage> sides[] = {
      {"preview", Preview(emf, {}, QSize(kA4 * kZoom, kA4 * kZoom))},
      {"PDF", Saved(emf, "a4-band", {}, QSize(kA4, kA4), kZoom)}};
  for (const auto& [side, image] : sides) {
    SCOPED_TRACE(side);
    ASSERT_GE(image.height(), 2200);
    for (auto [row, dark] : {std::pair{1798, false}, {1801, true}, {2098, true}, {2101, false}})
      EXPECT_EQ(qGray(image.pixel(900, row)) < 128, dark) << "row " << row;
  }
}

// Underlined and struck-out blanks in the faces printouts use, set large: each band lies in the
// same rows of the saved page as of the preview (the face's own underline and strike-out, not
// one fixed share of the em), turned text's bands as far from its baseline as upright text's.
TEST(EmfParity, DecorationsLieWhereThePreviewDrawsThem) {
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "poppler's pdftoppm is not installed";
  // The runs of ink down column x from y0 to y1 (along row x when across): first and last of each.
  auto runs = [](const QImage& image, int x, int y0, int y1, bool across) {
    std::vector<std::pair<int, int>> out;
    for (int i = y0; i < y1; ++i) {
      const bool dark = qGray(across ? image.pixel(i, x) : image.pixel(x, i)) < 128;
      if (dark && (out.empty() || out.back().second != i - 1)) out.push_back({i, i});
      if (dark) out.back().second = i;
    }
    return out;
  };
  for (const char16_t* face : {u"Arial", u"Times New Roman", u"Courier New"})
    for (int weight : {FW_NORMAL, FW_BOLD}) {
      const std::string name =
          QString::fromStdU16String(face).toStdString() + "-" + std::to_string(weight);
      SCOPED_TRACE(name);
      TEmfRecorder recorder({96, 96, kSize, kSize},
                            TRect{0, 0, kSize * 2540 / 96 - 1, kSize * 2540 / 96 - 1});
      TLogFont font;
      font.height = -40;
      font.weight = weight;
      font.underline = font.strikeOut = true;
      font.faceName = face;
      recorder.SetFont(font);
      recorder.SetBkMode(TRANSPARENT);
      recorder.TextOut(4, 2, u"      ");
      font.escapement = 900;  // up the page, the bands on the right of the baseline
      recorder.SetFont(font);
      recorder.TextOut(50, 96, u"     ");
      const std::string emf = recorder.Finish();
      const QImage preview = Preview(emf, {}), saved = Saved(emf, name, {});
      ASSERT_EQ(saved.size(), preview.size());
      // Upright: rows down column 20; turned: columns across row 80 (left of x 50 is the text).
      for (auto [x, from, to, across] : {std::tuple{20, 0, 60, false}, {80, 50, 100, true}}) {
        const auto want = runs(preview, x, from, to, across),
                   got = runs(saved, x, from, to, across);
        ASSERT_EQ(want.size(), 2u) << "underline and strike-out in the preview";
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
          EXPECT_NEAR(got[i].first, want[i].first, 1) << (across ? "columns" : "rows");
          EXPECT_NEAR(got[i].second, want[i].second, 1) << (across ? "columns" : "rows");
        }
      }
    }
}

// The runs of ink along row y (give or take a row, where a line falls between two), left to right:
// their lengths, each run of ink then each gap, from the first ink on.
std::vector<int> InkRuns(const QImage& image, int y, int from, int to) {
  std::vector<int> runs;
  bool ink = false;
  for (int x = from; x < to; ++x) {
    int darkest = 255;
    for (int dy = -1; dy <= 1; ++dy) darkest = std::min(darkest, qGray(image.pixel(x, y + dy)));
    const bool here = darkest < 170;
    if (runs.empty() && !here) continue;
    if (runs.empty() || here != ink) runs.push_back(0);
    ink = here;
    ++runs.back();
  }
  return runs;
}

// Dashed pens keep their dashes in proportion both ways: a hairline's dashes of 18 pixels and
// gaps of 6 at 96 dpi, as a device context draws them on the screen; a pen a quarter of a pixel
// wide stays dashed; a plain pen three pixels wide draws solid.
TEST(EmfParity, DashedPensKeepTheirDashes) {
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "poppler's pdftoppm is not installed";
  const std::string line = Rec(EMR_MOVETOEX, {2, 50}) + Rec(EMR_LINETO, {98, 50});
  // A thousand logical units across the picture: a width of 3 units is 0.3 pixels.
  const std::string fine = Rec(EMR_SETMAPMODE, {MM_ANISOTROPIC}) +
                           Rec(EMR_SETWINDOWEXTEX, {1000, 1000}) +
                           Rec(EMR_SETVIEWPORTEXTEX, {100, 100});
  struct TCase {
    std::string name, records;
    std::vector<int> runs;  // the first dash and gap; empty: one solid run
  };
  const TCase cases[] = {
      {"hairline-dash",
       Rec(EMR_CREATEPEN, {1, PS_DASH, 0, 0, 0}) + Rec(EMR_SELECTOBJECT, {1}) + line,
       {18, 6}},
      {"hairline-dot",
       Rec(EMR_CREATEPEN, {1, PS_DOT, 0, 0, 0}) + Rec(EMR_SELECTOBJECT, {1}) + line,
       {3, 3}},
      {"thin-dash",
       fine + Rec(EMR_CREATEPEN, {1, PS_DASH, 3, 0, 0}) + Rec(EMR_SELECTOBJECT, {1}) +
           Rec(EMR_MOVETOEX, {20, 500}) + Rec(EMR_LINETO, {980, 500}),
       {18, 6}},
      {"wide-plain-dash",
       Rec(EMR_CREATEPEN, {1, PS_DASH, 3, 0, 0}) + Rec(EMR_SELECTOBJECT, {1}) + line,
       {}},
  };
  for (const TCase& c : cases) {
    const std::string emf = Picture(c.records);
    for (const auto& [side, image] :
         {std::pair{"preview", Preview(emf, {})}, std::pair{"PDF", Saved(emf, c.name, {})}}) {
      const std::vector<int> runs = InkRuns(image, 50, 0, kSize);
      ASSERT_FALSE(runs.empty()) << c.name << ", " << side << ": no ink";
      if (c.runs.empty()) {
        EXPECT_EQ(runs.size(), 1u) << c.name << ", " << side << ": not solid";
        continue;
      }
      ASSERT_GE(runs.size(), 3u) << c.name << ", " << side << ": no dashes";
      EXPECT_NEAR(runs[0], c.runs[0], 2) << c.name << ", " << side << ": dash";
      EXPECT_NEAR(runs[1], c.runs[1], 2) << c.name << ", " << side << ": gap";
    }
  }
}

// A filled shape thinner than a pixel still shows: a black band of 0.4 pixels on white and a
// white one on black, both ways (the preview smooths it to a grey; poppler widens thin fills to
// a pixel).
TEST(EmfParity, ShapesThinnerThanAPixelShow) {
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "poppler's pdftoppm is not installed";
  const std::string fine = Rec(EMR_SETMAPMODE, {MM_ANISOTROPIC}) +
                           Rec(EMR_SETWINDOWEXTEX, {1000, 1000}) +
                           Rec(EMR_SETVIEWPORTEXTEX, {100, 100}) +
                           Rec(EMR_SELECTOBJECT, {kEmfStockObject | 8});  // NULL_PEN
  const std::string black = Rec(EMR_SELECTOBJECT, {kEmfStockObject | 4});
  const std::string white = Rec(EMR_SELECTOBJECT, {kEmfStockObject | 0});
  const std::string band = Rec(EMR_RECTANGLE, {100, 500, 900, 504});  // no pixel centre inside
  struct TCase {
    std::string name, records;
    bool dark;  // a dark band on white paper, else a light one on black
  };
  const TCase cases[] = {
      {"thin-black-band", fine + black + band, true},
      {"thin-white-band", fine + black + Rec(EMR_RECTANGLE, {0, 0, 1000, 1000}) + white + band,
       false},
  };
  for (const TCase& c : cases) {
    const std::string emf = Picture(c.records);
    for (const auto& [side, image] :
         {std::pair{"preview", Preview(emf, {})}, std::pair{"PDF", Saved(emf, c.name, {})}}) {
      // Across the band at three columns: the band stands out from the ground by a third at
      // least; two rows away the ground is untouched.
      for (int x : {20, 50, 80}) {
        int most = 0;
        for (int y = 48; y <= 52; ++y) {
          const int gray = qGray(image.pixel(x, y));
          most = std::max(most, c.dark ? 255 - gray : gray);
        }
        EXPECT_GE(most, 85) << c.name << ", " << side << ": the band does not show at x " << x;
        const int ground = qGray(image.pixel(x, 45));
        EXPECT_EQ(ground, c.dark ? 255 : 0) << c.name << ", " << side << " at x " << x;
      }
    }
  }
}

// PAINTRGN fills a region with the selected brush, INVERTRGN inverts what lies there (on white
// paper: black); the converter fed the picture directly draws both as the player does.
TEST(EmfParity, PaintAndInvertRegions) {
  auto region = [](uint32_t type, int32_t l, int32_t t, int32_t r, int32_t b) {
    std::vector<uint32_t> w = {uint32_t(l), uint32_t(t), uint32_t(r - 1), uint32_t(b - 1), 48};
    for (uint32_t v : Region(l, t, r, b)) w.push_back(v);
    return Words(type, w);
  };
  const std::vector<TScene> scenes = {
      {"paint-region",
       kRedFill + region(EMR_PAINTRGN, 10, 10, 50, 50),
       {{30, 30, kRed}, {70, 70, kWhite}}},
      {"invert-region",
       region(EMR_INVERTRGN, 50, 50, 90, 90),
       {{70, 70, kBlack}, {30, 30, kWhite}}},
  };
  ExpectBothWays(scenes);
}

}  // namespace
