// Every window a teacher meets, drawn the way the program opens them (the hub docked in the main
// window, the question list owned by the hub, the print options by the question list), and the
// real message boxes and dialogs each of them opens: every text must stand out from its ground.
#include "Readability.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QInputDialog>
#include <QStyleOptionButton>
#include <memory>

#include "Dialogs.h"
#include "PrinterSetup.h"
#include "Images.h"
#include "MemoryQuestions.h"
#include "MemoryStaffData.h"
#include "PlainOptionsReader.h"
#include "PreviewPages.h"
#include "QRCustPreview.h"
#include "QuestionBank.h"
#include "QuestionListData.h"
#include "ZephlinExPrintHub.h"
#include "ZephlinExercisePrint.h"
#include "ZephlinMainForm.h"
#include "ZephlinQList.h"
#include "ZephlinStaffSplash.h"

namespace {

// Fixture that builds the program's shared state in start-up order, so each test sees the windows
// as a teacher would after launch.
class ReadabilityTest : public ::testing::Test {
 protected:
  // The image holder and staff data are published before the main window is built, since the
  // window is constructed after them and the test relies on that order.
  void SetUp() override {
    // The shared pictures, as start-up makes them: the paper behind the login panel and lists.
    InitProgramResources();
    // Two questions of different kinds give the question list rows to show and select; row 0 is
    // the true/false one.
    questions.Add(1, 1, TrueFalse("Water boils at 100 degrees.", true))
        .Add(2, 3, ShortQuestion("Formula of water?", {"H2O"}));
    frmImages = &images;
    // The user is stored as ANNA, while LogIn types anna, so a successful login here also expects
    // the name to match regardless of case.
    bank.users = {{"ANNA", "Secret1"}};
    bank.grades = {{"Grade 8", 8}};
    SetStaffData(&bank);
    main = std::make_unique<TfrmMainKVZForm>();
    main->resize(800, 600);
    main->show();
  }
  // The main window is destroyed first, while the staff data and images it was built with are
  // still published; only then are the globals cleared.
  void TearDown() override {
    main.reset();
    SetStaffData(nullptr);
    frmImages = nullptr;
  }
  // Logging in is what creates PrintHub; a null hub stops the calling test at once.
  void LogIn() {
    main->edUser->setText(QStringLiteral("anna"));
    main->edPassword->setText(QStringLiteral("Secret1"));
    main->bLoginClick();
    ASSERT_NE(PrintHub, nullptr);
  }
  // The list gets the hub, the fixture's questions and one exercise, and is shown so that its
  // layout exists before anything is measured.
  std::unique_ptr<TfZephlinQList> OpenQuestionList() {
    auto list = std::make_unique<TfZephlinQList>(PrintHub, questions, std::vector{WaterExercise()});
    list->show();
    return list;
  }

  // Declared before main, so these members outlive it even without TearDown's explicit reset.
  TfrmImages images;
  TMemoryStaffData bank;
  std::unique_ptr<TfrmMainKVZForm> main;
  TMemoryQuestions questions;
  TPlainOptionsReader options;
};

TEST_F(ReadabilityTest, LoginWindowAndSplash) {
  ExpectReadable(main.get(), "login");
  // With the user name and password still empty, clicking login opens a real message box, and its
  // contents are checked while it is open.
  EXPECT_TRUE(ShowReal([&] { main->bLoginClick(); },
                       [](QWidget* box) { ExpectReadable(box, "empty user name"); }));
  TfrmZepStaffSplash splash;
  splash.show();
  splash.ShowMessage(QStringLiteral("Connecting..."));
  ExpectReadable(&splash, "splash");
}

TEST_F(ReadabilityTest, HubAndTheWindowsOpenedFromIt) {
  LogIn();
  // Selects the only grade, so the hub shows a filled state rather than an empty one.
  PrintHub->lbGrade->setCurrentRow(0);
  ExpectReadable(main.get(), "hub in the main window");
  ExpectMessageBoxesReadable(PrintHub, "hub");

  std::unique_ptr<TfZephlinQList> list = OpenQuestionList();
  ExpectReadable(list.get(), "question list");
  // Switching to the attachments tab and selecting a question with none checks the
  // empty-attachments view.
  list->pcQDetails->setCurrentWidget(list->tsAttachments);
  list->SelectRows({0});
  ASSERT_TRUE(list->isVisible());
  ExpectReadable(list.get(), "question list, no attachments");
  EXPECT_TRUE(ShowReal([&] { list->btnPrintClick(); },
                       [](QWidget* box) { ExpectReadable(box, "nothing picked"); }));
  EXPECT_TRUE(ShowReal([&] { list->btnRandomizeClick(); },
                       [](QWidget* box) { ExpectReadable(box, "shuffle question"); }));
  ExpectMessageBoxesReadable(list.get(), "question list");

  TfZepExPrintOptions dialog(list.get(), options);
  dialog.show();
  ExpectReadable(&dialog, "print options");
  ExpectMessageBoxesReadable(&dialog, "print options");
  // No scheduler answers in the tests: the no-printer message.
  EXPECT_TRUE(ShowReal([&] { dialog.btnPrintSetupClick(); },
                       [](QWidget* box) { ExpectReadable(box, "no printer"); }));
  // A printer set to print to a file, offered one named printer, lets the set-up dialog open
  // without any print scheduler.
  TPrintSettings printer;
  printer.ToFile = true;
  EXPECT_TRUE(ShowReal([&] { Dialogs::PrinterSetupDialog(&dialog, printer, {{"zp-first"}}); },
                       [](QWidget* setup) {
                         EXPECT_EQ(setup->windowTitle(), "Print Setup");
                         // Passes if any push button reads OK; without one the dialog could only
                         // be cancelled.
                         bool ok = false;
                         for (QPushButton* b : setup->findChildren<QPushButton*>())
                           ok = ok || b->text() == "OK";
                         EXPECT_TRUE(ok) << "a set-up dialog prints nothing";
                         ExpectReadable(setup, "printer set-up");
                       }));
}

// Checked radio buttons must show their dot on the dark paper: the middle of a checked
// indicator is dark, of an unchecked one white.
TEST_F(ReadabilityTest, CheckedRadioButtonsShowTheirDot) {
  LogIn();
  std::unique_ptr<TfZephlinQList> list = OpenQuestionList();
  TfZepExPrintOptions dialog(list.get(), options);
  dialog.show();
  // Pending layout and paint events are handled first, so the grab shows the dialog as it is
  // finally drawn.
  QApplication::processEvents();
  // RGB32 gives pixel() one fixed format for every luminance read.
  const QImage shot = dialog.grab().toImage().convertToFormat(QImage::Format_RGB32);
  // Returns the contrast of the darkest pixel in a 3×3 square at the indicator's centre against
  // white; a darkest luminance of 0.30 gives 1.05 / 0.35 = 3.0, while pure white gives 1.0.
  auto middle = [&](QRadioButton* button) {
    QStyleOptionButton option;
    option.initFrom(button);
    const QRect indicator =
        button->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, button);
    const QRect centre(indicator.center() - QPoint(1, 1), QSize(3, 3));
    double darkest = 1;
    for (int y = centre.top(); y <= centre.bottom(); ++y)
      for (int x = centre.left(); x <= centre.right(); ++x)
        darkest = std::min(darkest, Luminance(shot.pixel(button->mapTo(&dialog, QPoint(x, y)))));
    return (1 + 0.05) / (darkest + 0.05);  // against white
  };
  // These three are expected to be checked when the dialog opens; a ratio of at least 3 means a
  // clearly dark dot.
  for (QRadioButton* on : {dialog.rbQSheet, dialog.rbAutoTitle, dialog.rbQOrderFixed})
    EXPECT_GE(middle(on), 3.0) << on->objectName().toStdString();
  // Below 1.5 means no pixel in the centre is darker than luminance 0.65, so the unchecked
  // indicators read as empty.
  for (QRadioButton* off : {dialog.rbAnswerSheet, dialog.rbCustomTitle, dialog.rbQOrderType})
    EXPECT_LT(middle(off), 1.5) << off->objectName().toStdString();
}

TEST_F(ReadabilityTest, PreviewAndItsGoToPageBox) {
  TQRPrinter printer;
  // The recorded pages are three, as the expected caption's page range shows.
  RecordPages(printer);
  std::unique_ptr<TQRKVPreview> preview(TQRKVPreview::CreatePreview(nullptr, printer));
  // Without this, closing the preview would delete the object that the unique_ptr still owns and
  // will delete again.
  preview->setAttribute(Qt::WA_DeleteOnClose, false);
  preview->show();
  ExpectReadable(preview.get(), "preview");
  EXPECT_TRUE(ShowReal([&] { preview->ToolButton3Click(); },
                       [](QWidget* box) {
                         ExpectReadable(box, "go to page");
                         // The caption carries the page range: the box is wide enough for it.
                         const QString caption = box->windowTitle();
                         EXPECT_EQ(caption, "Select a page from 1 to 3");
                         QFont bold = QApplication::font();
                         bold.setBold(true);
                         // The box must be at least the caption's width in the bold application
                         // font plus 100 pixels, leaving room for the title bar around the full
                         // text.
                         EXPECT_GE(box->width(),
                                   QFontMetrics(bold).horizontalAdvance(caption) + 100);
                       }));
}

}  // namespace
