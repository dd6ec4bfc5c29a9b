// Windows metafiles written by LibreOffice (tests/fixtures/wmf, made by make_wmf.sh) as the PDF
// shows them: each picture drawn into a recorded page of its reference's size at 96 dpi, the page
// converted, rendered with pdftoppm and set beside LibreOffice's own rendering; and the preview's
// rendering of the same page set beside the PDF's.
#include <gtest/gtest.h>

#include <filesystem>

#include "CanvasFixture.h"
#include "EmfRecorder.h"
#include "MetafileDraw.h"
#include "PDFDocument.h"
#include "PDFPages.h"

using namespace pdftest;
using namespace canvastest;

namespace {

std::string Corpus(const std::string& file) {
  return std::string(ZP_TEST_DIR) + "/../fixtures/wmf/" + file;
}

std::pair<int, int> PngSize(const std::string& path) {
  const std::string b = ReadFileBytes(path);
  auto be32 = [&](size_t o) {
    return int(uint8_t(b[o])) << 24 | int(uint8_t(b[o + 1])) << 16 | int(uint8_t(b[o + 2])) << 8 |
           int(uint8_t(b[o + 3]));
  };
  return {be32(16), be32(20)};
}

// The page as the report records it: the picture's bytes played into the whole page.
std::string RecordedPage(const std::string& picture, int width, int height) {
  TEmfRecorder page({96, 96, width, height},
                    TRect{0, 0, MulDiv(width, 2540, 96) - 1, MulDiv(height, 2540, 96) - 1});
  EXPECT_TRUE(DrawMetafileBytes(page, picture, {0, 0, width, height}));
  return page.Finish();
}

// The page converted as the PDF export converts report pages.
std::string Convert(const TTempDir& dir, const std::string& page, int width, int height) {
  const std::string pdf = dir.File("page.pdf");
  TPDFDocument doc;
  doc.SetFileName(pdf);
  doc.SetResolution(96);
  doc.BeginDoc();
  TPDFPage& pdfPage = doc.CurrentPage();
  pdfPage.SetHeight(height);
  pdfPage.SetWidth(width);
  TMetafile metafile;
  metafile.LoadFromBytes(page);
  pdfPage.PlayMetaFile(metafile);
  doc.EndDoc();
  return pdf;
}

struct TWmfPicture {
  const char* Name;  // in the folder of Windows metafiles, or ../emf/ for an enhanced one
  double MaxShare;   // of pixels off by more than the fuzz: edges of anti-aliased shapes and glyphs
};

class WMFCorpus : public testing::TestWithParam<TWmfPicture> {};

TEST_P(WMFCorpus, ConvertsLikeLibreOfficeRendersIt) {
  if (!HaveTool("pdftoppm") || !HaveTool("compare")) GTEST_SKIP() << "poppler or ImageMagick";
  const TWmfPicture& p = GetParam();
  TTempDir dir;
  const std::string name = p.Name, ext = name.rfind("../emf/", 0) == 0 ? ".emf" : ".wmf";
  const std::string reference = Corpus(name + ".png");
  const auto [w, h] = PngSize(reference);
  const std::string pdf = Convert(dir, RecordedPage(ReadFileBytes(Corpus(name + ext)), w, h), w, h);
  ExpectQpdfClean(pdf);
  const std::string base = dir.File("ours");
  ASSERT_EQ(RunTool("pdftoppm -r 96 -png -singlefile " + Quote(pdf) + " " + Quote(base)).status, 0);
  const std::string ours = base + ".png";
  const double share = DifferingPixels(ours, reference, 25) / (double(w) * h);
  if (const char* keep = std::getenv("ZP_EMF_RENDERS"))
    std::filesystem::copy_file(
        ours,
        std::string(keep) + "/" + std::filesystem::path(name).filename().string() + "_page.png",
        std::filesystem::copy_options::overwrite_existing);
  EXPECT_LE(share, p.MaxShare) << p.Name << ": " << share * 100 << "% of the pixels differ";
  // A page left blank differs from the reference only by the picture's ink: count it.
  ASSERT_EQ(RunTool("pdftoppm -r 96 -singlefile " + Quote(pdf) + " " + Quote(base)).status, 0);
  const TBitmap page = ReadPNM(base + ".ppm");
  int ink = 0;
  for (int y = 0; y < page.Height(); ++y)
    for (int x = 0; x < page.Width(); ++x) ink += ColorGreen(page.Pixel(x, y)) < 128;
  EXPECT_GT(ink, w * h / 100) << p.Name << ": the picture draws";
}

INSTANTIATE_TEST_SUITE_P(LibreOffice, WMFCorpus,
                         testing::Values(TWmfPicture{"lo_shapes", 0.04},
                                         TWmfPicture{"lo_gradients", 0.04},
                                         TWmfPicture{"formula", 0.08},
                                         // The converter gets the XOR clip idiom as the clip
                                         // the player makes of it on the page.
                                         TWmfPicture{"../emf/lo_gradients", 0.04}),
                         [](const auto& info) {
                           const std::string name = info.param.Name;
                           return name.rfind("../emf/", 0) == 0 ? name.substr(7) + "_emf" : name;
                         });

// A picture that is not a readable metafile draws nothing and says so: the caller draws its
// frame in its place.
TEST(WMFPictures, UnreadableBytesAreRefused) {
  TEmfRecorder page({96, 96, 100, 100});
  for (const std::string& bytes : {std::string(), std::string("\x01\x00\x09\x00\x00\x03", 6),
                                   std::string("\xD7\xCD\xC6\x9A", 4) + std::string(18, '\0')})
    EXPECT_FALSE(DrawMetafileBytes(page, bytes, {0, 0, 100, 100}));
}

}  // namespace
