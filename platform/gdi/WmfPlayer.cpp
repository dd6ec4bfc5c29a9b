#include "WmfPlayer.h"

#include <algorithm>
#include <variant>

#include "BrushTile.h"
#include "ByteReader.h"
#include "CodePages.h"
#include "MetafilePlay.h"

namespace {

// A region: rectangles in logical units.
struct TWmfRegion {
  std::vector<TRect> rects;
};
// Objects that take a slot but draw nothing here.
struct TWmfPalette {};

using TObject = std::variant<std::monostate, TLogPen, TLogBrush, TLogFont, TWmfRegion, TWmfPalette>;

// The table grows past the header's size for writers that count it short, but not without end.
constexpr size_t kMaxObjects = 65536;

// Rectangles are stored bottom, right, top, left: the fields in reverse.
TRect ReadReversedRect(TByteReader& r) {
  TRect rect;
  rect.Bottom = r.I16LE();
  rect.Right = r.I16LE();
  rect.Top = r.I16LE();
  rect.Left = r.I16LE();
  return rect;
}

TPoint ReadReversedPoint(TByteReader& r) {
  TPoint p;
  p.y = r.I16LE();
  p.x = r.I16LE();
  return p;
}

std::vector<TPoint> ReadPoints(TByteReader& r, size_t count) {
  if (count * 4 > r.Remaining())
    r.Fail("point count " + std::to_string(count) + " past the record");
  std::vector<TPoint> points(count);
  for (TPoint& p : points) {
    p.x = r.I16LE();
    p.y = r.I16LE();
  }
  return points;
}

// A region object: a header, the bounds, then scans of one band each (top, bottom and pairs of
// left and right edges), counted before and after.
TWmfRegion ReadRegion(TByteReader& r) {
  r.Skip(2 + 2 + 4 + 2);  // next in chain, type, count, size
  const uint16_t scans = r.U16LE();
  r.Skip(2 + 8);  // largest scan, bounds
  TWmfRegion region;
  for (uint16_t s = 0; s < scans; ++s) {
    const uint16_t edges = r.U16LE();
    const int16_t top = r.I16LE(), bottom = r.I16LE();
    if (size_t(edges) * 2 + 2 > r.Remaining()) r.Fail("region scan past the record");
    for (uint16_t e = 0; e + 1 < edges; e += 2) {
      const int16_t left = r.I16LE(), right = r.I16LE();
      region.rects.push_back({left, top, right, bottom});
    }
    if (edges % 2) r.Skip(2);
    r.Skip(2);  // the count again
  }
  return region;
}

// A DIB stored in a record from r's position to its end: header, colour table and rows.
std::optional<TBitmap> ReadRecordDib(TByteReader& r, uint16_t usage, bool& bottomUp) {
  if (usage != 0) return std::nullopt;  // indexes into a logical palette
  return ReadPackedDib(r.Bytes(r.Remaining()), &bottomUp);
}

class TPlayback {
 public:
  TPlayback(const TWmfFile& file, TCanvas& canvas)
      : canvas_(canvas), objects_(std::clamp<size_t>(file.Objects(), 1, kMaxObjects)) {}

  // Plays the record at i; returns how many records it used (a mask idiom uses two or three).
  size_t Record(std::span<const TWmfRecord> records, size_t i) {
    const uint16_t function = records[i].function;
    if (i < muteUntil_ && Drawing(function)) return 1;  // drawn already through the idiom's clip
    if (function == META_SETROP2 && i >= muteUntil_) {
      const TRecordView view{records.size(),
                             [&](size_t k) {
                               const TWmfRecord& rec = records[k];
                               return rec.function == META_SETROP2 && rec.data.size() >= 2
                                          ? int32_t(TByteReader(rec.data).I16LE())
                                          : -1;
                             },
                             [&](size_t k) { return Drawing(records[k].function); },
                             [&](size_t k) { return Object(records[k].function); },
                             [&](size_t k) { return records[k].data; }};
      if (PlayXorClipAt(view, i, objects_, muteUntil_, XorClipSteps(canvas_),
                        [&](size_t k) { return Play(records, k); }))
        return 1;
    }
    return Play(records, i);
  }

 private:
  size_t Play(std::span<const TWmfRecord> records, size_t i);
  static bool Drawing(uint16_t function) {
    switch (function) {
      case META_LINETO:
      case META_POLYGON:
      case META_POLYLINE:
      case META_POLYPOLYGON:
      case META_RECTANGLE:
      case META_ELLIPSE:
      case META_ROUNDRECT:
      case META_ARC:
      case META_CHORD:
      case META_PIE:
      case META_SETPIXEL:
      case META_TEXTOUT:
      case META_EXTTEXTOUT:
      case META_PATBLT:
      case META_BITBLT:
      case META_STRETCHBLT:
      case META_DIBBITBLT:
      case META_DIBSTRETCHBLT:
      case META_STRETCHDIB:
      case META_SETDIBTODEV:
      case META_FILLREGION:
      case META_PAINTREGION:
      case META_FRAMEREGION:
      case META_INVERTREGION:
      case META_FLOODFILL:
      case META_EXTFLOODFILL:
        return true;
      default:
        return false;
    }
  }
  static bool Object(uint16_t function) {
    return function == META_SELECTOBJECT || function == META_DELETEOBJECT ||
           function == META_SELECTPALETTE || (function & 0xFF) >= 0xF0 ||
           function == META_DIBCREATEPATTERNBRUSH;
  }
  TObject& Slot(uint16_t index, TByteReader& r) {
    if (index >= objects_.size())
      r.Fail("object index " + std::to_string(index) + " outside the table of " +
             std::to_string(objects_.size()));
    return objects_[index];
  }
  // A new object goes into the lowest free slot.
  void Create(TObject object, TByteReader& r) {
    auto free = std::find_if(objects_.begin(), objects_.end(), [](const TObject& o) {
      return std::holds_alternative<std::monostate>(o);
    });
    if (free != objects_.end()) {
      *free = std::move(object);
      return;
    }
    if (objects_.size() >= kMaxObjects) r.Fail("object table full");
    objects_.push_back(std::move(object));
  }
  void Select(const TObject& o) {
    if (auto* pen = std::get_if<TLogPen>(&o)) canvas_.SetPen(*pen);
    if (auto* brush = std::get_if<TLogBrush>(&o)) canvas_.SetBrush(*brush);
    if (auto* font = std::get_if<TLogFont>(&o)) canvas_.SetFont(*font);
  }
  const TWmfRegion& Region(uint16_t index, TByteReader& r) {
    const auto* region = std::get_if<TWmfRegion>(&Slot(index, r));
    if (!region) r.Fail("object " + std::to_string(index) + " is not a region");
    return *region;
  }
  // A region's rectangles in device units, as the canvas takes regions.
  std::vector<TRect> OnDevice(const TWmfRegion& region) const {
    std::vector<TRect> rects;
    for (const TRect& rect : region.rects) rects.push_back(canvas_.LPtoDP(rect));
    return rects;
  }
  std::u16string Text(std::string_view bytes) const {
    // Bytes are characters of the font's character set, not Latin-1.
    return AnsiToWideCP(bytes, CodePageFromCharset(canvas_.State().font.charSet));
  }
  void ExtTextOut(TByteReader& r);
  TLogFont ReadFont(TByteReader& r);
  std::optional<TBlit> ReadBlit(const TWmfRecord& record) const;

  TCanvas& canvas_;
  std::vector<TObject> objects_;
  size_t muteUntil_ = 0;  // records before it draw nothing: the XOR clip idiom's second pass
};

TLogFont TPlayback::ReadFont(TByteReader& r) {
  TLogFont f;
  f.height = r.I16LE();
  f.width = r.I16LE();
  f.escapement = r.I16LE();
  f.orientation = r.I16LE();
  f.weight = r.I16LE();
  f.italic = r.U8() != 0;
  f.underline = r.U8() != 0;
  f.strikeOut = r.U8() != 0;
  f.charSet = r.U8();
  f.outPrecision = r.U8();
  f.clipPrecision = r.U8();
  f.quality = r.U8();
  f.pitchAndFamily = r.U8();
  std::string face;
  while (!r.AtEnd() && face.size() < 32) {
    const char c = char(r.U8());
    if (c == 0) break;
    face.push_back(c);
  }
  f.faceName = AnsiToWideCP(face, 1252);
  return f;
}

void TPlayback::ExtTextOut(TByteReader& r) {
  const TPoint at = ReadReversedPoint(r);
  const int16_t count = r.I16LE();
  const uint16_t options = r.U16LE();
  TRect rect;
  const bool hasRect = options & (ETO_OPAQUE | ETO_CLIPPED);
  if (hasRect) {
    rect.Left = r.I16LE();
    rect.Top = r.I16LE();
    rect.Right = r.I16LE();
    rect.Bottom = r.I16LE();
  }
  if (count < 0) r.Fail("negative character count");
  const std::u16string text = Text(r.Bytes(size_t(count)));
  if (count % 2) r.Skip(std::min<size_t>(1, r.Remaining()));
  std::vector<int32_t> dx;
  if (r.Remaining() >= size_t(count) * 2) {
    dx.resize(size_t(count));
    for (int32_t& d : dx) d = r.I16LE();
  }
  if (dx.size() != text.size()) dx.clear();  // a double-byte code page: the font's advances
  const uint32_t used = options & (ETO_CLIPPED | ETO_OPAQUE | ETO_RTLREADING);
  canvas_.ExtTextOut(at.x, at.y, used, hasRect ? &rect : nullptr, text, dx);
}

std::optional<TBlit> TPlayback::ReadBlit(const TWmfRecord& record) const {
  TByteReader r(record.data, "WMF record");
  // Without a bitmap, a transfer has a reserved word before its destination size.
  const bool noBitmap = record.data.size() == size_t(record.function >> 8) * 2;
  TBlit b;
  bool bottomUp = true;
  switch (record.function) {
    case META_DIBBITBLT:
    case META_BITBLT: {
      b.rop = r.U32LE();
      const int16_t ySrc = r.I16LE(), xSrc = r.I16LE();
      if (noBitmap) r.Skip(2);
      const int16_t h = r.I16LE(), w = r.I16LE(), y = r.I16LE(), x = r.I16LE();
      b.dest = BlitDestRect(x, y, w, h);
      if (!noBitmap && record.function == META_DIBBITBLT) {
        b.bitmap = ReadRecordDib(r, 0, bottomUp);
        if (b.bitmap) b.source = DcSourceRect(xSrc, ySrc, w, h);
      }
      break;
    }
    case META_DIBSTRETCHBLT:
    case META_STRETCHBLT: {
      b.rop = r.U32LE();
      const int16_t hSrc = r.I16LE(), wSrc = r.I16LE(), ySrc = r.I16LE(), xSrc = r.I16LE();
      if (noBitmap) r.Skip(2);
      const int16_t h = r.I16LE(), w = r.I16LE(), y = r.I16LE(), x = r.I16LE();
      b.dest = BlitDestRect(x, y, w, h);
      if (!noBitmap && record.function == META_DIBSTRETCHBLT) {
        b.bitmap = ReadRecordDib(r, 0, bottomUp);
        if (b.bitmap) b.source = DcSourceRect(xSrc, ySrc, wSrc, hSrc);
      }
      break;
    }
    case META_STRETCHDIB: {
      b.rop = r.U32LE();
      const uint16_t usage = r.U16LE();
      const int16_t hSrc = r.I16LE(), wSrc = r.I16LE(), ySrc = r.I16LE(), xSrc = r.I16LE();
      const int16_t h = r.I16LE(), w = r.I16LE(), y = r.I16LE(), x = r.I16LE();
      b.dest = BlitDestRect(x, y, w, h);
      b.bitmap = ReadRecordDib(r, usage, bottomUp);
      if (b.bitmap) b.source = DibSourceRect(*b.bitmap, bottomUp, xSrc, ySrc, wSrc, hSrc);
      break;
    }
    default:
      return std::nullopt;
  }
  // A device-dependent bitmap (or a palette DIB) is not drawn; without one the transfer is a
  // pattern fill only when it had none to begin with.
  if (!b.bitmap && !noBitmap) return std::nullopt;
  if (b.bitmap && b.rop == 0x00B8074A) b.rop = SRCCOPY;  // "copy through a mask" for plain copies
  return b;
}

size_t TPlayback::Play(std::span<const TWmfRecord> records, size_t i) {
  const TWmfRecord& record = records[i];
  TByteReader r(record.data, "WMF record");
  switch (record.function) {
    case META_SETMAPMODE:
      canvas_.SetMapMode(r.I16LE());
      break;
    case META_SETWINDOWORG: {
      const TPoint p = ReadReversedPoint(r);
      canvas_.SetWindowOrg(p.x, p.y);
      break;
    }
    case META_SETWINDOWEXT: {
      const TPoint p = ReadReversedPoint(r);
      canvas_.SetWindowExt(p.x, p.y);
      break;
    }
    case META_OFFSETWINDOWORG: {
      const TPoint p = ReadReversedPoint(r);
      const TPoint org = canvas_.State().windowOrg;
      canvas_.SetWindowOrg(org.x + p.x, org.y + p.y);
      break;
    }
    case META_SCALEWINDOWEXT: {
      const int16_t yDenom = r.I16LE(), yNum = r.I16LE(), xDenom = r.I16LE(), xNum = r.I16LE();
      if (xDenom == 0 || yDenom == 0) break;  // no scale: the mapping stays
      const TSize ext = canvas_.State().windowExt;
      auto scaled = [](int32_t v, int16_t num, int16_t denom) {
        return int32_t(std::clamp<int64_t>(int64_t(v) * num / denom, INT32_MIN, INT32_MAX));
      };
      canvas_.SetWindowExt(scaled(ext.cx, xNum, xDenom), scaled(ext.cy, yNum, yDenom));
      break;
    }
    case META_SETBKMODE:
      canvas_.SetBkMode(r.I16LE());
      break;
    case META_SETPOLYFILLMODE:
      canvas_.SetPolyFillMode(r.I16LE());
      break;
    case META_SETROP2:
      canvas_.SetROP2(r.I16LE());
      break;
    case META_SETSTRETCHBLTMODE:
      canvas_.SetStretchBltMode(r.I16LE());
      break;
    case META_SETTEXTALIGN:
      canvas_.SetTextAlign(r.U16LE());
      break;
    case META_SETTEXTCOLOR:
      canvas_.SetTextColor(r.U32LE());
      break;
    case META_SETBKCOLOR:
      canvas_.SetBkColor(r.U32LE());
      break;
    case META_SAVEDC:
      canvas_.SaveDC();
      break;
    case META_RESTOREDC:
      canvas_.RestoreDC(r.I16LE());
      break;
    case META_INTERSECTCLIPRECT:
      canvas_.IntersectClipRect(ReadReversedRect(r));
      break;
    case META_EXCLUDECLIPRECT:
      canvas_.ExcludeClipRect(ReadReversedRect(r));
      break;
    case META_OFFSETCLIPRGN: {  // y, then x
      const int16_t y = r.I16LE(), x = r.I16LE();
      canvas_.OffsetClipRgn(x, y);
      break;
    }
    case META_SELECTCLIPREGION: {
      const TWmfRegion& region = Region(r.U16LE(), r);
      canvas_.ExtSelectClipRgn(OnDevice(region), RGN_COPY);
      break;
    }
    case META_CREATEPENINDIRECT: {
      TLogPen pen;
      pen.style = r.U16LE();
      pen.width = r.I16LE();
      r.Skip(2);  // the unused height of the width
      pen.color = r.U32LE() & 0xFFFFFF;
      // Ends and joins of its own (Inkscape writes them) are a geometric pen's: one wider than
      // a pixel is drawn at its width with them, on the page a recorder writes too.
      if ((pen.style & 0xFF00) && pen.width > 1 && !pen.Null()) pen.style |= PS_GEOMETRIC;
      Create(pen, r);
      break;
    }
    case META_CREATEBRUSHINDIRECT: {
      TLogBrush brush;
      brush.style = r.U16LE();
      brush.color = r.U32LE() & 0xFFFFFF;
      brush.hatch = r.U16LE();
      if (brush.style > BS_HATCHED) brush.style = BS_SOLID;  // a pattern by reference
      Create(brush, r);
      break;
    }
    case META_DIBCREATEPATTERNBRUSH: {
      const uint16_t style = r.U16LE(), usage = r.U16LE();
      TLogBrush brush;
      if (std::optional<TBitmap> pattern = ReadPackedBrushDib(r.Bytes(r.Remaining()), usage)) {
        // BS_PATTERN of one bit per pixel takes the text and background colours.
        brush.style = style == BS_PATTERN && pattern->PixelFormat() == TPixelFormat::pf1bit
                          ? BS_PATTERN
                          : BS_DIBPATTERNPT;
        brush.pattern = std::make_shared<const TBitmap>(std::move(*pattern));
      }
      Create(brush, r);
      break;
    }
    case META_CREATEPATTERNBRUSH: {
      // A device-dependent bitmap: rows top first, each of widthBytes. A monochrome one is the
      // mono pattern; others are not drawn (a white brush, as before).
      r.Skip(2);  // type
      const int16_t w = r.I16LE(), h = r.I16LE();
      const uint16_t widthBytes = r.U16LE();
      const uint8_t planes = r.U8(), bitsPixel = r.U8();
      r.Skip(4 + 18);  // the bits' address and reserved bytes
      TLogBrush brush;
      if (planes == 1 && bitsPixel == 1 && w > 0 && h > 0 && widthBytes * 8 >= w &&
          uint64_t(widthBytes) * uint64_t(h) <= r.Remaining()) {
        TBitmap pattern(w, h, TPixelFormat::pf1bit);
        pattern.Palette() = {0, 0xFFFFFF};
        for (int y = 0; y < h; ++y) {
          const std::string_view row = r.Bytes(widthBytes);
          std::copy_n(row.begin(), (w + 7) / 8, pattern.ScanLine(y));
        }
        brush.style = BS_PATTERN;
        brush.pattern = std::make_shared<const TBitmap>(std::move(pattern));
      }
      Create(brush, r);
      break;
    }
    case META_CREATEFONTINDIRECT:
      Create(ReadFont(r), r);
      break;
    case META_CREATEPALETTE:
      Create(TWmfPalette{}, r);
      break;
    case META_CREATEREGION:
      Create(ReadRegion(r), r);
      break;
    case META_SELECTOBJECT:
      Select(Slot(r.U16LE(), r));
      break;
    case META_DELETEOBJECT:
      Slot(r.U16LE(), r) = std::monostate{};
      break;
    case META_MOVETO: {
      const TPoint p = ReadReversedPoint(r);
      canvas_.MoveTo(p.x, p.y);
      break;
    }
    case META_LINETO: {
      const TPoint p = ReadReversedPoint(r);
      canvas_.LineTo(p.x, p.y);
      break;
    }
    case META_SETPIXEL: {  // one device pixel in the colour
      const TColor color = r.U32LE() & 0xFFFFFF;
      const TPoint p = ReadReversedPoint(r);
      canvas_.SetPixel(p.x, p.y, color);
      break;
    }
    case META_POLYLINE:
    case META_POLYGON: {
      const int16_t count = r.I16LE();
      const std::vector<TPoint> points = ReadPoints(r, size_t(std::max<int16_t>(count, 0)));
      if (record.function == META_POLYLINE)
        canvas_.Polyline(points);
      else
        canvas_.Polygon(points);
      break;
    }
    case META_POLYPOLYGON: {
      const uint16_t polygons = r.U16LE();
      if (size_t(polygons) * 2 > r.Remaining()) r.Fail("polygon counts past the record");
      std::vector<uint32_t> counts(polygons);
      size_t total = 0;
      for (uint32_t& c : counts) total += c = r.U16LE();
      canvas_.PolyPolygon(ReadPoints(r, total), counts);
      break;
    }
    case META_RECTANGLE:
      canvas_.Rectangle(ReadReversedRect(r));
      break;
    case META_ELLIPSE:
      canvas_.Ellipse(ReadReversedRect(r));
      break;
    case META_ROUNDRECT: {
      const int16_t h = r.I16LE(), w = r.I16LE();
      canvas_.RoundRect(ReadReversedRect(r), {w, h});
      break;
    }
    case META_ARC:
    case META_CHORD:
    case META_PIE: {
      const TPoint end = ReadReversedPoint(r), start = ReadReversedPoint(r);
      const TRect box = ReadReversedRect(r);
      if (record.function == META_ARC)
        canvas_.Arc(box, start, end);
      else if (record.function == META_CHORD)
        canvas_.Chord(box, start, end);
      else
        canvas_.Pie(box, start, end);
      break;
    }
    case META_FILLREGION: {
      const uint16_t regionIndex = r.U16LE(), brushIndex = r.U16LE();
      const std::vector<TRect> rects = OnDevice(Region(regionIndex, r));
      if (auto* brush = std::get_if<TLogBrush>(&Slot(brushIndex, r)))
        canvas_.FillRgn(rects, *brush);
      break;
    }
    case META_INVERTREGION:  // each rectangle of the region inverted where it lies
      for (const TRect& rect : Region(r.U16LE(), r).rects) canvas_.PatBlt(rect, DSTINVERT);
      break;
    case META_PAINTREGION:
      canvas_.FillRgn(OnDevice(Region(r.U16LE(), r)), canvas_.State().brush);
      break;
    case META_TEXTOUT: {
      const int16_t count = r.I16LE();
      if (count < 0) r.Fail("negative character count");
      const std::u16string text = Text(r.Bytes(size_t(count)));
      if (count % 2) r.Skip(1);
      const TPoint at = ReadReversedPoint(r);
      canvas_.TextOut(at.x, at.y, text);
      break;
    }
    case META_EXTTEXTOUT:
      ExtTextOut(r);
      break;
    case META_PATBLT: {
      const uint32_t rop = r.U32LE();
      const int16_t h = r.I16LE(), w = r.I16LE(), y = r.I16LE(), x = r.I16LE();
      canvas_.PatBlt(BlitDestRect(x, y, w, h), rop);
      break;
    }
    case META_BITBLT:
    case META_STRETCHBLT:
    case META_DIBBITBLT:
    case META_DIBSTRETCHBLT:
    case META_STRETCHDIB: {
      const std::optional<TBlit> b = ReadBlit(record);
      if (!b) break;
      // The mask idioms of transparent pictures span two or three records.
      return DrawBlits(canvas_, *b, [&](size_t k) -> std::optional<TBlit> {
        if (i + k >= records.size()) return std::nullopt;
        return ReadBlit(records[i + k]);
      });
    }
    case META_SETDIBTODEV: {
      const uint16_t usage = r.U16LE();
      r.Skip(4);  // scan lines: the DIB holds as many as it says
      const int16_t ySrc = r.I16LE(), xSrc = r.I16LE(), h = r.I16LE(), w = r.I16LE();
      const int16_t yDest = r.I16LE(), xDest = r.I16LE();
      TBlit b;
      bool bottomUp = true;
      b.bitmap = ReadRecordDib(r, usage, bottomUp);
      if (!b.bitmap) break;
      b.source = DibSourceRect(*b.bitmap, bottomUp, xSrc, ySrc, w, h);
      DrawBlitToDevice(canvas_, std::move(b), xDest, yDest, w, h);
      break;
    }
    default:
      // Viewport records (the caller places the picture), palettes, escapes, flood fills.
      break;
  }
  return 1;
}

}  // namespace

void TWmfPlayer::Play(TCanvas& canvas) const {
  TPlayback playback(file_, canvas);
  const std::vector<TWmfRecord>& records = file_.Records();
  PlayGuarded(records.size(), [&](size_t i) { return playback.Record(records, i); });
}
