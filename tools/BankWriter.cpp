#include "BankWriter.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>

#include "Encoding.h"
#include "PackedRecords.h"
#include "Streams.h"

namespace {

// A WIN1252 string literal; the script is read by isql-fb with the WIN1252 character set.
std::string Quote(const std::string& utf8) {
  std::string out = "'";
  for (char c : Utf8ToWin1252(utf8)) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

// A literal of bytes taken as they are (file names).
std::string QuoteBytes(const std::string& bytes) {
  std::string out = "'";
  for (char c : bytes) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

std::string Hex(std::string_view bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2 + 3);
  out += "x'";
  for (unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out + "'";
}

// Binary literals are limited in length; longer blobs are appended chunk by chunk.
constexpr size_t kChunk = 12000;

std::string BlobValue(std::string_view bytes) {
  if (bytes.empty()) return "NULL";
  return Hex(bytes.substr(0, kChunk));
}

void AppendRest(std::string& sql, const std::string& table, const std::string& column,
                const std::string& where, std::string_view bytes) {
  for (size_t at = kChunk; at < bytes.size(); at += kChunk)
    sql += "UPDATE " + table + " SET \"" + column + "\" = \"" + column + "\" || " +
           Hex(bytes.substr(at, kChunk)) + " WHERE " + where + ";\n";
}

std::string Folder(const std::string& name) {
  const size_t cut = name.find_last_of('\\');
  if (cut == std::string::npos) return {};
  size_t end = cut;
  while (end > 0 && name[end - 1] == '\\') --end;
  return name.substr(0, end);
}

std::string Int(long long v) {
  return std::to_string(v);
}

}  // namespace

std::string BankScript(const DemoBank& bank, const std::string& databasePath,
                       const std::string& schemaPath) {
  std::string sql;
  sql += "SET BAIL ON;\nSET SQL DIALECT 3;\nSET NAMES WIN1252;\n";
  sql += "CREATE DATABASE " + QuoteBytes(databasePath) +
         " USER 'SYSDBA' PAGE_SIZE 8192 DEFAULT CHARACTER SET WIN1252;\n";
  sql += "INPUT " + QuoteBytes(schemaPath) + ";\n";
  sql += "SET AUTODDL OFF;\n";

  for (const DemoStaff& s : bank.Staff)
    sql +=
        "INSERT INTO AdminUsers (\"AdminUserID\", \"Logon\", \"Password\", \"AdminLevel\", "
        "\"FullName\") VALUES (" +
        Int(s.AdminUserID) + ", " + Quote(s.Logon) + ", " + Quote(s.Password) + ", " +
        Int(s.AdminLevel) + ", " + Quote(s.FullName) + ");\n";
  for (const DemoLanguage& l : bank.Languages)
    sql += "INSERT INTO Languages (\"LanguageNumber\", \"LanguageName\") VALUES (" + Int(l.Number) +
           ", " + Quote(l.Name) + ");\n";
  for (const DemoString& s : bank.Strings)
    sql += "INSERT INTO Strings (\"StringID\", \"LanguageNumber\", \"Value\") VALUES (" +
           Int(s.StringID) + ", " + Int(s.LanguageNumber) + ", " + Quote(s.Value) + ");\n";
  for (const DemoGrade& g : bank.Grades)
    sql += "INSERT INTO GradeDef (\"GradeNumber\", \"StringID\", \"DefaultSkin\") VALUES (" +
           Int(g.GradeNumber) + ", " + Int(g.StringID) + ", 0);\n";
  for (const DemoCategory& c : bank.Categories)
    sql +=
        "INSERT INTO Categories (\"CategoryID\", \"GradeNumber\", \"ParentID\", "
        "\"CategoryName\", \"DefaultSkin\", \"CategoryType\", \"CategoryFlags\", "
        "\"Description\") VALUES (" +
        Int(c.CategoryID) + ", " + Int(c.GradeNumber) + ", " + Int(c.ParentID) + ", " +
        Quote(c.Name) + ", 0, " + Int(c.CategoryType) + ", " + Int(c.CategoryFlags) + ", " +
        (c.Description.empty() ? "NULL" : Quote(c.Description)) + ");\n";

  for (const DemoResource& r : bank.Resources) {
    sql +=
        "INSERT INTO \"RESOURCEPOOL\" (\"FileID\", \"DimW\", \"DimH\", \"BitDepth\", "
        "\"Flags\", \"FileSize\", \"FileType\", \"SubType\", \"TransColour\", "
        "\"Transparent\", \"Name\", \"Caption\", \"Folder\", \"GID\", \"Data\") VALUES (" +
        Int(r.FileID) + ", " + Int(r.DimW) + ", " + Int(r.DimH) + ", " + Int(r.BitDepth) + ", " +
        Int(r.Flags) + ", " + Int(r.FileSize) + ", " + Int(r.FileType) + ", " + Int(r.SubType) +
        ", " + Int(r.TransColour) + ", " + (r.Transparent ? "'T'" : "'F'") + ", " + Quote(r.Name) +
        ", " + Quote(r.Caption) + ", " + Quote(Folder(r.Name)) + ", " + Quote(r.GID) + ", " +
        BlobValue(r.Data) + ");\n";
    AppendRest(sql, "\"RESOURCEPOOL\"", "Data", "\"FileID\" = " + Int(r.FileID), r.Data);
  }
  // New pool entries made later by the package code must not reuse these FileIDs.
  sql += "ALTER SEQUENCE GlobalFileIDGen RESTART WITH " + Int(long(bank.Resources.size())) + ";\n";

  for (const DemoQuestion& q : bank.Questions) {
    const std::string stem = PackQuestionRecord(q);
    const std::string feedback = PackFeedbackRecord(q);
    sql +=
        "INSERT INTO Questions (\"QuestionID\", \"Type\", \"StemData\", \"FeedbackData\", "
        "\"MarkAllocation\", \"GraphicID\", \"DocID\") VALUES (" +
        Int(q.QuestionID) + ", " + Int(q.Type) + ", " + BlobValue(stem) + ", " +
        BlobValue(feedback) + ", " + Int(q.MarkAllocation) + ", " + Int(q.GraphicID) + ", " +
        Int(q.DocID) + ");\n";
    const std::string where = "\"QuestionID\" = " + Int(q.QuestionID);
    AppendRest(sql, "Questions", "StemData", where, stem);
    AppendRest(sql, "Questions", "FeedbackData", where, feedback);
    for (int c : q.CategoryIDs)
      sql += "INSERT INTO QuestionCategories (\"QuestionID\", \"CategoryID\") VALUES (" +
             Int(q.QuestionID) + ", " + Int(c) + ");\n";
  }
  for (const DemoExercise& e : bank.Exercises) {
    sql +=
        "INSERT INTO Exercises (\"ExerciseID\", \"CategoryID\", \"ExName\", \"TestMode\", "
        "\"Available\", \"NumQuestions\", \"MarkAlloc\") VALUES (" +
        Int(e.ExerciseID) + ", " + Int(e.CategoryID) + ", " + Quote(e.Name) + ", " +
        Int(e.TestMode) + ", " + (e.Available ? "'T'" : "'F'") + ", " + Int(e.NumQuestions) + ", " +
        Quote(e.MarkAlloc) + ");\n";
    for (size_t i = 0; i < e.QuestionIDs.size(); ++i)
      sql += "INSERT INTO ExerciseQuestions (\"ExerciseID\", \"QuestionID\", \"QNum\") VALUES (" +
             Int(e.ExerciseID) + ", " + Int(e.QuestionIDs[i]) + ", " + Int(long(i) + 1) + ");\n";
  }
  sql += "COMMIT;\n";
  return sql;
}

int RunProgram(const std::vector<std::string>& argv, const std::string& stdinPath,
               std::string& output) {
  int pipeFds[2];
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
      if (in < 0) _exit(126);
      dup2(in, 0);
      close(in);
    }
    dup2(pipeFds[1], 1);
    dup2(pipeFds[1], 2);
    close(pipeFds[0]);
    close(pipeFds[1]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(pipeFds[1]);
  char buffer[4096];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    output.append(buffer, size_t(n));
  }
  close(pipeFds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void WriteBankDatabase(const DemoBank& bank, const std::string& databasePath,
                       const std::string& schemaPath, const std::string& workFolder) {
  const std::string scriptPath = workFolder + "/bank-script.sql";
  WriteFileBytes(scriptPath, BankScript(bank, databasePath, schemaPath));
  std::string output;
  const int status = RunProgram({"isql-fb", "-q", "-user", "SYSDBA"}, scriptPath, output);
  std::remove(scriptPath.c_str());
  if (status != 0)
    throw std::runtime_error("isql-fb failed (status " + std::to_string(status) + "): " + output);
}
