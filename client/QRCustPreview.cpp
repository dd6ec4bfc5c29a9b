#include "QRCustPreview.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QPageSize>
#include <QPainter>
#include <QDir>
#include <QPrinter>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QWindow>
#include <cctype>
#include <cmath>

#include "ClickGuard.h"
#include "Dialogs.h"
#include "EmfReader.h"
#include "Encoding.h"
#include "Exception.h"
#include "PDFDocument.h"
#include "PdfExport.h"
#include "PrintJob.h"
#include "QtCanvas.h"
#include "QuickRpt.h"
#include "Termination.h"
#include "ViewerLaunch.h"

namespace {

// One-shot: the next window keeps its PDF button.
bool ShowPdfButton = false;
std::string PdfDefaultName;  // UTF-8

}  // namespace

void EnablePdfExport(const std::string& name) {
  ShowPdfButton = true;
  PdfDefaultName = name;
}

// ---------------------------------------------------------------------------------------------
// The window

TQRKVPreview::TQRKVPreview(QWidget* owner) : QMainWindow(owner) {
  setupUi(this);
  setAttribute(Qt::WA_DeleteOnClose);
  auto* zoomGroup = new QActionGroup(this);
  for (QAction* action : {ZoomFit, Zoom100, ZoomToWidth}) zoomGroup->addAction(action);
  ToolBar1->setIconSize(QSize(24, 24));  // with the style's margins, buttons about 32 wide

  progressPanel_ = new QLabel(QStringLiteral("0%"), this);
  progressPanel_->setObjectName(QStringLiteral("StatusPanel0"));
  progressPanel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  progressPanel_->setMinimumWidth(40);
  pagePanel_ = new QLabel(QStringLiteral("Page"), this);
  pagePanel_->setObjectName(QStringLiteral("StatusPanel1"));
  pagePanel_->setMinimumWidth(50);
  StatusBar->addWidget(progressPanel_);
  StatusBar->addWidget(pagePanel_, 1);
  jobPanel_ = new QLabel(this);
  jobPanel_->setObjectName(QStringLiteral("StatusJob"));
  StatusBar->addPermanentWidget(jobPanel_);

  doneTimer_ = new QTimer(this);
  doneTimer_->setObjectName(QStringLiteral("DoneTimer"));
  doneTimer_->setInterval(1000);
  connect(doneTimer_, &QTimer::timeout, this, &TQRKVPreview::DoneTimerTimer);
  fitTimer_ = new QTimer(this);
  fitTimer_->setInterval(50);
  connect(fitTimer_, &QTimer::timeout, this, [this] {
    FitFrameToWorkArea();
    if (++fitTicks_ >= 60) fitTimer_->stop();
  });

  connect(ZoomFit, &QAction::triggered, this, &TQRKVPreview::ZoomToFitClick);
  connect(Zoom100, &QAction::triggered, this, &TQRKVPreview::ZoomTo100Click);
  connect(ZoomToWidth, &QAction::triggered, this, &TQRKVPreview::ZoomToWidthClick);
  connect(FirstPage, &QAction::triggered, this, &TQRKVPreview::FirstPageClick);
  connect(PreviousPage, &QAction::triggered, this, &TQRKVPreview::PrevPageClick);
  connect(ToolButton2, &QAction::triggered, this, &TQRKVPreview::NextPageClick);
  connect(LastPage, &QAction::triggered, this, &TQRKVPreview::LastPageClick);
  connect(ToolButton3, &QAction::triggered, this, &TQRKVPreview::ToolButton3Click);
  connect(PrintSetup, &QAction::triggered, this, &TQRKVPreview::PrintSetupClick);
  connect(Print, &QAction::triggered, this, &TQRKVPreview::PrintClick);
  connect(PDFButton, &QAction::triggered, this, &TQRKVPreview::PDFButtonClick);
  connect(ExitButton, &QAction::triggered, this, &TQRKVPreview::ExitClick);
  new TClickGuard(this);
  FormCreate();
}

TQRKVPreview::~TQRKVPreview() {
  // The printer outlives the window; it must not call back into it.
  if (QRPrinter_) {
    QRPrinter_->OnPageAvailable = nullptr;
    QRPrinter_->OnProgressUpdate = nullptr;
  }
}

TQRKVPreview* TQRKVPreview::CreatePreview(QWidget* owner, TQRPrinter& printer) {
  auto* form = new TQRKVPreview(owner);
  form->QRPrinter_ = &printer;
  if (TQuickRep* report = printer.Master) {
    // A page of the printout needs the room of the screen: the window takes the work area of
    // its screen, however small the report's own preview size is.
    form->resize(report->PreviewWidth, report->PreviewHeight);
    if (report->PreviewMaximized) {
      form->setWindowState(Qt::WindowMaximized);
    } else {
      form->fitFrame_ = true;
      form->fittedFrame_ = QMargins(-1, -1, -1, -1);
      form->FitFrameToWorkArea();
    }
  } else {
    form->setWindowState(Qt::WindowMaximized);
  }
  form->QRPreview->SetQRPrinter(&printer);
  if (auto* device = dynamic_cast<TQtPrinterDevice*>(QRPrinterDevice().get()))
    device->ForgetPageRange();
  printer.OnPageAvailable = [form](int32_t page) { form->QRPreviewPageAvailable(page); };
  printer.OnProgressUpdate = [form](int32_t percent) { form->QRPreviewProgressUpdate(percent); };
  if (!printer.Title.empty()) form->setWindowTitle(QString::fromStdString(printer.Title));
  form->LastProgress = 0;
  form->ZoomToWidth->setChecked(true);
  form->QRPreview->ZoomToWidth();
  if (printer.Status() == mpFinished) {
    // No page will be reported any more, so printer set-up must be offered now as well.
    form->PrintSetup->setEnabled(true);
    form->Print->setEnabled(true);
    form->PDFButton->setEnabled(true);
  }
  if (!ShowPdfButton) {
    form->PDFButton->setVisible(false);
    form->ToolButton5->setVisible(false);
    form->ToolBar1->removeAction(form->PDFButton);
  } else {
    ShowPdfButton = false;
  }
  form->UpdateStatus();
  return form;
}

void TQRKVPreview::FitFrameToWorkArea() {
  if (!fitFrame_ || (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) return;
  QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
  if (frame == fittedFrame_) return;
  fittedFrame_ = frame;
  // The client area is what the work area leaves inside the frame.
  setGeometry(screen->availableGeometry().marginsRemoved(frame));
}

void TQRKVPreview::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  FitFrameToWorkArea();
  if (fitFrame_ && !event->spontaneous()) {
    fitTicks_ = 0;
    fitTimer_->start();
  }
}

void TQRKVPreview::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  FitFrameToWorkArea();
}

void TQRKVPreview::FormCreate() {
  QRPreview->installEventFilter(this);
  QRPreview->viewport()->installEventFilter(this);
  QRPreview->horizontalScrollBar()->setTracking(true);
  QRPreview->verticalScrollBar()->setTracking(true);
}

void TQRKVPreview::ZoomToFitClick() {
  QCoreApplication::processEvents();
  QRPreview->ZoomToFit();
}

void TQRKVPreview::ZoomTo100Click() {
  QCoreApplication::processEvents();
  QRPreview->SetZoom(100);
}

void TQRKVPreview::ZoomToWidthClick() {
  QCoreApplication::processEvents();
  QRPreview->ZoomToWidth();
}

void TQRKVPreview::GoToPage(int page) {
  QRPreview->SetPageNumber(page);
  UpdateStatus();
}

void TQRKVPreview::FirstPageClick() {
  GoToPage(1);
}
void TQRKVPreview::PrevPageClick() {
  GoToPage(QRPreview->PageNumber() - 1);
}
void TQRKVPreview::NextPageClick() {
  GoToPage(QRPreview->PageNumber() + 1);
}
void TQRKVPreview::LastPageClick() {
  GoToPage(QRPrinter_ ? QRPrinter_->PageCount() : 1);
}

void TQRKVPreview::ToolButton3Click() {
  const int count = QRPrinter_ ? QRPrinter_->PageCount() : 0;
  QString text = QString::number(QRPreview->PageNumber());
  // A cancelled box leaves the current page in the text, so the view stays where it is.
  Dialogs::InputQuery(this, QStringLiteral("Select a page from 1 to %1").arg(count),
                      QStringLiteral("Go to page >>"), text);
  bool ok = false;
  const int page = text.trimmed().toInt(&ok);
  GoToPage(!ok || page < 1 || page > count ? 1 : page);
}

void TQRKVPreview::PrintSetupClick() {
  if (QRPrinter_) QRPrinter_->PrintSetup();
}

void TQRKVPreview::PrintClick() {
  Print->setEnabled(false);
  doneTimer_->start();
  TQRPrinter* printer = PrinterToTest();
  if (!printer || printer->Status() == mpBusy) return;
  // The window stays live while the job is made and sent: nothing else starts on the printer
  // meanwhile, and the status bar follows the job.
  auto* device = dynamic_cast<TQtPrinterDevice*>(QRPrinterDevice().get());
  const int lastJob = device ? device->LastJobId() : 0;
  printing_ = true;
  PrintSetup->setEnabled(false);
  PDFButton->setEnabled(false);
  LastProgress = 0;
  jobPanel_->setText(QStringLiteral("Printing..."));
  bool printed = false;
  try {
    // Asks the print server whether a queue is there (bounded), then prints.
    printer->Print();
    printed = true;
  } catch (const std::exception& error) {
    jobPanel_->clear();
    Dialogs::MessageDlg(QString::fromUtf8(error.what()), TMsgDlgType::mtError, mbOK);
  }
  printing_ = false;
  progressPanel_->clear();
  PrintSetup->setEnabled(true);
  if (printed) {
    // What became of the job, said where the teacher looks while it goes.
    if (cancelled_)
      jobPanel_->setText(QStringLiteral("The printout was cancelled."));
    else if (device && device->LastJobId() != lastJob)
      jobPanel_->setText(QStringLiteral("The printout went to \"%1\" as job %2.")
                             .arg(device->Settings().Queue)
                             .arg(device->LastJobId()));
    else
      jobPanel_->clear();
  }
  cancelled_ = false;
  if (closeAsked_) close();
}

void TQRKVPreview::DoneTimerTimer() {
  TQRPrinter* printer = PrinterToTest();
  if (printer && printer->Status() == mpBusy) return;
  doneTimer_->stop();
  Print->setEnabled(true);
  PDFButton->setEnabled(true);
}

void TQRKVPreview::PDFButtonClick() {
  const std::string name = PdfDefaultName.empty() ? std::string("PDF Export") : PdfDefaultName;
  const std::string path = GetPdfExportFileName(this, name);
  if (path.empty()) return;
  TQRPrinter* printer = QRPrinter_;
  if (!printer || printer->Status() == mpBusy) return;
  PDFButton->setEnabled(false);
  try {
    TPDFDocument document;
    document.SetFileName(path);
    document.AutoLaunch = true;
    // The viewer's failure to open the file is told; the file itself is saved.
    document.Launcher = [](const std::string& saved) { TViewerLaunch::Open(saved); };
    ExportReportToPdf(document, printer);
  } catch (const std::exception& error) {
    PDFButton->setEnabled(true);
    Dialogs::ShowException(error);
    return;
  }
  PDFButton->setEnabled(true);
}

void TQRKVPreview::ExitClick() {
  close();
}

void TQRKVPreview::QRPreviewPageAvailable(int) {
  // The first page decides the paper the view shows.
  if (QRPrinter_ && QRPrinter_->PageCount() <= 1) QRPreview->UpdateImage();
  UpdateStatus();
  if (QRPrinter_ && QRPrinter_->Status() == mpFinished) {
    PrintSetup->setEnabled(true);
    Print->setEnabled(true);
    PDFButton->setEnabled(true);
  }
  // Pages arrive while the report generates: let the window show them and stay responsive.
  QCoreApplication::processEvents();
}

void TQRKVPreview::QRPreviewProgressUpdate(int percent) {
  if (percent >= LastProgress + 5) {
    progressPanel_->setText(QString::number(percent) + QLatin1Char('%'));
    LastProgress = percent;
  }
  if (percent == 0 || percent == 100) progressPanel_->clear();
}

void TQRKVPreview::UpdateStatus() {
  const int count = QRPrinter_ ? QRPrinter_->PageCount() : 0;
  pagePanel_->setText(QStringLiteral("Page %1 of %2").arg(QRPreview->PageNumber()).arg(count));
}

bool TQRKVPreview::FormKeyDown(QKeyEvent* event) {
  const bool ctrlOnly = (event->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier;
  switch (event->key()) {
    case Qt::Key_Escape:
      close();
      return true;
    case Qt::Key_PageUp:
      ctrlOnly ? FirstPageClick() : PrevPageClick();
      return true;
    case Qt::Key_PageDown:
      ctrlOnly ? LastPageClick() : NextPageClick();
      return true;
    case Qt::Key_Home:
      FirstPageClick();
      return true;
    case Qt::Key_End:
      LastPageClick();
      return true;
    default:
      return false;
  }
}

void TQRKVPreview::keyPressEvent(QKeyEvent* event) {
  if (!FormKeyDown(event)) QMainWindow::keyPressEvent(event);
}

bool TQRKVPreview::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && FormKeyDown(static_cast<QKeyEvent*>(event))) return true;
  return QMainWindow::eventFilter(watched, event);
}

void TQRKVPreview::closeEvent(QCloseEvent* event) {
  if (printing_) {
    // The job's pages are being read: the window closes once the job has ended, which the
    // teacher chooses to be now (the job cancelled) or when it has been handed over.
    event->ignore();
    if (closeAsked_) return;
    auto* device = dynamic_cast<TQtPrinterDevice*>(QRPrinterDevice().get());
    const QString queue = device ? device->JobQueue() : QString();
    const QString question =
        queue.isEmpty()
            ? QStringLiteral("The printout is still being saved. Stop it and close the window?")
            : QStringLiteral("The printout is still being sent to the printer \"%1\". Cancel "
                             "it and close the window?")
                  .arg(queue);
    if (Dialogs::MessageDlg(question, TMsgDlgType::mtConfirmation, mbYes | mbNo) != mrYes) return;
    closeAsked_ = true;
    if (printing_) {
      cancelled_ = true;
      if (device) device->CancelJob();
    } else {
      // The job ended while the question was open: nothing to wait for.
      QTimer::singleShot(0, this, [this] { close(); });
    }
    return;
  }
  doneTimer_->stop();
  fitTimer_->stop();
  QMainWindow::closeEvent(event);
  if (!event->isAccepted()) return;
  // The window is deleted later, possibly after the printer: it lets go of it now.
  if (QRPrinter_) {
    QRPrinter_->ClosePreview();
    QRPrinter_->OnPageAvailable = nullptr;
    QRPrinter_->OnProgressUpdate = nullptr;
    QRPrinter_ = nullptr;
    QRPreview->SetQRPrinter(nullptr);
  }
  emit Closed();
}

void TQRKVPreview::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  FitFrameToWorkArea();
  QRPreview->UpdateImage();
}

// ---------------------------------------------------------------------------------------------
// The framework's preview class

void TQRKVPreviewInterface::Show(TQRPrinter& printer) {
  window_ = TQRKVPreview::CreatePreview(nullptr, printer);
  // Started from a modal dialog (the print options), a plain window would be blocked by it and
  // take no input; on top of the modal stack it is usable, and the dialog waits for it anyway.
  if (QApplication::activeModalWidget()) window_->setWindowModality(Qt::ApplicationModal);
  window_->show();
  window_->UpdateStatus();
}

void TQRKVPreviewInterface::ShowModal(TQRPrinter& printer) {
  window_ = TQRKVPreview::CreatePreview(nullptr, printer);
  window_->setWindowModality(Qt::ApplicationModal);
  window_->show();
}

void TQRKVPreviewInterface::WaitClosed() {
  if (!window_) return;
  // The printer reports its last page before it counts as finished; tell the window now.
  window_->QRPreviewPageAvailable(window_->Printer() ? window_->Printer()->PageCount() : 0);
  if (!window_ || !window_->isVisible()) return;
  QEventLoop loop;
  QObject::connect(window_, &TQRKVPreview::Closed, &loop, &QEventLoop::quit);
  QObject::connect(window_, &QObject::destroyed, &loop, &QEventLoop::quit);
  loop.exec();
}

// ---------------------------------------------------------------------------------------------
// The session's printer

TQtPrinterDevice::TQtPrinterDevice() = default;
TQtPrinterDevice::~TQtPrinterDevice() = default;

void TQtPrinterDevice::ForgetPageRange() {
  settings_.FromPage = settings_.ToPage = 0;
}

bool TQtPrinterDevice::Ask() const {
  queues_ = AskPrintQueues();
  asked_ = true;
  return queues_.Answered && queues_.Error.empty() && !queues_.Queues.empty();
}

void TQtPrinterDevice::Refresh() {
  if (settings_.ToFile || !queues_.Answered) return;
  if (queues_.Has(settings_.Queue.toStdString()) || queues_.Queues.empty()) return;
  // No queue chosen yet, or the chosen one has gone: the default queue, else the first.
  const std::string queue =
      queues_.Has(queues_.Default) ? queues_.Default : queues_.Queues.front().Name;
  settings_.Queue = QString::fromStdString(queue);
}

bool TQtPrinterDevice::Installed() const {
  return Ask();
}

bool TQtPrinterDevice::KnownInstalled() const {
  return asked_ && queues_.Answered && !queues_.Queues.empty();
}

bool TQtPrinterDevice::Ready() const {
  return settings_.ToFile || Installed();
}

std::string TQtPrinterDevice::Unavailable() const {
  if (!queues_.Answered) return kPrintServerSilent;
  if (!queues_.Error.empty()) {
    // Without a scheduler to ask there is no printer, and why is said too.
    std::string error = queues_.Error;
    error[0] = char(std::toupper(static_cast<unsigned char>(error[0])));
    return "There is no printer installed. " + error + ".";
  }
  return "There is no printer installed.";
}

int32_t TQtPrinterDevice::PaperSize() const {
  return settings_.Paper == QPageSize::Letter ? DMPAPER_LETTER : DMPAPER_A4;
}

void TQtPrinterDevice::SetPaperSize(int32_t code) {
  settings_.Paper = code == DMPAPER_LETTER ? QPageSize::Letter : QPageSize::A4;
}

TQRPrinterCaps TQtPrinterDevice::Caps() const {
  // The job is a PDF document of whole pages: the paper at 600 pixels per inch, printable to
  // its edges, whichever queue prints it (and known without asking any).
  TQRPrinterCaps caps;
  caps.logPixelsX = caps.logPixelsY = 600;
  const QSizeF mm = QPageSize(settings_.Paper).size(QPageSize::Millimeter);
  const QSize pixels = QPageSize(settings_.Paper).sizePixels(600);
  caps.physicalWidth = pixels.width();
  caps.physicalHeight = pixels.height();
  caps.horzSize = int32_t(mm.width());
  caps.vertSize = int32_t(mm.height());
  return caps;
}

bool TQtPrinterDevice::Setup(int32_t pageCount) {
  std::vector<TQueueChoice> choices;
  // A server that cannot be reached has no queues to offer; one that does not answer may have.
  if (Ask() || queues_.Answered) {
    Refresh();
    // The default queue first, as the print system lists it.
    for (const TPrintQueue& q : queues_.Queues)
      choices.push_back({QString::fromStdString(q.Name), q.TwoSided});
  } else {
    // The queues are not known now: the file is offered, and the queue chosen before stays
    // chosen (its duplex unit unknown).
    Dialogs::MessageDlg(QString::fromStdString(Unavailable()), TMsgDlgType::mtError, mbOK);
    if (!settings_.Queue.isEmpty()) choices.push_back({settings_.Queue, false});
  }
  return Dialogs::PrinterSetupDialog(QApplication::activeWindow(), settings_, choices, pageCount);
}

void TQtPrinterDevice::CancelJob() {
  cancelJob_ = true;
  if (job_) job_->Cancel();
}

namespace {

std::string JobTitle(const TQRPrinter& printer) {
  return printer.Title.empty() ? std::string("Zephlin Print") : printer.Title;
}

// Thrown out of the page loop when the job is cancelled while its document is written.
struct TJobCancelled {};

// Writes the pages into a PDF file as "Save to PDF..." does, letting the window live after each
// page; progress runs from 0 to share percent.
void WriteJobDocument(TQRPrinter& printer, const std::string& path, int32_t first, int32_t last,
                      int share, const bool& cancelled) {
  TPDFDocument document;
  document.SetFileName(path);
  TPdfPageRange range;
  range.First = first;
  range.Last = last;
  range.AfterPage = [&printer, share, &cancelled](int32_t written, int32_t count) {
    printer.SetProgress(written * share / std::max(count, 1));
    QCoreApplication::processEvents();
    if (cancelled) throw TJobCancelled();
  };
  ExportReportToPdf(document, &printer, range);
}

}  // namespace

void TQtPrinterDevice::PrintPages(TQRPrinter& printer) {
  if (printer.PageCount() == 0) return;
  Refresh();
  if (!settings_.ToFile && settings_.Queue.isEmpty()) throw Exception(Unavailable());
  int32_t first = 1, last = printer.PageCount();
  if (settings_.FromPage >= 1) {
    first = settings_.FromPage;
    last = std::min(std::max(settings_.ToPage, first), last);
    if (first > last)
      throw Exception("The printout has no page " + std::to_string(first) + "; it has " +
                      std::to_string(printer.PageCount()) + ".");
  }
  cancelJob_ = false;
  jobQueue_ = settings_.ToFile ? QString() : settings_.Queue;
  struct TJobEnd {
    TQtPrinterDevice& device;
    ~TJobEnd() { device.jobQueue_.clear(); }
  } end{*this};
  try {
    if (settings_.ToFile)
      PrintToFile(printer, first, last);
    else
      PrintToQueue(printer, first, last);
  } catch (const TJobCancelled&) {
    return;
  }
  printer.SetProgress(100);
}

void TQtPrinterDevice::PrintToFile(TQRPrinter& printer, int32_t first, int32_t last) {
  // The file is asked for now, in the save dialog of "Save to PDF...", so the teacher knows
  // where it goes and is asked before a file is replaced.
  const std::string path = GetPdfExportFileName(QApplication::activeWindow(), JobTitle(printer));
  if (path.empty()) return;
  WriteJobDocument(printer, path, first, last, 100, cancelJob_);
}

void TQtPrinterDevice::PrintToQueue(TQRPrinter& printer, int32_t first, int32_t last) {
  QTemporaryDir folder;
  if (!folder.isValid()) throw Exception("Cannot make a temporary folder for the print job");
  // A termination signal ends the program without unwinding: the copy goes then as well.
  const QString folderPath = folder.path();
  TTerminationCleanup removeCopy([folderPath] { QDir(folderPath).removeRecursively(); });
  const std::string path = folder.filePath(QStringLiteral("job.pdf")).toStdString();
  constexpr int kPagesShare = 80;
  WriteJobDocument(printer, path, first, last, kPagesShare, cancelJob_);

  TPrintJobOptions options;
  options.Queue = settings_.Queue.toStdString();
  options.Title = JobTitle(printer);
  options.Copies = std::max(1, settings_.Copies);
  options.Collate = settings_.Collate;
  options.Sides = settings_.Sides == QPrinter::DuplexLongSide    ? TPrintSides::LongEdge
                  : settings_.Sides == QPrinter::DuplexShortSide ? TPrintSides::ShortEdge
                                                                 : TPrintSides::OneSided;
  TPrintJob job(path, options);
  job_ = &job;
  struct TForget {
    TPrintJob*& job;
    ~TForget() { job = nullptr; }
  } forget{job_};
  // Ended by a termination signal, the job is taken out of the queue rather than left there
  // half sent.
  TTerminationCleanup withdraw([&job] { job.CancelAndWait(); });
  // The scheduler takes the document on the job's own thread; the window lives meanwhile.
  QEventLoop loop;
  QTimer poll;
  poll.setInterval(20);
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (job.Size() > 0)
      printer.SetProgress(kPagesShare + int(job.Sent() * (100 - kPagesShare) / job.Size()));
    if (job.Done()) loop.quit();
  });
  poll.start();
  if (!job.Done()) loop.exec();
  const TPrintJobResult& result = job.Result();
  if (result.Cancelled) throw TJobCancelled();
  if (!result.Error.empty()) {
    std::string message =
        "The printer \"" + options.Queue + "\" did not take the printout: " + result.Error;
    if (result.Withdrawn) message += "\nThe part of the job that reached its queue was cancelled.";
    throw Exception(message);
  }
  lastJobId_ = result.JobId;
  if (result.QueueStopped)
    Dialogs::MessageDlg(QStringLiteral("The printer \"%1\" is stopped. The printout waits in its "
                                       "queue until the printer is started again.")
                            .arg(settings_.Queue),
                        TMsgDlgType::mtWarning, mbOK);
}

void RegisterKVPreview() {
  RegisterPreviewClass([] { return std::make_unique<TQRKVPreviewInterface>(); });
  SetQRPrinterDevice(std::make_shared<TQtPrinterDevice>());
}
