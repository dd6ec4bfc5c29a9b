// Printing for real: a print scheduler of the test's own with two queues, the printer chosen in
// the print options' or the preview's set-up, the job that reaches the chosen queue holding the
// preview's pages; no queue at all, a queue added while the program runs, printing to a file
// asked for, and a failed job after which the printer still prints. The job is the saved PDF's
// document: its size and pages against the saved file's and the preview's, the page range,
// copies, collation and sides chosen in the set-up dialog as drawn, a refused or stopped queue
// as the message box tells it, and the window live while a long job goes. A print server that
// does not answer is told within the wait and holds no window, a link cut mid-job is told and
// leaves nothing in the queue, and a job ends cleanly when the window closes or the program is
// told to end under it.
#include <gtest/gtest.h>
#include <signal.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>

#include "CupsLinkProxy.h"
#include "Dialogs.h"
#include "EmfReader.h"
#include "PDFDocument.h"
#include "PageCells.h"
#include "PdfExport.h"
#include "PlainOptionsReader.h"
#include "PreviewPages.h"
#include "PrintServer.h"
#include "PrinterSetup.h"
#include "QRCustPreview.h"
#include "QRPrinter.h"
#include "QuestionListData.h"
#include "Readability.h"
#include "Termination.h"
#include "TestCupsServer.h"
#include "ToolOutput.h"
#include "ZephlinExercisePrint.h"

namespace fs = std::filesystem;

namespace {

class PrintingTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!TTestCupsServer::Available()) return;
    server = new TTestCupsServer;
    if (!server->Start()) failure = server->Error();
    // The save dialog's folder and remembered path stay in the scheduler's folder.
    const fs::path config = server->Folder() / "config";
    fs::create_directories(config);
    fs::create_directories(server->Folder() / "docs");
    std::ofstream(config / "user-dirs.dirs")
        << "XDG_DOCUMENTS_DIR=\"" << (server->Folder() / "docs").string() << "\"\n";
    const char* old = std::getenv("XDG_CONFIG_HOME");
    oldConfig = old ? old : "";
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  }
  static void TearDownTestSuite() {
    if (oldConfig.empty())
      unsetenv("XDG_CONFIG_HOME");
    else
      setenv("XDG_CONFIG_HOME", oldConfig.c_str(), 1);
    delete server;
    server = nullptr;
  }
  void SetUp() override {
    if (!server) GTEST_SKIP() << "cupsd is not installed";
    ASSERT_TRUE(failure.empty()) << failure;
    server->Reset();
    RegisterKVPreview();
    RecordPages(printer_);
  }
  void TearDown() override {
    windows_.clear();
    options_.reset();
    RegisterPreviewClass(nullptr);
    SetQRPrinterDevice(nullptr);
  }

  TQRKVPreview& OpenPreview() {
    std::unique_ptr<TQRKVPreview> w(TQRKVPreview::CreatePreview(nullptr, printer_));
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    w->show();
    QCoreApplication::processEvents();
    windows_.push_back(std::move(w));
    return *windows_.back();
  }
  TfZepExPrintOptions& OpenOptions() {
    options_ = std::make_unique<TfZepExPrintOptions>(nullptr, reader_);
    options_->show();
    return *options_;
  }
  // Prints from the preview and lets its timer give the button back.
  static void Print(TQRKVPreview& w) {
    w.Print->trigger();
    w.DoneTimerTimer();
  }
  // The printed document holds the preview's three pages, as poppler draws them.
  static void ExpectPreviewPages(const fs::path& pdf) {
    ASSERT_FALSE(pdf.empty()) << "no job arrived";
    const std::string info = RunTool("pdfinfo " + Quote(pdf.string())).out;
    EXPECT_NE(info.find("Pages:           3"), std::string::npos) << info;
    CheckRenderedPage(pdf, 1, true);
    CheckRenderedPage(pdf, 3, false);
  }
  // The text of the message box that action brings up, as drawn (checked readable as what).
  static QString ShownMessage(const std::function<void()>& action, const char* what) {
    QString shown;
    EXPECT_TRUE(ShowReal(action, [&](QWidget* box) {
      ExpectReadable(box, what);
      if (auto* message = qobject_cast<QMessageBox*>(box)) shown = message->text();
    })) << "no message box came up: " << what;
    return shown;
  }
  static std::vector<QString> Texts(const TScriptedAnswerer& answers) {
    std::vector<QString> texts;
    for (const TDialogRequest& r : answers.Requests()) texts.push_back(r.text);
    return texts;
  }
  // The set-up dialog as drawn, opened by open: choose fills it in, then OK is pressed.
  static void SetUpInTheDialog(const std::function<void()>& open,
                               const std::function<void(TPrinterSetupForm&)>& choose) {
    TDialogAnswerer* answerer = Dialogs::SetAnswerer(nullptr);
    bool seen = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* form = dynamic_cast<TPrinterSetupForm*>(QApplication::activeModalWidget());
      if (!form || !form->isVisible()) return;
      poll.stop();
      seen = true;
      choose(*form);
      form->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    poll.start();
    open();
    Dialogs::SetAnswerer(answerer);
    ASSERT_TRUE(seen) << "no set-up dialog came up";
  }
  static void SetUpInTheDialog(TQRKVPreview& w,
                               const std::function<void(TPrinterSetupForm&)>& choose) {
    SetUpInTheDialog([&w] { w.PrintSetup->trigger(); }, choose);
  }
  // A page of a PDF as poppler draws it at 96 dpi, the preview's page size.
  static QImage Rendered(const fs::path& pdf, int page) {
    const std::string n = std::to_string(page);
    const fs::path png = pdf.parent_path() / (pdf.stem().string() + "-r" + n);
    RunTool("pdftoppm -r 96 -png -singlefile -f " + n + " -l " + n + " " + Quote(pdf.string()) +
            " " + Quote(png.string()));
    return QImage(QString::fromStdString(png.string() + ".png"))
        .convertToFormat(QImage::Format_RGB32);
  }

  static inline TTestCupsServer* server = nullptr;
  static inline std::string failure;
  static inline std::string oldConfig;
  TQRPrinter printer_;
  TPlainOptionsReader reader_;
  std::unique_ptr<TfZepExPrintOptions> options_;
  std::vector<std::unique_ptr<TQRKVPreview>> windows_;
};

TEST_F(PrintingTest, TheQueueChosenInThePrintOptionsGetsThePreviewsPages) {
  ASSERT_TRUE(server->AddQueue("zp-first"));
  ASSERT_TRUE(server->AddQueue("zp-second"));
  TScriptedAnswerer answers;
  answers.Push({mrOk, QStringLiteral("zp-second")});
  OpenOptions().btnPrintSetupClick();
  ASSERT_EQ(answers.Requests().size(), 1u);
  EXPECT_EQ(answers.Requests()[0].kind, TDialogRequest::Kind::PrinterSetup);
  EXPECT_EQ(answers.Requests()[0].value, "zp-first") << "the dialog starts on the default queue";

  Print(OpenPreview());
  EXPECT_EQ(answers.Requests().size(), 1u) << "no message: " << Texts(answers).back().toStdString();
  ExpectPreviewPages(server->WaitForJob("zp-second"));
  EXPECT_EQ(server->Jobs().size(), 1u) << "nothing went to the default queue";
}

TEST_F(PrintingTest, ThePreviewsChoiceLastsTheSession) {
  ASSERT_TRUE(server->AddQueue("zp-first"));
  ASSERT_TRUE(server->AddQueue("zp-second"));
  TScriptedAnswerer answers;
  // Without a choice the default queue prints.
  TQRKVPreview& first = OpenPreview();
  Print(first);
  ExpectPreviewPages(server->WaitForJob("zp-first"));

  answers.Push({mrOk, QStringLiteral("zp-second")});
  first.PrintSetup->trigger();
  first.close();
  // A later preview and the print options start from that choice.
  Print(OpenPreview());
  ExpectPreviewPages(server->WaitForJob("zp-second"));
  OpenOptions().btnPrintSetupClick();
  ASSERT_EQ(answers.Requests().size(), 2u);
  EXPECT_EQ(answers.Requests()[1].value, "zp-second");
  EXPECT_EQ(answers.Requests()[0].kind, TDialogRequest::Kind::PrinterSetup);
}

TEST_F(PrintingTest, NoQueueSaysSoThenPrintsToAFileItAsksFor) {
  TScriptedAnswerer answers;
  OpenOptions().btnPrintSetupClick();
  TQRKVPreview& w = OpenPreview();
  Print(w);
  ASSERT_EQ(answers.Requests().size(), 2u);
  for (const TDialogRequest& r : answers.Requests()) {
    EXPECT_EQ(r.text, "There is no printer installed.");
    EXPECT_EQ(r.type, TMsgDlgType::mtError);
  }
  EXPECT_TRUE(w.Print->isEnabled());

  // The preview's set-up still offers a file. Printing asks for its name in the save dialog,
  // proposing the documents folder; a cancelled question prints nothing anywhere.
  answers.Clear();
  answers.Push({mrOk, QStringLiteral("/a/file")});
  w.PrintSetup->trigger();
  answers.Push({mrCancel, QString()});
  Print(w);
  ASSERT_EQ(answers.Requests().size(), 2u);
  EXPECT_EQ(answers.Requests()[1].kind, TDialogRequest::Kind::SaveFile);
  EXPECT_EQ(answers.Requests()[1].value,
            QString::fromStdString((server->Folder() / "docs" / "Zephlin Print.pdf").string()));
  EXPECT_TRUE(fs::is_empty(server->Folder() / "docs"));
  EXPECT_TRUE(w.Print->isEnabled());

  // A file that cannot be made fails the job, which is reported with its name; the printer then
  // prints to a file that can.
  const fs::path missing = server->Folder() / "missing" / "x.pdf";
  answers.Push({mrOk, QString::fromStdString(missing.string())});
  Print(w);
  ASSERT_EQ(answers.Requests().size(), 4u);
  EXPECT_EQ(answers.Requests()[3].type, TMsgDlgType::mtError);
  EXPECT_TRUE(answers.Requests()[3].text.contains(QString::fromStdString(missing.string())))
      << answers.Requests()[3].text.toStdString();
  const fs::path out = server->Folder() / "printed.pdf";
  answers.Push({mrOk, QString::fromStdString(out.string())});
  Print(w);
  EXPECT_EQ(answers.Requests().size(), 5u) << Texts(answers).back().toStdString();
  EXPECT_TRUE(w.Print->isEnabled());
  ExpectPreviewPages(out);
}

TEST_F(PrintingTest, AQueueAddedWhileRunningIsUsed) {
  TScriptedAnswerer answers;
  TQRKVPreview& w = OpenPreview();
  Print(w);
  ASSERT_EQ(answers.Requests().size(), 1u);
  EXPECT_EQ(answers.Requests()[0].text, "There is no printer installed.");

  ASSERT_TRUE(server->AddQueue("zp-late"));
  Print(w);
  EXPECT_EQ(answers.Requests().size(), 1u) << Texts(answers).back().toStdString();
  ExpectPreviewPages(server->WaitForJob("zp-late"));
  OpenOptions().btnPrintSetupClick();
  ASSERT_EQ(answers.Requests().size(), 2u);
  EXPECT_EQ(answers.Requests()[1].kind, TDialogRequest::Kind::PrinterSetup);
}

// A long printout: pages of numbered lines of text and a box.
void RecordLongPrintout(TQRPrinter& printer, int pages) {
  RecordA4Pages(printer, pages, [](TCanvas& canvas, int i) {
    DrawRedBox(canvas);
    TLogFont font;
    font.height = -40;
    canvas.SetFont(font);
    for (int line = 0; line < 40; ++line) {
      const std::string text = "Page " + std::to_string(i + 1) + ", question " +
                               std::to_string(line + 1) + ": the quick brown fox";
      canvas.TextOut(200, 600 + line * 55, std::u16string(text.begin(), text.end()));
    }
  });
}

// Chosen in the set-up dialog as drawn: the pages, copies, collation and sides that reach the
// scheduler. The job holds just those pages of the document "Save to PDF..." writes, drawn alike
// page by page, with the preview's drawing; text stays text in embedded fonts, so the job is
// the saved file's size.
TEST_F(PrintingTest, TheJobIsTheSavedDocumentWithThePagesAndOptionsChosen) {
  ASSERT_TRUE(server->AddQueue("zp-duplex", true));
  const fs::path saved = server->Folder() / "saved.pdf";
  {
    TPDFDocument document;
    document.SetFileName(saved.string());
    ExportReportToPdf(document, &printer_);
  }
  struct TCase {
    const char* name;
    int from, to;  // 0: all pages
    int copies;
    bool collate;
    int sides;  // index in the dialog's list
    std::vector<std::string> options;
  };
  const TCase cases[] = {
      {"all pages, one copy", 0, 0, 1, true, 0, {"copies=1 ", "sides=one-sided"}},
      {"page 2 of 3, two collated copies",
       2,
       2,
       2,
       true,
       0,
       {"copies=2 ", "multiple-document-handling=separate-documents-collated-copies"}},
      {"pages 2 to 3, three uncollated copies on both sides",
       2,
       3,
       3,
       false,
       1,
       {"copies=3 ", "multiple-document-handling=separate-documents-uncollated-copies",
        "sides=two-sided-long-edge"}},
  };
  TQRKVPreview& w = OpenPreview();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    server->Reset();
    ASSERT_TRUE(server->AddQueue("zp-duplex", true));
    SetUpInTheDialog(w, [&](TPrinterSetupForm& form) {
      form.cbPrinter->setCurrentIndex(form.cbPrinter->findData(QStringLiteral("zp-duplex")));
      (c.from ? form.rbPageRange : form.rbAllPages)->setChecked(true);
      if (c.from) {
        form.seToPage->setValue(c.to);
        form.seFromPage->setValue(c.from);
      }
      form.seCopies->setValue(c.copies);
      form.cbCollate->setChecked(c.collate);
      form.cbSides->setCurrentIndex(c.sides);
    });
    TScriptedAnswerer answers;
    Print(w);
    EXPECT_TRUE(answers.Requests().empty()) << Texts(answers).front().toStdString();
    const fs::path job = server->WaitForJob("zp-duplex");
    ASSERT_FALSE(job.empty()) << "no job arrived";
    const int first = c.from ? c.from : 1, last = c.from ? c.to : 3;
    const std::string info = RunTool("pdfinfo " + Quote(job.string())).out;
    EXPECT_NE(info.find("Pages:           " + std::to_string(last - first + 1) + "\n"),
              std::string::npos)
        << info;
    const std::string options = TTestCupsServer::JobOptions(job);
    for (const std::string& o : c.options) EXPECT_NE(options.find(o), std::string::npos) << options;
    for (int page = first; page <= last; ++page) {
      SCOPED_TRACE("page " + std::to_string(page));
      const QImage printed = Rendered(job, page - first + 1);
      ASSERT_FALSE(printed.isNull());
      EXPECT_EQ(printed, Rendered(saved, page)) << "the job's page differs from the saved one";
      const TCellDiff cell = CompareCells(printed, PreviewPage(TEmfFile(printer_.PageBytes(page))));
      EXPECT_LE(cell.worst, kTolerance)
          << "the job's page differs from the preview's at " << cell.x << "," << cell.y;
      EXPECT_NE(RunTool("pdftotext -f " + std::to_string(page - first + 1) + " -l " +
                        std::to_string(page - first + 1) + " " + Quote(job.string()) + " -")
                    .out.find(QString::fromStdU16String(kPageTexts[page - 1]).toStdString()),
                std::string::npos);
    }
    if (c.from == 0) {
      const double ratio = double(fs::file_size(job)) / double(fs::file_size(saved));
      EXPECT_GT(ratio, 0.9) << fs::file_size(job) << " against " << fs::file_size(saved);
      EXPECT_LT(ratio, 1.1) << fs::file_size(job) << " against " << fs::file_size(saved);
      // Every font of the job is embedded: pdffonts' "emb" column, fifth from the end.
      const std::string fonts = RunTool("pdffonts " + Quote(job.string())).out;
      std::istringstream lines(fonts);
      int embedded = 0;
      for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::vector<std::string> w{std::istream_iterator<std::string>(words), {}};
        if (w.size() < 6 || line.rfind("name", 0) == 0 || line[0] == '-') continue;
        EXPECT_EQ(w[w.size() - 5], "yes") << "a font not embedded:\n" << fonts;
        ++embedded;
      }
      EXPECT_GT(embedded, 0) << fonts;
    }
  }
}

// The dialog offers copies and sides only where a job honours them: a file is one copy on one
// side, a queue without a duplex unit prints one side, collation needs copies, and the range
// lies within the printout's pages.
TEST_F(PrintingTest, TheSetUpOffersOnlyWhatAJobHonours) {
  ASSERT_TRUE(server->AddQueue("zp-first"));
  ASSERT_TRUE(server->AddQueue("zp-duplex", true));
  TQRKVPreview& w = OpenPreview();
  SetUpInTheDialog(w, [&](TPrinterSetupForm& form) {
    ExpectReadable(&form, "printer set-up");
    EXPECT_EQ(form.windowTitle(), "Print Setup");
    EXPECT_EQ(form.cbPrinter->currentText(), "zp-first");
    EXPECT_EQ(form.rbAllPages->text(), "&All 3 pages");
    EXPECT_TRUE(form.rbAllPages->isVisible());
    EXPECT_FALSE(form.cbPaper->isVisible()) << "the printout is laid out already";
    EXPECT_EQ(form.seToPage->maximum(), 3);
    EXPECT_FALSE(form.cbSides->isEnabled()) << "zp-first prints one side";
    EXPECT_FALSE(form.cbCollate->isEnabled()) << "one copy";
    form.seCopies->setValue(2);
    EXPECT_TRUE(form.cbCollate->isEnabled());
    form.cbPrinter->setCurrentIndex(form.cbPrinter->findData(QStringLiteral("zp-duplex")));
    EXPECT_TRUE(form.cbSides->isEnabled());
    form.cbPrinter->setCurrentIndex(form.cbPrinter->count() - 1);
    EXPECT_TRUE(form.cbPrinter->currentText().startsWith("PDF file"));
    EXPECT_FALSE(form.seCopies->isEnabled());
    EXPECT_EQ(form.seCopies->value(), 1);
    EXPECT_FALSE(form.cbSides->isEnabled());
    EXPECT_FALSE(form.cbCollate->isEnabled());
    form.cbPrinter->setCurrentIndex(0);
    EXPECT_TRUE(form.seCopies->isEnabled());
    form.seCopies->setValue(2);
    form.rbPageRange->setChecked(true);
    form.seFromPage->setValue(3);
    EXPECT_EQ(form.seToPage->value(), 3) << "a range ends where it starts at the earliest";
  });
  // The range belongs to that printout: the next preview prints whole.
  auto* device = dynamic_cast<TQtPrinterDevice*>(QRPrinterDevice().get());
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->Settings().FromPage, 3);
  EXPECT_EQ(device->Settings().Copies, 2);
  OpenPreview();
  EXPECT_EQ(device->Settings().FromPage, 0) << "the next printout prints whole";
  EXPECT_EQ(device->Settings().Copies, 2) << "copies last the session";

  // Before a printout is made, the print options' set-up offers the paper it is laid out on
  // and no pages.
  ASSERT_EQ(device->PaperSize(), DMPAPER_A4);
  TfZepExPrintOptions& options = OpenOptions();
  SetUpInTheDialog(
      [&] { options.btnPrintSetupClick(); },
      [&](TPrinterSetupForm& form) {
        EXPECT_FALSE(form.rbAllPages->isVisible());
        EXPECT_TRUE(form.cbPaper->isVisible());
        form.cbPaper->setCurrentIndex(form.cbPaper->findText(QStringLiteral("Letter")));
      });
  EXPECT_EQ(device->PaperSize(), DMPAPER_LETTER);
  printer_.ReadPrinterSettings();
  EXPECT_EQ(printer_.PaperSize, DMPAPER_LETTER) << "the next printout's paper";
}

// A queue that refuses jobs: the message box says what the scheduler answered (as lp hears it),
// nothing is filed, and the printer prints once the queue takes jobs again. A stopped queue
// takes the job and says that it waits there; a scheduler out of reach is named.
TEST_F(PrintingTest, ARefusedQueueSaysWhatTheSchedulerAnswered) {
  ASSERT_TRUE(server->AddQueue("zp-first"));
  ASSERT_EQ(server->Command("cupsreject zp-first").status, 0);
  const std::string lp = server->Command("lp -d zp-first /etc/hostname").out;
  ASSERT_EQ(lp.rfind("lp: ", 0), 0u) << lp;
  const QString answer = QString::fromStdString(lp.substr(4)).trimmed();
  TQRKVPreview& w = OpenPreview();
  const QString shown = ShownMessage([&] { Print(w); }, "refused job");
  EXPECT_TRUE(shown.contains(answer)) << shown.toStdString() << " / " << answer.toStdString();
  EXPECT_TRUE(shown.contains(QStringLiteral("\"zp-first\""))) << shown.toStdString();
  EXPECT_TRUE(server->Jobs().empty());
  EXPECT_TRUE(w.Print->isEnabled());

  TScriptedAnswerer answers;
  ASSERT_EQ(server->Command("cupsaccept zp-first").status, 0);
  Print(w);
  EXPECT_TRUE(answers.Requests().empty()) << Texts(answers).front().toStdString();
  ExpectPreviewPages(server->WaitForJob("zp-first"));

  server->Reset();
  ASSERT_TRUE(server->AddQueue("zp-first"));
  ASSERT_EQ(server->Command("cupsdisable zp-first").status, 0);
  Print(w);
  ASSERT_EQ(answers.Requests().size(), 1u);
  EXPECT_EQ(answers.Requests()[0].type, TMsgDlgType::mtWarning);
  EXPECT_EQ(answers.Requests()[0].text,
            "The printer \"zp-first\" is stopped. The printout waits in its queue until the "
            "printer is started again.");
  EXPECT_NE(server->Command("lpstat -o zp-first").out.find("zp-first-"), std::string::npos);
  ASSERT_EQ(server->Command("cupsenable zp-first").status, 0);
  ExpectPreviewPages(server->WaitForJob("zp-first"));

  // A scheduler that cannot be reached is told as well.
  server->Reset();
  ASSERT_TRUE(server->AddQueue("zp-first"));
  answers.Clear();
  const std::string gone = (server->Folder() / "gone.sock").string();
  setenv("CUPS_SERVER", gone.c_str(), 1);
  Print(w);
  setenv("CUPS_SERVER", server->Socket().c_str(), 1);
  ASSERT_EQ(answers.Requests().size(), 1u);
  EXPECT_EQ(answers.Requests()[0].type, TMsgDlgType::mtError);
  EXPECT_TRUE(answers.Requests()[0].text.contains(QString::fromStdString(gone)))
      << answers.Requests()[0].text.toStdString();
  EXPECT_TRUE(w.Print->isEnabled());
}

// While a long job is made and sent the window keeps dispatching: a timer fires, the progress
// panel counts up and is repainted, and a termination signal is acted on before the job ends.
TEST_F(PrintingTest, TheWindowLivesWhileALongJobGoes) {
  ASSERT_TRUE(server->AddQueue("zp-first"));
  constexpr int kPages = 120;
  TQRPrinter printout;
  RecordLongPrintout(printout, kPages);
  std::unique_ptr<TQRKVPreview> w(TQRKVPreview::CreatePreview(nullptr, printout));
  w->setAttribute(Qt::WA_DeleteOnClose, false);
  w->show();
  QCoreApplication::processEvents();

  struct TPaints : QObject {
    const TQRPrinter* printout = nullptr;
    int whileBusy = 0;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint && printout->Status() == mpBusy) ++whileBusy;
      return false;
    }
  } paints;
  paints.printout = &printout;
  w->StatusPanel(0)->installEventFilter(&paints);
  int ticks = 0;
  std::vector<QString> progress;
  bool signalled = false, actedWhileBusy = false;
  TTerminationWatch watch([&](int) { actedWhileBusy = printout.Status() == mpBusy; });
  QTimer probe;
  probe.setInterval(0);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    if (printout.Status() != mpBusy) return;
    ++ticks;
    const QString text = w->StatusPanel(0)->text();
    if (!text.isEmpty() && (progress.empty() || progress.back() != text)) progress.push_back(text);
    if (!signalled) {
      signalled = true;
      raise(SIGTERM);
    }
  });
  probe.start();
  TScriptedAnswerer answers;
  Print(*w);
  probe.stop();
  EXPECT_TRUE(answers.Requests().empty()) << Texts(answers).front().toStdString();
  EXPECT_GT(ticks, kPages / 2) << "the timer fired " << ticks << " times";
  EXPECT_GT(paints.whileBusy, 0) << "the progress panel was never repainted";
  EXPECT_GE(progress.size(), 3u) << "progress did not count up";
  EXPECT_TRUE(signalled);
  EXPECT_TRUE(actedWhileBusy) << "the signal waited for the job";
  EXPECT_TRUE(w->StatusPanel(0)->text().isEmpty());
  const fs::path job = server->WaitForJob("zp-first");
  ASSERT_FALSE(job.empty());
  EXPECT_NE(RunTool("pdfinfo " + Quote(job.string())).out.find("Pages:           120"),
            std::string::npos);
}

// The window's thread as a zero-interval timer sees it: the longest it went without dispatching.
struct TLoopProbe {
  QTimer timer;
  QElapsedTimer clock;
  qint64 last = 0, longest = 0;
  std::function<void()> onTick;
  TLoopProbe() {
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, [this] {
      const qint64 now = clock.elapsed();
      longest = std::max(longest, now - last);
      last = now;
      if (onTick) onTick();
    });
  }
  void Start() {
    clock.start();
    last = longest = 0;
    timer.start();
  }
  // The longest gap, the end included.
  qint64 Stop() {
    timer.stop();
    return std::max(longest, clock.elapsed() - last);
  }
};

// A stopped scheduler still takes connections in but answers nothing. Printing and both set-ups
// tell so within the wait, the window dispatching its events all the while (a termination
// signal is acted on meanwhile); the preview's set-up still offers the file. Once the scheduler
// goes on, printing works again.
TEST_F(PrintingTest, APrintServerThatDoesNotAnswerIsToldWithinTheWait) {
  ASSERT_TRUE(server->AddQueue("zp-first"));
  TQRKVPreview& w = OpenPreview();
  TfZepExPrintOptions& options = OpenOptions();
  server->Pause();
  struct TGoOn {
    TTestCupsServer& server;
    ~TGoOn() { server.Resume(); }
  } goOn{*server};

  bool waiting = false, signalled = false, actedWhileWaiting = false;
  TTerminationWatch watch([&](int) { actedWhileWaiting = waiting; });
  TLoopProbe probe;
  probe.onTick = [&] {
    if (waiting && !signalled) {
      signalled = true;
      raise(SIGTERM);
    }
  };
  struct TCase {
    const char* name;
    std::function<void()> run;
    bool setUpFollows;
  };
  const TCase cases[] = {
      {"Print in the preview", [&] { Print(w); }, false},
      {"Printer Setup... in the print options", [&] { options.btnPrintSetupClick(); }, false},
      {"printer setup in the preview", [&] { w.PrintSetup->trigger(); }, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TScriptedAnswerer answers;
    answers.Push({mrOk, QString()});
    answers.Push({mrCancel, QString()});
    probe.Start();
    waiting = true;
    c.run();
    waiting = false;
    const qint64 longest = probe.Stop();
    ASSERT_FALSE(answers.Requests().empty());
    EXPECT_EQ(answers.Requests()[0].text, kPrintServerSilent);
    EXPECT_EQ(answers.Requests()[0].type, TMsgDlgType::mtError);
    ASSERT_EQ(answers.Requests().size(), c.setUpFollows ? 2u : 1u)
        << Texts(answers).back().toStdString();
    if (c.setUpFollows) {
      EXPECT_EQ(answers.Requests()[1].kind, TDialogRequest::Kind::PrinterSetup);
    }
    EXPECT_LT(longest, kPrintServerWait.count())
        << "the window dispatched nothing for " << longest << " ms";
  }
  EXPECT_TRUE(signalled);
  EXPECT_TRUE(actedWhileWaiting) << "the termination signal waited for the print server";
  EXPECT_TRUE(w.Print->isEnabled());

  // The message box as drawn.
  const QString shown = ShownMessage([&] { Print(w); }, "silent print server");
  EXPECT_EQ(shown, kPrintServerSilent);
  EXPECT_TRUE(server->Jobs().empty());

  server->Resume();
  // The question the stopped scheduler held gets its answer; then printing goes as before.
  QElapsedTimer clock;
  clock.start();
  while (!AskPrintQueues().Answered && clock.elapsed() < 30000) QTest::qWait(100);
  TScriptedAnswerer answers;
  Print(w);
  EXPECT_TRUE(answers.Requests().empty()) << Texts(answers).front().toStdString();
  ExpectPreviewPages(server->WaitForJob("zp-first"));
}

// A long printout in a window of its own, and the document it prints, saved as "Save to PDF..."
// writes it.
struct TLongJob {
  TQRPrinter printout;
  std::unique_ptr<TQRKVPreview> window;
  int64_t size = 0;
  explicit TLongJob(const fs::path& folder, int pages = 120) {
    RecordLongPrintout(printout, pages);
    const fs::path saved = folder / "long.pdf";
    {
      TPDFDocument document;
      document.SetFileName(saved.string());
      ExportReportToPdf(document, &printout);
    }
    size = int64_t(fs::file_size(saved));
    window.reset(TQRKVPreview::CreatePreview(nullptr, printout));
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->show();
    QCoreApplication::processEvents();
  }
};

// The link to the scheduler breaks half-way through the document, closed or silently: the
// message box says which printer did not take it and that the job was cancelled, and the queue
// holds nothing of it, not even a job still waiting for its document. The next job prints.
TEST_F(PrintingTest, ALinkCutMidJobIsToldAndLeavesNothingInTheQueue) {
  ASSERT_TRUE(server->AddQueue("zp-first"));
  TLongJob job(server->Folder());
  TCupsLinkProxy proxy;
  ASSERT_TRUE(proxy.Start(server->Socket()));
  for (const bool silently : {false, true}) {
    SCOPED_TRACE(silently ? "cut silently" : "closed");
    proxy.CutAfter(size_t(job.size / 2), silently);
    const int cuts = proxy.Cuts();
    const QString shown = ShownMessage([&] { Print(*job.window); }, "job cut off");
    EXPECT_EQ(proxy.Cuts(), cuts + 1) << "the link was not cut: the test shows nothing";
    EXPECT_TRUE(shown.startsWith(QStringLiteral("The printer \"zp-first\" did not take the printout")))
        << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("cancelled"))) << shown.toStdString();
    if (silently) {
      EXPECT_TRUE(shown.contains(kPrintServerSilent)) << shown.toStdString();
    }
    const TToolResult queue = server->Command("lpstat -o zp-first");
    EXPECT_EQ(queue.status, 0) << queue.out;
    EXPECT_EQ(queue.out, "") << "left in the queue";
    EXPECT_TRUE(server->Jobs().empty());
    EXPECT_TRUE(job.window->Print->isEnabled());
  }

  proxy.CutAfter(0);
  TScriptedAnswerer answers;
  Print(*job.window);
  EXPECT_TRUE(answers.Requests().empty()) << Texts(answers).front().toStdString();
  const fs::path filed = server->WaitForJob("zp-first");
  ASSERT_FALSE(filed.empty());
  EXPECT_NE(RunTool("pdfinfo " + Quote(filed.string())).out.find("Pages:           120"),
            std::string::npos);
}

// Closing the window while a job goes asks first. Kept printing, the job goes whole and the
// status bar says where it went; cancelled, the window closes at once, says so, and the queue
// holds nothing. The link is slowed so the close comes while the document is on its way.
TEST_F(PrintingTest, ClosingDuringAJobAsksWhetherToCancelIt) {
  ASSERT_TRUE(server->AddQueue("zp-first"));
  TLongJob job(server->Folder());
  TQRKVPreview& w = *job.window;
  TCupsLinkProxy proxy;
  ASSERT_TRUE(proxy.Start(server->Socket()));
  proxy.Throttle(size_t(job.size / 3));
  bool closed = false, asked = false;
  QObject::connect(&w, &TQRKVPreview::Closed, [&] { closed = true; });
  TLoopProbe probe;
  probe.onTick = [&] {
    if (!asked && proxy.LargestUpload() > 32768) {
      asked = true;
      w.close();
    }
  };

  // Kept: the question as drawn, answered No.
  QString question;
  {
    TDialogAnswerer* answerer = Dialogs::SetAnswerer(nullptr);
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || !box->isVisible()) return;
      poll.stop();
      ExpectReadable(box, "close during a job");
      question = box->text();
      box->button(QMessageBox::No)->click();
    });
    poll.start();
    probe.Start();
    Print(w);
    probe.Stop();
    Dialogs::SetAnswerer(answerer);
  }
  EXPECT_TRUE(asked);
  EXPECT_EQ(question,
            "The printout is still being sent to the printer \"zp-first\". Cancel it and close "
            "the window?");
  EXPECT_FALSE(closed);
  EXPECT_TRUE(w.isVisible());
  const fs::path filed = server->WaitForJob("zp-first");
  ASSERT_FALSE(filed.empty());
  EXPECT_NE(RunTool("pdfinfo " + Quote(filed.string())).out.find("Pages:           120"),
            std::string::npos);
  const std::string number = filed.stem().string().substr(std::string("zp-first-").size());
  EXPECT_EQ(w.JobPanel()->text(),
            QString::fromStdString("The printout went to \"zp-first\" as job " + number + "."));
  ExpectReadable(&w, "the preview after a job");

  // Cancelled.
  server->Reset();
  ASSERT_TRUE(server->AddQueue("zp-first"));
  asked = false;
  proxy.ForgetUploads();
  TScriptedAnswerer answers;
  answers.Push({mrYes, QString()});
  probe.Start();
  Print(w);
  probe.Stop();
  ASSERT_TRUE(asked);
  EXPECT_LT(int64_t(proxy.LargestUpload()), job.size) << "the job had gone whole before the close";
  ASSERT_EQ(answers.Requests().size(), 1u) << Texts(answers).back().toStdString();
  EXPECT_EQ(answers.Requests()[0].type, TMsgDlgType::mtConfirmation);
  EXPECT_EQ(answers.Requests()[0].buttons, unsigned(mbYes | mbNo));
  EXPECT_TRUE(closed);
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(w.JobPanel()->text(), "The printout was cancelled.");
  const TToolResult queue = server->Command("lpstat -o zp-first");
  EXPECT_EQ(queue.out, "") << "left in the queue";
  EXPECT_TRUE(server->Jobs().empty());
}

// A termination signal while a job is sent (the program ends without unwinding): the handler's
// cleanups take the job out of the queue and remove its temporary copy.
TEST_F(PrintingTest, ATerminationSignalLeavesNoCopyAndNoJobHalfSent) {
  ASSERT_TRUE(server->AddQueue("zp-first"));
  const fs::path temporary = server->Folder() / "job-copies";
  fs::create_directories(temporary);
  const char* old = std::getenv("TMPDIR");
  const std::string oldTemporary = old ? old : "";
  setenv("TMPDIR", temporary.c_str(), 1);
  struct TRestore {
    const std::string& old;
    ~TRestore() {
      if (old.empty())
        unsetenv("TMPDIR");
      else
        setenv("TMPDIR", old.c_str(), 1);
    }
  } restore{oldTemporary};
  TLongJob job(server->Folder());
  TCupsLinkProxy proxy;
  ASSERT_TRUE(proxy.Start(server->Socket()));
  proxy.Throttle(size_t(job.size / 3));

  auto entries = [&] {
    int n = 0;
    for (const auto& e : fs::recursive_directory_iterator(temporary)) n += e.is_regular_file();
    return n;
  };
  int before = -1, after = -1;
  std::string queue = "not asked";
  TTerminationWatch watch([&](int) {
    // What the program's handler does before it ends the process.
    before = entries();
    RunTerminationCleanups();
    after = entries();
    queue = server->Command("lpstat -o zp-first").out;
  });
  bool signalled = false;
  TLoopProbe probe;
  probe.onTick = [&] {
    if (!signalled && proxy.LargestUpload() > 32768) {
      signalled = true;
      raise(SIGTERM);
    }
  };
  TScriptedAnswerer answers;
  probe.Start();
  Print(*job.window);
  probe.Stop();
  ASSERT_TRUE(signalled);
  EXPECT_GE(before, 1) << "no copy of the job was seen: the test tells nothing";
  EXPECT_EQ(after, 0) << "the job's copy stayed";
  EXPECT_EQ(queue, "") << "left in the queue";
  EXPECT_TRUE(server->Jobs().empty());
  EXPECT_TRUE(answers.Requests().empty()) << Texts(answers).front().toStdString();
}

}  // namespace
