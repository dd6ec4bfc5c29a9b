#include "QtCanvas.h"

#include <QGlyphRun>
#include <QImage>
#include <QPaintDevice>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "EmfPlayer.h"

namespace {

QColor ToQColor(TColor c) {
  return QColor(ColorRed(c), ColorGreen(c), ColorBlue(c));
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
  // Shapes and stretched bitmaps as a device context draws them: edges not blended, pixels
  // repeated rather than interpolated, so the preview shows the page as printed. Text is smoothed.
  painter_.setRenderHint(QPainter::Antialiasing, false);
  painter_.setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter_.setRenderHint(QPainter::TextAntialiasing);
}

TQtCanvas::~TQtCanvas() {
  painter_.restore();
}

TDeviceInfo TQtCanvas::DeviceOf(const QPaintDevice& device) {
  return {device.logicalDpiX(), device.logicalDpiY(), device.width(), device.height()};
}

void TQtCanvas::ApplyClip() {
  painter_.setTransform(base_);
  const auto& clip = State().clip;
  if (callerClip_)
    painter_.setClipPath(callerClipPath_, Qt::ReplaceClip);
  else
    painter_.setClipping(false);
  if (clip)
    painter_.setClipRect(
        QRectF(clip->Left, clip->Top, double(clip->Right) - clip->Left,
               double(clip->Bottom) - clip->Top),
        callerClip_ ? Qt::IntersectClip : Qt::ReplaceClip);
}

void TQtCanvas::IntersectClipRect(const TRect& rect) {
  TCanvas::IntersectClipRect(rect);
  ApplyClip();
}

QRectF TQtCanvas::DeviceRect(const TRect& r) const {
  return QRectF(Device(r.Left, r.Top), Device(r.Right, r.Bottom)).normalized();
}

QPen TQtCanvas::MakePen() const {
  const TLogPen& p = State().pen;
  if (p.Null()) return Qt::NoPen;
  QPen pen(ToQColor(p.color));
  // Width 0 is one pixel of whatever shows the page (a hairline at any zoom).
  if (p.width <= 0)
    pen.setWidth(0);
  else
    pen.setWidthF(std::max(1.0, p.width * ScaleX()));
  switch (p.style & PS_STYLE_MASK) {
    case PS_DASH:
      pen.setStyle(Qt::DashLine);
      break;
    case PS_DOT:
      pen.setStyle(Qt::DotLine);
      break;
    case PS_DASHDOT:
      pen.setStyle(Qt::DashDotLine);
      break;
    case PS_DASHDOTDOT:
      pen.setStyle(Qt::DashDotDotLine);
      break;
  }
  uint32_t cap = p.style & 0x0F00, join = p.style & 0xF000;
  pen.setCapStyle(cap == PS_ENDCAP_FLAT     ? Qt::FlatCap
                  : cap == PS_ENDCAP_SQUARE ? Qt::SquareCap
                                            : Qt::RoundCap);
  pen.setJoinStyle(join == PS_JOIN_BEVEL   ? Qt::BevelJoin
                   : join == PS_JOIN_MITER ? Qt::MiterJoin
                                           : Qt::RoundJoin);
  return pen;
}

QBrush TQtCanvas::MakeBrush() const {
  const TLogBrush& b = State().brush;
  switch (b.style) {
    case BS_SOLID:
      return QBrush(ToQColor(b.color));
    case BS_HATCHED: {
      static const Qt::BrushStyle hatches[] = {Qt::HorPattern,   Qt::VerPattern,
                                               Qt::FDiagPattern, Qt::BDiagPattern,
                                               Qt::CrossPattern, Qt::DiagCrossPattern};
      return QBrush(ToQColor(b.color), hatches[b.hatch < 6 ? b.hatch : 0]);
    }
  }
  return Qt::NoBrush;
}

void TQtCanvas::FillAndStroke(const QPainterPath& path) {
  const TLogBrush& b = State().brush;
  if (b.style == BS_HATCHED && State().bkMode == OPAQUE)
    painter_.fillPath(path, ToQColor(State().bkColor));
  if (!b.Null()) painter_.fillPath(path, MakeBrush());
  if (!State().pen.Null()) painter_.strokePath(path, MakePen());
}

void TQtCanvas::LineTo(int32_t x, int32_t y) {
  TPoint from = State().currentPos;
  if (!State().pen.Null()) {
    painter_.setPen(MakePen());
    painter_.drawLine(Device(from.x, from.y), Device(x, y));
  }
  TCanvas::LineTo(x, y);
}

void TQtCanvas::Polyline(std::span<const TPoint> points) {
  if (points.size() < 2 || State().pen.Null()) return;
  QPainterPath path(Device(points[0].x, points[0].y));
  for (size_t i = 1; i < points.size(); ++i) path.lineTo(Device(points[i].x, points[i].y));
  painter_.strokePath(path, MakePen());
}

void TQtCanvas::Polygon(std::span<const TPoint> points) {
  if (points.size() < 2) return;
  QPainterPath path(Device(points[0].x, points[0].y));
  for (size_t i = 1; i < points.size(); ++i) path.lineTo(Device(points[i].x, points[i].y));
  path.closeSubpath();
  path.setFillRule(Qt::OddEvenFill);  // the context's default ALTERNATE fill mode
  FillAndStroke(path);
}

void TQtCanvas::Rectangle(const TRect& rect) {
  QPainterPath path;
  path.addRect(DeviceRect(rect));
  FillAndStroke(path);
}

void TQtCanvas::RoundRect(const TRect& rect, TSize corner) {
  QPainterPath path;
  path.addRoundedRect(DeviceRect(rect), std::fabs(corner.cx * ScaleX()) / 2,
                      std::fabs(corner.cy * ScaleY()) / 2);
  FillAndStroke(path);
}

void TQtCanvas::Ellipse(const TRect& rect) {
  QPainterPath path;
  path.addEllipse(DeviceRect(rect));
  FillAndStroke(path);
}

void TQtCanvas::Arc(const TRect& rect, TPoint start, TPoint end) {
  if (State().pen.Null()) return;
  QRectF box = DeviceRect(rect);
  QPointF c = box.center(), s = Device(start.x, start.y), e = Device(end.x, end.y);
  auto angle = [&](QPointF p) {
    return std::atan2(-(p.y() - c.y()), p.x() - c.x()) * 180 / std::numbers::pi;
  };
  double a0 = angle(s), a1 = angle(e);
  // Counter-clockwise in logical space; a mapping that flips one axis turns it on the device.
  const TDCState& st = State();
  bool flipped = (double(st.viewportExt.cx) / st.windowExt.cx) *
                     (double(st.viewportExt.cy) / st.windowExt.cy) <
                 0;
  double span = a1 - a0;
  if (!flipped) {
    while (span <= 0) span += 360;
  } else {
    while (span >= 0) span -= 360;
  }
  QPainterPath path;
  path.arcMoveTo(box, a0);
  path.arcTo(box, a0, span);
  painter_.strokePath(path, MakePen());
}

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
  TPlacedText t = PlaceText(x, y, text, dx);
  const TDCState& st = State();
  painter_.save();
  if (rect && (options & ETO_OPAQUE)) painter_.fillRect(DeviceRect(*rect), ToQColor(st.bkColor));
  if (rect && (options & ETO_CLIPPED)) painter_.setClipRect(DeviceRect(*rect), Qt::IntersectClip);
  // Text beyond any page's size (only a damaged metafile asks for it) is not drawn: the glyph
  // cache would try to hold it.
  if (!t.glyphs.empty() && t.emSize > 0 && t.emSize < 20000 && t.emSize * t.stretch < 20000) {
    double a = t.angle * std::numbers::pi / 180;
    double ux = std::cos(a), uy = -std::sin(a);
    painter_.translate(t.x[0], t.y[0]);
    painter_.rotate(-t.angle);
    if (st.bkMode == OPAQUE)
      painter_.fillRect(QRectF(0, -t.ascent, t.width, t.ascent + t.descent), ToQColor(st.bkColor));
    if (t.simulateItalic) painter_.shear(-0.2, 0);
    painter_.scale(t.stretch, 1);
    QRawFont raw = RawFont(t.face, t.emSize);
    QColor colour = ToQColor(st.textColor);
    if (raw.isValid()) {
      QList<quint32> glyphs;
      QList<QPointF> positions;
      for (size_t i = 0; i < t.glyphs.size(); ++i) {
        glyphs.push_back(t.glyphs[i]);
        positions.push_back(
            QPointF(((t.x[i] - t.x[0]) * ux + (t.y[i] - t.y[0]) * uy) / t.stretch, 0));
      }
      QGlyphRun run;
      run.setRawFont(raw);
      run.setGlyphIndexes(glyphs);
      run.setPositions(positions);
      painter_.setPen(colour);
      painter_.drawGlyphRun(QPointF(0, 0), run);
      if (t.simulateBold) painter_.drawGlyphRun(QPointF(t.emSize / 40, 0), run);
    }
    const TFontMetrics& m = t.face->Metrics();
    double k = t.emSize / m.unitsPerEm;
    auto bar = [&](int position, int thickness) {
      double h = std::max(1.0, (thickness > 0 ? thickness : m.unitsPerEm / 20) * k);
      painter_.fillRect(QRectF(0, -position * k - h / 2, t.width / t.stretch, h), colour);
    };
    if (t.underline) bar(m.underlinePosition, m.underlineThickness);
    if (t.strikeOut) bar(m.strikeoutPosition, m.strikeoutSize);
  }
  painter_.restore();
  TextDrawn(t);
}

void TQtCanvas::StretchDIBits(const TRect& dest, const TRect& source, const TBitmap& bitmap) {
  int left = std::clamp(std::min(source.Left, source.Right), 0, bitmap.Width());
  int top = std::clamp(std::min(source.Top, source.Bottom), 0, bitmap.Height());
  int right = std::clamp(std::max(source.Left, source.Right), 0, bitmap.Width());
  int bottom = std::clamp(std::max(source.Top, source.Bottom), 0, bitmap.Height());
  QRect src(left, top, right - left, bottom - top);
  if (src.isEmpty()) return;
  QImage image = ToQImage(bitmap).copy(src);
  double l = LPtoDPX(dest.Left), r = LPtoDPX(dest.Right);
  double t = LPtoDPY(dest.Top), b = LPtoDPY(dest.Bottom);
  if (r < l || b < t) image = image.mirrored(r < l, b < t);  // a negative extent mirrors
  painter_.drawImage(
      QRectF(QPointF(std::min(l, r), std::min(t, b)), QPointF(std::max(l, r), std::max(t, b))),
      image);
}

QTransform EmfFrameTransform(const TEmfHeader& h, const QRectF& target) {
  // Device pixels per 0.01 mm of the reference device.
  double px = h.micrometers.cx > 0 ? h.device.cx * 10.0 / h.micrometers.cx : 96 / 2540.0;
  double py = h.micrometers.cy > 0 ? h.device.cy * 10.0 / h.micrometers.cy : 96 / 2540.0;
  double left = h.frame.Left * px, top = h.frame.Top * py;
  double width = (double(h.frame.Right) - h.frame.Left + 1) * px;
  double height = (double(h.frame.Bottom) - h.frame.Top + 1) * py;
  QTransform t;
  if (width <= 0 || height <= 0) return t;
  t.translate(target.left(), target.top());
  t.scale(target.width() / width, target.height() / height);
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
