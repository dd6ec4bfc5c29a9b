#pragma once
// What the enhanced and the Windows metafile player share: the guarded walk over the records,
// and block transfers (one read from its record, drawn onto a canvas, and the mask idioms that
// transparent pictures are written with, which span two or three transfers).
#include <cstddef>
#include <functional>
#include <optional>

#include "Canvas.h"

struct TBlit {
  enum TKind { Raster, Alpha, Transparent } kind = Raster;
  TRect dest;    // logical units
  TRect source;  // pixels of bitmap, top row 0
  std::optional<TBitmap> bitmap;
  uint32_t rop = SRCCOPY;  // Alpha: the blend function; Transparent: the colour
};

// The source rectangle of a DIB: a bottom-up DIB counts y from its last row.
TRect DibSourceRect(const TBitmap& bitmap, bool bottomUp, int32_t x, int32_t y, int32_t cx,
                    int32_t cy);
// x, y and a size, as a rectangle whose far edges stay inside 32 bits.
TRect BlitDestRect(int32_t x, int32_t y, int32_t cx, int32_t cy);

// Draws one transfer: a bitmap by its raster operation (a 32-bit one whose fourth bytes vary as
// coverage), a transfer without a bitmap as a pattern fill.
void DrawBlit(TCanvas& canvas, const TBlit& blit);

// A transfer to device pixels (cx by cy of them at x, y in logical units): the source at its
// own size on the device.
void DrawBlitToDevice(TCanvas& canvas, TBlit blit, int32_t x, int32_t y, int32_t cx, int32_t cy);

// Draws first, or first with the transfers after it when they make a mask idiom (a mask ANDed
// then an image ORed, the reverse, or image XOR / mask AND / image XOR at one destination) as
// one picture with coverage. next(k) reads the k-th record after first when it is a transfer.
// Returns the number of records used.
size_t DrawBlits(TCanvas& canvas, const TBlit& first,
                 const std::function<std::optional<TBlit>(size_t k)>& next);

// Plays records 0 to count - 1: play(i) plays the record at i and returns how many it used. A
// record that fails (fields past its size, an object outside the table, a bitmap too large, sizes
// that no allocation can hold) is passed over alone, whatever it throws: the rest still draws.
template <typename Play>
void PlayGuarded(size_t count, Play play) {
  for (size_t i = 0; i < count;) {
    try {
      i += play(i);
    } catch (...) {
      ++i;
    }
  }
}
