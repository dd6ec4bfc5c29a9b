// The login and the hub's reads on a real question bank made by the test (embedded engine),
// connected the way the program connects: staff user, staff role, WIN1252.
#include <gtest/gtest.h>

#include <QTest>

#include "Dialogs.h"
#include "IBDatabase.h"
#include "IBSQL.h"
#include "PrintSteps.h"
#include "StaffDataIB.h"
#include "TestDatabase.h"
#include "ZephlinExPrintHub.h"
#include "ZephlinMainForm.h"

namespace {

const char* kBank = R"(
INSERT INTO AdminUsers ("AdminUserID", "Logon", "Password", "AdminLevel") VALUES (1, 'ANNA', 'Secret1', 9);
INSERT INTO AdminUsers ("AdminUserID", "Logon", "Password", "AdminLevel") VALUES (2, 'bob', 'pw', 1);
INSERT INTO AdminUsers ("AdminUserID", "Logon", "Password", "AdminLevel") VALUES (3, 'O''BRIEN', 'Irish', 1);
INSERT INTO Exercises ("ExerciseID", "CategoryID", "ExName", "TestMode", "MarkAlloc") VALUES (11, 101, 'beta', 1, '1,1,1,1');
INSERT INTO Exercises ("ExerciseID", "CategoryID", "ExName", "TestMode", "MarkAlloc") VALUES (12, 101, 'Alpha', 5, '2,4,3,2,P');
INSERT INTO Exercises ("ExerciseID", "CategoryID", "ExName", "TestMode", "MarkAlloc") VALUES (13, 101, 'Draft', 2, '2,4,3,2,P');
INSERT INTO Exercises ("ExerciseID", "CategoryID", "ExName", "TestMode", "MarkAlloc") VALUES (14, 101, 'Practice', 3, '2,4,3,2,P');
INSERT INTO Exercises ("ExerciseID", "CategoryID", "ExName", "TestMode", "MarkAlloc") VALUES (15, 102, 'Other subject', 1, '2,4,3,2,P');
INSERT INTO Exercises ("ExerciseID", "CategoryID", "ExName", "TestMode", "MarkAlloc") VALUES (16, 101, 'Zeta', 1, NULL);
INSERT INTO ExerciseQuestions ("ExerciseID", "QuestionID", "QNum") VALUES (12, 501, 2);
INSERT INTO ExerciseQuestions ("ExerciseID", "QuestionID", "QNum") VALUES (12, 502, 3);
INSERT INTO ExerciseQuestions ("ExerciseID", "QuestionID", "QNum") VALUES (12, 503, 1);
INSERT INTO ExerciseQuestions ("ExerciseID", "QuestionID", "QNum") VALUES (16, 504, 1);
INSERT INTO ExerciseQuestions ("ExerciseID", "QuestionID", "QNum") VALUES (15, 505, 1);
)";

class TFixedCategories : public TCategoryLists {
 public:
  std::vector<TNamedNumber> GradeList() override { return {{"Grade 8", 8}}; }
  std::vector<TNamedNumber> Subjects(int32_t grade) override {
    if (grade != 8) return {};
    return {{"Maths", 101}, {"Science", 102}};
  }
};

class BankTest : public ::testing::Test {
 protected:
  // One bank for the suite: the tests only read it.
  static void SetUpTestSuite() {
    // Passwords that end in a space, and one outside ASCII (WIN1252 bytes, as the bank holds).
    bank = new TTestDatabase(
        "client_bank",
        std::string(kBank) +
            "INSERT INTO AdminUsers (\"AdminUserID\", \"Logon\", \"Password\", \"AdminLevel\") "
            "VALUES (4, 'CARL', 'pad ', 1);\n"
            "INSERT INTO AdminUsers (\"AdminUserID\", \"Logon\", \"Password\", \"AdminLevel\") "
            "VALUES (5, 'EVE', 'caf\xE9', 1);\n");
  }
  static void TearDownTestSuite() {
    delete bank;
    bank = nullptr;
  }
  void SetUp() override {
    db.DatabaseName = bank->Path();
    db.Params.Add("user_name=Zephlin_Staff");
    db.Params.Add("password=Zephlin");
    db.Params.Add("sql_role_name=STAFFROLE");
    db.Params.Add("lc_ctype=WIN1252");
    db.DefaultTransaction = &defTrans;
    db.Open();
    defTrans.SetDefaultDatabase(&db);
    defTrans.DefaultAction = taCommitRetaining;
  }

  static TTestDatabase* bank;
  TIBDatabase db;
  TIBTransaction defTrans;
  TFixedCategories categories;
  TIBStaffData data{db, defTrans, categories};
  TScriptedAnswerer answers;
};

TTestDatabase* BankTest::bank = nullptr;

}  // namespace

TEST_F(BankTest, LoginRules) {
  struct Case {
    const char* user;
    const char* password;
    bool admitted;
  } cases[] = {
      {"anna", "Secret1", true},
      {"Anna", "Secret1", true},
      {"anna", "secret1", false},  // the password keeps its case
      {"bob", "pw", false},        // a stored logon with lower case never matches
      {"o'brien", "Irish", true},  // a quote is just a character
      {"o'brien", "irish", false},
      {"' OR ''='", "' OR ''='", false},
      {"anna", "x' OR 'x'='x", false},
      {"anna'--", "anything", false},
      // Compared exactly: SQL's comparison pads the shorter text with spaces.
      {"anna ", "Secret1", false},
      {" anna", "Secret1", false},
      {"anna", "Secret1 ", false},
      {"carl", "pad ", true},
      {"carl", "pad", false},
      {"carl", "pad  ", false},
      {"carl ", "pad ", false},
      {"eve", "caf\u00e9", true},
      {"eve", "caf\u00e9 ", false},
      {"eve", "caf\u00c9", false},
  };
  SetStaffData(&data);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.user) + " / " + c.password);
    answers.Clear();
    TfrmMainKVZForm form;
    form.show();
    form.edUser->setText(c.user);
    form.edPassword->setText(c.password);
    form.bLoginClick();
    EXPECT_EQ(form.LoggedIn(), c.admitted);
    EXPECT_FALSE(defTrans.Active());  // the login ends its transaction
    if (c.admitted) {
      EXPECT_TRUE(answers.Requests().empty());
    } else {
      ASSERT_EQ(answers.Requests().size(), 1u);  // the refusal, never a database error
      EXPECT_EQ(answers.Requests()[0].text, "Unknown user or password.");
    }
  }
  SetStaffData(nullptr);
}

TEST_F(BankTest, ExerciseListFilterOrderAndColumns) {
  auto reader = data.OpenHubReader();
  const std::vector<TExerciseRow> rows = reader->Exercises(101);
  ASSERT_EQ(rows.size(), 3u);  // TestMode 2 and 3 are not listed
  EXPECT_EQ(rows[0].ExerciseID, 12);
  EXPECT_EQ(rows[0].ExName, "Alpha");
  EXPECT_EQ(rows[0].QuestionCount, "3");
  EXPECT_EQ(rows[0].MarkAlloc, "2,4,3,2,P");
  EXPECT_EQ(rows[1].ExName, "beta");  // ordered without regard to case
  EXPECT_EQ(rows[1].QuestionCount, "0");
  EXPECT_EQ(rows[2].ExName, "Zeta");
  EXPECT_EQ(rows[2].QuestionCount, "1");
  EXPECT_EQ(rows[2].MarkAlloc, "");
  // A second list while the transaction still runs.
  const std::vector<TExerciseRow> other = reader->Exercises(102);
  ASSERT_EQ(other.size(), 1u);
  EXPECT_EQ(other[0].ExerciseID, 15);
}

TEST_F(BankTest, QuestionKeysInQNumOrderEvenAfterACommit) {
  auto reader = data.OpenHubReader();
  reader->Exercises(101);
  reader->CommitIfActive();
  // The transaction is no longer active: the read starts it again.
  EXPECT_EQ(reader->QuestionIDs(12), (std::vector<int32_t>{503, 501, 502}));
  EXPECT_TRUE(reader->QuestionIDs(11).empty());
}

TEST_F(BankTest, HubOnTheBankQueriesOncePerSubject) {
  struct TRecording : TPrintSteps {
    std::vector<TQuickPrintRequest> quick;
    void ShowPrintOptions(QWidget*, const TQuickPrintRequest& r) override { quick.push_back(r); }
    void ShowQuestionList(QWidget*, const TCustomiseRequest&) override {}
  } steps;
  TPrintSteps* previous = SetPrintSteps(&steps);
  {
    TfZepExPrintHub hub(nullptr, data);
    hub.show();
    hub.lbGrade->setCurrentRow(0);
    const int64_t before = IBStatementsExecuted();
    hub.lbSubjects->setCurrentRow(0);
    EXPECT_EQ(IBStatementsExecuted() - before, 1);
    ASSERT_EQ(hub.ExList().rowCount(), 3);
    hub.lbSubjectsClick();  // the same subject again
    hub.lbGradeClick();     // the same grade again: "Maths" stays, same key
    EXPECT_EQ(IBStatementsExecuted() - before, 1);

    // Showing the hub again commits; quick print then starts the transaction itself.
    hub.hide();
    hub.show();
    hub.SelectExercise(0);
    QTest::mouseClick(hub.bQuickPrint, Qt::LeftButton);
    ASSERT_EQ(steps.quick.size(), 1u);
    EXPECT_EQ(steps.quick[0].QuestionIDs, (std::vector<int32_t>{503, 501, 502}));
    EXPECT_EQ(steps.quick[0].GradeID, 8);
    EXPECT_EQ(steps.quick[0].SubjectText, "Maths Alpha");
    EXPECT_TRUE(answers.Requests().empty());
  }
  SetPrintSteps(previous);
}
