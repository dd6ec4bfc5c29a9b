// Rich text that other programs wrote, printed. Pictures standing in it, as LibreOffice Writer
// writes them (EMF, WMF, PNG, JPEG), as WordPad does (a DIB) and as equation editors do (an
// object whose result is a WMF), drawn where the program draws them:
// through the report printable onto a page recorded at 600 dpi under the layout's twips
// mapping, which the preview plays and the export saves as PDF, and in the question list's
// pane. Each drawing of the picture's box is compared in cells with the same picture drawn
// alone, on an unmapped canvas of the box's size.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>

#include "PDFDocument.h"
#include "PageCells.h"
#include "PdfExport.h"
#include "QtCanvas.h"
#include "RichEditView.h"
#include "RichLayout.h"
#include "RichPicture.h"
#include "RichTextPane.h"
#include "RtfReader.h"
#include "Streams.h"
#include "ToolOutput.h"
#include "qrrichex.h"

namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = fs::path(ZP_SOURCE_DIR) / "tests/fixtures";

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The first object of a document and its box, in twips from the text's top left corner, as the
// layout places it at a width: on its line's baseline.
struct TPlaced {
  TRichObject object;
  double left = 0, top = 0;
};

std::optional<TPlaced> FirstObject(const TRichDocument& doc, int32_t width) {
  double top = 0;
  for (size_t p = 0; p < doc.Paragraphs().size(); ++p)
    for (const TLayoutLine& line : LayoutParagraph(doc, p, width, 0, INT32_MAX)) {
      for (const TLayoutPiece& piece : line.pieces)
        if (piece.kind == TLayoutPiece::Object && size_t(piece.object) < doc.Objects().size()) {
          const TRichObject& object = doc.Objects()[size_t(piece.object)];
          return TPlaced{object, std::round(piece.x),
                         top + line.ascent - double(object.heightTwips)};
        }
      top += line.height;
      p = line.lastParagraph;
    }
  return std::nullopt;
}

// The picture alone: its bytes drawn into the whole of an unmapped 96-dpi canvas on paper of a
// colour.
QImage Alone(const TRichObject& object, int width, int height, QColor paper = Qt::white) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(paper);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  TQtCanvas canvas(painter, TDeviceInfo{96, 96, width, height});
  DrawObject(canvas, object, TRect{0, 0, width, height});
  return image;
}

// The report's page, at 96 dpi, from a point (pixels, fractions too) onward: the preview's
// player with the page moved so that the point falls on the image's corner.
QImage PreviewFrom(const TEmfFile& page, double x, double y, int width, int height) {
  const TRect& frame = page.Header().frame;
  QImage image(width, height, QImage::Format_RGB32);
  QPainter painter(&image);
  DrawPreviewPage(painter, page,
                  QRectF(-x, -y, (frame.Right - frame.Left + 1) * 96.0 / 2540.0,
                         (frame.Bottom - frame.Top + 1) * 96.0 / 2540.0));
  return image;
}

// The PDF's first page as poppler draws it at 96 dpi from a point onward: drawn at ten times the
// resolution from the nearest tenth of a pixel, then averaged down.
QImage PdfFrom(const fs::path& pdf, double x, double y, int width, int height) {
  const fs::path png = pdf.parent_path() / (pdf.stem().string() + "_crop");
  const TToolResult run = RunTool(
      "pdftoppm -r 960 -f 1 -l 1 -singlefile -png -x " + std::to_string(std::lround(x * 10)) +
      " -y " + std::to_string(std::lround(y * 10)) + " -W " + std::to_string(width * 10) + " -H " +
      std::to_string(height * 10) + " " + Quote(pdf.string()) + " " + Quote(png.string()));
  EXPECT_EQ(run.status, 0) << run.out;
  const QImage big(QString::fromStdString(png.string() + ".png"));
  if (big.isNull()) return {};
  return big.convertToFormat(QImage::Format_RGB32)
      .scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// The question list's pane as it is drawn on screen, the picture's box cut out of it (whole
// pixels: its corner within half a pixel of where the layout puts it); paper: the pane's colour.
QImage InPane(const std::string& rtf, int width, int height, QColor& paper) {
  TRichEditView view;
  SetUpPane(&view);
  const TColor color = view.Control().Color();
  paper = QColor(ColorRed(color), ColorGreen(color), ColorBlue(color));
  view.resize(700, 300);
  TReadOnlyMemoryStream stream(rtf);
  view.Control().Lines().LoadFromStream(stream);
  view.Refresh();
  view.show();
  const QRect box = view.ObjectRect(0);
  EXPECT_TRUE(box.isValid());
  EXPECT_LE(std::abs(box.width() - width), 1);
  EXPECT_LE(std::abs(box.height() - height), 1);
  const QImage shown = view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  return shown.copy(box.left(), box.top(), width, height);
}

// A device-independent bitmap in text (\\dibitmap0), as WordPad writes pictures: Writer's PNG
// decoded by Qt and packed as a 24-bit DIB in the same box and line.
std::string AsDib(const std::string& pngRtf) {
  const TRichDocument doc = ReadRtf(pngRtf);
  if (doc.Objects().empty()) return {};
  const TRichObject& png = doc.Objects()[0];
  const QImage image =
      QImage::fromData(reinterpret_cast<const uchar*>(png.picture.data()), int(png.picture.size()))
          .convertToFormat(QImage::Format_RGB32);
  if (image.isNull()) return {};
  const int stride = (image.width() * 3 + 3) & ~3;
  std::string dib;
  auto put = [&](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) dib.push_back(char((v >> (8 * i)) & 0xFF));
  };
  put(40, 4), put(uint32_t(image.width()), 4), put(uint32_t(image.height()), 4);
  put(1, 2), put(24, 2), put(0, 4), put(uint32_t(stride * image.height()), 4);
  put(3780, 4), put(3780, 4), put(0, 4), put(0, 4);
  for (int y = image.height() - 1; y >= 0; --y) {  // bottom row first
    const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x)
      dib += {char(qBlue(row[x])), char(qGreen(row[x])), char(qRed(row[x]))};
    dib.append(size_t(stride - image.width() * 3), '\0');
  }
  std::string hex;
  for (size_t i = 0; i < dib.size(); ++i) {
    if (i % 64 == 0) hex += '\n';
    static const char kDigits[] = "0123456789abcdef";
    hex += kDigits[uint8_t(dib[i]) >> 4];
    hex += kDigits[uint8_t(dib[i]) & 15];
  }
  return "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Serif;}}\\pard\\f0\\fs24 Box "
         "{\\pict\\dibitmap0\\picw" +
         std::to_string(image.width()) + "\\pich" + std::to_string(image.height()) + "\\picwgoal" +
         std::to_string(png.widthTwips) + "\\pichgoal" + std::to_string(png.heightTwips) + hex +
         "} end.\\par}";
}

struct TCase {
  const char* name;
  const char* file;  // under tests/fixtures
  TPictureFormat format;
  bool asDib = false;  // the file's picture rewritten as a DIB
};

const TCase kCases[] = {
    {"emf", "rtf/pictures/emf.rtf", TPictureFormat::Emf},
    {"wmf", "rtf/pictures/wmf.rtf", TPictureFormat::Wmf},
    {"png", "rtf/pictures/png.rtf", TPictureFormat::Png},
    {"jpeg", "rtf/pictures/jpeg.rtf", TPictureFormat::Jpeg},
    {"dib", "rtf/pictures/png.rtf", TPictureFormat::Dib, true},
    {"equation", "wmf/equation_object.rtf", TPictureFormat::Wmf},
};

void PrintTo(const TCase& c, std::ostream* os) {
  *os << c.file;
}

class RichPicture : public ::testing::TestWithParam<TCase> {};

std::string Where(const char* what, const TCellDiff& d) {
  return std::string(what) + ": worst cell " + std::to_string(d.worst) + " at " +
         std::to_string(d.x) + "," + std::to_string(d.y);
}

TEST_P(RichPicture, DrawnInItsBoxOnThePageInThePdfAndInThePane) {
  const TCase& c = GetParam();
  const std::string rtf =
      c.asDib ? AsDib(ReadFile(kFixtures / c.file)) : ReadFile(kFixtures / c.file);
  ASSERT_FALSE(rtf.empty()) << c.file;
  const TRichDocument doc = ReadRtf(rtf);

  // The printable in the report's first band, 600 dpi.
  TQuickRep report;
  TQRRichTextEx& text = report.AddBand(TQRBandType::rbTitle).Add<TQRRichTextEx>();
  text.Left = 0;
  text.Top = 0;
  text.Width = 600;
  text.Height = 300;
  TReadOnlyMemoryStream stream(rtf);
  text.Lines().LoadFromStream(stream);
  report.Prepare();
  TQRPrinter& printer = report.QRPrinter();
  ASSERT_EQ(printer.Resolution, 600);
  ASSERT_GE(printer.PageCount(), 1);

  // Where the printable lays the text out: its corner in twips of the page, its width.
  auto twips = [&](double devicePx) { return std::lround(devicePx * 1440.0 / printer.Resolution); };
  const double cornerX = double(twips(printer.XPos(report.Page[TQRPage::LeftMargin])));
  const double cornerY = double(twips(printer.YPos(report.Page[TQRPage::TopMargin])));
  const int32_t width =
      int32_t(twips(printer.XPos(report.Page[TQRPage::LeftMargin] + PixelsToMM(600))) - cornerX);
  const std::optional<TPlaced> placed = FirstObject(doc, width);
  ASSERT_TRUE(placed) << "no picture in " << c.file;
  ASSERT_EQ(placed->object.format, c.format);
  const int w = int(std::lround(placed->object.widthTwips / 15.0));
  const int h = int(std::lround(placed->object.heightTwips / 15.0));
  ASSERT_GE(w, 4 * kCell);
  ASSERT_GE(h, 2 * kCell);
  const QImage alone = Alone(placed->object, w, h);
  {
    // The picture draws something of its own: a blank box would pass against a blank page.
    QImage white(w, h, QImage::Format_RGB32);
    white.fill(Qt::white);
    ASSERT_GT(CompareCells(alone, white).worst, kTolerance) << "the picture alone is blank";
  }

  const double x96 = (cornerX + placed->left) / 15.0, y96 = (cornerY + placed->top) / 15.0;
  const TEmfFile page(printer.PageBytes(1));
  const QImage preview = PreviewFrom(page, x96, y96, w, h);
  const TCellDiff onPage = CompareCells(preview, alone);
  EXPECT_LE(onPage.worst, kTolerance) << Where("preview", onPage);

  const fs::path dir = TestTempDir("rich_picture_" + std::string(c.name));
  const fs::path pdf = dir / "page.pdf";
  TPDFDocument document;
  document.SetFileName(pdf.string());
  document.AutoLaunch = false;
  ExportReportToPdf(document, &printer);
  const QImage saved = PdfFrom(pdf, x96, y96, w, h);
  ASSERT_FALSE(saved.isNull());
  const TCellDiff inPdf = CompareCells(saved, alone);
  EXPECT_LE(inPdf.worst, kTolerance) << Where("PDF", inPdf);

  // The pane, at the screen's resolution: the box is the picture's size where that is 96 dpi.
  QColor paper;
  const QImage pane = InPane(rtf, w, h, paper);
  const TCellDiff onPane = CompareCells(pane, Alone(placed->object, w, h, paper));
  EXPECT_LE(onPane.worst, kTolerance) << Where("pane", onPane);
  if (HasFailure()) {
    alone.save(QString::fromStdString((dir / "alone.png").string()));
    preview.save(QString::fromStdString((dir / "preview.png").string()));
    saved.save(QString::fromStdString((dir / "pdf.png").string()));
    pane.save(QString::fromStdString((dir / "pane.png").string()));
  }
}

INSTANTIATE_TEST_SUITE_P(Writer, RichPicture, ::testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<TCase>& info) { return info.param.name; });

// Letters in a Symbol run print as the font's characters whether the file wrote them plain or
// escaped, in the saved PDF as poppler reads it, and section marks print no empty lines.
TEST(RichSymbolText, PlainAndEscapedLettersPrintAlike) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler's pdftotext is not installed";
  TQuickRep report;
  TQRRichTextEx& text = report.AddBand(TQRBandType::rbTitle).Add<TQRRichTextEx>();
  text.Width = 600;
  text.Height = 300;
  const std::string rtf = ReadFile(kFixtures / "rtf/hand/symbol_sections.rtf");
  ASSERT_FALSE(rtf.empty());
  TReadOnlyMemoryStream stream(rtf);
  text.Lines().LoadFromStream(stream);
  report.Prepare();
  const fs::path pdf = TestTempDir("rich_symbol") / "symbol.pdf";
  TPDFDocument document;
  document.SetFileName(pdf.string());
  document.AutoLaunch = false;
  ExportReportToPdf(document, &report.QRPrinter());
  const std::string shown = RunTool("pdftotext -layout " + Quote(pdf.string()) + " -").out;
  // pi r squared, twice; alpha, beta, gamma + delta = 90 and theta.
  EXPECT_NE(shown.find("Area \u03C0r2 and \u03C0r2"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Angles \u03B1, \u03B2 and \u03B3+\u03B4 = 90\u03B8 end"), std::string::npos)
      << shown;
  EXPECT_NE(shown.find("One\nTwo\nThree\n\nFour"), std::string::npos) << shown;
}

}  // namespace
