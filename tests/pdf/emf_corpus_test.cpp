// The metafile converter on the corpus of pictures written by other programs
// (tests/fixtures/emf, made by make_corpus.sh): each is played onto a page of the size of its
// reference at 96 dpi, rendered with pdftoppm and set beside the writing program's own rendering
// (ImageMagick compare, with a colour fuzz and a share of differing pixels for anti-aliasing), or
// checked at the hand-worked probe points of the pictures written record by record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "CanvasFixture.h"
#include "FittedPicture.h"
#include "Graphics.h"
#include "PDFDocument.h"
#include "PDFEMFParser.h"
#include "PDFPages.h"

using namespace pdftest;
using namespace canvastest;

namespace {

std::string Corpus(const std::string& file) {
  return std::string(ZP_TEST_DIR) + "/../fixtures/emf/" + file;
}

bool HaveTools() {
  return HaveTool("qpdf") && HaveTool("pdftoppm") && HaveTool("pdftotext") && HaveTool("compare");
}

// Converts the picture onto a page of width x height pixels, its form stretched to fill the page
// as a picture frame does.
std::string ConvertFitted(const TTempDir& dir, const std::string& name, int width, int height) {
  const std::string pdf = dir.File(name + ".pdf");
  ConvertFittedPicture(ReadFileBytes(Corpus(name + ".emf")), pdf, width, height);
  return pdf;
}

std::pair<int, int> PngSize(const std::string& path) {
  const std::string b = ReadFileBytes(path);
  auto be32 = [&](size_t o) {
    return int(uint8_t(b[o])) << 24 | int(uint8_t(b[o + 1])) << 16 | int(uint8_t(b[o + 2])) << 8 |
           int(uint8_t(b[o + 3]));
  };
  return {be32(16), be32(20)};
}

std::string RenderPng(const TTempDir& dir, const std::string& pdf) {
  const std::string base = dir.File("ours");
  TToolResult r = RunTool("pdftoppm -r 96 -png -singlefile " + Quote(pdf) + " " + Quote(base));
  EXPECT_EQ(r.status, 0) << r.out;
  return base + ".png";
}

// Share of pixels whose colour differs from the reference by more than the fuzz.
double DifferingShare(const std::string& ours, const std::string& reference, int fuzzPercent) {
  const auto [w, h] = PngSize(reference);
  return DifferingPixels(ours, reference, fuzzPercent) / (double(w) * h);
}

struct TProgramPicture {
  const char* Name;
  double MaxShare;  // of pixels off by more than the fuzz: edges of anti-aliased shapes and glyphs
};

class EMFCorpus : public testing::TestWithParam<TProgramPicture> {};

TEST_P(EMFCorpus, RendersLikeTheWritingProgram) {
  if (!HaveTools()) GTEST_SKIP() << "qpdf, poppler or ImageMagick missing";
  const TProgramPicture& p = GetParam();
  TTempDir dir;
  const std::string reference = Corpus(std::string(p.Name) + ".png");
  const auto [w, h] = PngSize(reference);
  const std::string pdf = ConvertFitted(dir, p.Name, w, h);
  ExpectQpdfClean(pdf);
  const std::string ours = RenderPng(dir, pdf);
  const double share = DifferingShare(ours, reference, 20);
  // For a look at the pictures: ZP_EMF_RENDERS=folder keeps our rendering beside the reference.
  if (const char* keep = std::getenv("ZP_EMF_RENDERS"))
    for (const std::string& file : {ours, pdf})
      std::filesystem::copy_file(
          file, std::string(keep) + "/" + p.Name + std::filesystem::path(file).extension().string(),
          std::filesystem::copy_options::overwrite_existing);
  EXPECT_LE(share, p.MaxShare) << p.Name << ": " << share * 100 << "% of the pixels differ";
}

INSTANTIATE_TEST_SUITE_P(
    Programs, EMFCorpus,
    testing::Values(TProgramPicture{"lo_shapes", 0.04}, TProgramPicture{"lo_chart", 0.04},
                    TProgramPicture{"lo_text", 0.06}, TProgramPicture{"lo_images", 0.06},
                    TProgramPicture{"lo_slide", 0.055}, TProgramPicture{"lo_fontwork", 0.04},
                    TProgramPicture{"ink_markers", 0.04}, TProgramPicture{"ink_shapes", 0.04},
                    TProgramPicture{"ink_text", 0.04}, TProgramPicture{"ink_clones", 0.04},
                    // The picture's 32-bit pixels carry an alpha that a
                    // plain copy ignores: drawn opaque, as the platform does.
                    TProgramPicture{"ink_clip", 0.09}),
    [](const auto& info) { return std::string(info.param.Name); });

class EMFProbes : public testing::TestWithParam<const char*> {};

TEST_P(EMFProbes, ShowsTheWorkedColours) {
  if (!HaveTools()) GTEST_SKIP() << "qpdf, poppler or ImageMagick missing";
  const std::string name = GetParam();
  TTempDir dir;
  const std::string emf = ReadFileBytes(Corpus(name + ".emf"));
  // The pictures are made at 96 dpi, so the page is the picture's own size.
  const int32_t* header = reinterpret_cast<const int32_t*>(emf.data());
  const int w = header[4] + 1, h = header[5] + 1;
  const std::string pdf = ConvertFitted(dir, name, w, h);
  ExpectQpdfClean(pdf);
  const std::string base = dir.File("probe");
  ASSERT_EQ(RunTool("pdftoppm -r 96 -singlefile " + Quote(pdf) + " " + Quote(base)).status, 0);
  const TBitmap page = ReadPNM(base + ".ppm");
  std::ifstream probes(Corpus(name + ".probes"));
  std::string line;
  int count = 0;
  while (std::getline(probes, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    int x = 0, y = 0;
    std::string hex;
    in >> x >> y >> hex;
    const unsigned rgb = std::stoul(hex, nullptr, 16);
    const TColor got = page.Pixel(x, y);
    const int dr = std::abs(int(ColorRed(got)) - int(rgb >> 16));
    const int dg = std::abs(int(ColorGreen(got)) - int((rgb >> 8) & 255));
    const int db = std::abs(int(ColorBlue(got)) - int(rgb & 255));
    EXPECT_TRUE(dr <= 24 && dg <= 24 && db <= 24)
        << name << " at (" << x << ", " << y << "): expected " << hex << ", got " << std::hex
        << int(ColorRed(got)) << " " << int(ColorGreen(got)) << " " << int(ColorBlue(got));
    ++count;
  }
  EXPECT_GT(count, 0);
}

INSTANTIATE_TEST_SUITE_P(Records, EMFProbes,
                         testing::Values("uemf_rops", "uemf_masks", "uemf_alpha", "uemf_xform",
                                         "uemf_mapping", "uemf_shapes", "uemf_white16",
                                         "uemf_clips", "uemf_extpen"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace

// 8-bit text in the Cyrillic and Greek code pages reads as those letters; glyphs given x and y
// advances (ETO_PDY) stand where the x advances put them.
TEST(EMFCorpusText, CharsetsAndAdvancePairs) {
  if (!HaveTools()) GTEST_SKIP() << "qpdf, poppler or ImageMagick missing";
  TTempDir dir;
  const std::string pdf = ConvertFitted(dir, "uemf_text8", 300, 120);
  ExpectQpdfClean(pdf);
  std::ifstream expected(Corpus("uemf_text8.txt"));
  std::string russian, greek;
  std::getline(expected, russian);
  std::getline(expected, greek);
  const std::string text = RunTool("pdftotext " + Quote(pdf) + " -").out;
  EXPECT_NE(text.find(russian), std::string::npos) << text;
  EXPECT_NE(text.find(greek), std::string::npos) << text;
  const std::string boxes = RunTool("pdftotext -bbox " + Quote(pdf) + " -").out;
  std::string letter;
  double x = 0;
  while (expected >> letter >> x) {
    const std::string tag = "\">" + letter + "</word>";
    const size_t at = boxes.find(tag);
    ASSERT_NE(at, std::string::npos) << letter << " in\n" << boxes;
    const size_t xMin = boxes.rfind("xMin=\"", at);
    // Pixels at 96 dpi are 0.75 points.
    EXPECT_NEAR(std::stod(boxes.substr(xMin + 6)), x * 0.75, 1.0) << letter;
  }
}

// A clip path stands alone in its path object: between the path's first construction operator
// and its "W" there is nothing but path construction (colours, widths or "q" there are errors).
TEST(EMFCorpusClips, NothingBetweenAClipPathAndW) {
  if (!HaveTools()) GTEST_SKIP() << "qpdf, poppler or ImageMagick missing";
  TTempDir dir;
  const std::string pdf = ConvertFitted(dir, "uemf_clips", 300, 240);
  const std::string qdf = dir.File("qdf.pdf");
  ASSERT_EQ(RunTool("qpdf --qdf --object-streams=disable " + Quote(pdf) + " " + Quote(qdf)).status,
            0);
  std::istringstream content(ReadFileBytes(qdf));
  std::vector<std::string> lines;
  for (std::string line; std::getline(content, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();  // content lines end CR LF
    lines.push_back(line);
  }
  auto construction = [](const std::string& l) {
    for (const char* op : {" m", " l", " c", " v", " y", " re"})
      if (l.size() > std::strlen(op) &&
          l.compare(l.size() - std::strlen(op), std::string::npos, op) == 0)
        return true;
    return l == "h";
  };
  int clips = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("W", 0) != 0) continue;
    ++clips;
    size_t k = i;
    while (k > 0 && construction(lines[k - 1])) --k;
    ASSERT_GT(k, 0u);
    EXPECT_LT(k, i) << "a clip without a path at line " << i;
    const std::string& before = lines[k - 1];
    EXPECT_TRUE(before == "q" || before == "n" || before.rfind("W", 0) == 0 || before == "stream")
        << "\"" << before << "\" stands before the clip path that ends at line " << i;
  }
  EXPECT_GE(clips, 10);
}

// Text under a world transform that turns by 90 degrees turns with it: the word runs downwards
// at the picture's left edge, taller than wide.
TEST(EMFCorpusText, TurnsWithTheWorldTransform) {
  if (!HaveTools()) GTEST_SKIP() << "qpdf, poppler or ImageMagick missing";
  TTempDir dir;
  const std::string pdf = ConvertFitted(dir, "uemf_xform", 240, 120);
  const std::string boxes = RunTool("pdftotext -bbox " + Quote(pdf) + " -").out;
  const std::regex word(
      "<word xMin=\"(-?[0-9.]+)\" yMin=\"(-?[0-9.]+)\" xMax=\"(-?[0-9.]+)\" "
      "yMax=\"(-?[0-9.]+)\">TURN<");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(boxes, m, word)) << boxes;
  const double x0 = std::stod(m[1]), y0 = std::stod(m[2]), x1 = std::stod(m[3]),
               y1 = std::stod(m[4]);
  EXPECT_GT(y1 - y0, 2 * (x1 - x0));
  // Points: the word lies within x 0..20 and y 10..70 pixels of the picture (its box reaches a
  // little past the left edge for the descent).
  EXPECT_GE(x0, -3);
  EXPECT_LE(x1, 20 * 0.75 + 1);
  EXPECT_GE(y0, 10 * 0.75 - 1);
  EXPECT_LE(y1, 70 * 0.75 + 1);
}
