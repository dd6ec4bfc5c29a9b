#pragma once
// How well light or dark caption text stands out from the ground it is drawn on, measured on a
// rendered window: the contrast ratio of relative luminances (1 = invisible, 21 = black on white).
#include <QImage>
#include <QRect>
#include <algorithm>
#include <cmath>
#include <vector>

inline double Luminance(QRgb rgb) {
  auto lin = [](int c) {
    const double v = c / 255.0;
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * lin(qRed(rgb)) + 0.7152 * lin(qGreen(rgb)) + 0.0722 * lin(qBlue(rgb));
}

// The text pixel farthest in luminance from the median pixel (the ground) in area, against it.
inline double CaptionContrast(const QImage& shot, const QRect& area) {
  std::vector<double> lum;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) lum.push_back(Luminance(shot.pixel(x, y)));
  if (lum.empty()) return 0;
  std::nth_element(lum.begin(), lum.begin() + lum.size() / 2, lum.end());
  const double ground = lum[lum.size() / 2];
  const auto [dark, light] = std::minmax_element(lum.begin(), lum.end());
  return std::max((*light + 0.05) / (ground + 0.05), (ground + 0.05) / (*dark + 0.05));
}
