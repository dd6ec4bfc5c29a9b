#pragma once
// Device-independent bitmaps in memory: the pictures that pages and metafiles carry. Rows are
// stored top-down with the DIB layout (each row padded to 4 bytes; 24 and 32 bits as
// blue-green-red(-x); indexed formats through a palette), so DIB records copy straight in.
#include <cstddef>
#include <cstdint>
#include <vector>

// A colour value as the platform packs it: red in the low byte, then green, then blue.
using TColor = uint32_t;

constexpr TColor RGBColor(uint8_t r, uint8_t g, uint8_t b) {
  return TColor(r) | (TColor(g) << 8) | (TColor(b) << 16);
}
constexpr uint8_t ColorRed(TColor c) {
  return uint8_t(c);
}
constexpr uint8_t ColorGreen(TColor c) {
  return uint8_t(c >> 8);
}
constexpr uint8_t ColorBlue(TColor c) {
  return uint8_t(c >> 16);
}

// Anything that can be drawn as a picture: a bitmap or a compressed picture.
class TGraphic {
 public:
  virtual ~TGraphic() = default;
  virtual int Width() const = 0;
  virtual int Height() const = 0;
};

enum class TPixelFormat { pf1bit, pf4bit, pf8bit, pf24bit, pf32bit };

class TBitmap : public TGraphic {
 public:
  // A new bitmap is all zero bytes; indexed formats get a gray ramp palette (1 bit: black,
  // white). Throws Exception for negative or oversized dimensions.
  TBitmap(int width, int height, TPixelFormat format);

  int Width() const override { return width_; }
  int Height() const override { return height_; }
  TPixelFormat PixelFormat() const { return format_; }
  int BitsPerPixel() const;
  int RowBytes() const { return rowBytes_; }

  uint8_t* ScanLine(int y) { return data_.data() + size_t(y) * size_t(rowBytes_); }
  const uint8_t* ScanLine(int y) const { return data_.data() + size_t(y) * size_t(rowBytes_); }

  // Palette of the indexed formats (2, 16 or 256 entries); empty for 24 and 32 bits.
  const std::vector<TColor>& Palette() const { return palette_; }
  void SetPaletteEntry(int index, TColor color);

  // The colour of a pixel, through the palette for indexed formats.
  TColor Pixel(int x, int y) const;
  // Sets a pixel: the colour for 24/32 bits, the palette index (low bits) for indexed ones.
  void SetPixel(int x, int y, uint32_t value);

 private:
  int width_;
  int height_;
  TPixelFormat format_;
  int rowBytes_;
  std::vector<TColor> palette_;
  std::vector<uint8_t> data_;
};
