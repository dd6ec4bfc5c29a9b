#pragma once
// A PDF content stream under construction. The canvas keeps the graphics and text state the
// stream has reached, turns drawing requests into content operators and remembers the fonts
// and images the content uses, so that its owner (a page or a form) can write the resources.
//
// Two coordinate systems: user units (origin top-left, y downwards, Resolution units per
// inch) for the plain names, and page units (PDF points, origin bottom-left, y upwards) for
// the names ending in Pt. The user-unit forms convert and call the page-unit forms.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "FontFace.h"
#include "PDFCanvasFonts.h"
#include "PDFEngine.h"
#include "PDFMisc.h"
#include "PDFTypes.h"

class TPDFImages;
class TBitmap;

// Calls f with each line of content bytes (lines ended by CR LF), without its line end.
template <class TFunc>
void ForEachLine(std::string_view content, TFunc&& f) {
  while (!content.empty()) {
    const size_t end = content.find("\r\n");
    if (end == std::string_view::npos) {
      f(content);
      return;
    }
    f(content.substr(0, end));
    content.remove_prefix(end + 2);
  }
}

// Font style bits as the metafile's logical fonts give them: the font service's own bits.
using TPDFFontStyle = TFontStyleBits;

class TPDFCanvas : public TPDFObject {
 public:
  TPDFCanvas(TPDFEngine* engine, TPDFCanvasFonts* fonts, TPDFImages* images);

  // Size in user units, stored in points. "Page in progress" once anything was drawn.
  virtual void SetHeight(int value);
  virtual void SetWidth(int value);
  int Height() const { return height_; }
  int Width() const { return width_; }
  int Resolution() const { return resolution_; }
  double Scale() const { return scale_; }
  bool PageInProgress() const { return pageInProgress_; }
  bool TextFromBaseLine = false;
  // Text that follows has a right-to-left base direction (its runs are ordered from the right).
  bool RightToLeft = false;

  // Coordinate conversions; each marks the page as in progress.
  double ToX(double x);
  double ToY(double y);
  double FromX(double x);
  double FromY(double y);
  int UserHeight();

  // Graphics state.
  void BeginText();
  void EndText();
  void GStateSave();
  void GStateRestore();
  int GStateDepth() const { return depth_; }

  // Paths in page units.
  void MoveToPt(double x, double y);
  void LineToPt(double x, double y);
  void CurvetoPt(double x1, double y1, double x2, double y2, double x3, double y3);
  void RectanglePt(double x, double y, double w, double h);
  // Paths in user units; Rectangle takes two corners in any order.
  void MoveTo(double x, double y);
  void LineTo(double x, double y);
  void Curveto(double x1, double y1, double x2, double y2, double x3, double y3);
  void Rectangle(double x1, double y1, double x2, double y2);
  void ClosePath();
  void NewPath();
  void Fill();
  void EoFill();
  void Stroke();
  void FillAndStroke();
  void EoFillAndStroke();
  // "W" while a path built in user units is open; the caller then ends the path.
  void Clip();

  void Concat(double a, double b, double c, double d, double e, double f);
  void Translate(double x, double y);
  void Rotate(double angle);

  // Line style and colours. Each writes its operator only when the content does not already
  // stand at that value; "Q" brings back what the matching "q" had.
  void SetLineWidth(double width);  // user units
  void SetLineWidthPt(double width);
  void SetLineCap(TPDFLineCap cap);
  void SetLineJoin(TPDFLineJoin join);
  void SetMiterLimit(double limit);
  void SetDash(const std::string& dash);
  void NoDash() { SetDash("[] 0"); }
  void SetColor(const TPDFColor& color);
  void SetColorStroke(const TPDFColor& color);
  // Fills with a coloured tiling pattern until the next fill colour: the tile's pixels (32 bits,
  // the fourth byte 255 where the tile paints, 0 where what lies under it shows) as cells of
  // cellX by cellY page units, rows downwards from the corner at (x0, y0) page units of this
  // content's own space, repeating every way.
  void SetPatternFill(const TBitmap& tile, double cellX, double cellY, double x0, double y0);

  // Text state.
  void SetHorizontalScaling(double percent);
  void SetCharacterSpacing(double value);  // user units
  void SetCharacterSpacingPt(double value);
  void SetWordSpacing(double value);  // user units
  void SetWordSpacingPt(double value);
  void SetTextScaleX(double factor) { textScaleX_ = factor; }
  // 0 fill, 1 stroke, 2 fill and stroke; also chooses how decorations are painted.
  void SetTextRenderingMode(int mode);
  // Chooses the font for later text; writes nothing. charset 1 (default) means ANSI.
  void SetFont(std::string_view name, int style, double size, int charset = 0);
  void SelectFont(bool unicode);
  void SetTextMatrix(double x, double y, double angle);
  double FontSize() const { return fontSize_; }
  int FontStyle() const { return fontStyle_; }

  // Text in user units; angle in degrees. Advances are per character, in user units.
  void TextOut(double x, double y, double angle, std::string_view text);
  void WideTextOut(double x, double y, double angle, std::u16string_view text);
  void ExtTextOut(double x, double y, double angle, std::string_view text,
                  const std::vector<double>& advances);
  void ExtWideTextOut(double x, double y, double angle, std::u16string_view text,
                      const std::vector<double>& advances);
  void ExtGlyphTextOut(double x, double y, double angle, const std::vector<uint16_t>& glyphs,
                       const std::vector<double>& advances);
  // Widths in page units (Pt) and user units.
  double TextWidthPt(std::string_view text);
  double WideTextWidthPt(std::u16string_view text);
  double TextWidth(std::string_view text) { return TextWidthPt(text) * scale_; }
  double WideTextWidth(std::u16string_view text) { return WideTextWidthPt(text) * scale_; }
  // Ascent of the current font in page units; 0 when text is placed by its baseline.
  double GetAscent();

  // Images of the document's collection by index.
  void ShowImage(int index, double x, double y, double w, double h, double angle);
  void ShowImagePt(int index, double x, double y, double w, double h, double angle);

  // Shapes. Ellipse and RoundRect take the bounding box; arcs return their start point.
  void EllipsePt(double x1, double y1, double x2, double y2);
  void Ellipse(double x1, double y1, double x2, double y2);
  void RoundRect(double x1, double y1, double x2, double y2, double w, double h);
  TPDFPoint ArcPt(double x1, double y1, double x2, double y2, double startAngle, double endAngle);
  TPDFPoint Arc(double x1, double y1, double x2, double y2, double startAngle, double endAngle);
  TPDFPoint ArcByPointsPt(double x1, double y1, double x2, double y2, double x3, double y3,
                          double x4, double y4);
  TPDFPoint ArcByPoints(double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                        double y4);
  void PiePt(double x1, double y1, double x2, double y2, double x3, double y3, double x4,
             double y4);
  void Pie(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4);

  // The content so far: operator lines, each ended by CR LF, as the stream will hold them.
  const std::string& ContentText() const { return content_; }
  // Where the next line will start; an offset TakeContentFrom takes.
  size_t ContentSize() const { return content_.size(); }
  // The content's lines without their line ends (for looking at it).
  std::vector<std::string> ContentLines() const;
  void AppendLine(std::string_view line);
  // Appends whole lines as ContentText or TakeContentFrom gave them.
  void AppendContent(std::string_view lines) { content_ += lines; }
  // Removes and returns the lines from offset on (a path taken back to be used as a clip).
  std::string TakeContentFrom(size_t offset);

  // What the content used, for the owner's resources.
  const std::vector<TPDFCanvasFont*>& FontsUsed() const { return fontsUsed_; }
  const std::vector<int>& ImagesUsed() const { return imagesUsed_; }
  // Writes the tiling patterns the content used as objects, then their resource entry
  // ("/Pattern << ... >>"; nothing when there are none). The owner writes the objects before
  // its own and the entry in its resources.
  void SavePatterns();
  std::string PatternEntries() const;
  bool TextUsed() const { return textUsed_; }
  bool GrayImageUsed() const { return grayImageUsed_; }
  bool ColorImageUsed() const { return colorImageUsed_; }

 protected:
  // Called after text at angle 0 was shown at (x, y) in user units, when TextShownWanted;
  // pages make links here.
  virtual void TextShown(double x, double y, std::u16string_view text);
  virtual bool TextShownWanted() const { return false; }
  // Closes text and every graphics state, the first "q" included.
  void CloseContent();
  // The text state (spacings, scaling, rendering mode) is not known, as at the start of a form,
  // which inherits it from whoever draws the form: the first text object writes it.
  void ForgetTextState();
  // Drops the written content.
  void ClearContent() { std::string().swap(content_); }
  // Starts the content afresh at its first "q", in the state of a new canvas, the font to be
  // selected again; fonts and images used so far stay listed for the resources.
  void RestartContent();

  TPDFCanvasFonts* fonts_;
  TPDFImages* images_;
  int height_ = 842;
  int width_ = 595;
  int resolution_ = 72;
  double scale_ = 1;
  bool pageInProgress_ = false;

 private:
  // What the content has set, as the operator lines that set it; an empty line is not known
  // (a form inherits the state of whoever draws it), so the next setter always writes.
  struct TPaintState {
    std::string fill, stroke, width, cap, join, miter;
  };
  struct TTextState {
    double charSpacing;
    double wordSpacing;
    double hScaling;
    int renderMode;
    bool textDue;
    std::string dash;
    TPaintState paint;
  };
  // Writes line_ unless the content already stands at it; while a path is being built the line
  // goes before the path, where PDF allows it (it does not change the path's coordinates).
  void SetPaint(std::string TPaintState::*slot);
  void SetPaintColor(std::string TPaintState::*slot, const TPDFColor& color, bool stroke);
  void UnknownTextState();
  void StateLine(std::string_view line);
  // Ends the line being written with its operator.
  void Op(std::string_view op) {
    content_ += op;
    content_ += "\r\n";
  }
  // Operands of a line: numbers as FloatStr writes them, each followed by a blank.
  void Nums(std::initializer_list<double> values);
  // Starts a path construction line; the first after a painting operator opens the path.
  void PathLine();
  // A painting or path-ending line.
  void EndPathLine(std::string_view op);

  // The current font's single-byte [0] and Unicode [1] font objects, looked up once each.
  TPDFCanvasFont* FindCurrentFont(bool unicode);
  // Selects a font object for the text that follows; fallback: one that draws what the
  // current font's face lacks.
  void UseFont(TPDFCanvasFont* font, bool unicode, bool fallback);
  // The font that shows a character: the single-byte font for a Windows-1252 character its
  // face has, else the Unicode font, else the face the font service falls back to.
  struct TCharFont {
    TPDFCanvasFont* font;
    bool unicode, fallback;
  };
  struct TCharFonts {  // the current font's two kinds, looked up once per text
    TPDFCanvasFont* ansi = nullptr;
    TPDFCanvasFont* wide = nullptr;
  };
  TCharFont CharFont(char32_t c, TCharFonts& fonts);
  void PlaceText(double x, double y, double angle);
  void ShowText(std::string_view text);
  void ShowWideText(std::u16string_view text);
  void ShowTextWithAdvances(std::string_view text, const std::vector<double>& advances);
  void ShowWideTextWithAdvances(std::u16string_view text, const std::vector<double>& advances);
  void ShowGlyphs(const std::vector<uint16_t>& glyphs, const std::vector<double>& advances);
  // Sets the character and word spacing back to values taken before a text that placed its
  // characters itself.
  void RestoreSpacing(double charSpacing, double wordSpacing);
  // Text that needs bidi reordering or shaping, as shaped glyphs placed by glyph id; advances
  // (text space, per UTF-16 unit) give each cluster its width when not empty. False, with
  // nothing written, when the font's faces cannot show glyph ids (a standard font stands in).
  bool ShowShapedText(std::u16string_view text, const std::vector<double>& advances);
  // Width of such text in points; negative when no face is installed for the font.
  double ShapedTextWidthPt(std::u16string_view text);
  void DrawTextDecoration(double width);
  std::u16string ToUnicode(std::string_view text);
  std::vector<double> ToTextSpace(const std::vector<double>& advances, size_t count);
  void AppendArcSegment(double sweep, double theta, double rx, double ry, double cx, double cy,
                        bool moveFirst);
  void AfterText(double x, double y, double angle, std::u16string_view text);

  int charset_ = 0;
  double charSpacing_ = 0;
  std::string dash_;  // empty: not known
  TPDFCanvasFont* currentFont_ = nullptr;
  int fontDepth_ = 0;
  std::string fontName_;
  double fontSize_ = 8;
  int fontStyle_ = 0;
  bool fontPending_ = true;
  double hScaling_ = 100;
  std::vector<TPDFCanvasFont*> fontsUsed_;
  std::vector<int> imagesUsed_;
  bool pathOpen_ = false;
  double textAngle_ = 0;
  int renderMode_ = 0;
  int depth_ = 1;
  bool inText_ = false;
  bool textUsed_ = false;
  bool grayImageUsed_ = false;
  bool colorImageUsed_ = false;
  bool unicodeFont_ = false;
  bool fallbackSelected_ = false;
  double wordSpacing_ = 0;
  double curX_ = 0, curY_ = 0;
  double textX_ = 0, textY_ = 0;
  bool fontSet_ = false;
  int standardFontIndex_ = 0;
  struct TFoundFont {
    TPDFCanvasFont* font = nullptr;
    bool italicEmulation = false;  // the face lacks the italic asked for
  };
  TFoundFont found_[2];  // FindCurrentFont's answers for the current font
  double textScaleX_ = 1;
  bool textStateKnown_ = true;  // the content starts at PDF's defaults (a page's does)
  bool textDue_ = false;        // the text state is not in the content yet (NaN: not asked for)
  TPaintState paint_;
  // Offset of the open path's first line in content_, or npos.
  size_t pathFrom_ = std::string::npos;
  std::vector<TTextState> saved_;
  std::string content_;
  std::string line_;   // a state line being built
  std::string bytes_;  // single-byte text being shown
  struct TPattern {
    std::string dictionary, content;  // content: the cells' drawing in pattern space
    int id = 0;
  };
  std::vector<TPattern> patterns_;
};
