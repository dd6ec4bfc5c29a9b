#include "MetafileDraw.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <vector>

#include "EmfPlayer.h"
#include "EmfReader.h"
#include "WmfPlayer.h"

namespace {

// Coordinates from a picture are outside data: scaled values stay well inside 32 bits, so that
// sums and differences of them cannot overflow.
int32_t Fit(double v) {
  constexpr double kLimit = 1 << 28;
  if (!(v > -kLimit)) return -int32_t(kLimit);  // also NaN
  if (v > kLimit) return int32_t(kLimit);
  return int32_t(std::lround(v));
}

// A canvas that keeps the picture's drawing state and passes every call on to the target
// unchanged, in the picture's own logical units: the target's world transform is set to carry
// them through the picture's mapping and from its frame onto the destination rectangle. So the
// target (a page being recorded) gets each record of the picture, and a player of the page
// draws it as the picture's own player would.
class TFrameCanvas : public TCanvas {
 public:
  // frame carries the picture's device units onto the target's.
  TFrameCanvas(TCanvas& target, const TDeviceInfo& device, const TXForm& frame)
      : TCanvas(device), target_(target), frame_(frame) {
    // The picture starts from a fresh context, whatever the page had selected.
    const TDCState& s = State();
    target_.SetPen(s.pen);
    target_.SetBrush(s.brush);
    target_.SetFont(s.font);
    target_.SetTextColor(s.textColor);
    target_.SetBkColor(s.bkColor);
    target_.SetBkMode(s.bkMode);
    target_.SetTextAlign(s.textAlign);
    target_.SetPolyFillMode(s.polyFillMode);
    target_.SetArcDirection(s.arcDirection);
    target_.SetROP2(s.rop2);
    target_.SetMiterLimit(s.miterLimit);
    target_.MoveTo(0, 0);
    Sync();
  }

  // The frame of an enhanced metafile (0.01 mm) in its device units, onto dest; the device's
  // size in micrometres where the header has it (whole millimetres round a picture's scale by a
  // few per mille).
  static TXForm FrameOf(const TEmfHeader& header, const TRect& dest) {
    const double pxPerMMX = header.device.cx * 1000.0 / header.micrometers.cx;
    const double pxPerMMY = header.device.cy * 1000.0 / header.micrometers.cy;
    const double x0 = header.frame.Left / 100.0 * pxPerMMX;
    const double y0 = header.frame.Top / 100.0 * pxPerMMY;
    const double w = (double(header.frame.Right) - header.frame.Left + 1) / 100.0 * pxPerMMX;
    const double h = (double(header.frame.Bottom) - header.frame.Top + 1) / 100.0 * pxPerMMY;
    const double sx = w > 0 ? (double(dest.Right) - dest.Left) / w : 0;
    const double sy = h > 0 ? (double(dest.Bottom) - dest.Top) / h : 0;
    return {sx, 0, 0, sy, dest.Left - x0 * sx, dest.Top - y0 * sy};
  }

  static TDeviceInfo DeviceOf(const TEmfHeader& header) {
    TDeviceInfo d;
    d.dpiX = std::max(1, Fit(header.device.cx * 25400.0 / header.micrometers.cx));
    d.dpiY = std::max(1, Fit(header.device.cy * 25400.0 / header.micrometers.cy));
    d.widthPx = header.device.cx;
    d.heightPx = header.device.cy;
    return d;
  }

  // --- the picture's mapping becomes the target's world transform ---
  void SetMapMode(int32_t mode) override {
    TCanvas::SetMapMode(mode);
    Sync();
  }
  void SetWindowOrg(int32_t x, int32_t y) override {
    TCanvas::SetWindowOrg(x, y);
    Sync();
  }
  void SetWindowExt(int32_t cx, int32_t cy) override {
    TCanvas::SetWindowExt(cx, cy);
    Sync();
  }
  void SetViewportOrg(int32_t x, int32_t y) override {
    TCanvas::SetViewportOrg(x, y);
    Sync();
  }
  void SetViewportExt(int32_t cx, int32_t cy) override {
    TCanvas::SetViewportExt(cx, cy);
    Sync();
  }
  void SetWorldTransform(const TXForm& xform) override {
    TCanvas::SetWorldTransform(xform);
    Sync();
  }
  void ModifyWorldTransform(const TXForm& xform, uint32_t mode) override {
    TCanvas::ModifyWorldTransform(xform, mode);
    Sync();
  }

  // --- state passed on as it is ---
  void SetFont(const TLogFont& font) override {
    TCanvas::SetFont(font);
    target_.SetFont(font);
  }
  void SetPen(const TLogPen& pen) override {
    TCanvas::SetPen(pen);
    target_.SetPen(pen);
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
  void SetTextAlign(uint32_t align) override {
    TCanvas::SetTextAlign(align);
    target_.SetTextAlign(align);
  }
  void SetPolyFillMode(int32_t mode) override {
    TCanvas::SetPolyFillMode(mode);
    target_.SetPolyFillMode(mode);
  }
  void SetArcDirection(int32_t direction) override {
    TCanvas::SetArcDirection(direction);
    target_.SetArcDirection(direction);
  }
  void SetMiterLimit(double limit) override {
    TCanvas::SetMiterLimit(limit);
    target_.SetMiterLimit(limit);
  }
  void SetROP2(int32_t mode) override {
    TCanvas::SetROP2(mode);
    target_.SetROP2(mode);
  }
  // The picture's device point, where it lands on the target's device.
  void SetBrushOrg(int32_t x, int32_t y) override {
    TCanvas::SetBrushOrg(x, y);
    target_.SetBrushOrg(Fit(frame_.MapX(x, 0)), Fit(frame_.MapY(0, y)));
  }
  void SetStretchBltMode(int32_t mode) override {
    TCanvas::SetStretchBltMode(mode);
    target_.SetStretchBltMode(mode);
  }
  void IntersectClipRect(const TRect& rect) override {
    TCanvas::IntersectClipRect(rect);
    target_.IntersectClipRect(rect);
  }
  void ExcludeClipRect(const TRect& rect) override { target_.ExcludeClipRect(rect); }
  void ExtSelectClipRgn(std::span<const TRect> rects, int32_t mode) override {
    target_.ExtSelectClipRgn(MapDevice(rects), mode);
  }
  void OffsetClipRgn(int32_t x, int32_t y) override {
    TCanvas::OffsetClipRgn(x, y);
    target_.OffsetClipRgn(x, y);
  }
  void SetMetaRgn() override { target_.SetMetaRgn(); }
  int SaveDC() override {
    target_.SaveDC();
    return level_ = TCanvas::SaveDC();
  }
  // The target has save levels of its own below the picture's: restore there by count.
  bool RestoreDC(int level) override {
    const int64_t back = level < 0 ? -int64_t(level) : int64_t(level_) - level + 1;
    if (back < 1 || back > level_ || !TCanvas::RestoreDC(level)) return false;
    level_ -= int(back);
    target_.RestoreDC(-int(back));
    return true;
  }

  // --- paths and primitives, in the picture's logical units ---
  void BeginPath() override {
    TCanvas::BeginPath();
    target_.BeginPath();
  }
  void EndPath() override {
    TCanvas::EndPath();
    target_.EndPath();
  }
  void AbortPath() override {
    TCanvas::AbortPath();
    target_.AbortPath();
  }
  void CloseFigure() override { target_.CloseFigure(); }
  void FillPath() override { target_.FillPath(); }
  void StrokePath() override { target_.StrokePath(); }
  void StrokeAndFillPath() override { target_.StrokeAndFillPath(); }
  void SelectClipPath(int32_t mode) override { target_.SelectClipPath(mode); }
  void MoveTo(int32_t x, int32_t y) override {
    TCanvas::MoveTo(x, y);
    target_.MoveTo(x, y);
  }
  void LineTo(int32_t x, int32_t y) override {
    TCanvas::LineTo(x, y);
    target_.LineTo(x, y);
  }
  void Polyline(std::span<const TPoint> points) override { target_.Polyline(points); }
  void Polygon(std::span<const TPoint> points) override { target_.Polygon(points); }
  void PolylineTo(std::span<const TPoint> points) override {
    if (!points.empty()) TCanvas::MoveTo(points.back().x, points.back().y);
    target_.PolylineTo(points);
  }
  void PolyBezierTo(std::span<const TPoint> points) override {
    if (points.size() >= 3) {
      const TPoint& last = points[points.size() - points.size() % 3 - 1];
      TCanvas::MoveTo(last.x, last.y);
    }
    target_.PolyBezierTo(points);
  }
  void PolyPolygon(std::span<const TPoint> points, std::span<const uint32_t> counts) override {
    target_.PolyPolygon(points, counts);
  }
  void PolyPolyline(std::span<const TPoint> points, std::span<const uint32_t> counts) override {
    target_.PolyPolyline(points, counts);
  }
  void PolyBezier(std::span<const TPoint> points) override { target_.PolyBezier(points); }
  void Rectangle(const TRect& rect) override { target_.Rectangle(rect); }
  void RoundRect(const TRect& rect, TSize corner) override { target_.RoundRect(rect, corner); }
  void Ellipse(const TRect& rect) override { target_.Ellipse(rect); }
  void Arc(const TRect& rect, TPoint start, TPoint end) override { target_.Arc(rect, start, end); }
  void Chord(const TRect& rect, TPoint start, TPoint end) override {
    target_.Chord(rect, start, end);
  }
  void Pie(const TRect& rect, TPoint start, TPoint end) override { target_.Pie(rect, start, end); }
  void ExtTextOut(int32_t x, int32_t y, uint32_t options, const TRect* rect,
                  std::u16string_view text, std::span<const int32_t> dx) override {
    target_.ExtTextOut(x, y, options, rect, text, dx);
    // Placing the glyphs only moves the current position, which only TA_UPDATECP keeps.
    if (State().textAlign & TA_UPDATECP) TextDrawn(PlaceText(x, y, text, dx, options));
  }
  void StretchDIBits(const TRect& dest, const TRect& source, const TBitmap& bitmap,
                     uint32_t rop) override {
    target_.StretchDIBits(dest, source, bitmap, rop);
  }
  void PatBlt(const TRect& dest, uint32_t rop) override { target_.PatBlt(dest, rop); }
  void AlphaBlend(const TRect& dest, const TRect& source, const TBitmap& bitmap,
                  uint8_t constantAlpha, bool sourceAlpha) override {
    target_.AlphaBlend(dest, source, bitmap, constantAlpha, sourceAlpha);
  }
  void TransparentBlt(const TRect& dest, const TRect& source, const TBitmap& bitmap,
                      TColor transparent) override {
    target_.TransparentBlt(dest, source, bitmap, transparent);
  }
  void FillRgn(std::span<const TRect> rects, const TLogBrush& brush) override {
    target_.FillRgn(MapDevice(rects), brush);
  }

 private:
  // The target's world transform: the picture's logical units to its device units, onto the
  // destination rectangle, and back through the target's own mapping.
  void Sync() {
    const TXForm onTarget = LogicalToDevice().Then(frame_);
    const TXForm mapping = target_.Mapping();
    target_.SetWorldTransform(onTarget.Then(mapping.Inverted()));
  }
  // Rectangles in the picture's device units, on the target's device.
  std::vector<TRect> MapDevice(std::span<const TRect> rects) const {
    std::vector<TRect> out;
    for (const TRect& r : rects) {
      const int32_t l = Fit(frame_.MapX(r.Left, 0)), rr = Fit(frame_.MapX(r.Right, 0));
      const int32_t t = Fit(frame_.MapY(0, r.Top)), b = Fit(frame_.MapY(0, r.Bottom));
      out.push_back({std::min(l, rr), std::min(t, b), std::max(l, rr), std::max(t, b)});
    }
    return out;
  }

  TCanvas& target_;
  TXForm frame_;  // picture device units onto the target's device units
  int level_ = 0;
};

}  // namespace

namespace {

// Plays into dest, clipped to it; the picture's own clips stay inside. dest is in device units,
// so it clips as a device region: as a logical rectangle the target's mapping (rich text's
// twips) would move and shrink it, clipping the picture away.
template <typename Play>
void InDest(TCanvas& target, const TRect& dest, Play play) {
  const int saved = target.SaveDC();
  target.ExtSelectClipRgn(std::span<const TRect>(&dest, 1), RGN_AND);
  target.SetMetaRgn();
  play();
  target.RestoreDC(saved);
}

bool DrawEmf(TCanvas& target, std::string_view bytes, const TRect& dest) {
  std::optional<TEmfFile> file;
  try {
    file.emplace(std::string(bytes));
  } catch (const Exception&) {
    return false;
  }
  const TEmfHeader& header = file->Header();
  if (header.device.cx <= 0 || header.device.cy <= 0 || header.millimeters.cx <= 0 ||
      header.millimeters.cy <= 0 || header.micrometers.cx <= 0 || header.micrometers.cy <= 0 ||
      header.frame.Right < header.frame.Left || header.frame.Bottom < header.frame.Top)
    return false;  // reference device or frame without a size
  InDest(target, dest, [&] {
    TFrameCanvas frame(target, TFrameCanvas::DeviceOf(header), TFrameCanvas::FrameOf(header, dest));
    TEmfPlayer(*file).Play(frame);
  });
  return true;
}

// A Windows metafile's window (its placeable box, else its own window records) fills dest: the
// picture runs in an anisotropic mapping whose viewport is dest, as the platform plays one into
// a rectangle. Without a window its logical units are the target's device units.
bool DrawWmf(TCanvas& target, std::string_view bytes, const TRect& dest) {
  std::optional<TWmfFile> file;
  try {
    file.emplace(std::string(bytes));
  } catch (const Exception&) {
    return false;
  }
  const int32_t w = dest.Right - dest.Left, h = dest.Bottom - dest.Top;
  TDeviceInfo device = target.Device();
  device.widthPx = w;
  device.heightPx = h;
  InDest(target, dest, [&] {
    TFrameCanvas frame(target, device, {1, 0, 0, 1, double(dest.Left), double(dest.Top)});
    if (const std::optional<TRect> window = file->Window()) {
      frame.SetMapMode(MM_ANISOTROPIC);
      frame.SetWindowOrg(window->Left, window->Top);
      frame.SetWindowExt(window->Right - window->Left, window->Bottom - window->Top);
      frame.SetViewportOrg(0, 0);
      frame.SetViewportExt(w, h);
    }
    TWmfPlayer(*file).Play(frame);
  });
  return true;
}

// Coordinates of dest stay well inside 32 bits, so that its size is a sound number.
bool Sound(const TRect& r) {
  constexpr int32_t kLimit = 1 << 28;
  return r.Left > -kLimit && r.Top > -kLimit && r.Right < kLimit && r.Bottom < kLimit &&
         r.Right > r.Left && r.Bottom > r.Top;
}

}  // namespace

bool DrawMetafileBytes(TCanvas& target, std::string_view bytes, const TRect& dest) {
  if (!Sound(dest)) return true;  // nowhere to draw: nothing to stand in for
  if (IsWmf(bytes)) return DrawWmf(target, bytes, dest);
  return DrawEmf(target, bytes, dest);
}

void DrawMetafile(TCanvas& target, const TMetafile& picture, const TRect& dest) {
  if (DrawMetafileBytes(target, picture.Bytes(), dest)) return;
  // A damaged picture shows as its frame; the page around it prints.
  const int saved = target.SaveDC();
  target.SetPen({PS_SOLID, 0, 0});
  target.SetBrush({BS_NULL, 0, 0});
  target.Rectangle(dest);
  target.RestoreDC(saved);
}
