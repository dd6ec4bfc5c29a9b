/*
 * Shows one page of a report printer inside a scroll area. A child page widget holds the paper
 * plus a margin, and its paint events call back into the view. Each page is parsed from the
 * printer's bytes into an EMF file, which is cached until the page number or the printer changes.
 * Zoom is either a fixed percent or recomputed from the viewport in fit or width mode. UpdateImage
 * derives that zoom and ApplyZoom then resizes the page widget from the page's physical size, so a
 * page change must go through UpdateImage to pick up a different paper size.
 */
#include "QRPreview.h"

#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

#include "EmfReader.h"
#include "QRPrinter.h"
#include "QtCanvas.h"

// The paper with a margin around it; painting is the view's.
class TQRPageWidget : public QWidget {
 public:
  // Holds a reference, so the view must outlive this widget; the scroll area takes ownership of it
  // through setWidget.
  explicit TQRPageWidget(TQRPreview& view) : view_(view) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    view_.Paint(painter);
  }

 private:
  TQRPreview& view_;
};

namespace {
// A4 until the first page is there.
constexpr int kDefaultFrameWidth = 21000, kDefaultFrameHeight = 29700;  // 0.01 mm
constexpr int kMinZoom = 10, kMaxZoom = 400;
}  // namespace

TQRPreview::TQRPreview(QWidget* parent) : QScrollArea(parent), page_(new TQRPageWidget(*this)) {
  setWidget(page_);
  // Not resizable: ApplyZoom sets the widget's size from the zoom, and the scroll bars appear once
  // that size exceeds the viewport.
  setWidgetResizable(false);
  setAlignment(Qt::AlignCenter);
  setBackgroundRole(QPalette::Dark);
  horizontalScrollBar()->setTracking(true);
  verticalScrollBar()->setTracking(true);
  // Sizes the page from the default A4 frame, because there is no printer yet.
  ApplyZoom();
}

TQRPreview::~TQRPreview() = default;

void TQRPreview::SetQRPrinter(TQRPrinter* printer) {
  printer_ = printer;
  // The cache is dropped because another printer can have a different page at the same number.
  cached_.reset();
  cachedPage_ = 0;
  pageNumber_ = 1;
  UpdateImage();
}

void TQRPreview::SetPageNumber(int page) {
  const int count = printer_ ? printer_->PageCount() : 0;
  // The upper bound is max(count, 1) so that a printer with no pages still clamps to page 1;
  // std::clamp requires the low bound not to exceed the high one.
  pageNumber_ = std::clamp(page, 1, std::max(count, 1));
  UpdateImage();
}

void TQRPreview::SetZoom(int percent) {
  mode_ = TZoomMode::Fixed;
  zoom_ = std::clamp(percent, kMinZoom, kMaxZoom);
  ApplyZoom();
}

void TQRPreview::ZoomToFit() {
  mode_ = TZoomMode::Fit;
  UpdateImage();
}

void TQRPreview::ZoomToWidth() {
  mode_ = TZoomMode::Width;
  UpdateImage();
}

const TEmfFile* TQRPreview::CurrentFile() const {
  if (!printer_ || pageNumber_ > printer_->PageCount()) return nullptr;
  // The cache is keyed on the page number alone. A page that failed to parse leaves cached_ null,
  // so it is tried again on every call until it reads.
  if (cachedPage_ != pageNumber_ || !cached_) {
    cached_.reset();
    cachedPage_ = pageNumber_;
    try {
      cached_ = std::make_unique<TEmfFile>(printer_->PageBytes(pageNumber_));
    } catch (const std::exception&) {
      // A page that does not read shows as blank paper.
    }
  }
  return cached_.get();
}

QSize TQRPreview::PageSize100() const {
  int w = kDefaultFrameWidth, h = kDefaultFrameHeight;
  if (const TEmfFile* file = CurrentFile()) {
    const TRect& f = file->Header().frame;
    // The frame is inclusive and in 0.01 mm units, hence the +1; 2540 hundredths of a millimetre
    // make an inch. Example: a frame 21000 wide at 96 dpi gives 21000 * 96 / 2540 ≈ 793.7, rounded
    // to 794 pixels.
    w = f.Right - f.Left + 1;
    h = f.Bottom - f.Top + 1;
  }
  const double dpiX = page_->logicalDpiX(), dpiY = page_->logicalDpiY();
  return {std::max(1, int(std::lround(w * dpiX / 2540.0))),
          std::max(1, int(std::lround(h * dpiY / 2540.0)))};
}

void TQRPreview::UpdateImage() {
  const QSize paper = PageSize100();
  // maximumViewportSize is the room with no scroll bars shown; the margin on each side is
  // subtracted from it.
  const QSize room = maximumViewportSize() - QSize(2 * kMargin, 2 * kMargin);
  if (mode_ == TZoomMode::Width) {
    // Leave room for the vertical scroll bar a page taller than the view brings.
    const int width = room.width() - verticalScrollBar()->sizeHint().width();
    // Example: room 800 wide, a 17-pixel scroll bar and paper 794 wide give 783 * 100 / 794 =
    // 98.6, truncated to 98 %.
    zoom_ = std::clamp(int(width * 100.0 / paper.width()), kMinZoom, kMaxZoom);
  } else if (mode_ == TZoomMode::Fit) {
    // The smaller of the two ratios, so the whole page fits in both directions before clamping.
    zoom_ = std::clamp(
        int(std::min(room.width() * 100.0 / paper.width(), room.height() * 100.0 / paper.height())),
        kMinZoom, kMaxZoom);
  }
  ApplyZoom();
}

void TQRPreview::ApplyZoom() {
  const QSize paper = PageSize100();
  const int w = int(std::lround(paper.width() * zoom_ / 100.0));
  const int h = int(std::lround(paper.height() * zoom_ / 100.0));
  page_->resize(w + 2 * kMargin, h + 2 * kMargin);
  page_->update();
}

void TQRPreview::Paint(QPainter& painter) const {
  // The paper rectangle is derived from the widget's current size, so it always matches what
  // ApplyZoom last set.
  const QRectF paper(kMargin, kMargin, page_->width() - 2 * kMargin, page_->height() - 2 * kMargin);
  painter.fillRect(paper, Qt::white);
  painter.setPen(Qt::black);
  painter.drawRect(paper.adjusted(-1, -1, 0, 0));
  if (const TEmfFile* file = CurrentFile()) {
    // Clipped so that records reaching outside the frame cannot draw over the margin.
    painter.setClipRect(paper);
    try {
      DrawPreviewPage(painter, *file, paper);
    } catch (const std::exception&) {
      // What was drawn before a bad record stays; a paint event has no one to report to.
    }
  }
}

QImage TQRPreview::PageImage() const {
  // Uses the same Paint as the screen, so the image holds the gray margin around the white paper.
  QImage image(page_->size(), QImage::Format_RGB32);
  image.fill(Qt::gray);
  QPainter painter(&image);
  Paint(painter);
  return image;
}

void TQRPreview::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  // In fixed mode a resize keeps the zoom; the fit and width modes recompute it for the new room.
  if (mode_ != TZoomMode::Fixed) UpdateImage();
}
