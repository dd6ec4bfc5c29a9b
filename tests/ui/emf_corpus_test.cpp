// Metafiles written by other programs (LibreOffice, Inkscape, libUEMF) played through the Qt
// canvas at 96 dpi: each looks like the writing program's own rendering (ImageMagick counts the
// pixels that differ beyond anti-aliasing), or shows the hand-worked colours at its probe points.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "EmfReader.h"
#include "QtCanvas.h"
#include "ToolOutput.h"

namespace {

const std::filesystem::path kCorpus = std::filesystem::path(ZP_TEST_DIR) / "../fixtures/emf";

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

QImage Play(const TEmfFile& file, int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  DrawEmfPage(painter, file, QRectF(0, 0, width, height));
  return image;
}

std::vector<std::string> CorpusFiles(const std::string& prefix) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(kCorpus)) {
    const std::string name = entry.path().stem().string();
    if (entry.path().extension() == ".emf" && name.rfind(prefix, 0) == 0) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Pictures from LibreOffice and Inkscape against the program's own PNG: at most 5% of the
// pixels may differ by more than a quarter of the colour range. Edges of shapes and glyphs are
// smoothed differently, dashes start at their own phase and the programs hint text their own
// way: a few percent; a shape out of place, a missing fill or a black background differ far
// more.
TEST(EmfCorpus, PicturesLookLikeTheWritingProgramsRendering) {
  if (!HaveTool("compare")) GTEST_SKIP() << "ImageMagick's compare is not installed";
  const std::vector<std::string> names = [] {
    std::vector<std::string> all = CorpusFiles("lo_"), ink = CorpusFiles("ink_");
    all.insert(all.end(), ink.begin(), ink.end());
    // The writer's rendering shows what these files do not hold (transparency in EMF+ records
    // only, patterns written as hatched brushes): picture_parity_test.cpp compares their paths.
    std::erase_if(
        all, [](const std::string& n) { return n == "lo_transparency" || n == "ink_patterns"; });
    return all;
  }();
  ASSERT_GE(names.size(), 6u) << "the corpus is in " << kCorpus;
  const auto dir = TestTempDir("emf_corpus");
  for (const std::string& name : names) {
    const QImage reference((kCorpus / (name + ".png")).string().c_str());
    ASSERT_FALSE(reference.isNull()) << name;
    const TEmfFile file(ReadFile(kCorpus / (name + ".emf")));
    const QImage ours = Play(file, reference.width(), reference.height());
    // Both at half size, smoothly: an edge smoothed by one program and not by the other then
    // differs by half as much, while a shape out of place or a wrong colour still differs whole.
    auto half = [&](const QImage& image, const std::string& tag) {
      const std::string path = (dir / (name + tag + ".png")).string();
      EXPECT_TRUE(image.convertToFormat(QImage::Format_RGB32)
                      .scaled(image.width() / 2, image.height() / 2, Qt::IgnoreAspectRatio,
                              Qt::SmoothTransformation)
                      .save(QString::fromStdString(path)));
      return path;
    };
    const std::string theirs = half(reference, "_reference"), path = half(ours, "");
    const double differing = DifferingPixels(theirs, path, 25);
    const double share = differing / (double(reference.width() / 2) * (reference.height() / 2));
    EXPECT_LT(share, 0.05) << name << ": " << differing << " pixels differ; ours in " << path;
  }
}

// Records the drawing programs do not write, with the colour a faithful player shows at each
// probe point (worked out by hand from what each record does on white paper).
TEST(EmfCorpus, HandWorkedProbesShowTheirColours) {
  const std::vector<std::string> names = CorpusFiles("uemf_");
  ASSERT_GE(names.size(), 5u) << "the corpus is in " << kCorpus;
  int checked = 0;
  for (const std::string& name : names) {
    const TEmfFile file(ReadFile(kCorpus / (name + ".emf")));
    const TRect& b = file.Header().bounds;
    const QImage ours = Play(file, b.Right + 1, b.Bottom + 1);
    std::ifstream probes(kCorpus / (name + ".probes"));  // none for the text scene
    for (std::string line; std::getline(probes, line);) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream in(line);
      int x = 0, y = 0;
      std::string hex;
      in >> x >> y >> hex;
      const QRgb want = 0xFF000000 | std::stoul(hex, nullptr, 16);
      // A probe on a shape's edge may land on either side of it (painters differ in which
      // pixel an edge through a pixel's centre takes): the pixel or a neighbour shows the colour.
      auto near = [&](QRgb got) {
        return std::max({std::abs(qRed(got) - qRed(want)), std::abs(qGreen(got) - qGreen(want)),
                         std::abs(qBlue(got) - qBlue(want))}) <= 40;
      };
      bool seen = false;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
          if (ours.valid(x + dx, y + dy)) seen = seen || near(ours.pixel(x + dx, y + dy));
      EXPECT_TRUE(seen) << name << " at " << x << "," << y << ": want " << hex << ", got "
                        << std::hex << (ours.pixel(x, y) & 0xFFFFFF);
      ++checked;
    }
  }
  EXPECT_GT(checked, 100) << "probes in the corpus";
}

}  // namespace
