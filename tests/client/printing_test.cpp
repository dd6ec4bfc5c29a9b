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
#include "PreviewPages.h"
#include "QRCustPreview.h"
#include "QRPrinter.h"
#include "QuestionListData.h"
#include "TestCupsServer.h"
#include "ToolOutput.h"
#include "ZephlinExercisePrint.h"

namespace fs = std::filesystem;

namespace {

// The print options need strings and languages only to show themselves.
class TPlainReader : public TPrintOptionsReader {
 public:
  std::vector<TNamedNumber> Languages() override { return {{"(all)", 0}, {"English", 2}}; }
  void SetLanguage(int32_t) override {}
  std::string GetString(int32_t) override { return "Test"; }
  std::string GradeName(int32_t) override { return "Grade 8"; }
  std::optional<TQuestionRecord> Question(int32_t) override { return std::nullopt; }
  TStringProxy* Strings() override { return nullptr; }
};

class PrintingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TTestCupsServer::Available()) GTEST_SKIP() << "cupsd is not installed";
    ASSERT_TRUE(cups_.Start()) << cups_.Error();
    RegisterKVPreview();
    RecordPages(printer_);
  }
  void TearDown() override {
    windows_.clear();
    options_.reset();
    RegisterPreviewClass(nullptr);
    SetQRPrinterDevice(nullptr);
    cups_.Stop();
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

  TTestCupsServer cups_;
  TQRPrinter printer_;
  TPlainReader reader_;
  std::unique_ptr<TfZepExPrintOptions> options_;
  std::vector<std::unique_ptr<TQRKVPreview>> windows_;
};

TEST_F(PrintingTest, TheQueueChosenInThePrintOptionsGetsThePreviewsPages) {
  ASSERT_TRUE(cups_.AddQueue("zp-first"));
  ASSERT_TRUE(cups_.AddQueue("zp-second"));
  TScriptedAnswerer answers;
  answers.Push({mrOk, QStringLiteral("zp-second")});
  OpenOptions().btnPrintSetupClick();
  ASSERT_EQ(answers.Requests().size(), 1u);
  EXPECT_EQ(answers.Requests()[0].kind, TDialogRequest::Kind::PrinterSetup);
  EXPECT_EQ(answers.Requests()[0].value, "zp-first") << "the dialog starts on the default queue";

  Print(OpenPreview());
  EXPECT_EQ(answers.Requests().size(), 1u) << "no message: " << Texts(answers).back().toStdString();
  ExpectPreviewPages(cups_.WaitForJob("zp-second"));
  EXPECT_EQ(cups_.Jobs().size(), 1u) << "nothing went to the default queue";
}

TEST_F(PrintingTest, ThePreviewsChoiceLastsTheSession) {
  ASSERT_TRUE(cups_.AddQueue("zp-first"));
  ASSERT_TRUE(cups_.AddQueue("zp-second"));
  TScriptedAnswerer answers;
  // Without a choice the default queue prints.
  TQRKVPreview& first = OpenPreview();
  Print(first);
  ExpectPreviewPages(cups_.WaitForJob("zp-first"));

  answers.Push({mrOk, QStringLiteral("zp-second")});
  first.PrintSetup->trigger();
  first.close();
  // A later preview and the print options start from that choice.
  Print(OpenPreview());
  ExpectPreviewPages(cups_.WaitForJob("zp-second"));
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
  const fs::path out = cups_.Folder() / "printed.pdf";
  answers.Push({mrOk, QString::fromStdString((cups_.Folder() / "missing" / "x.pdf").string())});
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

  ASSERT_TRUE(cups_.AddQueue("zp-late"));
  Print(w);
  EXPECT_EQ(answers.Requests().size(), 1u) << Texts(answers).back().toStdString();
  ExpectPreviewPages(cups_.WaitForJob("zp-late"));
  OpenOptions().btnPrintSetupClick();
  ASSERT_EQ(answers.Requests().size(), 2u);
  EXPECT_EQ(answers.Requests()[1].kind, TDialogRequest::Kind::PrinterSetup);
}

}  // namespace
