// Builds a small demo bank with the real builder and checks it with isql-fb and an
// independent Python reader of the packed records, pictures, passages and settings file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CatUtils_ib.h"
#include "ClientLibrary.h"
#include "IBDatabase.h"
#include "KVConfigPacket.h"
#include "PackageUtils_ib.h"
#include "QuestionUtils.h"
#include "Registry.h"
#include "Streams.h"
#include "StringsPrintouts.h"
#include "ToolOutput.h"

namespace fs = std::filesystem;

namespace {

using Row = std::map<std::string, std::string>;

// Builds the bank once for the whole suite; every test reads the same folder and build result, and
// SetUp fails each test at once when the build failed.
class DemoBankTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id in the folder name keeps parallel runs apart, and remove_all clears any
    // earlier run's files.
    folder_ = new fs::path(fs::temp_directory_path() / ("zp-demobank-" + std::to_string(getpid())));
    fs::remove_all(*folder_);
    build_ = new TToolResult(RunTool(Builder() + " --small --out " + Quote(folder_->string())));
  }
  static void TearDownTestSuite() {
    fs::remove_all(*folder_);
    delete folder_;
    delete build_;
  }

  // Quoted so the path survives the shell even with spaces.
  static std::string Builder() {
    return Quote(std::string(ZP_BINARY_DIR) + "/tools/zephlin-demo-bank");
  }
  static std::string Database() { return (*folder_ / "zephlin-demo.fdb").string(); }

  // Rows of a query, connected as the given user and role, from isql-fb's list output.
  static std::vector<Row> Query(const std::string& sql, const std::string& user = "SYSDBA",
                                const std::string& role = "") {
    // The script is rewritten on each call. SET LIST ON makes isql-fb print each column as a "NAME
    // value" line, with a blank line between rows.
    const fs::path script = *folder_ / "query.sql";
    std::ofstream(script) << "SET LIST ON;\n" << sql << "\n";
    // The WIN1252 connection character set matches the lc_ctype the in-process connections use
    // below.
    const TToolResult run =
        RunTool("isql-fb -q -ch WIN1252 -user " + user + (role.empty() ? "" : " -role " + role) +
                " -i " + Quote(script.string()) + " " + Quote(Database()));
    EXPECT_EQ(run.status, 0) << sql << "\n" << run.out;
    std::vector<Row> rows;
    Row row;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
      // A line of only spaces or CR ends the current row; repeated blank lines add no empty rows.
      if (line.find_first_not_of(" \r") == std::string::npos) {
        if (!row.empty()) rows.push_back(std::move(row)), row.clear();
        continue;
      }
      // The first space splits the column name from its padded value, and a column with nothing
      // after the padding maps to an empty string.
      const size_t gap = line.find(' ');
      const size_t value = line.find_first_not_of(' ', gap);
      row[line.substr(0, gap)] = value == std::string::npos ? "" : line.substr(value);
    }
    // Flushes the last row when the output does not end in a blank line.
    if (!row.empty()) rows.push_back(std::move(row));
    return rows;
  }

  static int Count(const std::string& sql) {
    const std::vector<Row> rows = Query(sql);
    // Anything other than exactly one row with an N column gives -1, so the expectation fails
    // rather than indexing an empty result.
    return rows.size() == 1 && rows[0].count("N") ? std::stoi(rows[0].at("N")) : -1;
  }

  void SetUp() override { ASSERT_EQ(build_->status, 0) << build_->out; }

  static fs::path* folder_;
  static TToolResult* build_;
};

fs::path* DemoBankTest::folder_ = nullptr;
TToolResult* DemoBankTest::build_ = nullptr;

TEST_F(DemoBankTest, WritesTheBankAndTheSettingsFileAndKeepsAnExistingBank) {
  EXPECT_TRUE(fs::exists(Database()));
  EXPECT_TRUE(fs::exists(*folder_ / "KVZConfig.cfg"));
  // No "partial" file may remain beside a finished database.
  EXPECT_FALSE(fs::exists(*folder_ / "zephlin-demo.fdb.partial"));
  // A second build without --force must fail, mention --force, and leave the database's write time
  // unchanged.
  const auto before = fs::last_write_time(Database());
  const TToolResult again = RunTool(Builder() + " --small --out " + Quote(folder_->string()));
  EXPECT_NE(again.status, 0) << "a second build without --force must refuse";
  EXPECT_NE(again.out.find("--force"), std::string::npos) << again.out;
  EXPECT_EQ(fs::last_write_time(Database()), before);
}

TEST_F(DemoBankTest, HoldsTheVersionGradesSubjectsExercisesAndEveryQuestionType) {
  EXPECT_EQ(Count("SELECT \"Version\" AS N FROM Options;"), 262);
  EXPECT_EQ(Count("SELECT COUNT(*) AS N FROM GradeDef;"), 2);
  EXPECT_GE(Count("SELECT COUNT(*) AS N FROM Categories WHERE \"ParentID\" = 0 AND "
                  "\"CategoryType\" = 1;"),
            3);
  EXPECT_GE(Count("SELECT COUNT(*) AS N FROM Exercises WHERE \"TestMode\" IN (1, 5);"), 6);
  EXPECT_EQ(Count("SELECT COUNT(DISTINCT \"TestMode\") AS N FROM Exercises;"), 2);
  // Six distinct question types must be present.
  EXPECT_EQ(Count("SELECT COUNT(DISTINCT \"Type\") AS N FROM Questions;"), 6);
  // Every exercise question exists, and every question is in an exercise.
  EXPECT_EQ(Count("SELECT COUNT(*) AS N FROM ExerciseQuestions EQ WHERE NOT EXISTS "
                  "(SELECT 1 FROM Questions Q WHERE Q.\"QuestionID\" = EQ.\"QuestionID\");"),
            0);
  EXPECT_EQ(Count("SELECT COUNT(*) AS N FROM Questions Q WHERE NOT EXISTS (SELECT 1 FROM "
                  "ExerciseQuestions EQ WHERE Q.\"QuestionID\" = EQ.\"QuestionID\");"),
            0);
  // Questions are filed under topics and sub-topics (category types 11 and 12).
  EXPECT_EQ(Count("SELECT COUNT(DISTINCT C.\"CategoryType\") AS N FROM QuestionCategories QC "
                  "JOIN Categories C ON C.\"CategoryID\" = QC.\"CategoryID\";"),
            2);
}

// 282 is 33 + 71 + 178. Each language must hold a non-empty value for every ID in the three
// ranges, counted once per ID.
TEST_F(DemoBankTest, HoldsEveryPrintoutStringInBothLanguages) {
  // 20-52, 100-170 and 300-477: 33 + 71 + 178 IDs.
  const std::string ranges =
      "((\"StringID\" BETWEEN 20 AND 52) OR (\"StringID\" BETWEEN 100 AND 170) OR "
      "(\"StringID\" BETWEEN 300 AND 477))";
  for (int language : {1, 2}) {
    SCOPED_TRACE(language);
    EXPECT_EQ(
        Count("SELECT COUNT(DISTINCT \"StringID\") AS N FROM Strings WHERE " + ranges +
              " AND \"LanguageNumber\" = " + std::to_string(language) + " AND \"Value\" <> '';"),
        282);
  }
  // Languages 1 and 2, behind the list's leading entry 0 that the print options drop.
  EXPECT_EQ(Query("SELECT \"LanguageNumber\" AS L FROM Languages ORDER BY 1;").size(), 3u);
  EXPECT_EQ(Count("SELECT COUNT(*) AS N FROM Languages WHERE \"LanguageNumber\" IN (1, 2);"), 2);
  const std::vector<Row> grade = Query(
      "SELECT S.\"Value\" AS V FROM GradeDef GD JOIN Strings S ON GD.\"StringID\" = S.\"StringID\" "
      "AND S.\"LanguageNumber\" = 2;");
  ASSERT_EQ(grade.size(), 2u);
  EXPECT_EQ(grade[0].at("V"), "Graad 10");
  EXPECT_EQ(grade[1].at("V"), "Graad 9");
}

TEST_F(DemoBankTest, StaffRoleLogsInReadsAndWritesOnlyMarks) {
  // A match returns one row for the staff user in the staff role, and no row means the logon was
  // refused.
  const auto login = [](const std::string& logon, const std::string& password) {
    return Query("SELECT \"AdminUserID\", \"AdminLevel\" FROM AdminUsers WHERE \"Logon\" = '" +
                     logon + "' AND \"Password\" = '" + password + "';",
                 "Zephlin_Staff", "STAFFROLE")
        .size();
  };
  EXPECT_EQ(login("DEMO", "demo"), 1u);
  EXPECT_EQ(login("DEMO", "DEMO"), 0u);  // passwords are case-sensitive
  EXPECT_EQ(login("demo", "demo"), 0u);  // logons are stored upper-case

  // The first update is allowed and the second refused, and the final ROLLBACK keeps the shared
  // bank unchanged for later tests.
  const fs::path script = *folder_ / "write.sql";
  std::ofstream(script) << "UPDATE Questions SET \"MarkAllocation\" = 3 WHERE \"QuestionID\" = 1;\n"
                        << "UPDATE Questions SET \"Type\" = 1 WHERE \"QuestionID\" = 1;\n"
                        << "ROLLBACK;\n";
  const TToolResult run = RunTool("isql-fb -q -user Zephlin_Staff -role STAFFROLE -i " +
                                  Quote(script.string()) + " " + Quote(Database()));
  // No error naming MarkAllocation means that column's update was permitted.
  EXPECT_EQ(run.out.find("QUESTIONS.MarkAllocation"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("no permission for UPDATE access to COLUMN QUESTIONS.Type"),
            std::string::npos)
      << run.out;
}

// The largest FileID equals the number of entries, and the generator's next value is one past it,
// so new IDs continue right after the demo entries.
TEST_F(DemoBankTest, NewPoolFileIDsFollowTheDemoEntries) {
  const int entries = Count("SELECT COUNT(*) AS N FROM \"RESOURCEPOOL\";");
  EXPECT_EQ(Count("SELECT MAX(\"FileID\") AS N FROM \"RESOURCEPOOL\";"), entries);
  const std::vector<Row> next = Query("EXECUTE PROCEDURE GLOBAL_FILEID_GEN;");
  ASSERT_EQ(next.size(), 1u);
  // The procedure's single output value is read without relying on its column name.
  EXPECT_EQ(next[0].begin()->second, std::to_string(entries + 1));
}

// An outside Python script reads the bank and the settings file on its own, and its report must
// contain each expected marker.
TEST_F(DemoBankTest, RecordsPicturesPassagesAndSettingsReadIndependently) {
  const TToolResult check =
      RunTool("/usr/bin/python3 " + Quote(std::string(ZP_TEST_DIR) + "/check_bank.py") + " " +
              Quote(Database()) + " " + Quote((*folder_ / "KVZConfig.cfg").string()));
  EXPECT_EQ(check.status, 0) << check.out;
  for (const char* expected :
       {"types 1:", ",6:", "rtf accent,bold,euro,italic,list", "pool bmp24,bmp8,doc,jpeg"})
    EXPECT_NE(check.out.find(expected), std::string::npos) << expected << "\n" << check.out;
}

TEST_F(DemoBankTest, EveryRecordLoadsThroughTheQuestionModel) {
  // Casting to OCTETS makes isql-fb print the blob bytes as hex digits, which the lambda below
  // turns back into bytes.
  const std::vector<Row> rows = Query(
      "SELECT \"QuestionID\" AS ID, \"Type\" AS T, "
      "CAST(\"StemData\" AS VARCHAR(32000) CHARACTER SET OCTETS) AS S, "
      "CAST(\"FeedbackData\" AS VARCHAR(32000) CHARACTER SET OCTETS) AS F FROM Questions;");
  ASSERT_FALSE(rows.empty());
  const auto bytes = [](const std::string& hex) {
    std::string out;
    // The loop stops at i + 1 < size, so an odd trailing digit is ignored.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
      out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
  };
  int subquestions = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE("question " + row.at("ID"));
    // The question class is picked from the Type column, and LoadFromBlob returning 0 counts as a
    // successful load.
    std::unique_ptr<TDBQuestionBase> q = TDBQuestionBase::CreateForType(std::stoi(row.at("T")));
    TMemoryStream stem(bytes(row.at("S")));
    EXPECT_EQ(q->LoadFromBlob(stem), 0);
    EXPECT_GT(q->Stem.Size(), 0);
    // Each question with subquestions must have at least two, and the whole bank must have some.
    if (auto* sub = dynamic_cast<TDBLongQuestionWithSubquestions*>(q.get())) {
      EXPECT_GE(sub->GetSubquestionCount(), 2);
      subquestions += sub->GetSubquestionCount();
    }
    TDBQuestionFeedBack feedback;
    TMemoryStream feedbackBlob(bytes(row.at("F")));
    EXPECT_EQ(feedback.LoadFromBlob(feedbackBlob), 0);
    EXPECT_GT(feedback.FeedbackText2.Size(), 0) << "every demo question has an explanation";
  }
  EXPECT_GT(subquestions, 0);
}

TEST_F(DemoBankTest, MachineHiveNamesTheFolderAndCarriesTheSettingsFile) {
  // The key's default value holds the bank folder with a trailing slash, and "Config" holds the
  // settings file's text.
  const THive hive = THive::Load((*folder_ / "machine.hive").string());
  const TRegKey* key = hive.FindKey("SOFTWARE\\Venquill\\KVZephlin");
  ASSERT_NE(key, nullptr);
  const TRegValue* folder = key->Find("");
  const TRegValue* config = key->Find("Config");
  ASSERT_TRUE(folder && config);
  // Compared as paths rather than raw strings.
  EXPECT_EQ(fs::path(folder->Data), fs::path(folder_->string() + "/"));
  std::string file = ReadFileBytes((*folder_ / "KVZConfig.cfg").string());
  while (!file.empty() && (file.back() == '\n' || file.back() == '\r')) file.pop_back();
  EXPECT_EQ(config->Data, file);
}

TEST_F(DemoBankTest, ThePoolReadsBackAsTheProgramReadsIt) {
  // Listed by isql-fb first: the embedded engine in this process then holds the file alone.
  const std::vector<Row> entries = Query(
      "SELECT \"FileID\" AS ID, \"FileType\" AS T, \"DimW\" AS W, \"DimH\" AS H FROM "
      "\"RESOURCEPOOL\";");
  // The client library must be loaded before a database can be opened in this process.
  ASSERT_NO_THROW(CheckClientLoaded());
  TIBDatabase db;
  db.DatabaseName = Database();
  db.Params.Add("user_name=Zephlin_Staff");
  db.Params.Add("sql_role_name=STAFFROLE");
  db.Params.Add("lc_ctype=WIN1252");
  db.Open();
  TIBTransaction tr(&db);
  tr.StartTransaction();
  TSparseIBPackage pool;
  pool.Database = &db;
  pool.Transaction = &tr;
  // With ManageTransaction off, the pool reads inside tr, which this test commits at the end.
  pool.ManageTransaction = false;
  ASSERT_EQ(pool.Open("RESOURCEPOOL", false), 0);
  int pictures = 0, passages = 0;
  for (const Row& row : entries) {
    const uint32_t id = uint32_t(std::stoul(row.at("ID")));
    SCOPED_TRACE("FileID " + row.at("ID"));
    // FileType 1 entries load as pictures whose size must match the DimW and DimH columns, and all
    // others extract as documents.
    if (row.at("T") == "1") {
      TPicture picture;
      ASSERT_EQ(pool.LoadGraphic(id, picture), 0);
      ASSERT_NE(picture.Graphic(), nullptr);
      EXPECT_EQ(std::to_string(picture.Graphic()->Width()), row.at("W"));
      EXPECT_EQ(std::to_string(picture.Graphic()->Height()), row.at("H"));
      ++pictures;
    } else {
      TMemoryStream passage;
      ASSERT_EQ(pool.ExtractDocument(id, passage), 0);
      // rfind at position 0 checks that the passage starts with an RTF header.
      EXPECT_EQ(passage.Data().rfind("{\\rtf1", 0), 0u);
      ++passages;
    }
  }
  EXPECT_GT(pictures, 0);
  EXPECT_GT(passages, 0);
  tr.Commit();
}

TEST_F(DemoBankTest, SettingsFileNamesTheBankForTheEmbeddedEngine) {
  TKVConfigPacket packet;
  ASSERT_TRUE(packet.LoadFromFile((*folder_ / "KVZConfig.cfg").string()));
  // An empty server name leaves the bank to the embedded engine, and the path the packet resolves
  // must be this build's database file.
  EXPECT_EQ(packet.ServerName, "");
  EXPECT_EQ(packet.GetDatabasePath(), Database());
  EXPECT_FALSE(packet.StaffPass.empty());
}

TEST_F(DemoBankTest, TheDataLayerListsGradesSubjectsAndCaptions) {
  ASSERT_NO_THROW(CheckClientLoaded());
  TIBDatabase db;
  db.DatabaseName = Database();
  db.Params.Add("user_name=Zephlin_Staff");
  db.Params.Add("sql_role_name=STAFFROLE");
  db.Params.Add("lc_ctype=WIN1252");
  db.Open();
  TIBTransaction tr(&db);
  TIBCategories store(&db, &tr);
  store.LoadAll(1);
  // Stored newest first (10, 9); the store lists them by grade number.
  ASSERT_EQ(store.Grades.size(), 2u);
  // Grade 9 comes before Grade 10 even though the table holds them in the other order.
  EXPECT_EQ(store.Grades[0]->GradeNumber, 9);
  EXPECT_EQ(store.Grades[0]->GradeName, "Grade 9");
  EXPECT_EQ(store.Grades[1]->GradeName, "Grade 10");
  TStringObjectList subjects;
  store.ListRootCategories(10, &subjects, 1);
  // Roots come in name order (the store's query orders by name).
  ASSERT_EQ(subjects.size(), 3u);
  EXPECT_EQ(subjects[0].Text, "Geography");
  EXPECT_EQ(subjects[1].Text, "Mathematics");
  EXPECT_EQ(subjects[2].Text, "Natural Sciences");
  // The Object of a listed root is the key FindCategory looks up.
  TCategory* maths = store.FindCategory(subjects[1].Object);
  ASSERT_NE(maths, nullptr);
  ASSERT_GT(maths->ChildCount(), 0);
  // The first child of Mathematics is a topic, category type 11.
  EXPECT_EQ(maths->GetChild(0)->CategoryType, 11);
  EXPECT_EQ(maths->GetChild(0)->GetDisplayName(), "Algebra");
  EXPECT_FALSE(store.GetDescription(maths).empty());

  TKVStringProxy_Printout captions;
  captions.Database = &db;
  captions.Transaction = &tr;
  // SetLanguage switches which language's strings GetString returns, so the same store answers in
  // language 2, then language 1.
  captions.SetLanguage(2);
  EXPECT_EQ(captions.GetString(140), "Waar");
  EXPECT_EQ(captions.GetString(169), "%d per oop spasie");
  captions.SetLanguage(1);
  EXPECT_EQ(captions.GetString(164), "Long Question");
  EXPECT_EQ(captions.GetString(1009), "") << "grade names lie outside the printout ranges";
  // The commit ends the read-only transaction before the database object is destroyed.
  tr.Commit();
}

}  // namespace
