#pragma once
// TrueType subsets for embedding: only the glyphs a document used (and the components of its
// composite glyphs), with new loca/glyf/hmtx/cmap tables, hinting tables kept when the face has
// them, a sorted 4-byte aligned directory and valid checksums.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "FontFace.h"

// Single-byte subset for a /TrueType font: glyph 0 is the face's .notdef, the glyphs of the
// used codes follow in the face's glyph order (renumbered). Its cmap maps each code's Unicode
// value (or U+F0xx for a symbol face) to the new glyph. codes are code page 1252 bytes.
std::string BuildAnsiSubset(const TFontFace& face, const std::vector<uint8_t>& codes);

// Subset that keeps the face's glyph numbering (for Identity-H: CID = glyph id). Glyph slots
// after the last used glyph are cut; unused slots below it stay, empty and with no advance.
// cmap maps the given codes to their glyphs.
std::string BuildGlyphSubset(const TFontFace& face, std::vector<bool> usedGlyphs,
                             const std::vector<std::pair<char32_t, uint16_t>>& cmap);

// The code page 1252 byte of a Unicode value, 0 when it has none (0xFF included in 1252).
uint8_t UnicodeToCp1252(char32_t c);
char16_t Cp1252ToUnicode(uint8_t c);
