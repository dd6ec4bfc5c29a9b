/*
 * Keeps the device-context state of a canvas and turns logical coordinates into device ones. That
 * state covers the mapping mode, window and viewport origins and extents, world transform, clip
 * rectangle, pen, brush, text settings and a stack of saved states. Mapping() gives the
 * window-to-viewport scale and offset, and LogicalToDevice applies the world transform before it.
 * The font is opened lazily from the logical font through the font service and cached until
 * SetFont, or a restore bringing back a different font, drops it. PlaceText lays out glyph
 * positions in device units from that font, and TextDrawn then advances the current position.
 */
#include "Canvas.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Encoding.h"
#include "FontService.h"

namespace {

// Logical units per inch of the metric and English mapping modes.
int32_t UnitsPerInch(int32_t mode) {
  switch (mode) {
    case MM_LOMETRIC:
      return 254;
    case MM_HIMETRIC:
      return 2540;
    case MM_LOENGLISH:
      return 100;
    case MM_HIENGLISH:
      return 1000;
    case MM_TWIPS:
      return 1440;
  }
  // Zero marks a mode with no fixed physical scale; SetMapMode tests the result as false.
  return 0;
}

bool Scalable(int32_t mode) {
  return mode == MM_ISOTROPIC || mode == MM_ANISOTROPIC;
}

// Rounds to nearest, saturating at the int32 bounds so that huge doubles cannot overflow the
// conversion.
int32_t RoundToInt(double v) {
  if (!(v > -2147483648.0)) return INT32_MIN;  // also NaN
  if (v >= 2147483647.0) return INT32_MAX;
  return int32_t(std::lround(v));
}

// Orders each pair so that Left <= Right and Top <= Bottom. This is needed when a negative extent
// turns a mapped rectangle over.
TRect Normalised(double l, double t, double r, double b) {
  return {RoundToInt(std::min(l, r)), RoundToInt(std::min(t, b)), RoundToInt(std::max(l, r)),
          RoundToInt(std::max(t, b))};
}

}  // namespace

TCanvas::TCanvas(TDeviceInfo device) : device_(device) {
  // A device that reports no resolution is taken as 96 dpi, so the metric and English modes never
  // get a zero or negative viewport extent.
  if (device_.dpiX <= 0) device_.dpiX = 96;
  if (device_.dpiY <= 0) device_.dpiY = 96;
}

// --- state ---

void TCanvas::SetMapMode(int32_t mode) {
  // Unknown modes are ignored, leaving the mode and extents as they were.
  if (mode < MM_TEXT || mode > MM_ANISOTROPIC) return;
  TDCState& s = state_;
  // Fixed modes map upi logical units to one inch of device pixels, with y negated so that logical
  // y grows upwards. For example, MM_LOMETRIC at 96 dpi maps 254 units to 96 pixels, about 0.378
  // pixels per unit.
  if (int32_t upi = UnitsPerInch(mode)) {
    s.windowExt = {upi, upi};
    s.viewportExt = {device_.dpiX, -device_.dpiY};
  } else if (mode == MM_TEXT) {
    // MM_TEXT is one unit per pixel. The isotropic and anisotropic modes keep the current extents
    // until they are set.
    s.windowExt = s.viewportExt = {1, 1};
  }
  s.mapMode = mode;
}

void TCanvas::SetWindowOrg(int32_t x, int32_t y) {
  state_.windowOrg = {x, y};
}

void TCanvas::SetViewportOrg(int32_t x, int32_t y) {
  state_.viewportOrg = {x, y};
}

namespace {
// An isotropic mapping shrinks the viewport extent so that both axes share the smaller scale.
void FitIsotropic(TDCState& s) {
  // The axis with the larger scale magnitude is cut down to the smaller, keeping its own sign so
  // that flips survive. Window 100 x 100 with viewport 200 x -50 gives sx 2 and sy -0.5, so
  // viewport cx becomes 0.5 * 100 = 50.
  double sx = double(s.viewportExt.cx) / s.windowExt.cx;
  double sy = double(s.viewportExt.cy) / s.windowExt.cy;
  // An extent never becomes 0: the scale would vanish.
  auto fit = [](double v) { return RoundToInt(v) != 0 ? RoundToInt(v) : (v < 0 ? -1 : 1); };
  if (std::fabs(sx) > std::fabs(sy))
    s.viewportExt.cx = fit(std::copysign(std::fabs(sy), sx) * s.windowExt.cx);
  else if (std::fabs(sy) > std::fabs(sx))
    s.viewportExt.cy = fit(std::copysign(std::fabs(sx), sy) * s.windowExt.cy);
}
}  // namespace

void TCanvas::SetWindowExt(int32_t cx, int32_t cy) {
  // Extents only apply in the two scalable modes. Zero is refused because Mapping and LPtoDPX
  // divide by the window extent.
  if (!Scalable(state_.mapMode) || cx == 0 || cy == 0) return;
  state_.windowExt = {cx, cy};
  // Fitting always changes the viewport extent, never the window's.
  if (state_.mapMode == MM_ISOTROPIC) FitIsotropic(state_);
}

void TCanvas::SetViewportExt(int32_t cx, int32_t cy) {
  if (!Scalable(state_.mapMode) || cx == 0 || cy == 0) return;
  state_.viewportExt = {cx, cy};
  if (state_.mapMode == MM_ISOTROPIC) FitIsotropic(state_);
}

void TCanvas::SetFont(const TLogFont& font) {
  state_.font = font;
  // Drops the cached font so that Font() opens one for the new logical font.
  font_.reset();
}

void TCanvas::SetPen(const TLogPen& pen) {
  state_.pen = pen;
}

void TCanvas::SetBrush(const TLogBrush& brush) {
  state_.brush = brush;
}

void TCanvas::SetTextColor(TColor color) {
  // Only the low 24 bits are kept.
  state_.textColor = color & 0xFFFFFF;
}

void TCanvas::SetBkColor(TColor color) {
  state_.bkColor = color & 0xFFFFFF;
}

void TCanvas::SetBkMode(int32_t mode) {
  if (mode == TRANSPARENT || mode == OPAQUE) state_.bkMode = mode;
}

void TCanvas::SetTextAlign(uint32_t align) {
  state_.textAlign = align;
}

// --- world transform ---

TXForm TXForm::Then(const TXForm& n) const {
  // Composes this transform followed by n, with points as row vectors: a point goes through this
  // first. The offset row is this offset carried through n's matrix, plus n's offset.
  return {eM11 * n.eM11 + eM12 * n.eM21,       eM11 * n.eM12 + eM12 * n.eM22,
          eM21 * n.eM11 + eM22 * n.eM21,       eM21 * n.eM12 + eM22 * n.eM22,
          eDx * n.eM11 + eDy * n.eM21 + n.eDx, eDx * n.eM12 + eDy * n.eM22 + n.eDy};
}

TXForm TXForm::Inverted() const {
  const double d = Determinant();
  // The adjugate over the determinant. The offset is then the old offset carried back through the
  // inverted matrix, so a mapped point returns to itself.
  TXForm i{eM22 / d, -eM12 / d, -eM21 / d, eM11 / d, 0, 0};
  i.eDx = -(eDx * i.eM11 + eDy * i.eM21);
  i.eDy = -(eDx * i.eM12 + eDy * i.eM22);
  return i;
}

namespace {
// A transform the device can use: finite, invertible and within a sane range. A picture's
// bytes may ask for anything; one that fails keeps the transform that was there.
bool Usable(const TXForm& x) {
  // The 1e9 bound and the determinant floor keep later inversion and rounding of coordinates
  // finite.
  for (double v : {x.eM11, x.eM12, x.eM21, x.eM22, x.eDx, x.eDy})
    if (!std::isfinite(v) || std::fabs(v) > 1e9) return false;
  const double d = x.Determinant();
  return std::isfinite(d) && std::fabs(d) > 1e-12;
}
}  // namespace

void TCanvas::SetWorldTransform(const TXForm& xform) {
  if (Usable(xform)) state_.world = xform;
}

void TCanvas::ModifyWorldTransform(const TXForm& xform, uint32_t mode) {
  switch (mode) {
    case MWT_IDENTITY:
      state_.world = {};
      break;
    case MWT_LEFTMULTIPLY:
      // Left multiply places the new transform before the current one, so points go through it
      // first. Both the transform and the product must be usable, or nothing changes.
      if (Usable(xform) && Usable(xform.Then(state_.world)))
        state_.world = xform.Then(state_.world);
      break;
    case MWT_RIGHTMULTIPLY:
      // Right multiply applies the new transform after the current one, with the same rule.
      if (Usable(xform) && Usable(state_.world.Then(xform)))
        state_.world = state_.world.Then(xform);
      break;
    case MWT_SET:
      if (Usable(xform)) state_.world = xform;
      break;
  }
}

void TCanvas::SetPolyFillMode(int32_t mode) {
  if (mode == ALTERNATE || mode == WINDING) state_.polyFillMode = mode;
}

void TCanvas::SetMiterLimit(double limit) {
  if (limit >= 1 && limit <= 1e6) state_.miterLimit = limit;
}

void TCanvas::SetArcDirection(int32_t direction) {
  if (direction == AD_COUNTERCLOCKWISE || direction == AD_CLOCKWISE)
    state_.arcDirection = direction;
}

std::vector<double> PenDashes(const TLogPen& pen, double deviceWidth, double pixel,
                              double logical) {
  const uint32_t style = pen.style & PS_STYLE_MASK;
  const bool geometric = pen.style & PS_GEOMETRIC;
  if (!geometric && deviceWidth > 1.5 * pixel) return {};
  std::vector<double> pattern;
  double unit = geometric && deviceWidth > 0 ? deviceWidth : pixel;
  switch (style) {
    case PS_DASH:
      pattern = geometric ? std::vector<double>{3, 1} : std::vector<double>{18, 6};
      break;
    case PS_DOT:
      pattern = geometric ? std::vector<double>{1, 1} : std::vector<double>{3, 3};
      break;
    case PS_DASHDOT:
      pattern = geometric ? std::vector<double>{3, 1, 1, 1} : std::vector<double>{9, 6, 3, 6};
      break;
    case PS_DASHDOTDOT:
      pattern =
          geometric ? std::vector<double>{3, 1, 1, 1, 1, 1} : std::vector<double>{9, 3, 3, 3, 3, 3};
      break;
    case PS_ALTERNATE:  // every other pixel
      pattern = {1, 1};
      unit = pixel;
      break;
    case PS_USERSTYLE:
      pattern.assign(pen.dashes.begin(), pen.dashes.end());
      unit = geometric ? logical : pixel;
      break;
    default:
      return {};
  }
  double total = 0;
  // Each length is made positive and capped at 1e7. A pattern whose total is zero, NaN or infinite
  // draws solid.
  for (double& d : pattern) total += d = std::min(std::fabs(d * unit), 1e7);
  if (!(total > 0) || !std::isfinite(total)) return {};
  return pattern;
}

// Reads the binary raster op as a truth table held in mode - 1. Bit 2p + d says whether an output
// bit is set where the pen bit is p and the destination bit is d, and all 24 bits are evaluated at
// once. R2_COPYPEN gives 12, bits 2 and 3, which is the pen; R2_XORPEN gives 6, bits 1 and 2,
// which is pen XOR destination.
TColor Rop2Color(int32_t mode, TColor pen, TColor dest) {
  // An out-of-range mode behaves as copy pen.
  if (mode < R2_BLACK || mode > R2_WHITE) mode = R2_COPYPEN;
  const uint32_t table = uint32_t(mode - 1);
  uint32_t out = 0;
  for (int p = 0; p < 2; ++p)
    for (int d = 0; d < 2; ++d)
      if (table >> (2 * p + d) & 1) out |= (p ? pen : ~pen) & (d ? dest : ~dest);
  return out & 0xFFFFFF;
}

TMix MixOf(int32_t mode, TColor color) {
  color &= 0xFFFFFF;
  // Sorts the mode by drawing the colour over black and over white. If black stays black and white
  // stays white, the destination is untouched (Leave), as for XOR with black. Equal results mean a
  // fixed colour (Paint). Otherwise the result depends on both (Combine). The colour reported is
  // the one over white.
  const TColor overBlack = Rop2Color(mode, color, 0), overWhite = Rop2Color(mode, color, 0xFFFFFF);
  if (overBlack == 0 && overWhite == 0xFFFFFF) return {TMix::Leave, overWhite};
  if (overBlack == overWhite) return {TMix::Paint, overWhite};
  return {TMix::Combine, overWhite};
}

void TCanvas::SetROP2(int32_t mode) {
  if (mode >= 1 && mode <= 16) state_.rop2 = mode;
}

void TCanvas::SetBrushOrg(int32_t x, int32_t y) {
  state_.brushOrg = {x, y};
}

void TCanvas::SetStretchBltMode(int32_t mode) {
  if (mode >= 1 && mode <= 4) state_.stretchMode = mode;
}

TXForm TCanvas::Mapping() const {
  const TDCState& s = state_;
  TXForm m;
  // The window-to-viewport mapping without the world transform. The scale on each axis is the
  // viewport extent over the window extent, and the window origin lands on the viewport origin.
  // With window x origin 100 and x extents 1 to 2, logical x 110 lands 20 device units right of
  // the viewport origin.
  m.eM11 = double(s.viewportExt.cx) / s.windowExt.cx;
  m.eM22 = double(s.viewportExt.cy) / s.windowExt.cy;
  m.eDx = s.viewportOrg.x - s.windowOrg.x * m.eM11;
  m.eDy = s.viewportOrg.y - s.windowOrg.y * m.eM22;
  return m;
}

TXForm TCanvas::LogicalToDevice() const {
  // The world transform first, then the mapping.
  return state_.world.Then(Mapping());
}

// The world transform restated in device space as M⁻¹ · W · M. A device point from the plain
// mapping, passed through this, lands where LogicalToDevice puts its logical point. It is the
// identity when no world transform is set.
TXForm TCanvas::DeviceTurn() const {
  if (state_.world == TXForm{}) return {};
  const TXForm m = Mapping();
  return m.Inverted().Then(state_.world).Then(m);
}

void TCanvas::IntersectClipRect(const TRect& rect) {
  // The clip is kept in device units. The logical rectangle is mapped (to its bounding box under a
  // world transform) and intersected with any clip already set.
  TRect r = LPtoDP(rect);
  if (state_.clip) {
    const TRect& c = *state_.clip;
    r = {std::max(r.Left, c.Left), std::max(r.Top, c.Top), std::min(r.Right, c.Right),
         std::min(r.Bottom, c.Bottom)};
  }
  // An empty intersection collapses to zero width or height instead of turning inside out.
  if (r.Right < r.Left) r.Right = r.Left;
  if (r.Bottom < r.Top) r.Bottom = r.Top;
  state_.clip = r;
}

// Maps a displacement rather than a point: only the linear part of LogicalToDevice, without its
// offsets.
TPoint TCanvas::OffsetToDevice(int32_t x, int32_t y) const {
  const TXForm m = LogicalToDevice();
  auto round = [](double v) {
    return int32_t(std::clamp<double>(std::nearbyint(v), INT32_MIN, INT32_MAX));
  };
  return {round(m.eM11 * x + m.eM21 * y), round(m.eM12 * x + m.eM22 * y)};
}

void TCanvas::OffsetClipRgn(int32_t x, int32_t y) {
  if (!state_.clip) return;
  const TPoint d = OffsetToDevice(x, y);
  auto move = [](int32_t v, int32_t by) {
    // Sums in 64 bits and clamps, so a clip edge near the int32 limits saturates.
    return int32_t(std::clamp<int64_t>(int64_t(v) + by, INT32_MIN, INT32_MAX));
  };
  TRect& c = *state_.clip;
  c = {move(c.Left, d.x), move(c.Top, d.y), move(c.Right, d.x), move(c.Bottom, d.y)};
}

int TCanvas::SaveDC() {
  saved_.push_back(state_);
  // The new depth is the positive level that RestoreDC accepts for this save.
  return int(saved_.size());
}

bool TCanvas::RestoreDC(int level) {
  int depth = int(saved_.size());
  // Negative levels count back from the top. With three saves, -1 restores save 3 and leaves two
  // on the stack, while 2 restores save 2 and leaves one.
  int target = level < 0 ? depth + level + 1 : level;  // the level whose state comes back
  if (level == 0 || target < 1 || target > depth) return false;
  // Compared before state_ is overwritten, so the cached font is dropped only when the restored
  // logical font differs.
  bool fontChanged = !(saved_[size_t(target - 1)].font == state_.font);
  state_ = saved_[size_t(target - 1)];
  saved_.resize(size_t(target - 1));
  if (fontChanged) font_.reset();
  StateRestored();
  return true;
}

void TCanvas::MoveTo(int32_t x, int32_t y) {
  state_.currentPos = {x, y};
}

void TCanvas::LineTo(int32_t x, int32_t y) {
  state_.currentPos = {x, y};
}

void TCanvas::PolyPolyline(std::span<const TPoint> points, std::span<const uint32_t> counts) {
  size_t at = 0;
  for (uint32_t c : counts) {
    // A count that runs past the points ends the whole call. The check is a subtraction so that a
    // huge count cannot overflow at + c.
    if (c > points.size() - at) break;
    Polyline(points.subspan(at, c));
    at += c;
  }
}

void TCanvas::PolylineTo(std::span<const TPoint> points) {
  if (points.empty()) return;
  // The current position leads the points, so n points draw n segments. Afterwards the position
  // moves to the last point.
  std::vector<TPoint> line{state_.currentPos};
  line.insert(line.end(), points.begin(), points.end());
  Polyline(line);
  MoveTo(points.back().x, points.back().y);
}

void TCanvas::PolyBezierTo(std::span<const TPoint> points) {
  if (points.size() < 3) return;
  std::vector<TPoint> curve{state_.currentPos};
  // Drops a trailing partial curve, keeping only whole groups of three control points after the
  // current position. Seven points keep six, which is two curves.
  curve.insert(curve.end(), points.begin(), points.end() - ptrdiff_t(points.size() % 3));
  PolyBezier(curve);
  MoveTo(curve.back().x, curve.back().y);
}

void TCanvas::FillRect(const TRect& rect, const TLogBrush& brush) {
  // Draws the rectangle in the given brush with no outline, then puts back the state's pen and
  // brush.
  TLogPen pen = state_.pen;
  TLogBrush oldBrush = state_.brush;
  SetPen({PS_NULL, 0, 0});
  SetBrush(brush);
  Rectangle(rect);
  SetBrush(oldBrush);
  SetPen(pen);
}

void TCanvas::SetPixel(int32_t x, int32_t y, TColor color) {
  TRect device = LPtoDP(TRect{x, y, x, y});
  // The pixel covers one device unit right and down from where the logical point lands, clamped at
  // INT32_MAX.
  device.Right = int32_t(std::min<int64_t>(int64_t(device.Left) + 1, INT32_MAX));
  device.Bottom = int32_t(std::min<int64_t>(int64_t(device.Top) + 1, INT32_MAX));
  // A region fill mixes; a pixel is set as it stands.
  const int32_t mode = state_.rop2;
  if (mode != R2_COPYPEN) SetROP2(R2_COPYPEN);
  FillRgn(std::span(&device, 1), {BS_SOLID, color, 0});
  if (mode != R2_COPYPEN) SetROP2(mode);
}

// --- mapping ---

double TCanvas::ScaleX() const {
  return std::fabs(double(state_.viewportExt.cx) / state_.windowExt.cx);
}

double TCanvas::ScaleY() const {
  return std::fabs(double(state_.viewportExt.cy) / state_.windowExt.cy);
}

double TCanvas::LPtoDPX(double x) const {
  const TDCState& s = state_;
  // Window to viewport only. The world transform is not applied here; PlaceText hands it on
  // separately as the turn.
  return (x - s.windowOrg.x) * s.viewportExt.cx / s.windowExt.cx + s.viewportOrg.x;
}

double TCanvas::LPtoDPY(double y) const {
  const TDCState& s = state_;
  return (y - s.windowOrg.y) * s.viewportExt.cy / s.windowExt.cy + s.viewportOrg.y;
}

TRect TCanvas::LPtoDP(const TRect& r) const {
  // Without a world transform the two corners map directly. Normalised reorders them when an
  // extent is negative, as with the upward y of the metric modes.
  if (state_.world == TXForm{})
    return Normalised(LPtoDPX(r.Left), LPtoDPY(r.Top), LPtoDPX(r.Right), LPtoDPY(r.Bottom));
  // A turned rectangle: the box around its corners.
  const TXForm x = LogicalToDevice();
  double l = INFINITY, t = INFINITY, rr = -INFINITY, b = -INFINITY;
  for (double px : {double(r.Left), double(r.Right)})
    for (double py : {double(r.Top), double(r.Bottom)}) {
      l = std::min(l, x.MapX(px, py)), rr = std::max(rr, x.MapX(px, py));
      t = std::min(t, x.MapY(px, py)), b = std::max(b, x.MapY(px, py));
    }
  return Normalised(l, t, rr, b);
}

// --- fonts and text ---

const TFont& TCanvas::Font() const {
  // Opened once and cached in font_. stretch_ is set in the same pass, which is why FontStretch
  // and the text methods call Font() before reading it.
  if (!font_) {
    const TLogFont& lf = state_.font;
    uint8_t style = (lf.weight >= 600 ? fsBold : 0) | (lf.italic ? fsItalic : 0) |
                    (lf.underline ? fsUnderline : 0) | (lf.strikeOut ? fsStrikeOut : 0);
    const std::string name = Utf16ToUtf8(lf.faceName);
    auto face = TFontService::Instance().OpenFace(name, style,
                                                  TFontService::MatchCharset(name, lf.charSet));
    const TFontMetrics& m = face->Metrics();
    double em = kDefaultFontEm;
    // A negative height is the em size itself. A positive height is the cell (ascent plus descent)
    // converted to em: height 20 with a cell of 2400 units on a 2048-unit em gives about 17.07. A
    // height of zero keeps kDefaultFontEm.
    if (lf.height < 0) {
      em = -double(lf.height);
    } else if (lf.height > 0) {
      int cell = m.ascent + m.descent;
      em = cell > 0 ? double(lf.height) * m.unitsPerEm / cell : lf.height;
    }
    double average = face->Metrics().averageWidth * em / m.unitsPerEm;
    // The requested width over the face's average width at this em. Stretch is 1 when the width is
    // 0 or the face reports no average.
    stretch_ = lf.width != 0 && average > 0 ? std::fabs(double(lf.width)) / average : 1;
    font_ = std::make_unique<TFont>(std::move(face), em, style, name);
  }
  return *font_;
}

double TCanvas::Aspect() const {
  double sx = ScaleX(), sy = ScaleY();
  // Fonts are sized in logical y units, so widths are turned into logical x units by sy / sx. With
  // sx 1 and sy 2, each advance doubles. A zero scale gives 1.
  return sx > 0 && sy > 0 ? sy / sx : 1;
}

double TCanvas::FontStretch() const {
  Font();
  return stretch_;
}

std::vector<int32_t> TCanvas::CharAdvances(std::u16string_view text, uint32_t options) const {
  const TFont& font = Font();
  std::vector<int32_t> out(text.size(), 0);
  const double stretch = stretch_ * Aspect();
  const bool rtl = (options & ETO_RTLREADING) || (state_.textAlign & TA_RTLREADING);
  std::vector<double> exactAdvances;
  if (options & ETO_GLYPH_INDEX) {
    for (char16_t g : text) exactAdvances.push_back(font.GlyphWidth(g));
  } else {
    exactAdvances = font.UnitAdvances(text, rtl);
  }
  // Rounds the running sum, not each advance, so rounding errors do not build up. Advances 2.4,
  // 2.4, 2.4 sum to 2.4, 4.8 and 7.2, which round to 2, 5 and 7, giving 2, 3 and 2.
  double exact = 0;
  int64_t placed = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    exact += exactAdvances[i] * stretch;
    const int64_t next = std::llround(exact);
    out[i] = int32_t(next - placed);
    placed = next;
  }
  return out;
}

TSize TCanvas::TextExtent(std::u16string_view text) const {
  const TFont& font = Font();
  return {RoundToInt(font.TextWidth(text) * stretch_ * Aspect()), RoundToInt(font.Height())};
}

TTextMetric TCanvas::TextMetrics() const {
  const TFont& font = Font();
  const TFontMetrics& m = font.Face().Metrics();
  double k = font.Size() / m.unitsPerEm;
  TTextMetric tm;
  tm.ascent = RoundToInt(m.ascent * k);
  tm.descent = RoundToInt(m.descent * k);
  tm.height = tm.ascent + tm.descent;
  // Internal leading is the cell height above the em size, never negative.
  tm.internalLeading = std::max(0, tm.height - RoundToInt(font.Size()));
  int typoHeight = m.typoAscender - m.typoDescender + m.typoLineGap;
  // External leading is the typographic line height beyond the cell, never negative.
  tm.externalLeading = std::max(0, RoundToInt((typoHeight - m.ascent - m.descent) * k));
  tm.aveCharWidth = RoundToInt(m.averageWidth * k * stretch_ * Aspect());
  tm.maxCharWidth = RoundToInt((m.xMax - m.xMin) * k * stretch_ * Aspect());
  return tm;
}

// Lays out text in device units. It returns each glyph's id and position, the width along the
// baseline, and the face, size, angle, turn and style a renderer needs. Characters without their
// own dx entry use the font's rounded advances.
TPlacedText TCanvas::PlaceText(int32_t x, int32_t y, std::u16string_view text,
                               std::span<const int32_t> dx, uint32_t options) const {
  const TFont& font = Font();
  const TDCState& s = state_;
  TPlacedText t;
  t.face = font.FacePtr();
  t.emSize = font.Size() * ScaleY();
  t.stretch = stretch_;
  t.angle = s.font.escapement / 10.0;
  t.turn = DeviceTurn();
  t.simulateBold = font.SimulateBold();
  t.simulateItalic = font.SimulateItalic();
  t.underline = s.font.underline;
  t.strikeOut = s.font.strikeOut;
  const TFontMetrics& m = t.face->Metrics();
  t.ascent = m.ascent * t.emSize / m.unitsPerEm;
  t.descent = m.descent * t.emSize / m.unitsPerEm;

  // Advances in logical units: the caller's, else the font's rounded as a recorded page has them.
  std::vector<int32_t> own;
  if (dx.size() < text.size()) {
    own = CharAdvances(text, options);
    // A short dx is padded: the caller's values win for the first dx.size() characters and the
    // font's fill the rest.
    std::copy(dx.begin(), dx.end(), own.begin());
    dx = own;
  }
  std::vector<double> offsets;  // along the baseline, device units, per glyph
  std::vector<double> rises;    // across it, upwards, per glyph (marks); empty when none
  double pos = 0;
  if (options & ETO_GLYPH_INDEX) {
    // Glyph ids of the face: no characters, so no shaping and no fallback.
    for (size_t i = 0; i < text.size(); ++i) {
      t.glyphs.push_back(text[i]);
      offsets.push_back(pos);
      pos += dx[i] * ScaleX();
    }
  } else if (NeedsShaping(text)) {
    // Shaped glyphs in visual order; each cluster as wide as its characters' advances, its
    // glyphs at their own advances and offsets within it.
    const TShapedText shaped =
        font.Shape(text, (options & ETO_RTLREADING) || (s.textAlign & TA_RTLREADING));
    // along turns shaped advances (face units times shaped.scale) into device x, and across turns
    // offsets into device y.
    const double along = stretch_ * Aspect() * ScaleX(), across = ScaleY();
    // The first shaped face is the main one and the others become fallbacks, so a faceOf value of
    // k means t.fallbacks[k - 1], as in the unshaped branch.
    for (size_t k = 1; k < shaped.faces.size(); ++k) t.fallbacks.push_back(shaped.faces[k]);
    std::vector<bool> counted(text.size(), false);
    rises.reserve(shaped.glyphs.size());
    for (size_t g = 0; g < shaped.glyphs.size();) {
      const uint32_t cluster = shaped.glyphs[g].cluster;
      double start = pos, natural = 0;
      const size_t placed = offsets.size();  // the cluster's glyphs start here
      size_t h = g;
      for (; h < shaped.glyphs.size() && shaped.glyphs[h].cluster == cluster; ++h) {
        const TShapedGlyph& sg = shaped.glyphs[h];
        const double k = shaped.scale[sg.face];
        t.glyphs.push_back(sg.glyph);
        t.faceOf.push_back(sg.face);
        offsets.push_back(start + natural + sg.xOffset * k * along);
        rises.push_back(sg.yOffset * k * across);
        natural += sg.advance * k * along;
      }
      const TShapedGlyph& first = shaped.glyphs[g];
      double given = 0;
      // A cluster's dx total is used once. A later run of glyphs with the same cluster takes only
      // its natural width.
      bool fresh = cluster < counted.size() && !counted[cluster];
      for (uint32_t u = first.cluster; fresh && u < first.clusterEnd && u < text.size(); ++u)
        given += dx[u] * ScaleX();
      if (fresh) counted[cluster] = true;
      if (first.rtl && fresh) {
        // Right to left, a character's cell starts at its right edge, so what its advance adds
        // or takes away lies on its left; the last character's advance moves nothing drawn (as
        // in left-to-right text), its glyphs keep their own.
        if (first.clusterEnd >= text.size()) given = natural;
        // Every glyph of the cluster moves by the difference between the caller's width and the
        // natural one.
        for (size_t k = placed; k < offsets.size(); ++k) offsets[k] += given - natural;
      }
      pos = start + (fresh ? given : natural);
      g = h;
    }
    if (t.fallbacks.empty()) t.faceOf.clear();
  } else {
    for (size_t i = 0; i < text.size(); ++i) {
      char32_t c = text[i];
      double advance = dx[i];
      // A surrogate pair is one character: its code point is rebuilt and both dx entries add to
      // its advance. For example, D83D DE00 gives 0x1F600.
      if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
          text[i + 1] < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
        advance += dx[++i];
      }
      uint16_t glyph = font.GlyphOf(c);
      if (glyph == 0) {
        // A character the face lacks is drawn from the face the font service falls back to.
        auto other = font.FallbackFace(c);
        auto at = std::find(t.fallbacks.begin(), t.fallbacks.end(), other);
        // A fallback face is only taken while its 1-based index fits in a byte (at most 255).
        // Otherwise the missing glyph stays glyph 0 of the main face.
        if (other && (at != t.fallbacks.end() || t.fallbacks.size() < 255)) {
          if (at == t.fallbacks.end()) at = t.fallbacks.insert(at, other);
          // faceOf starts lazily: earlier glyphs get 0, the main face.
          t.faceOf.resize(t.glyphs.size(), 0);
          t.faceOf.push_back(uint8_t(1 + (at - t.fallbacks.begin())));
          glyph = other->GlyphOf(c);
        }
      }
      t.glyphs.push_back(glyph);
      // Keeps faceOf as long as glyphs once it has started.
      if (!t.faceOf.empty()) t.faceOf.resize(t.glyphs.size(), 0);
      offsets.push_back(pos);
      pos += advance * ScaleX();
    }
  }
  t.width = pos;

  // With TA_UPDATECP the text starts at the current position, and x and y are ignored.
  TPoint ref = (s.textAlign & TA_UPDATECP) ? s.currentPos : TPoint{x, y};
  double ox = LPtoDPX(ref.x), oy = LPtoDPY(ref.y);
  double a = t.angle * std::numbers::pi / 180;
  double ux = std::cos(a), uy = -std::sin(a);  // along the baseline (device y points down)
  double vx = -uy, vy = ux;                    // downwards, across the baseline
  double shift = 0;
  // Horizontal alignment moves the start back by the whole width (right) or half of it (centre);
  // TA_LEFT adds nothing.
  switch (s.textAlign & TA_CENTER) {
    case TA_CENTER:
      shift = -t.width / 2;
      break;
    case TA_RIGHT:
      shift = -t.width;
      break;
  }
  double drop = 0;
  // TA_TOP, and any other unmatched value, lowers glyphs by the ascent so that the top meets the
  // reference point. TA_BOTTOM raises them by the descent, and TA_BASELINE leaves them.
  switch (s.textAlign & TA_BASELINE) {
    case TA_BASELINE:
      break;
    case TA_BOTTOM:
      drop = -t.descent;
      break;
    default:
      drop = t.ascent;
  }
  for (size_t i = 0; i < offsets.size(); ++i) {
    // Rises point upwards, so they are taken from the downward drop before rotating into device x
    // and y.
    const double down = drop - (rises.empty() ? 0 : rises[i]);
    t.x.push_back(ox + ux * (shift + offsets[i]) + vx * down);
    t.y.push_back(oy + uy * (shift + offsets[i]) + vy * down);
  }
  return t;
}

void TCanvas::TextDrawn(const TPlacedText& text) {
  TDCState& s = state_;
  // The current position moves only in TA_UPDATECP mode, by the device width converted back to
  // logical x. Centred text leaves it where it was.
  if (!(s.textAlign & TA_UPDATECP) || ScaleX() <= 0) return;
  double width = text.width / ScaleX();
  if ((s.textAlign & TA_CENTER) == TA_RIGHT)
    s.currentPos.x = RoundToInt(s.currentPos.x - width);
  else if ((s.textAlign & TA_CENTER) == TA_LEFT)
    s.currentPos.x = RoundToInt(s.currentPos.x + width);
}
