#include "PaperListView.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

#include "Images.h"

void PaperBackgroundDraw(QPainter& painter, const QRect& area, int offset, const QPixmap& paper) {
  if (paper.isNull() || paper.width() <= 0 || paper.height() <= 0) return;
  int y = area.top() - offset;
  // Whole tiles above the area are never visible: skip them.
  if (y < area.top()) y += (area.top() - y) / paper.height() * paper.height();
  for (; y <= area.bottom(); y += paper.height())
    for (int x = area.left(); x <= area.right(); x += paper.width())
      painter.drawPixmap(x, y, paper);
}

TPaperListView::TPaperListView(QWidget* parent) : QTreeView(parent) {
  // Rows draw over the paper: no background of their own.
  viewport()->setAutoFillBackground(false);
  QPalette p = palette();
  p.setColor(QPalette::Base, Qt::transparent);
  p.setColor(QPalette::AlternateBase, Qt::transparent);
  setPalette(p);
}

int TPaperListView::PaperOffset() const {
  if (!model() || model()->rowCount(rootIndex()) == 0) return 0;
  const QModelIndex top = indexAt(QPoint(1, 1));
  const int rowHeight = visualRect(model()->index(0, 0, rootIndex())).height();
  return top.isValid() ? top.row() * rowHeight : 0;
}

void TPaperListView::SetColumnWidths(std::vector<int> widths, std::vector<int> growing) {
  widths_ = std::move(widths);
  growing_ = std::move(growing);
  LayColumns();
}

void TPaperListView::LayColumns() {
  int total = 0, grow = 0;
  for (int w : widths_) total += w;
  for (int c : growing_)
    if (c >= 0 && size_t(c) < widths_.size()) grow += widths_[size_t(c)];
  const int extra = std::max(0, viewport()->width() - total);
  int given = 0;
  for (size_t i = 0; i < widths_.size(); ++i) {
    int width = widths_[i];
    if (grow > 0 && std::find(growing_.begin(), growing_.end(), int(i)) != growing_.end()) {
      const int share = int(int64_t(extra) * widths_[i] / grow);
      width += share;
      given += share;
    }
    setColumnWidth(int(i), width);
  }
  // Rounding leaves a few pixels: the last growing column takes them.
  if (!growing_.empty() && grow > 0 && extra > given)
    setColumnWidth(growing_.back(), columnWidth(growing_.back()) + extra - given);
}

void TPaperListView::resizeEvent(QResizeEvent* event) {
  QTreeView::resizeEvent(event);
  if (!widths_.empty()) LayColumns();
}

void TPaperListView::paintEvent(QPaintEvent* event) {
  if (frmImages) {
    QPainter painter(viewport());
    PaperBackgroundDraw(painter, viewport()->rect(), PaperOffset(), frmImages->Paper());
  }
  QTreeView::paintEvent(event);
}
