// The question list on a real question bank made by the test: loading, digests and default
// marks, picking, moving, shuffling, picked-only mode, the hand-over to the print options and
// the write-back of default marks (checked with isql-fb).
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTextCursor>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <set>

#include "Dialogs.h"
#include "IBDatabase.h"
#include "IBSQL.h"
#include "MemoryQuestions.h"
#include "PrintSteps.h"
#include "ProgramPrintSteps.h"
#include "QuestionBank.h"
#include "RecordingSteps.h"
#include "TestDatabase.h"
#include "ZephlinExercisePrint.h"
#include "ZephlinQList.h"

namespace {

std::string Exercise(int id, const char* alloc) {
  return "INSERT INTO Exercises (\"ExerciseID\", \"CategoryID\", \"ExName\", \"TestMode\", "
         "\"MarkAlloc\") VALUES (" +
         std::to_string(id) + ", 101, 'Ex " + std::to_string(id) + "', 1, " +
         (alloc ? "'" + std::string(alloc) + "'" : std::string("NULL")) + ");\n";
}
std::string Link(int exercise, int question, int num) {
  return "INSERT INTO ExerciseQuestions (\"ExerciseID\", \"QuestionID\", \"QNum\") VALUES (" +
         std::to_string(exercise) + ", " + std::to_string(question) + ", " + std::to_string(num) +
         ");\n";
}

// Exercise 11 "2,4,3,2,P", 12 "1,1,1,1,O", 13 empty. Question 503 belongs to 11 and 12.
std::string BankSql() {
  std::string sql = Exercise(11, "2,4,3,2,P") + Exercise(12, "1,1,1,1,O") + Exercise(13, "");
  sql += QuestionSql(501, 1, TrueFalse("Line {\\b one}\\par Line two", true), 0);
  sql += QuestionSql(502, 2, MultipleChoice("Capital of Italy?", {"Paris", "Rome"}, 2), 5);
  sql += QuestionSql(503, 4, Cloze("Fill", {"red", "green", "blue"}, {3, 1, 2}), 0);
  sql += QuestionSql(504, 3, ShortQuestion("Formula of water?", {"H2O", "water"}), 0);
  sql += QuestionSql(505, 6, LongWithSubquestions("Essay", {2, 3}), 0);
  sql += QuestionSql(506, 5, LongQuestion("Explain", "Because\\par it is", 7), 0);
  sql += QuestionSql(507, 1, std::string("\x00\x01", 2), 0);  // not a packed record
  sql += QuestionSql(508, 1, TrueFalse("Plain", false), 0);
  sql += Link(11, 505, 1) + Link(11, 503, 2) + Link(11, 501, 3) + Link(11, 502, 4);
  sql += Link(12, 504, 1) + Link(12, 503, 2);
  sql += Link(13, 508, 1) + Link(13, 507, 2) + Link(13, 506, 3);
  return sql;
}

TPickedExercise Picked(int32_t id, const std::string& alloc) {
  TPickedExercise e;
  e.GradeName = "Grade 8";
  e.GradeNumber = 8;
  e.ExerciseID = id;
  e.SubjectName = "Maths";
  e.ExName = "Ex " + std::to_string(id);
  e.MarkAlloc = alloc;
  return e;
}

// Counts what the window asks of the bank.
class TCountingReader : public TQuestionListReader {
 public:
  explicit TCountingReader(TQuestionListReader& inner) : inner_(inner) {}
  std::vector<TQuestionRecord> Questions(const std::vector<int32_t>& ids) override {
    ++listQueries;
    return inner_.Questions(ids);
  }
  std::optional<TQuestionRecord> Question(int32_t id) override {
    ++oneQueries;
    return inner_.Question(id);
  }
  bool SaveMarkAllocations(const std::vector<std::pair<int32_t, int32_t>>& marks) override {
    saves.insert(saves.end(), marks.begin(), marks.end());
    ++saveCalls;
    waitCursor =
        QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
    return inner_.SaveMarkAllocations(marks);
  }
  std::pair<int32_t, int32_t> Attachments(int32_t id) override {
    ++attachmentQueries;
    return inner_.Attachments(id);
  }
  bool LoadGraphic(int32_t fileID, TPicture& picture) override {
    return inner_.LoadGraphic(fileID, picture);
  }
  bool LoadDocument(int32_t fileID, std::string& text) override {
    return inner_.LoadDocument(fileID, text);
  }
  int listQueries = 0;
  int oneQueries = 0;
  int attachmentQueries = 0;
  std::vector<std::pair<int32_t, int32_t>> saves;
  int saveCalls = 0;
  bool waitCursor = false;

 private:
  TQuestionListReader& inner_;
};

class QListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bank = std::make_unique<TTestDatabase>("qlist", BankSql());
    db.DatabaseName = bank->Path();
    db.Params.Add("user_name=Zephlin_Staff");
    db.Params.Add("password=Zephlin");
    db.Params.Add("sql_role_name=STAFFROLE");
    db.Params.Add("lc_ctype=WIN1252");
    db.Open();
    ibReader = MakeIBQuestionListReader(db);
    reader = std::make_unique<TCountingReader>(*ibReader);
  }
  void TearDown() override {
    form.reset();
    reader.reset();
    ibReader.reset();
    db.Close();
  }
  void Open(std::vector<TPickedExercise> exercises) {
    form = std::make_unique<TfZephlinQList>(nullptr, *reader, exercises);
    form->SubjectText = "Maths";
    form->GradeID = 8;
    form->show();
  }
  std::vector<int32_t> Ids() const {
    std::vector<int32_t> ids;
    for (const TQuestionRow& r : form->Questions().Rows()) ids.push_back(r.QuestionID);
    return ids;
  }
  int RowOf(int32_t id, const std::string& exNum = "") const {
    const auto& rows = form->Questions().Rows();
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i].QuestionID == id && (exNum.empty() || rows[i].ExerciseNum == exNum))
        return int(i);
    return -1;
  }
  void Check(int row) {
    auto& m = form->Questions();
    m.setData(m.index(row, 0), Qt::Checked, Qt::CheckStateRole);
  }
  // Runs statements in this process as the owner (the embedded engine keeps the file locked
  // against isql-fb while the test is connected).
  void Exec(const std::vector<std::string>& statements) {
    TIBDatabase owner;
    owner.DatabaseName = bank->Path();
    owner.Params.Add("user_name=SYSDBA");
    owner.Params.Add("lc_ctype=WIN1252");
    owner.Open();
    TIBTransaction tr(&owner);
    tr.StartTransaction();
    for (const std::string& sql : statements) {
      TIBSQL q(&owner, &tr);
      q.SQL.Add(sql);
      q.ExecQuery();
    }
    tr.Commit();
    owner.Close();
  }
  // Ends the window and the connection, so isql-fb can open the file.
  void Disconnect() {
    form.reset();
    reader.reset();
    ibReader.reset();
    db.Close();
  }
  std::string StoredMarks(int32_t id) const {
    const std::string out = bank->Isql(
        "SELECT \"MarkAllocation\" FROM Questions WHERE "
        "\"QuestionID\" = " +
        std::to_string(id) + ";");
    // The value is the last number isql prints.
    std::string last, token;
    for (char c : out + " ") {
      if (std::isdigit(static_cast<unsigned char>(c)) || c == '-') {
        token += c;
      } else if (!token.empty()) {
        last = token;
        token.clear();
      }
    }
    return last;
  }

  std::unique_ptr<TTestDatabase> bank;
  TIBDatabase db;
  std::unique_ptr<TQuestionListReader> ibReader;
  std::unique_ptr<TCountingReader> reader;
  std::unique_ptr<TfZephlinQList> form;
  TScriptedAnswerer answers;
};

const std::vector<TPickedExercise> kThree = {Picked(11, "2,4,3,2,P"), Picked(12, "1,1,1,1,O"),
                                             Picked(13, "")};

}  // namespace

TEST(QuestionListLogic, MoveSelectedBlocks) {
  struct Case {
    const char* name;
    std::vector<bool> selected;
    bool up;
    std::vector<int> order;
    std::vector<bool> after;
  } cases[] = {
      {"top row up stays", {1, 0, 0, 0}, true, {0, 1, 2, 3}, {1, 0, 0, 0}},
      {"block 2-3 up", {0, 1, 1, 0}, true, {1, 2, 0, 3}, {1, 1, 0, 0}},
      {"block 2-3 down", {0, 1, 1, 0}, false, {0, 3, 1, 2}, {0, 0, 1, 1}},
      {"bottom row down stays", {0, 0, 0, 1}, false, {0, 1, 2, 3}, {0, 0, 0, 1}},
      {"two blocks up", {0, 1, 0, 1}, true, {1, 0, 3, 2}, {1, 0, 1, 0}},
      {"edge block and another", {1, 0, 1, 0}, true, {0, 2, 1, 3}, {1, 1, 0, 0}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> order{0, 1, 2, 3};
    MoveSelected(c.selected, c.up, [&](int a, int b) { std::swap(order[a], order[b]); });
    EXPECT_EQ(order, c.order);
    EXPECT_EQ(c.selected, c.after);
  }
}

TEST(QuestionListLogic, ShuffleIsAPermutationFromTheSeed) {
  std::vector<int> order(50);
  for (int i = 0; i < 50; ++i) order[i] = i;
  std::mt19937 random(12345);
  std::vector<int> shuffled = order;
  int exchanges = 0;
  ShuffleRows(50, random, [&](int a, int b) {
    EXPECT_NE(a, b);
    ++exchanges;
    std::swap(shuffled[a], shuffled[b]);
  });
  EXPECT_GT(exchanges, 40);  // 50 draws of pairs; equal pairs are skipped
  EXPECT_NE(shuffled, order);
  std::vector<int> sorted = shuffled;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, order);
  // The same seed gives the same order.
  std::mt19937 again(12345);
  std::vector<int> second = order;
  ShuffleRows(50, again, [&](int a, int b) { std::swap(second[a], second[b]); });
  EXPECT_EQ(second, shuffled);
  // One row: nothing to exchange.
  ShuffleRows(1, random, [&](int, int) { ADD_FAILURE() << "a one-row list was changed"; });
}

TEST(QuestionListLogic, PickedCountText) {
  EXPECT_EQ(PickedCountText(0, 0), "(0 Questions Picked)");
  EXPECT_EQ(PickedCountText(1, 2), "(1 Question Picked - Total Marks: 2)");
  EXPECT_EQ(PickedCountText(3, 11), "(3 Questions Picked - Total Marks: 11)");
  EXPECT_EQ(PickedCountText(2, 2147493891), "(2 Questions Picked - Total Marks: 2147493891)");
}

TEST_F(QListTest, LoadsOnceSortedWithDigestsAndDefaultMarks) {
  Open(kThree);
  EXPECT_EQ(reader->listQueries, 1);
  // Exercise position, then type, then QuestionID; 503 once under each of its exercises.
  EXPECT_EQ(Ids(), (std::vector<int32_t>{501, 502, 503, 505, 504, 503, 507, 508, 506}));
  struct Expect {
    int32_t id;
    const char* ex;
    const char* type;
    const char* stem;
    const char* answer;
    int marks;
    bool fromDefault;
  } rows[] = {
      {501, "1", "True / False", "Line one/ Line two", "True", 2, true},
      {502, "1", "Multiple Choice", "Capital of Italy?", "Rome", 5, false},
      {503, "1", "Drag / Drop", "Fill", "blue, red, green", 6, true},  // 2 per blank
      {505, "1", "Long Question", "Essay", "", 5, false},  // its parts' total, not stored
      {504, "2", "Short Question", "Formula of water?", "H2O / water", 1, true},
      {503, "2", "Drag / Drop", "Fill", "blue, red, green", 1, true},  // "O": once
      {507, "3", "True / False", "Error: ", "", 2, true},     // counted as the printout counts it
      {508, "3", "True / False", "Plain", "False", 2, true},  // no allocation: the default
      {506, "3", "Long Question", "Explain", "Because/ it is", 7, true},
  };
  const auto& model = form->Questions();
  for (const Expect& e : rows) {
    SCOPED_TRACE(std::to_string(e.id) + " under " + e.ex);
    const int i = RowOf(e.id, e.ex);
    ASSERT_GE(i, 0);
    const TQuestionRow& r = model.Row(i);
    EXPECT_EQ(model.data(model.index(i, 0), Qt::DisplayRole).toString(), "No");
    EXPECT_EQ(model.data(model.index(i, 2), Qt::DisplayRole).toString(), e.type);
    EXPECT_EQ(r.StemDigest.rfind(e.stem, 0), 0u) << r.StemDigest;
    EXPECT_EQ(r.AnswerDigest, e.answer);
    EXPECT_EQ(model.data(model.index(i, 5), Qt::DisplayRole).toString().toInt(), e.marks);
    EXPECT_EQ(form->DefaultMarkItems().count(r.Key) == 1, e.fromDefault);
  }
  // The unreadable record was reported once, as an error, and the rest loaded.
  ASSERT_EQ(answers.Requests().size(), 1u);
  EXPECT_EQ(answers.Requests()[0].type, TMsgDlgType::mtError);
  EXPECT_TRUE(answers.Requests()[0].text.startsWith("Error reading question: "));
  EXPECT_EQ(form->lblQCount->text(), "(0 Questions Picked)");
  // Showing the window again reads nothing again.
  form->hide();
  form->show();
  EXPECT_EQ(reader->listQueries, 1);
}

TEST_F(QListTest, PickingCountsMarksAndTheMenuActsOnTheSelection) {
  Open(kThree);
  Check(RowOf(501));
  EXPECT_EQ(form->lblQCount->text(), "(1 Question Picked - Total Marks: 2)");
  EXPECT_EQ(form->Questions().data(form->Questions().index(RowOf(501), 0), Qt::DisplayRole), "Yes");
  form->SelectRows({1, 2, 3});
  form->MarkSelected1Click();
  EXPECT_EQ(form->lblQCount->text(), "(4 Questions Picked - Total Marks: 18)");
  form->SelectRows({0, 1});
  form->InvertMarkedStatesonSelectedQuestions1Click();
  EXPECT_EQ(form->lblQCount->text(), "(2 Questions Picked - Total Marks: 11)");
  form->SelectRows({2});
  form->UnmarkSelected1Click();
  EXPECT_EQ(form->lblQCount->text(), "(1 Question Picked - Total Marks: 5)");
  // Double click toggles the current row.
  form->SelectRows({0});
  form->lvQuestionsDblClick();
  EXPECT_EQ(form->PickedCount(), 2);
  // Selecting every question of the second exercise.
  form->lvExList->selectionModel()->select(
      form->ExList().index(1, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  form->miSelectExQsClick();
  EXPECT_EQ(form->SelectedRows(), (std::vector<int>{4, 5}));
}

TEST_F(QListTest, SelectingShowsTheTextReadOncePerQuestion) {
  Open(kThree);
  // Rich text keeps its character formats in the pane.
  form->SelectRows({RowOf(501)});
  EXPECT_EQ(form->StemRichEditEx->toPlainText(), "Line one\nLine two");
  const TRichDocument& stem = form->StemRichEditEx->Control().Document();
  EXPECT_TRUE(stem.FormatAt(6).IsBold());   // inside "one"
  EXPECT_FALSE(stem.FormatAt(3).IsBold());  // inside "Line
  EXPECT_EQ(form->AnswerRichEditEx->toPlainText(), "True");
  form->SelectRows({RowOf(502)});
  EXPECT_EQ(form->CurrentQuestionID(), 502);
  EXPECT_EQ(form->StemRichEditEx->toPlainText(),
            "Capital of Italy?\n\n\nOption 1:\nParis\n\nOption 2:\nRome");
  EXPECT_EQ(form->AnswerRichEditEx->toPlainText(), "Rome");
  form->SelectRows({RowOf(503)});
  EXPECT_EQ(form->AnswerRichEditEx->toPlainText(),
            "Answer 1:\nblue\n\nAnswer 2:\nred\n\nAnswer "
            "3:\ngreen");
  const int reads = reader->oneQueries;
  form->SelectRows({RowOf(503, "2")});  // the same question under the other exercise
  EXPECT_EQ(reader->oneQueries, reads);
  form->SelectRows({RowOf(505)});
  EXPECT_EQ(form->AnswerRichEditEx->toPlainText(), "Unknown Question Type");
  answers.Clear();
  form->SelectRows({RowOf(507)});
  EXPECT_TRUE(form->StemRichEditEx->toPlainText().startsWith("Error: "));
  ASSERT_EQ(answers.Requests().size(), 1u);
  EXPECT_TRUE(answers.Requests()[0].text.startsWith("Error reading question: "));
  // A question deleted after the list was read.
  Exec({"DELETE FROM Questions WHERE \"QuestionID\" = 504"});
  form->SelectRows({RowOf(504)});
  EXPECT_EQ(form->StemRichEditEx->toPlainText(), "Question not found");
  EXPECT_EQ(form->AnswerRichEditEx->toPlainText(), "");
  form->SelectRows({});
  EXPECT_EQ(form->CurrentQuestionID(), 0);
  EXPECT_EQ(form->StemRichEditEx->toPlainText(), "");
}

TEST_F(QListTest, MovingAndShufflingKeepEveryRowWithItsState) {
  Open(kThree);
  Check(RowOf(502));
  Check(RowOf(506));
  const std::vector<int32_t> before = Ids();
  form->SelectRows({1, 2});
  form->btnQUpClick();
  EXPECT_EQ(form->SelectedRows(), (std::vector<int>{0, 1}));
  EXPECT_EQ(Ids()[0], before[1]);
  EXPECT_EQ(Ids()[1], before[2]);
  EXPECT_EQ(Ids()[2], before[0]);
  form->btnQUpClick();  // already at the top
  EXPECT_EQ(Ids()[0], before[1]);
  form->btnQDownClick();
  EXPECT_EQ(form->SelectedRows(), (std::vector<int>{1, 2}));
  EXPECT_EQ(Ids(), before);

  // "No" leaves the order alone.
  answers.Push({mrNo, {}});
  form->btnRandomizeClick();
  ASSERT_EQ(answers.Requests().back().caption, "Randomise Questions");
  EXPECT_EQ(answers.Requests().back().text, "Do you wish to shuffle the questions?");
  EXPECT_EQ(answers.Requests().back().buttons, unsigned(mbYes | mbNo));
  EXPECT_EQ(Ids(), before);

  std::multiset<std::pair<int, bool>> content;
  for (const TQuestionRow& r : form->Questions().Rows()) content.insert({r.Key, r.Checked});
  form->SetRandomSeed(7);
  answers.Push({mrYes, {}});
  form->btnRandomizeClick();
  EXPECT_NE(Ids(), before);
  std::multiset<std::pair<int, bool>> after;
  for (const TQuestionRow& r : form->Questions().Rows()) after.insert({r.Key, r.Checked});
  EXPECT_EQ(after, content);
  EXPECT_EQ(form->lblQCount->text(), "(2 Questions Picked - Total Marks: 12)");
}

TEST_F(QListTest, PickedOnlyModeKeepsTheFullListInItsNewOrder) {
  Open(kThree);
  form->cbPickedOnly->click();  // nothing picked: springs back
  EXPECT_FALSE(form->cbPickedOnly->isChecked());
  EXPECT_FALSE(form->PickedOnly());

  // 503 is listed twice; both rows picked, plus 508.
  const int first503 = RowOf(503, "1"), second503 = RowOf(503, "2"), row508 = RowOf(508);
  Check(first503);
  Check(second503);
  Check(row508);
  form->cbPickedOnly->click();
  ASSERT_TRUE(form->PickedOnly());
  EXPECT_EQ(Ids(), (std::vector<int32_t>{503, 503, 508}));
  EXPECT_FALSE(form->Questions().flags(form->Questions().index(0, 0)) & Qt::ItemIsUserCheckable);
  // Double click and the marking menu do nothing here.
  form->SelectRows({2});
  form->lvQuestionsDblClick();
  form->UnmarkSelected1Click();
  EXPECT_EQ(form->PickedCount(), 3);
  // 508 moves above the second 503, which is the row it must change places with in the full list.
  form->btnQUpClick();
  const std::string exOfSecond = form->Questions().Row(2).ExerciseNum;
  EXPECT_EQ(exOfSecond, "2");
  form->cbPickedOnly->click();
  ASSERT_FALSE(form->PickedOnly());
  EXPECT_EQ(form->Questions().Count(), 9);
  EXPECT_EQ(RowOf(503, "1"), first503);
  EXPECT_EQ(RowOf(508), second503);
  EXPECT_EQ(RowOf(503, "2"), row508);
  EXPECT_EQ(form->CurrentQuestionID(), 508);
  EXPECT_EQ(form->PickedCount(), 3);
}

// Switching to the picked rows and back keeps every selected row selected that is still listed,
// not just the current one.
TEST_F(QListTest, PickedOnlyModeKeepsTheSelection) {
  Open(kThree);
  const int r501 = RowOf(501), r502 = RowOf(502), r506 = RowOf(506);
  for (int row : {r501, r502, r506}) Check(row);
  form->SelectRows({r501, r502, RowOf(504)});  // 504 is not picked
  form->cbPickedOnly->click();
  ASSERT_TRUE(form->PickedOnly());
  auto selectedIds = [&] {
    std::vector<int32_t> ids;
    for (int row : form->SelectedRows()) ids.push_back(form->Questions().Row(row).QuestionID);
    std::sort(ids.begin(), ids.end());
    return ids;
  };
  EXPECT_EQ(selectedIds(), (std::vector<int32_t>{501, 502}));
  form->SelectRows({RowOf(501), RowOf(506)});
  form->cbPickedOnly->click();
  ASSERT_FALSE(form->PickedOnly());
  EXPECT_EQ(selectedIds(), (std::vector<int32_t>{501, 506}));
}

// Maximised, the lists give their room to the columns that hold names, which then show whole.
TEST_F(QListTest, ColumnsWidenWithTheWindow) {
  Open(kThree);
  auto widths = [](QTreeView* view) {
    std::vector<int> w;
    for (int i = 0; i < view->model()->columnCount(); ++i) w.push_back(view->columnWidth(i));
    return w;
  };
  form->resize(768, 477);
  QApplication::processEvents();
  const std::vector<int> narrow = widths(form->lvQuestions);
  EXPECT_GE(narrow[0], 55);  // its design width, or what its box and "Yes" need
  form->resize(1600, 900);
  QApplication::processEvents();
  const std::vector<int> wide = widths(form->lvQuestions);
  EXPECT_EQ(wide[0], narrow[0]) << "the check-box column keeps its width";
  EXPECT_GT(wide[3], narrow[3]) << "stem";
  EXPECT_GT(wide[4], narrow[4]) << "answer";
  int total = 0;
  for (int w : wide) total += w;
  EXPECT_EQ(total, form->lvQuestions->viewport()->width());
  EXPECT_GT(widths(form->lvExList)[2], 175) << "subject names";
}

TEST_F(QListTest, PrintHandsOverInDisplayOrderAndStoresDefaultMarksOnce) {
  TRecordingSteps steps;
  Open(kThree);
  // Nothing picked: the warning, nothing handed over, nothing written.
  form->btnPrintClick();
  ASSERT_EQ(answers.Requests().size(), 2u);  // the load's error, then the warning
  EXPECT_EQ(answers.Requests()[1].text, "Please pick some questions to print.");
  EXPECT_EQ(answers.Requests()[1].caption, "Question List");
  EXPECT_EQ(answers.Requests()[1].type, TMsgDlgType::mtWarning);
  EXPECT_TRUE(steps.quick.empty());
  EXPECT_TRUE(reader->saves.empty());

  for (int32_t id : {501, 502, 505, 506}) Check(RowOf(id));
  Check(RowOf(503, "1"));
  form->SelectRows({RowOf(506)});
  form->btnQUpClick();
  form->btnQUpClick();  // 506 now above 507 and 508
  form->btnPrintClick();
  ASSERT_EQ(steps.quick.size(), 1u);
  EXPECT_EQ(steps.quick[0].QuestionIDs, (std::vector<int32_t>{501, 502, 503, 505, 506}));
  EXPECT_EQ(steps.quick[0].SubjectText, "Maths");
  EXPECT_EQ(steps.quick[0].GradeID, 8);
  // Default marks of 501, 503 (6 per the first exercise) and 506 stored; 502 has its own and
  // 505 none to give.
  EXPECT_EQ(reader->saves,
            (std::vector<std::pair<int32_t, int32_t>>{{501, 2}, {503, 6}, {506, 7}}));
  EXPECT_EQ(reader->saveCalls, 1) << "one write for all rows";
  EXPECT_TRUE(reader->waitCursor);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  // A second print writes nothing more.
  form->btnPrintClick();
  EXPECT_EQ(steps.quick.size(), 2u);
  EXPECT_EQ(reader->saves.size(), 3u);
  Disconnect();
  EXPECT_EQ(StoredMarks(501), "2");
  EXPECT_EQ(StoredMarks(503), "6");
  EXPECT_EQ(StoredMarks(506), "7");
  EXPECT_EQ(StoredMarks(502), "5");
  EXPECT_EQ(StoredMarks(505), "0");
  EXPECT_EQ(StoredMarks(508), "0");
}

// The default marks go in one transaction: when one row cannot be written none is, printing goes
// on, and the rows stay to be written by the next print.
TEST_F(QListTest, AFailedMarkWriteStoresNoneAndKeepsTheRows) {
  Exec({"CREATE EXCEPTION E_NO_MARKS 'marks refused'",
        "CREATE TRIGGER T_NO_MARKS FOR Questions BEFORE UPDATE AS BEGIN IF (NEW.\"QuestionID\" = "
        "506) THEN EXCEPTION E_NO_MARKS; END"});
  TRecordingSteps steps;
  Open(kThree);
  for (int32_t id : {501, 506}) Check(RowOf(id));
  form->btnPrintClick();
  EXPECT_EQ(steps.quick.size(), 1u);
  EXPECT_EQ(reader->saves, (std::vector<std::pair<int32_t, int32_t>>{{501, 2}, {506, 7}}));
  form->btnPrintClick();
  EXPECT_EQ(reader->saveCalls, 2) << "the rows were kept for the next print";
  EXPECT_EQ(steps.quick.size(), 2u);
  Disconnect();
  EXPECT_EQ(StoredMarks(501), "0") << "501 was written in the transaction that failed";
  EXPECT_EQ(StoredMarks(506), "0");
}

TEST_F(QListTest, AHundredExercises) {
  std::vector<std::string> sql;
  std::vector<TPickedExercise> picked;
  for (int i = 0; i < 100; ++i) {
    const int ex = 1000 + i, q = 9000 + (99 - i);  // QuestionIDs run against the picked order
    for (std::string s :
         {Exercise(ex, "1,1,1,1"), QuestionSql(q, 1, TrueFalse("Q", i % 2), 0), Link(ex, q, 1)}) {
      s.pop_back();  // the statement without ";" and line end
      s.pop_back();
      sql.push_back(s);
    }
    picked.push_back(Picked(ex, "1,1,1,1"));
  }
  Exec(sql);
  Open(picked);
  ASSERT_EQ(form->Questions().Count(), 100);
  EXPECT_EQ(form->ExList().rowCount(), 100);
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(form->Questions().Row(i).QuestionID, 9000 + 99 - i);
    EXPECT_EQ(form->Questions().Row(i).ExerciseNum, std::to_string(i + 1));
  }
  EXPECT_EQ(reader->listQueries, 1);
  form->SelectAllQuestions1Click();
  form->MarkSelected1Click();
  EXPECT_EQ(form->lblQCount->text(), "(100 Questions Picked - Total Marks: 100)");
}

namespace {

// The demo bank of the real builder: its resource pool holds pictures and text passages.
class QListDemoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string builder = std::string(ZP_BINARY_DIR) + "/tools/zephlin-demo-bank";
    if (access(builder.c_str(), X_OK) != 0) GTEST_SKIP() << "the demo bank builder is not built";
    folder = std::filesystem::temp_directory_path() / ("zp_qlist_demo_" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    const std::string command = "'" + builder + "' --small --out '" + folder.string() + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    db.DatabaseName = (folder / "zephlin-demo.fdb").string();
    db.Params.Add("user_name=Zephlin_Staff");
    db.Params.Add("sql_role_name=STAFFROLE");
    db.Params.Add("lc_ctype=WIN1252");
    db.Open();
    ibReader = MakeIBQuestionListReader(db);
    reader = std::make_unique<TCountingReader>(*ibReader);
  }
  void TearDown() override {
    form.reset();
    reader.reset();
    ibReader.reset();
    if (db.Connected()) db.Close();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  void Select(int32_t id) {
    const auto& rows = form->Questions().Rows();
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i].QuestionID == id) return form->SelectRows({int(i)});
    FAIL() << "question " << id << " is not listed";
  }

  std::filesystem::path folder;
  TIBDatabase db;
  std::unique_ptr<TQuestionListReader> ibReader;
  std::unique_ptr<TCountingReader> reader;
  std::unique_ptr<TfZephlinQList> form;
  TScriptedAnswerer answers;
};

}  // namespace

TEST_F(QListDemoTest, EveryQuestionReadsAndAttachmentsShow) {
  // Exercise 2 has a passage-only and a picture-only question, 4 a JPEG picture, 5 both.
  form = std::make_unique<TfZephlinQList>(
      nullptr, *reader,
      std::vector<TPickedExercise>{Picked(2, "2,3,3,2"), Picked(4, "2,3,3,2"),
                                   Picked(5, "2,4,3,2,P")});
  form->resize(900, 700);
  form->show();
  EXPECT_TRUE(answers.Requests().empty());  // every record of the bank reads
  ASSERT_GT(form->Questions().Count(), 10);
  for (const TQuestionRow& row : form->Questions().Rows())
    EXPECT_FALSE(row.StemDigest.empty()) << row.QuestionID;

  form->pcQDetails->setCurrentWidget(form->tsAttachments);
  struct Case {
    int32_t id;
    bool graphic, document;
    int width, height;  // the picture's size as the pool lists it
  } cases[] = {
      {70, true, true, 300, 240}, {28, true, false, 260, 200},
      {23, false, true, 0, 0},    {56, true, false, 240, 180},  // a JPEG picture
      {70, true, true, 300, 240},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    Select(c.id);
    EXPECT_EQ(form->pnlGraphic->isVisible(), c.graphic);
    EXPECT_EQ(form->pnlDocument->isVisible(), c.document);
    EXPECT_FALSE(form->lblNoAttachments->isVisible());
    EXPECT_EQ(form->Picture().size(), QSize(c.width, c.height));
    if (c.document) {
      EXPECT_FALSE(form->DocumentRichEditEx->toPlainText().isEmpty());
    }
    if (c.graphic) {
      // Shown whole, or as wide as the box allows with its proportions kept.
      const QSize shown = form->imGraphic->size();
      EXPECT_LE(shown.width(), c.width);
      EXPECT_EQ(shown.height(), c.height * shown.width() / c.width);
    }
    if (c.graphic && c.document) {
      EXPECT_GE(form->pnlDocument->width(), kAttachmentPaneMinimum);
    }
  }
  // A question without attachments shows the note alone.
  for (const TQuestionRow& row : form->Questions().Rows())
    if (row.QuestionID != 70 && row.QuestionID != 28 && row.QuestionID != 23 &&
        row.QuestionID != 56) {
      Select(row.QuestionID);
      break;
    }
  EXPECT_TRUE(form->lblNoAttachments->isVisible());
  EXPECT_FALSE(form->splitAttachments->isVisible());
  // The stem and answer of a question show once the text page is active again.
  Select(23);
  const int reads = reader->oneQueries;
  form->pcQDetails->setCurrentWidget(form->tsQInfo);
  EXPECT_EQ(reader->oneQueries, reads + 1);
  EXPECT_FALSE(form->StemRichEditEx->toPlainText().isEmpty());
}

TEST_F(QListTest, ProgramStepsShowBothWindowsModally) {
  const std::vector<TStringObject> languages = {{"-", 0}, {"English", 2}};
  // The question list hands on through the installed steps, as in the program.
  TProgramPrintSteps steps(db, &languages);
  struct TInstalled {
    TPrintSteps* previous;
    ~TInstalled() { SetPrintSteps(previous); }
  } installed{SetPrintSteps(&steps)};
  TCustomiseRequest request;
  request.Exercises = kThree;
  for (const TPickedExercise& e : kThree) request.ExerciseIDs.push_back(e.ExerciseID);
  request.SubjectText = "Maths";
  request.GradeID = 8;
  int rows = -1;
  std::vector<int32_t> handedOver;
  QTimer::singleShot(0, [&] {
    auto* list = qobject_cast<TfZephlinQList*>(QApplication::activeModalWidget());
    if (list) {
      rows = list->Questions().Count();
      list->Questions().SetChecked(1, true);
      list->Questions().SetChecked(0, true);
      QTimer::singleShot(0, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* options = qobject_cast<TfZepExPrintOptions*>(modal)) {
          handedOver = options->QuestionIDs;
          options->btnCloseClick();
        } else if (modal) {
          ADD_FAILURE() << "unexpected window " << modal->metaObject()->className();
          modal->close();
        }
      });
      list->btnPrintClick();  // returns once the options dialog closes
    }
    if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
  });
  steps.ShowQuestionList(nullptr, request);
  EXPECT_EQ(rows, 9);
  EXPECT_EQ(handedOver, (std::vector<int32_t>{501, 502}));
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  // Only the unreadable record of the bank was reported.
  ASSERT_EQ(answers.Requests().size(), 1u);
  EXPECT_TRUE(answers.Requests()[0].text.startsWith("Error reading question: "));
}

// A list of thousands of rows: picking, un-picking, moving and shuffling change the view once per
// operation (a change per row laid the whole list out again for each row), and still leave every
// row with its state, in the picked-only list and in the full list behind it.
TEST(QuestionListScale, EachOperationIsOneChangeOfTheList) {
  constexpr int kRows = 2000;
  TMemoryQuestions questions;
  const std::string record = TrueFalse("Water boils at 100 degrees.", true);
  for (int i = 0; i < kRows; ++i) questions.Add(100000 + i, 1, record);
  TfZephlinQList list(nullptr, questions, {WaterExercise()});
  list.show();
  QApplication::processEvents();
  TQuestionListModel& model = list.Questions();
  ASSERT_EQ(model.Count(), kRows);
  std::vector<int> every, even;
  for (int i = 0; i < kRows; ++i) {
    every.push_back(i);
    if (i % 2 == 0) even.push_back(i);
  }
  TScriptedAnswerer answers;
  auto keys = [&] {
    std::vector<int> k;
    for (const TQuestionRow& r : model.Rows()) k.push_back(r.Key);
    return k;
  };
  struct TCase {
    const char* name;
    std::function<void()> act;
    int picksSignals;  // check-state changes reported
    int picked;        // picked rows after it
  } cases[] = {
      {"pick all",
       [&] {
         list.SelectRows(every);
         list.MarkSelected1Click();
       },
       1, kRows},
      {"un-pick the even rows",
       [&] {
         list.SelectRows(even);
         list.UnmarkSelected1Click();
       },
       1, kRows / 2},
      {"invert all",
       [&] {
         list.SelectRows(every);
         list.InvertMarkedStatesonSelectedQuestions1Click();
       },
       1, kRows / 2},
      {"move the even rows down",
       [&] {
         list.SelectRows(even);
         list.btnQDownClick();
       },
       0, kRows / 2},
      {"move them up", [&] { list.btnQUpClick(); }, 0, kRows / 2},
      {"shuffle",
       [&] {
         answers.Push({mrYes, {}});
         list.btnRandomizeClick();
       },
       0, kRows / 2},
  };
  for (const TCase& c : cases) {
    const std::vector<int> before = keys();
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy picks(&model, &TQuestionListModel::PicksChanged);
    c.act();
    QApplication::processEvents();
    EXPECT_EQ(changes.count(), 1) << c.name;
    EXPECT_EQ(picks.count(), c.picksSignals) << c.name;
    EXPECT_EQ(list.PickedCount(), c.picked) << c.name;
    std::vector<int> sortedBefore = before, after = keys();
    std::sort(sortedBefore.begin(), sortedBefore.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, sortedBefore) << c.name << ": every row is still listed once";
  }
  EXPECT_EQ(list.lblQCount->text().toStdString(),
            PickedCountText(kRows / 2, int64_t(kRows / 2) * 2));

  // Shuffled among the picked rows only, the full list takes their new order in the places the
  // picked rows held, and the others keep theirs.
  const std::vector<TQuestionRow> full = model.Rows();
  list.cbPickedOnly->click();
  ASSERT_TRUE(list.PickedOnly());
  ASSERT_EQ(model.Count(), kRows / 2);
  list.SetRandomSeed(11);
  QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
  answers.Push({mrYes, {}});
  list.btnRandomizeClick();
  EXPECT_EQ(changes.count(), 1);
  std::vector<int> pickedOrder = keys();
  list.cbPickedOnly->click();
  ASSERT_FALSE(list.PickedOnly());
  ASSERT_EQ(model.Count(), kRows);
  size_t next = 0;
  for (int i = 0; i < kRows; ++i) {
    const TQuestionRow& was = full[size_t(i)];
    const TQuestionRow& now = model.Row(i);
    if (was.Checked) {
      ASSERT_LT(next, pickedOrder.size());
      EXPECT_EQ(now.Key, pickedOrder[next++]) << "row " << i;
      EXPECT_TRUE(now.Checked);
    } else {
      EXPECT_EQ(now.Key, was.Key) << "row " << i;
    }
  }
}
