// Opens the preview window of a three-page report on the display's own platform (a real X
// server with a window manager), waits until the window manager has framed it, and prints the
// geometry it ended with, in screen pixels:
//   area X Y W H     the screen's work area
//   frame X Y W H    the window with its frame and title bar
//   status X Y W H   the status bar ("Page n of m", progress)
// Exits 1 when the window never got a frame within 10 s.
#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QStatusBar>
#include <QThread>
#include <QWindow>
#include <cstdio>

#include "PreviewPages.h"
#include "QRCustPreview.h"
#include "QuickRpt.h"

namespace {

void Print(const char* what, const QRect& r) {
  std::printf("%s %d %d %d %d\n", what, r.x(), r.y(), r.width(), r.height());
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  TQuickRep report;
  RecordPages(report.QRPrinter());
  TQRKVPreview* window = TQRKVPreview::CreatePreview(nullptr, report.QRPrinter());
  window->setAttribute(Qt::WA_DeleteOnClose, false);
  window->show();
  // The frame arrives from the window manager some time after the window is mapped; then the
  // geometry settles.
  QElapsedTimer clock;
  clock.start();
  QRect last;
  qint64 stableSince = -1;
  while (clock.elapsed() < 10000) {
    QApplication::processEvents(QEventLoop::AllEvents, 50);
    QThread::msleep(20);
    const QRect frame = window->frameGeometry();
    const bool framed = window->windowHandle() && !window->windowHandle()->frameMargins().isNull();
    if (!framed || frame != last) {
      last = frame;
      stableSince = clock.elapsed();
      continue;
    }
    if (clock.elapsed() - stableSince > 700) break;
  }
  if (!window->windowHandle() || window->windowHandle()->frameMargins().isNull()) {
    std::printf("no frame\n");
    return 1;
  }
  Print("area", window->screen()->availableGeometry());
  Print("frame", window->frameGeometry());
  QStatusBar* status = window->StatusBar;
  Print("status", QRect(status->mapToGlobal(QPoint(0, 0)), status->size()));
  delete window;
  return 0;
}
