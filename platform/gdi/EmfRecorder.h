#pragma once
// A canvas that records an enhanced metafile: every state change and primitive becomes its
// standard EMF record, written field by field, little-endian. A report page is such a metafile;
// the preview and the printer play it, the PDF writer converts it.
#include <optional>
#include <string>
#include <vector>

#include "Canvas.h"

class TEmfRecorder : public TCanvas {
 public:
  // reference: the device the metafile's device units belong to (pixels per inch and size;
  // a size of 0 means an A4 page at that resolution). frame: the picture frame in 0.01 mm,
  // edges inclusive; none: the bounds of what was drawn.
  explicit TEmfRecorder(TDeviceInfo reference = {}, std::optional<TRect> frame = {});

  // Closes the metafile (objects deleted, EMR_EOF, the header completed) and returns its bytes.
  // Drawing after Finish throws EInvalidGraphic.
  std::string Finish();
  // Bounds of what was drawn so far, device units, inclusive; empty (0, 0, -1, -1) when none.
  TRect Bounds() const;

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
  void SetMiterLimit(double limit) override;
  void SetROP2(int32_t mode) override;
  void SetBrushOrg(int32_t x, int32_t y) override;
  void SetStretchBltMode(int32_t mode) override;
  void IntersectClipRect(const TRect& rect) override;
  void ExcludeClipRect(const TRect& rect) override;
  void ExtSelectClipRgn(std::span<const TRect> rects, int32_t mode) override;
  void OffsetClipRgn(int32_t x, int32_t y) override;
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
  void PolyPolyline(std::span<const TPoint> points, std::span<const uint32_t> counts) override;
  void PolyBezier(std::span<const TPoint> points) override;
  void PolylineTo(std::span<const TPoint> points) override;
  void PolyBezierTo(std::span<const TPoint> points) override;
  void ExtTextOut(int32_t x, int32_t y, uint32_t options, const TRect* rect,
                  std::u16string_view text, std::span<const int32_t> dx = {}) override;
  void StretchDIBits(const TRect& dest, const TRect& source, const TBitmap& bitmap,
                     uint32_t rop = SRCCOPY) override;
  void PatBlt(const TRect& dest, uint32_t rop) override;
  void AlphaBlend(const TRect& dest, const TRect& source, const TBitmap& bitmap,
                  uint8_t constantAlpha, bool sourceAlpha) override;
  void TransparentBlt(const TRect& dest, const TRect& source, const TBitmap& bitmap,
                      TColor transparent) override;
  void FillRgn(std::span<const TRect> rects, const TLogBrush& brush) override;

 private:
  enum class TKind { Pen, Brush, Font };
  struct TObject {
    TKind kind = TKind::Pen;
    TLogPen pen;
    TLogBrush brush;
    TLogFont font;
    int refs = 0;  // the selection and each save level that holds it
    bool live = false;
  };
  struct TSelection {
    uint32_t pen = 0, brush = 0, font = 0;  // 0: the context's default object
  };

  void Record(uint32_t type, const std::string& body);
  // The handle of a live object of that value, made (and recorded) when there is none.
  uint32_t Create(TKind kind, const TObject& value);
  void Select(TKind kind, const TObject& value);
  // A poly record (points, or counts and points), 16-bit when every point fits.
  void RecordPoly(uint32_t type16, uint32_t type32, std::span<const TPoint> points,
                  std::span<const uint32_t> counts = {}, bool withCounts = false);
  void RecordBox(uint32_t type, const TRect& rect, std::span<const TPoint> points);
  // A bitmap record: the fixed fields in front, then the DIB of the source pixels.
  void RecordBitmap(uint32_t type, const TRect& dest, const TRect& source, const TBitmap& bitmap,
                    uint32_t ropOrBlend);
  std::string RegionData(std::span<const TRect> rects) const;
  uint32_t& Selected(TKind kind);
  void Release(uint32_t handle);
  void AddBounds(double l, double t, double r, double b);
  void AddBounds(const TRect& logical, double inflate);
  void AddPointBounds(std::span<const TPoint> points);
  double PenInflate() const;
  void CheckOpen() const;

  TDeviceInfo reference_;
  std::optional<TRect> frame_;
  std::string body_;  // every record after the header
  uint32_t records_ = 0;
  std::vector<TObject> objects_;  // by handle; 0 unused
  TSelection selected_;
  std::vector<TSelection> saved_;
  bool haveBounds_ = false;
  double boundsL_ = 0, boundsT_ = 0, boundsR_ = 0, boundsB_ = 0;
  bool finished_ = false;
};

// The LOGFONTW fields of a logical font, 92 bytes.
void PutLogFont(std::string& out, const TLogFont& font);
// A bitmap as a BITMAPINFO (header and colour table) and its bottom-up rows; 16-bit bitmaps are
// written as 24-bit.
void PutDib(std::string& bitmapInfo, std::string& bits, const TBitmap& bitmap);
