/*
 * Plays the records of an enhanced metafile onto a TCanvas. TEmfPlayer::Play makes a TPlayback for
 * each call and feeds it every record index. Record first handles the two-pass XOR clip idiom,
 * then passes the record to Play, whose switch parses it with bounds checks and calls the matching
 * canvas state setter or primitive. Create records fill slots of an object table sized from the
 * header; SELECTOBJECT hands a slot's pen, brush or font, or a stock object, to the canvas. Blit
 * records are read into TBlit values for shared helpers that also recognise mask idioms spanning
 * several records, and Record returns how many records it used.
 */
#include "EmfPlayer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <optional>
#include <variant>

#include "ArcGeometry.h"
#include "BrushTile.h"
#include "ByteReader.h"
#include "CodePages.h"
#include "EmfFormat.h"
#include "Encoding.h"
#include "MetafilePlay.h"

namespace {

// Saturates instead of wrapping: a scaled extent such as 2,000,000,000 * 3 / 2 = 3,000,000,000
// becomes INT32_MAX, and a rounded double out of range pins to the nearer limit.
int32_t Clamp32(int64_t v) {
  return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// RECTL order: left, top, right, bottom, as signed little-endian values; the rectangle is not
// normalised, so left may exceed right.
TRect ReadRect(TByteReader& r) {
  TRect rect;
  rect.Left = r.I32LE();
  rect.Top = r.I32LE();
  rect.Right = r.I32LE();
  rect.Bottom = r.I32LE();
  return rect;
}

TPoint ReadPoint(TByteReader& r) {
  TPoint p;
  p.x = r.I32LE();
  p.y = r.I32LE();
  return p;
}

// Six 32-bit floats in record order eM11, eM12, eM21, eM22, eDx, eDy, reinterpreted bit for bit
// and widened to double.
TXForm ReadXForm(TByteReader& r) {
  TXForm x;
  for (double* v : {&x.eM11, &x.eM12, &x.eM21, &x.eM22, &x.eDx, &x.eDy})
    *v = std::bit_cast<float>(r.U32LE());
  return x;
}

// Reads the LOGFONTW fields in their fixed order. The face name takes at most 32 UTF-16 units and
// stops at the first zero; bytes of the record after the name are not read.
TLogFont ReadLogFont(TByteReader& r) {
  TLogFont f;
  f.height = r.I32LE();
  f.width = r.I32LE();
  f.escapement = r.I32LE();
  f.orientation = r.I32LE();
  f.weight = r.I32LE();
  f.italic = r.U8() != 0;
  f.underline = r.U8() != 0;
  f.strikeOut = r.U8() != 0;
  f.charSet = r.U8();
  f.outPrecision = r.U8();
  f.clipPrecision = r.U8();
  f.quality = r.U8();
  f.pitchAndFamily = r.U8();
  // The default TLogFont holds the default face, so without this the record's name would be
  // appended to it; an empty name in the record leaves the face empty.
  f.faceName.clear();
  for (int i = 0; i < 32; ++i) {
    char16_t c = char16_t(r.U16LE());
    if (c == 0) break;
    f.faceName.push_back(c);
  }
  return f;
}

// The rectangles of a region (RGNDATA), device units.
std::vector<TRect> ReadRegion(TByteReader& r, uint32_t size) {
  // A sub-reader of exactly size bytes from the current offset, so no read of the region runs into
  // the rest of the record.
  TByteReader region = r.At(r.Offset(), size);
  const uint32_t header = region.U32LE();
  region.Skip(4);  // type
  const uint32_t count = region.U32LE();
  // The header must cover at least RGNDATAHEADER and lie within the region; the rectangles start
  // where the header says, not at a fixed offset.
  if (header < kRegionHeaderSize || header > size) region.Fail("region header size");
  region.Seek(header);
  // Sixteen bytes per rectangle, multiplied in 64 bits so a huge count cannot overflow past the
  // check. Example: size 48 with header 32 leaves 16 bytes, room for a count of 1.
  if (uint64_t(count) * 16 > region.Remaining()) region.Fail("region rectangles past the record");
  std::vector<TRect> rects(count);
  for (TRect& rect : rects) rect = ReadRect(region);
  return rects;
}

using TObject = std::variant<std::monostate, TLogPen, TLogBrush, TLogFont>;

// A stock object as the canvas's pen, brush or font.
TObject StockObject(uint32_t n) {
  // Brushes get hatch 0 and no pattern; pens get width 0, one device pixel; fonts are a default
  // TLogFont with only the face replaced, so height 0 means the default em. An unknown number
  // gives monostate, which Select ignores.
  const TEmfStockObject stock = EmfStockObject(n);
  switch (stock.kind) {
    case kStockBrush:
      return TLogBrush{stock.style, stock.color, 0};
    case kStockPen:
      return TLogPen{stock.style, 0, stock.color};
    case kStockFont: {
      TLogFont f;
      f.faceName = Utf8ToUtf16(stock.face);
      return f;
    }
    default:
      return {};
  }
}

// BITBLT, STRETCHBLT, MASKBLT, ALPHABLEND and TRANSPARENTBLT share the first fields; the
// stretching ones add the source size.
TBlit ReadBlit(const TEmfRecord& record) {
  // Skips the record's type and size. BITBLT and MASKBLT take the destination size as the source
  // size; the stretching types read their own source size after the bitmap fields.
  TByteReader r(record.data, "EMF record");
  r.Skip(8);
  TBlit b;
  if (record.type == EMR_ALPHABLEND) b.kind = TBlit::Alpha;
  if (record.type == EMR_TRANSPARENTBLT) b.kind = TBlit::Transparent;
  ReadRect(r);  // bounds
  int32_t x = r.I32LE(), y = r.I32LE(), cx = r.I32LE(), cy = r.I32LE();
  b.rop = r.U32LE();
  int32_t xSrc = r.I32LE(), ySrc = r.I32LE();
  r.Skip(24 + 4);  // source transform, source background colour
  uint32_t usage = r.U32LE();
  uint32_t offBmi = r.U32LE(), cbBmi = r.U32LE(), offBits = r.U32LE(), cbBits = r.U32LE();
  int32_t cxSrc = cx, cySrc = cy;
  if (record.type != EMR_BITBLT && record.type != EMR_MASKBLT) {
    cxSrc = r.I32LE();
    cySrc = r.I32LE();
  }
  // The source rectangle is only set when a bitmap was read; a blit without one keeps the default
  // source.
  b.dest = BlitDestRect(x, y, cx, cy);
  bool bottomUp = true;
  b.bitmap = ReadRecordDib(r, offBmi, cbBmi, offBits, cbBits, usage, bottomUp);
  if (b.bitmap) b.source = DcSourceRect(xSrc, ySrc, cxSrc, cySrc);
  return b;
}

// STRETCHDIBITS orders its fields differently from ReadBlit's records: source origin and size come
// before the bitmap offsets, usage and raster operation after them, and the destination size last.
TBlit ReadStretchDIBits(const TEmfRecord& record) {
  TByteReader r(record.data, "EMF record");
  r.Skip(8);
  TBlit b;
  ReadRect(r);  // bounds
  int32_t xDest = r.I32LE(), yDest = r.I32LE();
  int32_t xSrc = r.I32LE(), ySrc = r.I32LE(), cxSrc = r.I32LE(), cySrc = r.I32LE();
  uint32_t offBmi = r.U32LE(), cbBmi = r.U32LE(), offBits = r.U32LE(), cbBits = r.U32LE();
  uint32_t usage = r.U32LE();
  b.rop = r.U32LE();
  int32_t cxDest = r.I32LE(), cyDest = r.I32LE();
  b.dest = BlitDestRect(xDest, yDest, cxDest, cyDest);
  bool bottomUp = true;
  b.bitmap = ReadRecordDib(r, offBmi, cbBmi, offBits, cbBits, usage, bottomUp);
  // DibSourceRect is given the bitmap and its row order, which ReadRecordDib reports through
  // bottomUp.
  if (b.bitmap) b.source = DibSourceRect(*b.bitmap, bottomUp, xSrc, ySrc, cxSrc, cySrc);
  if (b.rop == 0x00B8074A) b.rop = SRCCOPY;  // "copy through a mask" written for plain copies
  return b;
}

// Only these three types take part in the lookahead of DrawBlits, so MASKBLT, ALPHABLEND and
// TRANSPARENTBLT never join a mask idiom.
bool IsBlit(uint32_t type) {
  return type == EMR_BITBLT || type == EMR_STRETCHBLT || type == EMR_STRETCHDIBITS;
}

// nullopt for any other type, which ends the lookahead of the blit case in Play.
std::optional<TBlit> ReadAnyBlit(const TEmfRecord& record) {
  if (record.type == EMR_STRETCHDIBITS) return ReadStretchDIBits(record);
  if (IsBlit(record.type)) return ReadBlit(record);
  return std::nullopt;
}

// Holds the canvas, the object table indexed as the records number it, and where the muted stretch
// of the XOR clip idiom ends. The table has at least one slot; slot 0 is never usable because Slot
// refuses it.
class TPlayback {
 public:
  TPlayback(const TEmfFile& file, TCanvas& canvas)
      : canvas_(canvas), objects_(std::max<size_t>(file.Header().handles, 1)) {}

  // Plays the record at i; returns how many records it used (a mask idiom uses two or three, the
  // XOR clip idiom its first pass).
  size_t Record(std::span<const TEmfRecord> records, size_t i) {
    const uint32_t type = records[i].type;
    // Only drawing records are muted; state records inside the muted stretch still play, so the
    // state matches what follows.
    if (i < muteUntil_ && IsEmfDrawing(type)) return 1;  // drawn already through the clip
    // At a SETROP2 past any muted stretch, PlayXorClipAt may recognise the idiom, play the records
    // it needs through Play and move muteUntil_; in that case the SETROP2 itself is not passed to
    // Play here.
    if (type == EMR_SETROP2 && i >= muteUntil_ &&
        PlayXorClipAt(EmfRecordView(records), i, objects_, muteUntil_, XorClipSteps(canvas_),
                      [&](size_t k) { return Play(records, k); }))
      return 1;
    return Play(records, i);
  }

 private:
  size_t Play(std::span<const TEmfRecord> records, size_t i);
  // Index 0 and any index at or past the table size are refused through the reader's Fail, with a
  // message giving both numbers.
  TObject& Slot(uint32_t index, TByteReader& r) {
    if (index == 0 || index >= objects_.size())
      r.Fail("object index " + std::to_string(index) + " outside the table of " +
             std::to_string(objects_.size()));
    return objects_[index];
  }
  // At most one branch applies; a monostate slot, a deleted object or an unknown stock number
  // selects nothing.
  void Select(const TObject& o) {
    if (auto* pen = std::get_if<TLogPen>(&o)) canvas_.SetPen(*pen);
    if (auto* brush = std::get_if<TLogBrush>(&o)) canvas_.SetBrush(*brush);
    if (auto* font = std::get_if<TLogFont>(&o)) canvas_.SetFont(*font);
  }
  // The bounds, the count and the points; each point may carry extra bytes after the array
  // (POLYDRAW's types), which must fit too.
  std::vector<TPoint> Points(TByteReader& r, bool small, uint32_t extra = 0) {
    ReadRect(r);  // bounds
    uint32_t count = r.U32LE();
    if (uint64_t(count) * ((small ? 4 : 8) + extra) > r.Remaining())
      r.Fail("point count " + std::to_string(count) + " past the record");
    std::vector<TPoint> points(count);
    for (TPoint& p : points) {
      p.x = small ? r.I16LE() : r.I32LE();
      p.y = small ? r.I16LE() : r.I32LE();
    }
    return points;
  }
  // A line from the current position to the arc's start, then the arc; the current position
  // ends at the arc's end.
  void ArcFromCurrent(const TArcSpan& arc) {
    // Coordinates are rounded to the nearest integer, then clamped to 32 bits.
    auto point = [](double x, double y) {
      return TPoint{Clamp32(std::llround(x)), Clamp32(std::llround(y))};
    };
    const TPoint start = point(arc.StartX(), arc.StartY());
    // Joins the current position to the arc's start; PolyBezierTo then leaves the current position
    // at the last curve point, the arc's end.
    canvas_.LineTo(start.x, start.y);
    std::vector<TPoint> curves;
    for (const TArcPoint& p : ArcCurvePoints(arc)) curves.push_back(point(p.x, p.y));
    canvas_.PolyBezierTo(curves);
  }
  void ArcTo(TByteReader& r) {
    const TRect box = ReadRect(r);
    const TPoint start = ReadPoint(r), end = ReadPoint(r);
    // The direction comes from the canvas's arc direction at the time of the record.
    ArcFromCurrent(ArcToSpan(box.Left, box.Top, box.Right, box.Bottom, start.x, start.y, end.x,
                             end.y, canvas_.State().arcDirection == AD_CLOCKWISE));
  }
  void AngleArc(TByteReader& r) {
    const TPoint centre = ReadPoint(r);
    // The radius is an unsigned value widened to double; the two angles are 32-bit floats.
    const double radius = r.U32LE();
    const float start = std::bit_cast<float>(r.U32LE()), sweep = std::bit_cast<float>(r.U32LE());
    if (!std::isfinite(start) || !std::isfinite(sweep)) r.Fail("arc angle not a number");
    ArcFromCurrent(AngleArcSpan(centre.x, centre.y, radius, start, sweep));
  }
  // Moves, lines and curves each with its own point type; a closing flag ends the figure.
  void PolyDraw(TByteReader& r, bool small) {
    // One type byte per point follows the points; the extra of 1 makes Points check that these
    // bytes fit as well.
    const std::vector<TPoint> points = Points(r, small, 1);
    const uint32_t count = uint32_t(points.size());
    std::vector<uint8_t> types(count);
    for (uint8_t& t : types) t = r.U8();
    // A stray type or a curve short of its three points spoils the whole record, as it does
    // on the platform: nothing of it is drawn.
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t kind = types[i] & ~PT_CLOSEFIGURE;
      if (kind == PT_BEZIERTO) {
        // count - i < 3 is tested first, so types[i + 1] and types[i + 2] are only read when they
        // exist.
        if (count - i < 3 || (types[i + 1] & ~PT_CLOSEFIGURE) != PT_BEZIERTO ||
            (types[i + 2] & ~PT_CLOSEFIGURE) != PT_BEZIERTO)
          r.Fail("curve without its three points");
        i += 2;
      } else if (kind != PT_MOVETO && kind != PT_LINETO) {
        r.Fail("point type " + std::to_string(types[i]));
      }
    }
    // Starts at the current position, so a closing flag before any move returns to where the
    // record began.
    TPoint figure = canvas_.State().currentPos;
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t kind = types[i] & ~PT_CLOSEFIGURE;
      if (kind == PT_MOVETO) {
        canvas_.MoveTo(points[i].x, points[i].y);
        figure = points[i];
        continue;
      }
      if (kind == PT_LINETO) {
        canvas_.LineTo(points[i].x, points[i].y);
      } else {
        // Safe: the check above guaranteed three curve points here.
        canvas_.PolyBezierTo(std::span(points).subspan(i, 3));
        i += 2;
      }
      // After a curve i has moved to its third point, so the closing flag is the one on that
      // point.
      if (types[i] & PT_CLOSEFIGURE) {
        // Inside a path the figure is closed as path structure; outside, a line back to the
        // figure's first point is drawn.
        if (canvas_.InPath()) {
          canvas_.CloseFigure();
        } else {
          canvas_.LineTo(figure.x, figure.y);
        }
      }
    }
  }
  // Several polylines or polygons in one record: the counts, then all the points.
  void PolyPoly(TByteReader& r, bool small, bool polygons) {
    ReadRect(r);  // bounds
    uint32_t polys = r.U32LE(), total = r.U32LE();
    // The counts and the points are sized together in 64 bits before either is read.
    if (uint64_t(polys) * 4 + uint64_t(total) * (small ? 4 : 8) > r.Remaining())
      r.Fail("polygon counts " + std::to_string(polys) + "/" + std::to_string(total) +
             " past the record");
    std::vector<uint32_t> counts(polys);
    uint64_t sum = 0;
    // Summed in 64 bits, so counts that overflow 32 bits cannot fake a match: counts 3 and 4 need
    // a total of 7.
    for (uint32_t& c : counts) sum += c = r.U32LE();
    if (sum != total) r.Fail("polygon counts do not add up to the points");
    std::vector<TPoint> points(total);
    for (TPoint& p : points) {
      p.x = small ? r.I16LE() : r.I32LE();
      p.y = small ? r.I16LE() : r.I32LE();
    }
    if (polygons)
      canvas_.PolyPolygon(points, counts);
    else
      canvas_.PolyPolyline(points, counts);
  }
  // The characters of a text record in the selected font.
  std::u16string ReadText(TByteReader& r, uint32_t count, bool wide, bool glyphs = false);
  void Text(TByteReader& r, bool wide);
  void SmallText(TByteReader& r);
  void ExtCreatePen(TByteReader& r);

  TCanvas& canvas_;
  std::vector<TObject> objects_;
  size_t muteUntil_ = 0;  // records before it draw nothing: the XOR clip idiom's second pass
};

// With glyphs each unit is kept as an id: 16 bits wide, else one byte widened. Otherwise wide text
// is kept as UTF-16, and narrow text of a mapped symbol face keeps one code per byte; both then go
// through SymbolFontText.
std::u16string TPlayback::ReadText(TByteReader& r, uint32_t count, bool wide, bool glyphs) {
  if (glyphs) {
    // Glyph ids of the face the record's font resolves to, as they are.
    std::u16string ids;
    for (uint32_t i = 0; i < count; ++i) ids.push_back(wide ? char16_t(r.U16LE()) : r.U8());
    return ids;
  }
  const TLogFont& font = canvas_.State().font;
  // The face is only named for a symbol character set font; other fonts pass no face on to the
  // symbol lookups.
  const std::string face = font.charSet == SYMBOL_CHARSET ? Utf16ToUtf8(font.faceName) : "";
  std::u16string text;
  if (wide) {
    for (uint32_t i = 0; i < count; ++i) text.push_back(char16_t(r.U16LE()));
  } else if (IsMappedSymbolFace(face)) {
    for (char b : r.Bytes(count)) text.push_back(char16_t(uint8_t(b)));
  } else {
    // Bytes are characters of the font's character set (Cyrillic, Greek, ...), not Latin-1.
    return AnsiToWideCP(r.Bytes(count), CodePageFromCharset(font.charSet));
  }
  // A symbol face's codes are drawn as the characters they stand for (Greek, operators).
  return SymbolFontText(face, text);
}

// EXTTEXTOUT layout after the bounds: graphics mode and scales, the reference point, then the
// EMRTEXT fields; offsets are from the record's start.
void TPlayback::Text(TByteReader& r, bool wide) {
  ReadRect(r);  // bounds
  r.Skip(12);   // graphics mode, scales
  int32_t x = r.I32LE(), y = r.I32LE();
  uint32_t count = r.U32LE();
  uint32_t offString = r.U32LE();
  uint32_t options = r.U32LE();
  TRect rect = ReadRect(r);
  uint32_t offDx = r.U32LE();
  uint64_t unit = wide ? 2 : 1;
  // Bounding count by the record size first keeps count * unit far from overflow before the
  // string's sub-reader is taken.
  if (count > r.Size()) r.Fail("character count " + std::to_string(count) + " past the record");
  TByteReader str = r.At(offString, size_t(count * unit));
  std::u16string text = ReadText(str, count, wide, options & ETO_GLYPH_INDEX);
  std::vector<int32_t> dx;
  if (offDx != 0 && count > 0) {
    // With ETO_PDY each entry is an x and a y advance; only the x advance is kept.
    uint32_t per = (options & ETO_PDY) ? 2 : 1;
    TByteReader d = r.At(offDx, size_t(count) * 4 * per);
    dx.resize(count);
    for (int32_t& v : dx) {
      v = d.I32LE();
      if (per == 2) d.Skip(4);
    }
  }
  // The advances are per byte of the record while the text is per character, so they are dropped
  // when the counts differ: 4 bytes decoding to 2 characters with 4 advances leaves dx empty.
  if (dx.size() != text.size()) dx.clear();  // a double-byte code page: the font's advances
  // Only clipping and opaquing use the rectangle; glyph ids and right-to-left reading are passed
  // on, any other option is dropped.
  const uint32_t used = options & (ETO_CLIPPED | ETO_OPAQUE);
  canvas_.ExtTextOut(x, y, used | (options & (ETO_GLYPH_INDEX | ETO_RTLREADING)),
                     used ? &rect : nullptr, text, dx);
}

// SMALLTEXTOUT: reference point, count and options come first, the rectangle is absent with
// ETO_NO_RECT, and the characters follow at once, one byte each with ETO_SMALL_CHARS, else 16
// bits. There is no advance array, so the font's advances apply.
void TPlayback::SmallText(TByteReader& r) {
  int32_t x = r.I32LE(), y = r.I32LE();
  uint32_t count = r.U32LE(), options = r.U32LE();
  r.Skip(12);  // graphics mode, scales
  TRect rect;
  if (!(options & ETO_NO_RECT)) rect = ReadRect(r);
  const bool small = options & ETO_SMALL_CHARS;
  if (uint64_t(count) * (small ? 1 : 2) > r.Remaining())
    r.Fail("character count " + std::to_string(count) + " past the record");
  std::u16string text = ReadText(r, count, !small, options & ETO_GLYPH_INDEX);
  const uint32_t used = options & (ETO_CLIPPED | ETO_OPAQUE);
  canvas_.ExtTextOut(x, y, used | (options & (ETO_GLYPH_INDEX | ETO_RTLREADING)),
                     used && !(options & ETO_NO_RECT) ? &rect : nullptr, text);
}

void TPlayback::ExtCreatePen(TByteReader& r) {
  uint32_t index = r.U32LE();
  r.Skip(16);  // pattern bitmap offsets and sizes
  TLogPen pen;
  pen.style = r.U32LE();
  // Clamped so a width above INT32_MAX does not turn negative.
  pen.width = int32_t(std::min<uint32_t>(r.U32LE(), INT32_MAX));
  uint32_t brushStyle = r.U32LE();
  pen.color = r.U32LE() & 0xFFFFFF;
  r.Skip(4);  // hatch
  // A user style count is only read when four bytes remain; without one the pen keeps no dashes.
  if ((pen.style & PS_STYLE_MASK) == PS_USERSTYLE && r.Remaining() >= 4) {
    uint32_t entries = r.U32LE();
    // All entries must fit in the record, though at most the first 16 are kept.
    if (uint64_t(entries) * 4 > r.Remaining()) r.Fail("pen style entries past the record");
    for (uint32_t i = 0; i < std::min<uint32_t>(entries, 16); ++i) pen.dashes.push_back(r.U32LE());
  }
  // A pen stroked with a null brush draws nothing: its style becomes PS_NULL, keeping the end cap,
  // join and type bits.
  if (brushStyle == BS_NULL) pen.style = (pen.style & ~uint32_t(PS_STYLE_MASK)) | PS_NULL;
  Slot(index, r) = pen;
}

size_t TPlayback::Play(std::span<const TEmfRecord> records, size_t i) {
  const TEmfRecord& record = records[i];
  TByteReader r(record.data, "EMF record");
  // Skips the record's type and size.
  r.Skip(8);
  switch (record.type) {
    case EMR_SETMAPMODE:
      canvas_.SetMapMode(r.I32LE());
      break;
    case EMR_SETWINDOWORGEX: {
      int32_t x = r.I32LE(), y = r.I32LE();
      canvas_.SetWindowOrg(x, y);
      break;
    }
    case EMR_SETWINDOWEXTEX: {
      int32_t x = r.I32LE(), y = r.I32LE();
      canvas_.SetWindowExt(x, y);
      break;
    }
    case EMR_SETVIEWPORTORGEX: {
      int32_t x = r.I32LE(), y = r.I32LE();
      canvas_.SetViewportOrg(x, y);
      break;
    }
    case EMR_SETVIEWPORTEXTEX: {
      int32_t x = r.I32LE(), y = r.I32LE();
      canvas_.SetViewportExt(x, y);
      break;
    }
    case EMR_SCALEVIEWPORTEXTEX:
    case EMR_SCALEWINDOWEXTEX: {
      int32_t xNum = r.I32LE(), xDenom = r.I32LE(), yNum = r.I32LE(), yDenom = r.I32LE();
      // A zero denominator leaves the extents as they are instead of dividing by zero.
      if (xDenom == 0 || yDenom == 0) break;  // no scale: the mapping stays
      const TDCState& s = canvas_.State();
      bool viewport = record.type == EMR_SCALEVIEWPORTEXTEX;
      TSize ext = viewport ? s.viewportExt : s.windowExt;
      // Multiplied in 64 bits, divided with truncation, then clamped: extent 1000 scaled by 3/2
      // becomes 1500.
      int32_t cx = Clamp32(int64_t(ext.cx) * xNum / xDenom);
      int32_t cy = Clamp32(int64_t(ext.cy) * yNum / yDenom);
      if (viewport)
        canvas_.SetViewportExt(cx, cy);
      else
        canvas_.SetWindowExt(cx, cy);
      break;
    }
    case EMR_SETWORLDTRANSFORM:
      canvas_.SetWorldTransform(ReadXForm(r));
      break;
    case EMR_MODIFYWORLDTRANSFORM: {
      TXForm x = ReadXForm(r);
      canvas_.ModifyWorldTransform(x, r.U32LE());
      break;
    }
    case EMR_SETBKMODE:
      canvas_.SetBkMode(r.I32LE());
      break;
    case EMR_SETPOLYFILLMODE:
      canvas_.SetPolyFillMode(r.I32LE());
      break;
    case EMR_SETROP2:
      canvas_.SetROP2(r.I32LE());
      break;
    case EMR_SETBRUSHORGEX: {
      const TPoint p = ReadPoint(r);
      canvas_.SetBrushOrg(p.x, p.y);
      break;
    }
    case EMR_SETSTRETCHBLTMODE:
      canvas_.SetStretchBltMode(r.I32LE());
      break;
    case EMR_SETARCDIRECTION:
      canvas_.SetArcDirection(r.I32LE());
      break;
    case EMR_SETMITERLIMIT:
      // The value is read as an unsigned integer and widened to double.
      canvas_.SetMiterLimit(r.U32LE());
      break;
    case EMR_SETTEXTALIGN:
      canvas_.SetTextAlign(r.U32LE());
      break;
    case EMR_SETTEXTCOLOR:
      canvas_.SetTextColor(r.U32LE());
      break;
    case EMR_SETBKCOLOR:
      canvas_.SetBkColor(r.U32LE());
      break;
    case EMR_INTERSECTCLIPRECT:
      canvas_.IntersectClipRect(ReadRect(r));
      break;
    case EMR_EXCLUDECLIPRECT:
      canvas_.ExcludeClipRect(ReadRect(r));
      break;
    case EMR_EXTSELECTCLIPRGN: {
      uint32_t size = r.U32LE();
      int32_t mode = r.I32LE();
      std::vector<TRect> rects;
      // A size of 0 reads no region; with RGN_COPY the empty list takes the clip away.
      if (size > 0) rects = ReadRegion(r, size);
      canvas_.ExtSelectClipRgn(rects, mode);
      break;
    }
    case EMR_OFFSETCLIPRGN: {
      const TPoint p = ReadPoint(r);
      canvas_.OffsetClipRgn(p.x, p.y);
      break;
    }
    case EMR_SETMETARGN:
      canvas_.SetMetaRgn();
      break;
    case EMR_SAVEDC:
      canvas_.SaveDC();
      break;
    case EMR_RESTOREDC:
      canvas_.RestoreDC(r.I32LE());
      break;
    case EMR_CREATEPEN: {
      uint32_t index = r.U32LE();
      TLogPen pen;
      pen.style = r.U32LE();
      // The width is the x of a point; its y is skipped.
      pen.width = r.I32LE();
      r.Skip(4);
      // Only the low three bytes are colour.
      pen.color = r.U32LE() & 0xFFFFFF;
      Slot(index, r) = pen;
      break;
    }
    case EMR_EXTCREATEPEN:
      ExtCreatePen(r);
      break;
    case EMR_CREATEBRUSHINDIRECT: {
      uint32_t index = r.U32LE();
      TLogBrush brush;
      brush.style = r.U32LE();
      brush.color = r.U32LE() & 0xFFFFFF;
      brush.hatch = r.U32LE();
      Slot(index, r) = brush;
      break;
    }
    case EMR_CREATEMONOBRUSH:
    case EMR_CREATEDIBPATTERNBRUSHPT: {
      const uint32_t index = r.U32LE(), usage = r.U32LE();
      const uint32_t offBmi = r.U32LE(), cbBmi = r.U32LE(), offBits = r.U32LE(), cbBits = r.U32LE();
      TLogBrush brush;
      // A mono brush records BS_PATTERN, the others BS_DIBPATTERNPT; the check below can still
      // move a mono brush to the colour pattern style.
      brush.style = record.type == EMR_CREATEMONOBRUSH ? BS_PATTERN : BS_DIBPATTERNPT;
      if (std::optional<TBitmap> pattern =
              ReadBrushDib(r.At(offBmi, cbBmi).Data(), r.At(offBits, cbBits).Data(), usage)) {
        // A mono brush's bitmap has one bit per pixel whatever its header claims of colours.
        if (brush.style == BS_PATTERN && pattern->PixelFormat() != TPixelFormat::pf1bit)
          brush.style = BS_DIBPATTERNPT;
        brush.pattern = std::make_shared<const TBitmap>(std::move(*pattern));
        Slot(index, r) = brush;
      } else {
        // The slot is cleared rather than left holding an older object under the same index.
        Slot(index, r) = std::monostate{};  // no brush made: selecting it changes nothing
      }
      break;
    }
    case EMR_EXTCREATEFONTINDIRECTW: {
      uint32_t index = r.U32LE();
      TLogFont font = ReadLogFont(r);
      Slot(index, r) = font;
      break;
    }
    case EMR_SELECTOBJECT: {
      uint32_t index = r.U32LE();
      // The high bit names a stock object by number; otherwise the index is a table slot.
      if (index & kEmfStockObject)
        Select(StockObject(index & ~kEmfStockObject));
      else
        Select(Slot(index, r));
      break;
    }
    case EMR_DELETEOBJECT:
      // Clearing the slot makes a later select of the index change nothing.
      Slot(r.U32LE(), r) = std::monostate{};
      break;
    case EMR_BEGINPATH:
      canvas_.BeginPath();
      break;
    case EMR_ENDPATH:
      canvas_.EndPath();
      break;
    case EMR_ABORTPATH:
      canvas_.AbortPath();
      break;
    case EMR_CLOSEFIGURE:
      canvas_.CloseFigure();
      break;
    case EMR_FILLPATH:
      canvas_.FillPath();
      break;
    case EMR_STROKEPATH:
      canvas_.StrokePath();
      break;
    case EMR_STROKEANDFILLPATH:
      canvas_.StrokeAndFillPath();
      break;
    case EMR_SELECTCLIPPATH:
      canvas_.SelectClipPath(r.I32LE());
      break;
    case EMR_MOVETOEX: {
      TPoint p = ReadPoint(r);
      canvas_.MoveTo(p.x, p.y);
      break;
    }
    case EMR_LINETO: {
      TPoint p = ReadPoint(r);
      canvas_.LineTo(p.x, p.y);
      break;
    }
    case EMR_SETPIXELV: {  // one device pixel in the colour
      TPoint p = ReadPoint(r);
      canvas_.SetPixel(p.x, p.y, r.U32LE() & 0xFFFFFF);
      break;
    }
    case EMR_POLYLINE16:
    case EMR_POLYLINE:
      canvas_.Polyline(Points(r, record.type == EMR_POLYLINE16));
      break;
    case EMR_POLYGON16:
    case EMR_POLYGON:
      canvas_.Polygon(Points(r, record.type == EMR_POLYGON16));
      break;
    case EMR_POLYLINETO16:
    case EMR_POLYLINETO:
      canvas_.PolylineTo(Points(r, record.type == EMR_POLYLINETO16));
      break;
    case EMR_POLYPOLYLINE16:
    case EMR_POLYPOLYLINE:
      PolyPoly(r, record.type == EMR_POLYPOLYLINE16, false);
      break;
    case EMR_POLYPOLYGON16:
    case EMR_POLYPOLYGON:
      PolyPoly(r, record.type == EMR_POLYPOLYGON16, true);
      break;
    case EMR_POLYBEZIER16:
    case EMR_POLYBEZIER: {
      std::vector<TPoint> points = Points(r, record.type == EMR_POLYBEZIER16);
      if (points.size() >= 4) {
        // Drops trailing points that do not complete a curve: 9 points give (9 - 1) % 3 = 2
        // dropped, leaving 7, two curves. Fewer than four points draws nothing.
        points.resize(points.size() - (points.size() - 1) % 3);
        canvas_.PolyBezier(points);
      }
      break;
    }
    case EMR_POLYBEZIERTO16:
    case EMR_POLYBEZIERTO:
      // Unlike POLYBEZIER, the points go to the canvas untrimmed.
      canvas_.PolyBezierTo(Points(r, record.type == EMR_POLYBEZIERTO16));
      break;
    case EMR_RECTANGLE:
      canvas_.Rectangle(ReadRect(r));
      break;
    case EMR_ELLIPSE:
      canvas_.Ellipse(ReadRect(r));
      break;
    case EMR_ROUNDRECT: {
      TRect box = ReadRect(r);
      int32_t cx = r.I32LE(), cy = r.I32LE();
      canvas_.RoundRect(box, {cx, cy});
      break;
    }
    case EMR_ARC:
    case EMR_CHORD:
    case EMR_PIE: {
      TRect box = ReadRect(r);
      TPoint start = ReadPoint(r), end = ReadPoint(r);
      if (record.type == EMR_ARC)
        canvas_.Arc(box, start, end);
      else if (record.type == EMR_CHORD)
        canvas_.Chord(box, start, end);
      else
        canvas_.Pie(box, start, end);
      break;
    }
    case EMR_ARCTO:
      ArcTo(r);
      break;
    case EMR_ANGLEARC:
      AngleArc(r);
      break;
    case EMR_POLYDRAW16:
    case EMR_POLYDRAW:
      PolyDraw(r, record.type == EMR_POLYDRAW16);
      break;
    case EMR_FILLRGN: {
      ReadRect(r);  // bounds
      uint32_t size = r.U32LE(), brush = r.U32LE();
      std::vector<TRect> rects = ReadRegion(r, size);
      // The brush may be a stock object or a slot; anything other than a brush fills nothing.
      const TObject& o =
          brush & kEmfStockObject ? StockObject(brush & ~kEmfStockObject) : Slot(brush, r);
      if (auto* b = std::get_if<TLogBrush>(&o)) canvas_.FillRgn(rects, *b);
      break;
    }
    case EMR_PAINTRGN: {
      ReadRect(r);  // bounds
      uint32_t size = r.U32LE();
      // PAINTRGN fills with the brush selected at the time of the record.
      canvas_.FillRgn(ReadRegion(r, size), canvas_.State().brush);
      break;
    }
    case EMR_INVERTRGN: {  // each rectangle of the region inverted where it lies
      ReadRect(r);         // bounds
      uint32_t size = r.U32LE();
      // The region is in device units while PatBlt takes logical ones, so each rectangle is mapped
      // back through the inverse of the whole logical-to-device transform.
      const TXForm toLogical = canvas_.LogicalToDevice().Inverted();
      for (const TRect& d : ReadRegion(r, size)) {
        const double x0 = toLogical.MapX(d.Left, d.Top), y0 = toLogical.MapY(d.Left, d.Top);
        const double x1 = toLogical.MapX(d.Right, d.Bottom), y1 = toLogical.MapY(d.Right, d.Bottom);
        // The two mapped corners are ordered by min and max, rounded and clamped; under a rotation
        // this is the box of those two corners only.
        canvas_.PatBlt(
            {Clamp32(std::llround(std::min(x0, x1))), Clamp32(std::llround(std::min(y0, y1))),
             Clamp32(std::llround(std::max(x0, x1))), Clamp32(std::llround(std::max(y0, y1)))},
            DSTINVERT);
      }
      break;
    }
    case EMR_GRADIENTFILL: {
      // The larger of the two absolute device-per-logical scales is passed to
      // ForEachGradientPiece.
      const double scale = std::max(std::fabs(canvas_.ScaleX()), std::fabs(canvas_.ScaleY()));
      ForEachGradientPiece(record.data, scale, [&](const TRect& dest, const TBitmap& bitmap) {
        // Each piece is its whole bitmap, drawn at full constant alpha with its own per-pixel
        // coverage.
        canvas_.AlphaBlend(dest, {0, 0, bitmap.Width(), bitmap.Height()}, bitmap, 255, true);
      });
      break;
    }
    case EMR_EXTTEXTOUTW:
    case EMR_EXTTEXTOUTA:
      Text(r, record.type == EMR_EXTTEXTOUTW);
      break;
    case EMR_SMALLTEXTOUT:
      SmallText(r);
      break;
    case EMR_BITBLT:
    case EMR_STRETCHBLT:
    case EMR_STRETCHDIBITS: {
      // The mask idioms of transparent pictures span two or three records.
      return DrawBlits(canvas_, *ReadAnyBlit(record), [&](size_t k) -> std::optional<TBlit> {
        if (i + k >= records.size()) return std::nullopt;
        return ReadAnyBlit(records[i + k]);
      });
    }
    case EMR_ALPHABLEND:
    case EMR_TRANSPARENTBLT:
      // ReadBlit has already set the alpha or transparent kind from the record type.
      DrawBlit(canvas_, ReadBlit(record));
      break;
    case EMR_MASKBLT: {
      TBlit b = ReadBlit(record);
      // The mask follows the source's fields: where it starts and its DIB. Where it is white
      // the foreground operation draws, where black the background one, the high byte.
      r.Seek(100);
      const int32_t xMask = r.I32LE(), yMask = r.I32LE();
      const uint32_t usage = r.U32LE();
      const uint32_t offBmi = r.U32LE(), cbBmi = r.U32LE(), offBits = r.U32LE(), cbBits = r.U32LE();
      bool bottomUp = true;
      TBlit mask;
      mask.bitmap = ReadRecordDib(r, offBmi, cbBmi, offBits, cbBits, usage, bottomUp);
      // The foreground operation is the third byte and the background the high byte: 0xAACC0020
      // gives fore 0xCC and back 0xAA.
      const uint8_t fore = uint8_t(b.rop >> 16), back = uint8_t(b.rop >> 24);
      constexpr uint8_t kSource = 0xCC, kDestination = 0xAA;
      // Only the case of source where the mask is white and destination where it is black is drawn
      // through the mask; the mask's source is as large as the image's.
      if (b.bitmap && mask.bitmap && fore == kSource && back == kDestination) {
        mask.source = DibSourceRect(*mask.bitmap, bottomUp, xMask, yMask,
                                    Clamp32(int64_t(b.source.Right) - b.source.Left),
                                    Clamp32(int64_t(b.source.Bottom) - b.source.Top));
        DrawMaskedBlit(canvas_, b, mask, true);
        break;
      }
      // Every other combination, or a missing mask, draws the source as a plain copy.
      if (b.bitmap) b.rop = SRCCOPY;  // other mixes: the source is copied
      DrawBlit(canvas_, b);
      break;
    }
    case EMR_PLGBLT: {  // the source onto a parallelogram, through its mask where it has one
      const std::optional<TPlgBlit> plg = ReadPlgBlt(record.data);
      if (!plg) break;
      // The source's own rectangle carried onto the points by a transform.
      canvas_.SaveDC();
      try {
        // Left-multiplied, so the image's own rectangle is carried onto the points before the
        // world transform already set.
        canvas_.ModifyWorldTransform(plg->onto, MWT_LEFTMULTIPLY);
        if (plg->mask)
          DrawMaskedBlit(canvas_, plg->image, *plg->mask, true);
        else
          DrawBlit(canvas_, plg->image);
      } catch (...) {
        canvas_.RestoreDC(-1);
        throw;
      }
      canvas_.RestoreDC(-1);
      break;
    }
    case EMR_SETDIBITSTODEVICE: {
      ReadRect(r);  // bounds
      int32_t xDest = r.I32LE(), yDest = r.I32LE();
      int32_t xSrc = r.I32LE(), ySrc = r.I32LE(), cxSrc = r.I32LE(), cySrc = r.I32LE();
      uint32_t offBmi = r.U32LE(), cbBmi = r.U32LE(), offBits = r.U32LE(), cbBits = r.U32LE();
      uint32_t usage = r.U32LE();
      bool bottomUp = true;
      TBlit b;
      b.bitmap = ReadRecordDib(r, offBmi, cbBmi, offBits, cbBits, usage, bottomUp);
      // A record whose bitmap cannot be read draws nothing.
      if (!b.bitmap) break;
      b.source = DibSourceRect(*b.bitmap, bottomUp, xSrc, ySrc, cxSrc, cySrc);
      // No stretching: the source size is also the destination size, placed at the destination
      // origin.
      DrawBlitToDevice(canvas_, std::move(b), xDest, yDest, cxSrc, cySrc);
      break;
    }
    default:
      // Record types not handled here are passed over.
      break;
  }
  return 1;
}

}  // namespace

// A fresh TPlayback per call, so the object table and the muted stretch start empty each time the
// file is played.
void TEmfPlayer::Play(TCanvas& canvas) const {
  TPlayback playback(file_, canvas);
  const std::vector<TEmfRecord>& records = file_.Records();
  PlayGuarded(records.size(), [&](size_t i) { return playback.Record(records, i); });
}

// The bytes are moved into the parsed file, which lives only for this one playback.
void PlayEmf(std::string bytes, TCanvas& canvas) {
  TEmfFile file(std::move(bytes));
  TEmfPlayer(file).Play(canvas);
}
