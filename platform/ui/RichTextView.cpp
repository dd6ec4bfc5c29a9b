/*
 * Lays out and draws a rich document in a widget through the QPainter canvas. Pixel sizes become
 * twips (1440 per inch) for the layout, and the layout's height comes back as whole pixels,
 * rounded up. The height is cached by document, stamp and width, so a change to any of them lays
 * the text out again.
 */
#include "RichTextView.h"

#include <QPaintEvent>
#include <QPainter>
#include <cmath>

#include "QtCanvas.h"
#include "RichLayout.h"

namespace {

// A dpi below 1 counts as 1; 96 px at 96 dpi gives 1440 twips.
int32_t PixelsToTwips(int px, int dpi) {
  return int32_t(std::lround(double(px) * 1440.0 / std::max(1, dpi)));
}

}  // namespace

TRichTextView::TRichTextView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void TRichTextView::SetDocument(const TRichDocument* document) {
  document_ = document;
  updateGeometry();
  update();
}

int TRichTextView::TextHeightFor(int width) const {
  if (!document_) return 0;
  const int dpi = logicalDpiY();
  // Layouts ask again and again for the same width: the text is laid out once for it.
  const int32_t twipsWide = PixelsToTwips(width, logicalDpiX());
  if (measured_.document != document_ || measured_.stamp != document_->Stamp() ||
      measured_.width != twipsWide)
    measured_ = {document_, document_->Stamp(), twipsWide, TextHeight(*document_, twipsWide)};
  // 1500 twips at 96 dpi gives 100 pixels.
  return int(std::ceil(double(measured_.height) * dpi / 1440.0));
}

void TRichTextView::Paint(QPainter& painter, const TRichDocument& document, const QRect& area,
                          int dpi) {
  TQtCanvas canvas(painter, TDeviceInfo{dpi, dpi, area.right() + 1, area.bottom() + 1});
  TFormatRange range;
  range.canvas = &canvas;
  // QRect's right and bottom are inclusive, hence the +1: pixels 0 to 99 at 96 dpi become 0 to
  // 1500 twips.
  range.rc = TRect{PixelsToTwips(area.left(), dpi), PixelsToTwips(area.top(), dpi),
                   PixelsToTwips(area.right() + 1, dpi), PixelsToTwips(area.bottom() + 1, dpi)};
  range.rcPage = range.rc;
  range.pageBreaks = false;  // a window shows all of its text
  FormatRange(document, range, true);
}

void TRichTextView::paintEvent(QPaintEvent*) {
  if (!document_) return;
  QPainter painter(this);
  // The horizontal dpi serves both axes here, while TextHeightFor converts heights by the vertical
  // one.
  Paint(painter, *document_, rect(), logicalDpiX());
}
