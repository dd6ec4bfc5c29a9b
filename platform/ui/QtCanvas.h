#pragma once
// The canvas on a QPainter: screen widgets, images and printers. It draws in the painter's
// coordinates as they were when the canvas was made (so a caller can scale the painter to zoom a
// page), places text exactly as every other canvas does, and draws the glyphs from the same font
// files the font service measured, so lines break alike on screen, paper and in the PDF.
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QRectF>
#include <QTransform>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "Canvas.h"
#include "EmfReader.h"

class TQtCanvas : public TCanvas {
 public:
  // device: the resolution that the metric mapping modes use, and the size in pixels.
  TQtCanvas(QPainter& painter, TDeviceInfo device);
  ~TQtCanvas() override;
  // The logical resolution and size of a paint device.
  static TDeviceInfo DeviceOf(const QPaintDevice& device);

  int SaveDC() override;
  void IntersectClipRect(const TRect& rect) override;
  void ExcludeClipRect(const TRect& rect) override;
  void ExtSelectClipRgn(std::span<const TRect> rects, int32_t mode) override;
  void OffsetClipRgn(int32_t x, int32_t y) override;
  void SetMetaRgn() override;
  void BeginPath() override;
  void AbortPath() override;
  void CloseFigure() override;
  void FillPath() override;
  void StrokePath() override;
  void StrokeAndFillPath() override;
  void SelectClipPath(int32_t mode) override;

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

 protected:
  void StateRestored() override;

 private:
  // Logical units to the canvas's device units (world transform, then mapping), kept within
  // what Qt's rasteriser takes.
  QTransform Xf() const;
  QPointF Device(double x, double y) const;
  QPen MakePen() const;
  QBrush MakeBrush(const TLogBrush& b) const;
  // A shape in logical units: added to the open path, or filled and outlined on the device.
  void Shape(const QPainterPath& logical, bool fill);
  // Fills and outlines a device path by the selected brush and pen (hatches on the background
  // colour when the background mode is opaque).
  void FillAndStroke(const QPainterPath& device, bool fill, bool stroke);
  // Fills a device path with a colour; a rectangle along the painter's axes to whole pixels.
  void FillPixels(const QPainterPath& device, const QColor& colour);
  // Paints a colour of the pen or brush through the mix mode in force: paint draws with the
  // colour it is given, under the composition that combines it with what lies there.
  void Mixed(TColor color, const std::function<void(const QColor&)>& paint);
  // Whether the device combines pixels by raster operations (images, screens; not printers).
  bool RasterOps() const;
  // Combines the clip with an area in device units.
  void Combine(const QPainterPath& area, int32_t mode);
  void ApplyClip();
  // An image placed on the logical destination rectangle through the whole transform.
  void DrawImage(const TRect& dest, const QImage& image,
                 QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver,
                 double opacity = 1);
  // The source pixels of a bitmap as an image; null when the rectangle holds none.
  QImage SourceImage(const TBitmap& bitmap, const TRect& source, QImage::Format format) const;
  // Continues the figure of the open path from the current position.
  void PathFrom();
  QRawFont RawFont(const std::shared_ptr<const TFontFace>& face, double pixelSize);

  QPainter& painter_;
  QTransform base_;
  bool callerClip_ = false;
  QPainterPath callerClipPath_;
  // The clip and the bound it stays within, device units; none: the whole device.
  std::optional<QPainterPath> clip_, meta_;
  std::vector<std::pair<std::optional<QPainterPath>, std::optional<QPainterPath>>> savedClips_;
  QPainterPath path_;  // device units
  bool figureOpen_ = false;
  std::map<const TFontFace*, std::pair<std::shared_ptr<const TFontFace>, QRawFont>> fonts_;
};

// The painter transform that shows a metafile's frame in the target rectangle (painter
// coordinates): the metafile's device units scaled and moved onto it.
QTransform EmfFrameTransform(const TEmfHeader& header, const QRectF& target);
// Plays a metafile page into the target rectangle of a painter (preview and printer).
void DrawEmfPage(QPainter& painter, const TEmfFile& file, const QRectF& target);
// A report page as the preview shows it: white paper, smoothed edges, the page's drawing.
void DrawPreviewPage(QPainter& painter, const TEmfFile& file, const QRectF& paper);

// A DIB as a Qt image (32-bit RGB).
QImage ToQImage(const TBitmap& bitmap);
