#pragma once
// A window opened by a click sits under the pointer at once: the second click of a double click
// on the button that opened it would land on whatever button of the new window lies there. The
// guard lets a window take no mouse button for the double-click interval after it is shown.
#include <QElapsedTimer>
#include <QObject>

class QWidget;

class TClickGuard : public QObject {
 public:
  // Watches window (and is owned by it) from now on, at every show.
  explicit TClickGuard(QWidget* window);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Disarm();
  QWidget* window_;
  QElapsedTimer shown_;
  bool armed_ = false;
};
