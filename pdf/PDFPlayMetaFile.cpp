// Playing a metafile onto a page: the converter draws it on a form that the page then shows.
#include <cstdlib>

#include "Exception.h"
#include "Graphics.h"
#include "PDFEMFParser.h"
#include "PDFPages.h"

void TPDFPage::PlayMetaFile(const TMetafile& metafile, double x, double y, double xScale,
                            double yScale) {
  if (!metafile.Enhanced()) throw Exception("Only enhanced metafiles can be played on a page");
  std::unique_ptr<TPDFForm> form = NewPlayedForm();
  // Re-recording a metafile larger than the reference screen shrinks it and the form matrix
  // grows it again by the same ratio; the records are converted directly instead, which gives
  // the same picture without the loss of the shrunken copy.
  TEMWParser parser(form.get(), form->Resolution(), images_, pages_->EMFOptions());
  parser.LoadMetafile(metafile.Bytes());
  int width = 0, height = 0;
  parser.GetMetafileSize(width, height);
  if (width == 0 || height == 0) return;
  form->SetWidth(std::abs(width));
  form->SetHeight(std::abs(height));
  parser.Execute();
  AttachPlayedForm(std::move(form), x, y, xScale, yScale, 1);
}
