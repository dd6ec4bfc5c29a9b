#pragma once
// Three recorded report pages that tests preview, print and export, and the check of one such
// page as poppler renders it from a PDF.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "QRPrinter.h"
#include "ToolOutput.h"

// The whole content of a file.
inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

constexpr TColor kRed = 0x0000FF;  // 0x00BBGGRR
inline const char16_t* const kPageTexts[] = {u"Alpha page", u"Bravo page", u"Charlie page"};

// A4 pages at 10 pixels per millimetre, each drawn by draw(canvas, index from 0).
template <class TDraw>
void RecordA4Pages(TQRPrinter& printer, int pages, TDraw draw) {
  printer.Resolution = 254;
  printer.BeginDoc(210, 297);
  for (int i = 0; i < pages; ++i) {
    printer.NewPage();
    draw(printer.Canvas(), i);
  }
  printer.EndDoc();
}

// The red box from (20, 30) to (60, 50) mm.
inline void DrawRedBox(TCanvas& canvas) {
  TLogBrush red;
  red.color = kRed;
  canvas.FillRect(TRect{200, 300, 600, 500}, red);
}

// Three A4 pages: a red box from (20, 30) to (60, 50) mm on the first, and a line of text
// 100 mm down on every page.
inline void RecordPages(TQRPrinter& printer) {
  RecordA4Pages(printer, 3, [](TCanvas& canvas, int i) {
    if (i == 0) DrawRedBox(canvas);
    TLogFont font;
    font.height = -50;
    canvas.SetFont(font);
    canvas.TextOut(200, 1000, kPageTexts[i]);
  });
}

// Renders a page of a PDF at 50 dpi with poppler: the red box from (20, 30) to (60, 50) mm when
// the page has one, white paper left of it, and the text line 100 mm down.
inline void CheckRenderedPage(const std::filesystem::path& pdf, int page, bool box) {
  SCOPED_TRACE(pdf.filename().string() + " page " + std::to_string(page));
  const double px = 50 / 25.4;  // pixels per mm
  const std::string n = std::to_string(page);
  const std::filesystem::path png = pdf.parent_path() / (pdf.stem().string() + "-" + n);
  ASSERT_EQ(RunTool("pdftoppm -r 50 -png -singlefile -f " + n + " -l " + n + " '" + pdf.string() +
                    "' '" + png.string() + "'")
                .status,
            0);
  const QImage image(QString::fromStdString(png.string() + ".png"));
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), QSize(414, 585));  // A4 at 50 dpi, rounded up
  EXPECT_EQ(image.pixelColor(int(40 * px), int(40 * px)),
            box ? QColor(Qt::red) : QColor(Qt::white));
  EXPECT_EQ(image.pixelColor(int(21 * px), int(31 * px)),
            box ? QColor(Qt::red) : QColor(Qt::white));
  for (auto [x, y] : {std::pair{18.0, 40.0}, {62.0, 40.0}, {40.0, 28.0}, {40.0, 52.0}})
    EXPECT_EQ(image.pixelColor(int(x * px), int(y * px)), QColor(Qt::white)) << x << "," << y;
  auto dark = [&](double y0, double y1) {
    int count = 0;
    for (int y = int(y0 * px); y < int(y1 * px); ++y)
      for (int x = int(20 * px); x < int(80 * px); ++x) count += qGray(image.pixel(x, y)) < 128;
    return count;
  };
  EXPECT_GT(dark(100, 106), 10);
  EXPECT_EQ(dark(80, 99), 0);
}
