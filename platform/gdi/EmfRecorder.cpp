/*
 * Records drawing calls as an enhanced metafile: each state change or primitive is packed into its
 * record body with little-endian helpers, appended to body_ through Record, and mostly also
 * forwarded to the TCanvas base so that transforms, pen and current position stay current for
 * later bounds work. Pens, brushes and fonts become handle-numbered entries in objects_, shared
 * between equal values, counted once for the selection and once for each SaveDC level that holds
 * them, and deleted with a record when the count reaches zero. Drawing records widen a running
 * device-space bounding box that fills each record's own bounds field and the final header. Finish
 * must come last: it unwinds open save levels, appends EMR_EOF and builds the header in front from
 * the bounds, the frame and the reference device; after it every Record call throws.
 */
#include "EmfRecorder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>

#include "ByteReader.h"
#include "CodePages.h"
#include "EmfFormat.h"
#include "Encoding.h"

namespace {

// Writes a signed value as its two's-complement bit pattern, so -1 becomes the bytes FF FF FF FF.
void PutI32(std::string& out, int32_t v) {
  PutU32LE(out, uint32_t(v));
}

// A RECTL: left, top, right, bottom, 16 bytes.
void PutRect(std::string& out, const TRect& r) {
  PutI32(out, r.Left);
  PutI32(out, r.Top);
  PutI32(out, r.Right);
  PutI32(out, r.Bottom);
}

// Stores the float's IEEE-754 bits unchanged, as the records' FLOAT fields expect.
void PutFloat(std::string& out, float v) {
  PutU32LE(out, std::bit_cast<uint32_t>(v));
}

int32_t Clamp32(double v) {
  // Saturates to the int32 range, then truncates toward zero; the negated comparison also sends
  // NaN to the minimum. E.g. 3e9 gives 2147483647 and -5e9 gives INT32_MIN.
  if (!(v > -2147483648.0)) return std::numeric_limits<int32_t>::min();
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  return int32_t(v);
}

// A difference of two coordinates, clamped to 32 bits.
int32_t Extent(int32_t from, int32_t to) {
  // Subtracted in double so the difference cannot wrap: from -2e9 to 2e9 gives 4e9, which clamps
  // to INT32_MAX.
  return Clamp32(double(to) - double(from));
}

bool Fits16(std::span<const TPoint> points) {
  // True only when every coordinate fits a signed 16-bit value; an empty span gives true.
  return std::all_of(points.begin(), points.end(), [](const TPoint& p) {
    return p.x >= INT16_MIN && p.x <= INT16_MAX && p.y >= INT16_MIN && p.y <= INT16_MAX;
  });
}

// With inclusive edges, right < left marks an empty rectangle.
constexpr TRect kEmptyBounds{0, 0, -1, -1};

}  // namespace

void PutLogFont(std::string& out, const TLogFont& f) {
  // Fields in LOGFONTW order: five 32-bit values, eight bytes, then 32 UTF-16 units, 5 × 4 + 8 +
  // 64 = 92 bytes.
  PutI32(out, f.height);
  PutI32(out, f.width);
  PutI32(out, f.escapement);
  PutI32(out, f.orientation);
  PutI32(out, f.weight);
  PutU8(out, f.italic);
  PutU8(out, f.underline);
  PutU8(out, f.strikeOut);
  // Text is recorded as Unicode: a known symbol face's codes were read as their characters
  // before they got here, and a player must not read them as codes again.
  const bool unicodeSymbols =
      f.charSet == SYMBOL_CHARSET && IsMappedSymbolFace(Utf16ToUtf8(f.faceName));
  PutU8(out, unicodeSymbols ? uint8_t(DEFAULT_CHARSET) : f.charSet);
  PutU8(out, f.outPrecision);
  PutU8(out, f.clipPrecision);
  PutU8(out, f.quality);
  PutU8(out, f.pitchAndFamily);
  // A longer face name is cut to its first 31 units and a shorter one is padded with zeros, so the
  // field is always 64 bytes.
  for (size_t i = 0; i < 32; ++i)  // 31 characters at most and a terminating zero
    PutU16LE(out, i < 31 && i < f.faceName.size() ? uint16_t(f.faceName[i]) : 0);
}

void PutDib(std::string& info, std::string& bits, const TBitmap& source) {
  // Points at the source unless a converted copy is needed; converted lives to the end of the
  // function, so the pointer stays valid.
  const TBitmap* bitmap = &source;
  TBitmap converted;
  // A 16-bit bitmap is copied and the copy converted to 24 bits; the caller's bitmap is left
  // untouched.
  if (source.PixelFormat() == TPixelFormat::pf16bit) {
    converted = source;
    converted.SetPixelFormat(TPixelFormat::pf24bit);
    bitmap = &converted;
  }
  int bpp = BitsPerPixel(bitmap->PixelFormat());
  // A colour table only for 8 bits or fewer, with at most 2^bpp entries: a 1-bit bitmap with a
  // 4-entry palette writes 2; deeper formats write none.
  uint32_t colours = bpp <= 8 ? uint32_t(std::min<size_t>(bitmap->Palette().size(), 1u << bpp)) : 0;
  // Whole rows including stride padding, e.g. stride 12 × height 5 = 60 bytes.
  uint32_t imageSize = uint32_t(bitmap->Stride() * size_t(bitmap->Height()));
  PutU32LE(info, 40);  // BITMAPINFOHEADER
  PutI32(info, bitmap->Width());
  PutI32(info, bitmap->Height());  // positive: rows bottom-up
  PutU16LE(info, 1);
  PutU16LE(info, uint16_t(bpp));
  PutU32LE(info, BI_RGB);
  PutU32LE(info, imageSize);
  // biXPelsPerMeter and biYPelsPerMeter stay 0; biClrUsed below tells how many palette entries
  // follow the header.
  PutI32(info, 0);
  PutI32(info, 0);
  PutU32LE(info, colours);
  PutU32LE(info, 0);
  for (uint32_t i = 0; i < colours; ++i) {  // RGBQUAD: blue, green, red, reserved
    TColor c = bitmap->Palette()[i];
    PutU8(info, ColorBlue(c));
    PutU8(info, ColorGreen(c));
    PutU8(info, ColorRed(c));
    PutU8(info, 0);
  }
  bits.reserve(imageSize);
  // Rows go out last first because the positive height declares a bottom-up DIB: ScanLine(Height -
  // 1) becomes the first stored row.
  for (int row = bitmap->Height() - 1; row >= 0; --row)
    bits.append(reinterpret_cast<const char*>(bitmap->ScanLine(row)), bitmap->Stride());
}

// reference_ is copied from the base canvas's device after the base has taken the reference;
// objects_ starts with one unused slot so handle 0 stays the context's default object and real
// handles begin at 1.
TEmfRecorder::TEmfRecorder(TDeviceInfo reference, std::optional<TRect> frame)
    : TCanvas(reference), reference_(Device()), frame_(frame), objects_(1) {
  // A4 at the reference resolution: at 96 dpi, 210 / 25.4 × 96 ≈ 793.7 → 794 and 297 / 25.4 × 96 ≈
  // 1122.5 → 1123 pixels.
  if (reference_.widthPx <= 0 || reference_.heightPx <= 0) {  // A4
    reference_.widthPx = int32_t(std::lround(210 / 25.4 * reference_.dpiX));
    reference_.heightPx = int32_t(std::lround(297 / 25.4 * reference_.dpiY));
  }
}

void TEmfRecorder::CheckOpen() const {
  if (finished_) throw EInvalidGraphic("metafile recorder: drawing after Finish");
}

// Appends one record: type, total size including these 8 bytes, then the body, so a 16-byte body
// gives size 24. records_ counts them for the header.
void TEmfRecorder::Record(uint32_t type, const std::string& body) {
  CheckOpen();
  PutU32LE(body_, type);
  PutU32LE(body_, uint32_t(8 + body.size()));
  body_ += body;
  ++records_;
}

// --- bounds ---

void TEmfRecorder::AddBounds(double l, double t, double r, double b) {
  // A NaN or infinite edge is dropped so it cannot spoil the min/max below.
  if (!std::isfinite(l) || !std::isfinite(t) || !std::isfinite(r) || !std::isfinite(b)) return;
  // Edges are reordered, so a flipped box may be passed.
  if (l > r) std::swap(l, r);
  if (t > b) std::swap(t, b);
  // The first box sets the bounds outright; later ones only widen them.
  if (!haveBounds_) {
    boundsL_ = l, boundsT_ = t, boundsR_ = r, boundsB_ = b;
    haveBounds_ = true;
    return;
  }
  boundsL_ = std::min(boundsL_, l), boundsT_ = std::min(boundsT_, t);
  boundsR_ = std::max(boundsR_, r), boundsB_ = std::max(boundsB_, b);
}

void TEmfRecorder::AddBounds(const TRect& r, double inflate) {
  // All four corners are mapped, because under a rotation or flip any corner may become a device
  // extreme; each is widened by inflate on every side.
  const TXForm x = LogicalToDevice();
  for (double px : {double(r.Left), double(r.Right)})
    for (double py : {double(r.Top), double(r.Bottom)}) {
      double dx = x.MapX(px, py), dy = x.MapY(px, py);
      AddBounds(dx - inflate, dy - inflate, dx + inflate, dy + inflate);
    }
}

void TEmfRecorder::AddPointBounds(std::span<const TPoint> points) {
  // Each point is widened by half the pen width, so a thick stroke's outer edge lies inside the
  // bounds.
  double inflate = PenInflate();
  const TXForm xf = LogicalToDevice();
  for (const TPoint& p : points) {
    double x = xf.MapX(p.x, p.y), y = xf.MapY(p.x, p.y);
    AddBounds(x - inflate, y - inflate, x + inflate, y + inflate);
  }
}

double TEmfRecorder::PenInflate() const {
  const TLogPen& pen = State().pen;
  if (pen.Null()) return 0;
  // Half the pen width in device units: the width is scaled by the square root of the transform's
  // area factor and floored at 1 unit. Width 4 under a uniform 2× scale: det 4, sqrt 2, 8 / 2 = 4;
  // width 0 gives 0.5. A null pen adds nothing.
  return std::max(1.0, pen.width * std::sqrt(std::fabs(LogicalToDevice().Determinant()))) / 2;
}

TRect TEmfRecorder::Bounds() const {
  if (!haveBounds_) return kEmptyBounds;
  // Rounded outward so the integer rectangle still encloses fractional bounds: 10.2 to 20.7
  // becomes 10 to 21.
  return {Clamp32(std::floor(boundsL_)), Clamp32(std::floor(boundsT_)),
          Clamp32(std::ceil(boundsR_)), Clamp32(std::ceil(boundsB_))};
}

// --- objects ---

uint32_t& TEmfRecorder::Selected(TKind kind) {
  // Returns a reference into selected_ so Select can replace the handle in place; Font leaves the
  // switch and reaches the last return.
  switch (kind) {
    case TKind::Pen:
      return selected_.pen;
    case TKind::Brush:
      return selected_.brush;
    case TKind::Font:
      break;
  }
  return selected_.font;
}

void TEmfRecorder::Release(uint32_t handle) {
  // Handle 0 is the context's default object and is never counted or deleted.
  if (handle == 0) return;
  TObject& o = objects_[handle];
  // Still held by the selection or by a save level.
  if (--o.refs > 0) return;
  // The slot is now free for Create to reuse.
  o.live = false;
  std::string body;
  PutU32LE(body, handle);
  Record(EMR_DELETEOBJECT, body);
}

uint32_t TEmfRecorder::Create(TKind kind, const TObject& value) {
  CheckOpen();
  // A live object of the same kind and value is shared, so setting an equal pen again records no
  // second creation.
  auto same = [&](const TObject& o) {
    if (!o.live || o.kind != kind) return false;
    switch (kind) {
      case TKind::Pen:
        return o.pen == value.pen;
      case TKind::Brush:
        return o.brush == value.brush;
      case TKind::Font:
        break;
    }
    return o.font == value.font;
  };
  uint32_t handle = 0;
  // First pass looks for an equal live object; the second takes the lowest free slot; failing
  // both, a slot is appended.
  for (uint32_t h = 1; h < objects_.size() && !handle; ++h)
    if (same(objects_[h])) handle = h;
  if (!handle) {
    for (uint32_t h = 1; h < objects_.size() && !handle; ++h)
      if (!objects_[h].live) handle = h;
    if (!handle) {
      // The header stores the handle count in 16 bits, so the table never grows past 0xFFFF
      // entries.
      if (objects_.size() >= 0xFFFF) throw EInvalidGraphic("metafile recorder: too many objects");
      handle = uint32_t(objects_.size());
      objects_.emplace_back();
    }
    TObject& o = objects_[handle];
    o = value;
    o.kind = kind;
    o.live = true;
    // A fresh object starts unheld; Select or FillRgn takes the first reference.
    o.refs = 0;
    std::string body;
    PutU32LE(body, handle);
    switch (kind) {
      case TKind::Pen:
        // End caps, joins, geometric, own dashes: an extended pen.
        if ((value.pen.style & ~uint32_t(0xFF)) || !value.pen.dashes.empty()) {
          for (int i = 0; i < 4; ++i) PutU32LE(body, 0);  // no pattern bitmap
          PutU32LE(body, value.pen.style);
          // A negative width is written as 0, since this field is unsigned.
          PutU32LE(body, uint32_t(std::max(0, value.pen.width)));
          PutU32LE(body, BS_SOLID);
          PutU32LE(body, value.pen.color);
          PutU32LE(body, 0);  // hatch
          PutU32LE(body, uint32_t(value.pen.dashes.size()));
          for (uint32_t d : value.pen.dashes) PutU32LE(body, d);
          Record(EMR_EXTCREATEPEN, body);
        } else {
          // LOGPEN: style, the width as a POINTL whose y is 0, then the colour.
          PutU32LE(body, value.pen.style);
          PutI32(body, value.pen.width);
          PutI32(body, 0);
          PutU32LE(body, value.pen.color);
          Record(EMR_CREATEPEN, body);
        }
        break;
      case TKind::Brush:
        // A hatched brush keeps the indirect form even when a pattern bitmap is set.
        if (value.brush.pattern && value.brush.style != BS_HATCHED) {
          // A pattern brush carries its bitmap; one bit per pixel as BS_PATTERN is the mono
          // brush that takes the text and background colours.
          const bool mono = value.brush.style == BS_PATTERN &&
                            value.brush.pattern->PixelFormat() == TPixelFormat::pf1bit;
          std::string info, bits;
          PutDib(info, bits, *value.brush.pattern);
          // Offsets count from the record start: the 8 bytes of type and size that Record adds,
          // then ihBrush, iUsage and the four offset and size fields, 8 + 6 × 4 = 32; the DIB
          // header and colour table follow, then the bits.
          constexpr uint32_t offBmi = 32;
          PutU32LE(body, DIB_RGB_COLORS);
          PutU32LE(body, offBmi);
          PutU32LE(body, uint32_t(info.size()));
          PutU32LE(body, uint32_t(offBmi + info.size()));
          PutU32LE(body, uint32_t(bits.size()));
          body += info;
          body += bits;
          Record(mono ? EMR_CREATEMONOBRUSH : EMR_CREATEDIBPATTERNBRUSHPT, body);
          break;
        }
        // LOGBRUSH: style, colour, hatch.
        PutU32LE(body, value.brush.style);
        PutU32LE(body, value.brush.color);
        PutU32LE(body, value.brush.hatch);
        Record(EMR_CREATEBRUSHINDIRECT, body);
        break;
      case TKind::Font:
        PutLogFont(body, value.font);
        // The padding length makes the LOGFONTW plus zeros exactly kLogFontPanoseSize bytes.
        body.append(kLogFontPanoseSize - kLogFontSize, '\0');  // full name, style, panose: none
        Record(EMR_EXTCREATEFONTINDIRECTW, body);
        break;
    }
  }
  return handle;
}

void TEmfRecorder::Select(TKind kind, const TObject& value) {
  // Create may return a handle that a save level also holds; the count below adds the selection as
  // a further holder.
  const uint32_t handle = Create(kind, value);
  uint32_t& current = Selected(kind);
  // Reselecting the current object records nothing and leaves the counts unchanged.
  if (handle == current) return;
  objects_[handle].refs++;
  std::string body;
  PutU32LE(body, handle);
  Record(EMR_SELECTOBJECT, body);
  // The new object is selected before the old one is released, so any delete record for the old
  // one comes after it is deselected.
  uint32_t old = current;
  current = handle;
  Release(old);
}

// --- state ---

namespace {
// Packs each value as a little-endian dword; signed arguments cast to uint32_t keep their bit
// pattern.
std::string Body(std::initializer_list<uint32_t> values) {
  std::string body;
  for (uint32_t v : values) PutU32LE(body, v);
  return body;
}
}  // namespace

void TEmfRecorder::SetMapMode(int32_t mode) {
  // Each state setter records first and then updates the base, so a call after Finish throws
  // before the state changes.
  Record(EMR_SETMAPMODE, Body({uint32_t(mode)}));
  TCanvas::SetMapMode(mode);
}

void TEmfRecorder::SetWindowOrg(int32_t x, int32_t y) {
  Record(EMR_SETWINDOWORGEX, Body({uint32_t(x), uint32_t(y)}));
  TCanvas::SetWindowOrg(x, y);
}

void TEmfRecorder::SetWindowExt(int32_t cx, int32_t cy) {
  Record(EMR_SETWINDOWEXTEX, Body({uint32_t(cx), uint32_t(cy)}));
  TCanvas::SetWindowExt(cx, cy);
}

void TEmfRecorder::SetViewportOrg(int32_t x, int32_t y) {
  Record(EMR_SETVIEWPORTORGEX, Body({uint32_t(x), uint32_t(y)}));
  TCanvas::SetViewportOrg(x, y);
}

void TEmfRecorder::SetViewportExt(int32_t cx, int32_t cy) {
  Record(EMR_SETVIEWPORTEXTEX, Body({uint32_t(cx), uint32_t(cy)}));
  TCanvas::SetViewportExt(cx, cy);
}

void TEmfRecorder::SetFont(const TLogFont& font) {
  // An unchanged font records nothing; otherwise Select creates or shares a font object before the
  // base takes it.
  if (font == State().font) return;
  TObject o;
  o.font = font;
  Select(TKind::Font, o);
  TCanvas::SetFont(font);
}

void TEmfRecorder::SetPen(const TLogPen& pen) {
  if (pen == State().pen) return;
  TObject o;
  o.pen = pen;
  Select(TKind::Pen, o);
  TCanvas::SetPen(pen);
}

void TEmfRecorder::SetBrush(const TLogBrush& brush) {
  if (brush == State().brush) return;
  TObject o;
  o.brush = brush;
  Select(TKind::Brush, o);
  TCanvas::SetBrush(brush);
}

void TEmfRecorder::SetTextColor(TColor color) {
  // Only the low 24 bits go into the COLORREF; a TColor's top byte is dropped.
  Record(EMR_SETTEXTCOLOR, Body({color & 0xFFFFFF}));
  TCanvas::SetTextColor(color);
}

void TEmfRecorder::SetBkColor(TColor color) {
  Record(EMR_SETBKCOLOR, Body({color & 0xFFFFFF}));
  TCanvas::SetBkColor(color);
}

void TEmfRecorder::SetBkMode(int32_t mode) {
  Record(EMR_SETBKMODE, Body({uint32_t(mode)}));
  TCanvas::SetBkMode(mode);
}

void TEmfRecorder::SetTextAlign(uint32_t align) {
  Record(EMR_SETTEXTALIGN, Body({align}));
  TCanvas::SetTextAlign(align);
}

void TEmfRecorder::IntersectClipRect(const TRect& r) {
  std::string body;
  PutRect(body, r);
  Record(EMR_INTERSECTCLIPRECT, body);
  TCanvas::IntersectClipRect(r);
}

int TEmfRecorder::SaveDC() {
  Record(EMR_SAVEDC, {});
  // Each held object gains a reference for this level, so replacing it later cannot delete an
  // object RestoreDC will bring back.
  saved_.push_back(selected_);
  for (uint32_t h : {selected_.pen, selected_.brush, selected_.font})
    if (h) objects_[h].refs++;
  return TCanvas::SaveDC();
}

bool TEmfRecorder::RestoreDC(int level) {
  CheckOpen();
  int depth = int(saved_.size());
  // A negative level counts back from the top: depth 3 and level -1 give target 3. A positive
  // level is absolute.
  int target = level < 0 ? depth + level + 1 : level;
  // The base checks the level; on false nothing is recorded and the selection stays as it was.
  if (!TCanvas::RestoreDC(level)) return false;
  // Depth 3, target 2: the record holds 2 - 3 - 1 = -2, popping two levels.
  Record(EMR_RESTOREDC, Body({uint32_t(target - depth - 1)}));  // always relative, negative
  TSelection old = selected_;
  // The selection saved at the target level becomes current; its save reference now counts as the
  // selection's.
  selected_ = saved_[size_t(target - 1)];
  // Levels above the target are discarded, each giving up its references.
  for (size_t i = size_t(target); i < saved_.size(); ++i)
    for (uint32_t h : {saved_[i].pen, saved_[i].brush, saved_[i].font}) Release(h);
  saved_.resize(size_t(target - 1));
  // Last, the selection that was current gives up its references; objects left with none are
  // deleted.
  for (uint32_t h : {old.pen, old.brush, old.font}) Release(h);
  return true;
}

// --- primitives ---

void TEmfRecorder::MoveTo(int32_t x, int32_t y) {
  Record(EMR_MOVETOEX, Body({uint32_t(x), uint32_t(y)}));
  TCanvas::MoveTo(x, y);
}

void TEmfRecorder::LineTo(int32_t x, int32_t y) {
  Record(EMR_LINETO, Body({uint32_t(x), uint32_t(y)}));
  // The start is read before the base moves the current position.
  TPoint ends[] = {State().currentPos, {x, y}};
  AddPointBounds(ends);
  TCanvas::LineTo(x, y);
}

namespace {
// POLYLINE16/POLYGON16 when every point fits 16 bits, else the 32-bit records.
std::string PolyBody(const TRect& bounds, std::span<const TPoint> points, bool small) {
  // Bounds, point count, then each point as a 16-bit or 32-bit pair.
  std::string body;
  PutRect(body, bounds);
  PutU32LE(body, uint32_t(points.size()));
  for (const TPoint& p : points) {
    if (small) {
      PutU16LE(body, uint16_t(int16_t(p.x)));
      PutU16LE(body, uint16_t(int16_t(p.y)));
    } else {
      PutI32(body, p.x);
      PutI32(body, p.y);
    }
  }
  return body;
}
}  // namespace

void TEmfRecorder::RecordPoly(uint32_t type16, uint32_t type32, std::span<const TPoint> points,
                              std::span<const uint32_t> counts, bool withCounts) {
  CheckOpen();
  bool small = Fits16(points);
  // The record's own bounds are computed alone: the total is saved, cleared, refilled from these
  // points only, then merged back.
  TRect before = Bounds();
  bool had = haveBounds_;
  haveBounds_ = false;
  AddPointBounds(points);
  TRect own = Bounds();
  // before is already whole numbers, so merging it back leaves the total equal to the old bounds
  // widened by own.
  if (had) AddBounds(before.Left, before.Top, before.Right, before.Bottom);
  std::string body;
  if (withCounts) {
    // Counts layout: bounds, number of parts, total points, each count, then the points;
    // PolyBody's first 20 bytes (bounds and count) are dropped.
    PutRect(body, own);
    PutU32LE(body, uint32_t(counts.size()));
    PutU32LE(body, uint32_t(points.size()));
    for (uint32_t c : counts) PutU32LE(body, c);
    body += PolyBody(own, points, small).substr(20);  // the points alone
  } else {
    body = PolyBody(own, points, small);
  }
  // A single point at x 40000 switches the whole record to the 32-bit type.
  Record(small ? type16 : type32, body);
}

void TEmfRecorder::Polyline(std::span<const TPoint> points) {
  // Fewer than two points draw nothing and are not recorded.
  if (points.size() < 2) return;
  RecordPoly(EMR_POLYLINE16, EMR_POLYLINE, points);
}

void TEmfRecorder::Polygon(std::span<const TPoint> points) {
  if (points.size() < 2) return;
  RecordPoly(EMR_POLYGON16, EMR_POLYGON, points);
}

void TEmfRecorder::PolylineTo(std::span<const TPoint> points) {
  if (points.empty()) return;
  RecordPoly(EMR_POLYLINETO16, EMR_POLYLINETO, points);
  // Only the base's current position moves; this class's MoveTo would add a record.
  TCanvas::MoveTo(points.back().x, points.back().y);
}

void TEmfRecorder::PolyBezier(std::span<const TPoint> points) {
  if (points.size() < 4) return;
  RecordPoly(EMR_POLYBEZIER16, EMR_POLYBEZIER, points);
}

void TEmfRecorder::PolyBezierTo(std::span<const TPoint> points) {
  if (points.size() < 3) return;
  // Whole curves only: 7 points become 6, two segments of 3 points each.
  points = points.first(points.size() - points.size() % 3);
  RecordPoly(EMR_POLYBEZIERTO16, EMR_POLYBEZIERTO, points);
  TCanvas::MoveTo(points.back().x, points.back().y);
}

void TEmfRecorder::PolyPolygon(std::span<const TPoint> points, std::span<const uint32_t> counts) {
  // Only an empty counts list is skipped; counts are written as given.
  if (counts.empty()) return;
  RecordPoly(EMR_POLYPOLYGON16, EMR_POLYPOLYGON, points, counts, true);
}

void TEmfRecorder::PolyPolyline(std::span<const TPoint> points, std::span<const uint32_t> counts) {
  if (counts.empty()) return;
  RecordPoly(EMR_POLYPOLYLINE16, EMR_POLYPOLYLINE, points, counts, true);
}

void TEmfRecorder::Rectangle(const TRect& r) {
  std::string body;
  PutRect(body, r);
  Record(EMR_RECTANGLE, body);
  // Bounds come from the rectangle's corners, widened by half the pen.
  AddBounds(r, PenInflate());
}

void TEmfRecorder::RoundRect(const TRect& r, TSize corner) {
  std::string body;
  PutRect(body, r);
  PutI32(body, corner.cx);
  PutI32(body, corner.cy);
  Record(EMR_ROUNDRECT, body);
  AddBounds(r, PenInflate());
}

void TEmfRecorder::Ellipse(const TRect& r) {
  std::string body;
  PutRect(body, r);
  Record(EMR_ELLIPSE, body);
  AddBounds(r, PenInflate());
}

// The bounding rectangle followed by 32-bit points, here the start and end radials.
void TEmfRecorder::RecordBox(uint32_t type, const TRect& r, std::span<const TPoint> points) {
  std::string body;
  PutRect(body, r);
  for (const TPoint& p : points) {
    PutI32(body, p.x);
    PutI32(body, p.y);
  }
  Record(type, body);
  AddBounds(r, PenInflate());
}

void TEmfRecorder::Arc(const TRect& r, TPoint start, TPoint end) {
  RecordBox(EMR_ARC, r, std::array{start, end});
}

void TEmfRecorder::Chord(const TRect& r, TPoint start, TPoint end) {
  RecordBox(EMR_CHORD, r, std::array{start, end});
}

void TEmfRecorder::Pie(const TRect& r, TPoint start, TPoint end) {
  RecordBox(EMR_PIE, r, std::array{start, end});
}

void TEmfRecorder::ExtTextOut(int32_t x, int32_t y, uint32_t options, const TRect* rect,
                              std::u16string_view text, std::span<const int32_t> dx) {
  CheckOpen();
  // The advances always go into the record, so that every player places the text alike.
  std::vector<int32_t> advances;
  // Given advances win and missing ones are computed: 5 characters with 2 advances use dx for the
  // first two and CharAdvances for the rest.
  if (dx.size() < text.size()) {
    advances = CharAdvances(text, options);
    std::copy(dx.begin(), dx.end(), advances.begin());
  } else {
    // Advances beyond the text length are ignored.
    advances.assign(dx.begin(), dx.begin() + ptrdiff_t(text.size()));
  }
  TPlacedText placed = PlaceText(x, y, text, advances, options);

  // The run's box on the device (turned with the escapement), and the opaque rectangle.
  TRect before = Bounds();
  bool had = haveBounds_;
  haveBounds_ = false;
  if (!placed.x.empty()) {
    // Degrees to radians; y grows downward, so the run's direction is (cos, -sin) and the
    // perpendicular (vx, vy) points toward the descent: at 0° it is (0, 1).
    double a = placed.angle * 3.14159265358979323846 / 180;
    double ux = std::cos(a), uy = -std::sin(a), vx = -uy, vy = ux;
    // The four corners: along the run from 0 to its width, across from the ascent above the
    // baseline to the descent below, each mapped through placed.turn.
    for (double along : {0.0, placed.width})
      for (double across : {-placed.ascent, placed.descent}) {
        double px = placed.x[0] + ux * along + vx * across;
        double py = placed.y[0] + uy * along + vy * across;
        double tx = placed.turn.MapX(px, py), ty = placed.turn.MapY(px, py);
        AddBounds(tx, ty, tx, ty);
      }
  }
  // An opaque rectangle is painted beyond the glyphs, so it widens the bounds too.
  if (rect && (options & ETO_OPAQUE)) AddBounds(*rect, 0);
  TRect own = Bounds();
  if (had) AddBounds(before.Left, before.Top, before.Right, before.Bottom);

  TDeviceInfo ref = reference_;
  uint32_t n = uint32_t(text.size());
  // 76 bytes precede the string: 8 header, 16 bounds, 4 graphics mode, 8 scales and the 40-byte
  // EMRTEXT.
  uint32_t offString = 76;
  // The string is padded to 4 bytes: 3 characters give (6 + 3) & ~3 = 8 bytes, so offDx = 84.
  uint32_t offDx = offString + ((2 * n + 3) & ~3u);
  std::string body;
  PutRect(body, own);
  PutU32LE(body, GM_COMPATIBLE);
  // At 96 dpi each scale is 2540 / 96 ≈ 26.46.
  PutFloat(body, float(2540.0 / ref.dpiX));  // 0.01 mm per device unit
  PutFloat(body, float(2540.0 / ref.dpiY));
  PutI32(body, x);  // EMRTEXT
  PutI32(body, y);
  PutU32LE(body, n);
  PutU32LE(body, offString);
  PutU32LE(body, options);
  PutRect(body, rect ? *rect : kEmptyBounds);
  PutU32LE(body, offDx);
  for (char16_t c : text) PutU16LE(body, uint16_t(c));
  // The odd-length pad that matches offDx's rounding.
  if (n % 2) PutU16LE(body, 0);
  for (int32_t d : advances) PutI32(body, d);
  Record(EMR_EXTTEXTOUTW, body);
  TextDrawn(placed);
}

void TEmfRecorder::RecordBitmap(uint32_t type, const TRect& dest, const TRect& source,
                                const TBitmap& bitmap, uint32_t ropOrBlend) {
  CheckOpen();
  // Only the source rectangle's pixels are stored, so the record's source is the whole DIB.
  TRect s{std::clamp(std::min(source.Left, source.Right), 0, bitmap.Width()),
          std::clamp(std::min(source.Top, source.Bottom), 0, bitmap.Height()),
          std::clamp(std::max(source.Left, source.Right), 0, bitmap.Width()),
          std::clamp(std::max(source.Top, source.Bottom), 0, bitmap.Height())};
  int w = s.Right - s.Left, h = s.Bottom - s.Top;
  if (w <= 0 || h <= 0) return;
  const TBitmap* pixels = &bitmap;
  TBitmap cropped;
  if (w != bitmap.Width() || h != bitmap.Height()) {
    cropped = bitmap;
    // Pixels under 8 bits are widened to 8 so a column offset is a whole number of bytes.
    if (BitsPerPixel(cropped.PixelFormat()) < 8) cropped.SetPixelFormat(TPixelFormat::pf8bit);
    TBitmap part(w, h, cropped.PixelFormat());
    part.Palette() = cropped.Palette();
    // Bytes per pixel, e.g. 3 for 24-bit; rows are copied from s.Top on.
    size_t bytes = size_t(BitsPerPixel(cropped.PixelFormat()) / 8);
    for (int row = 0; row < h; ++row)
      std::copy_n(cropped.ScanLine(s.Top + row) + size_t(s.Left) * bytes, size_t(w) * bytes,
                  part.ScanLine(row));
    cropped = std::move(part);
    pixels = &cropped;
  }
  std::string info, bits;
  PutDib(info, bits, *pixels);
  // Bounds come from the logical destination, with no pen widening.
  AddBounds(dest, 0);
  std::string body;
  // The Bounds field is in device units; the destination fields after it stay logical.
  PutRect(body, LPtoDP(dest));
  const int32_t cxDest = Extent(dest.Left, dest.Right), cyDest = Extent(dest.Top, dest.Bottom);
  if (type == EMR_STRETCHDIBITS) {
    // 80 = 8 header + 16 bounds + 8 destination origin + 16 source box + 16 offsets and sizes + 4
    // usage + 4 raster operation + 8 destination extent; the BITMAPINFO starts there.
    const uint32_t offBmi = 80;
    PutI32(body, dest.Left);  // xDest, yDest
    PutI32(body, dest.Top);
    PutI32(body, 0);  // xSrc, ySrc, cxSrc, cySrc
    PutI32(body, 0);
    PutI32(body, w);
    PutI32(body, h);
    PutU32LE(body, offBmi);
    PutU32LE(body, uint32_t(info.size()));
    PutU32LE(body, uint32_t(offBmi + info.size()));
    PutU32LE(body, uint32_t(bits.size()));
    PutU32LE(body, DIB_RGB_COLORS);
    PutU32LE(body, ropOrBlend);
    PutI32(body, cxDest);
    PutI32(body, cyDest);
  } else {  // the layout of the stretching block transfers
    // 108 = 8 + 16 bounds + 16 destination + 4 operation + 8 source origin + 24 transform + 4
    // background + 4 usage + 16 offsets and sizes + 8 source extent.
    const uint32_t offBmi = 108;
    PutI32(body, dest.Left);
    PutI32(body, dest.Top);
    PutI32(body, cxDest);
    PutI32(body, cyDest);
    PutU32LE(body, ropOrBlend);
    PutI32(body, 0);  // xSrc, ySrc
    PutI32(body, 0);
    for (float v : {1.f, 0.f, 0.f, 1.f, 0.f, 0.f}) PutFloat(body, v);  // source transform
    PutU32LE(body, 0xFFFFFF);                                          // source background
    PutU32LE(body, DIB_RGB_COLORS);
    PutU32LE(body, offBmi);
    PutU32LE(body, uint32_t(info.size()));
    PutU32LE(body, uint32_t(offBmi + info.size()));
    PutU32LE(body, uint32_t(bits.size()));
    PutI32(body, w);  // cxSrc, cySrc
    PutI32(body, h);
  }
  body += info;
  body += bits;
  Record(type, body);
}

void TEmfRecorder::StretchDIBits(const TRect& dest, const TRect& source, const TBitmap& bitmap,
                                 uint32_t rop) {
  RecordBitmap(EMR_STRETCHDIBITS, dest, source, bitmap, rop);
}

void TEmfRecorder::AlphaBlend(const TRect& dest, const TRect& source, const TBitmap& bitmap,
                              uint8_t constantAlpha, bool sourceAlpha) {
  // BLENDFUNCTION: over, no flags, the constant alpha, whether pixels carry their own.
  RecordBitmap(EMR_ALPHABLEND, dest, source, bitmap,
               (uint32_t(constantAlpha) << 16) | (uint32_t(sourceAlpha ? AC_SRC_ALPHA : 0) << 24));
}

void TEmfRecorder::TransparentBlt(const TRect& dest, const TRect& source, const TBitmap& bitmap,
                                  TColor transparent) {
  // The transparent colour travels in the operation field as a 24-bit COLORREF.
  RecordBitmap(EMR_TRANSPARENTBLT, dest, source, bitmap, transparent & 0xFFFFFF);
}

void TEmfRecorder::PatBlt(const TRect& dest, uint32_t rop) {
  CheckOpen();
  AddBounds(dest, 0);
  std::string body;
  PutRect(body, LPtoDP(dest));
  // Same layout as a bit-block transfer, with destination origin and extent in logical units.
  PutI32(body, dest.Left);
  PutI32(body, dest.Top);
  PutI32(body, Extent(dest.Left, dest.Right));
  PutI32(body, Extent(dest.Top, dest.Bottom));
  PutU32LE(body, rop);
  body.append(8 + 24 + 4 + 4 + 16, '\0');  // no source: origin, transform, colour, usage, DIB
  Record(EMR_BITBLT, body);
}

std::string TEmfRecorder::RegionData(std::span<const TRect> rects) const {
  std::string data;
  // RGNDATAHEADER: its size, type, rectangle count, 16 bytes per rectangle, then the union of all
  // rectangles, then each rectangle.
  PutU32LE(data, kRegionHeaderSize);
  PutU32LE(data, RDH_RECTANGLES);
  PutU32LE(data, uint32_t(rects.size()));
  PutU32LE(data, uint32_t(rects.size() * 16));
  // The union starts from the first rectangle; an empty list leaves a zero rectangle.
  TRect bound = rects.empty() ? TRect{} : rects[0];
  for (const TRect& r : rects)
    bound = {std::min(bound.Left, r.Left), std::min(bound.Top, r.Top),
             std::max(bound.Right, r.Right), std::max(bound.Bottom, r.Bottom)};
  PutRect(data, bound);
  for (const TRect& r : rects) PutRect(data, r);
  return data;
}

void TEmfRecorder::FillRgn(std::span<const TRect> rects, const TLogBrush& brush) {
  if (rects.empty()) return;
  TObject o;
  o.brush = brush;
  // The brush is made or shared without being selected.
  const uint32_t handle = Create(TKind::Brush, o);
  const std::string data = RegionData(rects);
  std::string body;
  // Region rectangles go into the bounds without the logical-to-device mapping.
  for (const TRect& r : rects) AddBounds(r.Left, r.Top, r.Right, r.Bottom);
  // Bytes 16 to 31 of the region data are its union rectangle, reused as the record's bounds.
  body.append(data, 16, 16);  // the region's bound
  PutU32LE(body, uint32_t(data.size()));
  PutU32LE(body, handle);
  body += data;
  Record(EMR_FILLRGN, body);
  // A brush nobody holds is given one reference and released at once, which records its deletion
  // right after the fill; a held brush stays.
  if (objects_[handle].refs == 0) {  // made for this record alone
    objects_[handle].refs = 1;
    Release(handle);
  }
}

// --- world transform, modes, clips and paths ---

namespace {
void PutXForm(std::string& out, const TXForm& x) {
  // Six FLOATs in XFORM order.
  for (double v : {x.eM11, x.eM12, x.eM21, x.eM22, x.eDx, x.eDy}) PutFloat(out, float(v));
}
}  // namespace

void TEmfRecorder::SetWorldTransform(const TXForm& xform) {
  std::string body;
  PutXForm(body, xform);
  Record(EMR_SETWORLDTRANSFORM, body);
  TCanvas::SetWorldTransform(xform);
}

void TEmfRecorder::ModifyWorldTransform(const TXForm& xform, uint32_t mode) {
  std::string body;
  PutXForm(body, xform);
  PutU32LE(body, mode);
  Record(EMR_MODIFYWORLDTRANSFORM, body);
  TCanvas::ModifyWorldTransform(xform, mode);
}

void TEmfRecorder::SetPolyFillMode(int32_t mode) {
  Record(EMR_SETPOLYFILLMODE, Body({uint32_t(mode)}));
  TCanvas::SetPolyFillMode(mode);
}

void TEmfRecorder::SetMiterLimit(double limit) {
  TCanvas::SetMiterLimit(limit);
  // The record holds a whole number.
  Record(EMR_SETMITERLIMIT, Body({uint32_t(std::lround(State().miterLimit))}));
}

void TEmfRecorder::SetArcDirection(int32_t direction) {
  Record(EMR_SETARCDIRECTION, Body({uint32_t(direction)}));
  TCanvas::SetArcDirection(direction);
}

void TEmfRecorder::SetROP2(int32_t mode) {
  Record(EMR_SETROP2, Body({uint32_t(mode)}));
  TCanvas::SetROP2(mode);
}

void TEmfRecorder::SetBrushOrg(int32_t x, int32_t y) {
  Record(EMR_SETBRUSHORGEX, Body({uint32_t(x), uint32_t(y)}));
  TCanvas::SetBrushOrg(x, y);
}

void TEmfRecorder::SetStretchBltMode(int32_t mode) {
  Record(EMR_SETSTRETCHBLTMODE, Body({uint32_t(mode)}));
  TCanvas::SetStretchBltMode(mode);
}

void TEmfRecorder::ExcludeClipRect(const TRect& r) {
  std::string body;
  PutRect(body, r);
  Record(EMR_EXCLUDECLIPRECT, body);
}

void TEmfRecorder::OffsetClipRgn(int32_t x, int32_t y) {
  Record(EMR_OFFSETCLIPRGN, Body({uint32_t(x), uint32_t(y)}));
  TCanvas::OffsetClipRgn(x, y);
}

void TEmfRecorder::ExtSelectClipRgn(std::span<const TRect> rects, int32_t mode) {
  // With no rectangles the record carries a zero size and no region data.
  const std::string data = rects.empty() ? std::string() : RegionData(rects);
  std::string body;
  PutU32LE(body, uint32_t(data.size()));
  PutU32LE(body, uint32_t(mode));
  body += data;
  Record(EMR_EXTSELECTCLIPRGN, body);
}

void TEmfRecorder::SetMetaRgn() {
  Record(EMR_SETMETARGN, {});
}

void TEmfRecorder::BeginPath() {
  Record(EMR_BEGINPATH, {});
  TCanvas::BeginPath();
}

void TEmfRecorder::EndPath() {
  Record(EMR_ENDPATH, {});
  TCanvas::EndPath();
}

void TEmfRecorder::AbortPath() {
  Record(EMR_ABORTPATH, {});
  TCanvas::AbortPath();
}

void TEmfRecorder::CloseFigure() {
  Record(EMR_CLOSEFIGURE, {});
}

namespace {
// The path records carry the bounds of the path; the shapes that built it added them already.
std::string NoBounds() {
  std::string body;
  PutRect(body, kEmptyBounds);
  return body;
}
}  // namespace

void TEmfRecorder::FillPath() {
  Record(EMR_FILLPATH, NoBounds());
}

void TEmfRecorder::StrokePath() {
  Record(EMR_STROKEPATH, NoBounds());
}

void TEmfRecorder::StrokeAndFillPath() {
  Record(EMR_STROKEANDFILLPATH, NoBounds());
}

void TEmfRecorder::SelectClipPath(int32_t mode) {
  Record(EMR_SELECTCLIPPATH, Body({uint32_t(mode)}));
}

std::string TEmfRecorder::Finish() {
  CheckOpen();
  // Unbalanced saves are closed, so that a player's context ends where it began; the selected
  // objects stay selected, as a metafile context leaves them.
  while (!saved_.empty()) RestoreDC(-1);
  TRect bounds = Bounds();
  // EMR_EOF: type, size 20, no palette entries, their offset 16, and the record size again as
  // nSizeLast.
  PutU32LE(body_, EMR_EOF);
  PutU32LE(body_, 20);
  PutU32LE(body_, 0);   // nPalEntries
  PutU32LE(body_, 16);  // offPalEntries
  PutU32LE(body_, 20);  // nSizeLast
  // EOF is counted here; the header adds one more for itself.
  ++records_;
  finished_ = true;

  const TDeviceInfo& ref = reference_;
  TRect frame;
  if (frame_) {
    frame = *frame_;
  } else if (haveBounds_) {
    frame = {MulDiv(bounds.Left, 2540, ref.dpiX), MulDiv(bounds.Top, 2540, ref.dpiY),
             MulDiv(bounds.Right, 2540, ref.dpiX), MulDiv(bounds.Bottom, 2540, ref.dpiY)};
  } else {
    // Nothing drawn: the whole reference page, less one because the edges are inclusive.
    frame = {0, 0, MulDiv(ref.widthPx, 2540, ref.dpiX) - 1,
             MulDiv(ref.heightPx, 2540, ref.dpiY) - 1};
  }
  std::string out;
  out.reserve(kEmfHeaderSize + body_.size());
  PutU32LE(out, EMR_HEADER);
  PutU32LE(out, kEmfHeaderSize);
  PutRect(out, bounds);
  PutRect(out, frame);
  PutU32LE(out, kEmfSignature);
  PutU32LE(out, kEmfVersion);
  PutU32LE(out, uint32_t(kEmfHeaderSize + body_.size()));
  // All body records plus the header record itself.
  PutU32LE(out, records_ + 1);
  // nHandles: the table size, unused slot 0 included.
  PutU16LE(out, uint16_t(objects_.size()));
  PutU16LE(out, 0);
  PutU32LE(out, 0);  // no description
  PutU32LE(out, 0);
  PutU32LE(out, 0);  // no palette
  PutI32(out, ref.widthPx);
  PutI32(out, ref.heightPx);
  // Device size in millimetres: 794 px at 96 dpi gives 794 × 254 / 960 ≈ 210.
  PutI32(out, MulDiv(ref.widthPx, 254, ref.dpiX * 10));
  PutI32(out, MulDiv(ref.heightPx, 254, ref.dpiY * 10));
  PutU32LE(out, 0);  // no pixel format
  PutU32LE(out, 0);
  PutU32LE(out, 0);  // not OpenGL
  // The same size in micrometres: 794 × 25400 / 96 ≈ 210079.
  PutI32(out, MulDiv(ref.widthPx, 25400, ref.dpiX));
  PutI32(out, MulDiv(ref.heightPx, 25400, ref.dpiY));
  out += body_;
  // The finished recorder no longer needs the body buffer.
  body_.clear();
  return out;
}
