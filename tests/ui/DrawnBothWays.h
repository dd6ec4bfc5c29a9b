#pragma once
// A metafile drawn the two ways a page is shown: by the preview (played onto Qt) and by the PDF
// converter, its page rendered by pdftoppm, both at 96 dpi.
#include <QImage>
#include <QPainter>
#include <string>

#include "EmfReader.h"
#include "Graphics.h"
#include "PDFDocument.h"
#include "PDFPages.h"
#include "QtCanvas.h"
#include "ToolOutput.h"

struct TDrawnBothWays {
  QImage preview, pdfPage;
  std::string pdf;
};

inline TDrawnBothWays DrawBothWays(const TTempDir& dir, const std::string& name,
                                   const std::string& emfBytes, int width, int height) {
  TDrawnBothWays out;
  out.preview = QImage(width, height, QImage::Format_RGB32);
  out.preview.fill(Qt::white);
  {
    QPainter painter(&out.preview);
    DrawEmfPage(painter, TEmfFile(emfBytes), QRectF(0, 0, width, height));
  }
  out.pdf = dir.File(name + ".pdf");
  TMetafile mf;
  mf.LoadFromBytes(emfBytes);
  TPDFDocument doc;
  doc.SetFileName(out.pdf);
  doc.SetResolution(96);
  doc.BeginDoc();
  TPDFPage& page = doc.CurrentPage();
  page.SetHeight(height);
  page.SetWidth(width);
  page.PlayMetaFile(mf);
  doc.EndDoc();
  const std::string base = dir.File(name);
  const TToolResult r =
      RunTool("pdftoppm -r 96 -png -singlefile " + Quote(out.pdf) + " " + Quote(base));
  EXPECT_EQ(r.status, 0) << r.out;
  out.pdfPage = QImage(QString::fromStdString(base + ".png")).convertToFormat(QImage::Format_RGB32);
  return out;
}
