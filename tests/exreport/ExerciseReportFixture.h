#pragma once
// The exercise report on the small demo bank, built once per test executable; its pages
// played back onto a recording canvas and read as the texts drawn.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "EmfPlayer.h"
#include "EmfReader.h"
#include "IBBlob.h"
#include "PDFDocument.h"
#include "PDFPages.h"
#include "QRExercise.h"
#include "QuestionDigest.h"
#include "RecordingCanvas.h"
#include "StringsPrintouts.h"
#include "ToolOutput.h"

namespace fs = std::filesystem;

struct TRow {
  int id = 0, type = 0, graphic = 0, doc = 0, marks = 0;
};

// One bank for the whole suite; isql-fb reads it before the tests connect.
struct TBank {
  fs::path dir;
  std::string path;
  std::map<int, std::string> strings;  // language 1, as isql-fb prints them (UTF-8)
  std::vector<TRow> rows;
  std::map<int, std::pair<int, std::string>> categories;       // ID: parent, name
  std::multimap<int, std::pair<int, int>> questionCategories;  // question: category, type
  std::map<int, std::string> markAlloc;                        // exercise: "MarkAlloc"
  std::map<int, std::vector<int>> exerciseQuestions;           // exercise: questions in order
  int edgeExercise = 0;                                        // the edge exercise: the last one
};
inline TBank* g_bank = nullptr;

inline std::vector<std::string> IsqlLines(const std::string& db, const std::string& sql) {
  const fs::path script = fs::path(db).parent_path() / "q.sql";
  std::ofstream(script) << "SET HEADING OFF;\nCONNECT '" << db << "';\n" << sql << "\n";
  const std::string out =
      RunTool("/usr/bin/isql-fb -user SYSDBA -q -ch UTF8 -i '" + script.string() + "'").out;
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

inline std::string Joined(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& t : texts) out += t + "\n";
  return out;
}

class ExerciseReport : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_bank = new TBank;
    g_bank->dir = fs::path(testing::TempDir()) / ("exreport_" + std::to_string(getpid()));
    fs::remove_all(g_bank->dir);
    const std::string tool = std::string(ZP_BINARY_DIR) + "/tools/zephlin-demo-bank";
    // The small bank unless ZP_FULL_BANK asks for the whole demo bank.
    const bool full = std::getenv("ZP_FULL_BANK") != nullptr;
    RunTool("'" + tool + "'" + (full ? "" : " --small") + " --edge --out '" + g_bank->dir.string() +
            "'");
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
    for (const std::string& line :
         IsqlLines(g_bank->path,
                   "SELECT \"CategoryID\" || '|' || \"ParentID\" || '|' || "
                   "\"CategoryName\" FROM Categories;")) {
      int id = 0, parent = 0, n = 0;
      std::sscanf(line.c_str(), "%d|%d|%n", &id, &parent, &n);
      g_bank->categories[id] = {parent, line.substr(size_t(n))};
    }
    for (const std::string& line : IsqlLines(
             g_bank->path,
             "SELECT q.\"QuestionID\" || '|' || c.\"CategoryID\" || '|' || c.\"CategoryType\" "
             "FROM QuestionCategories q JOIN Categories c ON c.\"CategoryID\" = "
             "q.\"CategoryID\";")) {
      int q = 0, c = 0, t = 0;
      std::sscanf(line.c_str(), "%d|%d|%d", &q, &c, &t);
      g_bank->questionCategories.insert({q, {c, t}});
    }
    for (const std::string& line : IsqlLines(g_bank->path,
                                             "SELECT \"ExerciseID\" || '|' || "
                                             "COALESCE(\"MarkAlloc\", '') FROM Exercises;")) {
      const size_t bar = line.find('|');
      const int id = std::stoi(line.substr(0, bar));
      g_bank->markAlloc[id] = line.substr(bar + 1);
      g_bank->edgeExercise = std::max(g_bank->edgeExercise, id);
    }
    for (const std::string& line :
         IsqlLines(g_bank->path,
                   "SELECT \"ExerciseID\" || '|' || \"QuestionID\" FROM ExerciseQuestions "
                   "ORDER BY \"ExerciseID\", \"QNum\";")) {
      int e = 0, q = 0;
      std::sscanf(line.c_str(), "%d|%d", &e, &q);
      g_bank->exerciseQuestions[e].push_back(q);
    }
  }
  static void TearDownTestSuite() {
    // ZP_KEEP_BANK keeps the bank and the PDFs written beside it, for a look at them.
    if (!std::getenv("ZP_KEEP_BANK")) fs::remove_all(g_bank->dir);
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

  // The questions of an exercise in its order.
  static std::vector<TRow> ExerciseRows(int exercise) {
    std::vector<TRow> out;
    for (int id : g_bank->exerciseQuestions[exercise])
      for (const TRow& r : g_bank->rows)
        if (r.id == id) out.push_back(r);
    return out;
  }

  // A question's type and packed StemData as the bank holds them.
  std::pair<int, std::string> StemData(int id) {
    TIBTransaction t(&db);
    t.StartTransaction();
    TIBSQL q(&db, &t);
    q.SQL.Add("SELECT \"Type\", \"StemData\" FROM Questions WHERE \"QuestionID\" = " +
              std::to_string(id));
    q.ExecQuery();
    const int type = q.Fields(0).AsInteger();
    TIBBlobStream blob(&db, &t, TBlobStreamMode::bmRead);
    blob.SetBlobID(q.Fields(1).AsQuad());
    std::string packed = blob.ReadAll();
    q.Close();
    t.Commit();
    return {type, std::move(packed)};
  }

  // A question of the bank loaded through the question model.
  std::unique_ptr<TDBQuestionBase> LoadQuestion(int id) {
    auto [type, stem] = StemData(id);
    auto question = TDBQuestionBase::CreateForType(type);
    TMemoryStream packed(stem);
    EXPECT_EQ(question->LoadFromBlob(packed), 0) << id;
    return question;
  }

  // The marks the print options give an exercise's printout: the defaults of its allocation
  // and the total of its questions' marks by the same rule.
  void DialogMarks(TfQRExercise& report, int exercise) {
    report.MarkDefaults = std::make_unique<TMarkAllocationContainer>(
        ExerciseMarkAllocation(g_bank->markAlloc[exercise]));
    int64_t total = 0;
    for (const TRow& r : ExerciseRows(exercise))
      total =
          AddMarks(total, PrintMarks(r.type, StemData(r.id).second, r.marks, *report.MarkDefaults));
    report.TotalMarks = total;
  }

  // The report's pages as a PDF file of the suite's folder, through the metafile converter.
  static std::string WritePdf(TfQRExercise& report, const std::string& name) {
    TQRPrinter& printer = report.ReportBody.QRPrinter();
    const std::string pdf = (g_bank->dir / name).string();
    TPDFDocument doc;
    doc.SetFileName(pdf);
    doc.SetResolution(96);  // a page metafile measures the paper in screen pixels
    doc.BeginDoc();
    for (int i = 1; i <= printer.PageCount(); ++i) {
      if (i > 1) doc.NewPage();
      std::unique_ptr<TMetafile> page = printer.GetPage(i);
      if (!page) throw std::runtime_error("no page " + std::to_string(i));
      TPDFPage& p = doc.CurrentPage();
      p.SetWidth(page->Width());
      p.SetHeight(page->Height());
      // Page metafiles record in printer pixels: scaled down to the screen pixels of the page.
      const double scale = 96.0 / printer.Resolution;
      p.PlayMetaFile(*page, 0, 0, scale, scale);
    }
    doc.EndDoc();
    return pdf;
  }

  // pdfinfo's page count.
  static int PdfPages(const std::string& pdf) {
    const std::string info = RunTool("pdfinfo '" + pdf + "'").out;
    const size_t at = info.find("Pages:");
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
  }
  // pdftotext of one page (from 1), or of all with page 0.
  static std::string PdfText(const std::string& pdf, int page = 0) {
    const std::string range =
        page ? " -f " + std::to_string(page) + " -l " + std::to_string(page) : "";
    return RunToolStdout("pdftotext -layout" + range + " '" + pdf + "' -").out;
  }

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
    textTops.clear();
    TQRPrinter& printer = report.ReportBody.QRPrinter();
    for (int i = 1; i <= printer.PageCount(); ++i) {
      TEmfFile file(printer.PageBytes(i));
      TRecordingCanvas canvas(TDeviceInfo{600, 600, 4961, 7016});
      TEmfPlayer(file).Play(canvas);
      std::vector<std::string> texts;
      std::vector<int> tops;
      for (const std::string& line : canvas.Log)
        if (line.rfind("ExtTextOut", 0) == 0) {
          const size_t a = line.find('\''), b = line.rfind('\'');
          if (a != std::string::npos && b > a) {
            texts.push_back(line.substr(a + 1, b - a - 1));
            int x = 0, y = 0;
            std::sscanf(line.c_str(), "ExtTextOut %d %d", &x, &y);
            tops.push_back(y);
          }
        }
      pages.push_back(texts);
      textTops.push_back(tops);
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

  // Beside the last Pages: the device y of each text drawn (600 pixels per inch).
  std::vector<std::vector<int>> textTops;
  TIBDatabase db;
  TIBTransaction tr;
  std::unique_ptr<TKVStringProxy_Printout> strings;
};
