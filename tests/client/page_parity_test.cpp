// Every page of a matrix of printouts on the demo and edge banks, drawn as the preview draws it
// (the page player on the Qt canvas, 96 dpi) and as the saved PDF shows it (the export, rendered
// by poppler at 96 dpi): the two must look the same but for the smoothing of edges.
//
// ZP_PARITY_SWEEP=1 (scripts/parity_sweep.sh) runs the whole matrix instead: every exercise of
// the bank in every sheet type, both languages, addenda inline and at the end, and a share of the
// printouts printed through a scheduler of the test's own with the job's pages compared too.
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "../exreport/ExerciseReportFixture.h"
#include "CupsLinkProxy.h"
#include "Dialogs.h"
#include "PageCells.h"
#include "PdfExport.h"
#include "QRCustPreview.h"
#include "QRPrinter.h"
#include "QtCanvas.h"
#include "TestCupsServer.h"

namespace {

// One printout of the matrix.
struct TPrintout {
  std::string name;
  std::vector<TRow> rows;
  int mode = 0;           // sheet type
  int language = 1;       // 1 English, 2 Afrikaans
  bool together = false;  // addenda inline
  int exercise = 0;       // the bank's exercise: its marks as the print options give them
};

// What one printout showed: its pages, the largest cell difference, and the pages beyond the
// tolerance with both images kept.
struct TPrintoutResult {
  int pages = 0;
  TCellDiff worst;
  std::vector<std::string> failures;
  struct TPage {
    int page;
    TCellDiff mean, ink;
  };
  std::vector<TPage> perPage;
};

// The pages of a PDF as poppler draws them at 96 dpi, as files prefix-N.png (N with as many
// digits as the last page number needs); empty when pdftoppm fails.
std::vector<std::string> RenderPdf(const fs::path& pdf, const fs::path& prefix, int pages) {
  if (RunTool("pdftoppm -r 96 -png " + Quote(pdf.string()) + " " + Quote(prefix.string())).status !=
      0)
    return {};
  const int digits = int(std::to_string(pages).size());
  std::vector<std::string> files;
  for (int i = 1; i <= pages; ++i) {
    std::string number = std::to_string(i);
    number.insert(0, size_t(digits) - std::min(number.size(), size_t(digits)), '0');
    files.push_back(prefix.string() + "-" + number + ".png");
  }
  return files;
}

// A line of the sweep's report: printout, "pdf" or "job", page, the largest cell difference of
// the means and where, the most unmatched ink in a cell and where.
void Log(std::ostream& out, const std::string& name, const char* kind,
         const TPrintoutResult::TPage& p) {
  out << name << '\t' << kind << '\t' << p.page << '\t' << p.mean.worst << '\t' << p.mean.x << '\t'
      << p.mean.y << '\t' << p.ink.worst << '\t' << p.ink.x << '\t' << p.ink.y << '\n';
}

class PageParity : public ExerciseReport {
 protected:
  static inline bool keepImages_ = false;

  // The printout generated; each page of the PDF rendered in pngs compared with the preview's.
  // Pages beyond the tolerance keep their PDF image beside a "-preview.png"; the others are
  // removed.
  void ComparePages(const std::string& name, const std::vector<std::string>& pngs,
                    TQRPrinter& printer, int firstPage, TPrintoutResult& result) {
    for (size_t k = 0; k < pngs.size(); ++k) {
      const int page = firstPage + int(k);
      const std::string& png = pngs[k];
      const QImage saved =
          QImage(QString::fromStdString(png)).convertToFormat(QImage::Format_RGB32);
      if (saved.isNull()) {
        result.failures.push_back(name + " page " + std::to_string(page) + ": no image " + png);
        continue;
      }
      const QImage preview = PreviewPage(TEmfFile(printer.PageBytes(page)));
      if (std::abs(saved.width() - preview.width()) > 1 ||
          std::abs(saved.height() - preview.height()) > 1)
        result.failures.push_back(name + " page " + std::to_string(page) + ": the PDF's page is " +
                                  std::to_string(saved.width()) + "x" +
                                  std::to_string(saved.height()) + ", the preview's " +
                                  std::to_string(preview.width()) + "x" +
                                  std::to_string(preview.height()));
      const TCellDiff d = CompareCells(preview, saved), ink = CompareInk(preview, saved);
      ++result.pages;
      result.perPage.push_back({page, d, ink});
      if (d.worst > result.worst.worst) result.worst = d;
      if (d.worst > kTolerance || ink.worst > kInkTolerance) {
        const std::string shown = png.substr(0, png.size() - 4) + "-preview.png";
        preview.save(QString::fromStdString(shown));
        std::string what = name + " page " + std::to_string(page) + " of " +
                           std::to_string(printer.PageCount()) + ": ";
        if (d.worst > kTolerance)
          what += "a cell's colour differs from the preview's by " + std::to_string(d.worst) +
                  " at " + std::to_string(d.x) + "," + std::to_string(d.y) + "; ";
        if (ink.worst > kInkTolerance)
          what += std::to_string(ink.worst) + " pixels of ink in one only in the cell at " +
                  std::to_string(ink.x) + "," + std::to_string(ink.y) + "; ";
        result.failures.push_back(what + "PDF " + png + ", preview " + shown);
      } else if (keepImages_) {
        preview.save(QString::fromStdString(png.substr(0, png.size() - 4) + "-preview.png"));
      } else {
        fs::remove(png);
      }
      // The page's own records too, for a look at what drew it.
      if (keepImages_)
        std::ofstream(png.substr(0, png.size() - 4) + ".emf", std::ios::binary)
            << printer.PageBytes(page);
    }
  }

  // Generates the printout, saves its PDF as the export does and compares every page.
  TPrintoutResult Check(const TPrintout& p, const fs::path& dir,
                        std::unique_ptr<TfQRExercise>* keep = nullptr) {
    TPrintoutResult result;
    strings->SetLanguage(p.language);
    std::unique_ptr<TfQRExercise> report = Make(p.rows, p.mode, p.together);
    if (p.exercise) DialogMarks(*report, p.exercise);
    report->Prepare();
    TQRPrinter& printer = report->ReportBody.QRPrinter();
    if (printer.PageCount() == 0) {
      result.failures.push_back(p.name + ": no pages");
      return result;
    }
    const fs::path pdf = dir / (p.name + ".pdf");
    {
      TPDFDocument document;
      document.SetFileName(pdf.string());
      ExportReportToPdf(document, &printer);
    }
    const std::vector<std::string> pngs = RenderPdf(pdf, dir / p.name, printer.PageCount());
    if (pngs.empty()) result.failures.push_back(p.name + ": pdftoppm failed on " + pdf.string());
    ComparePages(p.name, pngs, printer, 1, result);
    if (result.failures.empty() && !keepImages_) fs::remove(pdf);
    if (keep) *keep = std::move(report);
    return result;
  }
};

// The first exercise with a picture question and a text-passage question: its addenda place
// bitmaps at fractions of a point, which is where a page drawn out of place shows first.
int PictureExercise() {
  for (const auto& [exercise, ids] : g_bank->exerciseQuestions) {
    bool picture = false, passage = false;
    for (int id : ids)
      for (const TRow& r : g_bank->rows)
        if (r.id == id) picture = picture || r.graphic > 0, passage = passage || r.doc > 0;
    if (picture && passage) return exercise;
  }
  return 0;
}

// Every sheet type (question sheet with and without answer space, answer sheet, memorandum) of
// four printouts, each in both languages; the addenda inline in English and at the end in
// Afrikaans for all but the second and the other way round for it, so that every sheet type
// meets both languages in both addenda modes. The printouts: the edge exercise (every question
// type at its limits, long passages, many options), an exercise with pictures and passages in
// its addenda, one question of each type, and the questions of rich text other programs wrote
// (an equation object, a right-to-left paragraph with an empty line).
TEST_F(PageParity, PreviewAndSavedPdfShowEveryPageAlike) {
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "poppler's pdftoppm is not installed";
  struct TSet {
    std::string name;
    std::vector<TRow> rows;
    int exercise;
  };
  const int pictures = PictureExercise();
  // Rich text other programs wrote: the exercise three before the edge exercise.
  const int rich = g_bank->edgeExercise - 3;
  const std::vector<TSet> sets = {
      {"edge", ExerciseRows(g_bank->edgeExercise), g_bank->edgeExercise},
      {"pictures", ExerciseRows(pictures), pictures},
      {"types", Pick({1, 2, 3, 4, 5, 6}), 0},
      {"rich", ExerciseRows(rich), rich}};
  const fs::path dir = g_bank->dir / "parity";
  fs::create_directories(dir);
  int pages = 0, worstSeen = 0, inkSeen = 0;
  for (size_t set = 0; set < sets.size(); ++set) {
    const auto& [setName, rows, exercise] = sets[set];
    ASSERT_FALSE(rows.empty()) << setName;
    const bool englishAtEnd = set == 1;
    for (int mode = 0; mode <= 3; ++mode)
      for (int language : {1, 2}) {
        const bool together = (language == 1) != englishAtEnd;
        TPrintout p{setName + "-mode" + std::to_string(mode) + "-lang" + std::to_string(language) +
                        (together ? "-inline" : "-end"),
                    rows,
                    mode,
                    language,
                    together,
                    exercise};
        const TPrintoutResult r = Check(p, dir);
        for (const std::string& f : r.failures) ADD_FAILURE() << f;
        // ZP_PARITY_LOG lists every page's difference, for measuring the noise again.
        for (const auto& [page, d, ink] : r.perPage) {
          if (std::getenv("ZP_PARITY_LOG"))
            std::cerr << p.name << " page " << page << ": " << d.worst << " at " << d.x << ","
                      << d.y << "; ink " << ink.worst << " at " << ink.x << "," << ink.y << "\n";
          inkSeen = std::max(inkSeen, ink.worst);
        }
        pages += r.pages;
        worstSeen = std::max(worstSeen, r.worst.worst);
      }
  }
  std::cerr << pages << " pages compared, the largest cell difference " << worstSeen
            << ", the most ink in one rendering only " << inkSeen << "\n";
  EXPECT_GT(pages, 24);
}

// Laying out a printout, showing it and saving it never ask the print server: with the test's
// scheduler stopped behind a link that counts connections, a printout is made, shown and saved
// (its pages alike in the preview and the PDF, on the session's paper, A4) and nothing reaches
// the scheduler. The printer knows a queue, asked before the stop, so the layout takes the
// printer's paper and margins.
TEST_F(PageParity, PreviewAndSaveAskNoPrintServer) {
  if (!TTestCupsServer::Available()) GTEST_SKIP() << "cupsd is not installed";
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "poppler's pdftoppm is not installed";
  TTestCupsServer server;
  ASSERT_TRUE(server.Start()) << server.Error();
  ASSERT_TRUE(server.AddQueue("zp-first")) << server.Error();
  auto device = std::make_shared<TQtPrinterDevice>();
  SetQRPrinterDevice(device);
  struct TUnset {
    ~TUnset() { SetQRPrinterDevice(nullptr); }
  } unset;
  ASSERT_TRUE(device->Installed());
  TCupsLinkProxy link;
  ASSERT_TRUE(link.Start(server.Socket()));
  server.Pause();

  const fs::path dir = g_bank->dir / "silent-server";
  fs::create_directories(dir);
  std::unique_ptr<TfQRExercise> report;
  const TPrintoutResult r =
      Check({"types-mode0", Pick({1, 2, 3, 4, 5, 6}), 0, 1, false}, dir, &report);
  for (const std::string& f : r.failures) ADD_FAILURE() << f;
  EXPECT_GT(r.pages, 0);
  EXPECT_EQ(report->ReportBody.Page.PaperSize, DMPAPER_A4);

  // The preview window and its "Save to PDF...".
  TQRPrinter& printer = report->ReportBody.QRPrinter();
  EnablePdfExport("silent");
  std::unique_ptr<TQRKVPreview> window(TQRKVPreview::CreatePreview(nullptr, printer));
  window->setAttribute(Qt::WA_DeleteOnClose, false);
  window->show();
  QCoreApplication::processEvents();
  const fs::path saved = dir / "saved.pdf";
  setenv("ZP_NO_AUTOLAUNCH", "1", 1);
  {
    TScriptedAnswerer answers;
    answers.Push({mrOk, QString::fromStdString(saved.string())});
    window->PDFButton->trigger();
    EXPECT_EQ(answers.Requests().size(), 1u);
  }
  EXPECT_TRUE(fs::exists(saved));
  window->close();
  server.Resume();
  EXPECT_EQ(link.Connections(), 0) << "the print server was asked";
}

// The whole matrix, run by scripts/parity_sweep.sh on the whole demo bank with its edge
// exercises. ZP_PARITY_SHARD="k/n" takes every n-th printout from the k-th, so that several
// processes share the work; ZP_PARITY_OUT names the folder that keeps the report (every page's
// largest cell difference, one line each) and the images of the pages that differ. Every
// ZP_PARITY_PRINT_EVERY-th printout (8 by default) is also printed to a queue of a scheduler of
// the test's own, and the job's pages are compared with the preview's. Each printout's marks
// are those the print options give it.
TEST_F(PageParity, Sweep) {
  if (!std::getenv("ZP_PARITY_SWEEP")) GTEST_SKIP() << "set ZP_PARITY_SWEEP=1 to sweep the bank";
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "poppler's pdftoppm is not installed";
  int shard = 0, shards = 1;
  if (const char* s = std::getenv("ZP_PARITY_SHARD")) std::sscanf(s, "%d/%d", &shard, &shards);
  const int printEvery =
      std::getenv("ZP_PARITY_PRINT_EVERY") ? std::atoi(std::getenv("ZP_PARITY_PRINT_EVERY")) : 8;
  const fs::path out = std::getenv("ZP_PARITY_OUT") ? fs::path(std::getenv("ZP_PARITY_OUT"))
                                                    : fs::current_path() / "parity-sweep";
  fs::create_directories(out);
  // ZP_PARITY_ONLY runs only the printouts whose names hold it, keeping every page's images.
  const char* only = std::getenv("ZP_PARITY_ONLY");
  keepImages_ = only != nullptr;

  std::unique_ptr<TTestCupsServer> server;
  std::unique_ptr<TQtPrinterDevice> device;
  if (printEvery > 0 && TTestCupsServer::Available()) {
    server = std::make_unique<TTestCupsServer>();
    ASSERT_TRUE(server->Start()) << server->Error();
    ASSERT_TRUE(server->AddQueue("zp-sweep")) << server->Error();
    device = std::make_unique<TQtPrinterDevice>();
    device->Settings().Queue = QStringLiteral("zp-sweep");
  }

  std::ofstream log(out / ("pages-" + std::to_string(shard) + ".tsv"));
  int index = 0, printouts = 0, pages = 0, differing = 0, jobs = 0, jobPages = 0;
  int ordinal = -1;  // of the exercise among those printed
  std::vector<std::string> failures;
  for (const auto& [exercise, ids] : g_bank->exerciseQuestions) {
    const std::vector<TRow> rows = ExerciseRows(exercise);
    if (rows.empty()) continue;
    ++ordinal;
    int combination = -1;  // sheet type, language and addenda mode: 0 .. 15
    for (int mode = 0; mode <= 3; ++mode)
      for (int language = 1; language <= 2; ++language)
        for (bool together : {false, true}) {
          ++combination;
          if (index++ % shards != shard) continue;
          TPrintout p{"ex" + std::to_string(exercise) + "-mode" + std::to_string(mode) + "-lang" +
                          std::to_string(language) + (together ? "-inline" : "-end"),
                      rows,
                      mode,
                      language,
                      together,
                      exercise};
          if (only && p.name.find(only) == std::string::npos) continue;
          std::unique_ptr<TfQRExercise> report;
          TPrintoutResult r = Check(p, out, &report);
          ++printouts;
          // The printed job: the same document through the print path, as the queue got it.
          // The printed combinations move on by one with each exercise, so that the jobs go
          // round every sheet type, language and addenda mode.
          if (device && report && (combination + ordinal) % printEvery == 0) {
            TQRPrinter& printer = report->ReportBody.QRPrinter();
            server->Reset();
            ASSERT_TRUE(server->AddQueue("zp-sweep")) << server->Error();
            device->PrintPages(printer);
            const fs::path job = server->WaitForJob("zp-sweep");
            if (job.empty()) {
              r.failures.push_back(p.name + ": no print job arrived");
            } else {
              const fs::path kept = out / (p.name + "-job.pdf");
              fs::copy_file(job, kept, fs::copy_options::overwrite_existing);
              TPrintoutResult printed;
              ComparePages(p.name + " (printed)",
                           RenderPdf(kept, out / (p.name + "-job"), printer.PageCount()), printer,
                           1, printed);
              if (printed.pages != printer.PageCount())
                r.failures.push_back(p.name + ": the job has " + std::to_string(printed.pages) +
                                     " pages, the preview " + std::to_string(printer.PageCount()));
              r.failures.insert(r.failures.end(), printed.failures.begin(), printed.failures.end());
              for (const TPrintoutResult::TPage& page : printed.perPage)
                Log(log, p.name, "job", page);
              if (printed.failures.empty()) fs::remove(kept);
              ++jobs;
              jobPages += printed.pages;
            }
          }
          for (const TPrintoutResult::TPage& page : r.perPage) {
            Log(log, p.name, "pdf", page);
            differing += page.mean.worst > kTolerance || page.ink.worst > kInkTolerance;
          }
          log.flush();
          pages += r.pages;
          for (const std::string& f : r.failures) {
            std::cerr << f << "\n";
            failures.push_back(f);
          }
        }
  }
  std::cerr << "shard " << shard << "/" << shards << ": " << printouts << " printouts, " << pages
            << " pages, " << differing << " pages beyond the tolerance; " << jobs
            << " printed jobs, " << jobPages << " pages\n";
  EXPECT_TRUE(failures.empty()) << failures.size()
                                << " differences; the first: " << failures.front();
}

}  // namespace
