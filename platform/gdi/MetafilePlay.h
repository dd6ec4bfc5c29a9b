#pragma once
// What the enhanced and the Windows metafile player share: the guarded walk over the records,
// and block transfers (one read from its record, drawn onto a canvas, and the mask idioms that
// transparent pictures are written with, which span two or three transfers).
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "ByteReader.h"
#include "Canvas.h"
#include "EmfReader.h"

struct TBlit {
  enum TKind { Raster, Alpha, Transparent } kind = Raster;
  TRect dest;    // logical units
  TRect source;  // pixels of bitmap, top row 0
  std::optional<TBitmap> bitmap;
  uint32_t rop = SRCCOPY;  // Alpha: the blend function; Transparent: the colour
};

// The DIB of a record (the record's reader; header, colour table and rows all inside it).
// Nothing for a layout that is not drawn (palette indexes into a logical palette); bottomUp tells
// the order of its rows.
std::optional<TBitmap> ReadRecordDib(const TByteReader& rec, uint32_t offBmi, uint32_t cbBmi,
                                     uint32_t offBits, uint32_t cbBits, uint32_t usage,
                                     bool& bottomUp);

// The source rectangle of a DIB: a bottom-up DIB counts y from its last row.
TRect DibSourceRect(const TBitmap& bitmap, bool bottomUp, int32_t x, int32_t y, int32_t cx,
                    int32_t cy);
// The source rectangle of a transfer from a device context (BITBLT, STRETCHBLT and their
// kin): y counts from the top row whatever order the record's DIB keeps its rows in.
TRect DcSourceRect(int32_t x, int32_t y, int32_t cx, int32_t cy);
// x, y and a size, as a rectangle whose far edges stay inside 32 bits.
TRect BlitDestRect(int32_t x, int32_t y, int32_t cx, int32_t cy);

// A transparent picture written as a mask and an image: mask ANDed then image ORed, or image
// XORed, mask ANDed and image XORed again (black in the mask is the picture), or mask ORed then
// image ANDed (white in the mask is the picture, greys part of it). As one 32-bit bitmap of the
// image's source size with coverage from the mask, premultiplied. Only the part of the source
// that lies on the image's bitmap is made (a record may name a source far larger than its
// bitmap); dest, when given, receives the part of the image's destination it covers (empty when
// none of the source lies on the bitmap).
TBitmap MaskedImage(const TBlit& image, const TBlit& mask, bool whiteIsPicture,
                    TRect* dest = nullptr);

// A PLGBLT record: the source (drawn onto its own rectangle 0, 0, cx, cy), its mask where it has
// one (white where the source shows), and the transform that carries that rectangle onto the
// record's parallelogram. Nothing without a source or for a flat parallelogram.
struct TPlgBlit {
  TBlit image;
  std::optional<TBlit> mask;
  TXForm onto;
};
std::optional<TPlgBlit> ReadPlgBlt(std::string_view record);

// Draws one transfer: a bitmap by its raster operation (a 32-bit one whose fourth bytes vary as
// coverage), a transfer without a bitmap as a pattern fill.
void DrawBlit(TCanvas& canvas, const TBlit& blit);

// A transfer to device pixels (cx by cy of them at x, y in logical units): the source at its
// own size on the device.
void DrawBlitToDevice(TCanvas& canvas, TBlit blit, int32_t x, int32_t y, int32_t cx, int32_t cy);

// The image's pixels where the mask's are white (whiteIsPicture; greys part of them), or black,
// over what lies at the image's destination; the rest is left as it is.
void DrawMaskedBlit(TCanvas& canvas, const TBlit& image, const TBlit& mask, bool whiteIsPicture);

// Draws first, or first with the transfers after it when they make a mask idiom (a mask ANDed
// then an image ORed, the reverse, or image XOR / mask AND / image XOR at one destination) as
// one picture with coverage. next(k) reads the k-th record after first when it is a transfer.
// Returns the number of records used.
size_t DrawBlits(TCanvas& canvas, const TBlit& first,
                 const std::function<std::optional<TBlit>(size_t k)>& next);

// A gradient clipped to a shape, written for devices without clips: the gradient XORed, the
// shape filled black, the gradient XORed again (outside the shape it cancels, inside it stands
// on black). Record indexes: first is the SETROP2 to XOR; copy the SETROP2 back to copy after
// the first pass; again the SETROP2 to XOR before the second pass; end the record after it.
struct TXorClip {
  size_t first = 0, copy = 0, again = 0, end = 0;
};
// The view a finder needs of a metafile's records.
struct TRecordView {
  size_t count = 0;
  std::function<int32_t(size_t)> rop2;  // the mode of a SETROP2 record, else -1
  std::function<bool(size_t)> drawing;  // draws something (shapes, text, transfers)
  std::function<bool(size_t)> object;   // creates, selects or deletes an object
  std::function<std::string_view(size_t)> bytes;
};
// The idiom starting at the SETROP2 first, when it is one: both passes draw the same records
// (their object records may differ) and the shape between them draws.
std::optional<TXorClip> FindXorClip(const TRecordView& records, size_t first);

// What playing the idiom asks of a device context beside its records.
enum class TXorClipStep { Save, BeginPath, ClipToPath, Restore };

// Plays the idiom as what it stands for: the shape (through play, inside a path, its object
// records passed over) becomes a clip and the first pass draws inside it, with the mix mode left at
// copy; the device context is as before. step does the device context's part (save, open the path,
// end it and narrow the clip to it, restore). The caller then plays the idiom's records again in
// their order with their drawing passed over, from its own copy of the object table as it was, so
// that the table ends as the file has it.
void PlayXorClip(const TRecordView& records, const TXorClip& idiom,
                 const std::function<void(TXorClipStep)>& step,
                 const std::function<size_t(size_t)>& play);
// The steps on a canvas.
std::function<void(TXorClipStep)> XorClipSteps(TCanvas& canvas);

// Plays the idiom when one starts at i (see PlayXorClip): the player's object table comes back as
// it was and records before muteUntil are then to play without their drawing. True when it was.
template <typename Table>
bool PlayXorClipAt(const TRecordView& records, size_t i, Table& objects, size_t& muteUntil,
                   const std::function<void(TXorClipStep)>& step,
                   const std::function<size_t(size_t)>& play) {
  const std::optional<TXorClip> idiom = FindXorClip(records, i);
  if (!idiom) return false;
  const Table kept = objects;
  PlayXorClip(records, *idiom, step, play);
  objects = kept;
  muteUntil = idiom->end;
  return true;
}

// Whether an enhanced-metafile record draws (shapes, text, transfers).
bool IsEmfDrawing(uint32_t type);
// The view of an enhanced metafile's records (SETROP2 modes, drawing and object records).
TRecordView EmfRecordView(std::span<const TEmfRecord> records);

// GRADIENTFILL (the whole record): rectangles shaded from one corner's colour to the other's
// across or down, or triangles shaded between their corners' colours. Each shape comes to draw
// as a 32-bit premultiplied bitmap of about pixelsPerUnit pixels per logical unit (no more than
// a page's worth), coverage 0 outside a triangle, and the logical rectangle it fills: every
// device and the PDF converter draw it alike. Throws EReadError for fields past the record.
void ForEachGradientPiece(std::string_view record, double pixelsPerUnit,
                          const std::function<void(const TRect&, const TBitmap&)>& draw);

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
