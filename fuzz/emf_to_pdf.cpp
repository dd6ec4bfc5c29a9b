// The metafile converter on arbitrary bytes: a page of a whole document in memory shows them
// as a played metafile. Only a header that is not an enhanced metafile's may be refused; every
// record after it is played or skipped, and the document must end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Exception.h"
#include "PDFDocument.h"
#include "PDFEMFParser.h"
#include "PDFPages.h"
#include "Streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  TMemoryStream out;
  TPDFDocument doc;
  doc.OutputStream = &out;
  doc.SetResolution(96);
  doc.EMFOptions().ColorImagesAsJPEG = size % 3 == 0;
  doc.EMFOptions().UseFrame = size % 2 == 0;
  doc.BeginDoc();
  TPDFPage& page = doc.CurrentPage();
  auto form = page.NewPlayedForm();
  TEMWParser parser(form.get(), 96, &doc.Images(), doc.EMFOptions());
  try {
    parser.LoadMetafile(bytes);
  } catch (const Exception&) {
    doc.EndDoc();
    return 0;
  }
  int w = 0, h = 0;
  parser.GetMetafileSize(w, h);
  if (w != 0 && h != 0) {
    form->SetWidth(std::abs(w));
    form->SetHeight(std::abs(h));
    parser.Execute();
    page.AttachPlayedForm(std::move(form), 0, 0, 1, 1, 1);
  }
  doc.EndDoc();
  return 0;
}
