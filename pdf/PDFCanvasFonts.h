#pragma once
// What the page canvas needs of the font objects and the font manager: choosing a font by
// face, style and the Unicode flag, its resource name and object, its metrics, and marking
// what the content uses so that only that is embedded. The font manager is reached through
// this seam so that the canvas stays independent of how fonts are resolved and embedded.
#include <memory>
#include <string>
#include <string_view>

#include "FontFace.h"

class TPDFCanvasFont {
 public:
  virtual ~TPDFCanvasFont() = default;
  // The resource name pages use for the font (Helv, TT3, ...).
  virtual const std::string& Alias() const = 0;
  // The font's object number, for the resource dictionary.
  virtual int ObjectID() = 0;
  // Called when a content stream selects the font: only such fonts are written.
  virtual void SetUsedOnPage() = 0;
  // One of the 14 standard fonts: no glyph ids, nothing embedded.
  virtual bool IsStandard() const = 0;
  // Ascent in 1/1000 em.
  virtual int Ascent() = 0;
  // Single-byte font: width of a code (0-255) in 1/1000 em, and marking codes used.
  virtual int CharWidth(int code) = 0;
  virtual void MarkTextUsed(std::string_view codes) = 0;
  // Unicode font: the glyph id of a character, marking it used (0 when the face has none);
  // the width of a character and of a glyph in 1/1000 em; marking a glyph used.
  virtual int UseChar(char32_t c) = 0;
  virtual int UnicodeCharWidth(char32_t c) = 0;
  virtual int GlyphWidth(int glyph) = 0;
  virtual void UseGlyph(int glyph) = 0;
  // Marks a shaped glyph used with the characters it shows, for text extraction.
  virtual void UseShapedGlyph(int glyph, std::u16string_view) { UseGlyph(glyph); }
  // Whether the font's face has a glyph for c (a standard font: whether it can show it at all).
  virtual bool HasChar(char32_t) { return true; }
  // The metrics of the face the font embeds; null for a standard font.
  virtual const TFontMetrics* Metrics() { return nullptr; }
};

class TPDFCanvasFonts {
 public:
  virtual ~TPDFCanvasFonts() = default;
  // style: bit 0 bold, bit 1 italic (underline and strike-out bits are ignored).
  virtual TPDFCanvasFont* GetFont(const std::string& face, int style, bool unicode) = 0;
  virtual TPDFCanvasFont* GetStandardFont(int index) = 0;
  // The Unicode font of the face that draws c where the face of GetFont(face, style, true)
  // lacks it; null when no installed face has c.
  virtual TPDFCanvasFont* GetFallbackFont(const std::string&, int, char32_t) { return nullptr; }
  // The Unicode font that embeds an installed face (a face shaped text was shaped with); null
  // when the face cannot be embedded.
  virtual TPDFCanvasFont* GetFaceFont(const std::shared_ptr<const TFontFace>&) { return nullptr; }
  // Whether the last GetFont asked for italic and found a face without it.
  virtual bool ItalicEmulation() const = 0;
};
