/*
 * Allocates and addresses TBitmap pixels. The constructor checks the size, works out the padded
 * row stride and gives indexed formats a gray ramp palette. Pixel and SetPixel then find a pixel's
 * byte and bits in its row through ScanLine. Indexed reads go through the palette; 24 and 32-bit
 * pixels are unpacked from and packed into blue-green-red bytes.
 */
#include "Bitmap.h"

#include "Exception.h"

namespace {

// Bits per pixel of each format; a value outside the enum falls through to 24.
int FormatBits(TPixelFormat format) {
  switch (format) {
    case TPixelFormat::pf1bit:
      return 1;
    case TPixelFormat::pf4bit:
      return 4;
    case TPixelFormat::pf8bit:
      return 8;
    case TPixelFormat::pf24bit:
      return 24;
    case TPixelFormat::pf32bit:
      return 32;
  }
  return 24;
}

// Large enough for any page picture, small enough that a corrupt header cannot ask for more
// memory than a machine has.
constexpr int64_t kMaxPixels = int64_t(1) << 28;

}  // namespace

TBitmap::TBitmap(int width, int height, TPixelFormat format)
    : width_(width), height_(height), format_(format) {
  // The product is taken in 64 bits so that two large sides cannot overflow before the kMaxPixels
  // check.
  if (width < 0 || height < 0 || int64_t(width) * int64_t(height) > kMaxPixels)
    throw Exception("Bitmap: invalid size " + std::to_string(width) + " x " +
                    std::to_string(height));
  const int bits = FormatBits(format);
  // Each row is padded to whole 32-bit words. For example, 10 pixels of 4 bits are 40 bits, and
  // (40 + 31) / 32 * 4 gives 8 bytes.
  rowBytes_ = int((int64_t(width) * bits + 31) / 32 * 4);
  data_.assign(size_t(rowBytes_) * size_t(height), 0);
  if (bits <= 8) {
    const int n = 1 << bits;
    palette_.resize(size_t(n));
    for (int i = 0; i < n; ++i) {
      // Evenly spaced grays from black to white. With 4 bits, n is 16 and entry 5 is 5 * 255 / 15
      // = 85.
      const auto v = uint8_t(i * 255 / (n - 1));
      palette_[size_t(i)] = RGBColor(v, v, v);
    }
  }
}

int TBitmap::BitsPerPixel() const {
  return FormatBits(format_);
}

void TBitmap::SetPaletteEntry(int index, TColor color) {
  if (index < 0 || size_t(index) >= palette_.size())
    throw Exception("Bitmap: palette index out of range");
  palette_[size_t(index)] = color;
}

TColor TBitmap::Pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) throw Exception("Bitmap: pixel out of range");
  const uint8_t* row = ScanLine(y);
  switch (format_) {
    case TPixelFormat::pf1bit:
      // The leftmost pixel of each byte is its high bit. For x = 10 this reads byte 1, bit 7 - 2 =
      // 5.
      return palette_[(row[x >> 3] >> (7 - (x & 7))) & 1];
    case TPixelFormat::pf4bit:
      // An even x is the high nibble and an odd x the low one.
      return palette_[(row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15];
    case TPixelFormat::pf8bit:
      return palette_[row[x]];
    case TPixelFormat::pf24bit: {
      const uint8_t* p = row + size_t(x) * 3;
      return RGBColor(p[2], p[1], p[0]);
    }
    case TPixelFormat::pf32bit: {
      const uint8_t* p = row + size_t(x) * 4;
      // The fourth byte of a 32-bit pixel is never read.
      return RGBColor(p[2], p[1], p[0]);
    }
  }
  return 0;
}

void TBitmap::SetPixel(int x, int y, uint32_t value) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) throw Exception("Bitmap: pixel out of range");
  uint8_t* row = ScanLine(y);
  switch (format_) {
    case TPixelFormat::pf1bit: {
      const auto mask = uint8_t(0x80 >> (x & 7));
      row[x >> 3] = (value & 1) ? (row[x >> 3] | mask) : (row[x >> 3] & ~mask);
      break;
    }
    case TPixelFormat::pf4bit: {
      const int shift = (x & 1) ? 0 : 4;
      // Clears the pixel's nibble, then ORs in the low four bits of value, so the neighbouring
      // pixel keeps its nibble.
      row[x >> 1] = uint8_t((row[x >> 1] & ~(15 << shift)) | ((value & 15) << shift));
      break;
    }
    case TPixelFormat::pf8bit:
      row[x] = uint8_t(value);
      break;
    case TPixelFormat::pf24bit:
    case TPixelFormat::pf32bit: {
      // Only the three colour bytes are written; a 32-bit pixel's fourth byte keeps whatever it
      // held.
      uint8_t* p = row + size_t(x) * (format_ == TPixelFormat::pf24bit ? 3 : 4);
      p[0] = ColorBlue(value);
      p[1] = ColorGreen(value);
      p[2] = ColorRed(value);
      break;
    }
  }
}
