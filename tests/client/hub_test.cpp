// The print hub: loading grades, subjects and exercises, picking with its limit, Delete in the
// picked list, button enabling and what the two print buttons hand on.
#include <gtest/gtest.h>

#include <QTest>

#include "Dialogs.h"
#include "MemoryStaffData.h"
#include "PrintSteps.h"
#include "RecordingSteps.h"
#include "ZephlinExPrintHub.h"

namespace {

// Ex makes an exercise whose question-count text is the number of IDs given, with one shared mark
// allocation; for example, Ex(11, "Algebra 1", {501, 503, 502}) shows "3" in the Total Q's column
// and carries "2,4,3,2,P".
TMemoryExercise Ex(int32_t id, const std::string& name, std::vector<int32_t> questions) {
  return {{id, name, std::to_string(questions.size()), "2,4,3,2,P"}, std::move(questions)};
}

// Two grades; "Maths" exists in both under different keys; grade 9 also has 101 exercises of
// "Reading" for the pick limit.
TMemoryStaffData MakeBank() {
  TMemoryStaffData bank;
  bank.grades = {{"Grade 8", 8}, {"Grade 9", 9}};
  bank.subjects[8] = {{"Maths", 101}, {"Science", 102}};
  bank.subjects[9] = {{"History", 202}, {"Maths", 201}, {"Reading", 203}};
  // The question IDs are out of order on purpose, so that the quick-print test can tell whether
  // the order is kept or sorted. Fractions has no questions, so its count reads "0".
  bank.exercises[101] = {Ex(11, "Algebra 1", {501, 503, 502}), Ex(12, "Fractions", {}),
                         Ex(13, "Geometry", {504})};
  // Fractions is the only exercise with its own allocation, so the hand-over tests can show that
  // each exercise's allocation travels with it rather than a shared one.
  bank.exercises[101][1].row.MarkAlloc = "1,1,1,1,O";
  bank.exercises[102] = {Ex(21, "Plants", {601, 602})};
  bank.exercises[201] = {Ex(31, "Equations", {701})};
  // 101 exercises is one more than the pick limit. Their IDs run from 1000 to 1100, so the refused
  // 101st pick is exercise 1100.
  for (int i = 0; i < 101; ++i)
    bank.exercises[203].push_back(Ex(1000 + i, "Text " + std::to_string(i), {}));
  return bank;
}

// bank is declared before hub, so it is built first and destroyed after the hub. answers is
// declared first and outlives both, so any message box the hub raises during a test is caught by
// it.
class HubTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The hub is made from the already-filled bank and shown before each test, and the grade list
    // is loaded by then. Subjects and exercises stay empty until a grade and a subject are chosen.
    hub = std::make_unique<TfZepExPrintHub>(nullptr, bank);
    hub->resize(736, 400);
    hub->show();
  }
  void Select(QListWidget* list, const QString& text) {
    const auto items = list->findItems(text, Qt::MatchExactly);
    // A fatal ASSERT inside this void helper returns only from the helper. The calling test goes
    // on, with the failure recorded. The text must match exactly one item of the list.
    ASSERT_EQ(items.size(), 1) << text.toStdString();
    list->setCurrentItem(items.first());
  }
  void Open(const QString& grade, const QString& subject) {
    // The grade must be chosen first, because the subject list is rebuilt from it; the subject
    // choice is what queries the exercises.
    Select(hub->lbGrade, grade);
    Select(hub->lbSubjects, subject);
  }
  // Checks a row's box the way the view does.
  void Check(int row, bool checked = true) {
    // The check box is set through the model's CheckStateRole, as a click on the box would.
    // Picking, unpicking and the 100-pick refusal all follow from this setData.
    auto& model = hub->ExList();
    model.setData(model.index(row, 0), checked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
  }
  QStringList Texts(const QListWidget* list) {
    QStringList texts;
    for (int i = 0; i < list->count(); ++i) texts << list->item(i)->text();
    return texts;
  }
  QString Cell(const QAbstractItemModel& m, int row, int col) {
    return m.data(m.index(row, col), Qt::DisplayRole).toString();
  }

  TScriptedAnswerer answers;
  TMemoryStaffData bank = MakeBank();
  std::unique_ptr<TfZepExPrintHub> hub;
};

}  // namespace

TEST_F(HubTest, LoadsGradesSubjectsAndExercises) {
  EXPECT_EQ(Texts(hub->lbGrade), QStringList({"Grade 8", "Grade 9"}));
  EXPECT_EQ(hub->lbSubjects->count(), 0);
  EXPECT_EQ(hub->ExList().rowCount(), 0);

  Select(hub->lbGrade, "Grade 8");
  EXPECT_EQ(Texts(hub->lbSubjects), QStringList({"Maths", "Science"}));
  // Choosing a grade alone queries no exercises; only the subject choice does.
  EXPECT_EQ(bank.exerciseQueries, 0);

  Select(hub->lbSubjects, "Maths");
  EXPECT_EQ(bank.exerciseQueries, 1);
  EXPECT_EQ(hub->CurrentCategoryID(), 101);
  const auto& ex = hub->ExList();
  ASSERT_EQ(ex.rowCount(), 3);
  EXPECT_EQ(Cell(ex, 0, 0), "No");
  EXPECT_EQ(Cell(ex, 0, 1), "Algebra 1");
  EXPECT_EQ(Cell(ex, 0, 2), "3");
  EXPECT_EQ(ex.data(ex.index(0, 0), Qt::CheckStateRole).toInt(), Qt::Unchecked);
  EXPECT_EQ(ex.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "Picked?");
  EXPECT_EQ(ex.headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), "Total Q's");
  EXPECT_EQ(ex.Row(0).MarkAlloc, "2,4,3,2,P");
}

TEST_F(HubTest, SameSubjectIsNotQueriedAgainAndANamesakeSubjectStaysSelected) {
  Open("Grade 8", "Maths");
  hub->SelectExercise(2);
  ASSERT_EQ(bank.exerciseQueries, 1);

  // Choosing the grade's subject list again (same grade) keeps the list without a query.
  hub->lbGradeClick();
  hub->lbSubjectsClick();
  EXPECT_EQ(bank.exerciseQueries, 1);
  EXPECT_EQ(hub->SelectedExercise(), 2);

  // Grade 9 also has a "Maths": it stays selected, and its other key is queried.
  Select(hub->lbGrade, "Grade 9");
  ASSERT_EQ(hub->lbSubjects->selectedItems().size(), 1);
  EXPECT_EQ(hub->lbSubjects->selectedItems().first()->text(), "Maths");
  // The namesake "Maths" in grade 9 has key 201, not 101. The hub queries again (count 2), shows
  // one row, and clears the row selection to -1.
  EXPECT_EQ(bank.exerciseQueries, 2);
  EXPECT_EQ(hub->CurrentCategoryID(), 201);
  ASSERT_EQ(hub->ExList().rowCount(), 1);
  EXPECT_EQ(hub->SelectedExercise(), -1);

  // Back to grade 8: "Maths" again, re-queried because the key differs.
  Select(hub->lbGrade, "Grade 8");
  EXPECT_EQ(bank.exerciseQueries, 3);

  // "Science" exists only in grade 8: choosing grade 9 leaves no subject and an empty list.
  Select(hub->lbSubjects, "Science");
  Select(hub->lbGrade, "Grade 9");
  EXPECT_TRUE(hub->lbSubjects->selectedItems().isEmpty());
  EXPECT_EQ(hub->ExList().rowCount(), 0);
  // With no subject selected, the category ID is 0 and the exercise list is empty.
  EXPECT_EQ(hub->CurrentCategoryID(), 0);
}

TEST_F(HubTest, ShowingAgainCommitsTheHubTransaction) {
  Open("Grade 8", "Maths");
  EXPECT_TRUE(bank.transactionActive);
  hub->hide();
  hub->show();
  // Hiding and showing again commits the transaction opened by the query, exactly once. The grade
  // list is not appended a second time.
  EXPECT_EQ(bank.commits, 1);
  EXPECT_EQ(Texts(hub->lbGrade), QStringList({"Grade 8", "Grade 9"}));  // grades kept, not doubled
}

TEST_F(HubTest, PickingAndUnpicking) {
  Open("Grade 8", "Maths");
  Check(1);
  // picked refers to the hub's own model, so later checks and deletions show through it without
  // fetching it again.
  const auto& picked = hub->PickedEx();
  ASSERT_EQ(picked.Count(), 1);
  EXPECT_EQ(Cell(hub->ExList(), 1, 0), "Yes");
  EXPECT_EQ(Cell(picked, 0, 0), "Grade 8");
  EXPECT_EQ(Cell(picked, 0, 1), "Maths");
  EXPECT_EQ(Cell(picked, 0, 2), "Fractions");
  EXPECT_EQ(Cell(picked, 0, 3), "0");
  EXPECT_EQ(picked.Row(0).GradeNumber, 8);
  EXPECT_EQ(picked.Row(0).ExerciseID, 12);
  EXPECT_EQ(picked.Row(0).MarkAlloc, "1,1,1,1,O");

  // A picked exercise comes back checked when its subject is shown again.
  Open("Grade 9", "Maths");
  Check(0);
  ASSERT_EQ(picked.Count(), 2);
  EXPECT_EQ(Cell(picked, 1, 0), "Grade 9");
  Open("Grade 8", "Maths");
  // Reopening Grade 8 Maths re-queries the list. Row 1 (Fractions) comes back checked from the
  // existing pick and is not added again.
  EXPECT_EQ(Cell(hub->ExList(), 1, 0), "Yes");
  EXPECT_EQ(hub->ExList().data(hub->ExList().index(1, 0), Qt::CheckStateRole).toInt(), Qt::Checked);
  EXPECT_EQ(picked.Count(), 2);  // loading the list picked nothing again

  // Unchecking removes the pick.
  Check(1, false);
  EXPECT_EQ(Cell(hub->ExList(), 1, 0), "No");
  ASSERT_EQ(picked.Count(), 1);
  EXPECT_EQ(picked.Row(0).ExerciseID, 31);
}

TEST_F(HubTest, DoubleClickTogglesTheSelectedRowOnly) {
  Open("Grade 8", "Maths");
  hub->lvExListDblClick();  // nothing selected
  EXPECT_EQ(hub->PickedEx().Count(), 0);
  hub->SelectExercise(0);
  hub->lvExListDblClick();
  EXPECT_EQ(hub->PickedEx().Count(), 1);
  hub->lvExListDblClick();
  EXPECT_EQ(hub->PickedEx().Count(), 0);
}

TEST_F(HubTest, TheHundredAndFirstPickIsRefused) {
  Open("Grade 9", "Reading");
  ASSERT_EQ(hub->ExList().rowCount(), 101);
  for (int i = 0; i < 100; ++i) Check(i);
  EXPECT_EQ(hub->PickedEx().Count(), 100);
  EXPECT_TRUE(answers.Requests().empty());

  // The 101st check is refused as a whole: its row stays unchecked and shows "No", the pick count
  // stays at 100, and exactly one OK-only warning is raised.
  Check(100);
  EXPECT_EQ(hub->PickedEx().Count(), 100);
  EXPECT_EQ(hub->PickedEx().IndexOf(1100), -1);
  EXPECT_FALSE(hub->ExList().Checked(100));
  EXPECT_EQ(Cell(hub->ExList(), 100, 0), "No");
  ASSERT_EQ(answers.Requests().size(), 1u);
  EXPECT_EQ(answers.Requests()[0].text, "You may not pick more than 100 exercises.");
  EXPECT_EQ(answers.Requests()[0].caption, "Warning");
  EXPECT_EQ(answers.Requests()[0].type, TMsgDlgType::mtWarning);
  EXPECT_EQ(answers.Requests()[0].buttons, unsigned(mbOK));

  // With one removed there is room again.
  Check(0, false);
  Check(100);
  EXPECT_EQ(hub->PickedEx().Count(), 100);
  EXPECT_TRUE(hub->ExList().Checked(100));
}

TEST_F(HubTest, DeleteInThePickedList) {
  Open("Grade 9", "Maths");
  Check(0);  // Equations, not in the list shown next
  Open("Grade 8", "Maths");
  Check(0);
  Check(2);
  ASSERT_EQ(hub->PickedEx().Count(), 3);

  // Delete without a selected row does nothing.
  hub->lvPickedEx->setFocus();
  QTest::keyClick(hub->lvPickedEx, Qt::Key_Delete);
  EXPECT_EQ(hub->PickedEx().Count(), 3);

  // Deleting a pick shown in the list unchecks its row there.
  hub->SelectPicked(1);
  QTest::keyClick(hub->lvPickedEx, Qt::Key_Delete);
  ASSERT_EQ(hub->PickedEx().Count(), 2);
  EXPECT_FALSE(hub->ExList().Checked(0));
  EXPECT_EQ(Cell(hub->ExList(), 0, 0), "No");
  EXPECT_TRUE(hub->ExList().Checked(2));

  // Deleting one from another subject only removes the pick.
  hub->SelectPicked(0);
  QTest::keyClick(hub->lvPickedEx, Qt::Key_Delete);
  ASSERT_EQ(hub->PickedEx().Count(), 1);
  EXPECT_EQ(hub->PickedEx().Row(0).ExerciseID, 13);
  EXPECT_TRUE(hub->ExList().Checked(2));

  // Other keys leave the list alone.
  hub->SelectPicked(0);
  // Backspace is not a delete key here.
  QTest::keyClick(hub->lvPickedEx, Qt::Key_Backspace);
  EXPECT_EQ(hub->PickedEx().Count(), 1);
}

TEST_F(HubTest, ButtonsFollowTheLists) {
  EXPECT_FALSE(hub->bQuickPrint->isEnabled());
  EXPECT_FALSE(hub->bQList->isEnabled());
  Open("Grade 8", "Maths");
  EXPECT_FALSE(hub->bQuickPrint->isEnabled());
  hub->SelectExercise(1);
  EXPECT_TRUE(hub->bQuickPrint->isEnabled());
  EXPECT_FALSE(hub->bQList->isEnabled());
  Check(1);
  EXPECT_TRUE(hub->bQList->isEnabled());
  // Another subject: no selected row, picks kept.
  Select(hub->lbSubjects, "Science");
  EXPECT_FALSE(hub->bQuickPrint->isEnabled());
  EXPECT_TRUE(hub->bQList->isEnabled());
  hub->SelectPicked(0);
  QTest::keyClick(hub->lvPickedEx, Qt::Key_Delete);
  EXPECT_FALSE(hub->bQList->isEnabled());
}

TEST_F(HubTest, QuickPrintHandsOverTheExercisesQuestionsInOrder) {
  TRecordingSteps steps;
  Open("Grade 8", "Maths");
  hub->SelectExercise(0);
  // Setting transactionActive to false mimics a commit, so quick print has to open the transaction
  // again itself.
  bank.transactionActive = false;  // as after a commit: quick print must start it again
  QTest::mouseClick(hub->bQuickPrint, Qt::LeftButton);
  ASSERT_EQ(steps.quick.size(), 1u);
  EXPECT_EQ(steps.quick[0].QuestionIDs, (std::vector<int32_t>{501, 503, 502}));
  EXPECT_EQ(steps.quick[0].GradeID, 8);
  EXPECT_EQ(steps.quick[0].SubjectText, "Maths Algebra 1");
  EXPECT_EQ(steps.quick[0].MarkAlloc, "2,4,3,2,P") << "the exercise's own allocation goes along";

  // An exercise without questions hands over an empty list.
  hub->SelectExercise(1);
  QTest::mouseClick(hub->bQuickPrint, Qt::LeftButton);
  ASSERT_EQ(steps.quick.size(), 2u);
  EXPECT_TRUE(steps.quick[1].QuestionIDs.empty());
  EXPECT_EQ(steps.quick[1].SubjectText, "Maths Fractions");
  EXPECT_EQ(steps.quick[1].MarkAlloc, "1,1,1,1,O");
}

TEST_F(HubTest, CustomiseHandsOverThePickedExercisesInListOrder) {
  TRecordingSteps steps;
  Open("Grade 9", "Maths");
  Check(0);
  Open("Grade 8", "Science");
  Check(0);
  Open("Grade 8", "Maths");
  Check(2);
  QTest::mouseClick(hub->bQList, Qt::LeftButton);
  ASSERT_EQ(steps.customise.size(), 1u);
  const TCustomiseRequest& r = steps.customise[0];
  // The IDs come in pick order, not list or grade order. GradeID 9 is the grade of the first pick,
  // not Grade 8, which is shown at the time of the click.
  EXPECT_EQ(r.ExerciseIDs, (std::vector<int32_t>{31, 21, 13}));
  EXPECT_EQ(r.SubjectText, "Maths");
  EXPECT_EQ(r.GradeID, 9);
  ASSERT_EQ(r.Exercises.size(), 3u);
  EXPECT_EQ(r.Exercises[1].GradeName, "Grade 8");
  EXPECT_EQ(r.Exercises[1].SubjectName, "Science");
  EXPECT_EQ(r.Exercises[1].ExName, "Plants");
  EXPECT_EQ(r.Exercises[1].QuestionCount, "2");
  // Plants was built by Ex, so it carries the shared allocation.
  EXPECT_EQ(r.Exercises[1].MarkAlloc, "2,4,3,2,P");
}

TEST_F(HubTest, UnbuiltStepsSaySoInTheirOwnName) {
  Open("Grade 8", "Maths");
  hub->SelectExercise(0);
  Check(0);
  QTest::mouseClick(hub->bQuickPrint, Qt::LeftButton);
  QTest::mouseClick(hub->bQList, Qt::LeftButton);
  ASSERT_EQ(answers.Requests().size(), 2u);
  EXPECT_EQ(answers.Requests()[0].caption, "Print Options");
  EXPECT_TRUE(answers.Requests()[0].text.contains("not built yet"));
  // "3 questions" is the number of question IDs that Algebra 1 holds.
  EXPECT_TRUE(answers.Requests()[0].text.contains("3 questions"));
  EXPECT_EQ(answers.Requests()[1].caption, "Question List");
  EXPECT_TRUE(answers.Requests()[1].text.contains("not built yet"));
}

// The cases show the result is capped at client minus splitter minus 240. For example, 400 - 4 -
// 240 = 156, so a request of 157 or 300 comes back as 156.
TEST(HubSplitter, KeepsRoomAboveTheSplitter) {
  struct Case {
    int client, splitter, newSize, expected;
  } cases[] = {
      {400, 4, 100, 100},  // 400 - 104 = 296 left above
      {400, 4, 156, 156},  // exactly 240 left
      {400, 4, 157, 156},  // one too many
      {400, 4, 300, 156},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ClampCustomiseHeight(c.client, c.splitter, c.newSize), c.expected)
        << c.client << " " << c.newSize;
}

TEST(Picking, SecondPickOfTheSameExerciseAddsNothing) {
  // Picks are matched by ExerciseID alone. A second pick of ID 7 keeps the first row's data.
  // Unpicking returns false when the ID is not among the picks.
  TPickedExerciseModel picked;
  TPickedExercise a;
  a.ExerciseID = 7;
  a.ExName = "First pick";
  EXPECT_EQ(PickExercise(picked, a), TPickResult::Added);
  a.ExName = "Same exercise again";
  EXPECT_EQ(PickExercise(picked, a), TPickResult::AlreadyPicked);
  ASSERT_EQ(picked.Count(), 1);
  EXPECT_EQ(picked.Row(0).ExName, "First pick");
  EXPECT_TRUE(UnpickExercise(picked, 7));
  EXPECT_FALSE(UnpickExercise(picked, 7));
  EXPECT_EQ(picked.Count(), 0);
}
