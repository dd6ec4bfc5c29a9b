#pragma once
// The report framework's page view for a preview window.
#include <QScrollArea>
#include <memory>

class QPainter;
class TEmfFile;
class TQRPrinter;

// The page view: the current page of a report printer at a zoom in percent, where 100 shows the
// paper at its physical size on the screen.
class TQRPreview : public QScrollArea {
  Q_OBJECT
 public:
  explicit TQRPreview(QWidget* parent = nullptr);
  ~TQRPreview() override;

  void SetQRPrinter(TQRPrinter* printer);
  TQRPrinter* QRPrinter() const { return printer_; }
  int PageNumber() const { return pageNumber_; }
  // Clamped to the pages there are (1 when there are none).
  void SetPageNumber(int page);
  int Zoom() const { return zoom_; }
  void SetZoom(int percent);
  void ZoomToFit();
  void ZoomToWidth();
  // The size of the current page at 100 %, screen pixels.
  QSize PageSize100() const;
  // Lays the page image out again for the view's size (zoom modes follow it).
  void UpdateImage();
  // The current page as shown, at the current zoom.
  QImage PageImage() const;
  // The page widget's offset of the paper inside it.
  static constexpr int kMargin = 8;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  enum class TZoomMode { Fixed, Fit, Width };
  friend class TQRPageWidget;
  void Paint(QPainter& painter) const;
  const TEmfFile* CurrentFile() const;
  void ApplyZoom();

  TQRPrinter* printer_ = nullptr;
  int pageNumber_ = 1;
  int zoom_ = 100;
  TZoomMode mode_ = TZoomMode::Fixed;
  QWidget* page_;
  mutable int cachedPage_ = 0;
  mutable std::unique_ptr<TEmfFile> cached_;
};
