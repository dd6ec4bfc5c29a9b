#include "RecordingCanvas.h"

#include <array>
#include <cstdio>

#include "Encoding.h"

namespace {

std::string Hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "#%06X", unsigned(v));
  return buf;
}

std::string Num(int64_t v) {
  return std::to_string(v);
}

std::string Points(std::span<const TPoint> points) {
  std::string s;
  for (const TPoint& p : points) s += " " + Num(p.x) + "," + Num(p.y);
  return s;
}

// FNV-1a over the pixels the log refers to, so a changed bitmap shows in the log.
uint32_t Fnv(const TBitmap& bitmap) {
  uint32_t h = 2166136261u;
  for (int y = 0; y < bitmap.Height(); ++y)
    for (int x = 0; x < bitmap.Width(); ++x) {
      TColor c = bitmap.Pixel(x, y);
      for (int k = 0; k < 3; ++k) h = (h ^ ((c >> (8 * k)) & 0xFF)) * 16777619u;
    }
  return h;
}

}  // namespace

std::string LogText(const TRect& r) {
  return Num(r.Left) + " " + Num(r.Top) + " " + Num(r.Right) + " " + Num(r.Bottom);
}

std::string LogText(const TLogFont& f) {
  return "h=" + Num(f.height) + " w=" + Num(f.width) + " esc=" + Num(f.escapement) +
         " or=" + Num(f.orientation) + " wt=" + Num(f.weight) + " i=" + Num(f.italic) +
         " u=" + Num(f.underline) + " s=" + Num(f.strikeOut) + " cs=" + Num(f.charSet) +
         " pf=" + Num(f.pitchAndFamily) + " '" + Utf16ToUtf8(f.faceName) + "'";
}

std::string LogText(const TLogPen& p) {
  return "style=" + Hex(p.style) + " width=" + Num(p.width) + " color=" + Hex(p.color);
}

std::string LogText(const TLogBrush& b) {
  return "style=" + Num(b.style) + " color=" + Hex(b.color) + " hatch=" + Num(b.hatch);
}

void TRecordingCanvas::SetMapMode(int32_t mode) {
  Log.push_back("SetMapMode " + Num(mode));
  TCanvas::SetMapMode(mode);
}

void TRecordingCanvas::SetWindowOrg(int32_t x, int32_t y) {
  Log.push_back("SetWindowOrg " + Num(x) + " " + Num(y));
  TCanvas::SetWindowOrg(x, y);
}

void TRecordingCanvas::SetWindowExt(int32_t cx, int32_t cy) {
  Log.push_back("SetWindowExt " + Num(cx) + " " + Num(cy));
  TCanvas::SetWindowExt(cx, cy);
}

void TRecordingCanvas::SetViewportOrg(int32_t x, int32_t y) {
  Log.push_back("SetViewportOrg " + Num(x) + " " + Num(y));
  TCanvas::SetViewportOrg(x, y);
}

void TRecordingCanvas::SetViewportExt(int32_t cx, int32_t cy) {
  Log.push_back("SetViewportExt " + Num(cx) + " " + Num(cy));
  TCanvas::SetViewportExt(cx, cy);
}

void TRecordingCanvas::SetFont(const TLogFont& font) {
  Log.push_back("SetFont " + LogText(font));
  TCanvas::SetFont(font);
}

void TRecordingCanvas::SetPen(const TLogPen& pen) {
  Log.push_back("SetPen " + LogText(pen));
  TCanvas::SetPen(pen);
}

void TRecordingCanvas::SetBrush(const TLogBrush& brush) {
  Log.push_back("SetBrush " + LogText(brush));
  TCanvas::SetBrush(brush);
}

void TRecordingCanvas::SetTextColor(TColor color) {
  Log.push_back("SetTextColor " + Hex(color));
  TCanvas::SetTextColor(color);
}

void TRecordingCanvas::SetBkColor(TColor color) {
  Log.push_back("SetBkColor " + Hex(color));
  TCanvas::SetBkColor(color);
}

void TRecordingCanvas::SetBkMode(int32_t mode) {
  Log.push_back("SetBkMode " + Num(mode));
  TCanvas::SetBkMode(mode);
}

void TRecordingCanvas::SetTextAlign(uint32_t align) {
  Log.push_back("SetTextAlign " + Num(align));
  TCanvas::SetTextAlign(align);
}

void TRecordingCanvas::IntersectClipRect(const TRect& rect) {
  Log.push_back("IntersectClipRect " + LogText(rect));
  TCanvas::IntersectClipRect(rect);
}

int TRecordingCanvas::SaveDC() {
  Log.push_back("SaveDC");
  return TCanvas::SaveDC();
}

bool TRecordingCanvas::RestoreDC(int level) {
  Log.push_back("RestoreDC " + Num(level));
  return TCanvas::RestoreDC(level);
}

void TRecordingCanvas::MoveTo(int32_t x, int32_t y) {
  Log.push_back("MoveTo " + Num(x) + " " + Num(y));
  TCanvas::MoveTo(x, y);
}

void TRecordingCanvas::LineTo(int32_t x, int32_t y) {
  Log.push_back("LineTo " + Num(x) + " " + Num(y));
  TCanvas::LineTo(x, y);
}

void TRecordingCanvas::Polyline(std::span<const TPoint> points) {
  Log.push_back("Polyline" + Points(points));
}

void TRecordingCanvas::Polygon(std::span<const TPoint> points) {
  Log.push_back("Polygon" + Points(points));
}

void TRecordingCanvas::Rectangle(const TRect& rect) {
  Log.push_back("Rectangle " + LogText(rect));
}

void TRecordingCanvas::RoundRect(const TRect& rect, TSize corner) {
  Log.push_back("RoundRect " + LogText(rect) + " " + Num(corner.cx) + " " + Num(corner.cy));
}

void TRecordingCanvas::Ellipse(const TRect& rect) {
  Log.push_back("Ellipse " + LogText(rect));
}

void TRecordingCanvas::Arc(const TRect& rect, TPoint start, TPoint end) {
  Log.push_back("Arc " + LogText(rect) + Points(std::array{start, end}));
}

void TRecordingCanvas::ExtTextOut(int32_t x, int32_t y, uint32_t options, const TRect* rect,
                                  std::u16string_view text, std::span<const int32_t> dx) {
  std::string line = "ExtTextOut " + Num(x) + " " + Num(y) + " opt=" + Num(options);
  if (rect) line += " rect=" + LogText(*rect);
  line += " '" + Utf16ToUtf8(text) + "'";
  if (!dx.empty()) {
    line += " dx=";
    for (size_t i = 0; i < dx.size(); ++i) line += (i ? "," : "") + Num(dx[i]);
  }
  Log.push_back(line);
  TextDrawn(PlaceText(x, y, text, dx));
}

void TRecordingCanvas::StretchDIBits(const TRect& dest, const TRect& source,
                                     const TBitmap& bitmap) {
  Log.push_back("StretchDIBits " + LogText(dest) + " src=" + LogText(source) + " " +
                Num(bitmap.Width()) + "x" + Num(bitmap.Height()) + " " + Hex(Fnv(bitmap)));
}
