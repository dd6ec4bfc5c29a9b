#pragma once
// One report page drawn two ways compared in cells: as the preview draws it and as poppler draws
// a PDF of it (the saved file, a print job).
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdlib>

#include "EmfReader.h"
#include "Graphics.h"
#include "QtCanvas.h"

// The two renderings are compared in cells of kCell x kCell pixels, by the mean of each colour
// channel: edges smoothed one way or the other, glyphs rasterised and hinted by two different
// engines, and a line landing one pixel over change a cell's mean by a fraction of the range,
// while any shape filled in a wrong colour (a black box over an answer box), a missing or
// misplaced picture or block of text changes whole cells.
inline constexpr int kCell = 8;
// Over the page matrix test's printouts, correct pages differ by at most 45 in a cell (text hinted
// and smoothed by two engines); a box filled black where the preview shows it white differs by 255.
// Twice the measured noise leaves room for other fonts and rasteriser versions and still fails any
// cell that a wrong fill covers more than a third of.
inline constexpr int kTolerance = 90;

struct TCellDiff {
  int worst = 0;  // the largest difference of a cell's channel mean, 0-255
  int x = 0, y = 0;
};

inline TCellDiff CompareCells(const QImage& a, const QImage& b) {
  TCellDiff d;
  const int w = std::min(a.width(), b.width()), h = std::min(a.height(), b.height());
  for (int cy = 0; cy + kCell <= h; cy += kCell)
    for (int cx = 0; cx + kCell <= w; cx += kCell) {
      int sa[3] = {0, 0, 0}, sb[3] = {0, 0, 0};
      for (int y = cy; y < cy + kCell; ++y) {
        const QRgb* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const QRgb* rb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = cx; x < cx + kCell; ++x) {
          sa[0] += qRed(ra[x]), sa[1] += qGreen(ra[x]), sa[2] += qBlue(ra[x]);
          sb[0] += qRed(rb[x]), sb[1] += qGreen(rb[x]), sb[2] += qBlue(rb[x]);
        }
      }
      for (int k = 0; k < 3; ++k) {
        const int diff = std::abs(sa[k] - sb[k]) / (kCell * kCell);
        if (diff > d.worst) d = {diff, cx, cy};
      }
    }
  return d;
}

// The page as the preview shows it, at 96 dpi on the paper's size.
inline QImage PreviewPage(const TEmfFile& file) {
  const TRect& frame = file.Header().frame;
  const int w = MulDiv(frame.Right - frame.Left + 1, 96, 2540);
  const int h = MulDiv(frame.Bottom - frame.Top + 1, 96, 2540);
  QImage image(w, h, QImage::Format_RGB32);
  QPainter painter(&image);
  DrawPreviewPage(painter, file, QRectF(0, 0, w, h));
  return image;
}
