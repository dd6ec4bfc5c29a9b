#include "MetafilePlay.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "EmfFormat.h"

namespace {

int32_t Clamp32(int64_t v) {
  return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// The extent of a source rectangle in pixels; a rectangle from a damaged record may span more
// than 32 bits, which the bitmap cap then refuses.
int64_t Span(int32_t a, int32_t b) {
  return std::abs(int64_t(b) - a);
}

// A transparent picture written as a mask and an image: mask ANDed then image ORed, or image
// XORed, mask ANDed and image XORed again (black in the mask is the picture), or mask ORed then
// image ANDed (white in the mask is the picture, greys part of it). As one 32-bit bitmap with
// coverage from the mask, premultiplied.
TBitmap MaskedImage(const TBlit& image, const TBlit& mask, bool whiteIsPicture) {
  const int64_t w = Span(image.source.Left, image.source.Right);
  const int64_t h = Span(image.source.Top, image.source.Bottom);
  const int64_t mw = Span(mask.source.Left, mask.source.Right);
  const int64_t mh = Span(mask.source.Top, mask.source.Bottom);
  if (w > INT32_MAX || h > INT32_MAX) throw EInvalidGraphic("masked picture too large");
  TBitmap out(int(std::max<int64_t>(w, 1)), int(std::max<int64_t>(h, 1)), TPixelFormat::pf32bit);
  const int64_t il = std::min(image.source.Left, image.source.Right);
  const int64_t it = std::min(image.source.Top, image.source.Bottom);
  const int64_t ml = std::min(mask.source.Left, mask.source.Right);
  const int64_t mt = std::min(mask.source.Top, mask.source.Bottom);
  auto inside = [](const TBitmap& b, int64_t x, int64_t y) {
    return x >= 0 && y >= 0 && x < b.Width() && y < b.Height();
  };
  for (int64_t y = 0; y < h; ++y) {
    uint8_t* p = out.ScanLine(int(y));
    for (int64_t x = 0; x < w; ++x, p += 4) {
      const int64_t mx = ml + x * mw / std::max<int64_t>(w, 1);
      const int64_t my = mt + y * mh / std::max<int64_t>(h, 1);
      const TColor m = inside(*mask.bitmap, mx, my) ? mask.bitmap->Pixel(int(mx), int(my))
                                                    : (whiteIsPicture ? 0 : 0xFFFFFF);
      const int light = (ColorRed(m) + ColorGreen(m) + ColorBlue(m)) / 3;
      const int a = whiteIsPicture ? light : 255 - light;
      const TColor c =
          inside(*image.bitmap, il + x, it + y) ? image.bitmap->Pixel(int(il + x), int(it + y)) : 0;
      p[0] = uint8_t(ColorBlue(c) * a / 255);
      p[1] = uint8_t(ColorGreen(c) * a / 255);
      p[2] = uint8_t(ColorRed(c) * a / 255);
      p[3] = uint8_t(a);
    }
  }
  return out;
}

// A 32-bit DIB whose fourth bytes vary carries coverage (drawing programs write transparent
// pictures so, for a plain copy): premultiplied, as coverage is drawn. Nothing for one whose
// fourth bytes are all alike (unused, as the format defines them).
std::optional<TBitmap> WithCoverage(const TBitmap& bitmap) {
  if (bitmap.PixelFormat() != TPixelFormat::pf32bit) return std::nullopt;
  bool clear = false, opaque = false;
  for (int y = 0; y < bitmap.Height(); ++y) {
    const uint8_t* p = bitmap.ScanLine(y);
    for (int x = 0; x < bitmap.Width(); ++x, p += 4) (p[3] == 255 ? opaque : clear) = true;
  }
  if (!clear || !opaque) return std::nullopt;
  TBitmap out = bitmap;
  for (int y = 0; y < out.Height(); ++y) {
    uint8_t* p = out.ScanLine(y);
    for (int x = 0; x < out.Width(); ++x, p += 4)
      for (int k = 0; k < 3; ++k) p[k] = uint8_t((p[k] * p[3] + 127) / 255);
  }
  return out;
}

}  // namespace

TRect DibSourceRect(const TBitmap& bitmap, bool bottomUp, int32_t x, int32_t y, int32_t cx,
                    int32_t cy) {
  int64_t top = bottomUp ? int64_t(bitmap.Height()) - y - cy : y;
  return {x, Clamp32(top), Clamp32(int64_t(x) + cx), Clamp32(top + cy)};
}

TRect DcSourceRect(int32_t x, int32_t y, int32_t cx, int32_t cy) {
  return BlitDestRect(x, y, cx, cy);
}

TRect BlitDestRect(int32_t x, int32_t y, int32_t cx, int32_t cy) {
  return {x, y, Clamp32(int64_t(x) + cx), Clamp32(int64_t(y) + cy)};
}

void DrawBlit(TCanvas& canvas, const TBlit& b) {
  if (b.bitmap && b.rop == SRCCOPY && b.kind == TBlit::Raster) {
    if (std::optional<TBitmap> covered = WithCoverage(*b.bitmap)) {
      canvas.AlphaBlend(b.dest, b.source, *covered, 255, true);
      return;
    }
  }
  switch (b.kind) {
    case TBlit::Alpha:
      if (b.bitmap)
        canvas.AlphaBlend(b.dest, b.source, *b.bitmap, uint8_t(b.rop >> 16),
                          ((b.rop >> 24) & AC_SRC_ALPHA) != 0);
      return;
    case TBlit::Transparent:
      if (b.bitmap) canvas.TransparentBlt(b.dest, b.source, *b.bitmap, b.rop & 0xFFFFFF);
      return;
    case TBlit::Raster:
      break;
  }
  if (b.bitmap)
    canvas.StretchDIBits(b.dest, b.source, *b.bitmap, b.rop);
  else
    canvas.PatBlt(b.dest, b.rop);
}

void DrawBlitToDevice(TCanvas& canvas, TBlit b, int32_t x, int32_t y, int32_t cx, int32_t cy) {
  const double sx = canvas.ScaleX(), sy = canvas.ScaleY();
  b.dest = BlitDestRect(x, y, sx > 0 ? Clamp32(std::llround(cx / sx)) : cx,
                        sy > 0 ? Clamp32(std::llround(cy / sy)) : cy);
  DrawBlit(canvas, b);
}

void DrawMaskedBlit(TCanvas& canvas, const TBlit& image, const TBlit& mask, bool whiteIsPicture) {
  TBitmap masked = MaskedImage(image, mask, whiteIsPicture);
  canvas.AlphaBlend(image.dest, {0, 0, masked.Width(), masked.Height()}, masked, 255, true);
}

size_t DrawBlits(TCanvas& canvas, const TBlit& b,
                 const std::function<std::optional<TBlit>(size_t k)>& next) {
  auto following = [&](size_t k, uint32_t rop) -> std::optional<TBlit> {
    std::optional<TBlit> n;
    try {
      n = next(k);
    } catch (...) {
      return std::nullopt;  // a damaged record after this one is not part of an idiom
    }
    if (!n || n->kind != TBlit::Raster || !n->bitmap || n->rop != rop || !(n->dest == b.dest))
      return std::nullopt;
    return n;
  };
  auto cover = [&](const TBlit& image, const TBlit& mask, bool whiteIsPicture) {
    DrawMaskedBlit(canvas, image, mask, whiteIsPicture);
  };
  if (b.bitmap && b.kind == TBlit::Raster) {
    if (b.rop == SRCAND) {
      if (std::optional<TBlit> image = following(1, SRCPAINT)) {
        cover(*image, b, false);
        return 2;
      }
    } else if (b.rop == SRCPAINT) {
      if (std::optional<TBlit> image = following(1, SRCAND)) {
        cover(*image, b, true);
        return 2;
      }
    } else if (b.rop == SRCINVERT) {
      std::optional<TBlit> mask = following(1, SRCAND);
      if (mask && following(2, SRCINVERT)) {
        cover(b, *mask, false);
        return 3;
      }
    }
  }
  DrawBlit(canvas, b);
  return 1;
}

std::optional<TXorClip> FindXorClip(const TRecordView& records, size_t first) {
  if (records.rop2(first) != R2_XORPEN) return std::nullopt;
  auto next = [&](size_t from, auto stop) {
    size_t k = from;
    while (k < records.count && !stop(records.rop2(k))) ++k;
    return k;
  };
  TXorClip idiom{first};
  idiom.copy = next(first + 1, [](int32_t m) { return m >= 0 && m != R2_XORPEN; });
  if (idiom.copy >= records.count || records.rop2(idiom.copy) != R2_COPYPEN) return std::nullopt;
  idiom.again = next(idiom.copy + 1, [](int32_t m) { return m >= 0; });
  if (idiom.again >= records.count || records.rop2(idiom.again) != R2_XORPEN) return std::nullopt;
  auto kept = [&](size_t k) { return records.rop2(k) < 0 && !records.object(k); };
  auto draws = [&](size_t from, size_t to) {
    for (size_t k = from; k < to; ++k)
      if (records.drawing(k)) return true;
    return false;
  };
  if (!draws(first + 1, idiom.copy) || !draws(idiom.copy + 1, idiom.again)) return std::nullopt;
  // The second pass draws what the first drew, in the same states (their object records may
  // differ: the shape's objects take slots in between); it ends with the first's last record.
  size_t k = idiom.again + 1;
  for (size_t one = first + 1; one < idiom.copy; ++one) {
    if (!kept(one)) continue;
    while (k < records.count && !kept(k)) ++k;
    if (k >= records.count || records.bytes(k) != records.bytes(one)) return std::nullopt;
    ++k;
  }
  idiom.end = k;
  return idiom;
}

void PlayXorClip(TCanvas& canvas, const TRecordView& records, const TXorClip& idiom,
                 const std::function<size_t(size_t)>& play) {
  auto playRange = [&](size_t from, size_t to) {
    for (size_t k = from; k < to;) {
      if (records.rop2(k) >= 0) {
        ++k;
        continue;
      }
      try {
        k += play(k);
      } catch (...) {
        ++k;
      }
    }
  };
  canvas.SaveDC();
  canvas.BeginPath();
  playRange(idiom.copy + 1, idiom.again);
  canvas.EndPath();
  canvas.SelectClipPath(RGN_AND);
  playRange(idiom.first + 1, idiom.copy);
  canvas.RestoreDC(-1);
}
