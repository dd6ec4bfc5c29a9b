#pragma once
// libjpeg for the PDF writer: the facts of a JPEG header that decide its colour space, and
// the encoding of bitmaps at a chosen quality.
#include <string>
#include <string_view>

#include "Graphics.h"

struct TJPEGInfo {
  int Width = 0;
  int Height = 0;
  int Components = 0;
  // CMYK data written by Adobe applications stores inverted components.
  bool AdobeInverted = false;
};

// Throws EInvalidGraphic with libjpeg's text when the header does not parse.
TJPEGInfo ReadJPEGInfo(std::string_view bytes);
// The samples of a four-component (CMYK or YCCK) JPEG as CMYK, four bytes a pixel, rows top
// down, as stored (Adobe's inverted samples stay inverted). Throws EInvalidGraphic.
std::string DecodeJPEGCMYK(std::string_view bytes);
// A colour JPEG of any bitmap at quality 1..100.
std::string EncodeJPEG(const TBitmap& bitmap, int quality);
