// The shaper on real faces: bidi order and Arabic joining checked against what the face's own
// character map says of the forms (Arabic presentation forms are mapped to the glyphs that the
// joining features choose), and the fonts' own advances.
#include "Shaper.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "FontFace.h"
#include "FontService.h"
#include "Streams.h"

namespace {

std::shared_ptr<const TFontFace> Face(const std::string& family) {
  TFontService& fonts = TFontService::Instance();
  const auto faces = fonts.EnumFaces(family);
  if (faces.empty()) return nullptr;
  return fonts.Load(faces.front());
}

std::vector<uint16_t> GlyphsOf(const TFontFace& face, std::u32string_view chars) {
  std::vector<uint16_t> out;
  for (char32_t c : chars) out.push_back(face.GlyphOf(c));
  return out;
}

std::vector<uint16_t> Shaped(const TFontFace& face, std::u16string_view text, bool rtl) {
  const TShapeFace* faces[] = {&face.Shaping()};
  std::vector<uint16_t> out;
  for (const TShapedGlyph& g : ShapeLine(text, rtl, faces, {})) out.push_back(g.glyph);
  return out;
}

TEST(Shaper, OnlyScriptsThatNeedItTakeTheShapingPath) {
  struct Case {
    const char* name;
    std::u16string_view text;
    bool needs;
  };
  const Case cases[] = {
      {"ASCII", u"Hello, world 123", false},
      {"Latin-1 and Latin Extended", u"Grüße, Dž ẞ", false},
      {"Greek", u"Καλημέρα κόσμε", false},
      {"Cyrillic", u"Привет", false},
      {"symbols and CJK", u"∀x ∈ ℝ ✓ 中文", false},
      {"Hebrew", u"שלום", true},
      {"Arabic", u"سلام", true},
      {"combining accent", u"e\u0301", true},
      {"Devanagari", u"नमस्ते", true},
      {"Thai", u"ไทย", true},
      {"right-to-left mark", u"a\u200Fb", true},
      {"Arabic presentation form", u"\uFEFB", true},
  };
  for (const Case& c : cases) EXPECT_EQ(NeedsShaping(c.text), c.needs) << c.name;
}

TEST(Shaper, LinesComeInVisualOrderWithJoinedArabic) {
  auto dejavu = Face("DejaVu Sans");
  if (!dejavu) GTEST_SKIP() << "DejaVu Sans is not installed";
  const TFontFace& f = *dejavu;
  struct Case {
    const char* name;
    std::u16string_view text;
    bool rtl;
    std::u32string_view visual;  // characters (or presentation forms) from the left
  };
  const Case cases[] = {
      {"Hebrew reversed", u"שלום", false, U"םולש"},
      {"Arabic joined: initial, medial, final", u"بيت", false, U"\uFE96\uFEF4\uFE91"},
      {"lam-alef ligature", u"لا", false, U"\uFEFB"},
      {"a lone letter keeps its own glyph", u"ب ب", false, U"\u0628 \u0628"},
      {"numbers keep their order in right-to-left text", u"abc שלום 123 עולם", false,
       U"abc םלוע 123 םולש"},
      {"right-to-left base puts Latin to the left", u"שלום abc", true, U"abc םולש"},
      {"brackets mirrored in right-to-left text", u"(שלום)", true, U"(םולש)"},
      {"Latin alone is untouched", u"Hello", false, U"Hello"},
  };
  for (const Case& c : cases) EXPECT_EQ(Shaped(f, c.text, c.rtl), GlyphsOf(f, c.visual)) << c.name;
}

TEST(Shaper, ClustersCoverTheirCharactersAndAdvancesAreTheFontsOwn) {
  auto dejavu = Face("DejaVu Sans");
  if (!dejavu) GTEST_SKIP() << "DejaVu Sans is not installed";
  const TShapeFace* faces[] = {&dejavu->Shaping()};
  // The lam-alef ligature is one glyph for two characters: its advance goes on the first.
  const std::u16string text = u"لا";
  auto glyphs = ShapeLine(text, false, faces, {});
  ASSERT_EQ(glyphs.size(), 1u);
  EXPECT_EQ(glyphs[0].cluster, 0u);
  EXPECT_EQ(glyphs[0].clusterEnd, 2u);
  EXPECT_TRUE(glyphs[0].rtl);
  EXPECT_EQ(glyphs[0].advance, dejavu->Advance(dejavu->GlyphOf(0xFEFB)));
  const double scale[] = {0.5};
  EXPECT_EQ(LogicalAdvances(glyphs, text.size(), scale),
            (std::vector<double>{0.5 * glyphs[0].advance, 0}));

  // Latin beside Hebrew keeps the nominal glyphs and advances: no kerning, no ligatures, so a
  // line measures as the unshaped path measures it.
  glyphs = ShapeLine(u"AVfi ש", false, faces, {});
  ASSERT_EQ(glyphs.size(), 6u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(glyphs[i].glyph, dejavu->GlyphOf(U"AVfi"[i])) << i;
    EXPECT_EQ(glyphs[i].advance, dejavu->Advance(glyphs[i].glyph)) << i;
  }
}

TEST(Shaper, LettersJoinAcrossAChangeOfFace) {
  auto dejavu = Face("DejaVu Sans");
  if (!dejavu) GTEST_SKIP() << "DejaVu Sans is not installed";
  // A second copy of the face stands for the face a character falls back to.
  const TFontFace copy(ReadFileBytes(TFontService::Instance().EnumFaces("DejaVu Sans")[0].path));
  const TShapeFace* faces[] = {&dejavu->Shaping(), &copy.Shaping()};
  const uint8_t faceOf[] = {0, 1, 0};
  const auto glyphs = ShapeLine(u"بيت", false, faces, faceOf);
  ASSERT_EQ(glyphs.size(), 3u);
  // Visual order: the final teh (face 0), the medial yeh (face 1), the initial beh (face 0).
  EXPECT_EQ(glyphs[0].glyph, dejavu->GlyphOf(0xFE96));
  EXPECT_EQ(glyphs[0].face, 0);
  EXPECT_EQ(glyphs[1].glyph, copy.GlyphOf(0xFEF4));
  EXPECT_EQ(glyphs[1].face, 1);
  EXPECT_EQ(glyphs[2].glyph, dejavu->GlyphOf(0xFE91));
  EXPECT_EQ(glyphs[2].cluster, 0u);
}

TEST(Shaper, FontsMeasureShapedTextByItsGlyphs) {
  TFont font = TFontService::Instance().CreateFont("DejaVu Sans", 0, 1000);
  const TFontFace& f = font.Face();
  // Joined forms are narrower than the isolated letters the plain path would add up.
  const double joined =
      f.Advance(f.GlyphOf(0xFE96)) + f.Advance(f.GlyphOf(0xFEF4)) + f.Advance(f.GlyphOf(0xFE91));
  EXPECT_NEAR(font.TextWidth(u"بيت"), joined * 1000.0 / f.Metrics().unitsPerEm, 1e-6);
  const std::vector<double> units = font.UnitAdvances(u"لا");
  ASSERT_EQ(units.size(), 2u);
  EXPECT_GT(units[0], 0);
  EXPECT_EQ(units[1], 0);
  // A face without Arabic shapes it with the face the font service falls back to.
  TFont serif = TFontService::Instance().CreateFont("Liberation Serif", 0, 1000);
  const TShapedText shaped = serif.Shape(u"x بيت");
  ASSERT_EQ(shaped.faces.size(), 2u);
  ASSERT_EQ(shaped.glyphs.size(), 5u);
  EXPECT_EQ(shaped.glyphs[0].face, 0);
  EXPECT_EQ(shaped.glyphs[2].face, 1);
  EXPECT_EQ(shaped.glyphs[2].glyph, shaped.faces[1]->GlyphOf(0xFE96));
}

}  // namespace
