#pragma once
// A JPEG picture: the compressed bytes as they will go into a file, with the facts libjpeg
// reads from their header. Bitmaps become JPEG pictures through libjpeg's encoder.
#include <string>

#include "Bitmap.h"

class TJPEGImage : public TGraphic {
 public:
  TJPEGImage() = default;
  // Takes JPEG bytes; throws Exception with libjpeg's text when the header does not parse.
  void LoadFromBytes(std::string bytes);
  void LoadFromFile(const std::string& path);
  // Encodes a bitmap (any pixel format) as a colour JPEG at quality 1..100.
  void Assign(const TBitmap& bitmap, int quality);
  // Decodes into a 24-bit bitmap (gray and colour pictures; CMYK is refused by libjpeg).
  TBitmap ToBitmap() const;

  int Width() const override { return width_; }
  int Height() const override { return height_; }
  int Components() const { return components_; }
  bool Grayscale() const { return components_ == 1; }
  // CMYK data written by Adobe applications stores inverted components.
  bool AdobeInverted() const { return adobeInverted_; }
  const std::string& Data() const { return data_; }

 private:
  std::string data_;
  int width_ = 0;
  int height_ = 0;
  int components_ = 0;
  bool adobeInverted_ = false;
};
