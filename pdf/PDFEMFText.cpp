// The metafile converter's text records: font choice, reference point, background and clip.
// Text metrics and extents come from the font service's faces, scaled to the logical font.
#include <algorithm>
#include <cmath>
#include <functional>

#include "Canvas.h"
#include "CodePages.h"
#include "EmfFormat.h"
#include "Encoding.h"
#include "Exception.h"
#include "FontService.h"
#include "PDFCanvas.h"
#include "PDFEMFParser.h"
#include "PDFMisc.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

uint8_t StyleOf(const TEMWParser::TLogFont& f) {
  uint8_t style = 0;
  if (f.Weight >= 600) style |= fsBold;
  if (f.Italic) style |= fsItalic;
  if (f.Underline) style |= fsUnderline;
  if (f.StrikeOut) style |= fsStrikeOut;
  return style;
}

}  // namespace

// Bytes of 8-bit text as the font's charset reads them; empty for the ANSI and symbol charsets,
// whose bytes the font takes as they are.
std::u16string TEMWParser::CharsetText(std::string_view bytes) const {
  const uint8_t charset = logFont_.CharSet;
  if (charset == 0 || charset == 1 || charset == 2) return {};
  const uint32_t codePage = CodePageFromCharset(charset);
  if (codePage == 0 || codePage == 1252) return {};
  return AnsiToWideCP(bytes, codePage);
}

// ---- font selection ----------------------------------------------------------------------

std::u16string TEMWParser::FontText(std::u16string_view text) const {
  if (logFont_.CharSet == 2) return SymbolFontText(logFont_.FaceName, text);
  return std::u16string(text);
}

void TEMWParser::SelectFontIfDirty() {
  if (!textDirty_) return;
  textDirty_ = false;
  const uint8_t style = StyleOf(logFont_);
  const std::string upper = UpperCaseASCII(logFont_.FaceName);
  if (upper == "WINGDINGS") logFont_.CharSet = 2;
  // The page's font is asked for by the logical font's name, so that it resolves to the face
  // the text was measured with, and draws what that face lacks from the same fallback faces;
  // a charset that moves the choice to another face names that face.
  TFontService& fonts = TFontService::Instance();
  const uint8_t faceStyle = style & (fsBold | fsItalic);
  std::string name = logFont_.FaceName;
  const TFaceInfo chosen = fonts.Match(name, faceStyle, FontCharset());
  const TFaceInfo plain = fonts.Match(name, faceStyle);
  if (chosen.path != plain.path || chosen.index != plain.index) name = chosen.family;

  // Exact point size: rounding to whole points would change the width of every line that
  // carries no advances.
  const double dpi = options_.LogPixelsY > 0 ? options_.LogPixelsY : 96;
  double size;
  if (logFont_.Height < 0)
    size = -double(logFont_.Height) * 72 / dpi;
  else
    size = FontEmSize() * 72 / dpi;
  size *= std::fabs(m22_) * RatioY();
  if (!std::isfinite(size) || size > 1e5) size = 1e5;
  // Bytes of the ANSI and symbol sets reach the canvas as they are (symbol text as Unicode).
  const int charset = logFont_.CharSet <= 2 ? 0 : logFont_.CharSet;
  canvas_->SetFont(name, style, size, charset);

  canvas_->SetHorizontalScaling(100 * WidthScale());
}

// ---- background and clip -----------------------------------------------------------------

bool TEMWParser::BeginTextClip(uint32_t options, const TRectL& rect, bool clipped) {
  // ETO_OPAQUE paints the record's rectangle with the background colour; the background mode
  // paints only the text's own cells (TextBackground).
  const bool paint = (options & ETO_OPAQUE) && rect.Right > rect.Left && rect.Bottom > rect.Top;
  if (paint) FillWith(backColor_);
  if (clipped) {
    // Inside the clip in force: the text's rectangle only narrows it.
    canvas_->GStateSave();
    canvas_->NewPath();
    canvas_->Rectangle(PX(rect.Left), PY(rect.Top), PX(rect.Right), PY(rect.Bottom));
    canvas_->Clip();
    if (paint)
      canvas_->Fill();
    else
      canvas_->NewPath();
    return true;
  }
  if (paint) {
    canvas_->NewPath();
    canvas_->Rectangle(PX(rect.Left), PY(rect.Top), PX(rect.Right), PY(rect.Bottom));
    canvas_->Fill();
  }
  return false;
}

void TEMWParser::EndTextClip() {
  canvas_->GStateRestore();
  textDirty_ = true;
}

void TEMWParser::TextBackground(double x, double y, double top, double width, double angle) {
  if (!opaqueBackground_ || !(width > 0)) return;
  // The cells from top (relative to the reference point) down by the cell height, turned with
  // the text about its reference point, as the preview paints them.
  const double h = FontCellHeight(), a = angle * kPi / 180, c = std::cos(a), s = std::sin(a);
  const double along[4] = {0, width, width, 0}, down[4] = {top, top, top + h, top + h};
  FillWith(backColor_);
  canvas_->NewPath();
  for (int i = 0; i < 4; ++i) {
    const double lx = x + along[i] * c + down[i] * s, ly = y - along[i] * s + down[i] * c;
    i == 0 ? MoveToL(lx, ly) : LineToL(lx, ly);
  }
  canvas_->ClosePath();
  canvas_->Fill();
}

// ---- EMR_EXTTEXTOUTA / EMR_EXTTEXTOUTW ---------------------------------------------------

void TEMWParser::DoExtTextOut(const TRecord& rec) {
  const bool wide = rec.Type == EMR_EXTTEXTOUTW;
  canvas_->TextFromBaseLine = false;
  const int32_t refX = rec.I32(36), refY = rec.I32(40);
  const uint32_t count = rec.U32(44), offString = rec.U32(48), options = rec.U32(52);
  const TRectL rect{rec.I32(56), rec.I32(60), rec.I32(64), rec.I32(68)};
  const uint32_t offDx = rec.U32(72);
  const bool glyphMode = options & ETO_GLYPH_INDEX;
  const double sign = dc_.ViewportOrgY > 0 && dc_.ViewportExtY < 0 ? -1 : 1;

  // Read the text first: a record whose text lies outside it draws nothing at all.
  std::u16string text;
  std::string bytes;
  if (count != 0) {
    TByteReader s = rec.R.At(offString, size_t(count) * (wide ? 2 : 1));
    if (wide) {
      text.resize(count);
      for (auto& c : text) c = s.U16LE();
    } else {
      bytes = std::string(s.Bytes(count));
    }
  }

  const bool symbolText =
      !glyphMode && logFont_.CharSet == 2 && IsMappedSymbolFace(logFont_.FaceName);
  const bool pushed = BeginTextClip(options, rect, (options & ETO_CLIPPED) && count != 0);
  // Under a turning world transform the text is shown through its matrix, so it turns too.
  auto show = [&] {
    SelectFontIfDirty();
    std::vector<double> advances;
    double width = 0;
    if (offDx != 0) {
      // With ETO_PDY the array holds a horizontal and a vertical advance per character.
      const size_t step = options & ETO_PDY ? 2 : 1;
      const size_t available = offDx < rec.R.Size() ? (rec.R.Size() - offDx) / 4 : 0;
      TByteReader dx = rec.R.At(offDx, available * 4);
      const double k = scaleX_ * RatioX() * std::fabs(m22_);
      size_t j = 0;
      for (uint32_t i = 0; i < count; ++i) {
        if (glyphMode)
          while (j < available && dx.At(j * 4, 4).I32LE() == 0) j += step;
        if (j >= available) throw Exception("EMF text: advances cut short");
        const int32_t d = dx.At(j * 4, 4).I32LE();
        j += step;
        width += d;
        advances.push_back(k * d);
      }
    }
    // Bytes in another charset's code page are shown as the characters they stand for.
    bool converted8 = false;
    if (!wide) {
      std::u16string converted = CharsetText(bytes);
      if (converted.size() == bytes.size()) {
        text = std::move(converted);
        converted8 = true;
      }
    }
    // Bytes of the ANSI set are Windows-1252 characters: shown as Unicode text, so a character
    // the face lacks comes from the face the font service falls back to.
    if (!wide && !converted8 && !symbolText && !glyphMode) {
      text = Win1252ToUtf16(bytes);
      converted8 = text.size() == bytes.size();
    }
    // A symbol face's codes are shown as the characters they stand for.
    if (symbolText) {
      if (!wide && !converted8) {
        text.clear();
        for (char b : bytes) text.push_back(char16_t(uint8_t(b)));
        converted8 = true;
      }
      text = FontText(text);
    }
    // Without advances the text is as wide as the face makes it.
    if (offDx == 0)
      width = wide || converted8 ? TextExtent(text) : TextExtent(Win1252ToUtf16(bytes));

    double x = refX, y = refY;
    const double esc = logFont_.Escapement;
    if (updateCP_) {
      x = curX_;
      y = curY_;
      const double along = horzAlign_ == 0 ? width : horzAlign_ == 2 ? -width : 0;
      if (esc == 0) {
        curX_ = int32_t(std::clamp(curX_ + along, -2e9, 2e9));
      } else {
        const double u = kPi * esc / 1800;
        curX_ = int32_t(std::clamp(curX_ + std::nearbyint(along * std::cos(u)), -2e9, 2e9));
        curY_ = int32_t(std::clamp(curY_ - std::nearbyint(along * std::sin(u)), -2e9, 2e9));
      }
    }
    if (esc == 0) {
      if (vertAlign_ == 1) canvas_->TextFromBaseLine = true;
      if (vertAlign_ == 2) y -= FontCellHeight();
      if (horzAlign_ == 1) x -= width / 2;
      if (horzAlign_ == 2) x -= width;
    } else if (horzAlign_ != 0 || vertAlign_ != 0) {
      const double d = horzAlign_ == 0 ? 0 : horzAlign_ == 1 ? width / 2 : width;
      const double v = vertAlign_ == 0 ? 0 : vertAlign_ == 1 ? FontAscent() : FontCellHeight();
      const double t = sign * kPi * esc / 1800;
      if (v == 0) {
        x -= d * std::cos(t);
        y += d * std::sin(t);
      } else {
        const double r = std::sqrt(d * d + v * v), b = std::asin(v / r);
        x -= r * std::cos(t - b);
        y += r * std::sin(t - b);
      }
    }
    const double angle = sign * esc / 10;
    TextBackground(x, y, esc == 0 && vertAlign_ == 1 ? -FontAscent() : 0, width, angle);
    FillWith(textColor_);
    const double px = PX(x), py = PY(y);
    canvas_->RightToLeft = (dc_.TextAlign & TA_RTLREADING) || (options & ETO_RTLREADING);
    if (wide && glyphMode) {
      std::vector<uint16_t> glyphs(text.begin(), text.end());
      canvas_->ExtGlyphTextOut(px, py, angle, glyphs, advances);
    } else if (wide || !text.empty()) {
      if (advances.empty())
        canvas_->WideTextOut(px, py, angle, text);
      else
        canvas_->ExtWideTextOut(px, py, angle, text, advances);
    } else {
      if (advances.empty())
        canvas_->TextOut(px, py, angle, bytes);
      else
        canvas_->ExtTextOut(px, py, angle, bytes, advances);
    }
  };
  if (count != 0) Skewed() ? DrawTurned(show) : show();
  if (pushed) EndTextClip();
}

// ---- EMR_SMALLTEXTOUT --------------------------------------------------------------------

void TEMWParser::DoSmallTextOut(const TRecord& rec) {
  const int32_t refX = rec.I32(8), refY = rec.I32(12);
  const uint32_t count = rec.U32(16), options = rec.U32(20);
  if (count == 0) return;
  const bool noRect = options & ETO_NO_RECT;
  bool smallChars = options & ETO_SMALL_CHARS;
  const size_t textAt = noRect ? 36 : 52;
  TByteReader s = rec.R.At(textAt, size_t(count) * (smallChars ? 1 : 2));
  std::u16string text;
  std::string bytes;
  if (smallChars) {
    bytes = std::string(s.Bytes(count));
    // Glyph indices are numbers, not characters of a code page.
    std::u16string converted = options & ETO_GLYPH_INDEX ? std::u16string() : CharsetText(bytes);
    if (converted.empty() && !(options & ETO_GLYPH_INDEX) && logFont_.CharSet == 2 &&
        IsMappedSymbolFace(logFont_.FaceName)) {
      for (char b : bytes) converted.push_back(char16_t(uint8_t(b)));
      converted = FontText(converted);
    }
    // Windows-1252 bytes go the way of Unicode text, falling back per character.
    if (converted.empty() && !(options & ETO_GLYPH_INDEX)) converted = Win1252ToUtf16(bytes);
    if (converted.size() == bytes.size()) {
      text = std::move(converted);
      smallChars = false;
    }
  } else {
    text.resize(count);
    for (auto& c : text) c = s.U16LE();
    if (!(options & ETO_GLYPH_INDEX)) text = FontText(text);
  }
  canvas_->SetCharacterSpacing(0);
  canvas_->TextFromBaseLine = false;
  const double angle = logFont_.Escapement / 10.0;
  double y = refY;
  auto alignY = [&] {
    if (vertAlign_ == 1) canvas_->TextFromBaseLine = true;
    if (vertAlign_ == 2) y -= FontCellHeight();
  };

  // Under a turning world transform the text turns with it, as for EMR_EXTTEXTOUT.
  auto turned = [&](const std::function<void()>& show) { Skewed() ? DrawTurned(show) : show(); };
  if (options & ETO_GLYPH_INDEX) {
    turned([&] {
      alignY();
      FillWith(textColor_);
      SelectFontIfDirty();
      std::vector<uint16_t> glyphs;
      if (smallChars)
        for (char c : bytes) glyphs.push_back(uint8_t(c));
      else
        glyphs.assign(text.begin(), text.end());
      canvas_->ExtGlyphTextOut(PX(refX), PY(y), angle, glyphs, {});
    });
    return;
  }

  bool pushed = false;
  if (!noRect) {
    const TRectL rect{rec.I32(36), rec.I32(40), rec.I32(44), rec.I32(48)};
    pushed = BeginTextClip(options, rect, options & ETO_CLIPPED);
  }
  turned([&] {
    alignY();
    SelectFontIfDirty();
    const double extent = TextExtent(smallChars ? Win1252ToUtf16(bytes) : text);
    double x = refX;
    if (horzAlign_ == 1) x -= extent / 2;
    if (horzAlign_ == 2) x -= extent;
    TextBackground(x, y, vertAlign_ == 1 ? -FontAscent() : 0, extent, angle);
    FillWith(textColor_);
    canvas_->RightToLeft = (dc_.TextAlign & TA_RTLREADING) || (options & ETO_RTLREADING);
    if (smallChars)
      canvas_->TextOut(PX(x), PY(y), angle, bytes);
    else
      canvas_->WideTextOut(PX(x), PY(y), angle, text);
  });
  if (pushed) EndTextClip();
}
