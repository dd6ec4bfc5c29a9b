// What a teacher reads must fit where it is drawn, in the windows as they are rendered: long
// subject names in the hub, question type names in the question list, captions in the title
// bars of message boxes and the go-to-page box, the start of a long description, and the
// ruling of the list paper between the rows, never through their text.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QInputDialog>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <memory>

#include "Dialogs.h"
#include "Images.h"
#include "MemoryQuestions.h"
#include "MemoryStaffData.h"
#include "PlainOptionsReader.h"
#include "QuestionBank.h"
#include "Readability.h"
#include "ZephlinExPrintHub.h"
#include "ZephlinExercisePrint.h"
#include "ZephlinQList.h"

namespace {

// The width a caption needs in a title bar drawn bold and somewhat larger than the window's
// own text, beside an icon and three buttons.
int TitleBarNeeds(const QString& caption) {
  QFont title = QApplication::font();
  title.setBold(true);
  title.setPointSizeF(title.pointSizeF() * 1.2);
  return QFontMetrics(title).horizontalAdvance(caption) + 120;
}

class FitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitProgramResources();
    frmImages = &images;
  }
  void TearDown() override { frmImages = nullptr; }
  TfrmImages images;
  TScriptedAnswerer answers;
};

}  // namespace

TEST_F(FitTest, HubShowsWholeSubjectNamesAndRulesBetweenRows) {
  TMemoryStaffData bank;
  bank.grades = {{"Grade 10", 10}};
  bank.subjects[10] = {{"Afrikaans First Additional Language", 301}, {"Maths", 302}};
  for (int i = 0; i < 6; ++i)
    bank.exercises[301].push_back({{40 + i, "Exercise " + std::to_string(i), "3", ""}, {}});
  TfZepExPrintHub hub(nullptr, bank);
  hub.resize(736, 400);
  hub.show();
  hub.lbGrade->setCurrentRow(0);
  hub.lbSubjects->setCurrentRow(0);
  QApplication::processEvents();
  for (QListWidget* list : {hub.lbGrade, hub.lbSubjects})
    for (int i = 0; i < list->count(); ++i) {
      const QListWidgetItem* item = list->item(i);
      const QRect shown = list->visualItemRect(item).intersected(list->viewport()->rect());
      EXPECT_GE(shown.width(),
                list->fontMetrics().horizontalAdvance(item->text()) + 2 * shown.left())
          << item->text().toStdString();
    }

  // The rule of the paper lies along each row's bottom edge, and nowhere inside a row.
  hub.lvExList->selectionModel()->clearSelection();
  hub.lvExList->setCurrentIndex({});
  QApplication::processEvents();
  const QImage shot =
      hub.lvExList->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QRgb rule = frmImages->Paper().toImage().pixel(0, frmImages->Paper().height() - 1);
  const int rowHeight = hub.lvExList->visualRect(hub.ExList().index(0, 0)).height();
  ASSERT_GT(rowHeight, 4);
  const int x = hub.lvExList->columnViewportPosition(2) + hub.lvExList->columnWidth(2) - 3;
  for (int row = 0; row < hub.ExList().rowCount(); ++row) {
    const int top = hub.lvExList->visualRect(hub.ExList().index(row, 0)).top();
    for (int y = top; y < top + rowHeight; ++y)
      EXPECT_EQ(shot.pixel(x, y) == rule, y == top + rowHeight - 1) << "row " << row << " y " << y;
  }
}

TEST_F(FitTest, QuestionTypeNamesFitTheirColumn) {
  TMemoryQuestions questions;
  questions.Add(1, 2, MultipleChoice("Capital of Italy?", {"Paris", "Rome"}, 2))
      .Add(2, 1, TrueFalse("Water boils at 100 degrees.", true))
      .Add(3, 4, Cloze("Fill", {"red", "green"}, {1, 2}));
  TfZephlinQList list(nullptr, questions, {WaterExercise()});
  list.resize(768, 477);
  list.show();
  QApplication::processEvents();
  QTreeView* view = list.lvQuestions;
  view->selectionModel()->clearSelection();
  view->setCurrentIndex({});
  QApplication::processEvents();
  // Each name as the list draws it in its column, and as it draws it in a column wide enough
  // for any name: the same pixels, so nothing was cut or elided.
  auto cells = [&] {
    const QImage shot = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    std::vector<QImage> out;
    for (int row = 0; row < list.Questions().Count(); ++row)
      out.push_back(shot.copy(view->visualRect(list.Questions().index(row, 2))));
    return out;
  };
  const std::vector<QImage> laid = cells();
  const int width = view->columnWidth(2);
  view->setColumnWidth(2, width + 200);
  QApplication::processEvents();
  const std::vector<QImage> wide = cells();
  for (int row = 0; row < list.Questions().Count(); ++row) {
    const QString text = list.Questions().index(row, 2).data().toString();
    ASSERT_EQ(laid[size_t(row)].width(), width) << text.toStdString();
    EXPECT_EQ(laid[size_t(row)], wide[size_t(row)].copy(0, 0, width, laid[size_t(row)].height()))
        << text.toStdString() << " in " << width << " px";
  }
}

TEST_F(FitTest, CaptionsFitTheirTitleBars) {
  struct TCase {
    QString caption;
    std::function<void()> open;
  } cases[] = {
      {"Randomise Questions",
       [] {
         Dialogs::MessageBox(nullptr, "Do you wish to shuffle the questions?",
                             "Randomise Questions", TMsgDlgType::mtConfirmation, mbYes | mbNo);
       }},
      {"Select a page from 1 to 238",
       [] {
         QString page = "1";
         Dialogs::InputQuery(nullptr, "Select a page from 1 to 238", "Go to page >>", page);
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.caption.toStdString());
    int width = 0;
    EXPECT_TRUE(ShowReal(c.open, [&](QWidget* box) {
      EXPECT_EQ(box->windowTitle(), c.caption);
      width = box->width();
    }));
    EXPECT_GE(width, TitleBarNeeds(c.caption));
  }
}

TEST_F(FitTest, ALongDescriptionShowsItsStart) {
  TPlainOptionsReader options;
  TfZepExPrintOptions dialog(nullptr, options);
  dialog.GradeID = 10;
  dialog.SubjectText = "Afrikaans First Additional Language Revision of Term Two, Exercise 14";
  dialog.show();
  QApplication::processEvents();
  ASSERT_TRUE(dialog.SubjectEdit->text().endsWith("Exercise 14"));
  EXPECT_EQ(dialog.SubjectEdit->cursorPosition(), 0);
  EXPECT_EQ(dialog.TitleEdit->cursorPosition(), 0);
}

// A real message box closed with Escape or its title bar's button, without a button pressed,
// answers the refusal it offers (Cancel, else No), never Yes: "Do you wish to shuffle the
// questions?" dismissed must leave the list alone.
TEST(RealMessageBoxes, ClosedWithoutAnAnswerRefuses) {
  TDialogAnswerer* const scripted = Dialogs::SetAnswerer(nullptr);
  struct TCase {
    const char* name;
    unsigned buttons;
    bool escape;  // else closed as by the title bar
    int expected;
  } cases[] = {
      {"yes/no, escape", mbYes | mbNo, true, mrNo},
      {"yes/no, closed", mbYes | mbNo, false, mrNo},
      {"yes/no/cancel, escape", mbYes | mbNo | mbCancel, true, mrCancel},
      {"yes/no/cancel, closed", mbYes | mbNo | mbCancel, false, mrCancel},
      {"ok/cancel, closed", mbOK | mbCancel, false, mrCancel},
      {"ok, escape", mbOK, true, mrOk},
  };
  for (const TCase& c : cases) {
    bool shown = false;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      shown = true;
      if (c.escape)
        QTest::keyClick(box, Qt::Key_Escape);
      else
        box->close();
      // A box that refuses to close is ended by its last button, so the test cannot hang.
      QTimer::singleShot(200, [box] {
        if (QApplication::activeModalWidget() == box) box->buttons().back()->click();
      });
    });
    const int result =
        Dialogs::MessageBox(nullptr, QStringLiteral("Do you wish to go on?"),
                            QStringLiteral("Question"), TMsgDlgType::mtConfirmation, c.buttons);
    EXPECT_TRUE(shown) << c.name;
    EXPECT_EQ(result, c.expected) << c.name;
  }
  Dialogs::SetAnswerer(scripted);
}
