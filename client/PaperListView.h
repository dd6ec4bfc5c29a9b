#pragma once
// A list view in report style that draws the shared paper picture behind its rows, scrolling
// with them.
#include <QPixmap>
#include <QRect>
#include <QTreeView>

class QPainter;

// Tiles paper over area, its first row of tiles starting offset pixels above the area's top.
void PaperBackgroundDraw(QPainter& painter, const QRect& area, int offset, const QPixmap& paper);

class TPaperListView : public QTreeView {
  Q_OBJECT
 public:
  explicit TPaperListView(QWidget* parent = nullptr);
  // The pixels the paper is shifted up by: the topmost visible row times the height of a row.
  int PaperOffset() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};
