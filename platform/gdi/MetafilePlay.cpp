/*
 * Helpers for EMF players: unpacking gradient fills into small bitmaps, reading DIBs and PLGBLT
 * records, working out blit rectangles, and drawing blits onto a canvas. Mask idioms (two or three
 * raster blits onto the same destination) are merged into one premultiplied bitmap and
 * alpha-blended. A record view built by EmfRecordView lets FindXorClip recognise an XOR, copy, XOR
 * drawing trick. PlayXorClip then replays it as a path clip, through steps that XorClipSteps
 * supplies. Callers pass callbacks (next, play, draw, step), so the code never walks a player's
 * records itself.
 */
#include "MetafilePlay.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "ByteReader.h"
#include "EmfFormat.h"
#include "EmfReader.h"

namespace {

// Saturates rather than wraps: 3000000000 gives INT32_MAX.
int32_t Clamp32(int64_t v) {
  return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// The extent of a source rectangle in pixels; a rectangle from a damaged record may span more
// than 32 bits, which the bitmap cap then refuses.
int64_t Span(int32_t a, int32_t b) {
  // The difference is taken in 64 bits: a = INT32_MIN, b = INT32_MAX gives 4294967295, which would
  // overflow int32.
  return std::abs(int64_t(b) - a);
}

// A 32-bit DIB whose fourth bytes vary carries coverage (drawing programs write transparent
// pictures so, for a plain copy): premultiplied, as coverage is drawn. Nothing for one whose
// fourth bytes are all alike (unused, as the format defines them).
std::optional<TBitmap> WithCoverage(const TBitmap& bitmap) {
  if (bitmap.PixelFormat() != TPixelFormat::pf32bit) return std::nullopt;
  bool clear = false, opaque = false;
  for (int y = 0; y < bitmap.Height(); ++y) {
    const uint8_t* p = bitmap.ScanLine(y);
    // Any alpha below 255 counts as clear, not only 0.
    for (int x = 0; x < bitmap.Width(); ++x, p += 4) (p[3] == 255 ? opaque : clear) = true;
  }
  // Both kinds must occur. A bitmap that is all 255, or all below it (such as all zero), returns
  // nothing, so it is drawn as a plain copy.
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

// For each rectangle or triangle of a gradient-fill record, rasterises its bounding box into a
// 32-bit bitmap and calls draw with that box in the record's units. Triangle pixels outside the
// shape keep alpha 0, so draw can blend them. Malformed data goes to r.Fail.
void ForEachGradientPiece(std::string_view record, double pixelsPerUnit,
                          const std::function<void(const TRect&, const TBitmap&)>& draw) {
  TByteReader r(record, "gradient fill");
  r.Skip(8 + 16);  // type, size, bounds
  const uint32_t vertices = r.U32LE(), shapes = r.U32LE(), mode = r.U32LE();
  constexpr uint32_t kRectH = 0, kTriangle = 2;  // 1: rectangles shaded down
  if (mode > kTriangle) r.Fail("gradient mode " + std::to_string(mode));
  const uint32_t perShape = mode == kTriangle ? 3 : 2;
  // Checked in 64 bits before the vertex vector is sized, so a huge count from the record cannot
  // reach the allocation.
  if (uint64_t(vertices) * 16 + uint64_t(shapes) * perShape * 4 > r.Remaining())
    r.Fail("gradient vertices past the record");
  struct TVertex {
    double x, y, c[3];
  };
  std::vector<TVertex> v(vertices);
  for (TVertex& p : v) {
    p.x = r.I32LE();
    p.y = r.I32LE();
    // A 16-bit channel divided by 256 lands in 0..255.996; 0xFF00 gives 255.
    for (double& c : p.c) c = r.U16LE() / 256.0;
    r.Skip(2);  // alpha: unused by the platform's fill
  }
  // pixelsPerUnit converts record units to device pixels; a non-finite value falls back to 1, and
  // a tiny or negative one is raised to 1e-6.
  const double scale = std::isfinite(pixelsPerUnit) ? std::max(1e-6, pixelsPerUnit) : 1;
  for (uint32_t s = 0; s < shapes; ++s) {
    uint32_t idx[3] = {};
    for (uint32_t k = 0; k < perShape; ++k) {
      idx[k] = r.U32LE();
      if (idx[k] >= vertices) r.Fail("gradient vertex " + std::to_string(idx[k]));
    }
    // For rectangles perShape is 2, so p[2] is the second corner again and only two vertices shape
    // the box.
    const TVertex* p[3] = {&v[idx[0]], &v[idx[1]], &v[idx[perShape - 1]]};
    double left = p[0]->x, top = p[0]->y, right = left, bottom = top;
    for (const TVertex* q : p) {
      left = std::min(left, q->x), right = std::max(right, q->x);
      top = std::min(top, q->y), bottom = std::max(bottom, q->y);
    }
    // A box with no width or height is skipped, including a triangle lying flat along an axis.
    if (right <= left || bottom <= top) continue;
    // One pixel of the bitmap for about one of the device, no more than a page's worth.
    const int w = int(std::clamp((right - left) * scale, 1.0, 1024.0));
    const int h = int(std::clamp((bottom - top) * scale, 1.0, 1024.0));
    TBitmap bitmap(w, h, TPixelFormat::pf32bit);
    // Twice the signed triangle area; 0 for collinear vertices, which then cover no pixel.
    const double det =
        (p[1]->y - p[2]->y) * (p[0]->x - p[2]->x) + (p[2]->x - p[1]->x) * (p[0]->y - p[2]->y);
    for (int y = 0; y < h; ++y) {
      uint8_t* out = bitmap.ScanLine(y);
      // Samples at pixel centres, mapped back into record units.
      const double ly = top + (y + 0.5) * (bottom - top) / h;
      for (int x = 0; x < w; ++x, out += 4) {
        const double lx = left + (x + 0.5) * (right - left) / w;
        double weight[3] = {0, 0, 0};
        if (mode == kTriangle) {
          // Skipped pixels stay zero, since the bitmap starts zeroed: fully transparent.
          if (det == 0) continue;
          weight[0] =
              ((p[1]->y - p[2]->y) * (lx - p[2]->x) + (p[2]->x - p[1]->x) * (ly - p[2]->y)) / det;
          weight[1] =
              ((p[2]->y - p[0]->y) * (lx - p[2]->x) + (p[0]->x - p[2]->x) * (ly - p[2]->y)) / det;
          weight[2] = 1 - weight[0] - weight[1];
          if (weight[0] < 0 || weight[1] < 0 || weight[2] < 0) continue;  // outside: uncovered
        } else {
          // From the first corner's colour to the second's across (or down) the rectangle.
          const double t = mode == kRectH ? (lx - p[0]->x) / (p[1]->x - p[0]->x)
                                          : (ly - p[0]->y) / (p[1]->y - p[0]->y);
          weight[0] = 1 - std::clamp(std::isfinite(t) ? t : 0.0, 0.0, 1.0);
          weight[1] = 1 - weight[0];
        }
        for (int k = 0; k < 3; ++k) {
          const double c = weight[0] * p[0]->c[k] + weight[1] * p[1]->c[k] + weight[2] * p[2]->c[k];
          // k = 0 is red and goes to byte 2, matching the bitmap's blue, green, red order.
          out[2 - k] = uint8_t(std::clamp(c, 0.0, 255.0));  // blue, green, red
        }
        out[3] = 255;
      }
    }
    const TRect dest{Clamp32(std::llround(left)), Clamp32(std::llround(top)),
                     Clamp32(std::llround(right)), Clamp32(std::llround(bottom))};
    draw(dest, bitmap);
  }
}

// Only DIB_RGB_COLORS with a non-empty header is read; ReadDib sets bottomUp.
std::optional<TBitmap> ReadRecordDib(const TByteReader& rec, uint32_t offBmi, uint32_t cbBmi,
                                     uint32_t offBits, uint32_t cbBits, uint32_t usage,
                                     bool& bottomUp) {
  if (cbBmi == 0 || usage != DIB_RGB_COLORS) return std::nullopt;
  return ReadDib(rec.At(offBmi, cbBmi).Data(), rec.At(offBits, cbBits).Data(), &bottomUp);
}

// Builds a premultiplied 32-bit bitmap of image whose alpha is the mask's lightness (inverted
// unless whiteIsPicture). Mask coordinates are scaled from the image's source span onto the
// mask's. Mask pixels off the mask bitmap, and image pixels off the image bitmap, come out
// transparent and black. dest, when given, receives image.dest cut down to the part that lies on
// the bitmap.
TBitmap MaskedImage(const TBlit& image, const TBlit& mask, bool whiteIsPicture, TRect* dest) {
  const int64_t w = Span(image.source.Left, image.source.Right);
  const int64_t h = Span(image.source.Top, image.source.Bottom);
  const int64_t mw = Span(mask.source.Left, mask.source.Right);
  const int64_t mh = Span(mask.source.Top, mask.source.Bottom);
  const int64_t il = std::min(image.source.Left, image.source.Right);
  const int64_t it = std::min(image.source.Top, image.source.Bottom);
  const int64_t ml = std::min(mask.source.Left, mask.source.Right);
  const int64_t mt = std::min(mask.source.Top, mask.source.Bottom);
  // The columns and rows of the source that lie on the image's bitmap.
  const int64_t x0 = std::clamp<int64_t>(-il, 0, w),
                x1 = std::clamp<int64_t>(image.bitmap->Width() - il, x0, w);
  const int64_t y0 = std::clamp<int64_t>(-it, 0, h),
                y1 = std::clamp<int64_t>(image.bitmap->Height() - it, y0, h);
  if (dest) {
    const TRect& d = image.dest;
    // Proportional position along dest: Left 0, Right 100, k 10, n 50 gives 20.
    auto at = [](int32_t from, int32_t to, int64_t k, int64_t n) {
      return n > 0 ? Clamp32(from + (int64_t(to) - from) * k / n) : from;
    };
    *dest = {at(d.Left, d.Right, x0, w), at(d.Top, d.Bottom, y0, h), at(d.Left, d.Right, x1, w),
             at(d.Top, d.Bottom, y1, h)};
  }
  // At least 1x1 so the bitmap can always be built; DrawMaskedBlit drops an empty dest.
  TBitmap out(int(std::max<int64_t>(x1 - x0, 1)), int(std::max<int64_t>(y1 - y0, 1)),
              TPixelFormat::pf32bit);
  auto inside = [](const TBitmap& b, int64_t x, int64_t y) {
    return x >= 0 && y >= 0 && x < b.Width() && y < b.Height();
  };
  for (int64_t y = y0; y < y1; ++y) {
    uint8_t* p = out.ScanLine(int(y - y0));
    for (int64_t x = x0; x < x1; ++x, p += 4) {
      // x counts from the source's start, so x * mw / w is the matching offset in the mask's
      // source.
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

// Reads an EMR_PLGBLT record: three corner points, a source rectangle, the image DIB, then the
// mask's origin and DIB. Returns nothing for an unreadable image, zero cx or cy, or a flat
// parallelogram. The mask is optional.
std::optional<TPlgBlit> ReadPlgBlt(std::string_view record) {
  TByteReader r(record, "EMF record");
  r.Skip(8 + 16);  // type, size, bounds
  int32_t p[6];
  for (int32_t& v : p) v = r.I32LE();
  const int32_t xSrc = r.I32LE(), ySrc = r.I32LE(), cx = r.I32LE(), cy = r.I32LE();
  r.Skip(24 + 4);  // source transform, background colour
  uint32_t usage = r.U32LE();
  uint32_t offBmi = r.U32LE(), cbBmi = r.U32LE(), offBits = r.U32LE(), cbBits = r.U32LE();
  TPlgBlit plg;
  bool bottomUp = true;
  plg.image.bitmap = ReadRecordDib(r, offBmi, cbBmi, offBits, cbBits, usage, bottomUp);
  if (!plg.image.bitmap || cx == 0 || cy == 0) return std::nullopt;
  plg.image.source = DibSourceRect(*plg.image.bitmap, bottomUp, xSrc, ySrc, cx, cy);
  // The image is drawn at 0,0 at source size; onto then carries that space onto the parallelogram.
  plg.image.dest = BlitDestRect(0, 0, cx, cy);
  // The points are the source's top left, top right and bottom left corners; the platform
  // refuses a flat parallelogram, as a canvas refuses a transform it cannot invert.
  plg.onto = {(double(p[2]) - p[0]) / cx,
              (double(p[3]) - p[1]) / cx,
              (double(p[4]) - p[0]) / cy,
              (double(p[5]) - p[1]) / cy,
              double(p[0]),
              double(p[1])};
  // Example: points (10,20), (110,20), (10,70) with cx 50 and cy 25 give onto {2, 0, 0, 2, 10,
  // 20}, determinant 4.
  const double det = plg.onto.Determinant();
  if (det == 0 || !std::isfinite(det)) return std::nullopt;
  // The mask: one bit a pixel, white where the source shows, black where what lies there stays.
  const int32_t xMask = r.I32LE(), yMask = r.I32LE();
  usage = r.U32LE();
  offBmi = r.U32LE(), cbBmi = r.U32LE(), offBits = r.U32LE(), cbBits = r.U32LE();
  TBlit mask;
  mask.bitmap = ReadRecordDib(r, offBmi, cbBmi, offBits, cbBits, usage, bottomUp);
  if (mask.bitmap) {
    mask.source = DibSourceRect(*mask.bitmap, bottomUp, xMask, yMask, cx, cy);
    plg.mask = std::move(mask);
  }
  return plg;
}

// For a bottom-up DIB, y counts from the bottom: height 100, y 10, cy 20 gives top 70 and rows
// 70..90.
TRect DibSourceRect(const TBitmap& bitmap, bool bottomUp, int32_t x, int32_t y, int32_t cx,
                    int32_t cy) {
  int64_t top = bottomUp ? int64_t(bitmap.Height()) - y - cy : y;
  return {x, Clamp32(top), Clamp32(int64_t(x) + cx), Clamp32(top + cy)};
}

TRect DcSourceRect(int32_t x, int32_t y, int32_t cx, int32_t cy) {
  return BlitDestRect(x, y, cx, cy);
}

// Right and bottom are summed in 64 bits and saturate.
TRect BlitDestRect(int32_t x, int32_t y, int32_t cx, int32_t cy) {
  return {x, y, Clamp32(int64_t(x) + cx), Clamp32(int64_t(y) + cy)};
}

void DrawBlit(TCanvas& canvas, const TBlit& b) {
  // A SRCCOPY whose fourth bytes carry coverage is drawn as an alpha blend instead of a plain
  // copy.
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
      // The low 24 bits of rop hold the transparent colour.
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

// cx and cy are device pixels, turned into logical units through the canvas scale: cx 100 at scale
// 2 gives 50. A non-positive scale keeps them as given.
void DrawBlitToDevice(TCanvas& canvas, TBlit b, int32_t x, int32_t y, int32_t cx, int32_t cy) {
  const double sx = canvas.ScaleX(), sy = canvas.ScaleY();
  b.dest = BlitDestRect(x, y, sx > 0 ? Clamp32(std::llround(cx / sx)) : cx,
                        sy > 0 ? Clamp32(std::llround(cy / sy)) : cy);
  DrawBlit(canvas, b);
}

void DrawMaskedBlit(TCanvas& canvas, const TBlit& image, const TBlit& mask, bool whiteIsPicture) {
  TRect dest;
  TBitmap masked = MaskedImage(image, mask, whiteIsPicture, &dest);
  if (dest.Left == dest.Right || dest.Top == dest.Bottom) return;
  canvas.AlphaBlend(dest, {0, 0, masked.Width(), masked.Height()}, masked, 255, true);
}

// Draws b, or b merged with the blits after it, and returns how many blits were consumed (1, 2 or
// 3). next(k) yields the k-th blit after b.
size_t DrawBlits(TCanvas& canvas, const TBlit& b,
                 const std::function<std::optional<TBlit>(size_t k)>& next) {
  auto following = [&](size_t k, uint32_t rop) -> std::optional<TBlit> {
    std::optional<TBlit> n;
    try {
      n = next(k);
    } catch (...) {
      // Exceptions from next are swallowed here, so the caller still gets b drawn on its own.
      return std::nullopt;  // a damaged record after this one is not part of an idiom
    }
    // A partner must be a raster blit with a bitmap, exactly the expected rop and the same dest as
    // b.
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
      // XOR image, AND mask, XOR image: the first blit is the image; the third's bitmap is not
      // compared with it.
      std::optional<TBlit> mask = following(1, SRCAND);
      if (mask && following(2, SRCINVERT)) {
        cover(b, *mask, false);
        return 3;
      }
    }
  }
  // No idiom matched: b alone.
  DrawBlit(canvas, b);
  return 1;
}

// rop2 is negative for records that are not SETROP2. Finds SETROP2 XOR at first, drawing, SETROP2
// COPYPEN, drawing (the shape), SETROP2 XOR, then a repeat of the first pass. end is one past the
// repeat's last matched record.
std::optional<TXorClip> FindXorClip(const TRecordView& records, size_t first) {
  if (records.rop2(first) != R2_XORPEN) return std::nullopt;
  auto next = [&](size_t from, auto stop) {
    size_t k = from;
    while (k < records.count && !stop(records.rop2(k))) ++k;
    return k;
  };
  TXorClip idiom{first};
  // Repeated XOR settings are passed over; the first other mode must be COPYPEN.
  idiom.copy = next(first + 1, [](int32_t m) { return m >= 0 && m != R2_XORPEN; });
  if (idiom.copy >= records.count || records.rop2(idiom.copy) != R2_COPYPEN) return std::nullopt;
  idiom.again = next(idiom.copy + 1, [](int32_t m) { return m >= 0; });
  if (idiom.again >= records.count || records.rop2(idiom.again) != R2_XORPEN) return std::nullopt;
  // Records compared between the passes: neither SETROP2 nor object records.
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
  // Each kept record of the first pass must byte-equal the next kept record after again, in order.
  for (size_t one = first + 1; one < idiom.copy; ++one) {
    if (!kept(one)) continue;
    while (k < records.count && !kept(k)) ++k;
    if (k >= records.count || records.bytes(k) != records.bytes(one)) return std::nullopt;
    ++k;
  }
  idiom.end = k;
  return idiom;
}

// Plays the shape as a path and clips to it, then replays the first pass inside that clip, between
// Save and Restore. SETROP2 records are never played, so the XOR mode is not set. play returns the
// records it consumed; one that throws is skipped singly. Records from again onward are not played
// here.
void PlayXorClip(const TRecordView& records, const TXorClip& idiom,
                 const std::function<void(TXorClipStep)>& step,
                 const std::function<size_t(size_t)>& play) {
  // The shape's objects are passed over: only its outline makes the clip, and the first pass
  // draws with the pen and brush selected before the idiom.
  auto playRange = [&](size_t from, size_t to, bool objects) {
    for (size_t k = from; k < to;) {
      if (records.rop2(k) >= 0 || (!objects && records.object(k))) {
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
  step(TXorClipStep::Save);
  step(TXorClipStep::BeginPath);
  playRange(idiom.copy + 1, idiom.again, false);
  step(TXorClipStep::ClipToPath);
  playRange(idiom.first + 1, idiom.copy, true);
  step(TXorClipStep::Restore);
}

// The returned function holds canvas by reference, so canvas must outlive it.
std::function<void(TXorClipStep)> XorClipSteps(TCanvas& canvas) {
  return [&canvas](TXorClipStep step) {
    switch (step) {
      case TXorClipStep::Save:
        canvas.SaveDC();
        break;
      case TXorClipStep::BeginPath:
        canvas.BeginPath();
        break;
      case TXorClipStep::ClipToPath:
        canvas.EndPath();
        canvas.SelectClipPath(RGN_AND);
        break;
      case TXorClipStep::Restore:
        // Undoes the Save step, dropping the path clip.
        canvas.RestoreDC(-1);
        break;
    }
  };
}

// Record types that put marks on the page; FindXorClip needs at least one in each pass.
bool IsEmfDrawing(uint32_t type) {
  switch (type) {
    case EMR_POLYBEZIER:
    case EMR_POLYGON:
    case EMR_POLYLINE:
    case EMR_POLYBEZIERTO:
    case EMR_POLYLINETO:
    case EMR_POLYPOLYLINE:
    case EMR_POLYPOLYGON:
    case EMR_SETPIXELV:
    case EMR_ANGLEARC:
    case EMR_ELLIPSE:
    case EMR_RECTANGLE:
    case EMR_ROUNDRECT:
    case EMR_ARC:
    case EMR_CHORD:
    case EMR_PIE:
    case EMR_LINETO:
    case EMR_ARCTO:
    case EMR_POLYDRAW:
    case EMR_FILLPATH:
    case EMR_STROKEANDFILLPATH:
    case EMR_STROKEPATH:
    case EMR_FILLRGN:
    case EMR_PAINTRGN:
    case EMR_INVERTRGN:
    case EMR_GRADIENTFILL:
    case EMR_BITBLT:
    case EMR_STRETCHBLT:
    case EMR_MASKBLT:
    case EMR_PLGBLT:
    case EMR_SETDIBITSTODEVICE:
    case EMR_STRETCHDIBITS:
    case EMR_EXTTEXTOUTA:
    case EMR_EXTTEXTOUTW:
    case EMR_POLYBEZIER16:
    case EMR_POLYGON16:
    case EMR_POLYLINE16:
    case EMR_POLYBEZIERTO16:
    case EMR_POLYLINETO16:
    case EMR_POLYPOLYLINE16:
    case EMR_POLYPOLYGON16:
    case EMR_POLYDRAW16:
    case EMR_SMALLTEXTOUT:
    case EMR_ALPHABLEND:
    case EMR_TRANSPARENTBLT:
      return true;
    default:
      return false;
  }
}

// The lambdas copy the span, not the records: the records must outlive the view.
TRecordView EmfRecordView(std::span<const TEmfRecord> records) {
  return {records.size(),
          [records](size_t k) {
            const TEmfRecord& rec = records[k];
            // The mode is read at byte 8, after the record's type and size; a SETROP2 record
            // shorter than 12 bytes reads as -1.
            return rec.type == EMR_SETROP2 && rec.data.size() >= 12
                       ? TByteReader(rec.data).At(8, 4).I32LE()
                       : -1;
          },
          [records](size_t k) { return IsEmfDrawing(records[k].type); },
          [records](size_t k) {
            const uint32_t type = records[k].type;
            // Pen, brush and font creation, selection and deletion; these are left out of the pass
            // comparison and out of the shape's playback.
            return type == EMR_SELECTOBJECT || type == EMR_DELETEOBJECT || type == EMR_CREATEPEN ||
                   type == EMR_CREATEBRUSHINDIRECT || type == EMR_CREATEMONOBRUSH ||
                   type == EMR_CREATEDIBPATTERNBRUSHPT || type == EMR_EXTCREATEPEN ||
                   type == EMR_EXTCREATEFONTINDIRECTW;
          },
          [records](size_t k) { return records[k].data; }};
}
