// Picking and printing without a mouse (Space, Enter, the pop-up menus, Tab through the print
// options), and the clicks that must not land where they were not meant: the second click of a
// double click on a button that opens a window, and the panes after "Select All Questions".
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>
#include <memory>
#include <set>

#include "Dialogs.h"
#include "Images.h"
#include "MemoryQuestions.h"
#include "MemoryStaffData.h"
#include "PlainOptionsReader.h"
#include "QuestionBank.h"
#include "RecordingSteps.h"
#include "RichEditView.h"
#include "ZephlinExPrintHub.h"
#include "ZephlinExercisePrint.h"
#include "ZephlinQList.h"

namespace {

QPoint RowCentre(QTreeView* view, int row) {
  return view->visualRect(view->model()->index(row, 3)).center();
}

}  // namespace

// A keyboard-only teacher: a grade, a subject, then exercises ticked with Space and Enter or
// through the list's pop-up menu, and the quick print opened with Enter on its button.
TEST(Keyboard, HubPicksExercisesWithoutAMouse) {
  TScriptedAnswerer answers;
  TRecordingSteps steps;
  TMemoryStaffData bank;
  bank.grades = {{"Grade 8", 8}};
  bank.subjects[8] = {{"Maths", 101}};
  bank.exercises[101] = {{{11, "Algebra", "2", "2,4,3,2,P"}, {1, 2}},
                         {{12, "Fractions", "1", "2,4,3,2,P"}, {3}}};
  TfZepExPrintHub hub(nullptr, bank);
  hub.resize(736, 400);
  hub.show();
  QApplication::setActiveWindow(&hub);

  // In a list, the keyboard's row is chosen with Space (or by moving to another).
  hub.lbGrade->setFocus();
  QTest::keyClick(hub.lbGrade, Qt::Key_Space);
  ASSERT_EQ(hub.lbGrade->currentRow(), 0);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), hub.lbSubjects);
  ASSERT_EQ(hub.lbSubjects->count(), 1);
  QTest::keyClick(hub.lbSubjects, Qt::Key_Space);
  ASSERT_EQ(hub.ExList().rowCount(), 2);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), hub.lvExList);

  // The menu key on the keyboard's row.
  auto menuKey = [&hub] {
    const QPoint at = RowCentre(hub.lvExList, hub.lvExList->currentIndex().row());
    QContextMenuEvent menu(QContextMenuEvent::Keyboard, at,
                           hub.lvExList->viewport()->mapToGlobal(at));
    QApplication::sendEvent(hub.lvExList->viewport(), &menu);
    ASSERT_TRUE(hub.pmExList->isVisible());
  };
  struct TStep {
    const char* name;
    std::function<void()> act;
    std::vector<int32_t> picked;
  } keys[] = {
      {"Space ticks the keyboard's row",
       [&] { QTest::keyClick(hub.lvExList, Qt::Key_Space); },
       {11}},
      {"Down, Enter ticks the next",
       [&] {
         QTest::keyClick(hub.lvExList, Qt::Key_Down);
         QTest::keyClick(hub.lvExList, Qt::Key_Return);
       },
       {11, 12}},
      {"Space again unticks", [&] { QTest::keyClick(hub.lvExList, Qt::Key_Space); }, {11}},
      {"the menu key's menu, 'p' picks",
       [&] {
         menuKey();
         EXPECT_TRUE(hub.miPickExercise->isEnabled());
         EXPECT_FALSE(hub.miUnpickExercise->isEnabled());
         QTest::keyClick(hub.pmExList, Qt::Key_P);
       },
       {11, 12}},
      {"'u' un-picks",
       [&] {
         menuKey();
         QTest::keyClick(hub.pmExList, Qt::Key_U);
       },
       {11}},
  };
  for (const TStep& step : keys) {
    SCOPED_TRACE(step.name);
    step.act();
    std::vector<int32_t> picked;
    for (const TPickedExercise& row : hub.PickedEx().Rows()) picked.push_back(row.ExerciseID);
    EXPECT_EQ(picked, step.picked);
    EXPECT_FALSE(hub.pmExList->isVisible());
  }
  EXPECT_EQ(hub.ExList().Checked(0), true);
  EXPECT_EQ(hub.ExList().Checked(1), false);

  // On to the print buttons by Tab; Space presses the focused one.
  for (int i = 0; i < 10 && QApplication::focusWidget() != hub.bQuickPrint; ++i)
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), hub.bQuickPrint);
  QTest::keyClick(hub.bQuickPrint, Qt::Key_Space);
  ASSERT_EQ(steps.quick.size(), 1u);
  EXPECT_EQ(steps.quick[0].QuestionIDs, (std::vector<int32_t>{3}));
  EXPECT_TRUE(answers.Requests().empty());
}

class QuestionListKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    InitProgramResources();
    reader.Add(1, 1, TrueFalse("Water boils at 100 degrees.", true))
        .Add(2, 3, ShortQuestion("Formula of water?", {"H2O"}))
        .Add(3, 3, ShortQuestion("Formula of salt?", {"NaCl"}));
    form = std::make_unique<TfZephlinQList>(nullptr, reader, std::vector{WaterExercise()});
    form->resize(768, 477);
    form->show();
    QApplication::setActiveWindow(form.get());
    ASSERT_EQ(form->Questions().Count(), 3);
  }
  std::vector<int32_t> Picked() const {
    std::vector<int32_t> ids;
    for (const TQuestionRow& r : form->Questions().Rows())
      if (r.Checked) ids.push_back(r.QuestionID);
    return ids;
  }
  TScriptedAnswerer answers;
  TMemoryQuestions reader;
  std::unique_ptr<TfZephlinQList> form;
};

TEST_F(QuestionListKeys, SpacePicksTheSelectedQuestions) {
  QTreeView* list = form->lvQuestions;
  list->setFocus();
  // Nothing selected yet: Space picks the keyboard's row.
  ASSERT_TRUE(form->SelectedRows().empty());
  QTest::keyClick(list, Qt::Key_Space);
  EXPECT_EQ(Picked(), (std::vector<int32_t>{1}));
  QTest::keyClick(list, Qt::Key_Space);
  EXPECT_TRUE(Picked().empty());
  QTest::keyClick(list, Qt::Key_Down, Qt::ShiftModifier);
  ASSERT_EQ(form->SelectedRows(), (std::vector<int>{0, 1}));
  QTest::keyClick(list, Qt::Key_Space);
  EXPECT_EQ(Picked(), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(form->lblQCount->text(), "(2 Questions Picked - Total Marks: 5)");
  QTest::keyClick(list, Qt::Key_Down);
  QTest::keyClick(list, Qt::Key_Space);
  EXPECT_EQ(Picked(), (std::vector<int32_t>{1, 2, 3}));
  QTest::keyClick(list, Qt::Key_Space);
  EXPECT_EQ(Picked(), (std::vector<int32_t>{1, 2}));
}

// The window under the pointer takes no click in the double-click interval after it opened:
// the second click of the double click on "Customise Printout from Picked Exercises" does not
// press "Print Options...".
TEST_F(QuestionListKeys, SecondClickOfTheOpeningDoubleClickIsNotTaken) {
  QTest::mouseClick(form->btnPrint, Qt::LeftButton);
  QTest::mouseDClick(form->btnPrint, Qt::LeftButton);
  EXPECT_TRUE(answers.Requests().empty());
  QTest::qWait(QApplication::doubleClickInterval() + 50);
  QTest::mouseClick(form->btnPrint, Qt::LeftButton);
  ASSERT_EQ(answers.Requests().size(), 1u);
  EXPECT_EQ(answers.Requests()[0].text, "Please pick some questions to print.");

  // Each time it is shown again, too.
  form->hide();
  form->show();
  answers.Clear();
  QTest::mouseClick(form->btnPrint, Qt::LeftButton);
  EXPECT_TRUE(answers.Requests().empty());
}

// Right-click a row, "Select All Questions": the panes show the first selected row.
TEST_F(QuestionListKeys, SelectAllShowsTheFirstRow) {
  QTest::qWait(QApplication::doubleClickInterval() + 50);
  QTreeView* list = form->lvQuestions;
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, RowCentre(list, 2));
  ASSERT_EQ(form->CurrentQuestionID(), 3);
  QTest::mousePress(list->viewport(), Qt::RightButton, {}, RowCentre(list, 2));
  QContextMenuEvent menu(QContextMenuEvent::Mouse, RowCentre(list, 2),
                         list->viewport()->mapToGlobal(RowCentre(list, 2)));
  QApplication::sendEvent(list->viewport(), &menu);
  QTest::mouseRelease(list->viewport(), Qt::RightButton, {}, RowCentre(list, 2));
  ASSERT_TRUE(form->pmMarking->isVisible());
  form->pmMarking->setActiveAction(form->SelectAllQuestions1);
  QTest::keyClick(form->pmMarking, Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(form->SelectedRows(), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(form->CurrentQuestionID(), 1);
  EXPECT_TRUE(form->StemRichEditEx->toPlainText().contains("Water boils"))
      << form->StemRichEditEx->toPlainText().toStdString();
}

// Tab reaches every group of the print options; arrows choose within a radio group.
TEST(Keyboard, TabReachesEveryOptionGroup) {
  TScriptedAnswerer answers;
  TPlainOptionsReader options;
  TfZepExPrintOptions dialog(nullptr, options);
  dialog.show();
  QApplication::setActiveWindow(&dialog);
  dialog.LanguageComboBox->setFocus();
  std::set<QWidget*> reached;
  for (int i = 0; i < 60; ++i) {
    reached.insert(QApplication::focusWidget());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  const std::vector<std::pair<const char*, std::vector<QWidget*>>> groups = {
      {"title", {dialog.rbAutoTitle, dialog.rbCustomTitle}},
      {"description", {dialog.rbAutoSubject, dialog.rbCustomSubject}},
      {"printout type", {dialog.rbQSheet, dialog.rbAnswerSheet, dialog.rbMemo}},
      {"ordering", {dialog.rbQOrderFixed, dialog.rbQOrderType}},
      {"print preview", {dialog.btnPrint}},
  };
  for (const auto& [name, members] : groups) {
    bool any = false;
    for (QWidget* w : members) any = any || reached.count(w);
    EXPECT_TRUE(any) << name;
  }
  // Down in the type group chooses the answer sheet, with its title.
  dialog.rbQSheet->setFocus();
  QTest::keyClick(dialog.rbQSheet, Qt::Key_Down);
  EXPECT_TRUE(dialog.rbAnswerSheet->isChecked());
  EXPECT_EQ(dialog.PrintType(), 2);
  // Right in the description group makes it custom and editable.
  dialog.rbAutoSubject->setFocus();
  QTest::keyClick(dialog.rbAutoSubject, Qt::Key_Right);
  EXPECT_TRUE(dialog.rbCustomSubject->isChecked());
  EXPECT_FALSE(dialog.SubjectEdit->isReadOnly());
}
