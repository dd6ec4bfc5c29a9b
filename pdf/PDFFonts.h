#pragma once
// Font resources of a PDF document: the 14 standard Type1 fonts, single-byte TrueType fonts
// (WinAnsiEncoding, /Widths, subset FontFile2) and Unicode TrueType fonts (Type0 over a
// CIDFontType2 with Identity-H, /W, ToUnicode, subset FontFile2), and the manager that turns a
// face name and a style into one of them and reuses it for the whole document.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "FontFace.h"
#include "PDFEngine.h"
#include "PDFTTFData.h"

class TPDFFont : public TPDFObject {
 public:
  using TPDFObject::TPDFObject;

  std::string ResourceName;  // how pages refer to it: Helv, TT3, ...
  bool UsedOnPage = false;   // only fonts a page selected are written

  // Ascent and descent at 1000 units per em; width of a code in 1/1000 em.
  virtual int GetAscent() = 0;
  virtual int GetDescent() = 0;
  virtual int GetCharWidth(int code) = 0;
  // Single-byte codes a page shows (single-byte TrueType fonts keep track; others ignore).
  virtual void MarkTextUsed(std::string_view) {}
  virtual void MarkCharUsed(int) {}
  virtual void MarkAllUsed() {}
  virtual uint8_t Style() const = 0;  // bit 0 bold, bit 1 italic
  virtual bool IsStandard() const { return false; }
  virtual bool IsUnicode() const { return false; }
};

class TPDFStandardFont : public TPDFFont {
 public:
  TPDFStandardFont(TPDFEngine* engine, int index);
  void Save() override;
  int GetAscent() override;
  int GetDescent() override;
  // "Out of range" for a code of 256 or more.
  int GetCharWidth(int code) override;
  uint8_t Style() const override;
  bool IsStandard() const override { return true; }
  int Index() const { return index_; }
  std::string BaseFont() const;

 private:
  int index_;
};

class TPDFTrueTypeFont : public TPDFFont {
 public:
  TPDFTrueTypeFont(TPDFEngine* engine, std::shared_ptr<const TFontFace> face, std::string faceName,
                   uint8_t style);
  void Save() override;
  int GetAscent() override { return ascent_; }
  int GetDescent() override { return descent_; }
  int GetCharWidth(int code) override { return code >= 0 && code < 256 ? widths_[code] : 0; }
  void MarkTextUsed(std::string_view text) override;
  void MarkCharUsed(int code) override;
  void MarkAllUsed() override;
  uint8_t Style() const override { return style_; }
  const std::string& FaceName() const { return faceName_; }
  const TFontFace& Face() const { return *face_; }

  bool Embed = true;
  // The lowest and highest code marked used (255 and 0 while none is).
  int FirstChar() const;
  int LastChar() const;

 private:
  std::shared_ptr<const TFontFace> face_;
  std::string faceName_;
  uint8_t style_;
  bool macRoman_;
  bool used_[256] = {};
  int widths_[256] = {};
  int ascent_, descent_;
};

class TPDFTrueTypeUnicodeFont : public TPDFFont {
 public:
  TPDFTrueTypeUnicodeFont(TPDFEngine* engine, std::shared_ptr<const TFontFace> face,
                          std::string faceName, uint8_t style);
  void Save() override;
  int GetAscent() override { return ascent_; }
  int GetDescent() override { return descent_; }
  int GetCharWidth(int code) override { return data_.GetCharWidth(char32_t(code)); }
  uint8_t Style() const override { return data_.Style(); }
  bool IsUnicode() const override { return true; }
  // The canvas marks Unicode text and glyph-index text here and reads glyph ids back.
  TTTFData& Data() { return data_; }
  const std::string& FaceName() const { return data_.FaceName(); }

  bool Embed = true;

 private:
  TTTFData data_;
  int ascent_, descent_;
};

class TPDFFonts : public TPDFManager {
 public:
  explicit TPDFFonts(TPDFEngine* engine) : TPDFManager(engine) {}
  void Clear() override;
  int GetCount() override { return int(fonts_.size()); }
  // Writes every font a page used.
  void Save() override;

  // The font for a face, a style (bits 2 and 3, underline and strike-out, are ignored) and the
  // kind. A face that is not installed falls back to a standard font (a Unicode font to DejaVu
  // Sans first); the same request always gives the same object.
  TPDFFont* GetFont(std::string_view name, uint8_t style, bool unicode);
  TPDFStandardFont* GetStandardFont(int index);
  // The Unicode font of the face that draws c for the font of this name and style when its own
  // face lacks c (the font service's fallback); null when no installed face has c.
  TPDFFont* GetFallbackFont(std::string_view name, uint8_t style, char32_t c);
  // The Unicode font of an installed face; null when it has no outlines to embed.
  TPDFFont* GetFaceFont(const std::shared_ptr<const TFontFace>& face);
  TPDFFont* Font(int i) { return fonts_.at(size_t(i)).get(); }

  bool EmulateStandardFont = false;
  std::vector<std::string> NonEmbeddedFonts;  // face names, compared without case
  // The last lookup asked for italic and the font has none: the canvas slants the text itself.
  bool ItalicEmulation = false;
  TPDFFont* CurrentFont = nullptr;

 private:
  TPDFFont* Add(std::unique_ptr<TPDFFont> font);
  TPDFFont* Lookup(std::string_view name, uint8_t style, bool unicode);
  TPDFFont* FaceFont(const std::shared_ptr<const TFontFace>& face, const std::string& family,
                     bool unicode, std::string_view name);

  std::vector<std::unique_ptr<TPDFFont>> fonts_;
  std::map<std::string, TPDFFont*> byRequest_;  // kind + upper-cased name + style
  std::map<std::string, TPDFFont*> byFace_;     // kind + loaded face + style
};

// A PDF name's body with every byte that must be escaped written as #XX.
std::string PDFNameEscape(std::string_view name);
// The six-letter subset tag of a font, derived from what it embeds.
std::string SubsetTag(std::string_view seed);
// Metrics of the standard fonts: widths by code (codes 0-255) of font index (0-13).
int StandardFontWidth(int index, int code);
