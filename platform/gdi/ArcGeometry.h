#pragma once
// The joined arcs of ARCTO and ANGLEARC as the player and the PDF converter both draw them: a
// line from the current position to the arc's start, then cubic pieces along the ellipse.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

struct TArcSpan {
  double cx = 0, cy = 0, rx = 0, ry = 0;
  double t0 = 0, sweep = 0;  // parametric angles, radians, counter-clockwise as seen with y down
  double StartX() const { return cx + rx * std::cos(t0); }
  double StartY() const { return cy - ry * std::sin(t0); }
};

// The parametric angle of the point where the ray from the centre towards (x, y) meets the
// ellipse.
inline double ArcRayAngle(const TArcSpan& s, double x, double y) {
  const double dx = x - s.cx, dy = s.cy - y;
  return std::atan2(s.rx > 0 ? dy * s.rx : dy, s.ry > 0 ? dx * s.ry : dx);
}

// ARCTO: the ellipse in the box from the ray towards start to the ray towards end, in the arc
// direction; the same ray twice is the whole ellipse.
inline TArcSpan ArcToSpan(double left, double top, double right, double bottom, double startX,
                          double startY, double endX, double endY, bool clockwise) {
  TArcSpan s{(left + right) / 2, (top + bottom) / 2, std::fabs(right - left) / 2,
             std::fabs(bottom - top) / 2};
  s.t0 = ArcRayAngle(s, startX, startY);
  const double turn = 2 * std::numbers::pi;
  s.sweep = ArcRayAngle(s, endX, endY) - s.t0;
  if (clockwise) {
    while (s.sweep >= 0) s.sweep -= turn;
  } else {
    while (s.sweep <= 0) s.sweep += turn;
  }
  return s;
}

// ANGLEARC: degrees; a sweep of a turn or more is the whole circle once.
inline TArcSpan AngleArcSpan(double cx, double cy, double radius, double start, double sweep) {
  const double degree = std::numbers::pi / 180;
  return {cx,
          cy,
          radius,
          radius,
          std::fmod(start, 360) * degree,
          std::clamp(sweep, -360.0, 360.0) * degree};
}

struct TArcPoint {
  double x, y;
};

// Cubic pieces of the arc, each at most a quarter turn: three points a piece, the start point
// not included.
inline std::vector<TArcPoint> ArcCurvePoints(const TArcSpan& s) {
  const int pieces =
      std::max(1, int(std::ceil(std::fabs(s.sweep) / (std::numbers::pi / 2) - 1e-9)));
  const double step = s.sweep / pieces, k = 4.0 / 3.0 * std::tan(step / 4);
  auto at = [&](double t, double dx, double dy) {
    return TArcPoint{s.cx + s.rx * std::cos(t) - dx * s.rx * std::sin(t),
                     s.cy - s.ry * std::sin(t) - dy * s.ry * std::cos(t)};
  };
  std::vector<TArcPoint> points;
  for (int i = 0; i < pieces && std::isfinite(step); ++i) {
    const double a = s.t0 + step * i, b = a + step;
    points.push_back(at(a, k, k));
    points.push_back(at(b, -k, -k));
    points.push_back(at(b, 0, 0));
  }
  return points;
}
