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
  const std::string pdf = WritePdf(*report, "sheet.pdf");
  const std::string text = PdfText(pdf);
  EXPECT_NE(text.find("Test Title"), std::string::npos) << text;
  EXPECT_NE(text.find(Str(125) + " 1: " + Str(135)), std::string::npos) << text;
  EXPECT_NE(text.find(Str(127) + " 1"), std::string::npos) << text;
  EXPECT_EQ(PdfPages(pdf), printer.PageCount());
  if (const char* keep = std::getenv("ZP_KEEP_PDF"))
    std::filesystem::copy_file(pdf, keep, std::filesystem::copy_options::overwrite_existing);
}
