#include "StaffDataIB.h"

#include "IBSQL.h"

namespace {

// Closes a statement's cursor on every way out.
struct TCursorCloser {
  TIBSQL& q;
  ~TCursorCloser() {
    if (q.IsOpen()) q.Close();
  }
};

class TIBHubReader : public THubReader {
 public:
  explicit TIBHubReader(TIBDatabase& database) : ibTrans_(&database), qGen_(&database, &ibTrans_) {
    ibTrans_.DefaultAction = taCommit;
  }

  std::vector<TExerciseRow> Exercises(int32_t categoryID) override {
    // The transaction may still run from an earlier list: it is started only when it does not.
    if (!ibTrans_.Active()) ibTrans_.StartTransaction();
    qGen_.Close();
    qGen_.SQL.Clear();
    for (const std::string& line : ExerciseListSql(categoryID)) qGen_.SQL.Add(line);
    std::vector<TExerciseRow> rows;
    TCursorCloser closer{qGen_};
    for (qGen_.ExecQuery(); !qGen_.Eof(); qGen_.Next()) {
      TExerciseRow row;
      row.ExerciseID = qGen_.Fields(0).AsInteger();
      row.ExName = qGen_.Fields(1).AsString();
      row.QuestionCount = std::to_string(qGen_.Fields(5).AsInteger());
      row.MarkAlloc = qGen_.Fields(6).AsString();
      rows.push_back(std::move(row));
    }
    return rows;
  }

  std::vector<int32_t> QuestionIDs(int32_t exerciseID) override {
    // Showing the hub again commits its transaction: start it when it is not running.
    if (!ibTrans_.Active()) ibTrans_.StartTransaction();
    qGen_.Close();
    qGen_.SQL.Clear();
    qGen_.SQL.Add("SELECT \"QuestionID\" FROM ExerciseQuestions");
    qGen_.SQL.Add("WHERE \"ExerciseID\" = " + std::to_string(exerciseID));
    qGen_.SQL.Add("ORDER BY \"QNum\"");
    std::vector<int32_t> ids;
    TCursorCloser closer{qGen_};
    for (qGen_.ExecQuery(); !qGen_.Eof(); qGen_.Next()) ids.push_back(qGen_.Fields(0).AsInteger());
    return ids;
  }

  void CommitIfActive() override {
    if (ibTrans_.Active()) ibTrans_.Commit();
  }

 private:
  TIBTransaction ibTrans_;
  TIBSQL qGen_;
};

}  // namespace

std::vector<std::string> ExerciseListSql(int32_t categoryID) {
  return {
      "SELECT \"ExerciseID\", \"ExName\", \"TestMode\",",
      "\"Available\", \"NumQuestions\",",
      "(SELECT COUNT(\"QuestionID\") FROM ExerciseQuestions EQ WHERE EQ.\"ExerciseID\" = "
      "E.\"ExerciseID\"),",
      "\"MarkAlloc\"",
      "FROM Exercises E",
      "WHERE \"CategoryID\" = " + std::to_string(categoryID) + " AND \"TestMode\" IN (1, 5)",
      "ORDER BY \"CategoryID\", UPPER(\"ExName\")",
  };
}

TIBStaffData::TIBStaffData(TIBDatabase& database, TIBTransaction& defaultTransaction,
                           TCategoryLists& categories)
    : database_(database), defaultTransaction_(defaultTransaction), categories_(categories) {}

bool TIBStaffData::Login(const std::string& logon, const std::string& password) {
  TIBSQL qLogin(&database_, &defaultTransaction_);
  const bool started = !defaultTransaction_.Active();
  if (started) defaultTransaction_.StartTransaction();
  bool admitted = false;
  try {
    // What was typed is bound as parameters, never pasted into the statement. SQL compares
    // text as if padded with spaces ("demo " would find DEMO): a row admits only when its
    // logon and password are exactly what was typed.
    qLogin.SQL.Add(
        "SELECT \"AdminUserID\", \"AdminLevel\", \"Logon\", \"Password\" FROM AdminUsers");
    qLogin.SQL.Add("WHERE \"Logon\" = :Logon");
    qLogin.SQL.Add("AND \"Password\" = :Password");
    qLogin.ParamByName("Logon").SetAsString(logon);
    qLogin.ParamByName("Password").SetAsString(password);
    for (qLogin.ExecQuery(); !qLogin.Eof() && !admitted; qLogin.Next())
      admitted = qLogin.Fields(2).AsString() == logon && qLogin.Fields(3).AsString() == password;
    qLogin.Close();
  } catch (...) {
    if (started && defaultTransaction_.Active()) defaultTransaction_.Rollback();
    throw;
  }
  // Nothing was written: the transaction ends rolled back (when it was started here).
  if (started && defaultTransaction_.Active()) defaultTransaction_.Rollback();
  return admitted;
}

std::unique_ptr<THubReader> TIBStaffData::OpenHubReader() {
  return std::make_unique<TIBHubReader>(database_);
}
