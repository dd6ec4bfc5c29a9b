#pragma once
// Pictures for the demo resource pool: small drawn diagrams as 8-bit and 24-bit bitmaps and
// photographs made from smooth fields as JPEG.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Graphics.h"

// A drawing surface of palette indexes (8-bit) or of 0xRRGGBB colours (24-bit).
template <typename Pixel>
class TDemoCanvas {
 public:
  TDemoCanvas(int w, int h, Pixel background) : w_(w), h_(h), px_(size_t(w) * h, background) {}
  int Width() const { return w_; }
  int Height() const { return h_; }
  Pixel At(int x, int y) const { return px_[size_t(y) * w_ + x]; }
  void Plot(int x, int y, Pixel c) {
    if (x >= 0 && y >= 0 && x < w_ && y < h_) px_[size_t(y) * w_ + x] = c;
  }
  void FillRect(int x0, int y0, int x1, int y1, Pixel c) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) Plot(x, y, c);
  }
  void Line(int x0, int y0, int x1, int y1, Pixel c, int thickness = 1);
  void Disc(int cx, int cy, int r, Pixel c);
  void Circle(int cx, int cy, int r, Pixel c);
  // Writes digits, capital letters and a few signs in a 5 by 7 font at the given scale.
  void Text(int x, int y, const std::string& text, Pixel c, int scale = 1);

 private:
  int w_, h_;
  std::vector<Pixel> px_;
};

using TCanvas8 = TDemoCanvas<uint8_t>;
using TCanvas24 = TDemoCanvas<uint32_t>;

// The pictures of a canvas in the forms the resource pool stores: an 8-bit bitmap with its
// palette (up to 256 colours 0xRRGGBB), a 24-bit bitmap, a JPEG.
std::unique_ptr<TGraphic> MakeBitmap8(const TCanvas8& canvas, const std::vector<uint32_t>& palette);
std::unique_ptr<TGraphic> MakeBitmap24(const TCanvas24& canvas);
std::unique_ptr<TGraphic> MakeJpeg(const TCanvas24& canvas, bool grayscale, int quality = 85);
