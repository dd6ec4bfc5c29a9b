/*
 * Builds a bank database file in two stages. First, an isql-fb script made by SchemaScript creates
 * the empty database and runs the schema file. Then FillRows inserts the demo bank's rows through
 * the database components, all inside one transaction. RunProgram starts isql-fb with the script
 * as its stdin and keeps its combined output for the error message. TInsert turns each table into
 * one prepared INSERT whose parameters are filled by position and then run, so one object serves
 * every row of its table. Resources go through the package code, and the file IDs they receive are
 * checked against the IDs the questions refer to.
 */
#include "BankWriter.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>

#include "ClientLibrary.h"
#include "Encoding.h"
#include "IBBlob.h"
#include "IBDatabase.h"
#include "IBSQL.h"
#include "PackageUtils_ib.h"
#include "PackedRecords.h"
#include "Rtf.h"
#include "Streams.h"

namespace {

// A literal of bytes taken as they are (file names).
std::string QuoteBytes(const std::string& bytes) {
  // Each single quote is doubled, the SQL way of writing it inside a literal, so it's becomes
  // 'it''s'.
  std::string out = "'";
  for (char c : bytes) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

}  // namespace

std::string SchemaScript(const std::string& databasePath, const std::string& schemaPath) {
  std::string sql;
  // BAIL ON makes isql-fb stop at the first failing statement, so a broken schema gives a non-zero
  // status and does not go on against a half-made database.
  sql += "SET BAIL ON;\nSET SQL DIALECT 3;\nSET NAMES WIN1252;\n";
  sql += "CREATE DATABASE " + QuoteBytes(databasePath) +
         " USER 'SYSDBA' PAGE_SIZE 8192 DEFAULT CHARACTER SET WIN1252;\n";
  // INPUT runs the schema file in the same session, after CREATE DATABASE has made the file and
  // connected to it.
  sql += "INPUT " + QuoteBytes(schemaPath) + ";\n";
  sql += "COMMIT;\n";
  return sql;
}

namespace {

// One prepared insert whose parameters are set in order.
class TInsert {
 public:
  TInsert(TIBDatabase& db, TIBTransaction& tr, const std::string& table,
          const std::vector<std::string>& columns)
      : db_(db), tr_(tr), sql_(&db, &tr) {
    // Column names are double-quoted so mixed case such as AdminUserID is kept as written; with
    // columns A and B the statement reads INSERT INTO t ("A", "B") VALUES (:"A", :"B").
    std::string names, marks;
    for (const std::string& c : columns) {
      names += (names.empty() ? "\"" : ", \"") + c + "\"";
      marks += (marks.empty() ? ":\"" : ", :\"") + c + "\"";
    }
    sql_.SQL.Add("INSERT INTO " + table + " (" + names + ")");
    sql_.SQL.Add("VALUES (" + marks + ")");
    sql_.Prepare();
  }
  // Each setter fills the parameter at next_ and moves on. Calls must therefore follow the column
  // order given to the constructor, with exactly one call per column before Run.
  TInsert& Int(long long v) {
    sql_.Params(next_++).SetAsInt64(v);
    return *this;
  }
  // Text given as UTF-8, stored as WIN1252.
  TInsert& Text(const std::string& utf8) {
    sql_.Params(next_++).SetAsString(Utf8ToWin1252(utf8));
    return *this;
  }
  TInsert& Null() {
    sql_.Params(next_++).Clear();
    return *this;
  }
  // Bytes written through a blob stream; empty bytes leave the column NULL.
  TInsert& Blob(const std::string& bytes) {
    // Null() itself advances next_, so the early return keeps the parameter position in step.
    if (bytes.empty()) return Null();
    // The bytes are written and finalized into a new blob first; only the resulting blob ID goes
    // into the parameter.
    TIBBlobStream blob(&db_, &tr_, TBlobStreamMode::bmWrite);
    blob.WriteBytes(bytes);
    blob.Finalize();
    sql_.Params(next_++).SetAsQuad(blob.BlobID());
    return *this;
  }
  // Resetting next_ lets the same prepared statement take the next row, starting again at its
  // first parameter.
  void Run() {
    sql_.ExecQuery();
    sql_.Close();
    next_ = 0;
  }

 private:
  TIBDatabase& db_;
  TIBTransaction& tr_;
  TIBSQL sql_;
  int next_ = 0;
};

void FillRows(const DemoBank& bank, TIBDatabase& db, TIBTransaction& tr) {
  // Tables are filled in dependency order. The resource pool comes before questions, questions
  // before their category links and exercises, and exercises before their members. Every ID a row
  // names has therefore been inserted already.
  TInsert staff(db, tr, "AdminUsers",
                {"AdminUserID", "Logon", "Password", "AdminLevel", "FullName"});
  for (const DemoStaff& s : bank.Staff)
    staff.Int(s.AdminUserID)
        .Text(s.Logon)
        .Text(s.Password)
        .Int(s.AdminLevel)
        .Text(s.FullName)
        .Run();
  TInsert language(db, tr, "Languages", {"LanguageNumber", "LanguageName"});
  for (const DemoLanguage& l : bank.Languages) language.Int(l.Number).Text(l.Name).Run();
  TInsert text(db, tr, "Strings", {"StringID", "LanguageNumber", "Value"});
  for (const DemoString& s : bank.Strings)
    text.Int(s.StringID).Int(s.LanguageNumber).Text(s.Value).Run();
  TInsert grade(db, tr, "GradeDef", {"GradeNumber", "StringID", "DefaultSkin"});
  // DefaultSkin is always written as 0 for grades.
  for (const DemoGrade& g : bank.Grades) grade.Int(g.GradeNumber).Int(g.StringID).Int(0).Run();
  TInsert category(db, tr, "Categories",
                   {"CategoryID", "GradeNumber", "ParentID", "CategoryName", "DefaultSkin",
                    "CategoryType", "CategoryFlags", "Description"});
  for (const DemoCategory& c : bank.Categories) {
    // The fifth value is DefaultSkin, always 0. Below, the description goes in as a WIN1252 blob,
    // or as NULL when it is empty.
    category.Int(c.CategoryID).Int(c.GradeNumber).Int(c.ParentID).Text(c.Name).Int(0);
    category.Int(c.CategoryType).Int(c.CategoryFlags);
    (c.Description.empty() ? category.Null() : category.Blob(Utf8ToWin1252(c.Description))).Run();
  }
  // The resource pool is written by the package code, as the bank's editor writes it.
  TIBPackage pool;
  pool.Database = &db;
  pool.Transaction = &tr;
  // The pool works inside the caller's transaction and does not run its own, so its rows are
  // committed together with all the others in WriteBankDatabase.
  pool.ManageTransaction = false;
  if (const int code = pool.Open("RESOURCEPOOL", false); code != 0)
    throw std::runtime_error("resource pool: open gave " + std::to_string(code));
  for (const DemoResource& r : bank.Resources) {
    const std::string name = Utf8ToWin1252(r.Name);
    int fileID;
    if (r.Picture) {
      fileID = pool.AddGraphic(*r.Picture, name, false);
    } else {
      TMemoryStream passage(MarkupToRtf(r.Passage));
      fileID = pool.AddDocument(passage, name, false, 0);
    }
    // Questions name resources by FileID through GraphicID and DocID. A pool that numbered them
    // differently would leave questions pointing at the wrong files, so the build stops here.
    if (fileID != r.FileID)
      throw std::runtime_error("resource pool: " + r.Name + " got " + std::to_string(fileID) +
                               ", expected FileID " + std::to_string(r.FileID));
  }
  TInsert question(
      db, tr, "Questions",
      {"QuestionID", "Type", "StemData", "FeedbackData", "MarkAllocation", "GraphicID", "DocID"});
  TInsert filing(db, tr, "QuestionCategories", {"QuestionID", "CategoryID"});
  for (const DemoQuestion& q : bank.Questions) {
    // The stem and feedback go in as packed record blobs; a packed record that comes out empty is
    // stored as NULL through Blob.
    question.Int(q.QuestionID).Int(q.Type).Blob(PackQuestionRecord(q)).Blob(PackFeedbackRecord(q));
    question.Int(q.MarkAllocation).Int(q.GraphicID).Int(q.DocID).Run();
    for (int c : q.CategoryIDs) filing.Int(q.QuestionID).Int(c).Run();
  }
  TInsert exercise(
      db, tr, "Exercises",
      {"ExerciseID", "CategoryID", "ExName", "TestMode", "Available", "NumQuestions", "MarkAlloc"});
  TInsert member(db, tr, "ExerciseQuestions", {"ExerciseID", "QuestionID", "QNum"});
  for (const DemoExercise& e : bank.Exercises) {
    exercise.Int(e.ExerciseID).Int(e.CategoryID).Text(e.Name).Int(e.TestMode);
    exercise.Text(e.Available ? "T" : "F").Int(e.NumQuestions).Text(e.MarkAlloc).Run();
    // QNum counts from 1, in the order of the exercise's question list.
    for (size_t i = 0; i < e.QuestionIDs.size(); ++i)
      member.Int(e.ExerciseID).Int(e.QuestionIDs[i]).Int(long(i) + 1).Run();
  }
}

}  // namespace

int RunProgram(const std::vector<std::string>& argv, const std::string& stdinPath,
               std::string& output) {
  int pipeFds[2];
  // The child's stdout and stderr both go into this pipe, and the parent reads the other end.
  if (pipe(pipeFds) != 0) return -1;
  const pid_t pid = fork();
  if (pid < 0) {
    close(pipeFds[0]);
    close(pipeFds[1]);
    return -1;
  }
  if (pid == 0) {
    if (!stdinPath.empty()) {
      const int in = open(stdinPath.c_str(), O_RDONLY);
      // Status 126 marks a stdin file that could not be opened, and 127 below a program that could
      // not be executed; both reach the caller as an ordinary exit status.
      if (in < 0) _exit(126);
      dup2(in, 0);
      close(in);
    }
    dup2(pipeFds[1], 1);
    dup2(pipeFds[1], 2);
    // After dup2 both original pipe descriptors are closed, so the child holds the write end only
    // as fds 1 and 2.
    close(pipeFds[0]);
    close(pipeFds[1]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  // The parent must close its copy of the write end. Otherwise read never sees end of file and the
  // loop blocks after the child exits.
  close(pipeFds[1]);
  char buffer[4096];
  // All output is read before waitpid, so a child that writes a lot cannot stall on a full pipe
  // while the parent waits for it.
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    output.append(buffer, size_t(n));
  }
  close(pipeFds[0]);
  int status = 0;
  // waitpid is retried when a signal interrupts it; any other failure gives -1.
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  // A child that was ended by a signal also gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void WriteBankDatabase(const DemoBank& bank, const std::string& databasePath,
                       const std::string& schemaPath, const std::string& workFolder) {
  const std::string scriptPath = workFolder + "/bank-schema.sql";
  WriteFileBytes(scriptPath, SchemaScript(databasePath, schemaPath));
  std::string output;
  const int status = RunProgram({"isql-fb", "-q", "-user", "SYSDBA"}, scriptPath, output);
  // The script is removed whatever the outcome, before any failure is reported.
  std::remove(scriptPath.c_str());
  if (status != 0)
    throw std::runtime_error("isql-fb failed (status " + std::to_string(status) + "): " + output);

  CheckClientLoaded();
  {
    // Without forced writes while filling: a sync per page write makes the build ten times
    // slower, and a half-built bank is thrown away anyway.
    TIBDatabase db;
    db.DatabaseName = databasePath;
    db.Params.Add("user_name=SYSDBA");
    db.Params.Add("lc_ctype=WIN1252");
    db.Params.Add("force_write=0");
    db.Open();
    TIBTransaction tr(&db);
    tr.StartTransaction();
    FillRows(bank, db, tr);
    // Everything is committed in one step. An exception from FillRows skips the commit, so none of
    // the rows are kept.
    tr.Commit();
    db.Close();
  }
  // The file is opened once more, with forced writes on and no work done, so the finished database
  // is left with the setting switched back on.
  TIBDatabase db;
  db.DatabaseName = databasePath;
  db.Params.Add("user_name=SYSDBA");
  db.Params.Add("force_write=1");
  db.Open();
  db.Close();
}
