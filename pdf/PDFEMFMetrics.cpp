// Text metrics of the metafile converter's logical font, from the font service's faces.
#include <algorithm>
#include <cmath>

#include "FontFace.h"
#include "FontService.h"
#include "PDFEMFParser.h"

namespace {

uint8_t FaceStyle(const TEMWParser::TLogFont& f) {
  return uint8_t((f.Weight >= 600 ? fsBold : 0) | (f.Italic ? fsItalic : 0));
}

}  // namespace

// ---- metrics -----------------------------------------------------------------------------

std::shared_ptr<const TFont> TEMWParser::MetricsFont() const {
  const std::string key = logFont_.FaceName + "|" + std::to_string(FaceStyle(logFont_)) + "|" +
                          std::to_string(logFont_.Height) + "|" + std::to_string(FontCharset());
  if (metricsFont_ && key == metricsKey_) return metricsFont_;
  // The face the page's PDF font resolves to as well: measured and drawn alike.
  auto face =
      TFontService::Instance().OpenFace(logFont_.FaceName, FaceStyle(logFont_), FontCharset());
  const TFontMetrics& m = face->Metrics();
  double em;
  if (logFont_.Height < 0) {
    em = -double(logFont_.Height);
  } else {
    // A positive height is the cell (ascent and descent); the em is that less the leading.
    em = logFont_.Height == 0
             ? kDefaultFontEm
             : double(logFont_.Height) * m.unitsPerEm / std::max(1, m.ascent + m.descent);
  }
  metricsFont_ = std::make_shared<const TFont>(face, em, FaceStyle(logFont_), logFont_.FaceName);
  metricsKey_ = key;
  return metricsFont_;
}

uint8_t TEMWParser::FontCharset() const {
  return TFontService::MatchCharset(logFont_.FaceName, logFont_.CharSet);
}

double TEMWParser::FontCellHeight() const {
  return MetricsFont()->Height();
}

double TEMWParser::FontAscent() const {
  return MetricsFont()->Ascent();
}

double TEMWParser::TextExtent(std::u16string_view text) const {
  return MetricsFont()->TextWidth(text) * WidthScale();
}

double TEMWParser::WidthScale() const {
  // A font of a given width is its face stretched by that over the face's average width.
  if (logFont_.Width == 0) return 1;
  const double natural = FontAverageWidth();
  const double scale = natural > 0 ? std::fabs(double(logFont_.Width)) / natural : 1;
  return std::isfinite(scale) && scale > 0 && scale <= 10 ? scale : 1;
}

double TEMWParser::FontEmSize() const {
  return MetricsFont()->Size();
}

double TEMWParser::FontAverageWidth() const {
  auto font = MetricsFont();
  const TFontMetrics& m = font->Face().Metrics();
  return m.averageWidth > 0 ? m.averageWidth * font->Size() / m.unitsPerEm : 0;
}
