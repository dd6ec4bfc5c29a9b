// Opens the preview window of a three-page report on the display's own platform (a real X
// server with a window manager), waits until the window manager has framed it, and prints the
// geometry it ended with, in screen pixels:
//   area X Y W H     the screen's work area
//   frame X Y W H    the window with its frame and title bar
//   status X Y W H   the status bar ("Page n of m", progress)
// Exits 1 when the window never got a frame within 10 s.
//
// With the argument "goto" (a printout of 238 pages) it opens the go-to-page box instead, as the
// toolbar button does, and prints how the window manager drew the box's caption against the
// same caption on a window wide enough for any title, each as the width of the ink the caption
// adds to its title bar (the bar drawn with the caption, less the bar drawn without it):
//   box X Y W H      the box with its frame
//   caption BOX WIDE the caption's ink width on the box and on the wide window
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QInputDialog>
#include <QPixmap>
#include <QTimer>
#include <functional>
#include <QScreen>
#include <QStatusBar>
#include <QThread>
#include <QWindow>
#include <cstdio>
#include <string>

#include "PreviewPages.h"
#include "QRCustPreview.h"
#include "QuickRpt.h"

namespace {

void Print(const char* what, const QRect& r) {
  std::printf("%s %d %d %d %d\n", what, r.x(), r.y(), r.width(), r.height());
}

// Lets events through until window has a frame whose geometry held still for a while; false
// when it never got one within 10 s.
bool WaitFramed(QWidget* window) {
  QElapsedTimer clock;
  clock.start();
  QRect last;
  qint64 stableSince = -1;
  while (clock.elapsed() < 10000) {
    QApplication::processEvents(QEventLoop::AllEvents, 50);
    QThread::msleep(20);
    const QRect frame = window->frameGeometry();
    const bool framed = window->isVisible() && window->width() > 1 && window->windowHandle() &&
                        !window->windowHandle()->frameMargins().isNull();
    if (!framed || frame != last) {
      last = frame;
      stableSince = clock.elapsed();
      continue;
    }
    if (clock.elapsed() - stableSince > 700) return true;
  }
  return false;
}

// The title bar as the screen shows it, once the window manager has drawn it other than before
// (when given) and it held still for a while.
QImage TitleBar(QWidget* window, const QImage& before = QImage()) {
  // The frame as the window manager placed it, and the title bar across its top.
  const QRect frame = window->windowHandle()->frameGeometry();
  const int height = window->windowHandle()->frameMargins().top();
  QImage last;
  int still = 0;
  for (int i = 0; i < 100 && still < 5; ++i) {
    QApplication::processEvents(QEventLoop::AllEvents, 50);
    QThread::msleep(60);
    const QImage shot = window->screen()
                            ->grabWindow(0, frame.x(), frame.y(), frame.width(), height)
                            .toImage()
                            .convertToFormat(QImage::Format_RGB32);
    if (!before.isNull() && shot == before) continue;
    still = shot == last ? still + 1 : 0;
    last = shot;
  }
  return last;
}

// The width of what the caption adds to the window's title bar.
int CaptionInk(QWidget* window, const QString& caption) {
  window->setWindowTitle(caption);
  const QImage with = TitleBar(window);
  window->setWindowTitle(QStringLiteral(" "));
  const QImage without = TitleBar(window, with);
  window->setWindowTitle(caption);
  if (with.isNull() || without.isNull()) return 0;
  int left = with.width(), right = -1;
  for (int y = 0; y < std::min(with.height(), without.height()); ++y)
    for (int x = 0; x < std::min(with.width(), without.width()); ++x)
      if (with.pixel(x, y) != without.pixel(x, y)) left = std::min(left, x), right = std::max(right, x);
  return right < left ? 0 : right - left + 1;
}

int GoToPageCaption(TQRKVPreview* window) {
  const QString caption = QStringLiteral("Select a page from 1 to 238");
  // The caption whole: on a window wide enough for any title.
  int onWide = 0;
  {
    QWidget wide;
    wide.resize(1000, 120);
    wide.show();
    if (WaitFramed(&wide)) onWide = CaptionInk(&wide, caption);
  }
  int status = 1;
  QTimer poll;
  poll.setInterval(50);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
    if (!box) return;
    poll.stop();
    if (!WaitFramed(box)) {
      std::printf("no frame\n");
      box->reject();
      return;
    }
    Print("box", box->windowHandle()->frameGeometry());
    std::printf("caption %d %d\n", CaptionInk(box, box->windowTitle()), onWide);
    status = box->windowTitle() == caption ? 0 : 1;
    box->reject();
  });
  poll.start();
  window->ToolButton3->trigger();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const bool goTo = argc > 1 && std::string(argv[1]) == "goto";
  TQuickRep report;
  if (goTo)
    RecordA4Pages(report.QRPrinter(), 238, [](TCanvas& canvas, int) { DrawRedBox(canvas); });
  else
    RecordPages(report.QRPrinter());
  TQRKVPreview* window = TQRKVPreview::CreatePreview(nullptr, report.QRPrinter());
  window->setAttribute(Qt::WA_DeleteOnClose, false);
  window->show();
  // The frame arrives from the window manager some time after the window is mapped; then the
  // geometry settles.
  if (!WaitFramed(window)) {
    std::printf("no frame\n");
    return 1;
  }
  if (goTo) {
    const int status = GoToPageCaption(window);
    delete window;
    return status;
  }
  Print("area", window->screen()->availableGeometry());
  Print("frame", window->frameGeometry());
  QStatusBar* status = window->StatusBar;
  Print("status", QRect(status->mapToGlobal(QPoint(0, 0)), status->size()));
  delete window;
  return 0;
}
