#pragma once
// The program's own report preview: the finished pages through the metafile player, zoom,
// paging, the system's default printer (Qt PrintSupport) and "Save to PDF...". Registered at
// start-up as the report framework's preview class.
#include <QMainWindow>
#include <QPointer>
#include <memory>
#include <string>

#include "PrintServer.h"
#include "PrinterSetup.h"
#include "QRPreview.h"
#include "QRPrinter.h"

class QLabel;
class QTimer;
class TPrintJob;

#include "ui_TQRKVPreview.h"

class TQRKVPreview : public QMainWindow, public Ui::TQRKVPreview {
  Q_OBJECT
 public:
  // The window for one preview of printer, owned by owner (none: the application).
  static TQRKVPreview* CreatePreview(QWidget* owner, TQRPrinter& printer);
  ~TQRKVPreview() override;

  TQRPrinter* Printer() const { return QRPrinter_; }
  QLabel* StatusPanel(int index) const { return index == 0 ? progressPanel_ : pagePanel_; }
  // Where the last job stands: printing, where it went, or cancelled.
  QLabel* JobPanel() const { return jobPanel_; }
  QTimer* DoneTimer() const { return doneTimer_; }

  void FormCreate();
  void ZoomToFitClick();
  void ZoomTo100Click();
  void ZoomToWidthClick();
  void FirstPageClick();
  void PrevPageClick();
  void NextPageClick();
  void LastPageClick();
  void ToolButton3Click();
  void PrintSetupClick();
  void PrintClick();
  void DoneTimerTimer();
  void PDFButtonClick();
  void ExitClick();
  void QRPreviewPageAvailable(int page);
  void QRPreviewProgressUpdate(int percent);
  void UpdateStatus();

 signals:
  // The window was closed (it is deleted later).
  void Closed();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  // Key preview: the window sees paging keys before the page view would scroll with them.
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  explicit TQRKVPreview(QWidget* owner);
  void GoToPage(int page);
  // Handles a window key; false when it is none of them.
  bool FormKeyDown(QKeyEvent* event);
  // The printer whose busy state decides whether printing or exporting may start.
  TQRPrinter* PrinterToTest() const { return QRPrinter_; }
  // A job is being made and sent; a close asked for meanwhile waits for it to be handed over.
  bool printing_ = false;
  bool closeAsked_ = false;
  bool cancelled_ = false;
  // Lays the whole window, frame and title bar included, over its screen's work area. The
  // frame is known only once a window manager has decorated the window, so this runs again
  // whenever the frame's size changes; a window the user moved or resized keeps its place.
  void FitFrameToWorkArea();

  TQRPrinter* QRPrinter_ = nullptr;
  int32_t LastProgress = 0;
  bool fitFrame_ = false;
  QMargins fittedFrame_;
  // Looks for the window manager's frame for a while after showing: it comes without an event.
  QTimer* fitTimer_;
  int fitTicks_ = 0;
  QLabel* progressPanel_;
  QLabel* pagePanel_;
  QLabel* jobPanel_;
  QTimer* doneTimer_;
};

class TQRKVPreviewInterface : public TQRPreviewInterface {
 public:
  void Show(TQRPrinter& printer) override;
  void ShowModal(TQRPrinter& printer) override;
  // Generation has ended: the window learns it, then this returns once the window has closed.
  void WaitClosed() override;
  TQRKVPreview* Window() const { return window_; }

 private:
  QPointer<TQRKVPreview> window_;
};

// The next preview window offers "Save to PDF..." with this default file name (UTF-8, without
// extension); later windows do not unless asked again.
void EnablePdfExport(const std::string& name);

// The session's printer: one object that the print options, the preview and printing share, so
// a printer chosen in either set-up dialog stays chosen for the session. Installed means the
// print server lists at least one queue, asked afresh each time (so a queue added while the
// program runs is seen) off the window's thread, waiting kPrintServerWait at most; laying out
// a printout, previewing and saving it never ask. The paper is the session's choice (A4 until
// another is chosen). A job is the document "Save to PDF..." writes (the chosen pages only),
// handed to the queue through the scheduler with the copies, collation and sides chosen, or
// saved to a file asked for when printing. While it is made and sent the window stays live
// and the printer's progress goes from 0 to 100. A job the scheduler refuses or that breaks on
// the way throws with what happened, and is taken out of the queue; the settings stay usable.
class TQtPrinterDevice : public TQRPrinterDevice {
 public:
  TQtPrinterDevice();
  ~TQtPrinterDevice() override;
  bool Installed() const override;
  bool KnownInstalled() const override;
  // A queue is installed, or the set-up chose to print to a file (then nothing is asked).
  bool Ready() const override;
  // "There is no printer installed.", or the print server's silence or failure.
  std::string Unavailable() const override;
  int32_t PaperSize() const override;
  void SetPaperSize(int32_t code) override;
  TQRPrinterCaps Caps() const override;
  bool Setup(int32_t pageCount) override;
  void PrintPages(TQRPrinter& printer) override;
  // The settings: the chosen queue, copies, collation, sides, page range, paper.
  TPrintSettings& Settings() { return settings_; }
  const TPrintSettings& Settings() const { return settings_; }
  // The set-up chose a file: printing asks for its name.
  bool PrintsToFile() const { return settings_.ToFile; }
  // A page range belongs to the printout it was chosen on: the next one prints whole.
  void ForgetPageRange();
  // Stops the job being made or sent (a window closing under it): it is taken out of the
  // queue, and PrintPages returns without a message.
  void CancelJob();
  // The queue the job being made goes to; empty when none goes or it goes to a file.
  const QString& JobQueue() const { return jobQueue_; }
  // The last job taken by a queue: its number there (0: none yet).
  int LastJobId() const { return lastJobId_; }

 private:
  // Asks the print server for its queues (bounded) and keeps the answer.
  bool Ask() const;
  // Follows the print server's last answer: a chosen queue that has gone, or no queue chosen
  // while one exists now, gives way to the default queue.
  void Refresh();
  void PrintToQueue(TQRPrinter& printer, int32_t first, int32_t last);
  void PrintToFile(TQRPrinter& printer, int32_t first, int32_t last);
  TPrintSettings settings_;
  mutable TPrintQueues queues_;
  mutable bool asked_ = false;
  QString jobQueue_;
  int lastJobId_ = 0;
  bool cancelJob_ = false;
  TPrintJob* job_ = nullptr;
};

// Registers TQRKVPreviewInterface as the report framework's preview class and the default
// printer as its printer device.
void RegisterKVPreview();
