#pragma once
// The code map of a Unicode TrueType font: every code the face maps, with its glyph and width,
// and which codes and glyphs the document used; it builds the embedded subset, the /W array and
// the ToUnicode CMap.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "FontFace.h"

struct TTTFCodeEntry {
  char32_t code;
  uint16_t glyph;
  uint16_t width;  // 1/1000 em
  bool used;
};

class TTTFData {
 public:
  TTTFData(std::shared_ptr<const TFontFace> face, std::string faceName, uint8_t style);

  const std::string& FaceName() const { return faceName_; }
  uint8_t Style() const { return style_; }
  const TFontFace& Face() const { return *face_; }
  bool FixedPitch() const { return face_->Metrics().fixedPitch; }

  // Marks code used and returns its glyph; a code the face lacks gives glyph 0 (.notdef),
  // which is then used.
  uint16_t MarkCodeUsed(char32_t code);
  // Marks a glyph given by index (text shown as glyph ids) and the first code showing it; ids
  // beyond the face give 0.
  uint16_t MarkGlyphUsed(uint16_t glyph);
  // Marks a shaped glyph used with the characters it shows (a ligature or a joining form shows
  // letters of its own): ToUnicode maps it to them, the first text given for it winning.
  uint16_t MarkGlyphUsed(uint16_t glyph, std::u16string_view text);
  // The entry of a code, nullptr when the face does not map it.
  const TTTFCodeEntry* Find(char32_t code) const;
  // Width of a code in 1/1000 em; a code without a glyph has the width of .notdef.
  int GetCharWidth(char32_t code) const;
  int GlyphWidth(uint16_t glyph) const { return face_->Width1000(glyph); }
  const std::vector<TTTFCodeEntry>& Map() const { return map_; }
  // Glyphs the document used, ascending (glyph 0 included when something was missing).
  std::vector<uint16_t> UsedGlyphs() const;

  // The embedded font: the used glyphs under their own ids.
  std::string BuildFontFile() const;
  // The /W array: "[" runs of consecutive glyphs "g [w w ...]" "]".
  std::string WidthArray() const;
  // The ToUnicode CMap: each used glyph to the characters shaped text gave it, else to the
  // first used code that shows it.
  std::string ToUnicodeCMap() const;

 private:
  std::shared_ptr<const TFontFace> face_;
  std::string faceName_;
  uint8_t style_;
  std::vector<TTTFCodeEntry> map_;
  std::vector<bool> usedGlyphs_;
  std::vector<int32_t> firstEntryOfGlyph_;        // built on the first glyph-id mark
  std::map<uint16_t, std::u16string> glyphText_;  // shaped glyphs' characters
};
