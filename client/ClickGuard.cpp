/*
 * Swallows mouse presses, releases and double clicks aimed at this window for one double-click
 * interval after the program shows it. The window's own filter watches for its Show, then an
 * application-wide filter catches mouse events until the interval passes.
 */
#include "ClickGuard.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

TClickGuard::TClickGuard(QWidget* window) : QObject(window), window_(window) {
  window->installEventFilter(this);
}

void TClickGuard::Disarm() {
  if (!armed_) return;
  armed_ = false;
  qApp->removeEventFilter(this);
}

bool TClickGuard::eventFilter(QObject* watched, QEvent* event) {
  // Spontaneous shows from the window system are ignored. Showing again while armed restarts the
  // timer without installing the application filter twice.
  if (watched == window_ && event->type() == QEvent::Show && !event->spontaneous()) {
    shown_.start();
    if (!armed_) {
      armed_ = true;
      qApp->installEventFilter(this);
    }
    return false;
  }
  if (!armed_) return false;
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
      break;
    default:
      return false;
  }
  // Disarming happens at the first mouse event after the interval. With a 400 ms interval, a click
  // at 450 ms passes and removes the application filter.
  if (shown_.elapsed() >= QApplication::doubleClickInterval()) {
    Disarm();
    return false;
  }
  auto* widget = qobject_cast<QWidget*>(watched);
  // Clicks on other top-level windows pass through.
  return widget && widget->window() == window_;
}
