/*
 * Draws simple diagrams on an in-memory pixel grid and turns them into picture objects. Every
 * drawing method goes through Plot, which drops pixels outside the canvas, so shapes may overhang
 * the edges. MakeBitmap8 copies palette indexes and a 256-entry palette into an 8-bit bitmap, and
 * MakeBitmap24 reorders 0xRRGGBB into blue, green, red bytes. MakeJpeg encodes with libjpeg into a
 * memory buffer and loads those bytes into a JPEG image.
 */
#include "Pictures.h"

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace {

// One font character: seven rows of five '0' or '1' cells, top row first, leftmost column first in
// each string.
struct Glyph {
  char ch;
  const char* rows[7];
};

// 5 by 7 capitals, digits and signs for axis labels.
const Glyph kGlyphs[] = {
    {'0', {"01110", "10001", "10011", "10101", "11001", "10001", "01110"}},
    {'1', {"00100", "01100", "00100", "00100", "00100", "00100", "01110"}},
    {'2', {"01110", "10001", "00001", "00010", "00100", "01000", "11111"}},
    {'3', {"11110", "00001", "00001", "01110", "00001", "00001", "11110"}},
    {'4', {"00010", "00110", "01010", "10010", "11111", "00010", "00010"}},
    {'5', {"11111", "10000", "11110", "00001", "00001", "10001", "01110"}},
    {'6', {"00110", "01000", "10000", "11110", "10001", "10001", "01110"}},
    {'7', {"11111", "00001", "00010", "00100", "01000", "01000", "01000"}},
    {'8', {"01110", "10001", "10001", "01110", "10001", "10001", "01110"}},
    {'9', {"01110", "10001", "10001", "01111", "00001", "00010", "01100"}},
    {'A', {"01110", "10001", "10001", "11111", "10001", "10001", "10001"}},
    {'B', {"11110", "10001", "10001", "11110", "10001", "10001", "11110"}},
    {'C', {"01110", "10001", "10000", "10000", "10000", "10001", "01110"}},
    {'D', {"11100", "10010", "10001", "10001", "10001", "10010", "11100"}},
    {'E', {"11111", "10000", "10000", "11110", "10000", "10000", "11111"}},
    {'F', {"11111", "10000", "10000", "11110", "10000", "10000", "10000"}},
    {'G', {"01110", "10001", "10000", "10111", "10001", "10001", "01111"}},
    {'H', {"10001", "10001", "10001", "11111", "10001", "10001", "10001"}},
    {'I', {"01110", "00100", "00100", "00100", "00100", "00100", "01110"}},
    {'J', {"00111", "00010", "00010", "00010", "00010", "10010", "01100"}},
    {'K', {"10001", "10010", "10100", "11000", "10100", "10010", "10001"}},
    {'L', {"10000", "10000", "10000", "10000", "10000", "10000", "11111"}},
    {'M', {"10001", "11011", "10101", "10101", "10001", "10001", "10001"}},
    {'N', {"10001", "10001", "11001", "10101", "10011", "10001", "10001"}},
    {'O', {"01110", "10001", "10001", "10001", "10001", "10001", "01110"}},
    {'P', {"11110", "10001", "10001", "11110", "10000", "10000", "10000"}},
    {'Q', {"01110", "10001", "10001", "10001", "10101", "10010", "01101"}},
    {'R', {"11110", "10001", "10001", "11110", "10100", "10010", "10001"}},
    {'S', {"01111", "10000", "10000", "01110", "00001", "00001", "11110"}},
    {'T', {"11111", "00100", "00100", "00100", "00100", "00100", "00100"}},
    {'U', {"10001", "10001", "10001", "10001", "10001", "10001", "01110"}},
    {'V', {"10001", "10001", "10001", "10001", "10001", "01010", "00100"}},
    {'W', {"10001", "10001", "10001", "10101", "10101", "10101", "01010"}},
    {'X', {"10001", "10001", "01010", "00100", "01010", "10001", "10001"}},
    {'Y', {"10001", "10001", "10001", "01010", "00100", "00100", "00100"}},
    {'Z', {"11111", "00001", "00010", "00100", "01000", "10000", "11111"}},
    {'-', {"00000", "00000", "00000", "11111", "00000", "00000", "00000"}},
    {'.', {"00000", "00000", "00000", "00000", "00000", "01100", "01100"}},
    {':', {"00000", "01100", "01100", "00000", "01100", "01100", "00000"}},
    {'/', {"00001", "00010", "00010", "00100", "01000", "01000", "10000"}},
    {'%', {"11001", "11010", "00010", "00100", "01000", "01011", "10011"}},
    {'(', {"00010", "00100", "01000", "01000", "01000", "00100", "00010"}},
    {')', {"01000", "00100", "00010", "00010", "00010", "00100", "01000"}},
};

// Lower-case letters fold to capitals, so text in either case renders; a linear search returns
// null for characters without a glyph.
const Glyph* FindGlyph(char c) {
  if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  for (const Glyph& g : kGlyphs)
    if (g.ch == c) return &g;
  return nullptr;
}

}  // namespace

// Bresenham's line: err tracks dx plus a negative dy, and comparing 2*err with dy and dx decides
// whether a step moves x, y or both. Each point gets a thickness-square; with half = thickness/2,
// thickness 3 covers offsets -1..1 and thickness 4 covers -2..1. Both endpoints are drawn, and a
// zero-length line plots a single square.
template <typename Pixel>
void TDemoCanvas<Pixel>::Line(int x0, int y0, int x1, int y1, Pixel c, int thickness) {
  const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
  const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  const int half = thickness / 2;
  for (;;) {
    for (int oy = -half; oy < thickness - half; ++oy)
      for (int ox = -half; ox < thickness - half; ++ox) Plot(x0 + ox, y0 + oy, c);
    if (x0 == x1 && y0 == y1) break;
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y0 += sy;
    }
  }
}

// Fills every point within distance r of the centre by testing x*x+y*y <= r*r over the bounding
// square; r of 0 plots only the centre.
template <typename Pixel>
void TDemoCanvas<Pixel>::Disc(int cx, int cy, int r, Pixel c) {
  for (int y = -r; y <= r; ++y)
    for (int x = -r; x <= r; ++x)
      if (x * x + y * y <= r * r) Plot(cx + x, cy + y, c);
}

// Draws a ring about two pixels wide: points whose squared distance d lies above (r-2)^2 and at
// most r^2, so for r = 5 d runs from 10 to 25.
template <typename Pixel>
void TDemoCanvas<Pixel>::Circle(int cx, int cy, int r, Pixel c) {
  for (int y = -r; y <= r; ++y)
    for (int x = -r; x <= r; ++x) {
      const int d = x * x + y * y;
      if (d <= r * r && d > (r - 2) * (r - 2)) Plot(cx + x, cy + y, c);
    }
}

// Each lit font cell becomes a scale-by-scale square, so a glyph covers 5*scale by 7*scale pixels
// with its top-left at (x, y).
template <typename Pixel>
void TDemoCanvas<Pixel>::Text(int x, int y, const std::string& text, Pixel c, int scale) {
  for (char ch : text) {
    if (const Glyph* g = FindGlyph(ch)) {
      for (int row = 0; row < 7; ++row)
        for (int col = 0; col < 5; ++col)
          if (g->rows[row][col] == '1')
            FillRect(x + col * scale, y + row * scale, x + (col + 1) * scale, y + (row + 1) * scale,
                     c);
    }
    // Advances six cells per character, leaving a one-cell gap; characters without a glyph, such
    // as a space, still advance and act as blanks.
    x += 6 * scale;
  }
}

// Explicit instantiations for both canvas types, needed because these member definitions are not
// in the header.
template class TDemoCanvas<uint8_t>;
template class TDemoCanvas<uint32_t>;

std::unique_ptr<TGraphic> MakeBitmap8(const TCanvas8& canvas,
                                      const std::vector<uint32_t>& palette) {
  auto bitmap = std::make_unique<TBitmap>(canvas.Width(), canvas.Height(), TPixelFormat::pf8bit);
  // The palette is rebuilt with exactly 256 entries: indexes beyond the supplied list map to
  // black, and entries past 256 are ignored.
  bitmap->Palette().clear();
  for (size_t i = 0; i < 256; ++i) {
    const uint32_t c = i < palette.size() ? palette[i] : 0;
    bitmap->Palette().push_back(RGBColor(uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)));
  }
  for (int y = 0; y < canvas.Height(); ++y) {
    uint8_t* row = bitmap->ScanLine(y);
    for (int x = 0; x < canvas.Width(); ++x) row[x] = canvas.At(x, y);
  }
  return bitmap;
}

std::unique_ptr<TGraphic> MakeBitmap24(const TCanvas24& canvas) {
  auto bitmap = std::make_unique<TBitmap>(canvas.Width(), canvas.Height(), TPixelFormat::pf24bit);
  for (int y = 0; y < canvas.Height(); ++y) {
    uint8_t* row = bitmap->ScanLine(y);
    for (int x = 0; x < canvas.Width(); ++x) {
      const uint32_t c = canvas.At(x, y);
      row[3 * x] = uint8_t(c);            // blue
      row[3 * x + 1] = uint8_t(c >> 8);   // green
      row[3 * x + 2] = uint8_t(c >> 16);  // red
    }
  }
  return bitmap;
}

namespace {

// libjpeg reports errors through a callback that must not return.
[[noreturn]] void JpegFail(j_common_ptr info) {
  char message[JMSG_LENGTH_MAX];
  (*info->err->format_message)(info, message);
  // Throwing unwinds out of the libjpeg call, and the deleter and buffer owner in MakeJpeg then
  // release the compressor and the output buffer.
  throw std::runtime_error(std::string("JPEG encoding: ") + message);
}

// Destroys the libjpeg compressor state before deleting the struct, which MakeJpeg allocates with
// new.
struct CompressDeleter {
  void operator()(jpeg_compress_struct* c) const {
    jpeg_destroy_compress(c);
    delete c;
  }
};

}  // namespace

std::unique_ptr<TGraphic> MakeJpeg(const TCanvas24& canvas, bool grayscale, int quality) {
  // info->err points at err, and err is declared before info, so it is destroyed after info.
  jpeg_error_mgr err;
  std::unique_ptr<jpeg_compress_struct, CompressDeleter> info(new jpeg_compress_struct{});
  info->err = jpeg_std_error(&err);
  // Replaces libjpeg's default error exit with one that throws.
  err.error_exit = JpegFail;
  jpeg_create_compress(info.get());
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // libjpeg allocates and grows buffer itself and stores the encoded length in size.
  jpeg_mem_dest(info.get(), &buffer, &size);
  info->image_width = JDIMENSION(canvas.Width());
  info->image_height = JDIMENSION(canvas.Height());
  info->input_components = grayscale ? 1 : 3;
  info->in_color_space = grayscale ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(info.get());
  jpeg_set_quality(info.get(), quality, TRUE);
  // The memory destination's buffer belongs to us, also when encoding fails midway.
  struct BufferOwner {
    // A reference, so the destructor frees whatever buffer finally points to, including a buffer
    // libjpeg has reallocated.
    unsigned char*& buffer;
    ~BufferOwner() { std::free(buffer); }
  } owner{buffer};
  jpeg_start_compress(info.get(), TRUE);
  // Sized for three bytes per pixel so it serves both modes; grayscale uses only the first Width
  // bytes.
  std::vector<unsigned char> row(size_t(canvas.Width()) * 3);
  while (info->next_scanline < info->image_height) {
    const int y = int(info->next_scanline);
    for (int x = 0; x < canvas.Width(); ++x) {
      const uint32_t c = canvas.At(x, y);
      const unsigned r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
      if (grayscale) {
        // Weighted sum whose weights total 1000, so white 0xFFFFFF gives 255 and pure red 0xFF0000
        // gives 255*299/1000 = 76.
        row[size_t(x)] = (unsigned char)((r * 299 + g * 587 + b * 114) / 1000);
      } else {
        row[size_t(x) * 3] = (unsigned char)r;
        row[size_t(x) * 3 + 1] = (unsigned char)g;
        row[size_t(x) * 3 + 2] = (unsigned char)b;
      }
    }
    JSAMPROW rows[1] = {row.data()};
    // Each call writes one row and advances next_scanline, which ends the loop after the last row.
    jpeg_write_scanlines(info.get(), rows, 1);
  }
  jpeg_finish_compress(info.get());
  auto jpeg = std::make_unique<TJPEGImage>();
  // The encoded bytes are copied into a string here; owner frees the libjpeg buffer when the
  // function returns.
  jpeg->LoadFromBytes(std::string(reinterpret_cast<const char*>(buffer), size));
  return jpeg;
}
