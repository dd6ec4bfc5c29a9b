/*
 * Turns each canvas call into one text line appended to Log, so a test can compare the call
 * sequence a played metafile produced with the calls that recorded it. Mapping, object, colour,
 * mode and transform setters, SaveDC/RestoreDC, BeginPath/EndPath/AbortPath, IntersectClipRect and
 * OffsetClipRgn log and then forward to TCanvas, so the base's state stays current. Shape, fill,
 * transfer, text and the remaining clip and path calls only log. Numbers print in decimal and
 * colours and styles in hex. Bitmaps print as their size plus a hash of their pixels, so two logs
 * match only when the same pixels were passed. LogText spells values the same way, for building
 * expected lines.
 */
#include "RecordingCanvas.h"

#include <array>
#include <cstdio>

#include "Encoding.h"

namespace {

// "%06X" pads to at least six digits; a value above 0xFFFFFF prints more, e.g. 0x1000000 gives
// "#1000000". Sixteen bytes hold the '#', at most eight digits and the terminator.
std::string Hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "#%06X", unsigned(v));
  return buf;
}

// Taking int64_t lets unsigned 32-bit values such as options and counts print at their full value,
// never wrapping negative.
std::string Num(int64_t v) {
  return std::to_string(v);
}

// Each point is written as " x,y" with a leading space so the result appends straight after a call
// name: {(1,2),(3,4)} gives " 1,2 3,4", and an empty span gives "".
std::string Points(std::span<const TPoint> points) {
  std::string s;
  for (const TPoint& p : points) s += " " + Num(p.x) + "," + Num(p.y);
  return s;
}

// FNV-1a over the pixels the log refers to, so a changed bitmap shows in the log.
uint32_t Fnv(const TBitmap& bitmap) {
  // The 32-bit FNV offset basis; each byte is XORed in and then multiplied by the 32-bit FNV
  // prime, wrapping modulo 2^32. Pixels are taken row by row, and only the low three bytes of each
  // TColor, lowest first, so anything held above them leaves the hash unchanged.
  uint32_t h = 2166136261u;
  for (int y = 0; y < bitmap.Height(); ++y)
    for (int x = 0; x < bitmap.Width(); ++x) {
      TColor c = bitmap.Pixel(x, y);
      for (int k = 0; k < 3; ++k) h = (h ^ ((c >> (8 * k)) & 0xFF)) * 16777619u;
    }
  return h;
}

// A bitmap's size and the hash of its pixels.
std::string Size(const TBitmap& bitmap) {
  // A 4 by 2 bitmap gives "4x2 #" followed by its hash.
  return Num(bitmap.Width()) + "x" + Num(bitmap.Height()) + " " + Hex(Fnv(bitmap));
}

}  // namespace

// Left, top, right and bottom separated by spaces, e.g. "0 0 100 50"; Rectangle, clip and transfer
// lines all use this spelling.
std::string LogText(const TRect& r) {
  return Num(r.Left) + " " + Num(r.Top) + " " + Num(r.Right) + " " + Num(r.Bottom);
}

// Every field under a short key, with the face name converted from UTF-16 to UTF-8 and put in
// single quotes.
std::string LogText(const TLogFont& f) {
  return "h=" + Num(f.height) + " w=" + Num(f.width) + " esc=" + Num(f.escapement) +
         " or=" + Num(f.orientation) + " wt=" + Num(f.weight) + " i=" + Num(f.italic) +
         " u=" + Num(f.underline) + " s=" + Num(f.strikeOut) + " cs=" + Num(f.charSet) +
         " pf=" + Num(f.pitchAndFamily) + " '" + Utf16ToUtf8(f.faceName) + "'";
}

std::string LogText(const TLogPen& p) {
  // Style and colour print in hex. The dash list is appended comma-separated, e.g. "dashes=3,1",
  // and only when the pen carries dash lengths.
  std::string line = "style=" + Hex(p.style) + " width=" + Num(p.width) + " color=" + Hex(p.color);
  if (!p.dashes.empty()) {
    line += " dashes=";
    for (size_t i = 0; i < p.dashes.size(); ++i) line += (i ? "," : "") + Num(p.dashes[i]);
  }
  return line;
}

std::string LogText(const TLogBrush& b) {
  return "style=" + Num(b.style) + " color=" + Hex(b.color) + " hatch=" + Num(b.hatch);
}

void TRecordingCanvas::SetMapMode(int32_t mode) {
  // Each setter pushes its line first and then forwards, so the line is already in Log even if the
  // base call throws. The same pattern holds for the setters that follow.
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
  // Returns the base's level so that callers pairing SaveDC with RestoreDC get working levels.
  return TCanvas::SaveDC();
}

bool TRecordingCanvas::RestoreDC(int level) {
  // Logs the level exactly as passed, whether or not the base then succeeds.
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
  // Drawing calls only log; TCanvas is not called, so nothing is drawn and the base's state stays
  // as the setters left it.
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
  // The rect part appears only when a rectangle is given, and dx only when the span is non-empty.
  // Unlike the other drawing calls, this one also hands the placed text to TextDrawn.
  std::string line = "ExtTextOut " + Num(x) + " " + Num(y) + " opt=" + Num(options);
  if (rect) line += " rect=" + LogText(*rect);
  line += " '" + Utf16ToUtf8(text) + "'";
  if (!dx.empty()) {
    line += " dx=";
    for (size_t i = 0; i < dx.size(); ++i) line += (i ? "," : "") + Num(dx[i]);
  }
  Log.push_back(line);
  TextDrawn(PlaceText(x, y, text, dx, options));
}

void TRecordingCanvas::StretchDIBits(const TRect& dest, const TRect& source, const TBitmap& bitmap,
                                     uint32_t rop) {
  // The rop is left out for SRCCOPY and otherwise printed in hex, e.g. 0x008800C6 gives "
  // rop=#8800C6".
  Log.push_back("StretchDIBits " + LogText(dest) + " src=" + LogText(source) + " " + Size(bitmap) +
                (rop == SRCCOPY ? "" : " rop=" + Hex(rop)));
}

std::string LogText(const TXForm& x) {
  char buf[160];
  // %g keeps six significant digits, so transforms that differ beyond that log alike; 160 bytes
  // hold six such values.
  std::snprintf(buf, sizeof buf, "%g %g %g %g %g %g", x.eM11, x.eM12, x.eM21, x.eM22, x.eDx, x.eDy);
  return buf;
}

void TRecordingCanvas::SetWorldTransform(const TXForm& xform) {
  Log.push_back("SetWorldTransform " + LogText(xform));
  TCanvas::SetWorldTransform(xform);
}

void TRecordingCanvas::ModifyWorldTransform(const TXForm& xform, uint32_t mode) {
  Log.push_back("ModifyWorldTransform " + LogText(xform) + " mode=" + Num(mode));
  TCanvas::ModifyWorldTransform(xform, mode);
}

void TRecordingCanvas::SetPolyFillMode(int32_t mode) {
  Log.push_back("SetPolyFillMode " + Num(mode));
  TCanvas::SetPolyFillMode(mode);
}

void TRecordingCanvas::SetArcDirection(int32_t direction) {
  Log.push_back("SetArcDirection " + Num(direction));
  TCanvas::SetArcDirection(direction);
}

void TRecordingCanvas::SetROP2(int32_t mode) {
  Log.push_back("SetROP2 " + Num(mode));
  TCanvas::SetROP2(mode);
}

void TRecordingCanvas::SetBrushOrg(int32_t x, int32_t y) {
  // Written as "x,y" with a comma, unlike SetWindowOrg's space; expected lines in tests must match
  // this.
  Log.push_back("SetBrushOrg " + Num(x) + "," + Num(y));
  TCanvas::SetBrushOrg(x, y);
}

void TRecordingCanvas::SetStretchBltMode(int32_t mode) {
  Log.push_back("SetStretchBltMode " + Num(mode));
  TCanvas::SetStretchBltMode(mode);
}

void TRecordingCanvas::OffsetClipRgn(int32_t x, int32_t y) {
  Log.push_back("OffsetClipRgn " + Num(x) + "," + Num(y));
  TCanvas::OffsetClipRgn(x, y);
}

void TRecordingCanvas::ExcludeClipRect(const TRect& rect) {
  // Only logged and not forwarded, unlike IntersectClipRect, so the base's clip is left unchanged
  // by it.
  Log.push_back("ExcludeClipRect " + LogText(rect));
}

void TRecordingCanvas::ExtSelectClipRgn(std::span<const TRect> rects, int32_t mode) {
  // Each rectangle is appended in brackets; an empty list leaves just the mode.
  std::string line = "ExtSelectClipRgn mode=" + Num(mode);
  for (const TRect& r : rects) line += " [" + LogText(r) + "]";
  Log.push_back(line);
}

void TRecordingCanvas::SetMetaRgn() {
  Log.push_back("SetMetaRgn");
}

void TRecordingCanvas::BeginPath() {
  Log.push_back("BeginPath");
  TCanvas::BeginPath();
}

void TRecordingCanvas::EndPath() {
  Log.push_back("EndPath");
  TCanvas::EndPath();
}

void TRecordingCanvas::AbortPath() {
  Log.push_back("AbortPath");
  TCanvas::AbortPath();
}

void TRecordingCanvas::CloseFigure() {
  Log.push_back("CloseFigure");
}

void TRecordingCanvas::FillPath() {
  Log.push_back("FillPath");
}

void TRecordingCanvas::StrokePath() {
  Log.push_back("StrokePath");
}

void TRecordingCanvas::StrokeAndFillPath() {
  Log.push_back("StrokeAndFillPath");
}

void TRecordingCanvas::SelectClipPath(int32_t mode) {
  Log.push_back("SelectClipPath " + Num(mode));
}

void TRecordingCanvas::Chord(const TRect& rect, TPoint start, TPoint end) {
  Log.push_back("Chord " + LogText(rect) + Points(std::array{start, end}));
}

void TRecordingCanvas::Pie(const TRect& rect, TPoint start, TPoint end) {
  Log.push_back("Pie " + LogText(rect) + Points(std::array{start, end}));
}

void TRecordingCanvas::PolyPolygon(std::span<const TPoint> points,
                                   std::span<const uint32_t> counts) {
  // Counts come first, then a colon, then all points: counts {3,4} give "PolyPolygon 3 4: 0,0
  // ...".
  std::string line = "PolyPolygon";
  for (uint32_t c : counts) line += " " + Num(c);
  Log.push_back(line + ":" + Points(points));
}

void TRecordingCanvas::PolyBezier(std::span<const TPoint> points) {
  Log.push_back("PolyBezier" + Points(points));
}

void TRecordingCanvas::PatBlt(const TRect& dest, uint32_t rop) {
  // Unlike StretchDIBits, the rop is always printed, SRCCOPY included.
  Log.push_back("PatBlt " + LogText(dest) + " rop=" + Hex(rop));
}

void TRecordingCanvas::AlphaBlend(const TRect& dest, const TRect& source, const TBitmap& bitmap,
                                  uint8_t constantAlpha, bool sourceAlpha) {
  // " per-pixel" is appended only when sourceAlpha is set; the constant alpha is always printed.
  Log.push_back("AlphaBlend " + LogText(dest) + " src=" + LogText(source) + " " + Size(bitmap) +
                " alpha=" + Num(constantAlpha) + (sourceAlpha ? " per-pixel" : ""));
}

void TRecordingCanvas::TransparentBlt(const TRect& dest, const TRect& source, const TBitmap& bitmap,
                                      TColor transparent) {
  Log.push_back("TransparentBlt " + LogText(dest) + " src=" + LogText(source) + " " + Size(bitmap) +
                " key=" + Hex(transparent));
}

void TRecordingCanvas::FillRgn(std::span<const TRect> rects, const TLogBrush& brush) {
  std::string line = "FillRgn " + LogText(brush);
  for (const TRect& r : rects) line += " [" + LogText(r) + "]";
  Log.push_back(line);
}
