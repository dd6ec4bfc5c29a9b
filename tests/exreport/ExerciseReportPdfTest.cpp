// The exercise report's pages through the metafile converter into a PDF, read back with
// pdftotext and rendered with pdftoppm.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "ExerciseReportFixture.h"
#include "PDFDocument.h"
#include "PDFPages.h"

TEST_F(ExerciseReport, PagesBecomeAPdfWithTheirText) {
  auto report = Make(Pick({1, 2, 3, 4, 5, 6}), 0);
  report->Prepare();
  TQRPrinter& printer = report->ReportBody.QRPrinter();
  ASSERT_GE(printer.PageCount(), 1);
  const std::string pdf = (g_bank->dir / "sheet.pdf").string();
  {
    TPDFDocument doc;
    doc.SetFileName(pdf);
    doc.SetResolution(96);  // a page metafile measures the paper in screen pixels
    doc.BeginDoc();
    for (int i = 1; i <= printer.PageCount(); ++i) {
      if (i > 1) doc.NewPage();
      std::unique_ptr<TMetafile> page = printer.GetPage(i);
      ASSERT_NE(page, nullptr);
      TPDFPage& p = doc.CurrentPage();
      p.SetWidth(page->Width());
      p.SetHeight(page->Height());
      // Page metafiles record in printer pixels: scaled down to the screen pixels of the page.
      const double scale = 96.0 / printer.Resolution;
      p.PlayMetaFile(*page, 0, 0, scale, scale);
    }
    doc.EndDoc();
  }
  const std::string text = RunTool("pdftotext -layout '" + pdf + "' -").out;
  EXPECT_NE(text.find("Test Title"), std::string::npos) << text;
  EXPECT_NE(text.find(Str(125) + " 1: " + Str(135)), std::string::npos) << text;
  EXPECT_NE(text.find(Str(127) + " 1"), std::string::npos) << text;
  const std::string info = RunTool("pdfinfo '" + pdf + "'").out;
  const size_t at = info.find("Pages:");
  ASSERT_NE(at, std::string::npos) << info;
  EXPECT_EQ(std::atoi(info.c_str() + at + 6), printer.PageCount()) << info;
  if (const char* keep = std::getenv("ZP_KEEP_PDF"))
    std::filesystem::copy_file(pdf, keep, std::filesystem::copy_options::overwrite_existing);
}
