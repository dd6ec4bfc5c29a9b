// Windows metafiles written by LibreOffice (tests/fixtures/wmf, made by make_wmf.sh) as the
// preview shows them: each picture drawn into a rectangle of a recorded page (a picture of the
// resource pool with its placeable header, and an equation object's \wmetafile8 result read
// from RTF), the page played through the Qt canvas at 96 dpi and set beside LibreOffice's own
// rendering of the picture.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <filesystem>
#include <fstream>

#include "EmfReader.h"
#include "EmfRecorder.h"
#include "MetafileDraw.h"
#include "PlayedPage.h"
#include "QtCanvas.h"
#include "RichPicture.h"
#include "RtfReader.h"
#include "ToolOutput.h"

namespace {

const std::filesystem::path kCorpus = std::filesystem::path(ZP_TEST_DIR) / "../fixtures/wmf";

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A page of width x height pixels at 96 dpi with the picture drawn over all of it.
template <typename Draw>
std::string Page(int width, int height, Draw draw) {
  TEmfRecorder page({96, 96, width, height},
                    TRect{0, 0, MulDiv(width, 2540, 96) - 1, MulDiv(height, 2540, 96) - 1});
  draw(page, TRect{0, 0, width, height});
  return page.Finish();
}

// The equation object of the hand-written RTF: its result picture, a \wmetafile8.
TRichObject EquationObject() {
  const TRichDocument doc = ReadRtf(ReadFile(kCorpus / "equation_object.rtf"));
  EXPECT_EQ(doc.Objects().size(), 1u);
  return doc.Objects().empty() ? TRichObject{} : doc.Objects().front();
}

int Ink(const QImage& image) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += qGray(image.pixel(x, y)) < 128;
  return n;
}

// At most a few percent of the pixels may differ by more than a quarter of the colour range:
// edges are smoothed differently and text is hinted each program's own way; a missing picture, a
// shape out of place or a wrong scale differs far more.
TEST(WmfCorpus, PicturesLookLikeLibreOfficesRendering) {
  if (!HaveTool("compare")) GTEST_SKIP() << "ImageMagick's compare is not installed";
  const TRichObject equation = EquationObject();
  ASSERT_EQ(equation.kind, TRichObject::Embedded);
  ASSERT_EQ(equation.format, TPictureFormat::Wmf);
  struct TCase {
    const char* name;
    double maxShare;
    std::function<void(TCanvas&, const TRect&)> draw;
  };
  const std::vector<TCase> cases = {
      {"lo_shapes", 0.04,
       [](TCanvas& page, const TRect& dest) {
         TMetafile picture;
         picture.LoadFromBytes(ReadFile(kCorpus / "lo_shapes.wmf"));
         EXPECT_FALSE(picture.Enhanced());
         DrawMetafile(page, picture, dest);
       }},
      {"lo_gradients", 0.04,
       [](TCanvas& page, const TRect& dest) {
         TMetafile picture;
         picture.LoadFromBytes(ReadFile(kCorpus / "lo_gradients.wmf"));
         DrawMetafile(page, picture, dest);
       }},
      {"formula", 0.08,
       [&](TCanvas& page, const TRect& dest) { DrawObject(page, equation, dest); }},
  };
  const auto dir = TestTempDir("wmf_corpus");
  for (const TCase& c : cases) {
    const std::string reference = (kCorpus / (std::string(c.name) + ".png")).string();
    const QImage theirs(QString::fromStdString(reference));
    ASSERT_FALSE(theirs.isNull()) << c.name;
    const int w = theirs.width(), h = theirs.height();
    const QImage ours = PlayedPage(Page(w, h, c.draw), w, h);
    EXPECT_GT(Ink(ours), w * h / 100) << c.name << ": the picture draws";
    const std::string path = (dir / (std::string(c.name) + ".png")).string();
    ASSERT_TRUE(ours.save(QString::fromStdString(path)));
    const double share = DifferingPixels(reference, path, 25) / (double(w) * h);
    EXPECT_LT(share, c.maxShare) << c.name << ": ours in " << path;
  }
}

}  // namespace
