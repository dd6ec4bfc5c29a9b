/*
 * Draws the shared ruled paper behind a tree view's rows and lays out its columns to fill the
 * view. At each paint, RowPaper reshapes the paper so that one tile is one row high, caching the
 * tile per picture and row height. PaperBackgroundDraw then tiles it over the viewport, shifted up
 * by PaperOffset, so each rule stays under its row while the list scrolls. SetColumnWidths stores
 * the design widths and hooks the model's change signals to LayColumns, which resizeEvent also
 * calls.
 */
#include "PaperListView.h"

#include <QHeaderView>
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
  // Every row is taken to be as tall as the first, so the offset is the top row's number times
  // that height; a point below the last row finds no index and gives 0.
  const int rowHeight = visualRect(model()->index(0, 0, rootIndex())).height();
  return top.isValid() ? top.row() * rowHeight : 0;
}

void TPaperListView::SetColumnWidths(std::vector<int> widths, std::vector<int> growing) {
  widths_ = std::move(widths);
  growing_ = std::move(growing);
  if (QAbstractItemModel* rows = model()) {
    // Entries come and go after the widths are set: the fixed columns follow them.
    connect(rows, &QAbstractItemModel::modelReset, this, &TPaperListView::LayColumns,
            Qt::UniqueConnection);
    connect(rows, &QAbstractItemModel::layoutChanged, this, &TPaperListView::LayColumns,
            Qt::UniqueConnection);
    connect(rows, &QAbstractItemModel::rowsInserted, this, &TPaperListView::LayColumns,
            Qt::UniqueConnection);
    connect(rows, &QAbstractItemModel::dataChanged, this, &TPaperListView::LayColumns,
            Qt::UniqueConnection);
  }
  LayColumns();
}

int TPaperListView::ContentWidth(int column) const {
  const QAbstractItemModel* rows = model();
  int width = header()->sectionSizeHint(column);
  if (!rows) return width;
  // Enough rows for any list the windows show; a longer one is measured by its head.
  const int count = std::min(rows->rowCount(rootIndex()), 5000);
  for (int r = 0; r < count; ++r)
    width = std::max(width, sizeHintForIndex(rows->index(r, column, rootIndex())).width());
  return width;
}

void TPaperListView::LayColumns() {
  auto grows = [this](size_t i) {
    return std::find(growing_.begin(), growing_.end(), int(i)) != growing_.end();
  };
  int total = 0, grow = 0;
  std::vector<int> widths(widths_.size());
  for (size_t i = 0; i < widths_.size(); ++i) {
    // A growing column starts from its design width alone; a fixed one takes the larger of its
    // design width and ContentWidth.
    widths[i] = grows(i) ? widths_[i] : std::max(widths_[i], ContentWidth(int(i)));
    total += widths[i];
    // grow sums the design widths of the growing columns and is the divisor of each share below.
    if (grows(i)) grow += widths_[i];
  }
  // When the viewport is narrower than the total, extra is 0, nothing is added, and the view
  // scrolls sideways.
  const int extra = std::max(0, viewport()->width() - total);
  int given = 0;
  for (size_t i = 0; i < widths_.size(); ++i) {
    if (grow > 0 && grows(i)) {
      // Example: growing design widths 100 and 200 (grow 300) with extra 100 give shares 33 and
      // 66, so given is 99 and the last listed growing column takes the remaining pixel. The
      // 64-bit product keeps extra times width from overflowing int.
      const int share = int(int64_t(extra) * widths_[i] / grow);
      widths[i] += share;
      given += share;
    }
    setColumnWidth(int(i), widths[i]);
  }
  // Rounding leaves a few pixels: the last growing column takes them.
  if (!growing_.empty() && grow > 0 && extra > given)
    setColumnWidth(growing_.back(), columnWidth(growing_.back()) + extra - given);
}

void TPaperListView::resizeEvent(QResizeEvent* event) {
  QTreeView::resizeEvent(event);
  // Before SetColumnWidths there are no widths to lay, and the columns keep their current sizes.
  if (!widths_.empty()) LayColumns();
}

QPixmap TPaperListView::RowPaper(const QPixmap& paper, int rowHeight) {
  // A picture or row under two pixels high leaves no room to split body from rule, so the picture
  // is used as it is; this covers an empty list, whose row height is 0.
  if (paper.isNull() || paper.height() < 2 || rowHeight < 2) return paper;
  // cacheKey changes when the pixmap's content does, so a new paper or a new row height rebuilds
  // the tile; otherwise the cached one is returned.
  if (rowPaperKey_ == paper.cacheKey() && rowPaperHeight_ == rowHeight) return rowPaper_;
  const int body = paper.height() - 1;  // the picture's last line is its rule
  QPixmap tile(paper.width(), rowHeight);
  tile.fill(Qt::transparent);
  QPainter painter(&tile);
  painter.drawPixmap(QRect(0, 0, paper.width(), rowHeight - 1), paper,
                     QRect(0, 0, paper.width(), std::min(body, rowHeight - 1)));
  painter.drawPixmap(QRect(0, rowHeight - 1, paper.width(), 1), paper,
                     QRect(0, body, paper.width(), 1));
  painter.end();
  rowPaper_ = tile;
  rowPaperKey_ = paper.cacheKey();
  rowPaperHeight_ = rowHeight;
  return rowPaper_;
}

void TPaperListView::paintEvent(QPaintEvent* event) {
  // With no holder yet, the view paints as a plain tree view.
  if (frmImages) {
    QPainter painter(viewport());
    const QAbstractItemModel* rows = model();
    const int rowHeight = rows && rows->rowCount(rootIndex()) > 0
                              ? visualRect(rows->index(0, 0, rootIndex())).height()
                              : 0;
    PaperBackgroundDraw(painter, viewport()->rect(), PaperOffset(),
                        RowPaper(frmImages->Paper(), rowHeight));
  }
  // The base paint comes after the paper, so the rows' transparent backgrounds let it show
  // through.
  QTreeView::paintEvent(event);
}
