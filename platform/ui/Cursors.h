#pragma once
// The program's cursors: numbered screen cursors (windows name them by number) and the
// hour-glass shown while something long loads.
#include <QCursor>

namespace Cursors {

// Screen cursors the program registers; 0 and below are the standard arrow.
enum : int { crDraggable = 1, crDragging = 2 };

// Registers cursor number id (replacing an earlier one).
void SetScreenCursor(int id, const QCursor& cursor);
// The cursor registered under id, or the arrow when there is none.
QCursor ScreenCursor(int id);
bool HasScreenCursor(int id);
// Loads a cursor picture (hot spot at the given point); false when the picture cannot be read.
bool LoadScreenCursor(int id, const QString& resource, int hotX, int hotY);

}  // namespace Cursors

// Shows the hour-glass for its lifetime; nests.
class TWaitCursor {
 public:
  TWaitCursor();
  ~TWaitCursor();
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;
};
