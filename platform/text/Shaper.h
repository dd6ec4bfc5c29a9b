#pragma once
// Bidi reordering and glyph shaping of a line of text: FriBidi gives the embedding levels and the
// visual order of the level runs, HarfBuzz turns each run into the glyphs of its face (Arabic
// joining, ligatures that a script requires, marks placed on their bases). Every engine that
// draws or measures text (canvas, metafile converter, rich-text layout) shapes through here, so
// all of them place the same glyphs at the same advances.
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

// A face as the shaper reads it: the font file's bytes (owned by the caller and kept alive as
// long as this object) and the face's index in a collection.
class TShapeFace {
 public:
  TShapeFace(std::string_view fileBytes, uint32_t faceIndex);
  ~TShapeFace();
  TShapeFace(const TShapeFace&) = delete;
  TShapeFace& operator=(const TShapeFace&) = delete;

  struct TImpl;
  const TImpl& Impl() const { return *impl_; }

 private:
  std::unique_ptr<TImpl> impl_;
};

// One shaped glyph, in font units of its face (y up).
struct TShapedGlyph {
  uint16_t glyph = 0;
  uint8_t face = 0;         // index into the faces the line was shaped with
  bool rtl = false;         // of a right-to-left run
  uint32_t cluster = 0;     // first UTF-16 unit of the characters the glyph shows
  uint32_t clusterEnd = 0;  // one past the last unit of that cluster
  int32_t advance = 0;
  int32_t xOffset = 0, yOffset = 0;
};

// Whether text needs the shaper at all: false for text of scripts whose characters are drawn one
// glyph each, left to right (Latin, Greek, Cyrillic, CJK, symbols). Callers take their plain
// per-character path then, which is the one this shaper's output agrees with for such text.
bool NeedsShaping(std::u16string_view text);

// Whether text holds a right-to-left character or a control that opens right-to-left text: only
// then can the bidi levels of a left-to-right line differ from 0.
bool HasRightToLeft(std::u16string_view text);

// Per UTF-16 unit, the bidi embedding level of text taken as one paragraph (rtl: right-to-left
// base); the same levels ShapeLine orders its runs by.
std::vector<uint8_t> BidiLevels(std::u16string_view text, bool rtl);

// The visual order, left to right, of stretches of text at the given bidi levels (in logical
// order): indices into levels.
std::vector<size_t> VisualOrder(std::span<const uint8_t> levels);

// Shapes one line. faceOf gives, per UTF-16 unit, the index of the face in faces that draws it
// (the runs split where it changes); rtl sets the line's base direction (else left to right).
// The glyphs come in visual order, left to right.
std::vector<TShapedGlyph> ShapeLine(std::u16string_view text, bool rtl,
                                    std::span<const TShapeFace* const> faces,
                                    std::span<const uint8_t> faceOf);

// Per UTF-16 unit, the advance of the line's shaped glyphs: each cluster's advance on its first
// unit, 0 on the others (font units of each glyph's face scaled by scale[face]).
std::vector<double> LogicalAdvances(std::span<const TShapedGlyph> glyphs, size_t units,
                                    std::span<const double> scale);
