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
#include <map>
#include <memory>

#include "Canvas.h"
#include "EmfReader.h"

class TQtCanvas : public TCanvas {
 public:
  // device: the resolution that the metric mapping modes use, and the size in pixels.
  TQtCanvas(QPainter& painter, TDeviceInfo device);
  ~TQtCanvas() override;
  // The logical resolution and size of a paint device.
  static TDeviceInfo DeviceOf(const QPaintDevice& device);

  void IntersectClipRect(const TRect& rect) override;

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

 protected:
  void StateRestored() override { ApplyClip(); }

 private:
  QPointF Device(double x, double y) const { return {LPtoDPX(x), LPtoDPY(y)}; }
  QRectF DeviceRect(const TRect& r) const;
  QPen MakePen() const;
  QBrush MakeBrush() const;
  // Fills and outlines a path by the selected brush and pen (hatches on the background colour
  // when the background mode is opaque).
  void FillAndStroke(const QPainterPath& path);
  void ApplyClip();
  QRawFont RawFont(const std::shared_ptr<const TFontFace>& face, double pixelSize);

  QPainter& painter_;
  QTransform base_;
  bool callerClip_ = false;
  QPainterPath callerClipPath_;
  std::map<const TFontFace*, std::pair<std::shared_ptr<const TFontFace>, QRawFont>> fonts_;
};

// The painter transform that shows a metafile's frame in the target rectangle (painter
// coordinates): the metafile's device units scaled and moved onto it.
QTransform EmfFrameTransform(const TEmfHeader& header, const QRectF& target);
// Plays a metafile page into the target rectangle of a painter (preview and printer).
void DrawEmfPage(QPainter& painter, const TEmfFile& file, const QRectF& target);

// A DIB as a Qt image (32-bit RGB).
QImage ToQImage(const TBitmap& bitmap);
