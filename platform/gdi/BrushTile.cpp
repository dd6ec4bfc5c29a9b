#include "BrushTile.h"

#include <algorithm>
#include <string>

#include "ByteReader.h"
#include "EmfFormat.h"

namespace {

// The hatches' 8 x 8 cells, a byte per row from the top, the high bit leftmost: one line of
// pixels every eight, across, down and along both diagonals.
constexpr uint8_t kHatches[6][8] = {
    {0, 0, 0, 0, 0, 0, 0, 0xFF},                       // HS_HORIZONTAL
    {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01},  // HS_VERTICAL
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},  // HS_FDIAGONAL, top left to bottom right
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},  // HS_BDIAGONAL, bottom left to top right
    {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0xFF},  // HS_CROSS
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},  // HS_DIAGCROSS
};

void Put(TBitmap& tile, int x, int y, TColor c, bool painted) {
  uint8_t* p = tile.ScanLine(y) + 4 * size_t(x);
  p[0] = ColorBlue(c);
  p[1] = ColorGreen(c);
  p[2] = ColorRed(c);
  p[3] = painted ? 255 : 0;
}

// One-bit pixels as stored: the palette index, not its colour.
bool Bit(const TBitmap& b, int x, int y) {
  return (b.ScanLine(y)[x / 8] >> (7 - x % 8)) & 1;
}

}  // namespace

bool TiledBrush(const TLogBrush& brush) {
  return brush.style == BS_HATCHED || ((brush.style == BS_PATTERN || brush.style == BS_DIBPATTERN ||
                                        brush.style == BS_DIBPATTERNPT) &&
                                       brush.pattern && !brush.pattern->Empty());
}

std::optional<TBitmap> BrushTile(const TLogBrush& brush, TColor text, TColor background,
                                 int32_t bkMode) {
  if (!TiledBrush(brush)) return std::nullopt;
  if (brush.style == BS_HATCHED) {
    const uint8_t* rows = kHatches[brush.hatch < 6 ? brush.hatch : HS_HORIZONTAL];
    TBitmap tile(8, 8, TPixelFormat::pf32bit);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        const bool line = (rows[y] >> (7 - x)) & 1;
        Put(tile, x, y, line ? brush.color : background, line || bkMode == OPAQUE);
      }
    return tile;
  }
  const TBitmap& pattern = *brush.pattern;
  const bool mono = brush.style == BS_PATTERN && pattern.PixelFormat() == TPixelFormat::pf1bit;
  TBitmap tile(pattern.Width(), pattern.Height(), TPixelFormat::pf32bit);
  for (int y = 0; y < pattern.Height(); ++y)
    for (int x = 0; x < pattern.Width(); ++x)
      Put(tile, x, y,
          mono ? (Bit(pattern, x, y) ? background : text) : pattern.Pixel(x, y) & 0xFFFFFF, true);
  return tile;
}

std::optional<TBitmap> ReadBrushDib(std::string_view info, std::string_view bits, uint32_t usage) {
  if (usage == DIB_RGB_COLORS) return ReadDib(info, bits);
  // Palette indexes: the header with a colour table of grey steps in their place.
  TByteReader r(info, "brush bitmap");
  const uint32_t headerSize = r.U32LE();
  if (headerSize < 40 || headerSize > info.size()) r.Fail("brush bitmap header size");
  r.Skip(10);
  const uint16_t bpp = r.U16LE();
  std::string own(info.substr(0, headerSize));
  if (bpp <= 8) {
    const uint32_t colours = 1u << bpp;
    own.replace(32, 4, std::string{char(colours), char(colours >> 8), 0, 0});
    for (uint32_t i = 0; i < colours; ++i) {
      const char level = char(colours == 1 ? 0 : i * 255 / (colours - 1));
      own += std::string{level, level, level, 0};
    }
  }
  return ReadDib(own, bits);
}

std::optional<TBitmap> ReadPackedBrushDib(std::string_view dib, uint32_t usage) {
  if (usage == DIB_RGB_COLORS) return ReadPackedDib(dib);
  // A table of 16-bit palette indexes between the header and the rows.
  TByteReader r(dib, "brush bitmap");
  const uint32_t headerSize = r.U32LE();
  if (headerSize < 40 || headerSize > dib.size()) r.Fail("brush bitmap header size");
  r.Skip(10);
  const uint16_t bpp = r.U16LE();
  r.Skip(16);
  const uint32_t used = r.U32LE();
  const uint64_t entries = bpp > 8 ? 0 : used ? std::min<uint64_t>(used, 1u << bpp) : 1u << bpp;
  const uint64_t rows = headerSize + entries * 2;
  if (rows > dib.size()) r.Fail("brush bitmap colour table past the record");
  return ReadBrushDib(dib.substr(0, headerSize), dib.substr(size_t(rows)), usage);
}
