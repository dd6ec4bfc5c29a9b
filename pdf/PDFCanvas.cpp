/*
 * Builds a page's PDF content stream in content_, turning drawing calls in device units into PDF
 * operators in points, with y measured up from the bottom. ToX and ToY divide by scale_
 * (resolution over 72) and flip y against height_, marking the page as started. The canvas keeps a
 * model of the state the stream stands at (text spacing, scaling, render mode, dash, paint lines,
 * current font, q nesting depth), so equal values are not written twice, and q/Q save and restore
 * that model along with the stream. Text is split into runs by the font that can show each
 * character and written as escaped bytes or hex glyph IDs, with TJ adjustments when the caller
 * gives advances. Patterns, images and fonts used are collected for the page's resources.
 */
#include "PDFCanvas.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>

#include "CodePages.h"
#include "Encoding.h"
#include "Exception.h"
#include "Graphics.h"
#include "PDFImages.h"
#include "Shaper.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegToRad = 0.017453292519943295;
// Control point distance of a quarter ellipse drawn with one cubic Bezier curve.
constexpr double kBezier = 0.5522847498;

// Advances are in text space, where 0.01 is a hundredth of the font size: two decimals would
// move every later character by up to half of that, adding up along a line.
void PutAdvance(std::string& out, double v) {
  AppendFloat(out, v, true);
}

void PutHex4(std::string& out, int glyph) {
  // Writes the low 16 bits as four uppercase hex digits: glyph 300 gives "012C".
  static const char kHex[] = "0123456789ABCDEF";
  const char digits[4] = {kHex[(glyph >> 12) & 0xF], kHex[(glyph >> 8) & 0xF],
                          kHex[(glyph >> 4) & 0xF], kHex[glyph & 0xF]};
  out.append(digits, 4);
}

void PutInt(std::string& out, int64_t value) {
  char digits[24];
  // Twenty-four chars hold any int64 with its sign, so to_chars cannot run out of room here.
  const auto r = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, r.ptr);
}

// Windows character set to code page; the ANSI and default sets are Windows-1252 here.
int CodePageOf(int charset) {
  return charset == 1 ? 1252 : CharsetToCodePage(charset);
}

// Text of a single- or double-byte code page; bytes the page does not define refuse the text.
std::u16string DecodeCodePage(std::string_view text, int codePage) {
  if (codePage == 1252) return Win1252ToUtf16(text);
  // An unsupported code page throws the same message as undefined bytes, so callers see one kind
  // of failure.
  if (!CodePageSupported(uint32_t(codePage))) throw Exception("Cannot convert text to unicode");
  std::u16string result = AnsiToWideCP(text, uint32_t(codePage));
  if (result.find(u'\uFFFD') != std::u16string::npos)
    throw Exception("Cannot convert text to unicode");
  return result;
}

// The code point starting at text[i]; i moves past it. Lone surrogates stand for themselves.
char32_t NextCodePoint(std::u16string_view text, size_t& i) {
  const char16_t c = text[i++];
  // A high surrogate followed by a low one joins into one code point: D83D DE00 gives 0x10000 +
  // (0x3D << 10) + 0x200 = 0x1F600; an unpaired unit is returned as is.
  if (c >= 0xD800 && c < 0xDC00 && i < text.size() && text[i] >= 0xDC00 && text[i] < 0xE000)
    return 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(text[i++]) - 0xDC00);
  return c;
}

bool InWinAnsi(char32_t c) {
  // Code points above the Basic Multilingual Plane never count as WinAnsi.
  return c < 0x10000 && IsWinAnsiChar(char16_t(c));
}

// A text state value the content is not known to stand at reads as NaN: it is measured as the
// default that the next text object writes for it.
double KnownOr(double value, double fallback) {
  return std::isnan(value) ? fallback : value;
}

}  // namespace

TPDFCanvas::TPDFCanvas(TPDFEngine* engine, TPDFCanvasFonts* fonts, TPDFImages* images)
    : TPDFObject(engine), fonts_(fonts), images_(images) {
  // A missing engine or a resolution of 0 or less falls back to 72, making scale_ 1; at 96 dpi
  // scale_ is 1.3333.
  resolution_ = engine && engine->Resolution > 0 ? engine->Resolution : 72;
  scale_ = resolution_ / 72.0;
  // The stream opens inside one q, the level GStateRestore never pops and CloseContent closes with
  // its final Q.
  content_ = "q\r\n";
}

// ---- size and conversions --------------------------------------------------------------

void TPDFCanvas::SetHeight(int value) {
  // Converted coordinates already in the stream depend on height_, so the size is fixed once any
  // conversion has run.
  if (pageInProgress_) throw Exception("Page in progress");
  // At 96 dpi, 1123 device units become 1123 / 1.3333 = 842.25, rounded to 842 points.
  const int h = int(std::nearbyint(value / scale_));
  if (h != height_) height_ = h;
}

void TPDFCanvas::SetWidth(int value) {
  if (pageInProgress_) throw Exception("Page in progress");
  const int w = int(std::nearbyint(value / scale_));
  if (w != width_) width_ = w;
}

double TPDFCanvas::ToX(double x) {
  pageInProgress_ = true;
  return x / scale_;
}

double TPDFCanvas::ToY(double y) {
  pageInProgress_ = true;
  // Device y grows downward, PDF y upward: with height_ 842 and scale 1, device y 0 maps to 842,
  // the top edge.
  return height_ - y / scale_;
}

double TPDFCanvas::FromX(double x) {
  pageInProgress_ = true;
  return x * scale_;
}

double TPDFCanvas::FromY(double y) {
  pageInProgress_ = true;
  return (height_ - y) * scale_;
}

int TPDFCanvas::UserHeight() {
  pageInProgress_ = true;
  return int(std::nearbyint(height_ * scale_));
}

// ---- graphics state ----------------------------------------------------------------------

void TPDFCanvas::BeginText() {
  // A new text object starts at the origin, so only then is the remembered position void.
  // Forgetting it inside an open object would put decorations of the text at the origin.
  if (!inText_) {
    // BT resets the text matrix to identity, so the remembered text position goes back to the
    // origin.
    Op("BT");
    inText_ = true;
    textX_ = textY_ = 0;
    // A form inherits the text state of whoever draws it: the first text object writes the
    // values asked for so far, the defaults for the others.
    if (textDue_) {
      textDue_ = false;
      PutAdvance(content_, charSpacing_ = KnownOr(charSpacing_, 0));
      Op(" Tc");
      Nums({wordSpacing_ = KnownOr(wordSpacing_, 0)});
      Op("Tw");
      Nums({hScaling_ = KnownOr(hScaling_, 100)});
      Op("Tz");
      // A render mode of -1 means unknown, and max with 0 turns it into 0.
      PutInt(content_, renderMode_ = std::max(renderMode_, 0));
      Op(" Tr");
    }
  }
}

void TPDFCanvas::EndText() {
  if (inText_) {
    Op("ET");
    inText_ = false;
  }
}

void TPDFCanvas::GStateSave() {
  EndText();
  Op("q");
  // Each q pushes one model snapshot, so saved_ tracks the nesting that GStateRestore later
  // unwinds.
  saved_.push_back({charSpacing_, wordSpacing_, hScaling_, renderMode_, textDue_, dash_, paint_});
  ++depth_;
}

void TPDFCanvas::GStateRestore() {
  // Depth 1 is the outer q opened with the content, so extra restores are ignored and the closing
  // Q in CloseContent stays paired.
  if (depth_ <= 1) return;
  EndText();
  Op("Q");
  --depth_;
  // Q brings back the text state and dash of the matching q: remember them as the stream has
  // them again, or a later Tc/Tw/Tz/d equal to the remembered value would be left out.
  if (!saved_.empty()) {
    const TTextState& s = saved_.back();
    charSpacing_ = s.charSpacing;
    wordSpacing_ = s.wordSpacing;
    hScaling_ = s.hScaling;
    renderMode_ = s.renderMode;
    textDue_ = s.textDue;
    dash_ = s.dash;
    paint_ = s.paint;
    saved_.pop_back();
  } else {
    // With no snapshot to return to, the text state becomes unknown and the dash and paint lines
    // are forgotten, so the next setter writes them again.
    UnknownTextState();
    dash_.clear();
    paint_ = {};
  }
  // The font was set inside a q that Q has just closed, so the stream no longer has that Tf and
  // the next text must write it again.
  if (depth_ < fontDepth_) fontPending_ = true;
}

void TPDFCanvas::ForgetTextState() {
  // textStateKnown_ stays false across RestartContent, so every later restart also begins with the
  // state unknown.
  textStateKnown_ = false;
  UnknownTextState();
}

void TPDFCanvas::UnknownTextState() {
  // NaN equals nothing, so the next setter call of any value counts as a change.
  charSpacing_ = wordSpacing_ = hScaling_ = std::numeric_limits<double>::quiet_NaN();
  renderMode_ = -1;
  textDue_ = true;
}

void TPDFCanvas::CloseContent() {
  EndText();
  while (depth_ > 1) GStateRestore();
  Op("Q");
  depth_ = 0;
}

void TPDFCanvas::RestartContent() {
  content_ = "q\r\n";
  // npos means no path is under construction.
  pathFrom_ = std::string::npos;
  depth_ = 1;
  inText_ = false;
  pathOpen_ = false;
  saved_.clear();
  // A fresh stream stands at the PDF defaults: Tc 0, Tw 0, Tz 100, Tr 0, and no font, which is why
  // fontPending_ is set below.
  charSpacing_ = wordSpacing_ = 0;
  hScaling_ = 100;
  renderMode_ = 0;
  textDue_ = false;
  if (!textStateKnown_) UnknownTextState();
  dash_.clear();
  paint_ = {};
  fontPending_ = true;
}

// ---- paths -------------------------------------------------------------------------------

void TPDFCanvas::MoveToPt(double x, double y) {
  EndText();
  // PathLine records where the current path began, so a state line set while it is open can be put
  // ahead of it by StateLine.
  PathLine();
  Nums({x, y});
  Op("m");
  curX_ = x;
  curY_ = y;
}

void TPDFCanvas::LineToPt(double x, double y) {
  EndText();
  PathLine();
  Nums({x, y});
  Op("l");
  curX_ = x;
  curY_ = y;
}

void TPDFCanvas::CurvetoPt(double x1, double y1, double x2, double y2, double x3, double y3) {
  EndText();
  PathLine();
  Nums({x1, y1, x2, y2, x3, y3});
  Op("c");
  curX_ = x3;
  curY_ = y3;
}

void TPDFCanvas::RectanglePt(double x, double y, double w, double h) {
  EndText();
  PathLine();
  Nums({x, y, w, h});
  Op("re");
  curX_ = x;
  curY_ = y;
}

void TPDFCanvas::MoveTo(double x, double y) {
  MoveToPt(ToX(x), ToY(y));
  // pathOpen_ records that the caller built a path, which Clip needs before writing W.
  pathOpen_ = true;
}

void TPDFCanvas::LineTo(double x, double y) {
  LineToPt(ToX(x), ToY(y));
  pathOpen_ = true;
}

void TPDFCanvas::Curveto(double x1, double y1, double x2, double y2, double x3, double y3) {
  CurvetoPt(ToX(x1), ToY(y1), ToX(x2), ToY(y2), ToX(x3), ToY(y3));
  pathOpen_ = true;
}

void TPDFCanvas::Rectangle(double x1, double y1, double x2, double y2) {
  NormRectExt(x1, y1, x2, y2);
  // After NormRectExt y1 is the smaller device y, which is the upper edge: at scale 1 and height
  // 842, (0,0)-(100,50) gives "0 792 100 50 re".
  const double left = ToX(x1), right = ToX(x2), top = ToY(y1), bottom = ToY(y2);
  RectanglePt(left, bottom, right - left, top - bottom);
  pathOpen_ = true;
}

void TPDFCanvas::ClosePath() {
  EndText();
  PathLine();
  Op("h");
}

void TPDFCanvas::NewPath() {
  EndText();
  // n ends the path without painting and clears pathFrom_, so later state lines go at the end of
  // the stream again.
  EndPathLine("n");
  pathOpen_ = false;
}

void TPDFCanvas::Fill() {
  EndText();
  pathOpen_ = false;
  EndPathLine("f");
}

void TPDFCanvas::EoFill() {
  EndText();
  pathOpen_ = false;
  EndPathLine("f*");
}

void TPDFCanvas::Stroke() {
  EndText();
  pathOpen_ = false;
  EndPathLine("S");
}

void TPDFCanvas::FillAndStroke() {
  EndText();
  pathOpen_ = false;
  EndPathLine("B");
}

void TPDFCanvas::EoFillAndStroke() {
  EndText();
  pathOpen_ = false;
  EndPathLine("B*");
}

void TPDFCanvas::Clip() {
  EndText();
  // W only marks the current path as a clip; it takes effect with the painting operator that
  // follows, and without an open path nothing is written.
  if (pathOpen_) Op("W");
}

void TPDFCanvas::Concat(double a, double b, double c, double d, double e, double f) {
  EndText();
  for (double v : {a, b, c, d}) {
    // The four matrix coefficients go through AppendCoefficient and the translation through Nums.
    AppendCoefficient(content_, v);
    content_ += ' ';
  }
  Nums({e, f});
  Op("cm");
}

void TPDFCanvas::Translate(double x, double y) {
  Concat(1, 0, 0, 1, x, y);
}

void TPDFCanvas::Rotate(double angle) {
  // The angle is in degrees, counter-clockwise in PDF space, where y points up.
  const double a = angle * kDegToRad;
  Concat(std::cos(a), std::sin(a), -std::sin(a), std::cos(a), 0, 0);
}

// ---- line style and colour ---------------------------------------------------------------

void TPDFCanvas::SetLineWidth(double width) {
  // The device width is turned into points by dividing by scale_.
  SetLineWidthPt(SafeDiv(width, scale_));
}

void TPDFCanvas::SetPaint(std::string TPaintState::*slot) {
  // paint_ keeps the last line written for each slot, so the check compares formatted text and
  // skips a line identical to the last one.
  if (paint_.*slot == line_) return;
  StateLine(line_);
  paint_.*slot = line_;
}

void TPDFCanvas::StateLine(std::string_view line) {
  // While a path is being built the line goes in front of it and pathFrom_ moves past it: with
  // pathFrom_ 100, "2 w" plus CRLF takes 100 to 104 and the path now starts at 105.
  if (pathFrom_ < content_.size()) {
    content_.insert(pathFrom_, line);
    content_.insert(pathFrom_ + line.size(), "\r\n");
    pathFrom_ += line.size() + 2;
  } else {
    Op(line);
  }
}

void TPDFCanvas::Nums(std::initializer_list<double> values) {
  // The buffer holds six numbers with separators; longer lists flush it whenever another number
  // might not fit.
  char digits[6 * (kMaxFloatChars + 1)];
  char* p = digits;
  for (double v : values) {
    if (p + kMaxFloatChars + 1 > std::end(digits)) {
      content_.append(digits, p);
      p = digits;
    }
    p = FormatFloat(p, v);
    *p++ = ' ';
  }
  content_.append(digits, p);
}

void TPDFCanvas::PathLine() {
  if (pathFrom_ == std::string::npos) pathFrom_ = content_.size();
}

void TPDFCanvas::EndPathLine(std::string_view op) {
  pathFrom_ = std::string::npos;
  Op(op);
}

void TPDFCanvas::SetLineWidthPt(double width) {
  EndText();
  line_.clear();
  AppendFloat(line_, width);
  line_ += " w";
  // line_ is scratch text shared by all setters; SetPaint compares it with the slot and writes it
  // only when it differs.
  SetPaint(&TPaintState::width);
}

void TPDFCanvas::SetLineCap(TPDFLineCap cap) {
  EndText();
  line_.clear();
  PutInt(line_, int(cap));
  line_ += " J";
  SetPaint(&TPaintState::cap);
}

void TPDFCanvas::SetLineJoin(TPDFLineJoin join) {
  EndText();
  line_.clear();
  PutInt(line_, int(join));
  line_ += " j";
  SetPaint(&TPaintState::join);
}

void TPDFCanvas::SetMiterLimit(double limit) {
  EndText();
  line_.clear();
  AppendFloat(line_, limit);
  line_ += " M";
  SetPaint(&TPaintState::miter);
}

void TPDFCanvas::SetDash(const std::string& dash) {
  EndText();
  // Dashes compare as raw strings, so an equal pattern spelled differently is written again.
  if (dash == dash_) return;
  line_.assign(dash);
  line_ += " d";
  StateLine(line_);
  dash_ = dash;
}

void TPDFCanvas::SetPaintColor(std::string TPaintState::*slot, const TPDFColor& color,
                               bool stroke) {
  // stroke picks the uppercase row, and the colour kind picks the gray, RGB or CMYK operator in
  // that column order.
  static const char* const kOps[2][3] = {{"g", "rg", "k"}, {"G", "RG", "K"}};
  line_.clear();
  for (int i = 0; i < color.ComponentCount(); ++i) {
    AppendFloat(line_, color.C[i]);
    line_ += ' ';
  }
  line_ += kOps[stroke][int(color.Kind)];
  SetPaint(slot);
}

void TPDFCanvas::SetColor(const TPDFColor& color) {
  SetPaintColor(&TPaintState::fill, color, false);
}

void TPDFCanvas::SetColorStroke(const TPDFColor& color) {
  SetPaintColor(&TPaintState::stroke, color, true);
}

void TPDFCanvas::SetPatternFill(const TBitmap& tile, double cellX, double cellY, double x0,
                                double y0) {
  // The cells as images over the pattern cell, their first row at the top: a stencil in each
  // colour over the cells it paints, which viewers place on whole pixels without smoothing
  // (shapes and colour images come out blurred); a picture of many colours as one image.
  const int tw = tile.Width(), th = tile.Height();
  // Pixels take four bytes, read as blue, green, red, alpha: p[2] is red and p[3] alpha.
  auto pixel = [&](int x, int y) { return tile.ScanLine(y) + 4 * size_t(x); };
  static const char kHex[] = "0123456789ABCDEF";
  auto image = [&](const std::string& kind, const std::string& bytes) {
    std::string hex;
    hex.reserve(bytes.size() * 2 + 1);
    for (unsigned char b : bytes) hex += {kHex[b >> 4], kHex[b & 15]};
    // The matrix scales the unit square to tw by th with y flipped, so the image's first row lands
    // at the top of the cell; ">" ends the ASCIIHex data.
    return "q " + IStr(tw) + " 0 0 -" + IStr(th) + " 0 " + IStr(th) + " cm BI /W " + IStr(tw) +
           " /H " + IStr(th) + " " + kind + " /F /AHx ID\n" + hex + ">\nEI Q\n";
  };
  constexpr size_t kMostStencils = 64;
  std::vector<TColor> colours;
  // Only pixels with non-zero alpha count, and the scan checks the limit between rows, so it stops
  // after the first row in which the 65th colour turns up.
  for (int y = 0; y < th && colours.size() <= kMostStencils; ++y)
    for (int x = 0; x < tw; ++x) {
      const uint8_t* p = pixel(x, y);
      const TColor c = RGBColor(p[2], p[1], p[0]);
      if (p[3] != 0 && std::find(colours.begin(), colours.end(), c) == colours.end())
        colours.push_back(c);
    }
  std::string content;
  if (colours.size() > kMostStencils) {  // only a pattern bitmap, which paints every cell
    std::string rgb;
    for (int y = 0; y < th; ++y)
      for (int x = 0; x < tw; ++x)
        rgb += {char(pixel(x, y)[2]), char(pixel(x, y)[1]), char(pixel(x, y)[0])};
    // The RGB image leaves alpha out, so transparent pixels paint too.
    content = image("/CS /RGB /BPC 8", rgb);
  } else {
    for (TColor c : colours) {
      // A stencil paints where its bits are 0 (/D [1 0] turns that round: 1 paints).
      std::string bits;
      // Each row is padded to whole bytes, bit 7 the leftmost pixel: a tile 10 wide takes two
      // bytes a row, the last six bits left 0.
      for (int y = 0; y < th; ++y) {
        for (int x = 0; x < tw; x += 8) {
          uint8_t byte = 0;
          for (int k = 0; k < 8 && x + k < tw; ++k) {
            const uint8_t* p = pixel(x + k, y);
            if (p[3] != 0 && RGBColor(p[2], p[1], p[0]) == c) byte |= uint8_t(0x80 >> k);
          }
          bits += char(byte);
        }
      }
      // Each stencil is preceded by rg in its own colour, so stencils painting different colours
      // share one pattern content.
      content += ColorStr(TPDFColor::FromColorRef(c)) + " rg\n" + image("/IM true /D [1 0]", bits);
    }
  }
  const std::string w = IStr(tile.Width()), h = IStr(tile.Height());
  // A coloured pattern with constant spacing whose step equals the tile, so cells abut; the matrix
  // makes one tile pixel cellX wide and cellY high, flipped, with the origin at x0, y0.
  std::string dictionary = "/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 " +
                           w + " " + h + "] /XStep " + w + " /YStep " + h + " /Matrix [";
  AppendCoefficient(dictionary, cellX);
  dictionary += " 0 0 ";
  AppendCoefficient(dictionary, -cellY);
  dictionary += " " + FloatStr(x0) + " " + FloatStr(y0) + "] /Resources << >>";
  size_t n = 0;
  // Equal dictionaries and contents reuse one entry, so n is both the position in patterns_ and
  // the number in the /Pat name.
  while (n < patterns_.size() &&
         (patterns_[n].dictionary != dictionary || patterns_[n].content != content))
    ++n;
  if (n == patterns_.size()) patterns_.push_back({dictionary, content});
  // The pattern selection goes through the fill slot, so a later SetColor sees a change and writes
  // its colour again.
  line_ = "/Pattern cs /Pat" + IStr(int64_t(n)) + " scn";
  SetPaint(&TPaintState::fill);
}

void TPDFCanvas::SavePatterns() {
  for (TPattern& p : patterns_) {
    // Object IDs are given only here, so PatternEntries must be called after SavePatterns.
    p.id = engine_->GetNextID();
    engine_->StartObj(p.id);
    engine_->SaveToStream(p.dictionary);
    engine_->SaveStreamData(p.id, p.content, engine_->Compression == ctFlate);
  }
}

std::string TPDFCanvas::PatternEntries() const {
  if (patterns_.empty()) return {};
  std::string s = "/Pattern <<";
  for (size_t n = 0; n < patterns_.size(); ++n)
    s += " /Pat" + IStr(int64_t(n)) + " " + RefStr(patterns_[n].id);
  return s + " >>";
}

// ---- text state --------------------------------------------------------------------------

void TPDFCanvas::SetHorizontalScaling(double percent) {
  // An unknown value is NaN and never equal, so any request writes or records it.
  if (percent == hScaling_) return;
  // The value is only remembered; the next BeginText writes it with the rest of the text state.
  if (textDue_) {  // written with the first text object
    hScaling_ = percent;
    return;
  }
  // Tz is written inside a text object, opening one if needed.
  BeginText();
  Nums({percent});
  Op("Tz");
  hScaling_ = percent;
}

void TPDFCanvas::SetCharacterSpacing(double value) {
  SetCharacterSpacingPt(SafeDiv(value, scale_));
}

void TPDFCanvas::SetCharacterSpacingPt(double value) {
  if (value == charSpacing_) return;
  if (textDue_) {  // written with the first text object
    charSpacing_ = value;
    return;
  }
  BeginText();
  PutAdvance(content_, value);
  Op(" Tc");
  charSpacing_ = value;
}

void TPDFCanvas::SetWordSpacing(double value) {
  SetWordSpacingPt(SafeDiv(value, scale_));
}

void TPDFCanvas::SetWordSpacingPt(double value) {
  if (value == wordSpacing_) return;
  if (textDue_) {  // written with the first text object
    wordSpacing_ = value;
    return;
  }
  BeginText();
  Nums({value});
  Op("Tw");
  wordSpacing_ = value;
}

void TPDFCanvas::SetTextRenderingMode(int mode) {
  if (mode == renderMode_) return;
  if (textDue_) {  // written with the first text object
    renderMode_ = mode;
    return;
  }
  BeginText();
  PutInt(content_, mode);
  Op(" Tr");
  renderMode_ = mode;
}

void TPDFCanvas::SetFont(std::string_view name, int style, double size, int charset) {
  // Charset 1 counts as 0, so ShowText takes its single-byte path for it.
  if (charset == 1) charset = 0;
  // The same face with another charset changes only how text is decoded; the cached fonts and the
  // written Tf stay.
  if (fontSet_ && name == fontName_ && style == fontStyle_ && size == fontSize_) {
    charset_ = charset;
    return;
  }
  fontName_ = name;
  fontStyle_ = style;
  // A non-finite size becomes 0.
  fontSize_ = std::isfinite(size) ? size : 0;
  charset_ = charset;
  // Both cached lookups, single-byte and Unicode, are dropped for the new face.
  found_[0] = found_[1] = {};
  fontPending_ = true;
  unicodeFont_ = false;
  fontSet_ = true;
}

TPDFCanvasFont* TPDFCanvas::FindCurrentFont(bool unicode) {
  // found_[0] caches the single-byte font and found_[1] the Unicode one until the next SetFont.
  TFoundFont& found = found_[unicode];
  if (found.font) return found.font;
  if (!fonts_) throw Exception("No fonts for text");
  // Only the low two style bits take part in the lookup; without a SetFont the standard font at
  // standardFontIndex_ is used.
  TPDFCanvasFont* font = fontSet_ ? fonts_->GetFont(fontName_, fontStyle_ & 3, unicode)
                                  : fonts_->GetStandardFont(standardFontIndex_);
  if (!font) throw Exception("No font for \"" + fontName_ + "\"");
  found = {font, fonts_->ItalicEmulation()};
  return font;
}

void TPDFCanvas::SelectFont(bool unicode) {
  // After a fallback font was used the face must be selected again, even when the other conditions
  // match.
  if (!fontPending_ && unicodeFont_ == unicode && currentFont_ && !fallbackSelected_) return;
  UseFont(FindCurrentFont(unicode), unicode, false);
}

void TPDFCanvas::UseFont(TPDFCanvasFont* font, bool unicode, bool fallback) {
  fallbackSelected_ = fallback;
  if (!fontPending_ && currentFont_ == font && unicodeFont_ == unicode) return;
  BeginText();
  textUsed_ = true;
  bool listed = false;
  // fontsUsed_ keeps each font once, in the order of first use.
  for (auto* f : fontsUsed_) listed = listed || f == font;
  if (!listed) fontsUsed_.push_back(font);
  content_ += '/';
  content_ += font->Alias();
  // Tf sets size 1 because SetTextMatrix scales by fontSize_, so text-space distances are in units
  // of the font size.
  Op(" 1 Tf");
  font->SetUsedOnPage();
  currentFont_ = font;
  fontPending_ = false;
  unicodeFont_ = unicode;
  // fontDepth_ records the q level of this Tf, which GStateRestore compares against.
  fontDepth_ = depth_;
}

TPDFCanvas::TCharFont TPDFCanvas::CharFont(char32_t c, TCharFonts& fonts) {
  // A WinAnsi character stays in the single-byte font when it has a glyph there; otherwise it
  // falls through to the Unicode font.
  if (InWinAnsi(c)) {
    if (!fonts.ansi) fonts.ansi = FindCurrentFont(false);
    // A blank or a control shows as a blank whatever the face.
    if (c <= ' ' || fonts.ansi->HasChar(c)) return {fonts.ansi, false, false};
  }
  if (!fonts.wide) fonts.wide = FindCurrentFont(true);
  // The Unicode font is kept for a standard face, a character it has, a control, or when no face
  // was set, so no fallback is looked up for those.
  if (fonts.wide->IsStandard() || fonts.wide->HasChar(c) || c < ' ' || !fontSet_)
    return {fonts.wide, true, false};
  // What the face lacks comes from the face the font service draws it from, as on screen.
  if (TPDFCanvasFont* other = fonts_->GetFallbackFont(fontName_, fontStyle_ & 3, c))
    return {other, true, true};
  // With no fallback face the Unicode font shows the character as best it can.
  return {fonts.wide, true, false};
}

void TPDFCanvas::SetTextMatrix(double x, double y, double angle) {
  // Look the font up first, so the italic report belongs to this text's font.
  FindCurrentFont(unicodeFont_);
  const bool slant = found_[unicodeFont_].italicEmulation;
  BeginText();
  const double a = angle * kPi / 180;
  // At angle 0 the matrix is exact, with no cos and sin rounding.
  const double c = angle == 0 ? fontSize_ : std::cos(a) * fontSize_;
  const double s = angle == 0 ? 0 : std::sin(a) * fontSize_;
  const double sx = c * textScaleX_;
  constexpr double k = 0.15707963267948966;  // tan of the simulated italic slant
  // Emulated italic shears the vertical axis: at angle 0 the matrix is [sx 0 k*size size x y],
  // leaning glyph tops to the right.
  if (slant)
    Nums({sx, s, k * c - s, k * s + c, x, y});
  else
    Nums({sx, s, -s, c, x, y});
  Op("Tm");
  textAngle_ = angle;
  textX_ = x;
  textY_ = y;
}

double TPDFCanvas::GetAscent() {
  // With TextFromBaseLine set, y is already the baseline.
  if (TextFromBaseLine) return 0;
  // Ascent is in thousandths of an em: 900 at size 12 gives 10.8 points.
  return FindCurrentFont(false)->Ascent() * fontSize_ / 1000;
}

// ---- text --------------------------------------------------------------------------------

std::u16string TPDFCanvas::ToUnicode(std::string_view text) {
  return DecodeCodePage(text, CodePageOf(charset_));
}

void TPDFCanvas::PlaceText(double x, double y, double angle) {
  const double asc = GetAscent();
  if (angle == 0) {
    // y names the top of the text cell, so the baseline is lowered by the ascent.
    SetTextMatrix(ToX(x), ToY(y) - asc, angle);
  } else {
    const double a = angle * kPi / 180;
    // A rotated baseline moves by the ascent along the rotated downward direction.
    SetTextMatrix(ToX(x) + std::sin(a) * asc, ToY(y) - std::cos(a) * asc, angle);
  }
}

void TPDFCanvas::ShowText(std::string_view text) {
  // Any other charset is decoded to UTF-16 and shown through the Unicode path.
  if (charset_ != 0) return ShowWideText(ToUnicode(text));
  SelectFont(false);
  content_ += '(';
  // Controls show as blanks; the text is copied only when it has one.
  std::string_view bytes = text;
  if (AppendShownBytes(content_, text)) {
    bytes_.assign(text);
    for (char& c : bytes_)
      if (uint8_t(c) < 32) c = ' ';
    bytes = bytes_;
  }
  Op(") Tj");
  // The font is told the blank-substituted bytes, the ones that were written.
  currentFont_->MarkTextUsed(bytes);
  if (fontStyle_ & (fsUnderline | fsStrikeOut)) DrawTextDecoration(TextWidthPt(bytes));
}

void TPDFCanvas::ShowWideText(std::u16string_view text) {
  // When shaping declines the text, it is shown character by character below.
  if (NeedsShaping(text) && ShowShapedText(text, {})) return;
  TCharFonts fonts;
  size_t i = 0;
  while (i < text.size()) {
    // One run of characters shown by one font.
    size_t probe = i;
    char32_t first = NextCodePoint(text, probe);
    // A no-break space picks its font and is written as an ordinary blank.
    if (first == 0xA0) first = ' ';
    const TCharFont run = CharFont(first, fonts);
    UseFont(run.font, run.unicode, run.fallback);
    // Glyph ids go straight into the content; single bytes are gathered to be marked used.
    const bool hex = run.unicode && !run.font->IsStandard();
    bytes_.clear();
    if (hex) content_ += '<';
    while (i < text.size()) {
      size_t next = i;
      char32_t c = NextCodePoint(text, next);
      if (c == 0xA0) c = ' ';
      const TCharFont f = CharFont(c, fonts);
      // A run ends at the first character that needs another font or another encoding.
      if (f.font != run.font || f.unicode != run.unicode) break;
      i = next;
      if (!run.unicode)
        bytes_ += char(c < 32 ? ' ' : UnicodeToWinAnsi(char16_t(c)));
      else if (!hex)
        bytes_ += '?';  // a standard font has no glyphs outside its encoding
      else
        PutHex4(content_, run.font->UseChar(c));
    }
    if (hex) {
      Op("> Tj");
    } else {
      currentFont_->MarkTextUsed(bytes_);
      content_ += '(';
      AppendEscaped(content_, bytes_);
      Op(") Tj");
    }
  }
  if (fontStyle_ & (fsUnderline | fsStrikeOut)) DrawTextDecoration(WideTextWidthPt(text));
}

namespace {

// A text showing operator written piece by piece into the content: strings (escaped bytes or
// hex glyph ids) and the adjustments between them, in thousandths of text space; "Tj" when
// none is needed. The caller writes a piece's bytes after Piece().
class TKernedRun {
 public:
  // start_ marks the '[' so Finish can remove it when one plain string is enough.
  TKernedRun(std::string& out, bool hex) : out_(out), start_(out.size()), hex_(hex) { out_ += '['; }
  void Piece() {
    if (open_) return;
    if (kernPending_) {
      out_ += ' ';
      AppendFloat(out_, kern_);
      out_ += ' ';
      kernPending_ = false;
    }
    out_ += hex_ ? '<' : '(';
    open_ = true;
    ++pieces_;
  }
  void Kern(double thousandths) {
    // Adjustments are rounded to hundredths; one that rounds to 0, such as -0.004, is dropped, and
    // so is any before the first string.
    const double k = std::nearbyint(thousandths * 100) / 100;
    if (k == 0 || pieces_ == 0) return;
    // The open string is closed and the number waits for the next Piece; two Kern calls without a
    // Piece between keep only the last value.
    if (open_) out_ += hex_ ? '>' : ')';
    open_ = false;
    kern_ = k;
    kernPending_ = true;
  }
  // A trailing adjustment moves nothing that is shown: the next run starts by its own Td.
  void Finish() {
    if (open_) out_ += hex_ ? '>' : ')';
    // One string with no pending number becomes "(...) Tj"; anything else stays an array for TJ.
    if (pieces_ == 1 && !kernPending_) {
      out_.erase(start_, 1);
      out_ += " Tj\r\n";
    } else {
      out_ += "] TJ\r\n";
    }
  }

 private:
  std::string& out_;
  size_t start_;
  bool hex_;
  bool open_ = false;
  bool kernPending_ = false;
  double kern_ = 0;
  int pieces_ = 0;
};

}  // namespace

std::vector<double> TPDFCanvas::ToTextSpace(const std::vector<double>& advances, size_t count) {
  std::vector<double> out(count, 0);
  for (size_t i = 0; i < count && i < advances.size(); ++i)
    out[i] = SafeDiv(SafeDiv(advances[i], scale_), fontSize_);
  return out;
}

void TPDFCanvas::ShowTextWithAdvances(std::string_view text, const std::vector<double>& advances) {
  if (charset_ != 0) return ShowWideTextWithAdvances(ToUnicode(text), advances);
  // Each character is placed at its advance; the glyphs keep the font's horizontal scaling, and
  // later text the spacing it had before.
  const double charBefore = charSpacing_, wordBefore = wordSpacing_;
  // Spacing is zeroed because the caller's advances place every character; Td moves by them
  // directly.
  SetWordSpacingPt(0);
  SetCharacterSpacingPt(0);
  SelectFont(false);
  std::string bytes(text);
  const bool standard = currentFont_->IsStandard();
  for (char& c : bytes)
    if (uint8_t(c) < 32 || (uint8_t(c) == 160 && !standard)) c = ' ';
  currentFont_->MarkTextUsed(bytes);
  double total = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const double adv = i < advances.size() ? advances[i] : 0;
    total += adv;
    content_ += '(';
    AppendEscaped(content_, std::string_view(&bytes[i], 1));
    content_ += ") Tj ";
    // Td moves by the advance in text space, which at Tf size 1 is in units of the font size.
    PutAdvance(content_, adv);
    Op(" 0 Td");
  }
  RestoreSpacing(charBefore, wordBefore);
  // total is in font-size units, so multiplying by fontSize_ gives the decoration width in points.
  if (fontStyle_ & (fsUnderline | fsStrikeOut)) DrawTextDecoration(total * fontSize_);
}

void TPDFCanvas::RestoreSpacing(double charSpacing, double wordSpacing) {
  // Unknown values (a form's state not yet written) stay as the text object left them.
  if (!std::isnan(charSpacing)) SetCharacterSpacingPt(charSpacing);
  if (!std::isnan(wordSpacing)) SetWordSpacingPt(wordSpacing);
}

void TPDFCanvas::ShowWideTextWithAdvances(std::u16string_view text,
                                          const std::vector<double>& advances) {
  if (NeedsShaping(text) && ShowShapedText(text, advances)) return;
  // The groups' Tc fits this text only; later text gets the spacing it had before.
  const double spacingBefore = charSpacing_, wordBefore = wordSpacing_;
  SetWordSpacingPt(0);
  // TJ numbers apply before horizontal scaling, so differences measured after it are divided by
  // tz.
  const double tz = hScaling_ == 100 ? 1 : hScaling_ / 100;
  // Split into code points, each with its requested advance (a surrogate pair takes the
  // advance of its first unit plus the second).
  struct TChar {
    char32_t c;
    double advance;
  };
  std::vector<TChar> chars;
  for (size_t i = 0; i < text.size();) {
    const size_t start = i;
    char32_t c = NextCodePoint(text, i);
    if (c == 0xA0) c = ' ';
    double adv = 0;
    // A surrogate pair sums the advances of both its units.
    for (size_t k = start; k < i; ++k) adv += k < advances.size() ? advances[k] : 0;
    chars.push_back({c < 32 ? U' ' : c, adv});
  }
  double total = 0;
  size_t i = 0;
  TCharFonts fonts;
  while (i < chars.size()) {
    const TCharFont first = CharFont(chars[i].c, fonts);
    const bool ansi = !first.unicode;
    UseFont(first.font, first.unicode, first.fallback);
    TPDFCanvasFont* font = currentFont_;
    const bool standardGlyphs = !ansi && font->IsStandard();
    SetCharacterSpacingPt(0);
    // One run in one font: every character placed at its own advance, the difference from
    // the font's width given to the TJ array after it.
    TKernedRun run(content_, !ansi && !standardGlyphs);
    double requested = 0;
    while (i < chars.size()) {
      const TChar& ch = chars[i];
      const TCharFont f = CharFont(ch.c, fonts);
      if (f.font != first.font || f.unicode != first.unicode) break;
      double own;
      run.Piece();
      if (ansi) {
        const char b = char(UnicodeToWinAnsi(char16_t(ch.c)));
        AppendEscaped(content_, std::string_view(&b, 1));
        font->MarkTextUsed(std::string_view(&b, 1));
        // own is the glyph's width in font-size units after scaling: width 500 at tz 1 gives 0.5.
        own = font->CharWidth(uint8_t(b)) / 1000.0 * tz;
      } else if (standardGlyphs) {
        content_ += '?';
        font->MarkTextUsed("?");
        own = font->CharWidth('?') / 1000.0 * tz;
      } else {
        PutHex4(content_, font->UseChar(ch.c));
        own = font->UnicodeCharWidth(ch.c) / 1000.0 * tz;
      }
      // A TJ number moves the next glyph left by itself over 1000: own 0.5 and advance 0.6 give
      // -100, shifting it 0.1 right to land at 0.6.
      run.Kern(SafeDiv(1000 * (own - ch.advance), tz));
      requested += ch.advance;
      ++i;
    }
    run.Finish();
    total += requested;
    if (i < chars.size()) {
      // Td is relative to the line start, which TJ leaves unmoved, so the next run starts at the
      // sum of this run's requested advances.
      PutAdvance(content_, requested);
      Op(" 0 Td");
    }
  }
  RestoreSpacing(spacingBefore, wordBefore);
  if (fontStyle_ & (fsUnderline | fsStrikeOut)) DrawTextDecoration(total * fontSize_);
}

void TPDFCanvas::ShowGlyphs(const std::vector<uint16_t>& glyphs,
                            const std::vector<double>& advances) {
  SelectFont(true);
  TPDFCanvasFont* font = currentFont_;
  // Standard fonts have no glyph IDs, so nothing is drawn for them.
  if (font->IsStandard()) return;
  for (uint16_t g : glyphs) font->UseGlyph(g);
  // Without advances the glyphs take the font's widths and the current spacing.
  if (advances.empty()) {
    content_ += '<';
    for (uint16_t g : glyphs) PutHex4(content_, g);
    Op("> Tj");
    return;
  }
  const double spacingBefore = charSpacing_, wordBefore = wordSpacing_;
  SetWordSpacingPt(0);
  SetCharacterSpacingPt(0);
  const double tz = hScaling_ == 100 ? 1 : hScaling_ / 100;
  // Every glyph at its own advance.
  TKernedRun run(content_, true);
  double total = 0;
  for (size_t i = 0; i < glyphs.size(); ++i) {
    const double adv = i < advances.size() ? advances[i] : 0;
    const double own = font->GlyphWidth(glyphs[i]) / 1000.0 * tz;
    run.Piece();
    PutHex4(content_, glyphs[i]);
    // The last glyph gets no adjustment, since nothing after it in the run moves.
    if (i + 1 < glyphs.size()) run.Kern(SafeDiv(1000 * (own - adv), tz));
    total += adv;
  }
  run.Finish();
  RestoreSpacing(spacingBefore, wordBefore);
  if (fontStyle_ & (fsUnderline | fsStrikeOut)) DrawTextDecoration(total * fontSize_);
}

void TPDFCanvas::DrawTextDecoration(double width) {
  if (!(fontStyle_ & (fsUnderline | fsStrikeOut))) return;
  const double size = fontSize_, x = textX_, y = textY_;
  // The bands where the preview draws them, from the embedded face's metrics; a standard font
  // has none to give: a twentieth of an em, under the baseline and a quarter em above it.
  static const TFontMetrics kStandard = [] {
    TFontMetrics m;
    m.unitsPerEm = 1000;
    m.underlinePosition = -75;
    m.strikeoutPosition = 275;
    m.underlineThickness = m.strikeoutSize = 50;
    return m;
  }();
  const TFontMetrics* face = FindCurrentFont(unicodeFont_)->Metrics();
  const TFontMetrics& metrics = face ? *face : kStandard;
  const double a = textAngle_ * kPi / 180, s = std::sin(a), c = std::cos(a);
  // A band along the baseline: its lower edge low above it, thick across.
  auto band = [&](TTextBand b) {
    // Band center and thickness are fractions of the font size; low is the distance from the
    // baseline to the band's lower edge.
    const double thick = b.thickness * size, low = b.center * size - thick / 2;
    if (textAngle_ == 0) return RectanglePt(x, y + low, width, thick);
    // A rotated band starts from the baseline point moved by low along the perpendicular (-s, c)
    // and is drawn as a closed four-sided path.
    const double sx = x - low * s, sy = y + low * c;
    MoveToPt(sx, sy);
    LineToPt(sx + width * c, sy + width * s);
    LineToPt(sx + width * c - thick * s, sy + width * s + thick * c);
    LineToPt(sx - thick * s, sy + thick * c);
    ClosePath();
  };
  if (fontStyle_ & fsUnderline) band(UnderlineBand(metrics));
  if (fontStyle_ & fsStrikeOut) band(StrikeOutBand(metrics));
  // Mode 1 strokes the bands, mode 2 fills and strokes them, and every other mode fills.
  switch (renderMode_) {
    case 1:
      Stroke();
      break;
    case 2:
      FillAndStroke();
      break;
    default:
      Fill();
      break;
  }
}

void TPDFCanvas::TextOut(double x, double y, double angle, std::string_view text) {
  if (text.empty()) return;
  PlaceText(x, y, angle);
  ShowText(text);
  // TextShown is called only for horizontal text.
  if (angle == 0 && TextShownWanted())
    TextShown(x, y, charset_ ? ToUnicode(text) : Win1252ToUtf16(text));
}

void TPDFCanvas::WideTextOut(double x, double y, double angle, std::u16string_view text) {
  if (text.empty()) return;
  PlaceText(x, y, angle);
  ShowWideText(text);
  AfterText(x, y, angle, text);
}

void TPDFCanvas::ExtTextOut(double x, double y, double angle, std::string_view text,
                            const std::vector<double>& advances) {
  if (text.empty()) return;
  // Without advances the text is shown at the font's own widths.
  if (advances.empty()) return TextOut(x, y, angle, text);
  PlaceText(x, y, angle);
  ShowTextWithAdvances(text, ToTextSpace(advances, text.size()));
  if (angle == 0 && TextShownWanted())
    TextShown(x, y, charset_ ? ToUnicode(text) : Win1252ToUtf16(text));
}

void TPDFCanvas::ExtWideTextOut(double x, double y, double angle, std::u16string_view text,
                                const std::vector<double>& advances) {
  if (text.empty()) return;
  if (advances.empty()) return WideTextOut(x, y, angle, text);
  PlaceText(x, y, angle);
  ShowWideTextWithAdvances(text, ToTextSpace(advances, text.size()));
  AfterText(x, y, angle, text);
}

void TPDFCanvas::ExtGlyphTextOut(double x, double y, double angle,
                                 const std::vector<uint16_t>& glyphs,
                                 const std::vector<double>& advances) {
  if (glyphs.empty()) return;
  PlaceText(x, y, angle);
  // Empty advances pass through unchanged, so ShowGlyphs writes one plain Tj.
  ShowGlyphs(glyphs, advances.empty() ? advances : ToTextSpace(advances, glyphs.size()));
}

void TPDFCanvas::AfterText(double x, double y, double angle, std::u16string_view text) {
  if (angle == 0 && TextShownWanted()) TextShown(x, y, text);
}

// The default hook does nothing with the text.
void TPDFCanvas::TextShown(double, double, std::u16string_view) {}

double TPDFCanvas::TextWidthPt(std::string_view text) {
  if (charset_ != 0) return WideTextWidthPt(ToUnicode(text));
  TPDFCanvasFont* font = FindCurrentFont(false);
  double sum = 0;
  for (char c : text) sum += font->CharWidth(uint8_t(c));
  // Widths are in thousandths of an em and become points through the font size.
  double w = sum * fontSize_ / 1000;
  const double scaling = KnownOr(hScaling_, 100), words = KnownOr(wordSpacing_, 0);
  const double chars = KnownOr(charSpacing_, 0);
  if (scaling != 100) w *= scaling / 100;
  // Word spacing counts blanks before the last character only: "a b " counts one.
  if (words > 0)
    for (size_t i = 0; i + 1 < text.size(); ++i)
      if (text[i] == ' ') w += words;
  if (chars > 0 && !text.empty()) {
    size_t n = text.size();
    // No character spacing is added after a last character of zero width.
    if (font->CharWidth(uint8_t(text.back())) == 0) --n;
    w += chars * double(n);
  }
  return w;
}

double TPDFCanvas::WideTextWidthPt(std::u16string_view text) {
  if (NeedsShaping(text) && fontSet_)
    if (const double shaped = ShapedTextWidthPt(text); shaped >= 0) return shaped;
  TCharFonts fonts;
  double sum = 0;
  size_t count = 0, blanks = 0;
  int lastWidth = 0;
  for (size_t i = 0; i < text.size();) {
    char32_t c = NextCodePoint(text, i);
    if (c == 0xA0) c = ' ';
    const TCharFont f = CharFont(c, fonts);
    int w;
    if (!f.unicode)
      w = f.font->CharWidth(UnicodeToWinAnsi(char16_t(c)));
    else
      w = f.font->IsStandard() ? f.font->CharWidth('?') : f.font->UnicodeCharWidth(c);
    sum += w;
    ++count;
    // As in TextWidthPt, a blank counts only when it is not the last character.
    if (c == ' ' && i < text.size()) ++blanks;
    lastWidth = w;
  }
  double width = sum * fontSize_ / 1000;
  const double scaling = KnownOr(hScaling_, 100), words = KnownOr(wordSpacing_, 0);
  const double chars = KnownOr(charSpacing_, 0);
  if (scaling != 100) width *= scaling / 100;
  if (words > 0) width += words * double(blanks);
  if (chars > 0 && count > 0) width += chars * double(lastWidth == 0 ? count - 1 : count);
  return width;
}

// ---- images ------------------------------------------------------------------------------

void TPDFCanvas::ShowImage(int index, double x, double y, double w, double h, double angle) {
  if (w == 0 || h == 0) return;
  // y names the image's top edge, so the bottom-left corner is ToY(y) less the height in points.
  ShowImagePt(index, ToX(x), ToY(y) - h / scale_, w / scale_, h / scale_, angle);
}

void TPDFCanvas::ShowImagePt(int index, double x, double y, double w, double h, double angle) {
  if (!images_ || index < 0 || index >= images_->GetCount()) throw Exception("Out of range");
  if (images_->Image(index).GrayOrMonochrome())
    grayImageUsed_ = true;
  else
    colorImageUsed_ = true;
  size_t n = 0;
  while (n < imagesUsed_.size() && imagesUsed_[n] != index) ++n;
  if (n == imagesUsed_.size()) imagesUsed_.push_back(index);
  GStateSave();
  Translate(x, y);
  // Angles of 0.001 degrees or less are not rotated.
  if (std::fabs(angle) > 0.001) Rotate(angle);
  Concat(w, 0, 0, h, 0, 0);
  content_ += "/Img";
  PutInt(content_, int64_t(n));
  Op(" Do");
  GStateRestore();
}

// ---- shapes ------------------------------------------------------------------------------

void TPDFCanvas::EllipsePt(double x1, double y1, double x2, double y2) {
  // Four quarter curves, counter-clockwise from the rightmost point, each with control points
  // kBezier times the radius from the axis points.
  const double rx = (x2 - x1) / 2, ry = (y2 - y1) / 2, cx = x1 + rx, cy = y1 + ry;
  const double k = kBezier;
  MoveToPt(cx + rx, cy);
  CurvetoPt(cx + rx, cy + k * ry, cx + k * rx, cy + ry, cx, cy + ry);
  CurvetoPt(cx - k * rx, cy + ry, cx - rx, cy + k * ry, cx - rx, cy);
  CurvetoPt(cx - rx, cy - k * ry, cx - k * rx, cy - ry, cx, cy - ry);
  CurvetoPt(cx + k * rx, cy - ry, cx + rx, cy - k * ry, cx + rx, cy);
}

void TPDFCanvas::Ellipse(double x1, double y1, double x2, double y2) {
  EllipsePt(ToX(x1), ToY(y1), ToX(x2), ToY(y2));
  pathOpen_ = true;
}

void TPDFCanvas::RoundRect(double x1, double y1, double x2, double y2, double w, double h) {
  NormRectExt(x1, y1, x2, y2);
  // Corners larger than the box would cross over; GDI clips them to the box too.
  const double rx = std::min(std::fabs(w) / 2, (x2 - x1) / 2);
  const double ry = std::min(std::fabs(h) / 2, (y2 - y1) / 2);
  const double kx = kBezier * rx, ky = kBezier * ry;
  MoveTo(x1, y1 + ry);
  LineTo(x1, y2 - ry);
  Curveto(x1, y2 - ry + ky, x1 + rx - kx, y2, x1 + rx, y2);
  LineTo(x2 - rx, y2);
  Curveto(x2 - rx + kx, y2, x2, y2 - ry + ky, x2, y2 - ry);
  LineTo(x2, y1 + ry);
  Curveto(x2, y1 + ry - ky, x2 - rx + kx, y1, x2 - rx, y1);
  LineTo(x1 + rx, y1);
  Curveto(x1 + rx - kx, y1, x1, y1 + ry - ky, x1, y1 + ry);
  ClosePath();
}

void TPDFCanvas::AppendArcSegment(double sweep, double theta, double rx, double ry, double cx,
                                  double cy, bool moveFirst) {
  if (sweep == 0) {
    // A zero sweep draws just the start point.
    const double px = cx + rx * std::cos(theta), py = cy - ry * std::sin(theta);
    if (moveFirst) MoveToPt(px, py);
    LineToPt(px, py);
    return;
  }
  const double h = sweep / 2;
  // Control points of an arc from -h to h on the unit circle: for a quarter turn h is pi/4, k is
  // 0.3905 and t is 0.3166; they are then rotated to centre on theta + h and scaled by the radii.
  const double k = (1 - std::cos(h)) * 4 / 3;
  const double t = std::sin(h) - SafeDiv(k * std::cos(h), std::sin(h));
  const double px[4] = {std::cos(h), std::cos(h) + k, std::cos(h) + k, std::cos(h)};
  const double py[4] = {std::sin(h), t, -t, -std::sin(h)};
  const double a = theta + h, ca = std::cos(a), sa = std::sin(a);
  double x[4], y[4];
  for (int i = 0; i < 4; ++i) {
    x[i] = (px[i] * ca + py[i] * sa) * rx + cx - 0.0001;
    y[i] = (-px[i] * sa + py[i] * ca) * ry + cy - 0.0001;
  }
  if (moveFirst) MoveToPt(x[0], y[0]);
  CurvetoPt(x[1], y[1], x[2], y[2], x[3], y[3]);
}

TPDFPoint TPDFCanvas::ArcPt(double x1, double y1, double x2, double y2, double startAngle,
                            double endAngle) {
  const double cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
  // The radius is half the box width less one unit, never below 0: a box 101 wide gives 50.
  const double rx = std::max(0.0, (std::fabs(x2 - x1) - 1) / 2);
  const double ry = std::max(0.0, (std::fabs(y2 - y1) - 1) / 2);
  double theta = startAngle * kPi / 180;
  double sweep = endAngle * kPi / 180 - theta;
  // A negative sweep wraps once: start 350 and end 10 degrees give 20 degrees.
  if (sweep < 0) sweep += 2 * kPi;
  if (!std::isfinite(theta) || !std::isfinite(sweep)) theta = sweep = 0;
  const TPDFPoint start{cx + rx * std::cos(theta), cy - ry * std::sin(theta)};
  bool first = true;
  // Sweeps longer than a quarter turn go out in quarter turns with the rest last: 200 degrees
  // gives 90, 90 and 20.
  while (sweep > kPi / 2) {
    AppendArcSegment(kPi / 2, theta, rx, ry, cx, cy, first);
    first = false;
    theta += kPi / 2;
    sweep -= kPi / 2;
  }
  if (sweep >= 0) AppendArcSegment(sweep, theta, rx, ry, cx, cy, first);
  return start;
}

TPDFPoint TPDFCanvas::Arc(double x1, double y1, double x2, double y2, double startAngle,
                          double endAngle) {
  // Flipping y reverses the direction, so the angles are negated and swapped to keep the arc the
  // caller sees.
  const TPDFPoint p = ArcPt(ToX(x1), ToY(y1), ToX(x2), ToY(y2), -endAngle, -startAngle);
  pathOpen_ = true;
  return {FromX(p.x), FromY(p.y)};
}

TPDFPoint TPDFCanvas::ArcByPointsPt(double x1, double y1, double x2, double y2, double x3,
                                    double y3, double x4, double y4) {
  const double cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
  const double rx = std::max(0.0, (std::fabs(x2 - x1) - 1) / 2);
  const double ry = std::max(0.0, (std::fabs(y2 - y1) - 1) / 2);
  // The angles follow the point formula's negated y and are scaled by the other radius, so the
  // radial through (x3, y3) meets the ellipse at the point drawn.
  const double a1 = std::atan2(-(y3 - cy) * rx, (x3 - cx) * ry);
  const double a2 = std::atan2(-(y4 - cy) * rx, (x4 - cx) * ry);
  double sweep = a2 - a1;
  // Equal radials give a full turn instead of nothing.
  if (sweep <= 0) sweep += 2 * kPi;
  double theta = a1;
  const TPDFPoint start{cx + rx * std::cos(theta), cy - ry * std::sin(theta)};
  bool first = true;
  while (sweep > kPi / 2) {
    AppendArcSegment(kPi / 2, theta, rx, ry, cx, cy, first);
    first = false;
    theta += kPi / 2;
    sweep -= kPi / 2;
  }
  if (sweep >= 0) AppendArcSegment(sweep, theta, rx, ry, cx, cy, first);
  return start;
}

TPDFPoint TPDFCanvas::ArcByPoints(double x1, double y1, double x2, double y2, double x3, double y3,
                                  double x4, double y4) {
  // Flipping y turns the direction round: drawing from the second radial to the first keeps
  // the counter-clockwise arc the caller sees.
  const TPDFPoint p =
      ArcByPointsPt(ToX(x1), ToY(y1), ToX(x2), ToY(y2), ToX(x4), ToY(y4), ToX(x3), ToY(y3));
  pathOpen_ = true;
  return {FromX(p.x), FromY(p.y)};
}

void TPDFCanvas::PiePt(double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                       double y4) {
  const TPDFPoint start = ArcByPointsPt(x1, y1, x2, y2, x3, y3, x4, y4);
  const double cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
  // The arc is joined to the centre, then a second subpath runs from the arc's start to the
  // centre.
  LineToPt(cx, cy);
  MoveToPt(start.x, start.y);
  LineToPt(cx, cy);
}

void TPDFCanvas::Pie(double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                     double y4) {
  PiePt(ToX(x1), ToY(y1), ToX(x2), ToY(y2), ToX(x4), ToY(y4), ToX(x3), ToY(y3));
  pathOpen_ = true;
}

// ---- output ------------------------------------------------------------------------------

void TPDFCanvas::AppendLine(std::string_view line) {
  Op(line);
}

std::string TPDFCanvas::TakeContentFrom(size_t offset) {
  // An offset at or past the end returns nothing and leaves the content as it is.
  if (offset >= content_.size()) return {};
  std::string tail = content_.substr(offset);
  content_.resize(offset);
  // A path start inside the removed tail no longer exists, so path tracking is reset.
  if (pathFrom_ != std::string::npos && pathFrom_ >= offset) pathFrom_ = std::string::npos;
  return tail;
}

std::vector<std::string> TPDFCanvas::ContentLines() const {
  std::vector<std::string> lines;
  ForEachLine(content_, [&](std::string_view line) { lines.emplace_back(line); });
  return lines;
}
