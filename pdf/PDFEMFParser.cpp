// The metafile converter's core: header, record walk, dispatch, the text-mode rule, colours,
// the coordinate mapping, the world transform and saved states.
#include "PDFEMFParser.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "Canvas.h"
#include "EmfFormat.h"
#include "Exception.h"
#include "MetafilePlay.h"
#include "PDFCanvas.h"
#include "PDFMisc.h"

namespace {

// User coordinates are kept within this range, so hostile values cannot make numbers that
// viewers refuse; real pages are a few thousand units across.
constexpr double kMaxCoord = 1e7;

bool IsTextRecord(uint32_t type) {
  return type == EMR_EXTTEXTOUTA || type == EMR_EXTTEXTOUTW || type == EMR_SMALLTEXTOUT;
}

// The platform's default palette: the twenty static colours.
constexpr uint8_t kDefaultPalette[20][3] = {
    {0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
    {128, 0, 128},   {0, 128, 128},   {192, 192, 192}, {192, 220, 192}, {166, 202, 240},
    {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0},
    {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};

}  // namespace

TEMWParser::TXForm TEMWParser::Multiply(const TXForm& a, const TXForm& b) {
  TEMWParser::TXForm r;
  r.M11 = a.M11 * b.M11 + a.M12 * b.M21;
  r.M12 = a.M11 * b.M12 + a.M12 * b.M22;
  r.M21 = a.M21 * b.M11 + a.M22 * b.M21;
  r.M22 = a.M21 * b.M12 + a.M22 * b.M22;
  r.Dx = a.Dx * b.M11 + a.Dy * b.M21 + b.Dx;
  r.Dy = a.Dx * b.M12 + a.Dy * b.M22 + b.Dy;
  return r;
}

double TEMWParser::Clamp(double v) {
  if (!std::isfinite(v)) return 0;
  return v > kMaxCoord ? kMaxCoord : v < -kMaxCoord ? -kMaxCoord : v;
}

// ---- records -----------------------------------------------------------------------------

int32_t TEMWParser::TRecord::I32(size_t offset) const {
  return R.At(offset, 4).I32LE();
}
uint32_t TEMWParser::TRecord::U32(size_t offset) const {
  return R.At(offset, 4).U32LE();
}
int16_t TEMWParser::TRecord::I16(size_t offset) const {
  return R.At(offset, 2).I16LE();
}
float TEMWParser::TRecord::F32(size_t offset) const {
  const uint32_t bits = U32(offset);
  float f;
  std::memcpy(&f, &bits, 4);
  // A transform or angle that is not a number would poison every later coordinate.
  if (!std::isfinite(f)) R.Fail("number at offset " + std::to_string(offset) + " is not finite");
  return f;
}

// ---- life --------------------------------------------------------------------------------

TEMWParser::TEMWParser(TPDFCanvas* canvas, int resolution, TPDFImages* images,
                       const TPDFEMFParseOptions& options)
    : canvas_(canvas), images_(images), options_(options) {
  scaleX_ = SafeDiv(resolution, options.LogPixelsX, 1);
  scaleY_ = SafeDiv(resolution, options.LogPixelsY, 1);
}

TEMWParser::~TEMWParser() = default;

void TEMWParser::LoadMetafile(std::string_view bytes) {
  TByteReader r(bytes, "metafile header");
  try {
    const uint32_t type = r.U32LE(), size = r.U32LE();
    bounds_ = {r.I32LE(), r.I32LE(), r.I32LE(), r.I32LE()};
    frame_ = {r.I32LE(), r.I32LE(), r.I32LE(), r.I32LE()};
    const uint32_t signature = r.U32LE();
    r.U32LE();  // version
    const uint32_t nBytes = r.U32LE();
    r.U32LE();  // records
    const uint16_t handles = r.U16LE();
    r.U16LE();
    r.Skip(12);  // description and palette entries
    devCx_ = r.I32LE();
    devCy_ = r.I32LE();
    mmCx_ = r.I32LE();
    mmCy_ = r.I32LE();
    if (type != EMR_HEADER || signature != kEmfSignature || size < 88 || size > bytes.size())
      throw Exception("Not an enhanced metafile");
    nHandles_ = handles;
    headerSize_ = size;
    // The form starts at the device's origin (a page's frame does; a frame that reaches further
    // right or down leaves the margin a recorder's frame of its drawing has). A frame that reaches
    // above or left of it, as pictures of other programs may, starts the form at its corner.
    originX_ = originY_ = 0;
    if (devCx_ > 0 && devCy_ > 0 && mmCx_ > 0 && mmCy_ > 0) {
      originX_ = std::min(0.0, frame_.Left * (double(devCx_) / (double(mmCx_) * 100)));
      originY_ = std::min(0.0, frame_.Top * (double(devCy_) / (double(mmCy_) * 100)));
    }
    // The header's total size limits the records when it is plausible; the bytes always do.
    totalBytes_ = nBytes >= size && nBytes <= bytes.size() ? nBytes : bytes.size();
  } catch (const EReadError&) {
    throw Exception("Not an enhanced metafile: header cut short");
  }
  data_ = bytes;
}

void TEMWParser::GetMetafileSize(int& width, int& height) const {
  // To the bounds' far edges; a form that starts at the frame's corner (a frame reaching above
  // or left of the device's origin) spans the frame along that axis, as the player shows the
  // frame, so that a picture stretched over a rectangle is stretched alike both ways.
  double right = bounds_.Right + 1, bottom = bounds_.Bottom + 1;
  if (originX_ < 0 && frame_.Right >= frame_.Left)
    right = (double(frame_.Right) + 1) * devCx_ / (double(mmCx_) * 100);
  if (originY_ < 0 && frame_.Bottom >= frame_.Top)
    bottom = (double(frame_.Bottom) + 1) * devCy_ / (double(mmCy_) * 100);
  const double w = std::nearbyint(Clamp((right - originX_) * scaleX_));
  const double h = std::nearbyint(Clamp((bottom - originY_) * scaleY_));
  width = int(w);
  height = int(h);
}

void TEMWParser::Execute() {
  if (data_.empty()) return;
  handles_.assign(nHandles_, TGdiObject{});
  raster_ = TRasterRun{};
  dc_ = TDCState{};
  savedDC_.clear();
  logFont_ = dc_.Font;
  canvas_->SetTextScaleX(1);
  canvas_->SetHorizontalScaling(100);
  canvas_->SetCharacterSpacing(0);
  canvas_->SetWordSpacing(0);
  if (options_.UseFrame && mmCx_ > 0 && mmCy_ > 0) {
    const double kx = double(devCx_) / (double(mmCx_) * 100) * scaleX_;
    const double ky = double(devCy_) / (double(mmCy_) * 100) * scaleY_;
    canvas_->NewPath();
    canvas_->Rectangle(Clamp(frame_.Left * kx - originX_ * scaleX_),
                       Clamp(frame_.Top * ky - originY_ * scaleY_),
                       Clamp(frame_.Right * kx - originX_ * scaleX_),
                       Clamp(frame_.Bottom * ky - originY_ * scaleY_));
    canvas_->Clip();
    canvas_->NewPath();
  }
  ResetState();

  // The records first, so that an idiom can look ahead.
  std::vector<TEmfRecord> records;
  size_t offset = 0;
  while (offset + 8 <= totalBytes_) {
    TByteReader head = TByteReader(data_, "metafile").At(offset, 8);
    const uint32_t type = head.U32LE(), size = head.U32LE();
    // A record that claims less than its own header or more than is left ends the walk, as
    // the platform's enumeration would refuse such a file from there on.
    if (size < 8 || size > totalBytes_ - offset) break;
    records.push_back({type, offset, data_.substr(offset, size)});
    offset += size;
    if (type == EMR_EOF) break;
  }
  muteUntil_ = 0;
  for (size_t i = 0; i < records.size();) {
    try {
      i += PlayAt(records, i);
    } catch (const std::exception&) {
      ++failedRecords_;
      ++i;
    }
  }
  try {
    FlushRaster();
  } catch (const std::exception&) {
    ++failedRecords_;
  }

  handles_.clear();
  savedDC_.clear();
  canvas_->TextFromBaseLine = false;
  canvas_->SetHorizontalScaling(100);
  canvas_->SetCharacterSpacing(0);
  canvas_->SetWordSpacing(0);
  canvas_->SetTextScaleX(1);
}

void TEMWParser::ResetState() {
  alternateFill_ = true;
  opaqueBackground_ = true;
  horzAlign_ = vertAlign_ = 0;
  updateCP_ = false;
  clipPushed_ = false;
  counterClockwise_ = true;
  inPath_ = false;
  m11_ = m22_ = 1;
  textDirty_ = true;
  dc_.MapMode = 1;
  hollowBrush_ = false;
  curX_ = curY_ = 0;
  dc_.WindowExtX = dc_.WindowExtY = dc_.ViewportExtX = dc_.ViewportExtY = 1;
  // A device context's defaults: white brush, black cosmetic pen, black text on an opaque
  // white background, the stock font.
  dc_ = TDCState{};
  textColor_ = 0;
  backColor_ = 0xFFFFFF;
  brushColor_ = 0xFFFFFF;
  penColor_ = 0;
  penStyle_ = 0;
  penWidth_ = 1;
  logFont_ = dc_.Font;
}

// ---- dispatch ----------------------------------------------------------------------------

size_t TEMWParser::PlayAt(std::span<const TEmfRecord> records, size_t i) {
  const TEmfRecord& record = records[i];
  auto play = [&](size_t k) {
    PlayRecord({records[k].type,
                TByteReader(records[k].data, "EMF record " + std::to_string(records[k].type))});
    return size_t(1);
  };
  if (i < muteUntil_ && IsEmfDrawing(record.type)) return 1;  // drawn already through the clip
  if (record.type == EMR_SETROP2 && i >= muteUntil_) {
    auto step = [&](TXorClipStep s) {
      switch (s) {
        case TXorClipStep::Save:
          return PlayMade(EMR_SAVEDC, {});
        case TXorClipStep::BeginPath:
          return PlayMade(EMR_BEGINPATH, {});
        case TXorClipStep::ClipToPath:
          PlayMade(EMR_ENDPATH, {});
          return PlayMade(EMR_SELECTCLIPPATH, {RGN_AND});
        case TXorClipStep::Restore:
          return PlayMade(EMR_RESTOREDC, {uint32_t(-1)});
      }
    };
    if (PlayXorClipAt(EmfRecordView(records), i, handles_, muteUntil_, step, play)) return 1;
  }
  return play(i);
}

void TEMWParser::PlayMade(uint32_t type, std::initializer_list<uint32_t> words) {
  std::string bytes;
  for (uint32_t w : {type, uint32_t(8 + 4 * words.size())}) PutU32LE(bytes, w);
  for (uint32_t w : words) PutU32LE(bytes, w);
  PlayRecord({type, TByteReader(bytes, "EMF record")});
}

void TEMWParser::PlayRecord(const TRecord& rec) {
  const uint32_t type = rec.Type;
  // A run of raster operations ends with the first record that is not one of them.
  if (raster_.Active && type != EMR_BITBLT && type != EMR_STRETCHBLT && type != EMR_STRETCHDIBITS &&
      type != EMR_MASKBLT) {
    try {
      FlushRaster();
    } catch (const std::exception&) {
      ++failedRecords_;  // the picture is lost, the record itself still plays
    }
  }
  if (inPath_ && IsTextRecord(type)) return;

  switch (type) {
    case EMR_POLYBEZIER:
    case EMR_POLYGON:
    case EMR_POLYLINE:
    case EMR_POLYBEZIERTO:
    case EMR_POLYLINETO:
      return DoPoly(rec, false);
    case EMR_POLYBEZIER16:
    case EMR_POLYGON16:
    case EMR_POLYLINE16:
    case EMR_POLYBEZIERTO16:
    case EMR_POLYLINETO16:
      return DoPoly(rec, true);
    case EMR_POLYPOLYLINE:
    case EMR_POLYPOLYGON:
      return DoPolyPoly(rec, false);
    case EMR_POLYPOLYLINE16:
    case EMR_POLYPOLYGON16:
      return DoPolyPoly(rec, true);
    case EMR_POLYDRAW:
      return DoPolyDraw(rec, false);
    case EMR_POLYDRAW16:
      return DoPolyDraw(rec, true);
    case EMR_SETWINDOWEXTEX:
    case EMR_SETWINDOWORGEX:
    case EMR_SETVIEWPORTEXTEX:
    case EMR_SETVIEWPORTORGEX:
      return DoMappingPair(rec);
    case EMR_SETPIXELV:
      return DoSetPixel(rec);
    case EMR_SETBRUSHORGEX:
      dc_.BrushOrgX = rec.I32(8);
      dc_.BrushOrgY = rec.I32(12);
      return;
    case EMR_SETMAPMODE:
      return DoSetMapMode(rec);
    case EMR_SETBKMODE:
    case EMR_SETPOLYFILLMODE:
    case EMR_SETROP2:
    case EMR_SETSTRETCHBLTMODE:
    case EMR_SETTEXTALIGN:
    case EMR_SETTEXTCOLOR:
    case EMR_SETBKCOLOR:
    case EMR_SETARCDIRECTION:
    case EMR_SETMITERLIMIT:
      return DoModeRecord(rec);
    case EMR_MOVETOEX:
      return DoMoveTo(rec);
    case EMR_INTERSECTCLIPRECT:
    case kEmrExcludeClipRect:
      return DoClipRect(rec);
    case EMR_SCALEVIEWPORTEXTEX:
    case EMR_SCALEWINDOWEXTEX:
      return DoScaleExt(rec);
    case EMR_SAVEDC:
      return DoSaveDC();
    case EMR_RESTOREDC:
      return DoRestoreDC(rec);
    case EMR_SETWORLDTRANSFORM:
      return DoSetWorldTransform(rec);
    case EMR_MODIFYWORLDTRANSFORM:
      return DoModifyWorldTransform(rec);
    case EMR_SELECTOBJECT:
      return DoSelectObject(rec);
    case EMR_CREATEPEN:
      return DoCreatePen(rec);
    case EMR_CREATEBRUSHINDIRECT:
      return DoCreateBrush(rec);
    case EMR_CREATEMONOBRUSH:
    case EMR_CREATEDIBPATTERNBRUSHPT:
      return DoCreatePatternBrush(rec);
    case EMR_DELETEOBJECT:
      return DoDeleteObject(rec);
    case EMR_ANGLEARC:
      return DoAngleArc(rec);
    case EMR_ELLIPSE:
    case EMR_RECTANGLE:
    case EMR_ROUNDRECT:
      return DoBox(rec);
    case EMR_ARC:
    case EMR_CHORD:
    case EMR_PIE:
      return DoArcs(rec);
    case EMR_LINETO:
      return DoLineTo(rec);
    case EMR_ARCTO:
      return DoArcTo(rec);
    case EMR_BEGINPATH:
    case EMR_ENDPATH:
    case EMR_CLOSEFIGURE:
    case EMR_FILLPATH:
    case EMR_STROKEANDFILLPATH:
    case EMR_STROKEPATH:
    case EMR_ABORTPATH:
      return DoPathRecord(rec);
    case EMR_SELECTCLIPPATH:
      return DoSelectClipPath(rec);
    case EMR_SETMETARGN:
      return DoSetMetaRgn();
    case EMR_OFFSETCLIPRGN:
      return DoOffsetClip(rec);
    case EMR_FILLRGN:
    case EMR_PAINTRGN:
      return DoFillRgn(rec);
    case EMR_INVERTRGN:
      return DoInvertRgn(rec);
    case EMR_EXTSELECTCLIPRGN:
      return DoExtSelectClipRgn(rec);
    case EMR_BITBLT:
      return DoBitBlt(rec);
    case EMR_STRETCHBLT:
      return DoStretchBlt(rec);
    case EMR_MASKBLT:
      return DoMaskBlt(rec);
    case EMR_SETDIBITSTODEVICE:
      return DoSetDIBitsToDevice(rec);
    case EMR_STRETCHDIBITS:
      return DoStretchDIBits(rec);
    case EMR_EXTCREATEFONTINDIRECTW:
      return DoCreateFont(rec);
    case EMR_EXTTEXTOUTA:
    case EMR_EXTTEXTOUTW:
      return DoExtTextOut(rec);
    case EMR_EXTCREATEPEN:
      return DoExtCreatePen(rec);
    case EMR_SMALLTEXTOUT:
      return DoSmallTextOut(rec);
    case EMR_ALPHABLEND:
      return DoAlphaBlend(rec);
    case EMR_TRANSPARENTBLT:
      return DoTransparentBlt(rec);
    case EMR_GRADIENTFILL:
      return DoGradientFill(rec);
    case EMR_PLGBLT:
      return DoPlgBlt(rec);
    default:
      return;  // the header, EOF, comments and every record the converter does not draw
  }
}

// ---- text mode and colours ---------------------------------------------------------------

uint32_t TEMWParser::ResolveColor(uint32_t color) {
  if (color >= 0x01000000 && color <= 0x01000013) {
    const uint8_t* e = kDefaultPalette[color - 0x01000000];
    return uint32_t(e[0]) | (uint32_t(e[1]) << 8) | (uint32_t(e[2]) << 16);
  }
  return color & 0xFFFFFF;
}

void TEMWParser::FillWith(uint32_t color) {
  canvas_->SetColor(TPDFColor::FromColorRef(ResolveColor(color)));
}

uint32_t TEMWParser::Mixed(uint32_t color) const {
  return MixOf(int32_t(dc_.Rop2), ResolveColor(color)).color;
}

bool TEMWParser::BrushShows() const {
  return !hollowBrush_ && MixOf(int32_t(dc_.Rop2), ResolveColor(brushColor_)).kind != TMix::Leave;
}

bool TEMWParser::PenShows() const {
  return penStyle_ != 5 && MixOf(int32_t(dc_.Rop2), ResolveColor(penColor_)).kind != TMix::Leave;
}

void TEMWParser::PrepareFill() {
  if (dc_.Rop2 == 13 && FillWithTiles(dc_.Brush)) return;  // R2_COPYPEN
  canvas_->SetColor(TPDFColor::FromColorRef(Mixed(brushColor_)));
}

void TEMWParser::PrepareStroke() {
  canvas_->SetColorStroke(TPDFColor::FromColorRef(Mixed(penColor_)));
  canvas_->SetLineWidth(scaleX_ * penWidth_);
  SendDash();
  SendCapAndJoin();
}

// ---- coordinates -------------------------------------------------------------------------

void TEMWParser::MapUnits(double& kx, double& ky) const {
  // Millimetres per logical unit of the metric and English modes, whose y grows upwards.
  double mm = 0;
  switch (dc_.MapMode) {
    case 2:  // MM_LOMETRIC
      mm = 0.1;
      break;
    case 3:  // MM_HIMETRIC
      mm = 0.01;
      break;
    case 4:  // MM_LOENGLISH
      mm = 0.254;
      break;
    case 5:  // MM_HIENGLISH
      mm = 0.0254;
      break;
    case 6:  // MM_TWIPS
      mm = 25.4 / 1440;
      break;
    case 7:  // MM_ISOTROPIC
    case 8: {
      kx = SafeDiv(dc_.ViewportExtX, dc_.WindowExtX, 1);
      ky = SafeDiv(dc_.ViewportExtY, dc_.WindowExtY, 1);
      if (dc_.MapMode == 7) {
        // Both axes take the smaller scale, each keeping its own direction.
        const double k = std::min(std::fabs(kx), std::fabs(ky));
        kx = std::copysign(k, kx);
        ky = std::copysign(k, ky);
      }
      return;
    }
    default:
      kx = ky = 1;
      return;
  }
  // Device pixels per millimetre of the reference device the picture was made on.
  const double dpmX = devCx_ > 0 && mmCx_ > 0 ? double(devCx_) / mmCx_
                                              : SafeDiv(options_.LogPixelsX, 25.4, 96 / 25.4);
  const double dpmY = devCy_ > 0 && mmCy_ > 0 ? double(devCy_) / mmCy_
                                              : SafeDiv(options_.LogPixelsY, 25.4, 96 / 25.4);
  kx = mm * dpmX;
  ky = -mm * dpmY;
}

TPDFPoint TEMWParser::Pt(double x, double y) const {
  const TPDFPoint d = ToDevice(x, y);
  return {PosX(d.x), PosY(d.y)};
}

TPDFPoint TEMWParser::ToDevice(double x, double y) const {
  // The world transform acts first, then the window/viewport mapping.
  const TXForm& t = dc_.Transform;
  double wx = x * t.M11 + y * t.M21 + t.Dx, wy = x * t.M12 + y * t.M22 + t.Dy;
  double kx, ky;
  MapUnits(kx, ky);
  double dx = (wx - dc_.WindowOrgX) * kx + dc_.ViewportOrgX;
  double dy = (wy - dc_.WindowOrgY) * ky + dc_.ViewportOrgY;
  return {dx, dy};
}

double TEMWParser::PX(double x) const {
  return Pt(x, 0).x;
}

double TEMWParser::PY(double y) const {
  return Pt(0, y).y;
}

bool TEMWParser::Skewed() const {
  return dc_.Transform.M12 != 0 || dc_.Transform.M21 != 0;
}

void TEMWParser::MoveToL(double x, double y) {
  const TPDFPoint p = Pt(x, y);
  canvas_->MoveTo(p.x, p.y);
}

void TEMWParser::LineToL(double x, double y) {
  const TPDFPoint p = Pt(x, y);
  canvas_->LineTo(p.x, p.y);
}

void TEMWParser::CurveToL(double x1, double y1, double x2, double y2, double x3, double y3) {
  const TPDFPoint a = Pt(x1, y1), b = Pt(x2, y2), c = Pt(x3, y3);
  canvas_->Curveto(a.x, a.y, b.x, b.y, c.x, c.y);
}

void TEMWParser::DrawTurned(const std::function<void()>& draw) {
  if (!Skewed()) return draw();
  // The whole mapping is G(W(p)), G the window/viewport mapping and W the world transform. The
  // drawing goes through G alone under the matrix G W G^-1, so that text, images and shapes
  // turn and shear with the world transform.
  const TXForm world = dc_.Transform;
  dc_.Transform = TXForm{};
  TakeTransform(dc_.Transform);
  const TPDFPoint o = Pt(0, 0), ux = Pt(1, 0), uy = Pt(0, 1);
  const double gx = ux.x - o.x, gy = uy.y - o.y;
  if (gx != 0 && gy != 0) {
    // From page points to page points: back to user units, undo G, apply W, then G again.
    auto map = [&](double px, double py) {
      const double u = canvas_->FromX(px), v = canvas_->FromY(py);
      const double lx = (u - o.x) / gx, ly = (v - o.y) / gy;
      const double wx = lx * world.M11 + ly * world.M21 + world.Dx;
      const double wy = lx * world.M12 + ly * world.M22 + world.Dy;
      return TPDFPoint{canvas_->ToX(wx * gx + o.x), canvas_->ToY(wy * gy + o.y)};
    };
    const TPDFPoint r0 = map(0, 0), r1 = map(1, 0), r2 = map(0, 1);
    const double m[6] = {r1.x - r0.x, r1.y - r0.y, r2.x - r0.x, r2.y - r0.y, r0.x, r0.y};
    bool finite = true;
    for (double v : m) finite = finite && std::isfinite(v) && std::fabs(v) < kMaxCoord;
    if (finite) {
      canvas_->GStateSave();
      canvas_->Concat(m[0], m[1], m[2], m[3], m[4], m[5]);
      textDirty_ = true;  // the font's size comes without the world transform's stretch here
      try {
        draw();
      } catch (...) {
        canvas_->GStateRestore();
        dc_.Transform = world;
        TakeTransform(world);
        throw;
      }
      canvas_->GStateRestore();
      textDirty_ = true;
    }
  }
  dc_.Transform = world;
  TakeTransform(world);
}

double TEMWParser::PosX(double v) const {
  return LenX(v - originX_);
}

double TEMWParser::PosY(double v) const {
  return LenY(v - originY_);
}

double TEMWParser::LenX(double v) const {
  return Clamp(v * scaleX_);
}

double TEMWParser::LenY(double v) const {
  return Clamp(v * scaleY_);
}

double TEMWParser::RatioX() const {
  double kx, ky;
  MapUnits(kx, ky);
  return std::fabs(kx);
}

double TEMWParser::RatioY() const {
  double kx, ky;
  MapUnits(kx, ky);
  return std::fabs(ky);
}

// ---- mapping and world transform records -------------------------------------------------

void TEMWParser::DoSetMapMode(const TRecord& rec) {
  dc_.MapMode = rec.I32(8);
  textDirty_ = true;
}

void TEMWParser::DoMappingPair(const TRecord& rec) {
  const int32_t x = rec.I32(8), y = rec.I32(12);
  // An extent of 0 is refused and the mapping before stays, as the platform does.
  if ((rec.Type == EMR_SETWINDOWEXTEX || rec.Type == EMR_SETVIEWPORTEXTEX) && (x == 0 || y == 0))
    return;
  switch (rec.Type) {
    case EMR_SETWINDOWEXTEX:
      dc_.WindowExtX = x;
      dc_.WindowExtY = y;
      break;
    case EMR_SETWINDOWORGEX:
      dc_.WindowOrgX = x;
      dc_.WindowOrgY = y;
      break;
    case EMR_SETVIEWPORTEXTEX:
      dc_.ViewportExtX = x;
      dc_.ViewportExtY = y;
      break;
    default:
      dc_.ViewportOrgX = x;
      dc_.ViewportOrgY = y;
      break;
  }
}

void TEMWParser::DoScaleExt(const TRecord& rec) {
  // The extent itself is scaled, as the player scales it: the origins stay, a restore brings
  // back the extent saved and a later SET*EXTEX replaces it.
  const int32_t xNum = rec.I32(8), xDenom = rec.I32(12), yNum = rec.I32(16), yDenom = rec.I32(20);
  if (xDenom == 0 || yDenom == 0) return;
  const bool viewport = rec.Type == EMR_SCALEVIEWPORTEXTEX;
  int32_t& cx = viewport ? dc_.ViewportExtX : dc_.WindowExtX;
  int32_t& cy = viewport ? dc_.ViewportExtY : dc_.WindowExtY;
  const int64_t x = int64_t(cx) * xNum / xDenom, y = int64_t(cy) * yNum / yDenom;
  // An extent of 0 is refused, as SET*EXTEX refuses it.
  if (x == 0 || y == 0) return;
  cx = int32_t(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX));
  cy = int32_t(std::clamp<int64_t>(y, INT32_MIN, INT32_MAX));
  textDirty_ = true;
}

void TEMWParser::TakeTransform(const TXForm& t) {
  // Lengths (pen widths, font sizes) scale by the transform's stretch along each axis; a
  // rotation or shear itself is drawn through DrawTurned.
  const bool skewed = t.M12 != 0 || t.M21 != 0;
  m11_ = skewed ? std::hypot(t.M11, t.M12) : t.M11;
  m22_ = skewed ? std::hypot(t.M21, t.M22) : t.M22;
  const double ratio = std::fabs(SafeDiv(m11_, m22_, 1));
  canvas_->SetTextScaleX(ratio <= 1 ? ratio : 1);
}

void TEMWParser::DoSetWorldTransform(const TRecord& rec) {
  TXForm t{rec.F32(8), rec.F32(12), rec.F32(16), rec.F32(20), rec.F32(24), rec.F32(28)};
  dc_.Transform = t;
  TakeTransform(t);
}

void TEMWParser::DoModifyWorldTransform(const TRecord& rec) {
  TXForm t{rec.F32(8), rec.F32(12), rec.F32(16), rec.F32(20), rec.F32(24), rec.F32(28)};
  switch (rec.U32(32)) {
    case 1:  // MWT_IDENTITY
      dc_.Transform = TXForm{};
      break;
    case 2:  // MWT_LEFTMULTIPLY
      dc_.Transform = Multiply(t, dc_.Transform);
      break;
    case 3:  // MWT_RIGHTMULTIPLY
      dc_.Transform = Multiply(dc_.Transform, t);
      break;
    case 4:  // MWT_SET
      dc_.Transform = t;
      break;
    default:
      return;
  }
  TakeTransform(dc_.Transform);
}

// ---- saved states ------------------------------------------------------------------------

void TEMWParser::DoSaveDC() {
  savedDC_.push_back(dc_);
}

void TEMWParser::DoRestoreDC(const TRecord& rec) {
  const int32_t relative = rec.I32(8);
  // The emulated device context restores as the platform does: a negative number counts back
  // from the latest save, a positive one names a save; anything else fails and changes nothing.
  const int64_t count = int64_t(savedDC_.size());
  int64_t index = -1;
  if (relative < 0 && -int64_t(relative) <= count) index = count + relative;
  if (relative > 0 && relative <= count) index = relative - 1;
  if (index < 0) return;  // nothing was restored, so the clip and the state stay
  dc_ = savedDC_[size_t(index)];
  savedDC_.resize(size_t(index));
  if (clipPushed_) DropClip();
  // The restored state's clip, of whatever kind, applies again.
  EmitClip();
  TakeTransform(dc_.Transform);
  opaqueBackground_ = dc_.BkMode != 1;
  textColor_ = dc_.TextColor;
  backColor_ = dc_.BkColor;
  alternateFill_ = dc_.PolyFillMode == 1;
  const uint32_t h = dc_.TextAlign & 6, v = dc_.TextAlign & 24;
  horzAlign_ = h == 6 ? 1 : h == 2 ? 2 : 0;
  vertAlign_ = v == 24 ? 1 : v == 8 ? 2 : 0;
  updateCP_ = dc_.TextAlign & 1;
  counterClockwise_ = dc_.ArcDirection != 2;
  ApplyPen(dc_.Pen);
  hollowBrush_ = dc_.Brush.Style == 1;
  ApplyBrush(dc_.Brush);
  const TLogFont& f = dc_.Font;
  if (f.FaceName != logFont_.FaceName || f.Weight != logFont_.Weight ||
      f.Italic != logFont_.Italic || f.Underline != logFont_.Underline ||
      f.StrikeOut != logFont_.StrikeOut || f.CharSet != logFont_.CharSet ||
      f.Height != logFont_.Height)
    textDirty_ = true;
  logFont_ = f;
}

// ---- modes and colours -------------------------------------------------------------------

void TEMWParser::DoModeRecord(const TRecord& rec) {
  const uint32_t v = rec.U32(8);
  switch (rec.Type) {
    case EMR_SETBKMODE:
      dc_.BkMode = v;
      opaqueBackground_ = v != 1;
      break;
    case EMR_SETBKCOLOR:
      dc_.BkColor = v;
      backColor_ = v;
      break;
    case EMR_SETTEXTCOLOR:
      dc_.TextColor = v;
      textColor_ = v;
      break;
    case EMR_SETTEXTALIGN: {
      dc_.TextAlign = v;
      const uint32_t h = v & 6, vert = v & 24;
      horzAlign_ = h == 6 ? 1 : h == 2 ? 2 : 0;
      vertAlign_ = vert == 24 ? 1 : vert == 8 ? 2 : 0;
      updateCP_ = v & 1;
      break;
    }
    case EMR_SETPOLYFILLMODE:
      dc_.PolyFillMode = v;
      alternateFill_ = v == 1;
      break;
    case EMR_SETSTRETCHBLTMODE:
      dc_.StretchMode = v;
      break;
    case EMR_SETROP2:
      dc_.Rop2 = v;
      break;
    case EMR_SETMITERLIMIT:
      if (v >= 1) dc_.MiterLimit = std::min(v, 1000000u);
      break;
    default:  // EMR_SETARCDIRECTION
      // Kept in the emulated context too, so that RESTOREDC brings back the saved direction.
      dc_.ArcDirection = v;
      counterClockwise_ = v == 1;
      break;
  }
}
