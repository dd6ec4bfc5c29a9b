// Every page of a matrix of printouts on the demo and edge banks, drawn as the preview draws it
// (the page player on the Qt canvas, 96 dpi) and as the saved PDF shows it (the export, rendered
// by poppler at 96 dpi): the two must look the same but for the smoothing of edges.
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "../exreport/ExerciseReportFixture.h"
#include "PageCells.h"
#include "PdfExport.h"
#include "QRPrinter.h"
#include "QtCanvas.h"

namespace {

class PageParity : public ExerciseReport {};

TEST_F(PageParity, PreviewAndSavedPdfShowEveryPageAlike) {
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "poppler's pdftoppm is not installed";
  // The edge exercise (every question type at its limits), the first demo exercise, and one
  // question of each type with their pictures and passages.
  const std::vector<std::pair<std::string, std::vector<TRow>>> sets = {
      {"edge", ExerciseRows(g_bank->edgeExercise)},
      {"first", ExerciseRows(g_bank->exerciseQuestions.begin()->first)},
      {"types", Pick({1, 2, 3, 4, 5, 6})}};
  // Each sheet type in both languages, the addenda inline in one and at the end in the other.
  struct TVariant {
    int language;
    bool together;
  };
  const TVariant variants[] = {{1, false}, {2, true}};
  const fs::path dir = g_bank->dir / "parity";
  fs::create_directories(dir);
  int pages = 0, worstSeen = 0;
  for (const auto& [setName, rows] : sets) {
    ASSERT_FALSE(rows.empty()) << setName;
    for (int mode = 0; mode <= 3; ++mode)
      for (const TVariant& v : variants) {
        const std::string name = setName + "-mode" + std::to_string(mode) + "-lang" +
                                 std::to_string(v.language) + (v.together ? "-end" : "-inline");
        SCOPED_TRACE(name);
        strings->SetLanguage(v.language);
        std::unique_ptr<TfQRExercise> report = Make(rows, mode, v.together);
        report->Prepare();
        TQRPrinter& printer = report->ReportBody.QRPrinter();
        ASSERT_GT(printer.PageCount(), 0);
        const fs::path pdf = dir / (name + ".pdf");
        TPDFDocument document;
        document.SetFileName(pdf.string());
        ExportReportToPdf(document, &printer);
        const fs::path prefix = dir / name;
        ASSERT_EQ(
            RunTool("pdftoppm -r 96 -png " + Quote(pdf.string()) + " " + Quote(prefix.string()))
                .status,
            0);
        // pdftoppm numbers the pages with as many digits as the last one needs.
        const int digits = int(std::to_string(printer.PageCount()).size());
        for (int i = 1; i <= printer.PageCount(); ++i) {
          std::string number = std::to_string(i);
          number.insert(0, size_t(digits) - number.size(), '0');
          const std::string png = prefix.string() + "-" + number + ".png";
          const QImage saved =
              QImage(QString::fromStdString(png)).convertToFormat(QImage::Format_RGB32);
          ASSERT_FALSE(saved.isNull()) << png;
          const QImage preview = PreviewPage(TEmfFile(printer.PageBytes(i)));
          EXPECT_LE(std::abs(saved.width() - preview.width()), 1) << name << " page " << i;
          EXPECT_LE(std::abs(saved.height() - preview.height()), 1) << name << " page " << i;
          const TCellDiff d = CompareCells(preview, saved);
          worstSeen = std::max(worstSeen, d.worst);
          ++pages;
          // ZP_PARITY_LOG lists every page's difference, for measuring the noise again.
          if (std::getenv("ZP_PARITY_LOG"))
            std::cerr << name << " page " << i << ": " << d.worst << " at " << d.x << "," << d.y
                      << "\n";
          if (d.worst > kTolerance) {
            const std::string shown = prefix.string() + "-" + number + "-preview.png";
            preview.save(QString::fromStdString(shown));
            ADD_FAILURE() << name << " page " << i << " of " << printer.PageCount()
                          << ": the PDF differs from the preview by " << d.worst
                          << " in the cell at " << d.x << "," << d.y << " (pixels); PDF page "
                          << png << ", preview " << shown;
          } else {
            fs::remove(png);
          }
        }
      }
  }
  std::cerr << pages << " pages compared, the largest cell difference " << worstSeen << "\n";
  EXPECT_GT(pages, 24);
}

}  // namespace
