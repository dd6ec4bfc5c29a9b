#pragma once
// A canvas that draws nothing and logs every call as one line of text, for tests that compare
// what a page asked of its device (a played metafile against the calls that recorded it).
#include <string>
#include <vector>

#include "Canvas.h"

class TRecordingCanvas : public TCanvas {
 public:
  using TCanvas::TCanvas;

  std::vector<std::string> Log;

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
  void IntersectClipRect(const TRect& rect) override;
  int SaveDC() override;
  bool RestoreDC(int level) override;

  void MoveTo(int32_t x, int32_t y) override;
  void LineTo(int32_t x, int32_t y) override;
  void Polyline(std::span<const TPoint> points) override;
  void Polygon(std::span<const TPoint> points) override;
  void Rectangle(const TRect& rect) override;
  void RoundRect(const TRect& rect, TSize corner) override;
  void Ellipse(const TRect& rect) override;
  void Arc(const TRect& rect, TPoint start, TPoint end) override;
  void ExtTextOut(int32_t x, int32_t y, uint32_t options, const TRect* rect,
                  std::u16string_view text, std::span<const int32_t> dx = {}) override;
  void StretchDIBits(const TRect& dest, const TRect& source, const TBitmap& bitmap) override;
};

// The log's spelling of the values, for tests that build expected lines.
std::string LogText(const TRect& r);
std::string LogText(const TLogFont& f);
std::string LogText(const TLogPen& p);
std::string LogText(const TLogBrush& b);
