// Printing for real: a print scheduler of the test's own with two queues, the printer chosen in
// the print options' or the preview's set-up, the job that reaches the chosen queue holding the
// preview's pages; no queue at all, a queue added while the program runs, printing to a file,
// and a failed job after which the printer still prints.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <filesystem>
#include <memory>

#include "Dialogs.h"
#include "PlainOptionsReader.h"
#include "PreviewPages.h"
#include "QRCustPreview.h"
#include "QRPrinter.h"
#include "QuestionListData.h"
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
  }
  static void TearDownTestSuite() {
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
  static std::vector<QString> Texts(const TScriptedAnswerer& answers) {
    std::vector<QString> texts;
    for (const TDialogRequest& r : answers.Requests()) texts.push_back(r.text);
    return texts;
  }

  static inline TTestCupsServer* server = nullptr;
  static inline std::string failure;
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

TEST_F(PrintingTest, NoQueueSaysSoThenPrintsToAFileAndSurvivesAFailedJob) {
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

  // The preview's set-up still offers printing to a file. A file that cannot be made fails the
  // job, which is reported; the printer then prints to a file that can.
  answers.Clear();
  const fs::path out = server->Folder() / "printed.pdf";
  answers.Push({mrOk, QString::fromStdString((server->Folder() / "missing" / "x.pdf").string())});
  w.PrintSetup->trigger();
  Print(w);
  ASSERT_EQ(answers.Requests().size(), 2u);
  EXPECT_EQ(answers.Requests()[1].text, "Cannot start printing on the printer");
  answers.Push({mrOk, QString::fromStdString(out.string())});
  w.PrintSetup->trigger();
  Print(w);
  EXPECT_EQ(answers.Requests().size(), 3u) << Texts(answers).back().toStdString();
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

}  // namespace
