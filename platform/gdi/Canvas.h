#pragma once
// The device context: GDI's drawing state (mapping, selected font, pen and brush, colours,
// alignment, clip, save/restore) and its primitives, as one abstract class. The EMF recorder,
// the QPainter canvas and the recording canvas of the tests implement the primitives; the state,
// the mapping to device units and the text measurement live here, so every device measures and
// places text alike.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "EmfFormat.h"
#include "FontFace.h"
#include "Graphics.h"

struct TPoint {
  int32_t x = 0, y = 0;
  bool operator==(const TPoint&) const = default;
};
struct TSize {
  int32_t cx = 0, cy = 0;
  bool operator==(const TSize&) const = default;
};
inline bool operator==(const TRect& a, const TRect& b) {
  return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
}

// Values in the platform's numbering: they are stored in EMF records as they are.
enum TMapMode : int32_t {
  MM_TEXT = 1,
  MM_LOMETRIC = 2,
  MM_HIMETRIC = 3,
  MM_LOENGLISH = 4,
  MM_HIENGLISH = 5,
  MM_TWIPS = 6,
  MM_ISOTROPIC = 7,
  MM_ANISOTROPIC = 8,
};
enum TBkMode : int32_t { TRANSPARENT = 1, OPAQUE = 2 };
// Text alignment flags: one horizontal (left, right, centre) and one vertical (top, bottom,
// baseline) choice, plus updating the current position.
enum TTextAlign : uint32_t {
  TA_NOUPDATECP = 0,
  TA_UPDATECP = 1,
  TA_LEFT = 0,
  TA_RIGHT = 2,
  TA_CENTER = 6,
  TA_TOP = 0,
  TA_BOTTOM = 8,
  TA_BASELINE = 24,
  TA_RTLREADING = 256,  // right-to-left base direction
};
// ETO_GLYPH_INDEX: the text's units are glyph ids of the selected font's face; ETO_RTLREADING:
// the text's base direction is right to left.
enum TExtTextOutOptions : uint32_t {
  ETO_OPAQUE = 2,
  ETO_CLIPPED = 4,
  ETO_GLYPH_INDEX = 0x10,
  ETO_RTLREADING = 0x80,
};
enum TPenStyle : uint32_t {
  PS_SOLID = 0,
  PS_DASH = 1,
  PS_DOT = 2,
  PS_DASHDOT = 3,
  PS_DASHDOTDOT = 4,
  PS_NULL = 5,
  PS_INSIDEFRAME = 6,
  PS_STYLE_MASK = 0x0F,
  // End caps, joins and the geometric flag of extended pens (recorded through EXTCREATEPEN).
  PS_ENDCAP_ROUND = 0x0000,
  PS_ENDCAP_SQUARE = 0x0100,
  PS_ENDCAP_FLAT = 0x0200,
  PS_JOIN_ROUND = 0x0000,
  PS_JOIN_BEVEL = 0x1000,
  PS_JOIN_MITER = 0x2000,
  PS_GEOMETRIC = 0x10000,
};
enum TBrushStyle : uint32_t {
  BS_SOLID = 0,
  BS_NULL = 1,
  BS_HATCHED = 2,
  BS_PATTERN = 3,  // a bitmap; one of one bit per pixel takes the text and background colours
  BS_DIBPATTERN = 5,
  BS_DIBPATTERNPT = 6,
};
constexpr uint32_t PS_USERSTYLE = 7;
constexpr uint32_t PS_ALTERNATE = 8;
constexpr uint32_t PS_TYPE_MASK = 0x000F0000;
// Combining a new clip with the current one.
enum TRegionMode : int32_t { RGN_AND = 1, RGN_OR = 2, RGN_XOR = 3, RGN_DIFF = 4, RGN_COPY = 5 };
enum TPolyFillMode : int32_t { ALTERNATE = 1, WINDING = 2 };
enum TArcDirection : int32_t { AD_COUNTERCLOCKWISE = 1, AD_CLOCKWISE = 2 };
enum TModifyWorld : uint32_t {
  MWT_IDENTITY = 1,
  MWT_LEFTMULTIPLY = 2,
  MWT_RIGHTMULTIPLY = 3,
  MWT_SET = 4,
};
enum THatchStyle : uint32_t {
  HS_HORIZONTAL = 0,
  HS_VERTICAL = 1,
  HS_FDIAGONAL = 2,
  HS_BDIAGONAL = 3,
  HS_CROSS = 4,
  HS_DIAGCROSS = 5,
};
enum TFontWeight : int32_t { FW_DONTCARE = 0, FW_NORMAL = 400, FW_BOLD = 700 };
enum TCharSet : uint8_t { ANSI_CHARSET = 0, DEFAULT_CHARSET = 1, SYMBOL_CHARSET = 2 };
// Raster operations of block transfers: how source (S), brush (P) and destination (D) combine.
constexpr uint32_t SRCCOPY = 0x00CC0020;      // S
constexpr uint32_t SRCPAINT = 0x00EE0086;     // S | D
constexpr uint32_t SRCAND = 0x008800C6;       // S & D
constexpr uint32_t SRCINVERT = 0x00660046;    // S ^ D
constexpr uint32_t SRCERASE = 0x00440328;     // S & ~D
constexpr uint32_t NOTSRCCOPY = 0x00330008;   // ~S
constexpr uint32_t NOTSRCERASE = 0x001100A6;  // ~(S | D)
constexpr uint32_t MERGECOPY = 0x00C000CA;    // S & P
constexpr uint32_t MERGEPAINT = 0x00BB0226;   // ~S | D
constexpr uint32_t PATPAINT = 0x00FB0A09;     // P | ~S | D
constexpr uint32_t PATINVERT = 0x005A0049;    // P ^ D
constexpr uint32_t DSTINVERT = 0x00550009;    // ~D
// The result of a raster operation on one bit each of source, brush and destination: its
// table is the operation's third byte.
inline bool RopBit(uint32_t rop, bool s, bool p, bool d) {
  return (rop >> (16 + (p ? 4 : 0) + (s ? 2 : 0) + (d ? 1 : 0))) & 1;
}
// Mix modes of SETROP2: how a pen or brush (P) and what lies there (D) combine, bit by bit.
// mode - 1 is the table: bit 2 * P + D is the result.
enum TRop2 : int32_t {
  R2_BLACK = 1,
  R2_NOTMERGEPEN = 2,   // ~(P | D)
  R2_MASKNOTPEN = 3,    // ~P & D
  R2_NOTCOPYPEN = 4,    // ~P
  R2_MASKPENNOT = 5,    // P & ~D
  R2_NOT = 6,           // ~D
  R2_XORPEN = 7,        // P ^ D
  R2_NOTMASKPEN = 8,    // ~(P & D)
  R2_MASKPEN = 9,       // P & D
  R2_NOTXORPEN = 10,    // ~(P ^ D)
  R2_NOP = 11,          // D
  R2_MERGENOTPEN = 12,  // ~P | D
  R2_COPYPEN = 13,      // P
  R2_MERGEPENNOT = 14,  // P | ~D
  R2_MERGEPEN = 15,     // P | D
  R2_WHITE = 16,
};
// The colour a mix mode leaves where pen colour meets dest.
TColor Rop2Color(int32_t mode, TColor pen, TColor dest);
// What a mix mode does with one colour of pen or brush: paints a colour of its own, whatever
// lies there; leaves what lies there as it is (R2_NOP, an XOR with black ...); or combines with
// it. color: what is painted, for Combine the result over white paper (where a device cannot
// combine).
struct TMix {
  enum TKind { Paint, Leave, Combine } kind = Paint;
  TColor color = 0;
};
TMix MixOf(int32_t mode, TColor color);

// A world transform: x' = eM11 x + eM21 y + eDx, y' = eM12 x + eM22 y + eDy.
struct TXForm {
  double eM11 = 1, eM12 = 0, eM21 = 0, eM22 = 1, eDx = 0, eDy = 0;
  bool operator==(const TXForm&) const = default;
  double Determinant() const { return eM11 * eM22 - eM12 * eM21; }
  // This transform, then next.
  TXForm Then(const TXForm& next) const;
  TXForm Inverted() const;  // the caller checks that the determinant is not 0
  double MapX(double x, double y) const { return eM11 * x + eM21 * y + eDx; }
  double MapY(double x, double y) const { return eM12 * x + eM22 * y + eDy; }
};

// A logical pen: width in logical units along x (0: one device pixel). dashes: the lengths of a
// PS_USERSTYLE pen, dash and gap in turn (logical units for a geometric pen, else pixels).
struct TLogPen {
  uint32_t style = PS_SOLID;
  int32_t width = 0;
  TColor color = 0;
  std::vector<uint32_t> dashes{};
  bool Null() const { return (style & PS_STYLE_MASK) == PS_NULL; }
  bool operator==(const TLogPen&) const = default;
};

// The dashes of a pen on a device: dash and gap lengths in turn, in device units; empty for a
// solid line. deviceWidth: the pen's width on the device (0 for a cosmetic pen, one pixel
// whatever the mapping); pixel: device units per reference pixel (1/96 inch), the unit of a
// cosmetic pen's styles, so that dashes keep their length on paper, screen and PDF alike;
// logical: device units per logical unit, the unit of a geometric pen's own style entries. The
// styles of a geometric pen go by its width; a plain pen wider than a pixel draws solid.
std::vector<double> PenDashes(const TLogPen& pen, double deviceWidth, double pixel, double logical);

struct TLogBrush {
  uint32_t style = BS_SOLID;
  TColor color = 0xFFFFFF;
  uint32_t hatch = HS_HORIZONTAL;
  // The bitmap of a pattern brush, in device pixels (see BrushTile.h).
  std::shared_ptr<const TBitmap> pattern{};
  bool Null() const { return style == BS_NULL; }
  bool operator==(const TLogBrush&) const = default;
};

// A logical font. height < 0: the em height in logical units; height > 0: the cell height
// (ascent + descent); 0: the default of 12 units em. width: 0 for the face's own proportions,
// else the average character width that the glyphs are stretched to. escapement in tenths of a
// degree, counter-clockwise.
struct TLogFont {
  int32_t height = 0;
  int32_t width = 0;
  int32_t escapement = 0;
  int32_t orientation = 0;
  int32_t weight = FW_NORMAL;
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;
  uint8_t charSet = DEFAULT_CHARSET;
  uint8_t outPrecision = 0;
  uint8_t clipPrecision = 0;
  uint8_t quality = 0;
  uint8_t pitchAndFamily = 0;
  // at most 31 characters are recorded
  std::u16string faceName = std::u16string(kDefaultFontFace.begin(), kDefaultFontFace.end());
  bool operator==(const TLogFont&) const = default;
};

// The text metrics of the selected font in logical units, rounded.
struct TTextMetric {
  int32_t height = 0, ascent = 0, descent = 0;
  int32_t internalLeading = 0, externalLeading = 0;
  int32_t aveCharWidth = 0, maxCharWidth = 0;
};

// What a device reports about itself: pixels per inch and its size in pixels.
struct TDeviceInfo {
  int32_t dpiX = 96, dpiY = 96;
  int32_t widthPx = 0, heightPx = 0;
};

// The whole state that SaveDC keeps and RestoreDC brings back.
struct TDCState {
  int32_t mapMode = MM_TEXT;
  TPoint windowOrg, viewportOrg;
  TSize windowExt{1, 1}, viewportExt{1, 1};
  TLogFont font;
  TLogPen pen;
  TLogBrush brush;
  TColor textColor = 0;
  TColor bkColor = 0xFFFFFF;
  int32_t bkMode = OPAQUE;
  uint32_t textAlign = TA_LEFT | TA_TOP;
  TPoint currentPos;
  // The rectangle that the intersected clip rectangles leave, device units, right and bottom
  // exclusive; none: the whole device. Other clips (regions, paths) are the device's to keep.
  std::optional<TRect> clip;
  TXForm world;
  int32_t polyFillMode = ALTERNATE;
  int32_t arcDirection = AD_COUNTERCLOCKWISE;
  // A mitered corner longer than this many line widths (tip to inner corner) is bevelled.
  double miterLimit = 10;
  int32_t rop2 = R2_COPYPEN;
  int32_t stretchMode = 1;  // BLACKONWHITE
  // Where a brush's cells start (their top left pixel), device units.
  TPoint brushOrg;
};

// A text run placed in device units: the glyphs of the selected face, the origin of each glyph on
// the baseline, the em size and the angle. Devices draw this; the EMF recorder bounds it.
struct TPlacedText {
  std::shared_ptr<const TFontFace> face;
  std::vector<uint16_t> glyphs;
  // The face of each glyph: 0 the font's own, k the fallback face k - 1 (a character the own
  // face lacks); empty when every glyph is of the own face.
  std::vector<uint8_t> faceOf;
  std::vector<std::shared_ptr<const TFontFace>> fallbacks;
  std::vector<double> x, y;        // glyph origins on the baseline, device units
  double emSize = 0;               // device units
  double stretch = 1;              // horizontal scale of the glyphs (a logical font's width)
  double angle = 0;                // degrees counter-clockwise
  double width = 0;                // advance of the whole run along the baseline, device units
  double ascent = 0, descent = 0;  // device units, positive
  // A world transform turns, shears or stretches the run about the device's origin: x, y and
  // the glyphs' outlines are placed as if there were none, then this moves them.
  TXForm turn;
  bool simulateBold = false, simulateItalic = false;
  bool underline = false, strikeOut = false;
};

class TCanvas {
 public:
  explicit TCanvas(TDeviceInfo device = {});
  virtual ~TCanvas() = default;
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  const TDeviceInfo& Device() const { return device_; }
  const TDCState& State() const { return state_; }

  // --- state; implementations that record or apply it override and call these ---
  virtual void SetMapMode(int32_t mode);
  virtual void SetWindowOrg(int32_t x, int32_t y);
  virtual void SetWindowExt(int32_t cx, int32_t cy);
  virtual void SetViewportOrg(int32_t x, int32_t y);
  virtual void SetViewportExt(int32_t cx, int32_t cy);
  virtual void SetFont(const TLogFont& font);
  virtual void SetPen(const TLogPen& pen);
  virtual void SetBrush(const TLogBrush& brush);
  virtual void SetTextColor(TColor color);
  virtual void SetBkColor(TColor color);
  virtual void SetBkMode(int32_t mode);
  virtual void SetTextAlign(uint32_t align);
  virtual void SetWorldTransform(const TXForm& xform);
  // Combines xform with the world transform (MWT_*); a transform that cannot be inverted is
  // refused, as the platform refuses it.
  virtual void ModifyWorldTransform(const TXForm& xform, uint32_t mode);
  virtual void SetPolyFillMode(int32_t mode);
  virtual void SetArcDirection(int32_t direction);
  virtual void SetMiterLimit(double limit);
  virtual void SetROP2(int32_t mode);
  virtual void SetBrushOrg(int32_t x, int32_t y);  // device units
  virtual void SetStretchBltMode(int32_t mode);
  // Narrows the clip to the rectangle (logical units; right and bottom excluded).
  virtual void IntersectClipRect(const TRect& rect);
  // The clip less the rectangle (logical units).
  virtual void ExcludeClipRect(const TRect& rect) { (void)rect; }
  // Combines the clip with a region of rectangles in device units; RGN_COPY with no rectangles
  // takes the clip away.
  virtual void ExtSelectClipRgn(std::span<const TRect> rects, int32_t mode) {
    (void)rects, (void)mode;
  }
  // Moves the clip (not the bound of SetMetaRgn) by an offset in logical units; no clip stays
  // none.
  virtual void OffsetClipRgn(int32_t x, int32_t y);
  // Makes the current clip the bound that later clips stay within, and the clip the whole
  // device (what a picture played into a rectangle starts from).
  virtual void SetMetaRgn() {}

  // --- paths: between BeginPath and EndPath the primitives build the path instead of drawing ---
  virtual void BeginPath() { inPath_ = true; }
  virtual void EndPath() { inPath_ = false; }
  virtual void AbortPath() { inPath_ = false; }
  virtual void CloseFigure() {}
  virtual void FillPath() {}
  virtual void StrokePath() {}
  virtual void StrokeAndFillPath() {}
  // Combines the clip with the path's area (by the fill mode); the path is used up.
  virtual void SelectClipPath(int32_t mode) { (void)mode; }
  bool InPath() const { return inPath_; }
  // Returns the new save level (1 for the first save).
  virtual int SaveDC();
  int SaveLevel() const { return int(saved_.size()); }
  // level < 0: that many levels back (-1 the last save); level > 0: that absolute level. Returns
  // false, changing nothing, for a level that was not saved.
  virtual bool RestoreDC(int level);

  // --- primitives (logical units) ---
  // Both move the current position; implementations that draw the line call the base after.
  virtual void MoveTo(int32_t x, int32_t y);
  virtual void LineTo(int32_t x, int32_t y);
  virtual void Polyline(std::span<const TPoint> points) = 0;
  virtual void Polygon(std::span<const TPoint> points) = 0;
  // Box shapes are filled with the brush and outlined with the pen. With a null pen the fill
  // covers exactly [left, right) x [top, bottom), as the PDF writer's converter draws it.
  virtual void Rectangle(const TRect& rect) = 0;
  virtual void RoundRect(const TRect& rect, TSize corner) = 0;
  virtual void Ellipse(const TRect& rect) = 0;
  // The arc of the ellipse in rect from the ray to start to the ray to end, in the arc direction
  // (counter-clockwise unless set otherwise).
  virtual void Arc(const TRect& rect, TPoint start, TPoint end) = 0;
  // The arc closed by its chord, or by the two radii; filled and outlined.
  virtual void Chord(const TRect& rect, TPoint start, TPoint end) = 0;
  virtual void Pie(const TRect& rect, TPoint start, TPoint end) = 0;
  // Polygons (or polylines) of counts[i] points each, one after the other in points: polygons
  // fill as one shape by the fill mode, so an inner one is a hole.
  virtual void PolyPolygon(std::span<const TPoint> points, std::span<const uint32_t> counts) = 0;
  virtual void PolyPolyline(std::span<const TPoint> points, std::span<const uint32_t> counts);
  // Cubic Bezier curves: the first point, then three for each curve.
  virtual void PolyBezier(std::span<const TPoint> points) = 0;
  // Lines and curves on from the current position, which moves to the last point; in a path
  // they continue the figure.
  virtual void PolylineTo(std::span<const TPoint> points);
  virtual void PolyBezierTo(std::span<const TPoint> points);
  // Text at (x, y) by the text alignment. dx, when given, holds one advance per UTF-16 unit in
  // logical units (text that needs shaping: a cluster is as wide as its units' advances); rect
  // (logical units) clips with ETO_CLIPPED and is filled with the background colour with
  // ETO_OPAQUE.
  virtual void ExtTextOut(int32_t x, int32_t y, uint32_t options, const TRect* rect,
                          std::u16string_view text, std::span<const int32_t> dx = {}) = 0;
  // The source rectangle of the bitmap (pixels, top row 0) stretched into the destination
  // (logical units), combined with the brush and what lies there by the raster operation.
  virtual void StretchDIBits(const TRect& dest, const TRect& source, const TBitmap& bitmap,
                             uint32_t rop = SRCCOPY) = 0;
  // A raster operation without a source (brush and destination only) over the rectangle.
  virtual void PatBlt(const TRect& dest, uint32_t rop) = 0;
  // A 32-bit bitmap whose fourth byte is each pixel's coverage (premultiplied colours, when
  // sourceAlpha), drawn over what lies there at constantAlpha (255: as it is).
  virtual void AlphaBlend(const TRect& dest, const TRect& source, const TBitmap& bitmap,
                          uint8_t constantAlpha, bool sourceAlpha) = 0;
  // The bitmap drawn but for the pixels of the transparent colour.
  virtual void TransparentBlt(const TRect& dest, const TRect& source, const TBitmap& bitmap,
                              TColor transparent) = 0;
  // Fills a region (device units) with a brush of its own.
  virtual void FillRgn(std::span<const TRect> rects, const TLogBrush& brush) = 0;

  // --- conveniences built on the above ---
  void TextOut(int32_t x, int32_t y, std::u16string_view text) {
    ExtTextOut(x, y, 0, nullptr, text);
  }
  // Fills with the brush, leaving the selected pen and brush as they were.
  void FillRect(const TRect& rect, const TLogBrush& brush);
  // One device pixel at a logical point in the colour, whatever the mix mode.
  void SetPixel(int32_t x, int32_t y, TColor color);

  // --- measurement with the selected font, logical units ---
  TSize TextExtent(std::u16string_view text) const;
  // One advance per UTF-16 unit (0 for the low half of a surrogate pair), rounded so that their
  // running sums stay within half a unit of the exact positions. Shaped text has each cluster's
  // advance on its first unit; options as ExtTextOut takes them (glyph ids, right to left).
  std::vector<int32_t> CharAdvances(std::u16string_view text, uint32_t options = 0) const;
  TTextMetric TextMetrics() const;
  const TFont& Font() const;
  // The horizontal stretch of the selected font: 1 unless its logical width is set.
  double FontStretch() const;
  // Logical widths of text per logical unit of its height: a mapping whose axes scale apart
  // keeps glyphs their shape on the device, so their logical advances change (as a device
  // context measures them).
  double Aspect() const;

  // --- mapping ---
  // The window/viewport mapping alone (what lies after the world transform).
  double LPtoDPX(double x) const;
  double LPtoDPY(double y) const;
  // The window/viewport mapping as a transform.
  TXForm Mapping() const;
  // The whole way from logical to device units: world transform, then the mapping.
  TXForm LogicalToDevice() const;
  // The world transform seen on the device: the mapping of a point without it, moved by this,
  // is the mapping with it.
  TXForm DeviceTurn() const;
  // Device lengths of logical lengths (absolute scale).
  double ScaleX() const;
  double ScaleY() const;
  TRect LPtoDP(const TRect& rect) const;  // rounded, normalised
  // An offset in logical units on the device (no origin), rounded.
  TPoint OffsetToDevice(int32_t x, int32_t y) const;
  // Where text goes on the device: the glyphs, their origins and the run's size.
  TPlacedText PlaceText(int32_t x, int32_t y, std::u16string_view text, std::span<const int32_t> dx,
                        uint32_t options = 0) const;

 protected:
  // Called after RestoreDC has brought back a saved state, for devices that mirror it.
  virtual void StateRestored() {}
  // Implementations call this after drawing text: with TA_UPDATECP the current position moves
  // past the run.
  void TextDrawn(const TPlacedText& text);

 private:
  TDeviceInfo device_;
  TDCState state_;
  std::vector<TDCState> saved_;
  bool inPath_ = false;
  mutable std::unique_ptr<TFont> font_;  // the selected font resolved, em in logical units
  mutable double stretch_ = 1;
};
