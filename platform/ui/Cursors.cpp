/*
 * Keeps numbered cursors in one process-wide map, created on first use; an unregistered number
 * gives the arrow. TWaitCursor pushes onto Qt's override-cursor stack and pops in its destructor,
 * so nested waits undo in order.
 */
#include "Cursors.h"

#include <QApplication>
#include <QPixmap>
#include <map>

namespace {
std::map<int, QCursor>& Registered() {
  static std::map<int, QCursor> cursors;
  return cursors;
}
}  // namespace

namespace Cursors {

void SetScreenCursor(int id, const QCursor& cursor) {
  Registered()[id] = cursor;
}

QCursor ScreenCursor(int id) {
  const auto it = Registered().find(id);
  return it == Registered().end() ? QCursor(Qt::ArrowCursor) : it->second;
}

bool HasScreenCursor(int id) {
  return Registered().count(id) != 0;
}

bool LoadScreenCursor(int id, const QString& resource, int hotX, int hotY) {
  QPixmap picture(resource);
  // When the picture cannot be read, any earlier cursor under id stays registered.
  if (picture.isNull()) return false;
  SetScreenCursor(id, QCursor(picture, hotX, hotY));
  return true;
}

}  // namespace Cursors

TWaitCursor::TWaitCursor() {
  QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

TWaitCursor::~TWaitCursor() {
  QApplication::restoreOverrideCursor();
}
