// The metafile converter's bitmap records: the record's device-independent bitmap is rebuilt
// from its bytes (every offset and size checked against the record), added to the document's
// images and placed on the canvas.
#include <algorithm>
#include <cmath>
#include <optional>

#include "Canvas.h"
#include "EmfFormat.h"
#include "Exception.h"
#include "Graphics.h"
#include "MetafilePlay.h"
#include "PDFCanvas.h"
#include "PDFEMFParser.h"
#include "PDFImages.h"
#include "PDFMisc.h"
#include "RasterOp3.h"

namespace {

constexpr uint32_t kAcceptedRops[] = {SRCCOPY,  BLACKNESS, 0x550009, 0xC000CA, 0xBB0226,
                                      0x330008, 0x1100A6,  0xF00021, 0xFB0A09, 0x8800C6,
                                      0x440328, 0x660046,  0xEE0086, WHITENESS};

bool Accepted(uint32_t rop) {
  return std::find(std::begin(kAcceptedRops), std::end(kAcceptedRops), rop) !=
         std::end(kAcceptedRops);
}

struct TDIBRef {
  uint32_t OffBmi, CbBmi, OffBits, CbBits, Usage;
};

// The platform's default palette, for colour tables of palette indexes (DIB_PAL_COLORS).
TColor DefaultPaletteEntry(unsigned i) {
  static const TColor kColors[20] = {
      RGBColor(0, 0, 0),       RGBColor(128, 0, 0),     RGBColor(0, 128, 0),
      RGBColor(128, 128, 0),   RGBColor(0, 0, 128),     RGBColor(128, 0, 128),
      RGBColor(0, 128, 128),   RGBColor(192, 192, 192), RGBColor(192, 220, 192),
      RGBColor(166, 202, 240), RGBColor(255, 251, 240), RGBColor(160, 160, 164),
      RGBColor(128, 128, 128), RGBColor(255, 0, 0),     RGBColor(0, 255, 0),
      RGBColor(255, 255, 0),   RGBColor(0, 0, 255),     RGBColor(255, 0, 255),
      RGBColor(0, 255, 255),   RGBColor(255, 255, 255)};
  return kColors[i % 20];
}

// Rebuilds the bitmap of a record: BITMAPINFO at OffBmi, bits at OffBits, both from the start
// of the record. Uncompressed DIBs of 1, 4, 8, 16, 24 and 32 bits; 16 and 32 bits with masks.
// rows, when not negative, limits the scan lines present in the bits. The bitmap keeps its top
// row first; bottomUp tells how the record stored them.
TBitmap ReadDIB(const TByteReader& record, const TDIBRef& ref, int64_t rows = -1,
                bool* bottomUpOut = nullptr) {
  TByteReader info = record.At(ref.OffBmi, ref.CbBmi);
  const uint32_t headerSize = info.U32LE();
  const int32_t width = info.I32LE(), height = info.I32LE();
  info.U16LE();  // planes
  const uint16_t bits = info.U16LE();
  const uint32_t compression = info.U32LE();
  info.Skip(12);
  const uint32_t clrUsed = info.U32LE();
  if (headerSize < 40 || headerSize > ref.CbBmi) throw Exception("EMF bitmap: header size");
  if (width <= 0 || height == 0 || height == INT32_MIN) throw Exception("EMF bitmap: size");
  const bool masks = compression == 3 && (bits == 16 || bits == 32);
  const bool rle = (compression == 1 && bits == 8) || (compression == 2 && bits == 4);
  if (compression != 0 && !masks && !rle)
    throw Exception("EMF bitmap: compressed bitmaps unsupported");
  int64_t h = std::abs(int64_t(height));
  if (rows >= 0) h = std::min(h, rows);
  if (h == 0) throw Exception("EMF bitmap: no scan lines");
  const bool bottomUp = height > 0;
  if (bottomUpOut) *bottomUpOut = bottomUp;
  const size_t stride = (size_t(width) * bits + 31) / 32 * 4;
  TByteReader pixels = record.At(ref.OffBits, ref.CbBits);
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    throw Exception("EMF bitmap: bit count");
  if (rle) {
    // Run-length encoded rows (mask pictures carry them) through the picture model's reader.
    std::optional<TBitmap> decoded =
        ReadDib(record.At(ref.OffBmi, ref.CbBmi).Bytes(ref.CbBmi), pixels.Bytes(pixels.Size()));
    if (!decoded) throw Exception("EMF bitmap: run-length encoding");
    return std::move(*decoded);
  }
  if (stride > pixels.Size() / size_t(h)) throw Exception("EMF bitmap: bits cut short");

  info.Seek(headerSize);
  uint32_t rMask = 0x7C00, gMask = 0x03E0, bMask = 0x001F;
  if (bits == 32) rMask = 0xFF0000, gMask = 0xFF00, bMask = 0xFF;
  if (masks) {
    // The masks follow a 40-byte header; larger headers carry them inside.
    TByteReader m = info.At(40, 12);
    rMask = m.U32LE();
    gMask = m.U32LE();
    bMask = m.U32LE();
    if (headerSize == 40) info.Skip(12);
  }

  const int w = width, hh = int(h);
  if (bits <= 8) {
    const TPixelFormat f = bits == 1   ? TPixelFormat::pf1bit
                           : bits == 4 ? TPixelFormat::pf4bit
                                       : TPixelFormat::pf8bit;
    TBitmap b(w, hh, f);
    const uint32_t maxColors = 1u << bits;
    const uint32_t colors = clrUsed == 0 ? maxColors : std::min(clrUsed, maxColors);
    for (uint32_t i = 0; i < colors; ++i) {
      if (ref.Usage == 1) {  // DIB_PAL_COLORS: 16-bit indexes into the palette
        if (info.Remaining() < 2) break;
        b.Palette().push_back(DefaultPaletteEntry(info.U16LE()));
      } else {
        if (info.Remaining() < 4) break;
        const uint8_t blue = info.U8(), green = info.U8(), red = info.U8();
        info.U8();
        b.Palette().push_back(RGBColor(red, green, blue));
      }
    }
    while (b.Palette().size() < maxColors) b.Palette().push_back(0);
    for (int y = 0; y < hh; ++y) {
      const size_t src = size_t(bottomUp ? hh - 1 - y : y) * stride;
      const std::string_view row = pixels.At(src, stride).Bytes(stride);
      std::copy(row.begin(), row.end(), b.ScanLine(y));
    }
    return b;
  }
  TBitmap b(w, hh, TPixelFormat::pf24bit);
  for (int y = 0; y < hh; ++y) {
    TByteReader row = pixels.At(size_t(bottomUp ? hh - 1 - y : y) * stride, stride);
    uint8_t* d = b.ScanLine(y);
    for (int x = 0; x < w; ++x) {
      uint8_t r, g, bl;
      if (bits == 24) {
        bl = row.U8();
        g = row.U8();
        r = row.U8();
      } else {
        const uint32_t v = bits == 16 ? row.U16LE() : row.U32LE();
        r = DibMaskChannel(v, rMask);
        g = DibMaskChannel(v, gMask);
        bl = DibMaskChannel(v, bMask);
      }
      d[3 * x] = bl;
      d[3 * x + 1] = g;
      d[3 * x + 2] = r;
    }
  }
  return b;
}

uint32_t RawPixel(const TBitmap& b, int x, int y) {
  const uint8_t* row = b.ScanLine(y);
  switch (b.PixelFormat()) {
    case TPixelFormat::pf1bit:
      return (row[x / 8] >> (7 - x % 8)) & 1;
    case TPixelFormat::pf4bit:
      return (row[x / 2] >> (x % 2 ? 0 : 4)) & 15;
    case TPixelFormat::pf8bit:
      return row[x];
    default:
      return uint32_t(row[3 * x]) | uint32_t(row[3 * x + 1]) << 8 | uint32_t(row[3 * x + 2]) << 16;
  }
}

void SetRawPixel(TBitmap& b, int x, int y, uint32_t v) {
  uint8_t* row = b.ScanLine(y);
  switch (b.PixelFormat()) {
    case TPixelFormat::pf1bit: {
      const uint8_t bit = uint8_t(0x80 >> (x % 8));
      row[x / 8] = v ? uint8_t(row[x / 8] | bit) : uint8_t(row[x / 8] & ~bit);
      break;
    }
    case TPixelFormat::pf4bit:
      row[x / 2] = x % 2 ? uint8_t((row[x / 2] & 0xF0) | (v & 15))
                         : uint8_t((row[x / 2] & 0x0F) | ((v & 15) << 4));
      break;
    case TPixelFormat::pf8bit:
      row[x] = uint8_t(v);
      break;
    default:
      row[3 * x] = uint8_t(v);
      row[3 * x + 1] = uint8_t(v >> 8);
      row[3 * x + 2] = uint8_t(v >> 16);
      break;
  }
}

// The part (x0, y0, w, h) of a bitmap, clipped to it, optionally mirrored; same format.
TBitmap Part(const TBitmap& src, int64_t x0, int64_t y0, int64_t w, int64_t h, bool flipX = false,
             bool flipY = false) {
  const int64_t left = std::max<int64_t>(0, x0), top = std::max<int64_t>(0, y0);
  const int64_t right = std::min<int64_t>(src.Width(), x0 + w);
  const int64_t bottom = std::min<int64_t>(src.Height(), y0 + h);
  if (right <= left || bottom <= top) throw Exception("EMF bitmap: source outside the bitmap");
  if (left == 0 && top == 0 && right == src.Width() && bottom == src.Height() && !flipX && !flipY)
    return src;
  const int cw = int(right - left), ch = int(bottom - top);
  TBitmap out(cw, ch, src.PixelFormat());
  out.Palette() = src.Palette();
  for (int y = 0; y < ch; ++y)
    for (int x = 0; x < cw; ++x)
      SetRawPixel(
          out, x, y,
          RawPixel(src, int(left) + (flipX ? cw - 1 - x : x), int(top) + (flipY ? ch - 1 - y : y)));
  return out;
}

}  // namespace

namespace {

int AddBitmap(TPDFImages* images, const TBitmap& b, bool jpeg) {
  if (!images) throw Exception("No image collection");
  const TPDFImageKind kind = b.PixelFormat() == TPixelFormat::pf1bit ? ikCCITT4
                             : jpeg                                  ? ikJPEG
                                                                     : ikFlate;
  return images->AddImage(b, kind);
}

TDIBRef SourceAt(const TByteReader& r, size_t usage, size_t offBmi) {
  auto u32 = [&](size_t o) { return r.At(o, 4).U32LE(); };
  return {u32(offBmi), u32(offBmi + 4), u32(offBmi + 8), u32(offBmi + 12), u32(usage)};
}

}  // namespace

TEMWParser::TPlace TEMWParser::BlitPlace(const TRecord& rec, bool inclusive) {
  TPlace at;
  at.Inclusive = inclusive;
  for (int i = 0; i < 4; ++i) at.Bounds[i] = rec.I32(8 + 4 * size_t(i));
  at.X = rec.I32(24);
  at.Y = rec.I32(28);
  at.Cx = rec.I32(32);
  at.Cy = rec.I32(36);
  return at;
}

void TEMWParser::Place(int image, const TPlace& at) {
  if (at.ByBounds && !Skewed()) {
    const int32_t l = at.Bounds[0], t = at.Bounds[1], r = at.Bounds[2], b = at.Bounds[3];
    const double extra = at.Inclusive ? 1 : 0;
    canvas_->ShowImage(image, PosX(l), PosY(t), LenX(double(r) - l + extra),
                       LenY(double(b) - t + extra), 0);
    return;
  }
  // The bounds only hold a turned picture's box: place it by its destination, turned.
  PlaceByDestination(image, at.X, at.Y, at.Cx, at.Cy);
}

void TEMWParser::PlaceByBounds(int image, const TRecord& rec, bool inclusive) {
  Place(image, BlitPlace(rec, inclusive));
}

void TEMWParser::PlaceByDestination(int image, double x, double y, double cx, double cy) {
  DrawTurned([&] {
    // The extents on the page, signed: a negative one (from the record, the world transform or
    // the mapping) runs from the destination point back, the picture mirrored with its first
    // column or row still at the point, as a device context draws it.
    const double w = Clamp(PX(x + cx) - PX(x)), h = Clamp(PY(y + cy) - PY(y));
    canvas_->ShowImage(image, PX(x), PY(y), w, h, 0);
  });
}

void TEMWParser::ShowWithAlpha(const TBitmap& picture, const std::vector<uint8_t>& alpha,
                               const TPlace& at) {
  const bool opaque = std::all_of(alpha.begin(), alpha.end(), [](uint8_t a) { return a == 255; });
  if (std::all_of(alpha.begin(), alpha.end(), [](uint8_t a) { return a == 0; })) return;
  if (!images_) throw Exception("No image collection");
  const TPDFImageKind kind = options_.ColorImagesAsJPEG ? ikJPEG : ikFlate;
  Place(opaque ? AddBitmap(images_, picture, options_.ColorImagesAsJPEG)
               : images_->AddImage(picture, kind, alpha),
        at);
}

void TEMWParser::RasterOp(const TBitmap& part, uint32_t rop, const TPlace& at) {
  const int w = part.Width(), h = part.Height();
  const bool same = raster_.Active && raster_.Width == w && raster_.Height == h &&
                    std::equal(at.Bounds, at.Bounds + 4, raster_.At.Bounds) &&
                    raster_.At.X == at.X && raster_.At.Y == at.Y && raster_.At.Cx == at.Cx &&
                    raster_.At.Cy == at.Cy && raster_.At.ByBounds == at.ByBounds;
  if (!same) {
    FlushRaster();
    if (rop == SRCCOPY) {
      Place(AddBitmap(images_, part, options_.ColorImagesAsJPEG), at);
      return;
    }
    raster_.Active = true;
    raster_.At = at;
    raster_.Width = w;
    raster_.Height = h;
    raster_.OverBlack.assign(size_t(w) * size_t(h) * 3, 0);
    raster_.OverWhite.assign(size_t(w) * size_t(h) * 3, 255);
  }
  const TColor pattern = ResolveColor(brushColor_);
  const TRop3 op[3] = {{Rop3Code(rop), uint8_t(ColorRed(pattern))},
                       {Rop3Code(rop), uint8_t(ColorGreen(pattern))},
                       {Rop3Code(rop), uint8_t(ColorBlue(pattern))}};
  size_t i = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const TColor c = part.Pixel(x, y);
      const uint8_t src[3] = {uint8_t(ColorRed(c)), uint8_t(ColorGreen(c)), uint8_t(ColorBlue(c))};
      for (int k = 0; k < 3; ++k, ++i) {
        raster_.OverBlack[i] = op[k](src[k], raster_.OverBlack[i]);
        raster_.OverWhite[i] = op[k](src[k], raster_.OverWhite[i]);
      }
    }
}

void TEMWParser::FlushRaster() {
  if (!raster_.Active) return;
  raster_.Active = false;
  const int w = raster_.Width, h = raster_.Height;
  TBitmap picture(w, h, TPixelFormat::pf24bit);
  std::vector<uint8_t> alpha(size_t(w) * size_t(h), 255);
  size_t i = 0;
  for (int y = 0; y < h; ++y) {
    uint8_t* row = picture.ScanLine(y);
    for (int x = 0; x < w; ++x, i += 3) {
      const uint8_t* black = &raster_.OverBlack[i];
      const uint8_t* white = &raster_.OverWhite[i];
      // Kept over black and over white: the destination itself shows.
      if (black[0] == 0 && black[1] == 0 && black[2] == 0 && white[0] == 255 && white[1] == 255 &&
          white[2] == 255)
        alpha[size_t(y) * size_t(w) + size_t(x)] = 0;
      // What the operations leave on white paper, as a printer would have it.
      row[3 * x] = white[2];
      row[3 * x + 1] = white[1];
      row[3 * x + 2] = white[0];
    }
  }
  std::vector<uint8_t>().swap(raster_.OverBlack);
  std::vector<uint8_t>().swap(raster_.OverWhite);
  ShowWithAlpha(picture, alpha, raster_.At);
}

void TEMWParser::FillDestination(const TRecord& rec, std::optional<uint32_t> color) {
  const int32_t x = rec.I32(24), y = rec.I32(28), cx = rec.I32(32), cy = rec.I32(36);
  if (color)
    FillWith(*color);
  else
    PrepareFill();
  canvas_->NewPath();
  canvas_->Rectangle(PX(x), PY(y), PX(double(x) + cx), PY(double(y) + cy));
  canvas_->Fill();
}

// EMR_BITBLT: bounds 8, xDest 24, yDest 28, cxDest 32, cyDest 36, rop 40, xSrc 44, ySrc 48,
// transform 52, background 76, usage 80, offBmi 84, cbBmi 88, offBits 92, cbBits 96.
void TEMWParser::DoBitBlt(const TRecord& rec) {
  const uint32_t rop = rec.U32(40);
  if (!Accepted(rop)) return;
  const int32_t l = rec.I32(8), t = rec.I32(12), r = rec.I32(16), b = rec.I32(20);
  if (l >= 0 && t >= 0 && (r < 0 || b < 0)) return;
  const int32_t cx = rec.I32(32), cy = rec.I32(36);
  if (cx != 0 && cy != 0) {
    const TDIBRef src = SourceAt(rec.R, 80, 84);
    if (src.CbBmi != 0 && src.CbBits != 0) {
      const TBitmap dib = ReadDIB(rec.R, src);
      const TBitmap part =
          Part(dib, rec.I32(44), rec.I32(48), std::abs(int64_t(cx)), std::abs(int64_t(cy)));
      RasterOp(part, rop, BlitPlace(rec, true));
    } else {
      // Without a source the operation mixes brush and destination: worked out against white
      // paper (DSTINVERT makes black, BLACKNESS and WHITENESS their own colour). A copy of a
      // hatched or pattern brush fills with its cells.
      if (rop == PATCOPY) return FillDestination(rec, std::nullopt);
      const TColor p = ResolveColor(brushColor_);
      const uint8_t code = Rop3Code(rop);
      const uint32_t over = uint32_t(TRop3(code, uint8_t(ColorRed(p)))(0, 255)) |
                            uint32_t(TRop3(code, uint8_t(ColorGreen(p)))(0, 255)) << 8 |
                            uint32_t(TRop3(code, uint8_t(ColorBlue(p)))(0, 255)) << 16;
      FillDestination(rec, over);
    }
  }
}

// EMR_TRANSPARENTBLT and EMR_STRETCHBLT share the layout of EMR_BITBLT plus cxSrc 100, cySrc 104.
void TEMWParser::DoTransparentBlt(const TRecord& rec) {
  const int32_t cx = rec.I32(32), cy = rec.I32(36);
  if (cx == 0 || cy == 0) return;
  const TDIBRef src = SourceAt(rec.R, 80, 84);
  if (src.CbBmi != 0 && src.CbBits != 0) {
    const TBitmap dib = ReadDIB(rec.R, src);
    const TBitmap part = Part(dib, rec.I32(44), rec.I32(48), std::abs(int64_t(rec.I32(100))),
                              std::abs(int64_t(rec.I32(104))));
    // Pixels of the transparent colour let the destination show.
    const uint32_t transparent = rec.U32(40) & 0xFFFFFF;
    std::vector<uint8_t> alpha(size_t(part.Width()) * size_t(part.Height()), 255);
    for (int y = 0; y < part.Height(); ++y)
      for (int x = 0; x < part.Width(); ++x)
        if ((part.Pixel(x, y) & 0xFFFFFF) == transparent)
          alpha[size_t(y) * size_t(part.Width()) + size_t(x)] = 0;
    ShowWithAlpha(part, alpha, BlitPlace(rec, true));
  } else {
    FillDestination(rec, brushColor_);
  }
}

// EMR_MASKBLT: the layout of EMR_BITBLT, then the mask's fields (not used).
void TEMWParser::DoMaskBlt(const TRecord& rec) {
  const int32_t cx = rec.I32(32), cy = rec.I32(36);
  const TDIBRef src = SourceAt(rec.R, 80, 84);
  if (cx != 0 && cy != 0 && src.CbBmi != 0 && src.CbBits != 0) {
    const TBitmap dib = ReadDIB(rec.R, src);
    const TBitmap part =
        Part(dib, rec.I32(44), rec.I32(48), std::abs(int64_t(cx)), std::abs(int64_t(cy)));
    RasterOp(part, rec.U32(40), BlitPlace(rec, true));
  }
}

void TEMWParser::DoStretchBlt(const TRecord& rec) {
  const TDIBRef src = SourceAt(rec.R, 80, 84);
  if (src.OffBmi != 0 && src.OffBits != 0) {
    // The source rectangle from a device context: y from the top row.
    const TBitmap dib = ReadDIB(rec.R, src);
    RasterOp(Part(dib, rec.I32(44), rec.I32(48), std::abs(int64_t(rec.I32(100))),
                  std::abs(int64_t(rec.I32(104)))),
             rec.U32(40), BlitPlace(rec, true));
    return;
  }
  if (rec.I32(32) == 0 || rec.I32(36) == 0) {
    canvas_->NewPath();
    return;
  }
  const int32_t x = rec.I32(24), y = rec.I32(28), cx = rec.I32(32), cy = rec.I32(36);
  canvas_->NewPath();
  canvas_->Rectangle(PX(x), PY(y), PX(double(x) + cx), PY(double(y) + cy));
  canvas_->Fill();
}

// EMR_SETDIBITSTODEVICE: bounds 8, xDest 24, yDest 28, xSrc 32, ySrc 36, cxSrc 40, cySrc 44,
// offBmi 48, cbBmi 52, offBits 56, cbBits 60, usage 64, start scan 68, scans 72.
void TEMWParser::DoSetDIBitsToDevice(const TRecord& rec) {
  const TDIBRef src = SourceAt(rec.R, 64, 48);
  bool bottomUp = true;
  const TBitmap dib = ReadDIB(rec.R, src, rec.U32(72), &bottomUp);
  const int32_t cx = rec.I32(40), cy = rec.I32(44);
  // Source y counts from the bottom row of a bottom-up bitmap, from the top of a top-down one.
  const TRect from = DibSourceRect(dib, bottomUp, rec.I32(32), rec.I32(36), cx, cy);
  const TBitmap part = Part(dib, from.Left, from.Top, cx, cy);
  const int image = AddBitmap(images_, part, options_.ColorImagesAsJPEG);
  PlaceByDestination(image, rec.I32(24), rec.I32(28), double(part.Width()), double(part.Height()));
}

// EMR_STRETCHDIBITS: bounds 8, xDest 24, yDest 28, xSrc 32, ySrc 36, cxSrc 40, cySrc 44,
// offBmi 48, cbBmi 52, offBits 56, cbBits 60, usage 64, rop 68, cxDest 72, cyDest 76.
void TEMWParser::DoStretchDIBits(const TRecord& rec) {
  const int32_t l = rec.I32(8), t = rec.I32(12), r = rec.I32(16), b = rec.I32(20);
  const double cxDest = rec.I32(72), cyDest = rec.I32(76);
  if (r < l || b < t) {
    if (std::fabs(cxDest * m11_ * scaleX_ * RatioX()) < 0.01 ||
        std::fabs(cyDest * m22_ * scaleY_ * RatioY()) < 0.01)
      return;
  }
  uint32_t rop = rec.U32(68);
  if (rop == 0xB8074A) rop = SRCCOPY;
  const TDIBRef src = SourceAt(rec.R, 64, 48);
  bool bottomUp = true;
  const TBitmap dib = ReadDIB(rec.R, src, -1, &bottomUp);
  const int32_t cx = rec.I32(40), cy = rec.I32(44);
  // A negative destination extent mirrors (in every stretch mode) where the picture is placed.
  const TRect from = DibSourceRect(dib, bottomUp, rec.I32(32), rec.I32(36), cx, cy);
  TBitmap part = Part(dib, from.Left, from.Top, cx, cy);
  TPlace at;
  at.ByBounds = false;
  at.X = rec.I32(24);
  at.Y = rec.I32(28);
  at.Cx = cxDest;
  at.Cy = cyDest;
  RasterOp(part, rop, at);
}

// EMR_ALPHABLEND: the layout of EMR_STRETCHBLT; the raster-operation field holds the blend
// function (operation, flags, constant alpha, alpha format).
void TEMWParser::DoAlphaBlend(const TRecord& rec) {
  const int32_t cxSrc = rec.I32(100), cySrc = rec.I32(104);
  if (cxSrc < 1 || cySrc < 1) {
    if (rec.I32(32) == 0 || rec.I32(36) == 0) {
      canvas_->NewPath();
      return;
    }
    const int32_t x = rec.I32(24), y = rec.I32(28), cx = rec.I32(32), cy = rec.I32(36);
    canvas_->NewPath();
    canvas_->Rectangle(PX(x), PY(y), PX(double(x) + cx), PY(double(y) + cy));
    canvas_->Fill();
    return;
  }
  const TDIBRef src = SourceAt(rec.R, 80, 84);
  const uint32_t blend = rec.U32(40);
  const unsigned constant = (blend >> 16) & 0xFF;
  const bool perPixel = (blend >> 24) & 1;  // AC_SRC_ALPHA
  // The alpha lives in the fourth byte of 32-bit pixels, which the rebuilt bitmap drops.
  TBitmap dib = ReadDIB(rec.R, src);
  TBitmap part = Part(dib, rec.I32(44), rec.I32(48), cxSrc, cySrc);
  std::vector<uint8_t> alpha;
  if (perPixel) {
    TByteReader info = rec.R.At(src.OffBmi, src.CbBmi);
    info.Skip(4);
    const int32_t w = info.I32LE(), h = info.I32LE();
    info.U16LE();
    if (info.U16LE() == 32) {
      TByteReader bits = rec.R.At(src.OffBits, src.CbBits);
      const int64_t rows = std::abs(int64_t(h));
      alpha.assign(size_t(part.Width()) * size_t(part.Height()), 255);
      const int64_t x0 = std::max<int64_t>(0, rec.I32(44)), y0 = std::max<int64_t>(0, rec.I32(48));
      for (int y = 0; y < part.Height(); ++y)
        for (int x = 0; x < part.Width(); ++x) {
          const int64_t sy = y0 + y, row = h > 0 ? rows - 1 - sy : sy;
          alpha[size_t(y) * size_t(part.Width()) + size_t(x)] =
              bits.At(size_t(row * w + x0 + x) * 4 + 3, 1).U8();
        }
    }
  }
  // Composited by the viewer: straight colour under a soft mask of the pixel's alpha times the
  // constant alpha, so that what lies under the picture shows through.
  part.SetPixelFormat(TPixelFormat::pf24bit);
  std::vector<uint8_t> mask(size_t(part.Width()) * size_t(part.Height()), uint8_t(constant));
  for (int y = 0; y < part.Height(); ++y) {
    uint8_t* row = part.ScanLine(y);
    for (int x = 0; x < part.Width(); ++x) {
      const size_t at = size_t(y) * size_t(part.Width()) + size_t(x);
      if (alpha.empty()) continue;
      const unsigned a = alpha[at];
      mask[at] = uint8_t(a * constant / 255);
      // The source colours come premultiplied by their alpha.
      for (int k = 0; k < 3; ++k)
        row[3 * x + k] = a == 0 ? 0 : uint8_t(std::min(255u, row[3 * x + k] * 255u / a));
    }
  }
  ShowWithAlpha(part, mask, BlitPlace(rec, false));
}

void TEMWParser::ShowCovered(const TBitmap& covered, const TPlace& at) {
  // Straight colour under a soft mask of the coverage.
  TBitmap picture(covered.Width(), covered.Height(), TPixelFormat::pf24bit);
  std::vector<uint8_t> alpha(size_t(covered.Width()) * size_t(covered.Height()));
  for (int y = 0; y < covered.Height(); ++y) {
    const uint8_t* in = covered.ScanLine(y);
    uint8_t* out = picture.ScanLine(y);
    for (int x = 0; x < covered.Width(); ++x, in += 4, out += 3) {
      const unsigned a = in[3];
      alpha[size_t(y) * size_t(covered.Width()) + size_t(x)] = uint8_t(a);
      for (int k = 0; k < 3; ++k) out[k] = a == 0 ? 0 : uint8_t(std::min(255u, in[k] * 255u / a));
    }
  }
  ShowWithAlpha(picture, alpha, at);
}

TEMWParser::TPlace TEMWParser::DestinationPlace(const TRect& dest) {
  TPlace at;
  at.ByBounds = false;
  at.X = dest.Left;
  at.Y = dest.Top;
  at.Cx = double(dest.Right) - dest.Left;
  at.Cy = double(dest.Bottom) - dest.Top;
  return at;
}

void TEMWParser::DoGradientFill(const TRecord& rec) {
  // Device pixels per logical unit, as the player shades for its device.
  const TPDFPoint o = Pt(0, 0), ux = Pt(1, 0), uy = Pt(0, 1);
  const double perUnit =
      std::max(std::hypot(ux.x - o.x, ux.y - o.y), std::hypot(uy.x - o.x, uy.y - o.y)) /
      std::max(scaleX_, 1e-6);
  ForEachGradientPiece(rec.R.Data(), perUnit, [&](const TRect& dest, const TBitmap& shaded) {
    ShowCovered(shaded, DestinationPlace(dest));
  });
}

void TEMWParser::DoPlgBlt(const TRecord& rec) {
  const std::optional<TPlgBlit> plg = ReadPlgBlt(rec.R.Data());
  if (!plg) return;
  // The source where its mask is white (all of it without a mask), placed on its own rectangle
  // under the transform that carries that rectangle onto the parallelogram.
  TBlit whole;
  whole.bitmap = TBitmap(1, 1, TPixelFormat::pf24bit);
  whole.bitmap->ScanLine(0)[0] = whole.bitmap->ScanLine(0)[1] = whole.bitmap->ScanLine(0)[2] = 255;
  whole.source = {0, 0, 1, 1};
  TRect dest;
  const TBitmap picture = MaskedImage(plg->image, plg->mask ? *plg->mask : whole, true, &dest);
  if (dest.Left == dest.Right || dest.Top == dest.Bottom) return;
  const TXForm world = dc_.Transform;
  const ::TXForm& m = plg->onto;
  dc_.Transform = Multiply({m.eM11, m.eM12, m.eM21, m.eM22, m.eDx, m.eDy}, world);
  TakeTransform(dc_.Transform);
  try {
    ShowCovered(picture, DestinationPlace(dest));
  } catch (...) {
    dc_.Transform = world;
    TakeTransform(world);
    throw;
  }
  dc_.Transform = world;
  TakeTransform(world);
}
