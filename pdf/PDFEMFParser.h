#pragma once
// The metafile converter: plays the records of one enhanced metafile onto a page canvas as PDF
// content operators. Records are read from the metafile's bytes through the bounded reader;
// what a Windows device context would answer about the current state (world transform, saved
// states, selected objects, text metrics and extents) comes from a small emulated device
// context kept beside the parser's own state, with metrics from the font service.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ByteReader.h"
#include "EmfFormat.h"
#include "Graphics.h"
#include "PDFMisc.h"
#include "PDFTypes.h"

class TPDFCanvas;
struct TEmfRecord;
class TPDFImages;
class TFont;
class TBitmap;

// EMR_EXCLUDECLIPRECT, a record the shared format header does not name.
constexpr uint32_t kEmrExcludeClipRect = 29;

class TEMWParser {
 public:
  TEMWParser(TPDFCanvas* canvas, int resolution, TPDFImages* images,
             const TPDFEMFParseOptions& options);
  ~TEMWParser();
  TEMWParser(const TEMWParser&) = delete;
  TEMWParser& operator=(const TEMWParser&) = delete;

  // Takes the metafile's bytes (kept by the caller for the parser's life) and reads the
  // header. Throws Exception when they do not start with an enhanced-metafile header.
  void LoadMetafile(std::string_view bytes);
  // Size of the metafile in user units, from the header's device bounds.
  void GetMetafileSize(int& width, int& height) const;
  // Plays every record onto the canvas; a record that fails is skipped.
  void Execute();

  // Records skipped because their handler failed (malformed or cut short), for diagnostics.
  int FailedRecords() const { return failedRecords_; }

  // The parts of the logical font and objects the converter keeps.
  struct TLogFont {
    int32_t Height = 0, Width = 0, Escapement = 0, Orientation = 0, Weight = 400;
    uint8_t Italic = 0, Underline = 0, StrikeOut = 0, CharSet = 0;
    std::string FaceName{kDefaultFontFace};  // UTF-8
  };
  struct TXForm {
    double M11 = 1, M12 = 0, M21 = 0, M22 = 1, Dx = 0, Dy = 0;
  };
  // a, then b.
  static TXForm Multiply(const TXForm& a, const TXForm& b);
  // A rectangle in user units: left, top, right, bottom.
  struct TRectD {
    double L, T, R, B;
  };

 private:
  struct TLogPen {
    uint32_t Style = 0;  // with an extended pen's type, end cap and join bits
    int32_t Width = 0;
    uint32_t Color = 0;
    bool Extended = false;
    std::vector<uint32_t> Dashes;  // PS_USERSTYLE: dash and gap lengths, logical units
  };
  struct TLogBrush {
    uint32_t Style = 0;
    uint32_t Color = 0xFFFFFF;
    uint32_t Hatch = 0;
    std::shared_ptr<const TBitmap> Pattern{};  // a pattern brush's bitmap, device pixels
  };
  enum class TObjKind { None, Pen, Brush, Font, Other };
  struct TGdiObject {
    TObjKind Kind = TObjKind::None;
    TLogPen Pen;
    TLogBrush Brush;
    TLogFont Font;
  };
  // The clip of a device context: a region of disjoint rectangles (when Bounded) and clip
  // paths, each kept as the content lines that build it, "W n" or "W* n" included; drawing is
  // limited to what all of them let through.
  struct TClip {
    bool Bounded = false;
    std::vector<TRectD> Region;
    std::vector<std::string> Paths;  // content lines, each ending in "W n" or "W* n"
    bool Any() const { return Bounded || !Paths.empty(); }
  };
  // The emulated scratch device context: what SAVEDC keeps and RESTOREDC brings back.
  struct TDCState {
    int32_t MapMode = 1;
    int32_t WindowOrgX = 0, WindowOrgY = 0, WindowExtX = 1, WindowExtY = 1;
    int32_t ViewportOrgX = 0, ViewportOrgY = 0, ViewportExtX = 1, ViewportExtY = 1;
    TXForm Transform;
    uint32_t BkMode = 2, BkColor = 0xFFFFFF, TextColor = 0, TextAlign = 0;
    uint32_t PolyFillMode = 1, Rop2 = 13, StretchMode = 1, ArcDirection = 1;
    int32_t BrushOrgX = 0, BrushOrgY = 0;  // where a brush's cells start, device units
    double MiterLimit = 10;
    TLogPen Pen;
    TLogBrush Brush;
    TLogFont Font;
    // The clip in force, so that a restore brings back every kind of clip; drawing is limited
    // by the meta region (SETMETARGN) too, which clip records do not reach.
    TClip Clip, Meta;
  };
  // One record: its type and a reader over its bytes (header included, so offsets are the
  // format's own).
  struct TRecord {
    uint32_t Type;
    TByteReader R;
    int32_t I32(size_t offset) const;
    uint32_t U32(size_t offset) const;
    int16_t I16(size_t offset) const;
    float F32(size_t offset) const;
  };

  // ---- dispatch and state (parser core) ----
  void PlayRecord(const TRecord& rec);
  // Plays the record at i of the walk; returns how many it used (the XOR clip idiom: its first
  // pass, drawn inside the shape as a clip).
  size_t PlayAt(std::span<const TEmfRecord> records, size_t i);
  // Plays a record made here, of the type with the 32-bit words.
  void PlayMade(uint32_t type, std::initializer_list<uint32_t> words);
  void ResetState();
  // What a painting operator needs, written just before it: the canvas leaves out what the
  // content already has, so nothing is assumed about the state the content stands in.
  void FillWith(uint32_t color);
  // The brush as fill, through the mix mode in force; a hatched or pattern brush copied fills
  // with its tiling pattern (cells of device pixels from the device's origin).
  void PrepareFill();
  // Fills with the tiling pattern of a hatched or pattern brush; false for other brushes.
  bool FillWithTiles(const TLogBrush& brush);
  void PrepareStroke();
  // A colour of the pen or brush through the mix mode in force, worked out over white paper.
  uint32_t Mixed(uint32_t color) const;
  // Whether shapes fill and outline at all: a hollow brush or null pen does not, nor one that
  // the mix mode leaves what lies there with.
  bool BrushShows() const;
  bool PenShows() const;
  static uint32_t ResolveColor(uint32_t color);
  // Keeps user coordinates finite and within a range viewers accept.
  static double Clamp(double v);
  // Device pixels per logical unit of the mapping mode in force (signed).
  void MapUnits(double& kx, double& ky) const;
  // A logical point in user units: world transform, then window/viewport mapping.
  TPDFPoint Pt(double x, double y) const;
  // The same point in device units (before the page's origin and scale).
  TPDFPoint ToDevice(double x, double y) const;
  // One coordinate alone, for callers that know the world transform neither turns nor shears.
  double PX(double x) const;
  double PY(double y) const;
  bool Skewed() const;
  void MoveToL(double x, double y);
  void LineToL(double x, double y);
  void CurveToL(double x1, double y1, double x2, double y2, double x3, double y3);
  // Runs draw so that what it draws through PX/PY turns and shears with the world transform.
  void DrawTurned(const std::function<void()>& draw);
  // A device coordinate on the form.
  double PosX(double v) const;
  double PosY(double v) const;
  double LenX(double v) const;
  double LenY(double v) const;
  double RatioX() const;
  double RatioY() const;
  void TakeTransform(const TXForm& t);
  void DoSetMapMode(const TRecord& rec);
  void DoMappingPair(const TRecord& rec);
  void DoScaleExt(const TRecord& rec);
  void DoSetWorldTransform(const TRecord& rec);
  void DoModifyWorldTransform(const TRecord& rec);
  void DoSaveDC();
  void DoRestoreDC(const TRecord& rec);
  void DoModeRecord(const TRecord& rec);

  // ---- objects, drawing, paths, clipping ----
  void DoCreatePen(const TRecord& rec);
  void DoExtCreatePen(const TRecord& rec);
  void DoCreateBrush(const TRecord& rec);
  void DoCreatePatternBrush(const TRecord& rec);
  void DoCreateFont(const TRecord& rec);
  void DoDeleteObject(const TRecord& rec);
  void DoSelectObject(const TRecord& rec);
  static bool StockBrush(uint32_t stock, TLogBrush& brush);
  void ApplyPen(const TLogPen& pen);
  void ApplyBrush(const TLogBrush& brush);
  void ApplyFont(const TLogFont& font);
  // The dash, end cap and join of the selected pen (dc_.Pen).
  void SendDash();
  static bool IsGeometric(const TLogPen& pen);
  void SendCapAndJoin();
  void FillAndStrokeByState();
  void StrokeByState();
  void BoxRule();
  void DoPoly(const TRecord& rec, bool small);
  void DoPolyPoly(const TRecord& rec, bool small);
  void DoPolyDraw(const TRecord& rec, bool small);
  void DoMoveTo(const TRecord& rec);
  void DoLineTo(const TRecord& rec);
  void DoBox(const TRecord& rec);
  void DoArcs(const TRecord& rec);
  void DoAngleArc(const TRecord& rec);
  void DoArcTo(const TRecord& rec);
  void ArcFromCurrent(const struct TArcSpan& arc);
  void DoSetPixel(const TRecord& rec);
  void DoFillRgn(const TRecord& rec);
  void DoInvertRgn(const TRecord& rec);
  void DoPathRecord(const TRecord& rec);
  void DropClip();
  // Writes the clip of dc_ under a fresh "q" (when there is one); the caller has dropped any
  // clip pushed before.
  void EmitClip();
  // Combines a region into the clip of dc_ by a region mode (RGN_AND 1 .. RGN_COPY 5) and
  // writes the result.
  void CombineClip(std::vector<TRectD> rects, uint32_t mode);
  void DoClipRect(const TRecord& rec);
  void DoSelectClipPath(const TRecord& rec);
  void DoSetMetaRgn();
  void DoOffsetClip(const TRecord& rec);
  void DoExtSelectClipRgn(const TRecord& rec);
  // Rectangles of region data at offset (bounded by size bytes) of the record.
  struct TRectL {
    int32_t Left, Top, Right, Bottom;
  };
  std::vector<TRectL> RegionRects(const TRecord& rec, size_t offset, uint32_t size) const;
  // Fills rectangles of a region (device units) with a brush.
  // Fills region rects with brush under mix mode rop2.
  void FillRegion(const std::vector<TRectL>& rects, const TLogBrush& brush, int32_t rop2);

  // ---- text ----
  void SelectFontIfDirty();
  // The charset the font service resolves the logical font for.
  uint8_t FontCharset() const;
  // Text of the logical font as the characters it shows (a symbol face's codes as Unicode).
  std::u16string FontText(std::u16string_view text) const;
  std::shared_ptr<const TFont> MetricsFont() const;
  // Metrics of the current logical font in logical units.
  double FontEmSize() const;
  double FontAverageWidth() const;
  // The stretch of the logical font's glyphs that its width asks for (1 without one).
  double WidthScale() const;
  double FontCellHeight() const;
  double FontAscent() const;
  double TextExtent(std::u16string_view text) const;
  std::u16string CharsetText(std::string_view bytes) const;
  void DoExtTextOut(const TRecord& rec);
  void DoSmallTextOut(const TRecord& rec);
  // The background and clip of a text record; returns whether a "q" was emitted.
  bool BeginTextClip(uint32_t options, const TRectL& rect, bool clipped);
  void EndTextClip();
  // In the opaque background mode, the background behind a line of text of width (logical
  // units) whose cells start top below the reference point (x, y), turned by angle degrees.
  void TextBackground(double x, double y, double top, double width, double angle);

  // ---- bitmaps ----
  void DoBitBlt(const TRecord& rec);
  void DoStretchBlt(const TRecord& rec);
  void DoMaskBlt(const TRecord& rec);
  void DoTransparentBlt(const TRecord& rec);
  void DoAlphaBlend(const TRecord& rec);
  void DoSetDIBitsToDevice(const TRecord& rec);
  void DoStretchDIBits(const TRecord& rec);
  void DoGradientFill(const TRecord& rec);
  void DoPlgBlt(const TRecord& rec);
  // The destination rectangle of a transfer filled with the colour, or with the brush.
  void FillDestination(const TRecord& rec, std::optional<uint32_t> color);
  // Where a bitmap record puts its picture: by the record's device bounds (the blit records)
  // or by its logical destination; under a turning transform always by the destination.
  struct TPlace {
    bool ByBounds = true, Inclusive = true;
    int32_t Bounds[4] = {0, 0, -1, -1};
    double X = 0, Y = 0, Cx = 0, Cy = 0;
  };
  static TPlace BlitPlace(const TRecord& rec, bool inclusive);
  // Placed on a logical rectangle (through the whole transform).
  static TPlace DestinationPlace(const TRect& dest);
  // A 32-bit picture with premultiplied coverage, as a picture under a soft mask.
  void ShowCovered(const TBitmap& covered, const TPlace& at);
  void Place(int image, const TPlace& at);
  void PlaceByBounds(int image, const TRecord& rec, bool inclusive);
  void PlaceByDestination(int image, double x, double y, double cx, double cy);
  // A picture with an alpha byte per pixel (0 transparent); fully opaque goes in without mask.
  void ShowWithAlpha(const class TBitmap& picture, const std::vector<uint8_t>& alpha,
                     const TPlace& at);
  // Raster operations other than a plain copy are kept while they land on one destination, so
  // that the transparent-picture idioms (mask and picture, SRCAND/SRCPAINT,
  // SRCINVERT/SRCAND/SRCINVERT, SRCPAINT/SRCAND) compose to a picture with a mask: for every
  // byte of every pixel the run knows what it makes of a black and of a white destination.
  // Where both are kept the destination shows through; elsewhere the result over white paper.
  struct TRasterRun {
    bool Active = false;
    TPlace At;
    int Width = 0, Height = 0;
    std::vector<uint8_t> OverBlack, OverWhite;  // R, G, B per pixel, rows top first
  };
  void RasterOp(const class TBitmap& part, uint32_t rop, const TPlace& at);
  void FlushRaster();
  TRasterRun raster_;

  TPDFCanvas* canvas_;
  TPDFImages* images_;
  TPDFEMFParseOptions options_;
  std::string_view data_;
  // Header fields.
  TRectL bounds_{0, 0, -1, -1};
  TRectL frame_{0, 0, -1, -1};
  uint32_t nHandles_ = 0;
  int32_t devCx_ = 0, devCy_ = 0, mmCx_ = 0, mmCy_ = 0;
  size_t headerSize_ = 0, totalBytes_ = 0;

  double scaleX_ = 1, scaleY_ = 1;
  // Device units at the form's origin: the frame's corner where it lies above or left of 0.
  double originX_ = 0, originY_ = 0;
  TDCState dc_;
  std::vector<TDCState> savedDC_;
  std::vector<TGdiObject> handles_;

  double m11_ = 1, m22_ = 1;
  int32_t curX_ = 0, curY_ = 0;
  bool alternateFill_ = true, opaqueBackground_ = true;
  uint32_t textColor_ = 0, backColor_ = 0xFFFFFF;
  int horzAlign_ = 0, vertAlign_ = 0;
  bool updateCP_ = false, counterClockwise_ = true;
  uint32_t penStyle_ = 0;
  double penWidth_ = 1;
  uint32_t penColor_ = 0, brushColor_ = 0xFFFFFF;
  bool hollowBrush_ = false;
  TLogFont logFont_;
  bool inPath_ = false, clipPushed_ = false;
  // Where the content lines of the open path bracket start.
  size_t pathStart_ = 0;
  bool textDirty_ = true;
  int failedRecords_ = 0;
  // Records before it draw nothing: the second pass of the XOR clip idiom.
  size_t muteUntil_ = 0;
  // The face of the current logical font at its em size in logical units, kept until the
  // font changes.
  mutable std::shared_ptr<const TFont> metricsFont_;
  mutable std::string metricsKey_;
};
