/*
 * Prints report controls (labels, a date expression, shapes and images) onto the printer canvas.
 * Each Print gets the band's origin x, y in millimetres, adds the control's LeftMM/TopMM and turns
 * millimetres into device pixels through the printer, while Width and Height are screen pixels
 * passed through PixelsToMM. Labels measure text with a font scaled to kScreenPixelsPerInch but
 * draw with a logical font at the printer's resolution. A label keeps nextLine_ and PrintFinished
 * between Print calls, so text too long for one page continues on the next.
 */
#include "QRCtrls.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Encoding.h"
#include "FontService.h"
#include "MetafileDraw.h"

namespace {

// Points to screen pixels: Size points are Size/72 inches, so Size * kScreenPixelsPerInch / 72
// pixels; only bold and italic reach the measuring font.
TFont ScreenFont(const TQRFont& font) {
  return TFontService::Instance().CreateFont(font.Name, font.Style & (fsBold | fsItalic),
                                             font.Size * kScreenPixelsPerInch / 72.0);
}

// The text split at line breaks (CR LF, CR or LF), each paragraph wrapped at width pixels.
std::vector<std::u16string> WrapText(const std::u16string& text, const TFont& font, double width,
                                     bool wrap) {
  std::vector<std::u16string> lines;
  // Starts with one empty paragraph, so "" gives one empty line and "a\n" gives "a" and "".
  std::vector<std::u16string> paragraphs(1);
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c == u'\r' || c == u'\n') {
      // CR LF is one break, so "a\r\nb" gives two paragraphs, not three.
      if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      paragraphs.emplace_back();
    } else {
      paragraphs.back() += c;
    }
  }
  for (const std::u16string& para : paragraphs) {
    // Without wrapping, or when it fits, a paragraph is one line even if wider than width.
    if (!wrap || font.TextWidth(para) <= width) {
      lines.push_back(para);
      continue;
    }
    std::u16string line;
    size_t i = 0;
    while (i < para.size()) {
      // The next word with the spaces before it.
      size_t end = i;
      while (end < para.size() && para[end] == u' ') ++end;
      while (end < para.size() && para[end] != u' ') ++end;
      // The candidate keeps the spaces before the word; at a paragraph's start its leading spaces
      // stay.
      std::u16string candidate = line + para.substr(i, end - i);
      if (font.TextWidth(candidate) <= width || line.empty()) {
        // A fitting candidate is taken; only an empty line whose first word alone is too wide
        // falls through to breaking it.
        if (!line.empty() || font.TextWidth(candidate) <= width) {
          line = std::move(candidate);
          i = end;
          continue;
        }
        // A word wider than the line on its own breaks between characters (at least one).
        size_t fit = i + 1;
        while (fit < end && font.TextWidth(para.substr(i, fit + 1 - i)) <= width) ++fit;
        lines.push_back(para.substr(i, fit - i));
        i = fit;
        continue;
      }
      // i is left unchanged, so the same word is tried again on the empty line.
      lines.push_back(line);
      line.clear();
      while (i < para.size() && para[i] == u' ') ++i;  // no line starts with the break's spaces
    }
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// A rectangle of the page in millimetres as device pixels.
TRect DeviceRect(const TQRPrinter& printer, double left, double top, double width, double height) {
  // Both edges come from millimetre positions, so right is XPos(left + width), not left pixel plus
  // a pixel width.
  return {printer.XPos(left), printer.YPos(top), printer.XPos(left + width),
          printer.YPos(top + height)};
}

}  // namespace

TLogFont TQRFont::LogFont(int32_t dpi) const {
  TLogFont f;
  // 10 pt at 300 dpi is 10 * 300 / 72 = 41.67, rounded to 42 and stored as -42.
  f.height = -int32_t(std::lround(Size * dpi / 72.0));
  f.weight = (Style & fsBold) ? FW_BOLD : FW_NORMAL;
  f.italic = Style & fsItalic;
  f.underline = Style & fsUnderline;
  f.strikeOut = Style & fsStrikeOut;
  f.faceName = Win1252ToUtf16(Name);
  return f;
}

// --- label ---

TQRLabel::TQRLabel(TQRCustomBand& parent) : TQRPrintable(parent) {
  // An auto-size label gets its size at once from its default text and font.
  Resize();
}

std::string TQRLabel::Caption() const {
  return Utf16ToWin1252(text_);
}

void TQRLabel::SetCaption(const std::string& win1252) {
  SetText(Win1252ToUtf16(win1252));
}

void TQRLabel::SetText(std::u16string text) {
  text_ = std::move(text);
  // New text starts at its first line and counts as finished, so the next Print begins it afresh
  // and runs OnPrint.
  nextLine_ = 0;
  PrintFinished = true;
  Resize();
}
void TQRLabel::SetFont(TQRFont font) {
  font_ = std::move(font);
  Resize();
}
void TQRLabel::SetAutoSize(bool on) {
  autoSize_ = on;
  Resize();
}

void TQRLabel::Resize() {
  if (!autoSize_) return;
  Width = TextWidth();
  // At least one line high: three lines of 16 px give 48, empty text gives 16.
  Height = std::max<int32_t>(LineHeight() * int32_t(std::max<size_t>(1, Lines().size())), 1);
}

int32_t TQRLabel::TextWidth() const {
  const TFont font = ScreenFont(font_);
  double widest = 0;
  for (const std::u16string& line : WrapText(text_, font, 0, false))
    widest = std::max(widest, font.TextWidth(line));
  // The epsilon stops float noise from adding a pixel: 40.0000000001 gives 40, not 41.
  return int32_t(std::ceil(widest - 1e-9));
}

int32_t TQRLabel::LineHeight() const {
  return int32_t(std::ceil(ScreenFont(font_).Height() - 1e-9));
}

std::vector<std::u16string> TQRLabel::Lines() const {
  // An auto-size label never wraps, since its Width comes from its widest unwrapped line.
  const bool wrap = WordWrap && !autoSize_;
  return WrapText(text_, ScreenFont(font_), Width, wrap);
}

double TQRLabel::GrowthFor(size_t most) {
  if (!AutoStretch) return 0;
  const size_t lines = Lines().size();
  // Only lines not yet printed count: 10 lines with nextLine_ 4 leave 6.
  const size_t remaining = lines - (PrintFinished ? 0 : std::min(nextLine_, lines));
  const int64_t needed = int64_t(LineHeight()) * int64_t(std::min(remaining, most));
  // Extra height in mm beyond Height; zero when the lines fit.
  return needed > Height ? PixelsToMM(double(needed - Height)) : 0;
}

double TQRLabel::Growth() {
  return GrowthFor(SIZE_MAX);
}

double TQRLabel::StartGrowth() {
  return GrowthFor(kQRStartLines);
}

void TQRLabel::Print(double x, double y) {
  // OnPrint runs only at a text's start, not on continuation pages; SetCaption is called only on
  // change because it resets the label.
  if (PrintFinished && OnPrint) {
    const std::string before = Caption();
    std::string text = before;
    OnPrint(*this, text);
    if (text != before) SetCaption(text);
  }
  TQRPrinter& printer = QRPrinter();
  TCanvas& canvas = printer.Canvas();
  const std::vector<std::u16string> lines = Lines();
  const double lineMM = PixelsToMM(LineHeight());
  const double top = y + TopMM();
  if (PrintFinished) nextLine_ = 0;  // a finished text starts afresh
  size_t first = std::min(nextLine_, lines.size());
  size_t count = lines.size() - first;
  if (AutoStretch) {
    const double needed = lineMM * double(count);
    const double own = PixelsToMM(Height);
    // When the band cannot grow enough, only the lines fitting above the page bottom, footer and
    // the band's room below the label print.
    if (needed > own && !ParentBand().CanExpandBy(needed - own)) {
      // The lines that fit on this page; at least one, so that every page makes progress.
      TQuickRep& report = ParentReport();
      // The band still needs its room below the label.
      const double below = std::max(0.0, PixelsToMM(ParentBand().Height - Top - Height));
      const double room = report.Page[TQRPage::Length] - report.Page[TQRPage::BottomMargin] -
                          report.FooterSpace() - top - below;
      // Room 50 mm at 4.2 mm a line gives floor(11.9) = 11 lines, kept between 1 and count.
      count = std::clamp<size_t>(size_t(std::floor(room / lineMM + 1e-9)), 1, count);
    }
    const double grow = lineMM * double(count) - own;
    if (grow > 0) ParentBand().ExpandBy(grow);
  } else {
    // A fixed label shows the lines its height holds (at least the first).
    count = std::min(count, std::max<size_t>(1, size_t(Height / std::max(1, LineHeight()))));
  }

  // AlignToBand aligns within the whole band width from x instead of the label's own box.
  const double areaLeft = AlignToBand ? x : x + LeftMM();
  const double areaWidth = AlignToBand ? PixelsToMM(ParentBand().Width()) : PixelsToMM(Width);
  canvas.SetFont(font_.LogFont(printer.Resolution));
  canvas.SetTextColor(font_.Color);
  canvas.SetBkMode(TRANSPARENT);
  canvas.SetTextAlign(TA_LEFT | TA_TOP);
  const int32_t left = printer.XPos(areaLeft);
  const int32_t right = printer.XPos(areaLeft + areaWidth);
  for (size_t i = 0; i < count; ++i) {
    const std::u16string& line = lines[first + i];
    int32_t lx = left;
    if (Alignment != taLeftJustify) {
      const int32_t w = canvas.TextExtent(line).cx;
      // A line wider than the area starts left of it when centred or right-aligned.
      lx = Alignment == taCenter ? left + (right - left - w) / 2 : right - w;
    }
    canvas.TextOut(lx, printer.YPos(top + lineMM * double(i)), line);
  }
  nextLine_ = first + count;
  PrintFinished = nextLine_ >= lines.size();
  if (PrintFinished) nextLine_ = 0;
}

// --- expression ---

std::string TQRExpr::DateText(std::time_t when) {
  std::tm tm{};
  localtime_r(&when, &tm);
  char text[64];
  // strftime returns 0 when the date does not fit, giving an empty string.
  const size_t n = std::strftime(text, sizeof text, "%x", &tm);
  return Utf8ToWin1252(std::string(text, n));
}

std::string TQRExpr::Value() const {
  // Only DATE, in any case, is handled.
  if (Win1252UpperCase(Expression) != "DATE")
    throw Exception("Report expression not supported: " + Expression);
  return DateText(std::time(nullptr));
}

void TQRExpr::Print(double x, double y) {
  // A continued label keeps the caption it started with.
  if (PrintFinished) SetCaption(Value());
  TQRLabel::Print(x, y);
}

// --- shape ---

void TQRShape::Print(double x, double y) {
  TQRPrinter& printer = QRPrinter();
  TCanvas& canvas = printer.Canvas();
  TLogPen pen = Pen;
  // The pen width is in screen pixels and is scaled to the printer's resolution.
  pen.width = int32_t(std::lround(Pen.width * printer.Resolution / kScreenPixelsPerInch));
  canvas.SetPen(pen);
  canvas.SetBrush(Brush);
  const TRect r =
      DeviceRect(printer, x + LeftMM(), y + TopMM(), PixelsToMM(Width), PixelsToMM(Height));
  switch (Shape) {
    case qrsRectangle:
      canvas.Rectangle(r);
      break;
    case qrsCircle:
      canvas.Ellipse(r);
      break;
    case qrsHorLine: {
      // The horizontal line runs through the box's vertical middle across its width.
      const int32_t my = printer.YPos(y + TopMM() + PixelsToMM(Height) / 2);
      canvas.MoveTo(r.Left, my);
      canvas.LineTo(r.Right, my);
      break;
    }
    case qrsVertLine: {
      const int32_t mx = printer.XPos(x + LeftMM() + PixelsToMM(Width) / 2);
      canvas.MoveTo(mx, r.Top);
      canvas.LineTo(mx, r.Bottom);
      break;
    }
  }
}

// --- image ---

void TQRImage::Print(double x, double y) {
  TGraphic* graphic = Picture.Graphic();
  if (!graphic || graphic->Empty()) return;
  TQRPrinter& printer = QRPrinter();
  TCanvas& canvas = printer.Canvas();
  double w = PixelsToMM(Width), h = PixelsToMM(Height);
  double left = x + LeftMM(), top = y + TopMM();
  // Without Stretch the graphic keeps its own size, centred or at the top left.
  if (!Stretch) {
    const double pw = PixelsToMM(graphic->Width()), ph = PixelsToMM(graphic->Height());
    if (Center) {
      left += (w - pw) / 2;
      top += (h - ph) / 2;
    }
    w = pw;
    h = ph;
  }
  const TRect dest = DeviceRect(printer, left, top, w, h);
  const int saved = canvas.SaveDC();
  // Clipping to the control's box cuts off a graphic larger than it; RestoreDC undoes the clip.
  canvas.IntersectClipRect(
      DeviceRect(printer, x + LeftMM(), y + TopMM(), PixelsToMM(Width), PixelsToMM(Height)));
  // Bitmap comes first, then JPEG (decoded on each print), then metafile.
  if (const TBitmap* bitmap = Picture.Bitmap()) {
    canvas.StretchDIBits(dest, {0, 0, bitmap->Width(), bitmap->Height()}, *bitmap);
  } else if (const TJPEGImage* jpeg = Picture.JPEG()) {
    const TBitmap decoded = jpeg->Decode();
    canvas.StretchDIBits(dest, {0, 0, decoded.Width(), decoded.Height()}, decoded);
  } else if (const TMetafile* metafile = Picture.Metafile()) {
    DrawMetafile(canvas, *metafile, dest);
  }
  canvas.RestoreDC(saved);
}
