#include "qrrichex.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

namespace {

int32_t PixelsToTwips(int32_t px, int32_t dpi) {
  return int32_t(std::lround(double(px) * 1440.0 / std::max(1, dpi)));
}

double TwipsToMM(double twips) {
  return twips * 25.4 / 1440.0;
}

}  // namespace

TQRCustomRichTextEx::TQRCustomRichTextEx(TQRCustomBand& parent) : TQRPrintable(parent) {
  Width = 100;
  Height = 100;
}

void TQRCustomRichTextEx::SetAlignment(TAlignment alignment) {
  alignment_ = alignment;
  const int start = editor_.SelStart(), length = editor_.SelLength();
  editor_.SelectAll();
  editor_.ParagraphEx().SetAlignment(alignment);
  editor_.Select(start, length);
}

TRect TQRCustomRichTextEx::PageRect(double x, double y) {
  const TQRPrinter& printer = QRPrinter();
  const int32_t dpi = printer.Resolution;
  const double leftMM = x + LeftMM(), topMM = y + TopMM();
  return TRect{PixelsToTwips(printer.XPos(leftMM), dpi), PixelsToTwips(printer.YPos(topMM), dpi),
               PixelsToTwips(printer.XPos(leftMM + PixelsToMM(Width)), dpi),
               PixelsToTwips(printer.YPos(topMM + PixelsToMM(Height)), dpi) + 1};
}

int32_t TQRCustomRichTextEx::PrintWidth() {
  // Bands print at the left margin.
  const TRect rc = PageRect(ParentReport().Page[TQRPage::LeftMargin], 0);
  return rc.Right - rc.Left;
}

double TQRCustomRichTextEx::Growth() {
  if (!AutoStretch) return 0;
  const TQRPrinter& printer = QRPrinter();
  const int32_t dpi = printer.Resolution;
  // The report compares the growth with the room of a fresh page: text taller than the paper
  // need not be laid out to its end.
  const double limitMM = ParentReport().Page[TQRPage::Length] + PixelsToMM(Height);
  TFormatRange fr;
  fr.rc =
      TRect{0, 0, PrintWidth(), PixelsToTwips(printer.YPos(limitMM) - printer.YPos(0), dpi) + 1};
  fr.cpMin = PrintFinished ? 0 : NextCharPos;
  const int32_t next = Source().FormatRange(fr, false);
  if (next < Source().GetTextLength()) return limitMM + 1;  // more than a page holds
  return std::max(0.0, TwipsToMM(fr.rc.Bottom) - PixelsToMM(Height));
}

double TQRCustomRichTextEx::StartGrowth() {
  if (!AutoStretch) return 0;
  TCustomRichEditEx& source = Source();
  if (source.GetTextLength() == 0) return 0;
  // The first lines from where printing goes on, with their paragraph spacing: the lines the
  // growth's measure laid out, or laid out one at a time.
  const int32_t height =
      source.LinesHeight(PrintFinished ? 0 : std::max(0, NextCharPos), PrintWidth(), kQRStartLines);
  return std::max(0.0, TwipsToMM(double(height)) - PixelsToMM(Height));
}

void TQRCustomRichTextEx::MeasureForNewPage(double x, double y, bool& newPage, bool) {
  if (!AutoStretch) return;
  bool needed = false;
  PrintText(x, y, true, needed);
  if (needed) newPage = true;
}

void TQRCustomRichTextEx::Print(double x, double y) {
  bool newPage = false;
  PrintText(x, y, false, newPage);
}

void TQRCustomRichTextEx::PrintText(double x, double y, bool measureOnly, bool& newPage) {
  TQRPrinter& printer = QRPrinter();
  TQuickRep& report = ParentReport();
  TQRCustomBand& band = ParentBand();
  TCustomRichEditEx& source = Source();
  const int32_t dpi = printer.Resolution;
  const int32_t entryPos = NextCharPos;
  const bool fresh = PrintFinished;
  const bool continuing = !PrintFinished;
  if (fresh) NextCharPos = 0;
  newPage = false;

  // The printable's rectangle and the page below it, in twips of the page canvas.
  const TRect rc = PageRect(x, y);
  // The band still needs its own room below the printable, and the footer its space.
  const double below = std::max(0.0, PixelsToMM(band.Height - Top - Height));
  const double pageBottomMM = report.Page[TQRPage::Length] - report.Page[TQRPage::BottomMargin] -
                              report.FooterSpace() - below;
  const int32_t pageBottom = PixelsToTwips(printer.YPos(pageBottomMM), dpi) + 1;
  const TRect page{
      0, 0,
      PixelsToTwips(printer.XPos(report.Page[TQRPage::Width] - report.Page[TQRPage::RightMargin]),
                    dpi),
      pageBottom};
  const int32_t length = source.GetTextLength();
  // A table row taller than this splits; a shorter one moves to the next page whole.
  const int32_t pageHeight =
      pageBottom - PixelsToTwips(printer.YPos(report.Page[TQRPage::TopMargin]), dpi);

  auto format = [&](int32_t bottom, bool render, int32_t& reached) {
    TFormatRange fr;
    fr.canvas = render ? &printer.Canvas() : nullptr;
    fr.rc = TRect{rc.Left, rc.Top, rc.Right, bottom};
    fr.rcPage = page;
    fr.pageHeight = std::max(1, pageHeight);
    fr.cpMin = NextCharPos;
    const int32_t next = source.FormatRange(fr, render);
    reached = fr.rc.Bottom;
    return next;
  };

  int32_t measuredBottom = rc.Top;
  const int32_t next = format(std::max(pageBottom, rc.Bottom), false, measuredBottom);
  if (length == 0 || !AutoStretch || (next >= length && measuredBottom <= rc.Bottom)) {
    // The simple case: what is left is drawn from the printable's top down, and this print is
    // the last of the text.
    if (!measureOnly) {
      int32_t reached = 0;
      NextCharPos = length == 0 ? 0 : format(std::max(pageBottom, rc.Bottom), true, reached);
      PrintFinished = true;
    }
  } else {
    if (!measureOnly) PrintFinished = false;
    // All of the rest fits when it fits above the page bottom: a band cannot grow past it, so
    // the text is never laid out further than one page.
    const bool allFits = next >= length;
    const double growth = TwipsToMM(measuredBottom - rc.Bottom);
    if (allFits && (measuredBottom <= rc.Bottom || band.CanExpandBy(growth))) {
      // It all fits, in the printable or in a band grown for it.
      if (!measureOnly) {
        if (measuredBottom > rc.Bottom) band.ExpandBy(growth);
        int32_t reached = 0;
        NextCharPos = format(std::max(pageBottom, rc.Bottom), true, reached);
      }
    } else if (next > NextCharPos && (report.AtPageTop() || continuing || !measureOnly)) {
      // Part of it fits above the page bottom: the band fills the page and that part prints.
      if (!measureOnly) {
        band.ExpandBy(std::max(0.0, TwipsToMM(measuredBottom - rc.Bottom)));
        int32_t reached = 0;
        NextCharPos = format(pageBottom, true, reached);
      }
      if (measureOnly && fresh && !report.AtPageTop()) newPage = true;
    } else if (next == NextCharPos && (report.AtPageTop() || continuing)) {
      // Not even one line fits on a whole page: it prints anyway, so the text moves on.
      if (!measureOnly) {
        const TRichDocument& doc = std::as_const(source).Document();
        const auto at = doc.Locate(size_t(NextCharPos));
        // Only the line that starts here is laid out.
        const std::vector<TLayoutLine> first =
            LayoutParagraph(doc, at.paragraph, rc.Right - rc.Left, at.offset, 0);
        const int32_t lineHeight = first.empty() ? 0 : first.front().height;
        band.ExpandBy(std::max(0.0, TwipsToMM(rc.Top + lineHeight - rc.Bottom)));
        int32_t reached = 0;
        NextCharPos = format(rc.Top + lineHeight, true, reached);
      }
    } else if (measureOnly && fresh) {
      newPage = true;
    }
  }

  if (!measureOnly && (NextCharPos >= length || NextCharPos < 0)) {
    NextCharPos = length;
    PrintFinished = true;
  }
  if (measureOnly) NextCharPos = entryPos;
}

void TQRRichTextEx::SetLines(const std::vector<std::string>& lines) {
  Lines().Assign(lines);
  if (parentRichEdit_) parentRichEdit_->Lines().Assign(lines);
}

void TQRRichTextEx::SetParentRichEdit(TCustomRichEditEx* edit) {
  parentRichEdit_ = edit;
  // The whole content, formatting and all, not only its lines of text.
  if (edit) Editor().Document() = edit->Document();
}
