// Character effects that a logical font cannot carry, from LibreOffice Writer's RTF
// (tests/fixtures/rtf/writer/effects.*, made by make_fixtures.py): a double strike-through and
// an underline under the words only, beside a single strike-through. The document is laid out
// onto a page under the twips mapping, drawn by the preview (played onto Qt) and by the PDF
// converter (pdftoppm), and each line's rules (long horizontal stretches of ink, which no
// letter has) are set beside those of Writer's own rendering.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "DrawnBothWays.h"
#include "RtfReader.h"
#include "Streams.h"
#include "ToolOutput.h"

namespace {

const std::filesystem::path kWriter = std::filesystem::path(ZP_TEST_DIR) / "../fixtures/rtf/writer";

bool Ink(const QImage& image, int x, int y) {
  return qGray(image.pixel(x, y)) < 128;
}

// A rule: rows in a row with a stretch of ink longer than any letter's stroke at this size, and
// the lengths of the long stretches of its most inked row.
struct TRule {
  int top = 0, bottom = 0;
  std::vector<int> stretches;
};
constexpr int kRuleLength = 24;  // pixels; the text is 20 pt at 96 dpi

std::vector<int> LongStretches(const QImage& image, int y) {
  std::vector<int> out;
  for (int x = 0; x < image.width();) {
    int n = 0;
    while (x + n < image.width() && Ink(image, x + n, y)) ++n;
    if (n >= kRuleLength) out.push_back(n);
    x += std::max(n, 1);
  }
  return out;
}

std::vector<TRule> Rules(const QImage& image, std::pair<int, int> band) {
  std::vector<TRule> rules;
  int mostInk = 0;
  for (int y = band.first; y < band.second; ++y) {
    const std::vector<int> stretches = LongStretches(image, y);
    if (stretches.empty()) continue;
    const int ink = [&] {
      int s = 0;
      for (int n : stretches) s += n;
      return s;
    }();
    if (rules.empty() || rules.back().bottom < y) {
      rules.push_back({y, y + 1, stretches});
      mostInk = ink;
      continue;
    }
    rules.back().bottom = y + 1;
    if (ink > mostInk) rules.back().stretches = stretches, mostInk = ink;
  }
  return rules;
}

// "2 rules: [120] [121]": the count of rules and the long stretches of each, for messages.
std::string Describe(const std::vector<TRule>& rules) {
  std::ostringstream out;
  out << rules.size() << " rules:";
  for (const TRule& r : rules) {
    out << " [";
    for (size_t i = 0; i < r.stretches.size(); ++i) out << (i ? " " : "") << r.stretches[i];
    out << "]";
  }
  return out.str();
}

}  // namespace

TEST(TextEffects, DoubleStrikeAndWordUnderlineLookLikeWritersRendering) {
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "poppler's pdftoppm is not installed";
  const QImage reference = QImage(QString::fromStdString((kWriter / "effects.png").string()))
                               .convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(reference.isNull()) << "the fixture is in " << kWriter;
  const int w = reference.width(), h = reference.height();
  const TRichDocument doc = ReadRtf(ReadFileBytes((kWriter / "effects.rtf").string()));
  TTempDir dir;
  const TDrawnBothWays d = DrawBothWays(dir, "effects", RichTextPage(doc, w, h), w, h);

  const char* const lines[] = {"double strike-through", "single strike-through",
                               "words-only underline"};
  const auto theirs = InkedBands(reference);
  ASSERT_EQ(theirs.size(), std::size(lines));
  // What Writer shows, worked out by eye from its page: two strikes, one, and three underlined
  // words with the spaces between them bare.
  const std::vector<size_t> rulesSeen = {2, 1, 1}, stretchesSeen = {1, 1, 3};
  for (size_t i = 0; i < theirs.size(); ++i) {
    const std::vector<TRule> rules = Rules(reference, theirs[i]);
    ASSERT_EQ(rules.size(), rulesSeen[i]) << lines[i] << ", Writer: " << Describe(rules);
    for (const TRule& r : rules)
      EXPECT_EQ(r.stretches.size(), stretchesSeen[i])
          << lines[i] << ", Writer: " << Describe(rules);
  }
  for (const QImage* ours : {&d.preview, &d.pdfPage}) {
    const char* const where = ours == &d.preview ? "preview" : "PDF";
    const auto bands = InkedBands(*ours);
    ASSERT_EQ(bands.size(), theirs.size()) << where;
    for (size_t i = 0; i < bands.size(); ++i) {
      const std::vector<TRule> want = Rules(reference, theirs[i]), got = Rules(*ours, bands[i]);
      ASSERT_EQ(got.size(), want.size())
          << lines[i] << ", " << where << ": " << Describe(got) << "; Writer: " << Describe(want);
      for (size_t k = 0; k < got.size(); ++k) {
        ASSERT_EQ(got[k].stretches.size(), want[k].stretches.size())
            << lines[i] << ", " << where << ": " << Describe(got) << "; Writer: " << Describe(want);
        // Each rule as long as Writer's, but for the layout's own rounding of advances.
        for (size_t s = 0; s < got[k].stretches.size(); ++s)
          EXPECT_NEAR(got[k].stretches[s], want[k].stretches[s], 4)
              << lines[i] << ", " << where << ": " << Describe(got)
              << "; Writer: " << Describe(want);
      }
    }
  }
}
