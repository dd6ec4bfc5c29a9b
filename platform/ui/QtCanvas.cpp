#include "QtCanvas.h"

#include <QGlyphRun>
#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "BrushTile.h"
#include "EmfPlayer.h"

namespace {

// Device coordinates are kept within this: far beyond any page, well inside what Qt's
// rasteriser computes in its fixed-point units without overflow.
constexpr double kLimit = 1 << 22;

double Fit(double v) {
  if (!(v > -kLimit)) return -kLimit;  // also NaN
  return v < kLimit ? v : kLimit;
}

QPainterPath Fitted(QPainterPath path) {
  for (int i = 0; i < path.elementCount(); ++i) {
    const QPainterPath::Element e = path.elementAt(i);
    if (e.x != Fit(e.x) || e.y != Fit(e.y)) path.setElementPositionAt(i, Fit(e.x), Fit(e.y));
  }
  return path;
}

QPainterPath WholeDevice() {
  QPainterPath p;
  p.addRect(QRectF(-kLimit, -kLimit, 2 * kLimit, 2 * kLimit));
  return p;
}

QColor ToQColor(TColor c) {
  return QColor(ColorRed(c), ColorGreen(c), ColorBlue(c));
}

QTransform ToQTransform(const TXForm& x) {
  return QTransform(x.eM11, x.eM12, x.eM21, x.eM22, x.eDx, x.eDy);
}

bool Finite(const QTransform& t) {
  for (double v : {t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy()})
    if (!std::isfinite(v)) return false;
  return true;
}

// A raster operation on packed 24-bit colours, bit by bit.
uint32_t ApplyRop(uint32_t rop, uint32_t s, uint32_t p, uint32_t d) {
  uint32_t out = 0;
  for (int i = 0; i < 8; ++i) {
    const bool bs = i & 2, bp = i & 4, bd = i & 1;
    if (!RopBit(rop, bs, bp, bd)) continue;
    out |= (bs ? s : ~s) & (bp ? p : ~p) & (bd ? d : ~d);
  }
  return out & 0xFFFFFF;
}

// The composition mode that does a raster operation on a raster device, where Qt has one.
std::optional<QPainter::CompositionMode> RopMode(uint32_t rop) {
  switch (rop) {
    case SRCPAINT:
      return QPainter::RasterOp_SourceOrDestination;
    case SRCAND:
      return QPainter::RasterOp_SourceAndDestination;
    case SRCINVERT:
      return QPainter::RasterOp_SourceXorDestination;
    case SRCERASE:
      return QPainter::RasterOp_SourceAndNotDestination;
    case NOTSRCCOPY:
      return QPainter::RasterOp_NotSource;
    case NOTSRCERASE:
      return QPainter::RasterOp_NotSourceAndNotDestination;
    case MERGEPAINT:
      return QPainter::RasterOp_NotSourceOrDestination;
  }
  return std::nullopt;
}

// The composition mode that combines a pen or brush with what lies there by a mix mode, for the
// modes whose result depends on both.
QPainter::CompositionMode Rop2Mode(int32_t mode) {
  switch (mode) {
    case R2_NOTMERGEPEN:
      return QPainter::RasterOp_NotSourceAndNotDestination;
    case R2_MASKNOTPEN:
      return QPainter::RasterOp_NotSourceAndDestination;
    case R2_MASKPENNOT:
      return QPainter::RasterOp_SourceAndNotDestination;
    case R2_NOT:
      return QPainter::RasterOp_NotDestination;
    case R2_XORPEN:
      return QPainter::RasterOp_SourceXorDestination;
    case R2_NOTMASKPEN:
      return QPainter::RasterOp_NotSourceOrNotDestination;
    case R2_MASKPEN:
      return QPainter::RasterOp_SourceAndDestination;
    case R2_NOTXORPEN:
      return QPainter::RasterOp_NotSourceXorDestination;
    case R2_MERGENOTPEN:
      return QPainter::RasterOp_NotSourceOrDestination;
    case R2_MERGEPENNOT:
      return QPainter::RasterOp_SourceOrNotDestination;
    case R2_MERGEPEN:
      return QPainter::RasterOp_SourceOrDestination;
  }
  return QPainter::CompositionMode_SourceOver;  // the rest paint a colour of their own
}

}  // namespace

QImage ToQImage(const TBitmap& bitmap) {
  QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_RGB32);
  int bpp = BitsPerPixel(bitmap.PixelFormat());
  for (int y = 0; y < bitmap.Height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    const uint8_t* p = bitmap.ScanLine(y);
    if (bpp == 24 || bpp == 32) {  // blue, green, red (, unused): no palette to look through
      for (int x = 0; x < bitmap.Width(); ++x, p += bpp / 8) line[x] = qRgb(p[2], p[1], p[0]);
      continue;
    }
    for (int x = 0; x < bitmap.Width(); ++x) {
      TColor c = bitmap.Pixel(x, y);
      line[x] = qRgb(ColorRed(c), ColorGreen(c), ColorBlue(c));
    }
  }
  return image;
}

TQtCanvas::TQtCanvas(QPainter& painter, TDeviceInfo device)
    : TCanvas(device), painter_(painter), base_(painter.transform()) {
  painter_.save();
  callerClip_ = painter_.hasClipping();
  if (callerClip_) callerClipPath_ = painter_.clipPath();
  // Shapes and text smoothed, so that a shape thinner than a pixel of the painter's device still
  // shows (in proportion to its width) as it does in the PDF; stretched bitmaps with their pixels
  // repeated rather than interpolated, as a device context draws them.
  painter_.setRenderHint(QPainter::Antialiasing, true);
  painter_.setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter_.setRenderHint(QPainter::TextAntialiasing);
}

TQtCanvas::~TQtCanvas() {
  painter_.restore();
}

TDeviceInfo TQtCanvas::DeviceOf(const QPaintDevice& device) {
  return {device.logicalDpiX(), device.logicalDpiY(), device.width(), device.height()};
}

QTransform TQtCanvas::Xf() const {
  QTransform t = ToQTransform(LogicalToDevice());
  return Finite(t) ? t : QTransform();
}

QPointF TQtCanvas::Device(double x, double y) const {
  const QPointF p = Xf().map(QPointF(x, y));
  return {Fit(p.x()), Fit(p.y())};
}

// --- clip ---

void TQtCanvas::ApplyClip() {
  painter_.setTransform(base_);
  // A clip takes whole pixels, as a device context's does: a smoothed edge would fade what
  // stands along it.
  const bool smooth = painter_.testRenderHint(QPainter::Antialiasing);
  painter_.setRenderHint(QPainter::Antialiasing, false);
  if (callerClip_)
    painter_.setClipPath(callerClipPath_, Qt::ReplaceClip);
  else
    painter_.setClipping(false);
  bool any = callerClip_;
  for (const std::optional<QPainterPath>* c : {&meta_, &clip_}) {
    if (!*c) continue;
    painter_.setClipPath(**c, any ? Qt::IntersectClip : Qt::ReplaceClip);
    any = true;
  }
  painter_.setRenderHint(QPainter::Antialiasing, smooth);
}

void TQtCanvas::Combine(const QPainterPath& area, int32_t mode) {
  const QPainterPath current = clip_ ? *clip_ : WholeDevice();
  switch (mode) {
    case RGN_AND:
      clip_ = current.intersected(area);
      break;
    case RGN_OR:
      clip_ = current.united(area);
      break;
    case RGN_XOR:
      clip_ = current.united(area).subtracted(current.intersected(area));
      break;
    case RGN_DIFF:
      clip_ = current.subtracted(area);
      break;
    case RGN_COPY:
      clip_ = area;
      break;
    default:
      return;
  }
  ApplyClip();
}

int TQtCanvas::SaveDC() {
  savedClips_.emplace_back(clip_, meta_);
  return TCanvas::SaveDC();
}

void TQtCanvas::StateRestored() {
  const size_t level = size_t(SaveLevel());
  if (level < savedClips_.size()) {
    clip_ = savedClips_[level].first;
    meta_ = savedClips_[level].second;
    savedClips_.resize(level);
  }
  ApplyClip();
}

namespace {
QPainterPath RectPath(const TRect& r) {
  QPainterPath p;
  p.addRect(QRectF(QPointF(r.Left, r.Top), QPointF(r.Right, r.Bottom)).normalized());
  return p;
}
QPainterPath RegionPath(std::span<const TRect> rects) {
  QPainterPath p;
  p.setFillRule(Qt::WindingFill);
  for (const TRect& r : rects)
    p.addRect(QRectF(QPointF(Fit(r.Left), Fit(r.Top)), QPointF(Fit(r.Right), Fit(r.Bottom)))
                  .normalized());
  return p.simplified();
}
}  // namespace

void TQtCanvas::IntersectClipRect(const TRect& rect) {
  TCanvas::IntersectClipRect(rect);
  Combine(Fitted(Xf().map(RectPath(rect))), RGN_AND);
}

void TQtCanvas::ExcludeClipRect(const TRect& rect) {
  Combine(Fitted(Xf().map(RectPath(rect))), RGN_DIFF);
}

void TQtCanvas::ExtSelectClipRgn(std::span<const TRect> rects, int32_t mode) {
  if (rects.empty()) {  // no region: only a copy means anything, taking the clip away
    if (mode == RGN_COPY) {
      clip_.reset();
      ApplyClip();
    }
    return;
  }
  Combine(RegionPath(rects), mode);
}

void TQtCanvas::OffsetClipRgn(int32_t x, int32_t y) {
  TCanvas::OffsetClipRgn(x, y);
  if (!clip_) return;
  const QTransform t = Xf();
  clip_ = Fitted(clip_->translated(t.map(QPointF(x, y)) - t.map(QPointF(0, 0))));
  ApplyClip();
}

void TQtCanvas::SetMetaRgn() {
  if (clip_) meta_ = meta_ ? meta_->intersected(*clip_) : *clip_;
  clip_.reset();
  ApplyClip();
}

// --- paths ---

void TQtCanvas::BeginPath() {
  TCanvas::BeginPath();
  path_ = QPainterPath();
  figureOpen_ = false;
}

void TQtCanvas::AbortPath() {
  TCanvas::AbortPath();
  path_ = QPainterPath();
  figureOpen_ = false;
}

void TQtCanvas::CloseFigure() {
  if (InPath()) path_.closeSubpath();
  figureOpen_ = false;
}

void TQtCanvas::PathFrom() {
  if (figureOpen_) return;
  const TPoint cp = State().currentPos;
  path_.moveTo(Device(cp.x, cp.y));
  figureOpen_ = true;
}

namespace {
Qt::FillRule Rule(const TDCState& s) {
  return s.polyFillMode == WINDING ? Qt::WindingFill : Qt::OddEvenFill;
}
}  // namespace

void TQtCanvas::FillPath() {
  path_.setFillRule(Rule(State()));
  FillAndStroke(path_, true, false);
  AbortPath();
}

void TQtCanvas::StrokePath() {
  FillAndStroke(path_, false, true);
  AbortPath();
}

void TQtCanvas::StrokeAndFillPath() {
  path_.setFillRule(Rule(State()));
  FillAndStroke(path_, true, true);
  AbortPath();
}

void TQtCanvas::SelectClipPath(int32_t mode) {
  path_.setFillRule(Rule(State()));
  Combine(path_, mode);
  AbortPath();
}

// --- drawing ---

QPen TQtCanvas::MakePen() const {
  const TLogPen& p = State().pen;
  if (p.Null()) return Qt::NoPen;
  QPen pen(ToQColor(p.color));
  const double scale = std::sqrt(std::fabs(Xf().determinant()));
  // Width 0 is one pixel of whatever shows the page (a hairline at any zoom).
  double width = 0;
  if (p.width <= 0)
    pen.setWidth(0);
  else
    pen.setWidthF(width = std::min(kLimit, std::max(1.0, p.width * scale)));
  // The dashes by the rule the converter follows, in canvas device units; Qt counts them in pen
  // widths, or for a hairline in pixels of the painter's device.
  const double pixel = TCanvas::Device().dpiX > 0 ? TCanvas::Device().dpiX / 96.0 : 1;
  const std::vector<double> dashes = PenDashes(p, p.width > 0 ? p.width * scale : 0, pixel, scale);
  if (!dashes.empty()) {
    const double shown = std::sqrt(std::fabs(base_.determinant()));
    const double unit = width > 0 ? width : 1 / std::max(1e-9, shown);
    QList<qreal> pattern;
    for (double d : dashes) pattern.push_back(std::clamp(d / unit, 0.01, 1e4));
    if (pattern.size() % 2) pattern += pattern;
    pen.setDashPattern(pattern);
  }
  uint32_t cap = p.style & 0x0F00, join = p.style & 0xF000;
  pen.setCapStyle(cap == PS_ENDCAP_FLAT     ? Qt::FlatCap
                  : cap == PS_ENDCAP_SQUARE ? Qt::SquareCap
                                            : Qt::RoundCap);
  // Qt's plain miter join cuts a long tip off at the limit; the SVG one bevels the corner, as
  // the platform does, by the same measure.
  pen.setJoinStyle(join == PS_JOIN_BEVEL   ? Qt::BevelJoin
                   : join == PS_JOIN_MITER ? Qt::SvgMiterJoin
                                           : Qt::RoundJoin);
  pen.setMiterLimit(State().miterLimit);
  return pen;
}

QBrush TQtCanvas::MakeBrush(const TLogBrush& b) const {
  if (b.style == BS_SOLID) return QBrush(ToQColor(b.color));
  const TDCState& s = State();
  if (std::optional<TBitmap> tile = BrushTile(b, s.textColor, s.bkColor, s.bkMode)) {
    // Cells of device pixels from the brush origin: the painter draws device units here,
    // so its own transform (the zoom) carries the cells as it carries the page.
    QImage image(tile->Width(), tile->Height(), QImage::Format_ARGB32);
    for (int y = 0; y < tile->Height(); ++y) {
      const uint8_t* p = tile->ScanLine(y);
      auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < tile->Width(); ++x, p += 4) line[x] = qRgba(p[2], p[1], p[0], p[3]);
    }
    QBrush brush(image);
    brush.setTransform(QTransform::fromTranslate(s.brushOrg.x, s.brushOrg.y));
    return brush;
  }
  return Qt::NoBrush;
}

bool TQtCanvas::RasterOps() const {
  return painter_.paintEngine() && painter_.paintEngine()->hasFeature(QPaintEngine::RasterOpModes);
}

void TQtCanvas::Mixed(TColor color, const std::function<void(const QColor&)>& paint) {
  const int32_t mode = State().rop2;
  const TMix mix = MixOf(mode, color);
  if (mix.kind == TMix::Leave) return;
  if (mix.kind == TMix::Combine && RasterOps()) {
    // Combined pixel by pixel, as a device context does: no smoothed edges to combine twice.
    painter_.save();
    painter_.setRenderHint(QPainter::Antialiasing, false);
    painter_.setCompositionMode(Rop2Mode(mode));
    paint(ToQColor(color));
    painter_.restore();
    return;
  }
  // A colour of its own, or (where the device cannot combine) the result over white paper.
  paint(ToQColor(mix.color));
}

void TQtCanvas::FillPixels(const QPainterPath& device, const QColor& colour) {
  // The corners on the painter's device.
  QList<QPointF> corners;
  for (int i = 0; i < device.elementCount() && corners.size() <= 5; ++i) {
    const QPainterPath::Element e = device.elementAt(i);
    if (i > 0 && e.isMoveTo()) return painter_.fillPath(device, colour);  // more than one figure
    if (e.isCurveTo()) return painter_.fillPath(device, colour);
    corners.push_back(base_.map(QPointF(e.x, e.y)));
  }
  if (corners.size() == 5 && corners.back() == corners.front()) corners.pop_back();
  if (corners.size() != 4) return painter_.fillPath(device, colour);
  double l = corners[0].x(), r = l, t = corners[0].y(), b = t;
  for (const QPointF& c : corners) {
    l = std::min(l, c.x()), r = std::max(r, c.x());
    t = std::min(t, c.y()), b = std::max(b, c.y());
  }
  const QRectF box(QPointF(l, t), QPointF(r, b));
  // Four corners of the box, each side along an axis: a rectangle (not a turned one, a triangle
  // or a figure crossing itself), which is not smoothed.
  auto near = [](double a, double b) { return std::fabs(a - b) < 1e-6; };
  for (qsizetype i = 0; i < 4; ++i) {
    const QPointF c = corners[i], next = corners[(i + 1) % 4];
    const bool corner = (near(c.x(), l) || near(c.x(), r)) && (near(c.y(), t) || near(c.y(), b));
    const bool side = near(c.x(), next.x()) != near(c.y(), next.y());
    if (!corner || !side) return painter_.fillPath(device, colour);
  }
  // A rectangle along the axes covers whole pixels, its edges rounded as a device context
  // rounds them (and as poppler fits thin fills): a rule thinner than a pixel shows as one
  // pixel, not as a faint grey, and is not lost between two.
  auto span = [](double from, double to) {
    double a = std::round(from), b = std::round(to);
    if (b <= a) a = std::floor((from + to) / 2), b = a + 1;
    return std::pair{a, b};
  };
  const auto [left, right] = span(box.left(), box.right());
  const auto [top, bottom] = span(box.top(), box.bottom());
  painter_.save();
  painter_.resetTransform();
  painter_.fillRect(QRectF(QPointF(left, top), QPointF(right, bottom)), colour);
  painter_.restore();
}

void TQtCanvas::FillAndStroke(const QPainterPath& device, bool fill, bool stroke) {
  const TDCState& st = State();
  const TLogBrush& b = st.brush;
  if (fill && !b.Null()) {
    if (TiledBrush(b) && st.rop2 == 13)  // R2_COPYPEN: the cells as they are
      painter_.fillPath(device, MakeBrush(b));
    else
      Mixed(b.color, [&](const QColor& c) { FillPixels(device, c); });
  }
  if (stroke && !st.pen.Null())
    Mixed(st.pen.color, [&](const QColor& c) {
      QPen pen = MakePen();
      pen.setColor(c);
      if (!painter_.testRenderHint(QPainter::Antialiasing)) return painter_.strokePath(device, pen);
      // A device context draws a line of odd width along the centres of its pixels (a line
      // through row y covers row y): smoothed, it goes half a pixel on, instead of half over
      // two rows. A hairline's pixel is one of the painter's device, any other the canvas's.
      const QTransform half = QTransform::fromTranslate(0.5, 0.5);
      const double width = pen.widthF();
      if (width > 0 && std::lround(width) % 2 == 0) return painter_.strokePath(device, pen);
      painter_.save();
      painter_.setTransform(width > 0 ? half * base_ : base_ * half);
      painter_.strokePath(device, pen);
      painter_.restore();
    });
}

void TQtCanvas::Shape(const QPainterPath& logical, bool fill) {
  QPainterPath device = Fitted(Xf().map(logical));
  device.setFillRule(logical.fillRule());
  if (InPath()) {
    path_.addPath(device);
    figureOpen_ = false;
    return;
  }
  FillAndStroke(device, fill, true);
}

void TQtCanvas::MoveTo(int32_t x, int32_t y) {
  figureOpen_ = false;
  TCanvas::MoveTo(x, y);
}

void TQtCanvas::LineTo(int32_t x, int32_t y) {
  const TPoint from = State().currentPos;
  if (InPath()) {
    PathFrom();
    path_.lineTo(Device(x, y));
  } else {
    QPainterPath line(Device(from.x, from.y));
    line.lineTo(Device(x, y));
    FillAndStroke(line, false, true);
  }
  TCanvas::LineTo(x, y);
}

namespace {
QPainterPath Lines(std::span<const TPoint> points, bool close) {
  QPainterPath path;
  if (points.empty()) return path;
  path.moveTo(points[0].x, points[0].y);
  for (size_t i = 1; i < points.size(); ++i) path.lineTo(points[i].x, points[i].y);
  if (close) path.closeSubpath();
  return path;
}
QPainterPath Curves(std::span<const TPoint> points) {
  QPainterPath path;
  if (points.empty()) return path;
  path.moveTo(points[0].x, points[0].y);
  for (size_t i = 1; i + 2 < points.size(); i += 3)
    path.cubicTo(points[i].x, points[i].y, points[i + 1].x, points[i + 1].y, points[i + 2].x,
                 points[i + 2].y);
  return path;
}
}  // namespace

void TQtCanvas::Polyline(std::span<const TPoint> points) {
  if (points.size() < 2) return;
  Shape(Lines(points, false), false);
}

void TQtCanvas::Polygon(std::span<const TPoint> points) {
  if (points.size() < 2) return;
  QPainterPath path = Lines(points, true);
  path.setFillRule(Rule(State()));
  Shape(path, true);
}

void TQtCanvas::PolyPolygon(std::span<const TPoint> points, std::span<const uint32_t> counts) {
  QPainterPath path;
  path.setFillRule(Rule(State()));
  size_t at = 0;
  for (uint32_t c : counts) {
    if (c > points.size() - at) break;
    if (c >= 2) path.addPath(Lines(points.subspan(at, c), true));
    at += c;
  }
  Shape(path, true);
}

void TQtCanvas::PolyBezier(std::span<const TPoint> points) {
  if (points.size() < 4) return;
  Shape(Curves(points), false);
}

void TQtCanvas::PolylineTo(std::span<const TPoint> points) {
  if (points.empty()) return;
  if (InPath()) {
    PathFrom();
    for (const TPoint& p : points) path_.lineTo(Device(p.x, p.y));
  } else {
    std::vector<TPoint> line{State().currentPos};
    line.insert(line.end(), points.begin(), points.end());
    Shape(Lines(line, false), false);
  }
  TCanvas::MoveTo(points.back().x, points.back().y);
}

void TQtCanvas::PolyBezierTo(std::span<const TPoint> points) {
  points = points.first(points.size() - points.size() % 3);
  if (points.empty()) return;
  if (InPath()) {
    PathFrom();
    for (size_t i = 0; i + 2 < points.size(); i += 3)
      path_.cubicTo(Device(points[i].x, points[i].y), Device(points[i + 1].x, points[i + 1].y),
                    Device(points[i + 2].x, points[i + 2].y));
  } else {
    std::vector<TPoint> curve{State().currentPos};
    curve.insert(curve.end(), points.begin(), points.end());
    Shape(Curves(curve), false);
  }
  TCanvas::MoveTo(points.back().x, points.back().y);
}

void TQtCanvas::Rectangle(const TRect& rect) {
  Shape(RectPath(rect), true);
}

void TQtCanvas::RoundRect(const TRect& rect, TSize corner) {
  QPainterPath path;
  path.addRoundedRect(
      QRectF(QPointF(rect.Left, rect.Top), QPointF(rect.Right, rect.Bottom)).normalized(),
      std::fabs(double(corner.cx)) / 2, std::fabs(double(corner.cy)) / 2);
  Shape(path, true);
}

void TQtCanvas::Ellipse(const TRect& rect) {
  QPainterPath path;
  path.addEllipse(
      QRectF(QPointF(rect.Left, rect.Top), QPointF(rect.Right, rect.Bottom)).normalized());
  Shape(path, true);
}

namespace {
// The arc of the ellipse in box from the ray to start to the ray to end, in logical units: the
// start angle and the signed sweep (degrees; positive counter-clockwise as the logical axes
// appear, y down).
std::pair<double, double> ArcAngles(const QRectF& box, TPoint start, TPoint end, bool clockwise) {
  const QPointF c = box.center();
  auto angle = [&](TPoint p) {
    return std::atan2(-(p.y - c.y()), p.x - c.x()) * 180 / std::numbers::pi;
  };
  const double a0 = angle(start), a1 = angle(end);
  double span = a1 - a0;
  if (!clockwise) {
    while (span <= 0) span += 360;
  } else {
    while (span >= 0) span -= 360;
  }
  return {a0, span};
}
}  // namespace

void TQtCanvas::Arc(const TRect& rect, TPoint start, TPoint end) {
  const QRectF box =
      QRectF(QPointF(rect.Left, rect.Top), QPointF(rect.Right, rect.Bottom)).normalized();
  auto [a0, span] = ArcAngles(box, start, end, State().arcDirection == AD_CLOCKWISE);
  QPainterPath path;
  path.arcMoveTo(box, a0);
  path.arcTo(box, a0, span);
  Shape(path, false);
}

void TQtCanvas::Chord(const TRect& rect, TPoint start, TPoint end) {
  const QRectF box =
      QRectF(QPointF(rect.Left, rect.Top), QPointF(rect.Right, rect.Bottom)).normalized();
  auto [a0, span] = ArcAngles(box, start, end, State().arcDirection == AD_CLOCKWISE);
  QPainterPath path;
  path.arcMoveTo(box, a0);
  path.arcTo(box, a0, span);
  path.closeSubpath();
  Shape(path, true);
}

void TQtCanvas::Pie(const TRect& rect, TPoint start, TPoint end) {
  const QRectF box =
      QRectF(QPointF(rect.Left, rect.Top), QPointF(rect.Right, rect.Bottom)).normalized();
  auto [a0, span] = ArcAngles(box, start, end, State().arcDirection == AD_CLOCKWISE);
  QPainterPath path(box.center());
  path.arcTo(box, a0, span);
  path.closeSubpath();
  Shape(path, true);
}

void TQtCanvas::FillRgn(std::span<const TRect> rects, const TLogBrush& brush) {
  if (rects.empty() || brush.Null()) return;
  const QPainterPath region = RegionPath(rects);
  // Mixed as a shape's fill is: a tiled brush under a mix mode fills with its mixed colour.
  if (TiledBrush(brush) && State().rop2 == R2_COPYPEN)
    painter_.fillPath(region, MakeBrush(brush));
  else
    Mixed(brush.color, [&](const QColor& c) { painter_.fillPath(region, c); });
}

// --- text ---

QRawFont TQtCanvas::RawFont(const std::shared_ptr<const TFontFace>& face, double pixelSize) {
  auto it = fonts_.find(face.get());
  if (it == fonts_.end()) {
    std::string file = face->FontFile();
    QRawFont raw(QByteArray(file.data(), qsizetype(file.size())), pixelSize,
                 QFont::PreferNoHinting);
    it = fonts_.emplace(face.get(), std::make_pair(face, raw)).first;
  }
  QRawFont raw = it->second.second;
  if (raw.isValid()) raw.setPixelSize(pixelSize);
  return raw;
}

void TQtCanvas::ExtTextOut(int32_t x, int32_t y, uint32_t options, const TRect* rect,
                           std::u16string_view text, std::span<const int32_t> dx) {
  TPlacedText t = PlaceText(x, y, text, dx, options);
  if (InPath()) {  // text does not go into a path here: it is passed over, as the PDF does
    TextDrawn(t);
    return;
  }
  const TDCState& st = State();
  painter_.save();
  if (rect && (options & ETO_OPAQUE))
    painter_.fillPath(Fitted(Xf().map(RectPath(*rect))), ToQColor(st.bkColor));
  if (rect && (options & ETO_CLIPPED))
    painter_.setClipPath(Fitted(Xf().map(RectPath(*rect))), Qt::IntersectClip);
  const QTransform turn = ToQTransform(t.turn);
  // The glyphs' own frame: along the baseline from the first origin, em in device units.
  QTransform frame;
  if (!t.glyphs.empty()) {
    frame.translate(t.x[0], t.y[0]);
    frame.rotate(-t.angle);
  }
  const QTransform onDevice = frame * turn * base_;
  // How large an em comes out on the painter's device, along and across the baseline.
  const double along = std::hypot(onDevice.m11(), onDevice.m12()) * t.emSize * t.stretch;
  const double across = std::hypot(onDevice.m21(), onDevice.m22()) * t.emSize;
  const bool drawable = !t.glyphs.empty() && Finite(onDevice) && t.emSize > 0 &&
                        std::max(along, across) < 1e5 && std::min(along, across) > 0.05;
  if (drawable) {
    painter_.setTransform(onDevice);
    const double a = t.angle * std::numbers::pi / 180;
    const double ux = std::cos(a), uy = -std::sin(a);
    if (st.bkMode == OPAQUE)
      painter_.fillRect(QRectF(0, -t.ascent, t.width, t.ascent + t.descent), ToQColor(st.bkColor));
    if (t.simulateItalic) painter_.shear(-0.2, 0);
    painter_.scale(t.stretch, 1);
    QColor colour = ToQColor(st.textColor);
    QList<QPointF> positions;
    // Along the baseline (unstretched) and across it (marks placed above or below their base).
    for (size_t i = 0; i < t.glyphs.size(); ++i)
      positions.push_back(QPointF(((t.x[i] - t.x[0]) * ux + (t.y[i] - t.y[0]) * uy) / t.stretch,
                                  (t.y[i] - t.y[0]) * ux - (t.x[i] - t.x[0]) * uy));
    // Qt's glyph cache takes plain sizes only: a run stretched, sheared or flattened by the
    // transforms, or very large or small, is filled as outlines instead.
    const QTransform shape = painter_.transform();
    const double sx = std::hypot(shape.m11(), shape.m12()),
                 sy = std::hypot(shape.m21(), shape.m22());
    const bool plain =
        std::fabs(shape.m11() * shape.m21() + shape.m12() * shape.m22()) < 1e-6 * sx * sy &&
        std::fabs(sx - sy) < 0.01 * std::max(sx, sy) && along > 1 && along < 500;
    const double rawSize = plain ? t.emSize : 64;
    // One run per face: the font's own, then each face a missing character falls back to.
    for (size_t f = 0; f <= t.fallbacks.size(); ++f) {
      QRawFont raw = RawFont(f == 0 ? t.face : t.fallbacks[f - 1], rawSize);
      if (!raw.isValid()) continue;
      QList<quint32> glyphs;
      QList<QPointF> at;
      for (size_t i = 0; i < t.glyphs.size(); ++i)
        if ((t.faceOf.empty() ? 0 : t.faceOf[i]) == f) {
          glyphs.push_back(t.glyphs[i]);
          at.push_back(positions[qsizetype(i)]);
        }
      if (glyphs.isEmpty()) continue;
      if (plain) {
        QGlyphRun run;
        run.setRawFont(raw);
        run.setGlyphIndexes(glyphs);
        run.setPositions(at);
        painter_.setPen(colour);
        painter_.drawGlyphRun(QPointF(0, 0), run);
        if (t.simulateBold) painter_.drawGlyphRun(QPointF(t.emSize / 40, 0), run);
      } else {
        QPainterPath outlines;
        const double k = t.emSize / rawSize;
        for (qsizetype i = 0; i < glyphs.size(); ++i) {
          QPainterPath g = raw.pathForGlyph(glyphs[i]);
          outlines.addPath(QTransform(k, 0, 0, k, at[i].x(), at[i].y()).map(g));
          if (t.simulateBold)
            outlines.addPath(QTransform(k, 0, 0, k, at[i].x() + t.emSize / 40, at[i].y()).map(g));
        }
        outlines.setFillRule(Qt::WindingFill);
        painter_.setRenderHint(QPainter::Antialiasing, true);
        painter_.fillPath(outlines, colour);
      }
    }
    auto bar = [&](TTextBand b) {
      const double h = std::max(1.0, b.thickness * t.emSize);
      painter_.fillRect(QRectF(0, -b.center * t.emSize - h / 2, t.width / t.stretch, h), colour);
    };
    if (t.underline) bar(UnderlineBand(t.face->Metrics()));
    if (t.strikeOut) bar(StrikeOutBand(t.face->Metrics()));
  }
  painter_.restore();
  TextDrawn(t);
}

// --- bitmaps ---

QImage TQtCanvas::SourceImage(const TBitmap& bitmap, const TRect& source,
                              QImage::Format format) const {
  int left = std::clamp(std::min(source.Left, source.Right), 0, bitmap.Width());
  int top = std::clamp(std::min(source.Top, source.Bottom), 0, bitmap.Height());
  int right = std::clamp(std::max(source.Left, source.Right), 0, bitmap.Width());
  int bottom = std::clamp(std::max(source.Top, source.Bottom), 0, bitmap.Height());
  QRect src(left, top, right - left, bottom - top);
  if (src.isEmpty()) return {};
  QImage image;
  if (format == QImage::Format_ARGB32_Premultiplied &&
      bitmap.PixelFormat() == TPixelFormat::pf32bit) {
    image = QImage(src.width(), src.height(), format);
    for (int y = 0; y < src.height(); ++y) {
      const uint8_t* p = bitmap.ScanLine(src.top() + y) + 4 * size_t(src.left());
      auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < src.width(); ++x, p += 4) {
        // Premultiplied as the format asks; a colour above its coverage is held to it.
        const uint8_t a = p[3];
        line[x] = qRgba(std::min(p[2], a), std::min(p[1], a), std::min(p[0], a), a);
      }
    }
  } else {
    image = ToQImage(bitmap).copy(src).convertToFormat(format);
  }
  // A source given right to left or bottom to top is mirrored.
  return image.mirrored(source.Left > source.Right, source.Top > source.Bottom);
}

void TQtCanvas::DrawImage(const TRect& dest, const QImage& image, QPainter::CompositionMode mode,
                          double opacity) {
  if (image.isNull()) return;
  const double w = double(dest.Right) - dest.Left, h = double(dest.Bottom) - dest.Top;
  if (w == 0 || h == 0) return;
  const QTransform onto(w / image.width(), 0, 0, h / image.height(), dest.Left, dest.Top);
  const QTransform full = onto * Xf() * base_;
  const QRectF box = full.mapRect(QRectF(image.rect()));
  if (!Finite(full) || std::fabs(box.left()) > kLimit || std::fabs(box.right()) > kLimit ||
      std::fabs(box.top()) > kLimit || std::fabs(box.bottom()) > kLimit)
    return;  // beyond any page: only a damaged picture asks for it
  painter_.save();
  painter_.setRenderHint(QPainter::Antialiasing, false);  // pixels as they are, edges whole
  painter_.setTransform(full);
  painter_.setCompositionMode(mode);
  painter_.setOpacity(opacity);
  painter_.drawImage(QPointF(0, 0), image);
  painter_.restore();
}

void TQtCanvas::StretchDIBits(const TRect& dest, const TRect& source, const TBitmap& bitmap,
                              uint32_t rop) {
  QImage image = SourceImage(bitmap, source, QImage::Format_RGB32);
  if (image.isNull() || rop == 0x00AA0029) return;  // nothing, or the destination kept
  if (rop == SRCCOPY) return DrawImage(dest, image);
  const bool raster = RasterOps();
  if (std::optional<QPainter::CompositionMode> mode = RopMode(rop); mode && raster)
    return DrawImage(dest, image, *mode);
  // Elsewhere (a printer, a PDF) the operation is worked out against white paper.
  const TColor b = State().brush.color;
  const uint32_t brush = qRgb(ColorRed(b), ColorGreen(b), ColorBlue(b));
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x)
      line[x] = 0xFF000000 | ApplyRop(rop, line[x], brush, 0xFFFFFF);
  }
  DrawImage(dest, image);
}

void TQtCanvas::PatBlt(const TRect& dest, uint32_t rop) {
  const QPainterPath area = Fitted(Xf().map(RectPath(dest)));
  const TLogBrush& brush = State().brush;
  switch (rop) {
    case 0x00F00021:  // PATCOPY
      if (!brush.Null()) painter_.fillPath(area, MakeBrush(brush));
      return;
    case 0x00000042:  // BLACKNESS
    case 0x00FF0062:  // WHITENESS
      painter_.fillPath(area, rop == 0x42 ? Qt::black : Qt::white);
      return;
    case 0x00AA0029:  // the destination kept
      return;
  }
  const bool raster = RasterOps();
  if (raster && (rop == DSTINVERT || rop == PATINVERT)) {
    painter_.save();
    painter_.setCompositionMode(rop == DSTINVERT ? QPainter::RasterOp_NotDestination
                                                 : QPainter::RasterOp_SourceXorDestination);
    painter_.fillPath(area, rop == DSTINVERT ? QBrush(Qt::black) : MakeBrush(brush));
    painter_.restore();
    return;
  }
  const TColor b = brush.color;
  const uint32_t c =
      ApplyRop(rop, 0, qRgb(ColorRed(b), ColorGreen(b), ColorBlue(b)) & 0xFFFFFF, 0xFFFFFF);
  painter_.fillPath(area, QColor::fromRgb(0xFF000000 | c));
}

void TQtCanvas::AlphaBlend(const TRect& dest, const TRect& source, const TBitmap& bitmap,
                           uint8_t constantAlpha, bool sourceAlpha) {
  DrawImage(dest,
            SourceImage(bitmap, source,
                        sourceAlpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32),
            QPainter::CompositionMode_SourceOver, constantAlpha / 255.0);
}

void TQtCanvas::TransparentBlt(const TRect& dest, const TRect& source, const TBitmap& bitmap,
                               TColor transparent) {
  QImage image = SourceImage(bitmap, source, QImage::Format_ARGB32);
  const QRgb key = qRgb(ColorRed(transparent), ColorGreen(transparent), ColorBlue(transparent));
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x)
      if (line[x] == key) line[x] = 0;
  }
  DrawImage(dest, image);
}

// --- pages ---

QTransform EmfFrameTransform(const TEmfHeader& h, const QRectF& target) {
  // Device pixels per 0.01 mm of the reference device.
  double px = h.micrometers.cx > 0 ? h.device.cx * 10.0 / h.micrometers.cx : 96 / 2540.0;
  double py = h.micrometers.cy > 0 ? h.device.cy * 10.0 / h.micrometers.cy : 96 / 2540.0;
  double left = h.frame.Left * px, top = h.frame.Top * py;
  double width = (double(h.frame.Right) - h.frame.Left + 1) * px;
  double height = (double(h.frame.Bottom) - h.frame.Top + 1) * py;
  QTransform t;
  if (width <= 0 || height <= 0) return t;
  // A frame within half a pixel of the target is the picture at its own size: the frame's
  // rounding to 0.01 mm must not move device pixels over by one.
  double sx = target.width() / width, sy = target.height() / height;
  if (std::fabs(width - target.width()) < 0.5) sx = 1, left = std::round(left);
  if (std::fabs(height - target.height()) < 0.5) sy = 1, top = std::round(top);
  t.translate(target.left(), target.top());
  t.scale(sx, sy);
  t.translate(-left, -top);
  return t;
}

void DrawEmfPage(QPainter& painter, const TEmfFile& file, const QRectF& target) {
  const TEmfHeader& h = file.Header();
  painter.save();
  painter.setTransform(EmfFrameTransform(h, target), true);
  TDeviceInfo device;
  if (h.millimeters.cx > 0 && h.millimeters.cy > 0) {
    device.dpiX = int32_t(std::lround(h.device.cx * 25.4 / h.millimeters.cx));
    device.dpiY = int32_t(std::lround(h.device.cy * 25.4 / h.millimeters.cy));
  }
  device.widthPx = h.device.cx;
  device.heightPx = h.device.cy;
  try {
    TQtCanvas canvas(painter, device);
    TEmfPlayer(file).Play(canvas);
  } catch (...) {
    painter.restore();
    throw;
  }
  painter.restore();
}

void DrawPreviewPage(QPainter& painter, const TEmfFile& file, const QRectF& paper) {
  painter.fillRect(paper, Qt::white);
  painter.setRenderHint(QPainter::Antialiasing);
  DrawEmfPage(painter, file, paper);
}
