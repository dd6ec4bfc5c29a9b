#pragma once
// A metafile drawn the two ways a page is shown: by the preview (played onto Qt) and by the PDF
// converter, its page rendered by pdftoppm, both at 96 dpi.
#include <QImage>
#include <QPainter>
#include <string>
#include <utility>
#include <vector>

#include "EmfReader.h"
#include "EmfRecorder.h"
#include "Graphics.h"
#include "PDFDocument.h"
#include "PDFPages.h"
#include "QtCanvas.h"
#include "RichLayout.h"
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

// A rich-text document laid out onto a page of width x height pixels at 96 dpi under the twips
// mapping, inside margins of half a centimetre, as a report records it; the page's bytes.
inline std::string RichTextPage(const TRichDocument& doc, int width, int height) {
  TEmfRecorder page({96, 96, width, height},
                    TRect{0, 0, MulDiv(width, 2540, 96) - 1, MulDiv(height, 2540, 96) - 1});
  page.SetMapMode(MM_ANISOTROPIC);
  page.SetWindowExt(1440, 1440);
  page.SetViewportExt(96, 96);
  TFormatRange fr;
  fr.canvas = &page;
  fr.rc = TRect{283, 283, MulDiv(width, 1440, 96) - 283, MulDiv(height, 1440, 96) - 283};
  fr.rcPage = TRect{0, 0, MulDiv(width, 1440, 96), MulDiv(height, 1440, 96)};
  EXPECT_EQ(FormatRange(doc, fr, true), int32_t(doc.Length()));
  return page.Finish();
}

// The bands of rows that hold ink (a pixel darker than mid-grey), from the top; rows a pixel or
// two apart are one band.
inline std::vector<std::pair<int, int>> InkedBands(const QImage& image) {
  std::vector<std::pair<int, int>> bands;
  for (int y = 0; y < image.height(); ++y) {
    bool ink = false;
    for (int x = 0; x < image.width() && !ink; ++x) ink = qGray(image.pixel(x, y)) < 128;
    if (!ink) continue;
    if (!bands.empty() && bands.back().second >= y - 2)
      bands.back().second = y + 1;
    else
      bands.push_back({y, y + 1});
  }
  return bands;
}
