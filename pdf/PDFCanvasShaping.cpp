// Shaped text on the page: the glyphs the shaper gives (in visual order, each of the face that
// draws its character) shown by glyph id in the Unicode font of that face, every glyph moved to
// its place by the adjustments of a TJ array and marks raised by the text rise. ToUnicode maps
// each glyph back to the characters of its cluster, so extracted text reads as it was written.
#include <algorithm>
#include <cmath>
#include <optional>

#include "Exception.h"
#include "FontService.h"
#include "PDFCanvas.h"
#include "PDFMisc.h"
#include "Shaper.h"

namespace {

// The shaped text's font: em 1000, so advances come in thousandths of an em.
std::optional<TFont> ShapingFont(const std::string& name, int style) {
  try {
    return TFontService::Instance().CreateFont(name, uint8_t(style & (fsBold | fsItalic)), 1000);
  } catch (const Exception&) {
    return std::nullopt;  // no face installed: the standard font that stands in shows the text
  }
}

// The characters a glyph of a cluster shows: a glyph that is the face's own glyph of one of them
// shows that one (a mark drawn apart from its base); the cluster's first glyph shows the rest.
std::u16string GlyphText(std::u16string_view cluster, const TFontFace& face, uint16_t glyph,
                         bool first, bool alone) {
  if (alone) return std::u16string(cluster);
  std::u16string own, rest;
  for (size_t i = 0; i < cluster.size(); ++i) {
    char32_t c = cluster[i];
    size_t n = 1;
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < cluster.size()) {
      c = 0x10000 + ((c - 0xD800) << 10) + (cluster[i + 1] - 0xDC00);
      n = 2;
    }
    if (own.empty() && face.GlyphOf(c) == glyph)
      own = cluster.substr(i, n);
    else
      rest += cluster.substr(i, n);
    i += n - 1;
  }
  return !own.empty() ? own : first ? rest : std::u16string();
}

}  // namespace

bool TPDFCanvas::ShowShapedText(std::u16string_view text, const std::vector<double>& advances) {
  if (!fonts_ || !fontSet_) return false;
  const std::optional<TFont> font = ShapingFont(fontName_, fontStyle_);
  if (!font) return false;
  const TShapedText shaped = font->Shape(text, RightToLeft);
  std::vector<TPDFCanvasFont*> pdfFonts;
  for (const auto& face : shaped.faces) {
    TPDFCanvasFont* f = fonts_->GetFaceFont(face);
    if (!f || f->IsStandard()) return false;
    pdfFonts.push_back(f);
  }

  const double tz = hScaling_ == 100 ? 1 : hScaling_ / 100;
  // Where each glyph's origin goes along the baseline and how high it stands, in text space.
  struct TPlaced {
    const TShapedGlyph* g;
    double x, rise;
  };
  std::vector<TPlaced> placed;
  placed.reserve(shaped.glyphs.size());
  std::vector<bool> counted(text.size(), false);
  double pen = 0;
  for (size_t i = 0; i < shaped.glyphs.size();) {
    const TShapedGlyph& first = shaped.glyphs[i];
    const double start = pen;
    double natural = 0;
    size_t j = i;
    for (; j < shaped.glyphs.size() && shaped.glyphs[j].cluster == first.cluster; ++j) {
      const TShapedGlyph& g = shaped.glyphs[j];
      const double k = shaped.scale[g.face] / 1000;
      placed.push_back({&g, start + natural + g.xOffset * k * tz, g.yOffset * k});
      natural += g.advance * k * tz;
    }
    // A cluster is as wide as its characters' requested advances, counted once.
    double width = natural;
    if (!advances.empty() && first.cluster < text.size() && !counted[first.cluster]) {
      counted[first.cluster] = true;
      width = 0;
      for (uint32_t u = first.cluster; u < first.clusterEnd && u < text.size(); ++u)
        width += u < advances.size() ? advances[u] : 0;
      // Right to left, a cell starts at its right edge, and the last character's advance moves
      // nothing drawn: placed as the preview places them.
      if (first.rtl) {
        if (first.clusterEnd >= text.size()) width = natural;
        for (size_t k = placed.size() - (j - i); k < placed.size(); ++k)
          placed[k].x += width - natural;
      }
    }
    pen = start + width;
    i = j;
  }

  const double spacingBefore = charSpacing_;
  SetWordSpacingPt(0);
  SetCharacterSpacingPt(0);
  double at = 0, rise = 0;  // where the next glyph shown would stand; the text rise set
  for (size_t i = 0; i < placed.size();) {
    const uint8_t face = placed[i].g->face;
    const double r = placed[i].rise;
    UseFont(pdfFonts[face], true, face != 0);
    if (r != rise) {
      Op(FloatStr(r, true) + " Ts");
      rise = r;
    }
    std::string op = "[";
    for (; i < placed.size() && placed[i].g->face == face && placed[i].rise == r; ++i) {
      const TShapedGlyph& g = *placed[i].g;
      const double move = placed[i].x - at;
      const double thousandths = std::nearbyint(-move * 1000 / tz * 100) / 100;
      if (thousandths != 0) op += FloatStr(thousandths, true);
      const bool alone = (i == 0 || placed[i - 1].g->cluster != g.cluster) &&
                         (i + 1 == placed.size() || placed[i + 1].g->cluster != g.cluster);
      const bool firstOfCluster = i == 0 || placed[i - 1].g->cluster != g.cluster;
      const std::u16string shows =
          GlyphText(text.substr(g.cluster, std::min<size_t>(g.clusterEnd, text.size()) - g.cluster),
                    *shaped.faces[face], g.glyph, firstOfCluster, alone);
      pdfFonts[face]->UseShapedGlyph(g.glyph, shows);
      op += "<" + WordToHex(g.glyph) + ">";
      at = placed[i].x + pdfFonts[face]->GlyphWidth(g.glyph) / 1000.0 * tz;
    }
    Op(op + "] TJ");
  }
  if (rise != 0) Op("0 Ts");
  SetCharacterSpacingPt(spacingBefore);
  if (fontStyle_ & (fsUnderline | fsStrikeOut)) DrawTextDecoration(pen * fontSize_);
  return true;
}

double TPDFCanvas::ShapedTextWidthPt(std::u16string_view text) {
  const std::optional<TFont> font = ShapingFont(fontName_, fontStyle_);
  if (!font) return -1;
  const double tz = hScaling_ == 100 ? 1 : hScaling_ / 100;
  return font->TextWidth(text) / 1000 * fontSize_ * tz;
}
