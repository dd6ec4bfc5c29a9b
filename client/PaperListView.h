#pragma once
// A list view in report style that draws the shared paper picture behind its rows, scrolling
// with them.
#include <QPixmap>
#include <QRect>
#include <QTreeView>
#include <vector>

class QPainter;

// Tiles paper over area, its first row of tiles starting offset pixels above the area's top.
void PaperBackgroundDraw(QPainter& painter, const QRect& area, int offset, const QPixmap& paper);

class TPaperListView : public QTreeView {
  Q_OBJECT
 public:
  explicit TPaperListView(QWidget* parent = nullptr);
  // The pixels the paper is shifted up by: the topmost visible row times the height of a row.
  int PaperOffset() const;
  // The columns' widths at the window's design size. A column that does not grow widens to
  // its longest entry and its caption. Width the list gains beyond their sum goes to the
  // growing columns in proportion to their widths, so a maximised window shows whole names; a
  // narrower list keeps the widths and scrolls.
  void SetColumnWidths(std::vector<int> widths, std::vector<int> growing);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void LayColumns();
  // The width the column's longest entry and its caption need.
  int ContentWidth(int column) const;
  // The paper cut or stretched to one row, its rule along the row's bottom edge, so the
  // ruling runs between the rows and never through their text.
  QPixmap RowPaper(const QPixmap& paper, int rowHeight);
  std::vector<int> widths_, growing_;
  QPixmap rowPaper_;
  qint64 rowPaperKey_ = 0;
  int rowPaperHeight_ = 0;
};
