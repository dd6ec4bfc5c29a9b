// The exercise report on the small demo bank: the four printout types generated as metafile
// pages, played back onto a recording canvas and read as the texts drawn. Expected captions come
// from the Strings table through isql-fb; question facts from the bank's rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "EmfPlayer.h"
#include "EmfReader.h"
#include "IBBlob.h"
#include "QRExercise.h"
#include "RecordingCanvas.h"
#include "StringsPrintouts.h"

namespace fs = std::filesystem;

namespace {

std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* p = popen((command + " 2>&1").c_str(), "r")) {
    char buf[4096];
    while (size_t k = fread(buf, 1, sizeof buf, p)) out.append(buf, k);
    pclose(p);
  }
  return out;
}

struct TRow {
  int id = 0, type = 0, graphic = 0, doc = 0, marks = 0;
};

// One bank for the whole suite; isql-fb reads it before the tests connect.
struct TBank {
  fs::path dir;
  std::string path;
  std::map<int, std::string> strings;  // language 1, as isql-fb prints them (UTF-8)
  std::vector<TRow> rows;
};
TBank* g_bank = nullptr;

std::vector<std::string> IsqlLines(const std::string& db, const std::string& sql) {
  const fs::path script = fs::path(db).parent_path() / "q.sql";
  std::ofstream(script) << "SET HEADING OFF;\nCONNECT '" << db << "';\n" << sql << "\n";
  const std::string out =
      Shell("/usr/bin/isql-fb -user SYSDBA -q -ch UTF8 -i '" + script.string() + "'");
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    if (line.find('|') != std::string::npos) lines.push_back(line);
  }
  return lines;
}

// The page texts in drawing order, one entry per text output.
using TPages = std::vector<std::vector<std::string>>;

std::string Joined(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& t : texts) out += t + "\n";
  return out;
}

}  // namespace

class ExerciseReport : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_bank = new TBank;
    g_bank->dir = fs::path(testing::TempDir()) / ("exreport_" + std::to_string(getpid()));
    fs::remove_all(g_bank->dir);
    const std::string tool = std::string(ZP_BINARY_DIR) + "/tools/zephlin-demo-bank";
    Shell("'" + tool + "' --small --out '" + g_bank->dir.string() + "'");
    g_bank->path = (g_bank->dir / "zephlin-demo.fdb").string();
    for (const std::string& line : IsqlLines(g_bank->path,
                                             "SELECT \"StringID\" || '|' || \"Value\" FROM Strings "
                                             "WHERE \"LanguageNumber\" = 1;")) {
      const size_t bar = line.find('|');
      g_bank->strings[std::stoi(line.substr(0, bar))] = line.substr(bar + 1);
    }
    for (const std::string& line : IsqlLines(
             g_bank->path,
             "SELECT \"QuestionID\" || '|' || \"Type\" || '|' || \"GraphicID\" || '|' || \"DocID\" "
             "|| '|' || \"MarkAllocation\" FROM Questions ORDER BY \"QuestionID\";")) {
      TRow r;
      std::sscanf(line.c_str(), "%d|%d|%d|%d|%d", &r.id, &r.type, &r.graphic, &r.doc, &r.marks);
      g_bank->rows.push_back(r);
    }
  }
  static void TearDownTestSuite() {
    fs::remove_all(g_bank->dir);
    delete g_bank;
    g_bank = nullptr;
  }

  void SetUp() override {
    ASSERT_FALSE(g_bank->rows.empty()) << "the demo bank was not built";
    db.DatabaseName = g_bank->path;
    db.Params.Add("user_name=SYSDBA");
    db.Params.Add("lc_ctype=WIN1252");
    db.Open();
    tr.SetDefaultDatabase(&db);
    strings = std::make_unique<TKVStringProxy_Printout>(&db, &tr);
    strings->SetLanguage(1);
  }

  std::string Str(int id) { return g_bank->strings.at(id); }

  // The first question of each type, or the questions given.
  std::vector<TRow> Pick(const std::vector<int>& types) {
    std::vector<TRow> out;
    for (int t : types)
      for (const TRow& r : g_bank->rows)
        if (r.type == t) {
          out.push_back(r);
          break;
        }
    return out;
  }

  // A report of the rows in order, set up as the print options set it up.
  std::unique_ptr<TfQRExercise> Make(const std::vector<TRow>& rows, int mode,
                                     bool together = false) {
    auto r = std::make_unique<TfQRExercise>(&db);
    r->Strings = strings.get();
    r->Title = "Test Title";
    r->Subject = "Grade 10 Science";
    r->AnswerSpaceNote = strings->GetString(167);
    r->Mode = mode;
    r->MarkDefaults = std::make_unique<TMarkAllocationContainer>(kDefaultMarkAllocation);
    r->RootOrder = std::make_unique<TQuestionPrintOrder>();
    for (const TRow& row : rows) r->RootOrder->Add(row.id, row.graphic, row.type, row.doc);
    r->RootOrder->Build(false, together, {1, 2, 3, 4, 5});
    for (int32_t i = 0; i < r->RootOrder->GetAddendumCount(); ++i)
      r->AddendumNames.push_back(
          {"Addendum " + std::to_string(i + 1), r->RootOrder->GetAddendumID(i)});
    r->QuestionCount = int32_t(rows.size());
    r->TotalMarks = 42;
    r->AddendaTogether = together;
    r->AddendaPageNumbers = true;
    r->GraphicNumbering = r->GraphicNaming = r->TextNumbering = r->TextNaming = true;
    r->IncludeExplanations = mode == 3;
    return r;
  }

  TPages Pages(TfQRExercise& report) {
    report.Prepare();
    TPages pages;
    TQRPrinter& printer = report.ReportBody.QRPrinter();
    for (int i = 1; i <= printer.PageCount(); ++i) {
      TEmfFile file(printer.PageBytes(i));
      TRecordingCanvas canvas(TDeviceInfo{600, 600, 4961, 7016});
      TEmfPlayer(file).Play(canvas);
      std::vector<std::string> texts;
      for (const std::string& line : canvas.Log)
        if (line.rfind("ExtTextOut", 0) == 0) {
          const size_t a = line.find('\''), b = line.rfind('\'');
          if (a != std::string::npos && b > a) texts.push_back(line.substr(a + 1, b - a - 1));
        }
      pages.push_back(texts);
    }
    return pages;
  }

  static bool Has(const std::vector<std::string>& texts, const std::string& t) {
    return std::find(texts.begin(), texts.end(), t) != texts.end();
  }
  static bool HasPart(const std::vector<std::string>& texts, const std::string& t) {
    return std::any_of(texts.begin(), texts.end(),
                       [&](const std::string& s) { return s.find(t) != std::string::npos; });
  }

  TIBDatabase db;
  TIBTransaction tr;
  std::unique_ptr<TKVStringProxy_Printout> strings;
};

TEST_F(ExerciseReport, QuestionSheetTitleNumberingMarksAndFooters) {
  const std::vector<TRow> rows = Pick({1, 2, 3, 4, 5, 6});
  ASSERT_EQ(rows.size(), 6u);
  auto report = Make(rows, 0);
  const TPages pages = Pages(*report);
  ASSERT_GE(pages.size(), 1u);
  const std::vector<std::string>& first = pages[0];
  EXPECT_TRUE(Has(first, "Test Title")) << Joined(first);
  for (int id : {120, 121, 122, 123, 124}) EXPECT_TRUE(Has(first, Str(id))) << id << Joined(first);
  EXPECT_TRUE(Has(first, "42"));
  // Titles: "Question n: <type caption>  [marks]", marks the row's or the default of the type
  // ("2,4,3,2,P": 2 for true/false, 4 multiple choice, 3 short question).
  std::string all;
  for (const auto& p : pages) all += Joined(p);
  const int defaults[] = {0, 2, 4, 3};
  for (size_t i = 0; i < 3; ++i) {
    const int m = rows[i].marks ? rows[i].marks : defaults[rows[i].type];
    const std::string title = Str(125) + " " + std::to_string(i + 1) + ": " +
                              Str(134 + rows[i].type) + "  [" + std::to_string(m) + "]";
    EXPECT_NE(all.find(title + "\n"), std::string::npos) << title << "\n" << all;
  }
  EXPECT_NE(all.find(Str(125) + " 6: " + Str(164) + "\n"), std::string::npos) << all;
  // True/false captions and the answer-space note of long questions.
  EXPECT_NE(all.find(Str(140) + "\n" + Str(141) + "\n"), std::string::npos);
  EXPECT_NE(all.find(Str(167)), std::string::npos);
  // Every page has its footer; the summary counts questions and pages.
  for (size_t i = 0; i < pages.size(); ++i)
    EXPECT_TRUE(Has(pages[i], Str(127) + " " + std::to_string(i + 1))) << i << Joined(pages[i]);
  const std::string summary = "6 " + Str(126) + ", " + std::to_string(pages.size()) + " " +
                              Str(pages.size() == 1 ? 127 : 128);
  EXPECT_TRUE(HasPart(pages.back(), summary) || pages.size() > 1) << Joined(pages.back());
  EXPECT_EQ(report->ReportBody.QRPrinter().Progress(), 100) << "progress reaches its end";
}

TEST_F(ExerciseReport, MemorandumPrintsAnswerLinesAndExplanations) {
  const std::vector<TRow> rows = Pick({1, 2, 3, 4, 5, 6});
  auto report = Make(rows, 3);
  const TPages pages = Pages(*report);
  std::string all;
  for (const auto& p : pages) all += Joined(p);
  // No question headers in a memorandum, no name or class lines in its title.
  EXPECT_EQ(all.find(Str(125) + " 1:"), std::string::npos) << all;
  EXPECT_FALSE(Has(pages[0], Str(120)));
  EXPECT_FALSE(Has(pages[0], Str(123)));
  EXPECT_TRUE(Has(pages[0], Str(124)));
  for (int n = 1; n <= 6; ++n)
    EXPECT_NE(all.find(std::to_string(n) + ".\n"), std::string::npos) << n;

  // The answers, read from the bank's records through the question model.
  TIBTransaction t(&db);
  t.StartTransaction();
  auto load = [&](int id) {
    TIBSQL q(&db, &t);
    q.SQL.Add("SELECT \"Type\", \"StemData\" FROM Questions WHERE \"QuestionID\" = " +
              std::to_string(id));
    q.ExecQuery();
    auto question = TDBQuestionBase::CreateForType(q.Fields(0).AsInteger());
    TIBBlobStream blob(&db, &t, TBlobStreamMode::bmRead);
    blob.SetBlobID(q.Fields(1).AsQuad());
    TMemoryStream packed(blob.ReadAll());
    EXPECT_EQ(question->LoadFromBlob(packed), 0);
    return question;
  };
  auto tf = load(rows[0].id);
  EXPECT_NE(
      all.find("1.\n" + Str(static_cast<TDBTrueFalseQuestion&>(*tf).CorrectAnswer ? 140 : 141)),
      std::string::npos)
      << all;
  auto mc = load(rows[1].id);
  const int correct = static_cast<TDBMultipleChoiceQuestion&>(*mc).CorrectOption;
  ASSERT_GT(correct, 0);
  EXPECT_NE(all.find("2.\n" + std::string(1, char('A' + correct - 1)) + "\n"), std::string::npos)
      << all;
  auto cloze = load(rows[3].id);
  auto& c = static_cast<TDBClozeQuestion&>(*cloze);
  EXPECT_NE(all.find(c.AnyOrder ? "[ " + Str(170) + " ]  (*)" : "(1)"), std::string::npos);
  if (c.GetBlankCount() > 1) EXPECT_NE(all.find(c.AnyOrder ? "(*)" : "(2)"), std::string::npos);
  auto subs = load(rows[5].id);
  auto& s = static_cast<TDBLongQuestionWithSubquestions&>(*subs);
  ASSERT_GT(s.GetSubquestionCount(), 0);
  for (int i = 0; i < s.GetSubquestionCount(); ++i)
    EXPECT_NE(all.find(std::string(1, char('A' + i)) + ".\n"), std::string::npos) << i;
  t.Commit();
  // Explanations of questions that have one.
  EXPECT_NE(all.find(Str(134) + "\n"), std::string::npos) << all;
  EXPECT_TRUE(Has(pages.back(), Str(127) + " " + std::to_string(pages.size())));
}

TEST_F(ExerciseReport, AnswerSheetHasPlainBoxesAndNoStems) {
  auto report = Make(Pick({2, 4, 5}), 2);
  const TPages pages = Pages(*report);
  ASSERT_EQ(pages.size(), 1u);
  const auto& p = pages[0];
  for (const char* letter : {"A", "B"}) EXPECT_TRUE(Has(p, letter)) << Joined(p);
  EXPECT_TRUE(Has(p, Str(120))) << "answer sheets ask for the name";
  EXPECT_TRUE(HasPart(p, Str(167))) << "long questions leave the answer space";
  EXPECT_TRUE(HasPart(p, "3 " + Str(126) + ", 1 " + Str(127))) << Joined(p);
}

TEST_F(ExerciseReport, AddendaAtTheEndAreNumberedByFirstReference) {
  std::vector<TRow> rows;
  for (const TRow& r : g_bank->rows)
    if ((r.graphic || r.doc) && rows.size() < 3) rows.push_back(r);
  ASSERT_FALSE(rows.empty()) << "the bank has questions with addenda";
  auto report = Make(rows, 1);
  const TPages pages = Pages(*report);
  ASSERT_GE(pages.size(), 2u) << "the addenda start on a new page";
  std::string all;
  for (const auto& p : pages) all += Joined(p);
  EXPECT_NE(all.find("(Refer to Addendum 1"), std::string::npos) << all;
  const size_t a1 = all.find("Addendum 1\n"), summary = all.find(Str(126) + ", ");
  ASSERT_NE(a1, std::string::npos) << all;
  EXPECT_GT(a1, summary) << "addenda follow the summary";
  // Names: "Figure 1: caption" or "Text 1: caption".
  EXPECT_TRUE(all.find("Figure 1: ") != std::string::npos ||
              all.find("Text 1: ") != std::string::npos)
      << all;
  EXPECT_EQ(all.find("BROKEN LINK"), std::string::npos) << all;
}

TEST_F(ExerciseReport, InlineAddendaPrintTheClusterText) {
  std::vector<TRow> rows;
  for (const TRow& r : g_bank->rows)
    if (r.graphic && !r.doc && rows.size() < 2) rows.push_back(r);
  ASSERT_FALSE(rows.empty());
  auto report = Make({rows[0]}, 0, /*together=*/true);
  const TPages pages = Pages(*report);
  std::string all;
  for (const auto& p : pages) all += Joined(p);
  std::string expected = Str(144);
  expected.replace(expected.find("%d"), 2, "1");
  EXPECT_NE(all.find(expected), std::string::npos) << all;
  EXPECT_NE(all.find("Figure 1: "), std::string::npos) << all;
  EXPECT_EQ(all.find("Addendum 1"), std::string::npos) << "no reference when inline";
}

TEST_F(ExerciseReport, AQuestionThatDoesNotLoadPrintsItsErrorAndGenerationGoesOn) {
  std::vector<TRow> rows = Pick({1});
  rows.insert(rows.begin(), TRow{999999, 1, 0, 0, 0});  // no such row
  for (int mode : {0, 3}) {
    auto report = Make(rows, mode);
    std::string all;
    for (const auto& p : Pages(*report)) all += Joined(p);
    EXPECT_NE(all.find(mode == 3 ? "Error Reading Question: " : "Error reading question: "),
              std::string::npos)
        << all;
    EXPECT_NE(all.find("2 " + Str(126)), std::string::npos) << "both questions counted: " << all;
    if (mode == 0) EXPECT_NE(all.find(Str(125) + " 2: "), std::string::npos) << all;
  }
}

TEST(FormatCaption, FillsInOrderAndNeverReadsPastItsArguments) {
  struct {
    const char* format;
    std::vector<std::string> args;
    const char* expected;
  } cases[] = {
      {"Questions %d to %d refer to %s", {"1", "3", "it"}, "Questions 1 to 3 refer to it"},
      {"%d%% of %s", {"50", "marks"}, "50% of marks"},
      {"%s and %s", {"A"}, "A and "},  // a caption asking for more than it is given
      {"Figure %d", {"1", "extra"}, "Figure 1"},
      {"%x %n %", {"1"}, "%x %n %"},  // other conversions print as they stand
  };
  for (const auto& c : cases) EXPECT_EQ(FormatCaption(c.format, c.args), c.expected) << c.format;
}
