/*
 * Declares a TCanvas subclass whose overrides each append one line to a public log, and the
 * LogText helpers that spell values as that log does. Setters, save/restore and path
 * begin/end/abort pass through to the base after logging. Drawing, fill, transfer and the other
 * clip calls stop at the log.
 */
#pragma once
// A canvas that draws nothing and logs every call as one line of text, for tests that compare
// what a page asked of its device (a played metafile against the calls that recorded it).
#include <string>
#include <vector>

#include "Canvas.h"

class TRecordingCanvas : public TCanvas {
 public:
  using TCanvas::TCanvas;

  // Grows by one string per overridden call, in call order. It is public, so tests read or clear
  // it directly.
  std::vector<std::string> Log;

  // Overrides up to RestoreDC change device state; most of them also forward to TCanvas, except
  // ExcludeClipRect, ExtSelectClipRgn, SetMetaRgn, CloseFigure, the path fills and strokes, and
  // SelectClipPath.
  void SetMapMode(int32_t mode) override;
  void SetWindowOrg(int32_t x, int32_t y) override;
  void SetWindowExt(int32_t cx, int32_t cy) override;
  void SetViewportOrg(int32_t x, int32_t y) override;
  void SetViewportExt(int32_t cx, int32_t cy) override;
  void SetFont(const TLogFont& font) override;
  void SetPen(const TLogPen& pen) override;
  void SetBrush(const TLogBrush& brush) override;
  void SetTextColor(TColor color) override;
  void SetBkColor(TColor color) override;
  void SetBkMode(int32_t mode) override;
  void SetTextAlign(uint32_t align) override;
  void SetWorldTransform(const TXForm& xform) override;
  void ModifyWorldTransform(const TXForm& xform, uint32_t mode) override;
  void SetPolyFillMode(int32_t mode) override;
  void SetArcDirection(int32_t direction) override;
  void SetROP2(int32_t mode) override;
  void SetBrushOrg(int32_t x, int32_t y) override;
  void SetStretchBltMode(int32_t mode) override;
  void IntersectClipRect(const TRect& rect) override;
  void ExcludeClipRect(const TRect& rect) override;
  void OffsetClipRgn(int32_t x, int32_t y) override;
  void ExtSelectClipRgn(std::span<const TRect> rects, int32_t mode) override;
  void SetMetaRgn() override;
  void BeginPath() override;
  void EndPath() override;
  void AbortPath() override;
  void CloseFigure() override;
  void FillPath() override;
  void StrokePath() override;
  void StrokeAndFillPath() override;
  void SelectClipPath(int32_t mode) override;
  int SaveDC() override;
  bool RestoreDC(int level) override;

  // From here on the calls draw and are only logged, except that ExtTextOut also reports its
  // placed text.
  void MoveTo(int32_t x, int32_t y) override;
  void LineTo(int32_t x, int32_t y) override;
  void Polyline(std::span<const TPoint> points) override;
  void Polygon(std::span<const TPoint> points) override;
  void Rectangle(const TRect& rect) override;
  void RoundRect(const TRect& rect, TSize corner) override;
  void Ellipse(const TRect& rect) override;
  void Arc(const TRect& rect, TPoint start, TPoint end) override;
  void Chord(const TRect& rect, TPoint start, TPoint end) override;
  void Pie(const TRect& rect, TPoint start, TPoint end) override;
  void PolyPolygon(std::span<const TPoint> points, std::span<const uint32_t> counts) override;
  void PolyBezier(std::span<const TPoint> points) override;
  // With dx left at its default, the line carries no "dx=" part.
  void ExtTextOut(int32_t x, int32_t y, uint32_t options, const TRect* rect,
                  std::u16string_view text, std::span<const int32_t> dx = {}) override;
  // With the default rop, the line carries no "rop=" part.
  void StretchDIBits(const TRect& dest, const TRect& source, const TBitmap& bitmap,
                     uint32_t rop = SRCCOPY) override;
  void PatBlt(const TRect& dest, uint32_t rop) override;
  void AlphaBlend(const TRect& dest, const TRect& source, const TBitmap& bitmap,
                  uint8_t constantAlpha, bool sourceAlpha) override;
  void TransparentBlt(const TRect& dest, const TRect& source, const TBitmap& bitmap,
                      TColor transparent) override;
  void FillRgn(std::span<const TRect> rects, const TLogBrush& brush) override;
};

// The log's spelling of the values, for tests that build expected lines.
std::string LogText(const TRect& r);
std::string LogText(const TLogFont& f);
std::string LogText(const TLogPen& p);
std::string LogText(const TLogBrush& b);
// Six %g values separated by spaces, in the order eM11, eM12, eM21, eM22, eDx, eDy.
std::string LogText(const TXForm& x);
