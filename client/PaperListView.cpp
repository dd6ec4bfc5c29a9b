#include "PaperListView.h"

#include <QPaintEvent>
#include <QPainter>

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

void TPaperListView::paintEvent(QPaintEvent* event) {
  if (frmImages) {
    QPainter painter(viewport());
    PaperBackgroundDraw(painter, viewport()->rect(), PaperOffset(), frmImages->Paper());
  }
  QTreeView::paintEvent(event);
}
