#pragma once
// The picture model: device-independent bitmaps, JPEG images and metafiles, and the picture
// holder that owns one of them. Media packages store and load these; the preview, the printer
// and the PDF writer draw them.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Exception.h"

// A colour in the platform's order: 0x00BBGGRR (red in the low byte).
using TColor = uint32_t;
inline TColor RGBColor(uint8_t r, uint8_t g, uint8_t b) {
  return TColor(r) | (TColor(g) << 8) | (TColor(b) << 16);
}
inline uint8_t ColorRed(TColor c) {
  return uint8_t(c);
}
inline uint8_t ColorGreen(TColor c) {
  return uint8_t(c >> 8);
}
inline uint8_t ColorBlue(TColor c) {
  return uint8_t(c >> 16);
}

// A picture that cannot be loaded or built: bad bytes, a size that does not fit.
class EInvalidGraphic : public Exception {
 public:
  using Exception::Exception;
};

// Decoded pictures are capped, so that a hostile header cannot ask for gigabytes.
constexpr int64_t kMaxPictureBytes = int64_t(256) << 20;

struct TRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

class TGraphic {
 public:
  virtual ~TGraphic() = default;
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  virtual std::unique_ptr<TGraphic> Clone() const = 0;
  bool Empty() const { return Width() <= 0 || Height() <= 0; }
};

enum class TPixelFormat { pf1bit, pf4bit, pf8bit, pf16bit, pf24bit, pf32bit };
int BitsPerPixel(TPixelFormat f);

// A device-independent bitmap. Rows are kept top row first, each padded to 4 bytes as a DIB's
// are. Pixel layouts: 1/4/8 bits are palette indexes (high bits first); 16 bits are 5-6-5
// (blue in the low bits); 24 bits are blue, green, red; 32 bits blue, green, red, unused.
class TBitmap : public TGraphic {
 public:
  TBitmap() = default;
  TBitmap(int width, int height, TPixelFormat format) { SetSize(width, height, format); }

  int Width() const override { return width_; }
  int Height() const override { return height_; }
  std::unique_ptr<TGraphic> Clone() const override { return std::make_unique<TBitmap>(*this); }

  TPixelFormat PixelFormat() const { return format_; }
  // Sets size and format; the pixels become zero. Throws EInvalidGraphic past kMaxPictureBytes.
  void SetSize(int width, int height, TPixelFormat format);
  // Converts the pixels: to 8 bits from 1 and 4 bits (indexes kept, palette kept); to 24 bits
  // from any format. Other conversions throw EInvalidGraphic.
  void SetPixelFormat(TPixelFormat format);

  size_t Stride() const { return stride_; }
  uint8_t* ScanLine(int row) { return pixels_.data() + size_t(row) * stride_; }
  const uint8_t* ScanLine(int row) const { return pixels_.data() + size_t(row) * stride_; }

  // The colour table of 1, 4 and 8-bit bitmaps (at most 2^bits entries).
  std::vector<TColor>& Palette() { return palette_; }
  const std::vector<TColor>& Palette() const { return palette_; }

  // The colour of one pixel, through the palette where there is one.
  TColor Pixel(int x, int y) const;

  bool Transparent = false;
  TColor TransparentColor = 0;

 private:
  int width_ = 0, height_ = 0;
  TPixelFormat format_ = TPixelFormat::pf24bit;
  size_t stride_ = 0;
  std::vector<uint8_t> pixels_;
  std::vector<TColor> palette_;
};

// A JPEG picture kept as its file bytes; decoded on demand.
class TJPEGImage : public TGraphic {
 public:
  // Reads the header; throws EInvalidGraphic when the bytes are not a JPEG libjpeg accepts.
  void LoadFromBytes(std::string bytes);
  const std::string& Bytes() const { return bytes_; }

  int Width() const override { return width_; }
  int Height() const override { return height_; }
  std::unique_ptr<TGraphic> Clone() const override { return std::make_unique<TJPEGImage>(*this); }

  // True when the picture has one colour component.
  bool IsGrayscale() const { return components_ == 1; }
  // Decode to an 8-bit gray bitmap instead of 24-bit colour.
  bool Grayscale = false;
  // Decodes the whole picture. Throws EInvalidGraphic with libjpeg's text.
  TBitmap Decode() const;

 private:
  std::string bytes_;
  int width_ = 0, height_ = 0, components_ = 0;
};

// A metafile kept in its file form: an enhanced metafile, or a Windows metafile with its
// placeable header. Width and Height are the display size in pixels, settable.
class TMetafile : public TGraphic {
 public:
  // Checks the header and reads the frame; throws EInvalidGraphic on anything else.
  void LoadFromBytes(std::string bytes);
  const std::string& Bytes() const { return bytes_; }
  bool Enhanced() const { return enhanced_; }
  // The picture frame in 0.01 mm, edges inclusive (a Windows metafile's from its placeable
  // header's box and units).
  TRect Frame() const { return frame_; }

  int Width() const override { return width_; }
  int Height() const override { return height_; }
  void SetWidth(int w) { width_ = w; }
  void SetHeight(int h) { height_ = h; }
  std::unique_ptr<TGraphic> Clone() const override { return std::make_unique<TMetafile>(*this); }

 private:
  std::string bytes_;
  bool enhanced_ = false;
  TRect frame_;
  int width_ = 0, height_ = 0;
};

// Holds one graphic (or none) and owns it.
class TPicture {
 public:
  TGraphic* Graphic() const { return graphic_.get(); }
  void SetGraphic(std::unique_ptr<TGraphic> g) { graphic_ = std::move(g); }
  void Clear() { graphic_.reset(); }
  TBitmap* Bitmap() const { return dynamic_cast<TBitmap*>(graphic_.get()); }
  TJPEGImage* JPEG() const { return dynamic_cast<TJPEGImage*>(graphic_.get()); }
  TMetafile* Metafile() const { return dynamic_cast<TMetafile*>(graphic_.get()); }
  int Width() const { return graphic_ ? graphic_->Width() : 0; }
  int Height() const { return graphic_ ? graphic_->Height() : 0; }

 private:
  std::unique_ptr<TGraphic> graphic_;
};

// A device-independent bitmap read from its BITMAPINFO (header and colour table) in info and
// its rows in bits; a packed DIB passes the same bytes for both, the rows following the colour
// table. Uncompressed 1, 4, 8, 24 and 32-bit layouts, 16-bit ones and 16 and 32-bit ones with
// channel masks (read as 24-bit) and run-length encoded 8 and 4-bit ones (read as 8-bit) are
// read; others give nothing. A damaged
// header, colour table or rows throw EReadError. bottomUp tells how the rows were stored.
std::optional<TBitmap> ReadDib(std::string_view info, std::string_view bits,
                               bool* bottomUp = nullptr);
std::optional<TBitmap> ReadPackedDib(std::string_view dib, bool* bottomUp = nullptr);

// One colour channel of a pixel with channel masks, scaled to 0..255.
uint8_t DibMaskChannel(uint32_t value, uint32_t mask);

// Windows' MulDiv: a * b / c in 64 bits, rounded half away from zero; -1 when c is 0.
int32_t MulDiv(int32_t a, int32_t b, int32_t c);
