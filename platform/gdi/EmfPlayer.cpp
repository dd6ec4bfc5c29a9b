#include "EmfPlayer.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <variant>

#include "ByteReader.h"
#include "EmfFormat.h"
#include "Encoding.h"

namespace {

TRect ReadRect(TByteReader& r) {
  TRect rect;
  rect.Left = r.I32LE();
  rect.Top = r.I32LE();
  rect.Right = r.I32LE();
  rect.Bottom = r.I32LE();
  return rect;
}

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
  f.faceName.clear();
  for (int i = 0; i < 32; ++i) {
    char16_t c = char16_t(r.U16LE());
    if (c == 0) break;
    f.faceName.push_back(c);
  }
  return f;
}

using TObject = std::variant<std::monostate, TLogPen, TLogBrush, TLogFont>;

// A stock object as the canvas's pen, brush or font.
TObject StockObject(uint32_t n) {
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

// A DIB from a STRETCHDIBITS record: header, colour table and rows, all inside the record.
// Returns nothing for a layout this player does not draw (compressed, bit fields, palette
// indexes into a logical palette).
std::optional<TBitmap> ReadRecordDib(const TByteReader& rec, uint32_t offBmi, uint32_t cbBmi,
                                     uint32_t offBits, uint32_t cbBits, uint32_t usage,
                                     bool& bottomUp) {
  std::optional<TBitmap> bitmap =
      ReadDib(rec.At(offBmi, cbBmi).Data(), rec.At(offBits, cbBits).Data(), &bottomUp);
  if (usage != DIB_RGB_COLORS) return std::nullopt;
  return bitmap;
}

class TPlayback {
 public:
  TPlayback(const TEmfFile& file, TCanvas& canvas)
      : canvas_(canvas), objects_(std::max<size_t>(file.Header().handles, 1)) {}

  void Record(const TEmfRecord& record);

 private:
  TObject& Slot(uint32_t index, TByteReader& r) {
    if (index == 0 || index >= objects_.size())
      r.Fail("object index " + std::to_string(index) + " outside the table of " +
             std::to_string(objects_.size()));
    return objects_[index];
  }
  void Select(const TObject& o) {
    if (auto* pen = std::get_if<TLogPen>(&o)) canvas_.SetPen(*pen);
    if (auto* brush = std::get_if<TLogBrush>(&o)) canvas_.SetBrush(*brush);
    if (auto* font = std::get_if<TLogFont>(&o)) canvas_.SetFont(*font);
  }
  std::vector<TPoint> Points(TByteReader& r, bool small) {
    ReadRect(r);  // bounds
    uint32_t count = r.U32LE();
    if (uint64_t(count) * (small ? 4 : 8) > r.Remaining())
      r.Fail("point count " + std::to_string(count) + " past the record");
    std::vector<TPoint> points(count);
    for (TPoint& p : points) {
      p.x = small ? r.I16LE() : r.I32LE();
      p.y = small ? r.I16LE() : r.I32LE();
    }
    return points;
  }
  // Several polylines or polygons in one record: the counts, then all the points.
  void PolyPoly(TByteReader& r, bool small, bool polygons) {
    ReadRect(r);  // bounds
    uint32_t polys = r.U32LE(), total = r.U32LE();
    if (uint64_t(polys) * 4 + uint64_t(total) * (small ? 4 : 8) > r.Remaining())
      r.Fail("polygon counts " + std::to_string(polys) + "/" + std::to_string(total) +
             " past the record");
    std::vector<uint32_t> counts(polys);
    uint64_t sum = 0;
    for (uint32_t& c : counts) sum += c = r.U32LE();
    if (sum != total) r.Fail("polygon counts do not add up to the points");
    for (uint32_t c : counts) {
      std::vector<TPoint> points(c);
      for (TPoint& p : points) {
        p.x = small ? r.I16LE() : r.I32LE();
        p.y = small ? r.I16LE() : r.I32LE();
      }
      if (polygons)
        canvas_.Polygon(points);
      else
        canvas_.Polyline(points);
    }
  }
  // Cubic Bezier segments as a polyline of 16 steps each; "to" forms start at the current
  // position and leave it at the last point.
  void Bezier(TByteReader& r, bool small, bool fromCurrent) {
    std::vector<TPoint> control = Points(r, small);
    if (fromCurrent) control.insert(control.begin(), canvas_.State().currentPos);
    if (control.size() < 4 || (control.size() - 1) % 3) return;
    std::vector<TPoint> line{control[0]};
    for (size_t i = 0; i + 3 < control.size(); i += 3) {
      const TPoint *p0 = &control[i], *p1 = p0 + 1, *p2 = p0 + 2, *p3 = p0 + 3;
      for (int step = 1; step <= 16; ++step) {
        double t = step / 16.0, u = 1 - t;
        double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
        auto mix = [&](double v0, double v1, double v2, double v3) {
          return int32_t(std::clamp(std::round(a * v0 + b * v1 + c * v2 + d * v3), -2147483648.0,
                                    2147483647.0));
        };
        line.push_back({mix(p0->x, p1->x, p2->x, p3->x), mix(p0->y, p1->y, p2->y, p3->y)});
      }
    }
    canvas_.Polyline(line);
    if (fromCurrent) canvas_.MoveTo(line.back().x, line.back().y);
  }
  void Text(TByteReader& r, bool wide);
  void Bitmap(TByteReader& r);
  void BitBlt(TByteReader& r);

  TCanvas& canvas_;
  std::vector<TObject> objects_;
};

void TPlayback::Text(TByteReader& r, bool wide) {
  ReadRect(r);  // bounds
  r.Skip(12);   // graphics mode, scales
  int32_t x = r.I32LE(), y = r.I32LE();
  uint32_t count = r.U32LE();
  uint32_t offString = r.U32LE();
  uint32_t options = r.U32LE();
  TRect rect = ReadRect(r);
  uint32_t offDx = r.U32LE();
  if (options & ETO_GLYPH_INDEX) return;  // glyph numbers of a face we may not have
  uint64_t unit = wide ? 2 : 1;
  if (count > r.Size()) r.Fail("character count " + std::to_string(count) + " past the record");
  TByteReader str = r.At(offString, size_t(count * unit));
  std::u16string text;
  if (wide) {
    for (uint32_t i = 0; i < count; ++i) text.push_back(char16_t(str.U16LE()));
  } else {
    text = Win1252ToUtf16(str.Bytes(count));
  }
  std::vector<int32_t> dx;
  if (offDx != 0 && count > 0) {
    uint32_t per = (options & ETO_PDY) ? 2 : 1;
    TByteReader d = r.At(offDx, size_t(count) * 4 * per);
    dx.resize(count);
    for (int32_t& v : dx) {
      v = d.I32LE();
      if (per == 2) d.Skip(4);
    }
  }
  uint32_t used = options & (ETO_CLIPPED | ETO_OPAQUE);
  canvas_.ExtTextOut(x, y, used, used ? &rect : nullptr, text, dx);
}

void TPlayback::Bitmap(TByteReader& r) {
  ReadRect(r);  // bounds
  int32_t xDest = r.I32LE(), yDest = r.I32LE();
  int32_t xSrc = r.I32LE(), ySrc = r.I32LE(), cxSrc = r.I32LE(), cySrc = r.I32LE();
  uint32_t offBmi = r.U32LE(), cbBmi = r.U32LE(), offBits = r.U32LE(), cbBits = r.U32LE();
  uint32_t usage = r.U32LE();
  uint32_t rop = r.U32LE();
  int32_t cxDest = r.I32LE(), cyDest = r.I32LE();
  if (rop != SRCCOPY || cbBmi == 0) return;
  bool bottomUp = true;
  std::optional<TBitmap> bitmap = ReadRecordDib(r, offBmi, cbBmi, offBits, cbBits, usage, bottomUp);
  if (!bitmap) return;
  // A bottom-up DIB counts the source's y from its last row.
  int64_t top = bottomUp ? int64_t(bitmap->Height()) - ySrc - cySrc : ySrc;
  auto clamp32 = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  TRect source{xSrc, clamp32(top), clamp32(int64_t(xSrc) + cxSrc), clamp32(top + cySrc)};
  TRect dest{xDest, yDest, clamp32(int64_t(xDest) + cxDest), clamp32(int64_t(yDest) + cyDest)};
  canvas_.StretchDIBits(dest, source, *bitmap);
}

// A block transfer: without a source bitmap a fill (the brush, black or white), with one a
// bitmap copied at its own size.
void TPlayback::BitBlt(TByteReader& r) {
  ReadRect(r);  // bounds
  int32_t x = r.I32LE(), y = r.I32LE(), cx = r.I32LE(), cy = r.I32LE();
  uint32_t rop = r.U32LE();
  int32_t xSrc = r.I32LE(), ySrc = r.I32LE();
  r.Skip(24 + 4);  // source transform, source background colour
  uint32_t usage = r.U32LE();
  uint32_t offBmi = r.U32LE(), cbBmi = r.U32LE(), offBits = r.U32LE(), cbBits = r.U32LE();
  auto clamp32 = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  TRect dest{x, y, clamp32(int64_t(x) + cx), clamp32(int64_t(y) + cy)};
  if (cbBmi == 0) {
    if (rop == PATCOPY)
      canvas_.FillRect(dest, canvas_.State().brush);
    else if (rop == BLACKNESS || rop == WHITENESS)
      canvas_.FillRect(dest, {BS_SOLID, rop == BLACKNESS ? 0u : 0xFFFFFFu, 0});
    return;
  }
  if (rop != SRCCOPY) return;
  bool bottomUp = true;
  std::optional<TBitmap> bitmap = ReadRecordDib(r, offBmi, cbBmi, offBits, cbBits, usage, bottomUp);
  if (!bitmap) return;
  int64_t top = bottomUp ? int64_t(bitmap->Height()) - ySrc - cy : ySrc;
  canvas_.StretchDIBits(dest, {xSrc, clamp32(top), clamp32(int64_t(xSrc) + cx), clamp32(top + cy)},
                        *bitmap);
}

void TPlayback::Record(const TEmfRecord& record) {
  TByteReader r(record.data, "EMF record");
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
    case EMR_SETBKMODE:
      canvas_.SetBkMode(r.I32LE());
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
      pen.width = r.I32LE();
      r.Skip(4);
      pen.color = r.U32LE() & 0xFFFFFF;
      Slot(index, r) = pen;
      break;
    }
    case EMR_EXTCREATEPEN: {
      uint32_t index = r.U32LE();
      r.Skip(16);  // pattern bitmap offsets and sizes
      TLogPen pen;
      pen.style = r.U32LE();
      pen.width = int32_t(std::min<uint32_t>(r.U32LE(), INT32_MAX));
      uint32_t brushStyle = r.U32LE();
      pen.color = r.U32LE() & 0xFFFFFF;
      if (brushStyle == BS_NULL) pen.style = (pen.style & ~uint32_t(PS_STYLE_MASK)) | PS_NULL;
      Slot(index, r) = pen;
      break;
    }
    case EMR_CREATEBRUSHINDIRECT: {
      uint32_t index = r.U32LE();
      TLogBrush brush;
      brush.style = r.U32LE();
      brush.color = r.U32LE() & 0xFFFFFF;
      brush.hatch = r.U32LE();
      Slot(index, r) = brush;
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
      if (index & kEmfStockObject)
        Select(StockObject(index & ~kEmfStockObject));
      else
        Select(Slot(index, r));
      break;
    }
    case EMR_DELETEOBJECT:
      Slot(r.U32LE(), r) = std::monostate{};
      break;
    case EMR_MOVETOEX: {
      int32_t x = r.I32LE(), y = r.I32LE();
      canvas_.MoveTo(x, y);
      break;
    }
    case EMR_LINETO: {
      int32_t x = r.I32LE(), y = r.I32LE();
      canvas_.LineTo(x, y);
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
    case EMR_POLYLINETO: {
      std::vector<TPoint> points = Points(r, record.type == EMR_POLYLINETO16);
      if (points.empty()) break;
      points.insert(points.begin(), canvas_.State().currentPos);
      canvas_.Polyline(points);
      canvas_.MoveTo(points.back().x, points.back().y);
      break;
    }
    case EMR_POLYPOLYLINE16:
    case EMR_POLYPOLYLINE:
      PolyPoly(r, record.type == EMR_POLYPOLYLINE16, false);
      break;
    case EMR_POLYPOLYGON16:
    case EMR_POLYPOLYGON:
      PolyPoly(r, record.type == EMR_POLYPOLYGON16, true);
      break;
    case EMR_POLYBEZIER16:
    case EMR_POLYBEZIER:
      Bezier(r, record.type == EMR_POLYBEZIER16, false);
      break;
    case EMR_POLYBEZIERTO16:
    case EMR_POLYBEZIERTO:
      Bezier(r, record.type == EMR_POLYBEZIERTO16, true);
      break;
    case EMR_BITBLT:
      BitBlt(r);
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
    case EMR_ARC: {
      TRect box = ReadRect(r);
      TPoint start, end;
      start.x = r.I32LE();
      start.y = r.I32LE();
      end.x = r.I32LE();
      end.y = r.I32LE();
      canvas_.Arc(box, start, end);
      break;
    }
    case EMR_EXTTEXTOUTW:
    case EMR_EXTTEXTOUTA:
      Text(r, record.type == EMR_EXTTEXTOUTW);
      break;
    case EMR_STRETCHDIBITS:
      Bitmap(r);
      break;
    default:
      break;
  }
}

}  // namespace

void TEmfPlayer::Play(TCanvas& canvas) const {
  TPlayback playback(file_, canvas);
  const auto& records = file_.Records();
  for (size_t i = 0; i < records.size(); ++i) {
    try {
      playback.Record(records[i]);
    } catch (const EReadError& e) {
      throw EInvalidGraphic("metafile: record " + std::to_string(i) + " (type " +
                            std::to_string(records[i].type) + ") at offset " +
                            std::to_string(records[i].offset) + ": " + e.what());
    }
  }
}

void PlayEmf(std::string bytes, TCanvas& canvas) {
  TEmfFile file(std::move(bytes));
  TEmfPlayer(file).Play(canvas);
}
