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
  // The columns' widths at the window's design size. Width the list gains beyond their sum goes
  // to the growing columns in proportion to their widths, so a maximised window shows whole
  // names; a narrower list keeps the widths and scrolls.
  void SetColumnWidths(std::vector<int> widths, std::vector<int> growing);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void LayColumns();
  std::vector<int> widths_, growing_;
};
