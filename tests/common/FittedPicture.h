#pragma once
// An enhanced metafile given straight to the PDF converter onto a page of width x height pixels
// at 96 dpi, its form stretched over the whole page as a picture frame stretches it.
#include <gtest/gtest.h>

#include <string>

#include "PDFDocument.h"
#include "PDFEMFParser.h"
#include "PDFPages.h"

// Writes the page to pdf.
inline void ConvertFittedPicture(const std::string& emf, const std::string& pdf, int width,
                                 int height) {
  TPDFDocument doc;
  doc.SetFileName(pdf);
  doc.SetResolution(96);
  doc.BeginDoc();
  TPDFPage& page = doc.CurrentPage();
  page.SetHeight(height);
  page.SetWidth(width);
  auto form = page.NewPlayedForm();
  TEMWParser parser(form.get(), 96, &doc.Images(), doc.EMFOptions());
  parser.LoadMetafile(emf);
  int w = 0, h = 0;
  parser.GetMetafileSize(w, h);
  EXPECT_GT(w, 0);
  EXPECT_GT(h, 0);
  if (w > 0 && h > 0) {
    form->SetWidth(w);
    form->SetHeight(h);
    parser.Execute();
    EXPECT_EQ(parser.FailedRecords(), 0) << pdf;
    page.AttachPlayedForm(std::move(form), 0, 0, double(width) / w, double(height) / h, 1);
  }
  doc.EndDoc();
}
