// Every picture of the corpus written by other programs (tests/fixtures/emf and wmf, made by
// their scripts) as a report prints it: drawn into a recorded page of its reference's size at
// 96 dpi, the page played by the preview (the Qt canvas) and converted to PDF (rendered by
// pdftoppm). Each rendering is set beside the writing program's own, and the two beside each
// other.
//
// A pixel counts as different only when its colour lies outside the range of colours around the
// same point in the other picture (3 x 3 pixels, widened by a small margin): an edge smoothed by
// one painter and not by the other, or moved by a pixel, stays inside that range; a missing
// stroke, a shape out of place or a wrong colour does not.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>

#include "EmfRecorder.h"
#include "FittedPicture.h"
#include "MetafileDraw.h"
#include "PDFDocument.h"
#include "PDFPages.h"
#include "PlayedPage.h"
#include "ToolOutput.h"

namespace {

const std::filesystem::path kFixtures = std::filesystem::path(ZP_TEST_DIR) / "../fixtures";

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The page as a report records it: the picture's bytes played into the whole page.
std::string RecordedPage(const std::string& picture, int width, int height) {
  TEmfRecorder page({96, 96, width, height},
                    TRect{0, 0, MulDiv(width, 2540, 96) - 1, MulDiv(height, 2540, 96) - 1});
  EXPECT_TRUE(DrawMetafileBytes(page, picture, {0, 0, width, height}));
  return page.Finish();
}

QImage Saved(const std::string& page, int width, int height, const std::filesystem::path& base) {
  const std::string pdf = base.string() + ".pdf";
  TPDFDocument doc;
  doc.SetFileName(pdf);
  doc.SetResolution(96);
  doc.BeginDoc();
  TPDFPage& pdfPage = doc.CurrentPage();
  pdfPage.SetWidth(width);
  pdfPage.SetHeight(height);
  TMetafile metafile;
  metafile.LoadFromBytes(page);
  pdfPage.PlayMetaFile(metafile);
  doc.EndDoc();
  const std::string png = base.string() + "_pdf";
  EXPECT_EQ(RunTool("pdftoppm -r 96 -png -singlefile " + Quote(pdf) + " " + Quote(png)).status, 0);
  return QImage(QString::fromStdString(png + ".png")).convertToFormat(QImage::Format_RGB32);
}

// The mean colour of the 3 x 3 pixels around each pixel (fewer at the edges), per channel.
std::vector<std::array<int, 3>> BoxMeans(const QImage& image) {
  std::vector<std::array<int, 3>> means(size_t(image.width()) * image.height());
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      int sum[3] = {0, 0, 0}, n = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          if (!image.valid(x + dx, y + dy)) continue;
          const QRgb c = image.pixel(x + dx, y + dy);
          sum[0] += qRed(c), sum[1] += qGreen(c), sum[2] += qBlue(c), ++n;
        }
      means[size_t(y) * image.width() + x] = {sum[0] / n, sum[1] / n, sum[2] / n};
    }
  return means;
}

// An enhanced metafile given straight to the converter, its form stretched over a page of width x
// height pixels as a picture frame stretches it.
QImage ConvertedRaw(const std::string& emf, int width, int height,
                    const std::filesystem::path& base) {
  const std::string pdf = base.string() + "_raw.pdf";
  ConvertFittedPicture(emf, pdf, width, height);
  const std::string png = base.string() + "_raw_pdf";
  EXPECT_EQ(RunTool("pdftoppm -r 96 -png -singlefile " + Quote(pdf) + " " + Quote(png)).status, 0);
  return QImage(QString::fromStdString(png + ".png")).convertToFormat(QImage::Format_RGB32);
}

// Pixels that differ beyond anti-aliasing, marked red on a copy of b. A pixel differs when its
// colour in a lies outside the range of b's colours around it, or its colour in b outside a's,
// and the mean colours around it differ too: an edge smoothed by one painter and not by the
// other, moved by a pixel, or a hairline drawn one pixel black where the other draws two grey
// carries the same ink nearby; a missing stroke, a shape out of place or a wrong colour does not.
int Beyond(const QImage& a, const QImage& b, QImage* marks) {
  constexpr int kMargin = 48, kMeanMargin = 32;
  auto outside = [](const QImage& p, const QImage& q, int x, int y) {
    const QRgb c = p.pixel(x, y);
    int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        if (!q.valid(x + dx, y + dy)) continue;
        const QRgb n = q.pixel(x + dx, y + dy);
        const int v[3] = {qRed(n), qGreen(n), qBlue(n)};
        for (int i = 0; i < 3; ++i) lo[i] = std::min(lo[i], v[i]), hi[i] = std::max(hi[i], v[i]);
      }
    const int v[3] = {qRed(c), qGreen(c), qBlue(c)};
    for (int i = 0; i < 3; ++i)
      if (v[i] < lo[i] - kMargin || v[i] > hi[i] + kMargin) return true;
    return false;
  };
  const auto meansA = BoxMeans(a), meansB = BoxMeans(b);
  if (marks) *marks = b.convertToFormat(QImage::Format_RGB32);
  int n = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const auto& ma = meansA[size_t(y) * a.width() + x];
      const auto& mb = meansB[size_t(y) * a.width() + x];
      const bool sameInk = std::abs(ma[0] - mb[0]) <= kMeanMargin &&
                           std::abs(ma[1] - mb[1]) <= kMeanMargin &&
                           std::abs(ma[2] - mb[2]) <= kMeanMargin;
      if (!sameInk && (outside(a, b, x, y) || outside(b, a, x, y))) {
        ++n;
        if (marks) marks->setPixel(x, y, qRgb(255, 0, 0));
      }
    }
  return n;
}

// Every metafile of the corpus that has its writer's rendering beside it.
std::vector<std::string> CorpusPictures() {
  std::vector<std::string> all;
  for (const char* folder : {"emf", "wmf"})
    for (const auto& entry : std::filesystem::directory_iterator(kFixtures / folder)) {
      const auto& p = entry.path();
      const std::string ext = p.extension().string();
      if ((ext == ".emf" || ext == ".wmf") &&
          std::filesystem::exists(p.parent_path() / (p.stem().string() + ".png")))
        all.push_back(std::string(folder) + "/" + p.filename().string());
    }
  std::sort(all.begin(), all.end());
  return all;
}

// The two paths draw alike whatever the writer drew.
constexpr double kPathsAllowed = 0.005;

struct TPicture {
  const char* file;  // under tests/fixtures; its writer's rendering is the PNG beside it
  // Share of the pixels that may differ beyond anti-aliasing from the writer's rendering;
  // negative: the writer's rendering is not what the file holds, only the paths are compared.
  double writer = 0.005;
  // The picture played straight onto the preview and given straight to the converter (a page
  // is given so) draws as through a page; false where that path is known to differ.
  bool raw = true;
  // Share of the pixels that may differ beyond anti-aliasing between the preview and the PDF.
  double paths = kPathsAllowed;
};

// Names the case by its file in test listings (gtest would dump the struct's bytes).
void PrintTo(const TPicture& p, std::ostream* os) {
  *os << p.file;
}

// Text hinted each program its own way stays well under half a per cent of the pixels.
const TPicture kPictures[] = {
    {"emf/ink_clip.emf"},
    // A gradient picture and clones of it, each under a turning and shrinking world transform.
    {"emf/ink_clones.emf"},
    {"emf/ink_markers.emf"},
    // Inkscape writes its pattern fills as hatched brushes; its own rendering shows the patterns.
    // Played straight, some hatch lines cross a pixel away from where a page puts them.
    {"emf/ink_patterns.emf", -1, false},
    {"emf/ink_shapes.emf"},
    {"emf/ink_text.emf"},
    {"emf/lo_calcchart.emf"},
    {"emf/lo_chart.emf"},
    {"emf/lo_connectors.emf"},
    {"emf/lo_fontwork.emf"},
    {"emf/lo_gradients.emf"},
    {"emf/lo_greek.emf"},
    // LibreOffice writes a cropped or turned picture as a bitmap with a mask on the source's
    // pixel grid, so its edges stand up to a source pixel off the document's, which LibreOffice
    // draws smoothed.
    // Given straight to the converter, the greys of the disc's mask are worked out bitwise on
    // white paper, as the platform prints them; the player takes them as coverage.
    // Those bitmaps stand enlarged 2.4 times, and poppler and Qt give a source row its first
    // device row a row apart where the enlargement falls half-way (0.74 % of the pixels).
    {"emf/lo_images.emf", 0.015, false, 0.01},
    {"emf/lo_impress.emf"},
    // Character scaling: fonts of a given width, full width between them.
    {"emf/lo_scaled.emf"},
    {"emf/lo_shapes.emf"},
    {"emf/lo_slide.emf"},
    {"emf/lo_text.emf"},
    // The transparent fills are in the file's EMF+ records only; its GDI records, which a GDI
    // player draws, fill them opaque.
    {"emf/lo_transparency.emf", -1},
    // pstoedit's frame is a unit shorter than the page (the drawing stands 0.7 % taller, its
    // bottom edge a pixel or two lower), and its dashes are the platform's dash style, not the
    // PostScript dash array.
    {"emf/ps_shapes.emf", 0.02},
    {"wmf/formula.wmf"},
    // A Windows metafile has no clip paths and no world transform: Inkscape writes the clipped
    // picture unclipped and the turned clones upright, and its miter limit not at all (a long
    // corner is mitered, as by the platform's default limit).
    {"wmf/ink_clip.wmf", -1},
    {"wmf/ink_clones.wmf", -1},
    {"wmf/ink_markers.wmf"},
    {"wmf/ink_patterns.wmf", -1},
    {"wmf/ink_shapes.wmf", 0.015},
    {"wmf/ink_text.wmf"},
    {"wmf/lo_calcchart.wmf"},
    {"wmf/lo_connectors.wmf"},
    {"wmf/lo_fontwork.wmf"},
    {"wmf/lo_gradients.wmf"},
    {"wmf/lo_greek.wmf"},
    {"wmf/lo_impress.wmf"},
    // LibreOffice writes a font's width into a Windows metafile as a share of its height (half
    // the height for half the width), and reads it back so; a device context takes it as the
    // average character width, which draws the narrowed text wider than LibreOffice does.
    {"wmf/lo_scaled.wmf", -1},
    {"wmf/lo_shapes.wmf"},
    // A Windows metafile has no transparency: LibreOffice writes the fills opaque.
    {"wmf/lo_transparency.wmf", -1},
};

TEST(PictureParity, EveryPictureOfTheCorpusIsListed) {
  std::vector<std::string> listed;
  for (const TPicture& p : kPictures) listed.push_back(p.file);
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, CorpusPictures());
}

class PictureParity : public testing::TestWithParam<TPicture> {};

TEST_P(PictureParity, LooksAlikeOnBothPathsAndLikeItsWriter) {
  const TPicture& p = GetParam();
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "poppler's pdftoppm is not installed";
  const std::filesystem::path file = kFixtures / p.file;
  const std::string name = file.parent_path().filename().string() + "_" + file.stem().string();
  const QImage reference =
      QImage(
          QString::fromStdString((file.parent_path() / (file.stem().string() + ".png")).string()))
          .convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(reference.isNull()) << name;
  const int w = reference.width(), h = reference.height();
  const auto dir = TestTempDir("picture_parity_" + name);
  const std::string page = RecordedPage(ReadFile(file), w, h);
  std::ofstream(dir / (name + "_page.emf"), std::ios::binary) << page;
  const QImage preview = PlayedPage(page, w, h);
  // A page whose height in points is not whole renders a row taller.
  const QImage saved = Saved(page, w, h, dir / name).copy(0, 0, w, h);
  preview.save(QString::fromStdString((dir / (name + "_preview.png")).string()));
  const double area = double(w) * h;
  struct TPair {
    const char* what;
    const QImage &a, &b;
    double allowed;
  };
  std::vector<TPair> pairs = {{"preview_PDF", preview, saved, p.paths}};
  // An enhanced metafile played straight onto the preview, and given straight to the converter.
  QImage rawPreview, rawSaved;
  if (file.extension() == ".emf" && p.raw) {
    const std::string emf = ReadFile(file);
    rawPreview = PlayedPage(emf, w, h);
    rawSaved = ConvertedRaw(emf, w, h, dir / name).copy(0, 0, w, h);
    rawSaved.save(QString::fromStdString((dir / (name + "_raw_pdf.png")).string()));
    pairs.push_back({"raw_preview_preview", rawPreview, preview, kPathsAllowed});
    pairs.push_back({"raw_PDF_preview", rawSaved, preview, kPathsAllowed});
  }
  if (p.writer >= 0) {
    pairs.push_back({"preview_writer", preview, reference, p.writer});
    pairs.push_back({"PDF_writer", saved, reference, p.writer});
  }
  for (const TPair& pair : pairs) {
    QImage marks;
    const double share = Beyond(pair.a, pair.b, &marks) / area;
    const std::string diff = (dir / (name + "_diff_" + pair.what + ".png")).string();
    marks.save(QString::fromStdString(diff));
    EXPECT_LE(share, pair.allowed)
        << name << ", " << pair.what << ": " << share * 100
        << "% of the pixels differ beyond anti-aliasing; marked red in " << diff;
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, PictureParity, testing::ValuesIn(kPictures), [](const auto& info) {
  std::string name = info.param.file;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
});

}  // namespace
