/*
 * Plays an enhanced metafile into a rectangle of another canvas. DrawMetafile checks the header's
 * reference device, saves the target's state and clips it to dest, then replays the file through a
 * TFrameCanvas. That canvas keeps the picture's own drawing state (mapping, current position,
 * font, clip, save levels) in its TCanvas base. It turns each primitive's logical coordinates into
 * the picture's device units, then maps them from the frame onto dest before passing them to the
 * target. Every scaled value goes through Fit.
 */
#include "QRMetafile.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "EmfPlayer.h"
#include "EmfReader.h"

namespace {

// Coordinates from a picture are outside data: scaled values stay well inside 32 bits, so that
// sums and differences of them cannot overflow.
int32_t Fit(double v) {
  // 2^28 leaves a factor of eight below the int32 limit, so a difference of two fitted values, at
  // most 2^29, still fits.
  constexpr double kLimit = 1 << 28;
  // The comparison is negated so that NaN, which fails every comparison, lands here. For example,
  // Fit(-1e30) gives -268435456 and Fit(2.5) gives 3.
  if (!(v > -kLimit)) return -int32_t(kLimit);  // also NaN
  if (v > kLimit) return int32_t(kLimit);
  return int32_t(std::lround(v));
}

// A canvas that keeps the picture's drawing state and passes each primitive on to the target,
// its device units mapped from the picture's frame onto the destination rectangle.
class TFrameCanvas : public TCanvas {
 public:
  TFrameCanvas(TCanvas& target, const TEmfHeader& header, const TRect& dest)
      : TCanvas(DeviceOf(header)), target_(target) {
    // The frame (0.01 mm) in the picture's device units.
    const double pxPerMMX = double(header.device.cx) / header.millimeters.cx;
    const double pxPerMMY = double(header.device.cy) / header.millimeters.cy;
    x0_ = header.frame.Left / 100.0 * pxPerMMX;
    y0_ = header.frame.Top / 100.0 * pxPerMMY;
    // Frame edges are inclusive, hence the +1. A frame of 0..20999 (0.01 mm) on a 4960 px, 210 mm
    // device is 210 mm, or 4960 px, wide.
    const double w = (header.frame.Right - header.frame.Left + 1) / 100.0 * pxPerMMX;
    const double h = (header.frame.Bottom - header.frame.Top + 1) / 100.0 * pxPerMMY;
    // A frame of no size scales by 0, which collapses every mapped point onto dest's corner
    // instead of dividing by zero.
    sx_ = w > 0 ? (dest.Right - dest.Left) / w : 0;
    sy_ = h > 0 ? (dest.Bottom - dest.Top) / h : 0;
    left_ = dest.Left;
    top_ = dest.Top;
  }

  // Gives the base canvas the picture's reference device. Dpi is pixels per 25.4 mm, at least 1:
  // 4960 px over 210 mm gives 600 dpi.
  static TDeviceInfo DeviceOf(const TEmfHeader& header) {
    TDeviceInfo d;
    d.dpiX = std::max(1, Fit(header.device.cx * 25.4 / header.millimeters.cx));
    d.dpiY = std::max(1, Fit(header.device.cy * 25.4 / header.millimeters.cy));
    d.widthPx = header.device.cx;
    d.heightPx = header.device.cy;
    return d;
  }

  // The base keeps the pen in picture units. The target's pen width is scaled by the picture's own
  // mapping and then by the frame scale.
  void SetPen(const TLogPen& pen) override {
    TCanvas::SetPen(pen);
    TLogPen p = pen;
    p.width = Fit(pen.width * ScaleX() * sx_);
    target_.SetPen(p);
  }
  void SetBrush(const TLogBrush& brush) override {
    TCanvas::SetBrush(brush);
    target_.SetBrush(brush);
  }
  void SetTextColor(TColor color) override {
    TCanvas::SetTextColor(color);
    target_.SetTextColor(color);
  }
  void SetBkColor(TColor color) override {
    TCanvas::SetBkColor(color);
    target_.SetBkColor(color);
  }
  void SetBkMode(int32_t mode) override {
    TCanvas::SetBkMode(mode);
    target_.SetBkMode(mode);
  }
  // TA_UPDATECP is stripped on both sides, so text always draws at the mapped point passed to
  // ExtTextOut.
  void SetTextAlign(uint32_t align) override {
    TCanvas::SetTextAlign(align & ~uint32_t(TA_UPDATECP));
    target_.SetTextAlign(align & ~uint32_t(TA_UPDATECP));
  }
  void IntersectClipRect(const TRect& rect) override {
    TCanvas::IntersectClipRect(rect);
    target_.IntersectClipRect(Map(rect));
  }
  // Both canvases save together. level_ mirrors the base's depth so that RestoreDC can turn a
  // level into a count.
  int SaveDC() override {
    target_.SaveDC();
    return level_ = TCanvas::SaveDC();
  }
  // The target has save levels of its own below the picture's: restore there by count.
  bool RestoreDC(int level) override {
    // A negative level is already a count. A positive one is absolute: with level_ 3, RestoreDC(2)
    // pops 2 levels. Requests out of range change neither canvas.
    const int back = level < 0 ? -level : level_ - level + 1;
    if (back < 1 || back > level_ || !TCanvas::RestoreDC(level)) return false;
    level_ -= back;
    target_.RestoreDC(-back);
    return true;
  }

  // MoveTo is not forwarded, so the target gets an explicit move from the mapped current position.
  // The base then advances the picture's position.
  void LineTo(int32_t x, int32_t y) override {
    const TPoint from = State().currentPos;
    const TPoint a = Map(from.x, from.y), b = Map(x, y);
    target_.MoveTo(a.x, a.y);
    target_.LineTo(b.x, b.y);
    TCanvas::LineTo(x, y);
  }
  void Polyline(std::span<const TPoint> points) override { target_.Polyline(Map(points)); }
  void Polygon(std::span<const TPoint> points) override { target_.Polygon(Map(points)); }
  void Rectangle(const TRect& rect) override { target_.Rectangle(Map(rect)); }
  // The corner is an extent, not a position, so it is scaled but not offset.
  void RoundRect(const TRect& rect, TSize corner) override {
    target_.RoundRect(Map(rect),
                      {Fit(corner.cx * ScaleX() * sx_), Fit(corner.cy * ScaleY() * sy_)});
  }
  void Ellipse(const TRect& rect) override { target_.Ellipse(Map(rect)); }
  void Arc(const TRect& rect, TPoint start, TPoint end) override {
    target_.Arc(Map(rect), Map(start.x, start.y), Map(end.x, end.y));
  }
  void ExtTextOut(int32_t x, int32_t y, uint32_t options, const TRect* rect,
                  std::u16string_view text, std::span<const int32_t> dx) override {
    // The picture's current font is set on the target for each text call, scaled like the
    // coordinates.
    TLogFont font = State().font;
    const double scale = ScaleY() * sy_;
    font.height = Fit(font.height * scale);
    font.width = Fit(font.width * ScaleX() * sx_);
    target_.SetFont(font);
    // Advances scaled with their running sums rounded, so the run keeps its length.
    std::vector<int32_t> advances;
    if (!dx.empty()) {
      // For example, three advances of 10 at scale 0.45 give sums 4.5, 9, 13.5, fitted as 5, 9,
      // 14, so the advances are 5, 4, 5. That totals 14, where rounding each advance would give
      // 15.
      double exact = 0;
      int32_t placed = 0;
      for (int32_t d : dx) {
        exact += d * ScaleX() * sx_;
        const int32_t next = Fit(exact);
        advances.push_back(next - placed);
        placed = next;
      }
    }
    const TPoint p = Map(x, y);
    TRect r;
    if (rect) r = Map(*rect);
    target_.ExtTextOut(p.x, p.y, options, rect ? &r : nullptr, text, advances);
  }
  void StretchDIBits(const TRect& dest, const TRect& source, const TBitmap& bitmap) override {
    // Only dest is mapped; source stays in the bitmap's own pixels.
    target_.StretchDIBits(Map(dest), source, bitmap);
  }

 private:
  // Maps logical to picture device units by the base's mapping, offsets from the frame corner,
  // scales, and places at dest. With x0_ 0, sx_ 0.5 and dest.Left 100, device x 400 maps to 300.
  TPoint Map(double x, double y) const {
    return {Fit(left_ + (LPtoDPX(x) - x0_) * sx_), Fit(top_ + (LPtoDPY(y) - y0_) * sy_)};
  }
  TRect Map(const TRect& r) const {
    // The corners are normalised after mapping, because a flipped mapping can swap them.
    const TPoint a = Map(r.Left, r.Top), b = Map(r.Right, r.Bottom);
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
  }
  std::vector<TPoint> Map(std::span<const TPoint> points) const {
    std::vector<TPoint> out;
    out.reserve(points.size());
    for (const TPoint& p : points) out.push_back(Map(p.x, p.y));
    return out;
  }

  TCanvas& target_;
  double x0_ = 0, y0_ = 0, sx_ = 0, sy_ = 0, left_ = 0, top_ = 0;
  int level_ = 0;
};

}  // namespace

void DrawMetafile(TCanvas& target, const TMetafile& picture, const TRect& dest) {
  // Non-enhanced pictures return without drawing.
  if (!picture.Enhanced()) return;
  TEmfFile file(picture.Bytes());
  const TEmfHeader& header = file.Header();
  if (header.device.cx <= 0 || header.device.cy <= 0 || header.millimeters.cx <= 0 ||
      header.millimeters.cy <= 0)
    throw EInvalidGraphic("Metafile picture: reference device without a size");
  // Restoring to saved afterwards also drops any levels the picture saved and never restored.
  const int saved = target.SaveDC();
  target.IntersectClipRect(dest);
  TFrameCanvas frame(target, header, dest);
  TEmfPlayer(file).Play(frame);
  target.RestoreDC(saved);
}
