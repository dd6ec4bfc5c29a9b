#pragma once
// One report page drawn two ways compared in cells: as the preview draws it and as poppler draws
// a PDF of it (the saved file, a print job).
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "EmfReader.h"
#include "Graphics.h"
#include "QtCanvas.h"

// The two renderings are compared in cells of kCell x kCell pixels, by the mean of each colour
// channel: edges smoothed one way or the other, glyphs rasterised and hinted by two different
// engines, and a line landing one pixel over change a cell's mean by a fraction of the range,
// while any shape filled in a wrong colour (a black box over an answer box), a missing or
// misplaced picture or block of text changes whole cells.
inline constexpr int kCell = 8;
// Measured over every printout of the whole demo bank with its edge exercises (scripts/
// parity_sweep.sh: 960 printouts, 2,084 pages, and 120 of them printed: 325 pages), correct pages
// differ by at most 43 in a cell: text hinted and smoothed by two engines (20-35 on most pages,
// up to 41), a bitmap standing at a fraction of a pixel, which poppler resamples smoothly where
// Qt copies its pixels (up to 43). A page drawn half a point out of place differed by 65-69 in
// the cells of its pictures, a box filled black where the preview shows it white by 255. The
// limit is the largest noise and half as much again.
inline constexpr int kTolerance = 64;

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

// Ink one rendering has where the other has none near: a pixel darker than kInk in one image
// with no pixel darker than kNear within kReach pixels in the other. Smoothing and hinting move
// an edge by a pixel and lighten or darken it, but never take a stroke away, so this finds a thin
// line, a box border or a glyph drawn by one engine only, which barely moves a cell's mean.
// Counted per cell, both ways; the cell with the most such pixels is reported.
// Over the same pages, at most 1 pixel in a cell (a thin contour of a bitmap that poppler's
// smoothing lightens past kNear); a one-pixel line across a cell missing from one rendering makes
// 8.
inline constexpr int kInk = 96, kNear = 192, kReach = 2;
inline constexpr int kInkTolerance = 4;

inline TCellDiff CompareInk(const QImage& a, const QImage& b) {
  const int w = std::min(a.width(), b.width()), h = std::min(a.height(), b.height());
  // A mark spread kReach pixels along rows (across) or columns.
  auto spread = [&](const std::vector<uint8_t>& in, bool across) {
    std::vector<uint8_t> out(in.size());
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int at = across ? x : y, last = across ? w - 1 : h - 1;
        uint8_t v = 0;
        for (int i = std::max(0, at - kReach); i <= std::min(last, at + kReach) && !v; ++i)
          v = in[across ? size_t(y) * w + i : size_t(i) * w + x];
        out[size_t(y) * w + x] = v;
      }
    return out;
  };
  // Per image, which pixels have ink (gray below kNear) within kReach.
  auto nearInk = [&](const QImage& image) {
    std::vector<uint8_t> dark(size_t(w) * h);
    for (int y = 0; y < h; ++y) {
      const QRgb* r = reinterpret_cast<const QRgb*>(image.constScanLine(y));
      for (int x = 0; x < w; ++x) dark[size_t(y) * w + x] = qGray(r[x]) < kNear;
    }
    return spread(spread(dark, true), false);
  };
  const std::vector<uint8_t> nearA = nearInk(a), nearB = nearInk(b);
  TCellDiff d;
  for (int cy = 0; cy + kCell <= h; cy += kCell)
    for (int cx = 0; cx + kCell <= w; cx += kCell) {
      int count = 0;
      for (int y = cy; y < cy + kCell; ++y) {
        const QRgb* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const QRgb* rb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = cx; x < cx + kCell; ++x) {
          const size_t i = size_t(y) * w + x;
          count += (qGray(ra[x]) < kInk && !nearB[i]) + (qGray(rb[x]) < kInk && !nearA[i]);
        }
      }
      if (count > d.worst) d = {count, cx, cy};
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
