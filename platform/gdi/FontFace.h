#pragma once
// One TrueType face read by our own sfnt reader: metrics, advance widths and the character map
// from the font's own tables, unhinted, in font units. Nothing in the file is trusted: every
// offset and count is checked, a code without a glyph gives glyph 0.
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Sfnt.h"
#include "Shaper.h"

// Style bits as the PDF writer and the canvas pass them.
enum TFontStyleBits : uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

// Face-wide metrics in font units (what the text metrics and outline text metrics of a device
// context would report for a font one em high).
struct TFontMetrics {
  uint16_t unitsPerEm = 1000;
  int16_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;  // head bounding box
  int ascent = 0, descent = 0;                     // usWinAscent / usWinDescent, both positive
  int typoAscender = 0, typoDescender = 0, typoLineGap = 0;  // descender negative
  int capHeight = 0, xHeight = 0;
  // OS/2 xAvgCharWidth, what a device context reports as the average width and stretches a
  // font of a given width by; the advance of "x" when the table lacks it.
  int averageWidth = 0;
  int underlinePosition = 0, underlineThickness = 0;
  int strikeoutPosition = 0, strikeoutSize = 0;
  double italicAngle = 0;  // degrees counter-clockwise from the vertical: slanted text is < 0
  int weight = 400;        // 100..900
  bool italic = false;
  bool fixedPitch = false;
};

// A text decoration's band in em: its centre above the baseline (below when negative) and its
// thickness.
struct TTextBand {
  double center = 0, thickness = 0;
};
// The underline and the strike-out where the face's metrics put them (a face that gives no
// thickness gets a twentieth of an em): the one rule of every engine that decorates text.
TTextBand UnderlineBand(const TFontMetrics& m);
TTextBand StrikeOutBand(const TFontMetrics& m);

class TFontFace {
 public:
  // Parses face faceIndex of fileBytes (a .ttf or a .ttc). Throws EFontError when the data
  // cannot serve as a font at all (no head/hhea/maxp, an impossible unitsPerEm, ...).
  explicit TFontFace(std::string fileBytes, uint32_t faceIndex = 0);
  TFontFace(const TFontFace&) = delete;
  TFontFace& operator=(const TFontFace&) = delete;

  const std::string& FamilyName() const { return family_; }
  const std::string& SubfamilyName() const { return subfamily_; }
  const std::string& PostScriptName() const { return postscript_; }
  const TFontMetrics& Metrics() const { return metrics_; }
  uint16_t NumGlyphs() const { return numGlyphs_; }
  bool Bold() const { return metrics_.weight >= 600; }
  bool Italic() const { return metrics_.italic; }
  // The face maps codes through a symbol subtable (platform 3 encoding 0, codes U+F0xx).
  bool Symbolic() const { return symbolic_; }
  // TrueType outlines (glyf and loca) are present, so the face can be embedded and subset.
  bool HasOutlines() const { return hasOutlines_; }
  // The face draws its glyphs as outlines: it has them and no colour bitmaps (CBDT, sbix) that
  // a painter would take in their place. Only such faces are handed to the painters.
  bool Drawable() const;

  // Glyph of a Unicode code point (for a symbolic face, codes 0x20-0xFF also find U+F020-U+F0FF);
  // 0 when the face has none.
  uint16_t GlyphOf(char32_t code) const;
  // Every mapped code with its glyph, ascending by code; codes mapping to glyph 0 left out.
  const std::vector<std::pair<char32_t, uint16_t>>& CodeMap() const { return codeMap_; }
  // Advance width in font units; a glyph beyond the long metrics takes the last one's.
  uint16_t Advance(uint16_t glyph) const;
  // Advance width in 1/1000 em, rounded.
  int Width1000(uint16_t glyph) const;
  int CharWidth1000(char32_t code) const { return Width1000(GlyphOf(code)); }

  // A table's bytes; empty when absent.
  std::string_view Table(uint32_t tag) const { return sfnt_.Table(tag); }
  bool HasTable(uint32_t tag) const { return sfnt_.Has(tag); }
  // Outline bytes of a glyph from glyf; empty for an empty glyph or a loca entry out of bounds.
  std::string_view GlyphData(uint16_t glyph) const;
  // Component glyphs of a composite glyph (bounded; none for a simple or broken glyph).
  std::vector<uint16_t> Components(uint16_t glyph) const;
  // The used glyphs plus every glyph their composites refer to, transitively; ends on cycles.
  std::vector<bool> Closure(const std::vector<bool>& used) const;
  // The face as a standalone font file (a face of a collection extracted).
  std::string FontFile() const {
    return faceIndex_ == 0 && !collection_ ? bytes_ : sfnt_.Standalone();
  }
  uint32_t FaceIndex() const { return faceIndex_; }
  // The face as the shaper reads it, made on first use.
  const TShapeFace& Shaping() const;

 private:
  void ReadMetrics();
  void ReadNames();
  void ReadCmap();
  void ReadLoca();

  std::string bytes_;
  uint32_t faceIndex_;
  bool collection_;
  TSfntFile sfnt_;
  std::string family_, subfamily_, postscript_;
  TFontMetrics metrics_;
  uint16_t numGlyphs_ = 0;
  uint16_t numHMetrics_ = 0;
  bool symbolic_ = false;
  bool hasOutlines_ = false;
  std::vector<std::pair<char32_t, uint16_t>> codeMap_;
  std::vector<uint16_t> bmp_;   // glyph by code below U+10000, empty when nothing is mapped
  std::vector<uint32_t> loca_;  // numGlyphs + 1 offsets into glyf, checked
  mutable std::once_flag shapingOnce_;
  mutable std::unique_ptr<TShapeFace> shaping_;
};

// A line of text shaped with a font: glyphs in visual order, each of faces[glyph.face] (0 the
// font's own face, others the faces it falls back to).
struct TShapedText {
  std::vector<TShapedGlyph> glyphs;
  std::vector<std::shared_ptr<const TFontFace>> faces;
  // Font units of faces[k] to the font's units (its em size over the face's units per em).
  std::vector<double> scale;
};

// A face at a size: what a logical font selected into a device context gives. A font made for
// a requested name (fallbackName) measures a character its face lacks with the face the font
// service draws it from.
class TFont {
 public:
  TFont(std::shared_ptr<const TFontFace> face, double size, uint8_t style,
        std::string fallbackName = {})
      : face_(std::move(face)),
        size_(size),
        style_(style),
        fallbackName_(std::move(fallbackName)) {}

  const TFontFace& Face() const { return *face_; }
  std::shared_ptr<const TFontFace> FacePtr() const { return face_; }
  double Size() const { return size_; }  // the em size, in the caller's units
  uint8_t Style() const { return style_; }
  // The style asked for that the face does not have, for the caller to simulate.
  bool SimulateBold() const { return (style_ & fsBold) && !face_->Bold(); }
  bool SimulateItalic() const { return (style_ & fsItalic) && !face_->Italic(); }

  double Ascent() const { return Scale(face_->Metrics().ascent); }
  double Descent() const { return Scale(face_->Metrics().descent); }
  double Height() const { return Ascent() + Descent(); }
  uint16_t GlyphOf(char32_t code) const { return face_->GlyphOf(code); }
  double GlyphWidth(uint16_t glyph) const { return Scale(face_->Advance(glyph)); }
  // The face that draws a character the font's face lacks; null when the face has it or no
  // installed face does (then glyph 0 of the font's face stands for it).
  std::shared_ptr<const TFontFace> FallbackFace(char32_t code) const;
  // Advance of a character, from the face that draws it.
  double CharWidth(char32_t code) const;
  // Width of UTF-16 text (surrogate pairs as one character); text that needs shaping is
  // measured by its shaped glyphs.
  double TextWidth(std::u16string_view text) const;
  // The text shaped and reordered (rtl: a right-to-left base direction), each character from
  // the face that draws it. Callers shape only text that NeedsShaping.
  TShapedText Shape(std::u16string_view text, bool rtl = false) const;
  // Per UTF-16 unit, the advance in the font's units: the shaped clusters' advances on their
  // first units when the text needs shaping, else each character's own.
  std::vector<double> UnitAdvances(std::u16string_view text, bool rtl = false) const;
  std::string FontFile() const { return face_->FontFile(); }

 private:
  double Scale(double units) const { return units * size_ / face_->Metrics().unitsPerEm; }
  std::shared_ptr<const TFontFace> face_;
  double size_;
  uint8_t style_;
  std::string fallbackName_;
};
