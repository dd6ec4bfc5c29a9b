// Both ways to print an exercise, on the demo bank with its edge exercise: quick print (the
// print options on the exercise's questions and its own allocation) and the question list (every
// question picked, defaults stored, then the print options). The list's total, both printouts'
// totals and the marks printed in the question titles all agree, and each summary counts the
// page it stands on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <filesystem>
#include <regex>

#include "Dialogs.h"
#include "EmfPlayer.h"
#include "EmfReader.h"
#include "ExercisePreview.h"
#include "IBDatabase.h"
#include "IBSQL.h"
#include "PrintSteps.h"
#include "QRCustPreview.h"
#include "QRExercise.h"
#include "QuestionListData.h"
#include "RecordingCanvas.h"
#include "ToolOutput.h"
#include "ZephlinExercisePrint.h"
#include "ZephlinQList.h"

namespace fs = std::filesystem;

namespace {

class TKeptPreview : public TExercisePreview {
 public:
  TKeptPreview() : previous_(SetExercisePreview(this)) {}
  ~TKeptPreview() override { SetExercisePreview(previous_); }
  void Preview(QWidget*, TExerciseReportRequest& report) override {
    reports.push_back(std::move(report));
  }
  std::vector<TExerciseReportRequest> reports;

 private:
  TExercisePreview* previous_;
};

class TKeptSteps : public TPrintSteps {
 public:
  TKeptSteps() : previous_(SetPrintSteps(this)) {}
  ~TKeptSteps() override { SetPrintSteps(previous_); }
  void ShowPrintOptions(QWidget*, const TQuickPrintRequest& r) override { quick.push_back(r); }
  void ShowQuestionList(QWidget*, const TCustomiseRequest&) override {}
  std::vector<TQuickPrintRequest> quick;

 private:
  TPrintSteps* previous_;
};

struct TExercise {
  int32_t id = 0;
  std::string alloc;
  std::vector<int32_t> questions;
};

// The marks in the question titles of a printout ("Question n: caption  [m]"), added up; the
// summary's page count checked against the page it stands on.
int64_t PrintedMarks(TfQRExercise& report, size_t& titles) {
  report.Prepare();
  TQRPrinter& printer = report.ReportBody.QRPrinter();
  auto S = [&report](int id) { return report.Strings->GetString(id); };
  const std::regex title("^" + S(125) + R"( \d+: .*  \[(\d+)\]$)");
  const int32_t count = report.QuestionCount;
  const std::string summary = std::to_string(count) + " " + S(count == 1 ? 125 : 126) + ", ";
  int64_t sum = 0;
  int summaries = 0;
  titles = 0;
  for (int i = 1; i <= printer.PageCount(); ++i) {
    TEmfFile file(printer.PageBytes(i));
    TRecordingCanvas canvas(TDeviceInfo{600, 600, 4961, 7016});
    TEmfPlayer(file).Play(canvas);
    for (const std::string& line : canvas.Log) {
      const size_t a = line.find('\''), b = line.rfind('\'');
      if (line.rfind("ExtTextOut", 0) != 0 || a == std::string::npos || b <= a) continue;
      std::smatch m;
      const std::string text = line.substr(a + 1, b - a - 1);
      if (std::regex_match(text, m, title)) {
        sum += std::stoll(m[1]);
        ++titles;
      }
      if (text.rfind(summary, 0) == 0) {
        ++summaries;
        EXPECT_EQ(text, summary + std::to_string(i) + " " + S(i == 1 ? 127 : 128));
      }
    }
  }
  EXPECT_EQ(summaries, 1);
  return sum;
}

}  // namespace

TEST(PrintPaths, QuickPrintAndTheListGiveTheSameMarksForEveryExercise) {
  const fs::path dir = fs::temp_directory_path() / ("zp_printpaths_" + std::to_string(getpid()));
  fs::remove_all(dir);
  const std::string tool = std::string(ZP_BINARY_DIR) + "/tools/zephlin-demo-bank";
  const TToolResult built = RunTool("'" + tool + "' --edge --out '" + dir.string() + "'");
  ASSERT_EQ(built.status, 0) << built.out;

  TIBDatabase db;
  db.DatabaseName = (dir / "zephlin-demo.fdb").string();
  db.Params.Add("user_name=SYSDBA");
  db.Params.Add("lc_ctype=WIN1252");
  db.Open();
  std::vector<TExercise> exercises;
  std::vector<TStringObject> languages;
  {
    TIBTransaction t(&db);
    t.StartTransaction();
    TIBSQL q(&db, &t);
    q.SQL.Add(
        "SELECT E.\"ExerciseID\", COALESCE(E.\"MarkAlloc\", ''), EQ.\"QuestionID\" FROM "
        "Exercises E JOIN ExerciseQuestions EQ ON EQ.\"ExerciseID\" = E.\"ExerciseID\" ORDER BY "
        "E.\"ExerciseID\", EQ.\"QNum\"");
    for (q.ExecQuery(); !q.Eof(); q.Next()) {
      if (exercises.empty() || exercises.back().id != q.Fields(0).AsInteger())
        exercises.push_back({q.Fields(0).AsInteger(), q.Fields(1).AsString(), {}});
      exercises.back().questions.push_back(q.Fields(2).AsInteger());
    }
    q.Close();
    TIBSQL l(&db, &t);
    l.SQL.Add("SELECT \"LanguageName\", \"LanguageNumber\" FROM Languages");
    for (l.ExecQuery(); !l.Eof(); l.Next())
      languages.push_back({l.Fields(0).AsString(), l.Fields(1).AsInteger()});
    l.Close();
    t.Commit();
  }
  ASSERT_GT(exercises.size(), 4u);
  ASSERT_EQ(exercises.back().alloc, "1,3,1,3,P") << "the edge exercise has its own allocation";

  auto printOptions = MakeIBPrintOptionsReader(db, &languages);
  auto listReader = MakeIBQuestionListReader(db);
  TKeptPreview preview;
  TKeptSteps steps;
  TScriptedAnswerer answers;  // the damaged record's error at loading
  // Prints through the print options as the given request hands it over; the report's total.
  auto print = [&](const TQuickPrintRequest& request) {
    TfZepExPrintOptions form(nullptr, *printOptions);
    form.QuestionIDs = request.QuestionIDs;
    form.MarkAlloc = request.MarkAlloc;
    form.SubjectText = "Edge";
    form.show();
    form.btnPrintClick();
    form.hide();
    EXPECT_FALSE(preview.reports.empty());
    return preview.reports.empty() ? int64_t(-1) : preview.reports.back().TotalMarks;
  };

  for (const TExercise& e : exercises) {
    SCOPED_TRACE("exercise " + std::to_string(e.id) + " \"" + e.alloc + "\"");
    TQuickPrintRequest quick;
    quick.QuestionIDs = e.questions;
    quick.MarkAlloc = e.alloc;
    const int64_t quickTotal = print(quick);
    // The printout's titles add up to the total it prints.
    {
      TfQRExercise report(&db);
      report.TakeRequest(preview.reports.back());
      size_t titles = 0;
      EXPECT_EQ(PrintedMarks(report, titles), quickTotal);
      EXPECT_EQ(titles, e.questions.size());
    }

    TPickedExercise picked;
    picked.GradeName = "Grade";
    picked.ExerciseID = e.id;
    picked.ExName = "Ex";
    picked.MarkAlloc = e.alloc;
    TfZephlinQList list(nullptr, *listReader, {picked});
    list.show();
    auto& model = list.Questions();
    for (int i = 0; i < model.Count(); ++i)
      model.setData(model.index(i, 0), Qt::Checked, Qt::CheckStateRole);
    const QString count = list.lblQCount->text();
    const QString listTotal = count.section(QStringLiteral("Total Marks: "), 1).chopped(1);
    EXPECT_EQ(listTotal.toLongLong(), quickTotal) << count.toStdString();
    list.btnPrintClick();
    list.hide();
    ASSERT_FALSE(steps.quick.empty());
    EXPECT_EQ(print(steps.quick.back()), quickTotal) << "the list's printout";
  }

  // The edge exercise's memorandum with addenda together (which a memorandum does not print) in
  // the preview window: the status bar's progress ends at 100 and clears.
  {
    TfQRExercise memo(&db);
    memo.TakeRequest(preview.reports.back());
    memo.Mode = 3;
    memo.AddendaTogether = true;
    QPointer<TQRKVPreview> window =
        TQRKVPreview::CreatePreview(nullptr, memo.ReportBody.QRPrinter());
    window->show();
    memo.Prepare();
    QCoreApplication::processEvents();
    ASSERT_FALSE(window.isNull());
    EXPECT_EQ(window->StatusPanel(0)->text().toStdString(), "");
    EXPECT_EQ(memo.ReportBody.QRPrinter().Progress(), 100);
    delete window.data();
  }
  preview.reports.clear();
  printOptions.reset();
  listReader.reset();
  db.Close();
  fs::remove_all(dir);
}
