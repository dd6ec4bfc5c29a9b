// The metafile converter's object table (pens, brushes, fonts), vector drawing, path brackets
// and clipping.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "ArcGeometry.h"
#include "BrushTile.h"
#include "Canvas.h"
#include "EmfFormat.h"
#include "Encoding.h"
#include "Exception.h"
#include "PDFCanvas.h"
#include "PDFEMFParser.h"
#include "PDFMisc.h"

namespace {

constexpr uint32_t kNullPen = 5;

}  // namespace

// ---- object table ------------------------------------------------------------------------

void TEMWParser::DoCreatePen(const TRecord& rec) {
  const uint32_t index = rec.U32(8);
  TGdiObject obj;
  obj.Kind = TObjKind::Pen;
  obj.Pen.Style = rec.U32(12);
  obj.Pen.Width = rec.I32(16);
  obj.Pen.Color = rec.U32(24);
  if (index < handles_.size()) handles_[index] = obj;
}

// EMR_EXTCREATEPEN: ihPen 8, bitmap fields 12-24, then the extended pen: style 28, width 32,
// brush style 36, colour 40, hatch 44, number of style entries 48, the entries from 52.
void TEMWParser::DoExtCreatePen(const TRecord& rec) {
  const uint32_t index = rec.U32(8);
  TGdiObject obj;
  obj.Kind = TObjKind::Pen;
  obj.Pen.Style = rec.U32(28);
  obj.Pen.Width = int32_t(std::min<uint32_t>(rec.U32(32), INT32_MAX));
  obj.Pen.Color = rec.U32(40);
  obj.Pen.Extended = true;
  // A hollow brush draws no line at all.
  if (rec.U32(36) == 1) obj.Pen.Style = (obj.Pen.Style & ~15u) | kNullPen;
  if ((obj.Pen.Style & 15) == 7) {  // PS_USERSTYLE
    const uint32_t n = std::min<uint32_t>(rec.U32(48), 16);
    for (uint32_t i = 0; i < n; ++i) obj.Pen.Dashes.push_back(rec.U32(52 + 4 * size_t(i)));
  }
  if (index < handles_.size()) handles_[index] = obj;
}

void TEMWParser::DoCreateBrush(const TRecord& rec) {
  const uint32_t index = rec.U32(8);
  TGdiObject obj;
  obj.Kind = TObjKind::Brush;
  obj.Brush = {rec.U32(12), rec.U32(16), rec.U32(20)};
  if (index < handles_.size()) handles_[index] = obj;
}

// EMR_CREATEMONOBRUSH and EMR_CREATEDIBPATTERNBRUSHPT: ihBrush 8, usage 12, offBmi 16, cbBmi 20,
// offBits 24, cbBits 28. A bitmap that cannot be read makes no brush, as the platform's
// creation fails.
void TEMWParser::DoCreatePatternBrush(const TRecord& rec) {
  const uint32_t index = rec.U32(8);
  if (index >= handles_.size()) return;
  handles_[index] = TGdiObject{};
  std::optional<TBitmap> pattern =
      ReadBrushDib(rec.R.At(rec.U32(16), rec.U32(20)).Data(),
                   rec.R.At(rec.U32(24), rec.U32(28)).Data(), rec.U32(12));
  if (!pattern) return;
  TGdiObject obj;
  obj.Kind = TObjKind::Brush;
  const bool mono =
      rec.Type == EMR_CREATEMONOBRUSH && pattern->PixelFormat() == TPixelFormat::pf1bit;
  obj.Brush.Style = mono ? BS_PATTERN : BS_DIBPATTERNPT;
  obj.Brush.Pattern = std::make_shared<const TBitmap>(std::move(*pattern));
  handles_[index] = obj;
}

bool TEMWParser::FillWithTiles(const TLogBrush& brush) {
  const ::TLogBrush gdi{brush.Style, ResolveColor(brush.Color), brush.Hatch, brush.Pattern};
  const std::optional<TBitmap> tile =
      BrushTile(gdi, ResolveColor(textColor_), ResolveColor(backColor_),
                opaqueBackground_ ? OPAQUE : TRANSPARENT);
  if (!tile) return false;
  // One cell a device pixel, from the brush origin: user units per pixel in page units.
  canvas_->SetPatternFill(*tile, scaleX_ / canvas_->Scale(), scaleY_ / canvas_->Scale(),
                          canvas_->ToX(PosX(dc_.BrushOrgX)), canvas_->ToY(PosY(dc_.BrushOrgY)));
  return true;
}

void TEMWParser::DoCreateFont(const TRecord& rec) {
  const uint32_t index = rec.U32(8);
  TGdiObject obj;
  obj.Kind = TObjKind::Font;
  TLogFont& f = obj.Font;
  f.Height = rec.I32(12);
  f.Width = rec.I32(16);
  f.Escapement = rec.I32(20);
  f.Orientation = rec.I32(24);
  f.Weight = rec.I32(28);
  TByteReader r = rec.R.At(32, 8 + 64);
  f.Italic = r.U8();
  f.Underline = r.U8();
  f.StrikeOut = r.U8();
  f.CharSet = r.U8();
  r.Skip(4);
  std::u16string face;
  for (int i = 0; i < 32; ++i) {
    const char16_t c = r.U16LE();
    if (c == 0) break;
    face += c;
  }
  f.FaceName = Utf16ToUtf8(face);
  if (index < handles_.size()) handles_[index] = obj;
}

void TEMWParser::DoDeleteObject(const TRecord& rec) {
  const uint32_t index = rec.U32(8);
  if (index < handles_.size()) handles_[index] = TGdiObject{};
}

bool TEMWParser::IsGeometric(const TLogPen& pen) {
  return pen.Extended && (pen.Style & 0x10000);  // PS_GEOMETRIC
}

void TEMWParser::SendDash() {
  const TLogPen& pen = dc_.Pen;
  // The player's rule on device pixels: a cosmetic pen's styles in reference pixels (1/96 inch
  // of the picture's device), a geometric pen's in its width or logical units.
  const bool geometric = IsGeometric(pen);
  const bool cosmetic = pen.Width == 0 || (pen.Extended && !geometric);
  ::TLogPen shared;
  shared.style = (pen.Style & ~uint32_t(PS_GEOMETRIC)) | (geometric ? uint32_t(PS_GEOMETRIC) : 0u);
  shared.dashes = pen.Dashes;
  const double dpi = devCx_ > 0 && mmCx_ > 0 ? devCx_ * 25.4 / mmCx_ : options_.LogPixelsX;
  const std::vector<double> dashes = PenDashes(shared, cosmetic ? 0 : penWidth_,
                                               std::max(dpi, 1.0) / 96, RatioX() * std::fabs(m11_));
  if (penStyle_ == kNullPen || dashes.empty()) {
    canvas_->NoDash();
    return;
  }
  // Device pixels to the page's units.
  const double toPage = scaleX_ / canvas_->Scale();
  std::string dash = "[";
  for (size_t i = 0; i < dashes.size(); ++i)
    dash += (i ? " " : "") + FloatStr(std::min(dashes[i] * toPage, 1e5));
  canvas_->SetDash(dash + "] 0");
}

void TEMWParser::SendCapAndJoin() {
  TPDFLineCap cap = options_.LineCap;
  TPDFLineJoin join = options_.LineJoin;
  // A geometric pen says how its ends and corners look.
  if (IsGeometric(dc_.Pen)) {
    const uint32_t c = dc_.Pen.Style & 0xF00, j = dc_.Pen.Style & 0xF000;
    cap = c == 0x100 ? lcProjectingSquare : c == 0x200 ? lcButtEnd : lcRound;
    join = j == 0x1000 ? ljBevel : j == 0x2000 ? ljMiter : ljRound;
  }
  canvas_->SetLineCap(cap);
  canvas_->SetLineJoin(join);
  if (join == ljMiter) canvas_->SetMiterLimit(dc_.MiterLimit);
}

void TEMWParser::ApplyPen(const TLogPen& pen) {
  dc_.Pen = pen;
  penColor_ = pen.Color;
  const bool geometric = IsGeometric(pen);
  const uint32_t style = pen.Style & 15;
  // A cosmetic pen (width 0, or any extended pen that is not geometric) is one device pixel
  // wide whatever the mapping.
  const bool cosmetic = pen.Width == 0 || (pen.Extended && !geometric);
  penWidth_ = cosmetic ? 1 : RatioX() * pen.Width * std::fabs(m11_);
  penStyle_ = style;
}

void TEMWParser::ApplyBrush(const TLogBrush& brush) {
  dc_.Brush = brush;
  hollowBrush_ = false;
  brushColor_ = brush.Color;
  if (brush.Style == 1) hollowBrush_ = true;
}

void TEMWParser::ApplyFont(const TLogFont& font) {
  TLogFont f = font;
  // A face name the platform could not spell comes back as the face actually selected.
  if (f.FaceName.find('?') != std::string::npos) f.FaceName = kDefaultFontFace;
  dc_.Font = f;
  if (f.FaceName == logFont_.FaceName && f.Weight == logFont_.Weight &&
      f.Italic == logFont_.Italic && f.Underline == logFont_.Underline &&
      f.StrikeOut == logFont_.StrikeOut && f.CharSet == logFont_.CharSet &&
      f.Height == logFont_.Height && f.Width == logFont_.Width) {
    logFont_.Escapement = f.Escapement;
    logFont_.Orientation = f.Orientation;
    return;
  }
  logFont_ = f;
  textDirty_ = true;
}

bool TEMWParser::StockBrush(uint32_t stock, TLogBrush& brush) {
  // The one stock-object table the player uses too.
  const TEmfStockObject object = EmfStockObject(stock);
  if (object.kind != kStockBrush) return false;
  brush = {object.style, object.color};
  return true;
}

void TEMWParser::DoSelectObject(const TRecord& rec) {
  const uint32_t index = rec.U32(8);
  if (index & 0x80000000u) {
    // The one stock-object table the player uses too; the pens are cosmetic, a font is the
    // logical font the player makes of it (its face at the default size).
    const TEmfStockObject object = EmfStockObject(index & 0x7FFFFFFFu);
    if (object.kind == kStockBrush) {
      ApplyBrush({object.style, object.color});
    } else if (object.kind == kStockPen) {
      TLogPen pen;
      pen.Color = object.color;
      pen.Style = object.style == kNullPen ? kNullPen : 0;
      ApplyPen(pen);
    } else if (object.kind == kStockFont) {
      TLogFont f;
      f.FaceName = object.face;
      ApplyFont(f);
    }
    return;
  }
  if (index >= handles_.size()) return;
  const TGdiObject& obj = handles_[index];
  switch (obj.Kind) {
    case TObjKind::Pen:
      ApplyPen(obj.Pen);
      break;
    case TObjKind::Brush:
      ApplyBrush(obj.Brush);
      break;
    case TObjKind::Font:
      ApplyFont(obj.Font);
      break;
    default:
      break;
  }
}

// ---- painting by state -------------------------------------------------------------------

void TEMWParser::FillAndStrokeByState() {
  const bool fill = BrushShows(), stroke = PenShows();
  if (fill) PrepareFill();
  if (stroke) PrepareStroke();
  if (!fill && !stroke)
    canvas_->NewPath();
  else if (!stroke)
    alternateFill_ ? canvas_->EoFill() : canvas_->Fill();
  else if (fill)
    alternateFill_ ? canvas_->EoFillAndStroke() : canvas_->FillAndStroke();
  else
    canvas_->Stroke();
}

void TEMWParser::StrokeByState() {
  // A null pen draws nothing whatever the mix mode.
  if (!PenShows()) {
    canvas_->NewPath();
  } else {
    PrepareStroke();
    canvas_->Stroke();
  }
}

void TEMWParser::BoxRule() {
  const bool fill = BrushShows(), stroke = penWidth_ != 0 && PenShows();
  if (fill) PrepareFill();
  if (stroke) PrepareStroke();
  if (!stroke) {
    if (!fill)
      canvas_->NewPath();
    else
      canvas_->Fill();
  } else if (!fill) {
    canvas_->Stroke();
  } else {
    canvas_->FillAndStroke();
  }
}

// ---- drawing records ---------------------------------------------------------------------

namespace {

// Points of a record: count at countOffset, then count points of 32-bit or 16-bit pairs.
struct TPoints {
  TByteReader R;
  bool Small;
  size_t Count;
  double X(size_t i) const { return Small ? R.At(i * 4, 2).I16LE() : R.At(i * 8, 4).I32LE(); }
  double Y(size_t i) const {
    return Small ? R.At(i * 4 + 2, 2).I16LE() : R.At(i * 8 + 4, 4).I32LE();
  }
};

TPoints ReadPoints(const TByteReader& record, size_t offset, size_t count, bool small) {
  return {record.At(offset, count * (small ? 4 : 8)), small, count};
}

}  // namespace

void TEMWParser::DoPoly(const TRecord& rec, bool small) {
  const size_t count = rec.U32(24);
  const TPoints p = ReadPoints(rec.R, 28, count, small);
  auto move = [&](size_t i) { MoveToL(p.X(i), p.Y(i)); };
  auto line = [&](size_t i) { LineToL(p.X(i), p.Y(i)); };
  switch (rec.Type) {
    case EMR_POLYLINE:
    case EMR_POLYLINE16:
      if (count == 0) return;
      // Inside a path "n" would throw away the figures built so far.
      if (!inPath_) canvas_->NewPath();
      move(0);
      for (size_t i = 1; i < count; ++i) line(i);
      if (!inPath_) StrokeByState();
      return;
    case EMR_POLYLINETO:
    case EMR_POLYLINETO16:
      if (count == 0) return;
      if (!inPath_) {
        canvas_->NewPath();
        MoveToL(curX_, curY_);
      }
      for (size_t i = 0; i < count; ++i) line(i);
      if (!inPath_) StrokeByState();
      curX_ = int32_t(p.X(count - 1));
      curY_ = int32_t(p.Y(count - 1));
      return;
    case EMR_POLYGON:
    case EMR_POLYGON16:
      if (count == 0) return;
      if (!inPath_) canvas_->NewPath();
      move(0);
      for (size_t i = 1; i < count; ++i) line(i);
      canvas_->ClosePath();
      if (!inPath_) FillAndStrokeByState();
      return;
    case EMR_POLYBEZIER:
    case EMR_POLYBEZIER16:
      if (count < 4) return;
      move(0);
      for (size_t i = 1; i + 2 < count; i += 3)
        CurveToL(p.X(i), p.Y(i), p.X(i + 1), p.Y(i + 1), p.X(i + 2), p.Y(i + 2));
      if (!inPath_) StrokeByState();
      return;
    default:  // POLYBEZIERTO
      if (count < 3) return;
      if (!inPath_) MoveToL(curX_, curY_);
      for (size_t i = 0; i + 2 < count; i += 3) {
        CurveToL(p.X(i), p.Y(i), p.X(i + 1), p.Y(i + 1), p.X(i + 2), p.Y(i + 2));
        curX_ = int32_t(p.X(i + 2));
        curY_ = int32_t(p.Y(i + 2));
      }
      if (!inPath_) StrokeByState();
      return;
  }
}

void TEMWParser::DoPolyPoly(const TRecord& rec, bool small) {
  const size_t polys = rec.U32(24), total = rec.U32(28);
  TByteReader counts = rec.R.At(32, polys * 4);
  const TPoints p = ReadPoints(rec.R, 32 + polys * 4, total, small);
  const bool polygon = rec.Type == EMR_POLYPOLYGON || rec.Type == EMR_POLYPOLYGON16;
  // Every polygon is one subpath of one fill, so that holes stay holes; inside a path the
  // figures only add to it.
  if (!inPath_) canvas_->NewPath();
  size_t at = 0;
  for (size_t k = 0; k < polys; ++k) {
    const size_t n = counts.U32LE();
    if (n > total - at) throw Exception("EMF polypolygon: counts exceed the points");
    if (n == 0) continue;
    MoveToL(p.X(at), p.Y(at));
    for (size_t i = 1; i < n; ++i) LineToL(p.X(at + i), p.Y(at + i));
    if (polygon) LineToL(p.X(at), p.Y(at));
    at += n;
  }
  if (inPath_) return;
  if (polygon)
    FillAndStrokeByState();
  else
    StrokeByState();
}

void TEMWParser::DoPolyDraw(const TRecord& rec, bool small) {
  const size_t count = rec.U32(24);
  const TPoints p = ReadPoints(rec.R, 28, count, small);
  TByteReader types = rec.R.At(28 + count * (small ? 4 : 8), count);
  auto type = [&](size_t i) { return types.At(i, 1).U8(); };
  if (!inPath_) canvas_->NewPath();
  MoveToL(curX_, curY_);
  int32_t startX = curX_, startY = curY_;
  size_t i = 0;
  while (i < count) {
    const uint8_t t = type(i);
    const int32_t x = int32_t(p.X(i)), y = int32_t(p.Y(i));
    if (t == 6) {
      MoveToL(x, y);
      curX_ = startX = x;
      curY_ = startY = y;
      ++i;
    } else if (t & 2) {
      LineToL(x, y);
      curX_ = x;
      curY_ = y;
      if (t & 1) {
        LineToL(startX, startY);
        curX_ = startX;
        curY_ = startY;
      }
      ++i;
    } else if (t & 4) {
      if (i + 2 >= count) break;
      CurveToL(x, y, p.X(i + 1), p.Y(i + 1), p.X(i + 2), p.Y(i + 2));
      curX_ = int32_t(p.X(i + 2));
      curY_ = int32_t(p.Y(i + 2));
      if (type(i + 2) & 1) {
        LineToL(startX, startY);
        curX_ = startX;
        curY_ = startY;
      }
      i += 3;
    } else {
      ++i;  // no drawing bit: skipped
    }
  }
  if (!inPath_) StrokeByState();
}

void TEMWParser::DoMoveTo(const TRecord& rec) {
  curX_ = rec.I32(8);
  curY_ = rec.I32(12);
  if (inPath_) MoveToL(curX_, curY_);
}

void TEMWParser::DoLineTo(const TRecord& rec) {
  const int32_t x = rec.I32(8), y = rec.I32(12);
  if (!inPath_) MoveToL(curX_, curY_);
  LineToL(x, y);
  curX_ = x;
  curY_ = y;
  if (!inPath_) StrokeByState();
}

void TEMWParser::DoBox(const TRecord& rec) {
  const int32_t l = rec.I32(8), t = rec.I32(12), r = rec.I32(16), b = rec.I32(20);
  if (rec.Type == EMR_RECTANGLE) {
    if (l == r || t == b) {
      canvas_->NewPath();
      return;
    }
    if (Skewed()) {
      // Four corners through the whole transform: a turned rectangle, in a path too.
      MoveToL(l, t);
      LineToL(r, t);
      LineToL(r, b);
      LineToL(l, b);
      canvas_->ClosePath();
      if (!inPath_) BoxRule();
      return;
    }
  }
  auto draw = [&] {
    if (rec.Type == EMR_RECTANGLE) {
      canvas_->Rectangle(PX(l), PY(t), PX(r), PY(b));
    } else if (rec.Type == EMR_ELLIPSE) {
      canvas_->Ellipse(PX(l), PY(t), PX(r), PY(b));
    } else {
      // The corner is a size: mapped without the origins, which would otherwise shift it.
      const double cx = std::nearbyint(std::fabs(PX(rec.I32(24)) - PX(0)));
      const double cy = std::nearbyint(std::fabs(PY(rec.I32(28)) - PY(0)));
      canvas_->RoundRect(std::nearbyint(PX(l)), std::nearbyint(PY(t)), std::nearbyint(PX(r)),
                         std::nearbyint(PY(b)), cx, cy);
    }
    if (!inPath_) BoxRule();
  };
  // Inside a path the shape cannot be drawn under its own matrix; it keeps its box.
  inPath_ ? draw() : DrawTurned(draw);
}

void TEMWParser::DoArcs(const TRecord& rec) {
  auto draw = [&] {
    const double l = PX(rec.I32(8)), t = PY(rec.I32(12)), r = PX(rec.I32(16)), b = PY(rec.I32(20));
    double x1 = PX(rec.I32(24)), y1 = PY(rec.I32(28)), x2 = PX(rec.I32(32)), y2 = PY(rec.I32(36));
    // The canvas goes counter-clockwise; a clockwise arc, chord or pie is the same figure from
    // the end radial back to the start radial.
    if (!counterClockwise_) {
      std::swap(x1, x2);
      std::swap(y1, y2);
    }
    if (rec.Type == EMR_ARC || rec.Type == EMR_CHORD) {
      const TPDFPoint start = canvas_->ArcByPoints(l, t, r, b, x1, y1, x2, y2);
      if (rec.Type == EMR_ARC) {
        if (!inPath_) StrokeByState();
        return;
      }
      canvas_->LineTo(start.x, start.y);
    } else {
      canvas_->Pie(l, t, r, b, x1, y1, x2, y2);
    }
    if (!inPath_) FillAndStrokeByState();
  };
  inPath_ ? draw() : DrawTurned(draw);
}

void TEMWParser::ArcFromCurrent(const TArcSpan& arc) {
  // One figure from the current position: a line to the arc's start and the arc, through the
  // whole mapping; inside a path it goes on from the path's current point.
  if (!inPath_) {
    canvas_->NewPath();
    MoveToL(curX_, curY_);
  }
  LineToL(arc.StartX(), arc.StartY());
  const std::vector<TArcPoint> points = ArcCurvePoints(arc);
  for (size_t i = 0; i + 2 < points.size(); i += 3)
    CurveToL(points[i].x, points[i].y, points[i + 1].x, points[i + 1].y, points[i + 2].x,
             points[i + 2].y);
  const TArcPoint end = points.empty() ? TArcPoint{arc.StartX(), arc.StartY()} : points.back();
  curX_ = int32_t(std::clamp(std::nearbyint(end.x), -2e9, 2e9));
  curY_ = int32_t(std::clamp(std::nearbyint(end.y), -2e9, 2e9));
  if (!inPath_) StrokeByState();
}

void TEMWParser::DoAngleArc(const TRecord& rec) {
  ArcFromCurrent(AngleArcSpan(rec.I32(8), rec.I32(12), rec.U32(16), rec.F32(20), rec.F32(24)));
}

void TEMWParser::DoArcTo(const TRecord& rec) {
  ArcFromCurrent(ArcToSpan(rec.I32(8), rec.I32(12), rec.I32(16), rec.I32(20), rec.I32(24),
                           rec.I32(28), rec.I32(32), rec.I32(36), !counterClockwise_));
}

void TEMWParser::DoSetPixel(const TRecord& rec) {
  const int32_t x = rec.I32(8), y = rec.I32(12);
  const uint32_t color = rec.U32(16);
  // One device pixel of the record's colour, whatever the pen and the mix mode: the pixel the
  // point rounds into, filled whole (a dot stroked along no length barely shows).
  const TPDFPoint d = ToDevice(x, y);
  const double l = std::round(d.x), t = std::round(d.y);
  canvas_->NewPath();
  canvas_->SetColor(TPDFColor::FromColorRef(ResolveColor(color)));
  canvas_->Rectangle(PosX(l), PosY(t), PosX(l + 1), PosY(t + 1));
  canvas_->Fill();
  canvas_->NewPath();
}

std::vector<TEMWParser::TRectL> TEMWParser::RegionRects(const TRecord& rec, size_t offset,
                                                        uint32_t size) const {
  TByteReader r = rec.R.At(offset, size);
  const uint32_t headerSize = r.U32LE();
  r.U32LE();  // type
  const uint32_t count = r.U32LE();
  if (headerSize < 32) throw Exception("EMF region: header too small");
  r.Seek(headerSize);
  if (size_t(count) * 16 > r.Remaining()) throw Exception("EMF region: rectangles cut short");
  std::vector<TRectL> rects;
  rects.reserve(count);
  for (uint32_t i = 0; i < count; ++i)
    rects.push_back({r.I32LE(), r.I32LE(), r.I32LE(), r.I32LE()});
  return rects;
}

// EMR_FILLRGN: bounds 8, region size 24, brush 28, region 32; EMR_PAINTRGN: the same without the
// brush, region 28, painted with the selected brush.
void TEMWParser::DoFillRgn(const TRecord& rec) {
  const uint32_t size = rec.U32(24);
  if (size == 0) return;
  const bool own = rec.Type == EMR_FILLRGN;
  TLogBrush brush = dc_.Brush;
  if (own) {  // the record's own brush, not the selected one
    const uint32_t index = rec.U32(28);
    if (index & 0x80000000u) {
      if (!StockBrush(index & 0x7FFFFFFFu, brush)) return;
    } else {
      if (index >= handles_.size() || handles_[index].Kind != TObjKind::Brush) return;
      brush = handles_[index].Brush;
    }
  }
  if (brush.Style == 1) return;
  FillRegion(RegionRects(rec, own ? 32 : 28, size), brush, int32_t(dc_.Rop2));
}

void TEMWParser::DoInvertRgn(const TRecord& rec) {
  const uint32_t size = rec.U32(24);
  if (size == 0) return;
  // What lies there inverted, worked out over white paper: black.
  FillRegion(RegionRects(rec, 28, size), TLogBrush{0, 0}, R2_COPYPEN);
}

void TEMWParser::FillRegion(const std::vector<TRectL>& rects, const TLogBrush& brush,
                            int32_t rop2) {
  // Mixed as a shape's fill is: a tiled brush under a mix mode fills with its mixed colour.
  const TMix mix = MixOf(rop2, ResolveColor(brush.Color));
  if (rects.empty() || mix.kind == TMix::Leave) return;
  canvas_->NewPath();
  for (const auto& q : rects)
    canvas_->Rectangle(PosX(q.Left), PosY(q.Top), PosX(q.Right), PosY(q.Bottom));
  if (rop2 != R2_COPYPEN || !FillWithTiles(brush))
    canvas_->SetColor(TPDFColor::FromColorRef(mix.color));
  canvas_->Fill();
  canvas_->NewPath();
}

// ---- paths -------------------------------------------------------------------------------

void TEMWParser::DoPathRecord(const TRecord& rec) {
  switch (rec.Type) {
    case EMR_BEGINPATH:
      inPath_ = true;
      canvas_->NewPath();
      pathStart_ = canvas_->ContentSize();
      MoveToL(curX_, curY_);
      return;
    case EMR_ENDPATH:
      inPath_ = false;
      return;
    case EMR_CLOSEFIGURE:
      canvas_->ClosePath();
      return;
    case EMR_ABORTPATH:
      canvas_->NewPath();
      inPath_ = false;
      return;
    case EMR_FILLPATH:
      inPath_ = false;
      // The path fills by the fill mode in force, as the platform fills it.
      if (BrushShows()) {
        PrepareFill();
        alternateFill_ ? canvas_->EoFill() : canvas_->Fill();
      }
      canvas_->NewPath();
      return;
    case EMR_STROKEANDFILLPATH:
      inPath_ = false;
      FillAndStrokeByState();
      canvas_->NewPath();
      return;
    default:  // EMR_STROKEPATH
      inPath_ = false;
      StrokeByState();
      canvas_->NewPath();
      return;
  }
}

// ---- clipping ----------------------------------------------------------------------------

void TEMWParser::DropClip() {
  canvas_->GStateRestore();
  clipPushed_ = false;
  textDirty_ = true;
}

namespace {

using TRects = std::vector<TEMWParser::TRectD>;

// Region arithmetic on disjoint rectangles: the plane is cut at every edge and each cell kept
// by the mode; cells of a row merge into runs.
TRects CombineRegions(const TRects& a, const TRects& b, uint32_t mode) {
  std::vector<double> xs, ys;
  for (const TRects* set : {&a, &b})
    for (const auto& r : *set) {
      xs.insert(xs.end(), {r.L, r.R});
      ys.insert(ys.end(), {r.T, r.B});
    }
  for (auto* v : {&xs, &ys}) {
    std::sort(v->begin(), v->end());
    v->erase(std::unique(v->begin(), v->end()), v->end());
  }
  TRects out;
  if (xs.size() < 2 || ys.size() < 2) return out;
  const size_t nx = xs.size() - 1;
  std::vector<uint8_t> inA(nx), inB(nx);
  auto cover = [&](const TRects& set, double y, std::vector<uint8_t>& in) {
    std::fill(in.begin(), in.end(), 0);
    for (const auto& r : set) {
      if (!(r.T <= y && y < r.B)) continue;
      const size_t from = size_t(std::lower_bound(xs.begin(), xs.end(), r.L) - xs.begin());
      const size_t to = size_t(std::lower_bound(xs.begin(), xs.end(), r.R) - xs.begin());
      for (size_t i = from; i < to && i < nx; ++i) in[i] = 1;
    }
  };
  for (size_t j = 0; j + 1 < ys.size(); ++j) {
    const double y = (ys[j] + ys[j + 1]) / 2;
    cover(a, y, inA);
    cover(b, y, inB);
    size_t i = 0;
    while (i < nx) {
      auto keep = [&](size_t k) {
        switch (mode) {
          case 1:  // RGN_AND
            return inA[k] && inB[k];
          case 2:  // RGN_OR
            return inA[k] || inB[k];
          case 3:  // RGN_XOR
            return inA[k] != inB[k];
          case 4:  // RGN_DIFF
            return inA[k] && !inB[k];
          default:  // RGN_COPY
            return bool(inB[k]);
        }
      };
      if (!keep(i)) {
        ++i;
        continue;
      }
      size_t k = i;
      while (k < nx && keep(k)) ++k;
      out.push_back({xs[i], ys[j], xs[k], ys[j + 1]});
      i = k;
    }
  }
  return out;
}

// Everything a picture can reach, for the modes that work on "no clip".
constexpr TEMWParser::TRectD kEverywhere{-1e7, -1e7, 1e7, 1e7};
// Region arithmetic grows with the square of the rectangles; beyond this a region is taken as
// it comes (copied or intersected) rather than combined.
constexpr size_t kMaxRegionRects = 1000;
// A clip path of more rectangles than this is kept as a path, not summed into a region.
constexpr size_t kMaxPathRects = 64;

bool IsPathConstruction(std::string_view line) {
  for (std::string_view op : {" m", " l", " c", " v", " y", " re"})
    if (line.size() > op.size() && line.ends_with(op)) return true;
  return line == "h";
}

}  // namespace

void TEMWParser::EmitClip() {
  if (!dc_.Clip.Any() && !dc_.Meta.Any()) return;
  canvas_->GStateSave();
  clipPushed_ = true;
  // The meta region and the clip both limit: one after the other they intersect.
  for (const TClip* clip : {&dc_.Meta, &dc_.Clip}) {
    if (clip->Bounded) {
      canvas_->NewPath();
      for (const auto& r : clip->Region) canvas_->Rectangle(r.L, r.T, r.R, r.B);
      // An empty region lets nothing through.
      if (clip->Region.empty()) canvas_->Rectangle(0, 0, 0, 0);
      canvas_->Clip();
      canvas_->NewPath();
    }
    for (const auto& path : clip->Paths) canvas_->AppendContent(path);
  }
  textDirty_ = true;
}

void TEMWParser::DoSetMetaRgn() {
  // The clip joins the meta region (their intersection) and the clip itself is gone; what
  // drawing may reach does not change, so nothing is written.
  TClip& meta = dc_.Meta;
  TClip& clip = dc_.Clip;
  if (clip.Bounded) {
    meta.Region = meta.Bounded ? CombineRegions(meta.Region, clip.Region, 1) : clip.Region;
    meta.Bounded = true;
  }
  for (auto& path : clip.Paths) meta.Paths.push_back(std::move(path));
  clip = TClip{};
}

void TEMWParser::DoOffsetClip(const TRecord& rec) {
  TClip& clip = dc_.Clip;
  if (!clip.Any()) return;  // no clip: nothing to move
  // The offset is logical: on the page it goes through the mapping without the origin.
  const int32_t x = rec.I32(8), y = rec.I32(12);
  const TPDFPoint o = Pt(0, 0), p = Pt(x, y);
  const double dx = p.x - o.x, dy = p.y - o.y;
  for (TRectD& r : clip.Region) r = {r.L + dx, r.T + dy, r.R + dx, r.B + dy};
  // A clip path is written moved, the matrix brought back after it so that only the clip moves.
  const double px = canvas_->ToX(dx) - canvas_->ToX(0), py = canvas_->ToY(dy) - canvas_->ToY(0);
  for (std::string& path : clip.Paths)
    path = "1 0 0 1 " + FloatStr(px) + " " + FloatStr(py) + " cm\r\n" + path + "1 0 0 1 " +
           FloatStr(-px) + " " + FloatStr(-py) + " cm\r\n";
  if (clipPushed_) DropClip();
  EmitClip();
}

void TEMWParser::CombineClip(std::vector<TRectD> rects, uint32_t mode) {
  TClip& clip = dc_.Clip;
  if (mode < 1 || mode > 5) return;
  if (mode == 5) {
    clip = TClip{};
    clip.Bounded = true;
    clip.Region = std::move(rects);
  } else if (mode == 1 && clipPushed_ && clip.Region.size() + rects.size() <= kMaxRegionRects) {
    // Inside the clip level already written an intersection only needs the new rectangles.
    clip.Region = clip.Bounded ? CombineRegions(clip.Region, rects, 1) : rects;
    clip.Bounded = true;
    canvas_->NewPath();
    for (const auto& r : rects) canvas_->Rectangle(r.L, r.T, r.R, r.B);
    if (rects.empty()) canvas_->Rectangle(0, 0, 0, 0);
    canvas_->Clip();
    canvas_->NewPath();
    textDirty_ = true;
    return;
  } else if (mode == 1 && !clip.Bounded) {
    clip.Bounded = true;
    clip.Region = std::move(rects);
  } else if (clip.Region.size() + rects.size() <= kMaxRegionRects) {
    // The other modes need the clip as a region: clip paths cannot take part and are left
    // out of the sum (more shows rather than less).
    if (mode != 1) clip.Paths.clear();
    const TRects current = clip.Bounded ? clip.Region : TRects{kEverywhere};
    clip.Region = CombineRegions(current, rects, mode);
    clip.Bounded = true;
  } else {
    return;
  }
  if (clipPushed_) DropClip();
  EmitClip();
}

void TEMWParser::DoClipRect(const TRecord& rec) {
  const int32_t l = rec.I32(8), t = rec.I32(12), r = rec.I32(16), b = rec.I32(20);
  // The rectangle's corners through the whole mapping; a turned one clips to its box.
  const TPDFPoint c[4] = {Pt(l, t), Pt(r, t), Pt(r, b), Pt(l, b)};
  TRectD box{c[0].x, c[0].y, c[0].x, c[0].y};
  for (const auto& p : c) {
    box.L = std::min(box.L, p.x);
    box.T = std::min(box.T, p.y);
    box.R = std::max(box.R, p.x);
    box.B = std::max(box.B, p.y);
  }
  CombineClip({box}, rec.Type == EMR_INTERSECTCLIPRECT ? 1 : 4);  // AND or DIFF
}

void TEMWParser::DoSelectClipPath(const TRecord& rec) {
  inPath_ = false;
  const uint32_t mode = rec.U32(8);
  // The path's lines leave the content: other operators written inside the bracket go back
  // first, so that nothing stands between the path and its "W n".
  const std::string lines = canvas_->TakeContentFrom(pathStart_);
  std::string path;
  TRects rects;
  bool onlyRects = true;
  ForEachLine(lines, [&](std::string_view line) {
    if (IsPathConstruction(line)) {
      if (line.ends_with(" re")) {
        double x = 0, y = 0, w = 0, h = 0;
        if (std::sscanf(std::string(line).c_str(), "%lf %lf %lf %lf", &x, &y, &w, &h) == 4) {
          double l = canvas_->FromX(x), r = canvas_->FromX(x + w);
          double t = canvas_->FromY(y + h), b = canvas_->FromY(y);
          rects.push_back({std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b)});
        } else {
          onlyRects = false;
        }
      } else if (!line.ends_with(" m")) {
        onlyRects = false;  // a move alone outlines nothing
      }
      path += line;
      path += "\r\n";
    } else if (line != "n") {
      canvas_->AppendLine(line);
    }
  });
  if (mode < 1 || mode > 5) return;
  if (onlyRects && !rects.empty() && rects.size() <= kMaxPathRects) {
    // Rectangles may overlap: their union first, then the mode.
    TRects merged;
    for (const auto& r : rects) merged = CombineRegions(merged, {r}, 2);
    CombineClip(std::move(merged), mode);
    return;
  }
  if (path.empty()) return;
  path += alternateFill_ ? "W* n\r\n" : "W n\r\n";
  TClip& clip = dc_.Clip;
  switch (mode) {
    case 1:  // RGN_AND: one more limit
      if (clipPushed_) {
        // Inside the clip level already written only the new path needs writing: it narrows
        // what is there (rewriting every earlier path would grow with their square).
        canvas_->AppendContent(path);
        clip.Paths.push_back(std::move(path));
        textDirty_ = true;
        return;
      }
      clip.Paths.push_back(std::move(path));
      break;
    case 5:  // RGN_COPY
      clip = TClip{};
      clip.Paths.push_back(std::move(path));
      break;
    case 2:  // RGN_OR with a curved path: no region can hold it; drawing is not limited
      clip = TClip{};
      break;
    default:  // XOR and DIFF with a curved path: the clip before stays
      return;
  }
  if (clipPushed_) DropClip();
  EmitClip();
}

void TEMWParser::DoExtSelectClipRgn(const TRecord& rec) {
  const uint32_t size = rec.U32(8), mode = rec.U32(12);
  if (size == 0) {
    // Only a copy can take no region: it ends the clip.
    if (mode != 5) return;
    dc_.Clip = TClip{};
    if (clipPushed_) DropClip();
    EmitClip();  // the meta region still limits
    return;
  }
  TRects rects;
  for (const auto& q : RegionRects(rec, 16, size)) {
    const double l = PosX(q.Left), t = PosY(q.Top), r = PosX(q.Right), b = PosY(q.Bottom);
    if (r > l && b > t) rects.push_back({l, t, r, b});
  }
  CombineClip(std::move(rects), mode);
}
