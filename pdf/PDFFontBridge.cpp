/*
 * Adapts the font manager's fonts to the canvas's font interface and caches what the canvas asks
 * for. Each TPDFFont gets one TCanvasFont wrapper held in wrappers_ until Clear, and answers_ and
 * fallbacks_ keep pointers into those wrappers keyed by request. A wrapper forwards to its font
 * and, when the font is a unicode TrueType font, uses that font's data for character, glyph and
 * usage calls.
 */
#include "PDFFontBridge.h"

#include "PDFFonts.h"

namespace {

class TCanvasFont : public TPDFCanvasFont {
 public:
  // unicode_ is null unless the font is a TPDFTrueTypeUnicodeFont; the glyph and Unicode calls
  // below test it.
  explicit TCanvasFont(TPDFFont* font)
      : font_(font), unicode_(dynamic_cast<TPDFTrueTypeUnicodeFont*>(font)) {}

  const std::string& Alias() const override { return font_->ResourceName; }
  int ObjectID() override { return font_->GetID(); }
  void SetUsedOnPage() override { font_->UsedOnPage = true; }
  bool IsStandard() const override { return font_->IsStandard(); }
  int Ascent() override { return font_->GetAscent(); }
  int CharWidth(int code) override { return font_->GetCharWidth(code); }
  void MarkTextUsed(std::string_view codes) override { font_->MarkTextUsed(codes); }
  // A font that is not a unicode font marks nothing and returns 0.
  int UseChar(char32_t c) override { return unicode_ ? unicode_->Data().MarkCodeUsed(c) : 0; }
  int UnicodeCharWidth(char32_t c) override {
    return unicode_ ? unicode_->Data().GetCharWidth(c) : font_->GetCharWidth(int(c));
  }
  // Glyph numbers outside 0..0xFFFF, or any glyph of a font that is not a unicode font, measure 0
  // and mark nothing.
  int GlyphWidth(int glyph) override {
    return unicode_ && glyph >= 0 && glyph <= 0xFFFF ? unicode_->Data().GlyphWidth(uint16_t(glyph))
                                                     : 0;
  }
  void UseGlyph(int glyph) override {
    if (unicode_ && glyph >= 0 && glyph <= 0xFFFF) unicode_->Data().MarkGlyphUsed(uint16_t(glyph));
  }
  void UseShapedGlyph(int glyph, std::u16string_view text) override {
    if (unicode_ && glyph >= 0 && glyph <= 0xFFFF)
      unicode_->Data().MarkGlyphUsed(uint16_t(glyph), text);
  }
  // A font with no TrueType face, such as a standard font, reports every character as present.
  bool HasChar(char32_t c) override {
    if (unicode_) return unicode_->Data().Face().GlyphOf(c) != 0;
    if (auto* single = dynamic_cast<TPDFTrueTypeFont*>(font_))
      return single->Face().GlyphOf(c) != 0;
    return true;
  }
  // Null when the font has no TrueType face.
  const TFontMetrics* Metrics() override {
    if (unicode_) return &unicode_->Data().Face().Metrics();
    if (auto* single = dynamic_cast<TPDFTrueTypeFont*>(font_)) return &single->Face().Metrics();
    return nullptr;
  }

 private:
  TPDFFont* font_;
  TPDFTrueTypeUnicodeFont* unicode_;
};

}  // namespace

TPDFFontBridge::TPDFFontBridge(TPDFEngine* engine) : fonts_(std::make_unique<TPDFFonts>(engine)) {}
TPDFFontBridge::~TPDFFontBridge() = default;

TPDFCanvasFont* TPDFFontBridge::Wrap(TPDFFont* font) {
  if (!font) return nullptr;
  // The slot is filled on a font's first sight, so the same font always returns the same wrapper;
  // a null font stays null.
  auto& slot = wrappers_[font];
  if (!slot) slot = std::make_unique<TCanvasFont>(font);
  return slot.get();
}

TPDFCanvasFont* TPDFFontBridge::GetFont(const std::string& face, int style, bool unicode) {
  // Only the low two style bits form the key, so requests that differ only in higher bits share
  // the first answer, which was made from that request's full style. The lookup builds a view
  // tuple that TViewKeyLess compares against the stored string keys.
  auto it = answers_.find(std::make_tuple(std::string_view(face), style & 3, unicode));
  if (it == answers_.end()) {
    TPDFCanvasFont* font = Wrap(fonts_->GetFont(face, uint8_t(style), unicode));
    // ItalicEmulation is read from the manager right after its GetFont and kept with the answer,
    // so a cached hit restores the flag that request set.
    it = answers_
             .emplace(std::make_tuple(face, style & 3, unicode),
                      TAnswer{font, fonts_->ItalicEmulation})
             .first;
  }
  italicEmulation_ = it->second.ItalicEmulation;
  return it->second.Font;
}

TPDFCanvasFont* TPDFFontBridge::GetStandardFont(int index) {
  // Standard fonts are not cached by request, and they clear the italic flag left by an earlier
  // GetFont.
  italicEmulation_ = false;
  return Wrap(fonts_->GetStandardFont(index));
}

TPDFCanvasFont* TPDFFontBridge::GetFallbackFont(const std::string& face, int style, char32_t c) {
  auto key = std::make_tuple(face, style & 3, c);
  auto it = fallbacks_.find(key);
  // A null fallback is cached too, so a character no face has is asked for only once per face and
  // style.
  if (it == fallbacks_.end())
    it = fallbacks_.emplace(key, Wrap(fonts_->GetFallbackFont(face, uint8_t(style), c))).first;
  return it->second;
}

TPDFCanvasFont* TPDFFontBridge::GetFaceFont(const std::shared_ptr<const TFontFace>& face) {
  return Wrap(fonts_->GetFaceFont(face));
}

bool TPDFFontBridge::ItalicEmulation() const {
  return italicEmulation_;
}

TPDFManager& TPDFFontBridge::Manager() {
  return *fonts_;
}

void TPDFFontBridge::SetEmulateStandardFont(bool value) {
  fonts_->EmulateStandardFont = value;
}

void TPDFFontBridge::Clear() {
  // The answers point into the wrappers: both go, or the next document reads freed fonts.
  answers_.clear();
  fallbacks_.clear();
  wrappers_.clear();
  italicEmulation_ = false;
}
