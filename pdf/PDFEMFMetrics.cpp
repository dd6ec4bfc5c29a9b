// Text metrics of the metafile converter's logical font, from the font service's faces.
#include <algorithm>

#include "FontFace.h"
#include "FontService.h"
#include "PDFEMFParser.h"

namespace {

constexpr uint32_t kOS2 = 0x4F532F32;  // 'OS/2'
// The em height of a logical font of height 0, in logical units, as the canvases take it.
constexpr double kDefaultEm = 12;

uint8_t FaceStyle(const TEMWParser::TLogFont& f) {
  return uint8_t((f.Weight >= 600 ? fsBold : 0) | (f.Italic ? fsItalic : 0));
}

// A character that a font of the charset must carry: the test of whether a face serves it.
char32_t SampleOf(int charset) {
  switch (charset) {
    case 0xA1:  // Greek
      return U'\u03A9';
    case 0xCC:  // Russian
      return U'\u0416';
    case 0xEE:  // East Europe
      return U'\u0150';
    case 0xA2:  // Turkish
      return U'\u011F';
    case 0xBA:  // Baltic
      return U'\u0101';
    case 0xA3:  // Vietnamese
      return U'\u01A1';
    case 0xB1:  // Hebrew
      return U'\u05D0';
    case 0xB2:  // Arabic
      return U'\u0627';
    case 0xDE:  // Thai
      return U'\u0E01';
    case 0x80:  // Shift-JIS
      return U'\u3042';
    case 0x81:  // Hangeul
      return U'\uAC00';
    case 0x86:  // GB2312
    case 0x88:  // Big5
      return U'\u4E2D';
    default:
      return U'A';
  }
}

bool FaceSupportsCharset(std::string_view face, int charset) {
  TFontService& fs = TFontService::Instance();
  auto info = fs.Resolve(face, 0);
  if (!info) return false;
  if (charset == 0 || charset == 1) return true;
  try {
    auto f = fs.Load(*info);
    if (charset == 2) return f->Symbolic();
    return f->GlyphOf(SampleOf(charset)) != 0;
  } catch (const std::exception&) {
    return false;
  }
}

// The first installed face that serves a charset, in the order a user of the Windows faces
// would expect; empty when none does.
std::string FirstFace(int charset) {
  for (const char* face :
       {"Arial", "Times New Roman", "Courier New", TFontService::kFallbackFamily})
    if (FaceSupportsCharset(face, charset)) return face;
  return "";
}

}  // namespace

bool TEMWParser::FaceSupports(std::string_view face, int charset) {
  return FaceSupportsCharset(face, charset);
}

std::string TEMWParser::FirstFaceFor(int charset) {
  return FirstFace(charset);
}

// ---- metrics -----------------------------------------------------------------------------

std::shared_ptr<const TFont> TEMWParser::MetricsFont() const {
  const std::string key = logFont_.FaceName + "|" + std::to_string(FaceStyle(logFont_)) + "|" +
                          std::to_string(logFont_.Height);
  if (metricsFont_ && key == metricsKey_) return metricsFont_;
  auto face = TFontService::Instance().OpenFace(logFont_.FaceName, FaceStyle(logFont_));
  const TFontMetrics& m = face->Metrics();
  double em;
  if (logFont_.Height < 0) {
    em = -double(logFont_.Height);
  } else {
    // A positive height is the cell (ascent and descent); the em is that less the leading.
    em = logFont_.Height == 0
             ? kDefaultEm
             : double(logFont_.Height) * m.unitsPerEm / std::max(1, m.ascent + m.descent);
  }
  metricsFont_ = std::make_shared<const TFont>(face, em, FaceStyle(logFont_));
  metricsKey_ = key;
  return metricsFont_;
}

double TEMWParser::FontCellHeight() const {
  return MetricsFont()->Height();
}

double TEMWParser::FontAscent() const {
  return MetricsFont()->Ascent();
}

double TEMWParser::TextExtent(std::u16string_view text) const {
  return MetricsFont()->TextWidth(text);
}

double TEMWParser::FontEmSize() const {
  return MetricsFont()->Size();
}

double TEMWParser::FontAverageWidth() const {
  auto font = MetricsFont();
  const std::string_view os2 = font->Face().Table(kOS2);
  if (os2.size() < 4) return 0;
  const int avg = int16_t(uint16_t(uint8_t(os2[2]) << 8 | uint8_t(os2[3])));
  return avg > 0 ? avg * font->Size() / font->Face().Metrics().unitsPerEm : 0;
}
