/*
 * A scroll-area widget that displays and edits a rich-text control's document. It lays paragraphs
 * out into lines measured in twips and caches them against the document's stamp and the wrap
 * width; when only the text changed, it lays out again just the paragraphs the change touched.
 * Painting, hit testing, caret rectangles and keyboard moves all read that cached line list, each
 * calling Layout first so the list is current. Qt mouse, key, drag and menu events become the
 * control's shift states, virtual keys and handler calls. Edits take an undo snapshot, go through
 * ReplaceSelW, then TextChanged refreshes the layout and scroll bars and keeps the caret in view.
 */
#include "RichEditView.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDrag>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <optional>

#include "QtCanvas.h"
#include "RtfWriter.h"

namespace {

// A colour of the class library as Qt paints it: system colours from the palette.
QColor ToQColor(TColor color, const QPalette& palette) {
  if (color == clWindow) return palette.color(QPalette::Base);
  if (color == clBtnFace) return palette.color(QPalette::Button);
  if (color == clWindowText) return palette.color(QPalette::Text);
  // Three named system colours map to palette roles. Any other value with a bit set in its high
  // byte falls back to the base colour, and the rest are read as red, green and blue from the low
  // three bytes.
  if (color & 0xFF000000) return palette.color(QPalette::Base);
  return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
}

// Buttons default to none, so key events report only their modifiers.
TShiftState ShiftOf(Qt::KeyboardModifiers keys, Qt::MouseButtons buttons = Qt::NoButton) {
  TShiftState s = 0;
  if (keys & Qt::ShiftModifier) s |= ssShift;
  if (keys & Qt::AltModifier) s |= ssAlt;
  if (keys & Qt::ControlModifier) s |= ssCtrl;
  if (buttons & Qt::LeftButton) s |= ssLeft;
  if (buttons & Qt::RightButton) s |= ssRight;
  if (buttons & Qt::MiddleButton) s |= ssMiddle;
  return s;
}

TMouseButton ButtonOf(Qt::MouseButton button) {
  // Any button other than right or middle is reported as the left one.
  return button == Qt::RightButton ? mbRight : button == Qt::MiddleButton ? mbMiddle : mbLeft;
}

// The virtual-key code of a Qt key, as the key events carry it.
uint16_t VirtualKey(int key) {
  switch (key) {
    case Qt::Key_Backspace:
      return 8;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      return 9;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return 13;
    case Qt::Key_Shift:
      return 16;
    case Qt::Key_Control:
      return 17;
    case Qt::Key_Alt:
      return 18;
    case Qt::Key_Escape:
      return 27;
    case Qt::Key_Space:
      return 32;
    case Qt::Key_PageUp:
      return 33;
    case Qt::Key_PageDown:
      return 34;
    case Qt::Key_End:
      return 35;
    case Qt::Key_Home:
      return 36;
    case Qt::Key_Left:
      return 37;
    case Qt::Key_Up:
      return 38;
    case Qt::Key_Right:
      return 39;
    case Qt::Key_Down:
      return 40;
    case Qt::Key_Insert:
      return 45;
    case Qt::Key_Delete:
      return 46;
    default:
      // Digits and letters pass through as their Qt key values, function keys count up from the F1
      // code, and any key not listed gives 0.
      if ((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z))
        return uint16_t(key);
      if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return uint16_t(112 + key - Qt::Key_F1);
      return 0;
  }
}

Qt::CursorShape CursorShape(TCursor cursor) {
  // Every cursor other than the hand point shows as the text beam.
  return cursor == crHandPoint ? Qt::PointingHandCursor : Qt::IBeamCursor;
}

}  // namespace

TRichEditView::TRichEditView(QWidget* parent) : QAbstractScrollArea(parent) {
  viewport()->setCursor(Qt::IBeamCursor);
  viewport()->setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);
  // Applies the control's properties once, so frame, bars, colour and alignment are in place
  // before the first show.
  ApplyProperties();
}

TRichEditView::~TRichEditView() {
  // Objects close before the window goes.
  control_.CloseObjects();
}

void TRichEditView::ApplyProperties() {
  setFrameShape(control_.BorderStyle == bsNone ? QFrame::NoFrame : QFrame::StyledPanel);
  const TScrollStyle bars = control_.ScrollBars;
  const bool vertical = bars == TScrollStyle::ssVertical || bars == TScrollStyle::ssBoth;
  const bool horizontal = bars == TScrollStyle::ssHorizontal || bars == TScrollStyle::ssBoth;
  // A bar the scroll style excludes stays off even when the content overflows.
  setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  QPalette palette = viewport()->palette();
  // A disabled control paints with the button-face colour instead of its own colour.
  palette.setColor(QPalette::Base, ToQColor(control_.Enabled() ? control_.Color() : clBtnFace,
                                            QApplication::palette()));
  viewport()->setPalette(palette);
  viewport()->setAutoFillBackground(true);
  setEnabled(control_.Enabled());
  if (parentWidget()) {
    // The filter is removed first so that repeated calls never install it twice. A synthetic
    // resize then places the window at once rather than at the parent's next resize.
    parentWidget()->removeEventFilter(this);
    if (control_.Align != alNone) {
      parentWidget()->installEventFilter(this);
      QResizeEvent resize(parentWidget()->size(), parentWidget()->size());
      eventFilter(parentWidget(), &resize);
    }
  }
  Refresh();
}

void TRichEditView::Refresh() {
  Layout();
  UpdateScrollBars();
  viewport()->update();
}

bool TRichEditView::eventFilter(QObject* watched, QEvent* event) {
  // Align: the window keeps to its side of the parent, or fills it.
  if (watched == parentWidget() && event->type() == QEvent::Resize) {
    const QSize room = parentWidget()->size();
    QRect r = geometry();
    switch (control_.Align) {
      case alClient:
        r = QRect(QPoint(0, 0), room);
        break;
      case alTop:
        r = QRect(0, 0, room.width(), r.height());
        break;
      case alBottom:
        r = QRect(0, room.height() - r.height(), room.width(), r.height());
        break;
      case alLeft:
        r = QRect(0, 0, r.width(), room.height());
        break;
      case alRight:
        r = QRect(room.width() - r.width(), 0, r.width(), room.height());
        break;
      default:
        break;
    }
    setGeometry(r);
  }
  return QAbstractScrollArea::eventFilter(watched, event);
}

int TRichEditView::ScrollX() const {
  // The bar's range includes the left margin, so at value 0 ScrollX is -kLeftMargin and the
  // content is drawn kLeftMargin pixels in.
  return horizontalScrollBar()->value() - kLeftMargin;
}

double TRichEditView::TwipsPerPixel() const {
  // Twips per pixel from the vertical DPI, used for both axes; at 96 dpi it is 15. max guards
  // against a zero DPI.
  return 1440.0 / std::max(1, logicalDpiY());
}

int32_t TRichEditView::LayoutWidth() const {
  // Without word wrap lines are as long as their text.
  if (!control_.WordWrap()) return 1 << 24;
  // The viewport width minus the left margin, in twips, and at least one pixel. Example: at 96 dpi
  // every pixel of that width is 15 twips.
  return int32_t(std::lround(std::max(1, viewport()->width() - kLeftMargin) * TwipsPerPixel()));
}

namespace {

// A line laid out before a change, moved to where the change put its text.
void Shift(TLayoutLine& line, ptrdiff_t paragraphs, ptrdiff_t characters) {
  // Done in signed arithmetic so that a negative shift, where text was removed, works before
  // converting back to indexes.
  line.paragraph = size_t(ptrdiff_t(line.paragraph) + paragraphs);
  line.lastParagraph = size_t(ptrdiff_t(line.lastParagraph) + paragraphs);
  line.start = size_t(ptrdiff_t(line.start) + characters);
  line.end = size_t(ptrdiff_t(line.end) + characters);
  line.next = size_t(ptrdiff_t(line.next) + characters);
  for (TLayoutPiece& piece : line.pieces)
    if (piece.kind != TLayoutPiece::Marker)
      piece.start = size_t(ptrdiff_t(piece.start) + characters);
  // The cell lines of a table row move with the row.
  for (TLayoutLine& cellLine : line.cellLines) Shift(cellLine, paragraphs, characters);
}

// How far a line reaches to the right, in twips.
int32_t Reach(const TLayoutLine& l) {
  int32_t reach = int32_t(std::ceil(l.width));
  for (const TLayoutPiece& piece : l.pieces)
    reach = std::max(reach, int32_t(piece.x + piece.width));
  return reach;
}

}  // namespace

void TRichEditView::Layout() const {
  const TRichDocument& doc = control_.Document();
  const int32_t width = LayoutWidth();
  // Nothing to do when both the document stamp and the wrap width match the last layout.
  if (stamp_ == doc.Stamp() && width_ == width) return;
  std::optional<TRichDocument::TChange> change;
  // An incremental layout is possible only at the same width with existing lines. A new width or a
  // first layout rebuilds every line from paragraph 0.
  if (width_ == width && !lines_.empty()) change = doc.ChangedSince(stamp_);
  // Counts the paragraphs laid out in this pass.
  laidOut_ = 0;
  if (change) {
    LayoutChange(*change);
  } else {
    lines_.clear();
    LayoutFrom(0, 0, 0, 0, 0);
  }
  // The height is the bottom of the last line. The widest line is found again over all lines
  // because a changed line may have been the widest.
  height_ = lines_.empty() ? 0 : lines_.back().top + lines_.back().layout.height;
  contentWidth_ = 0;
  for (const TLine& line : lines_) contentWidth_ = std::max(contentWidth_, Reach(line.layout));
  // Stored after layout so that the next call can ask the document what changed since this stamp.
  stamp_ = doc.Stamp();
  width_ = width;
}

void TRichEditView::LayoutChange(const TRichDocument::TChange& change) const {
  const std::vector<TRichParagraph>& paras = control_.Document().Paragraphs();
  // first == oldEnd == newEnd means an empty range was replaced by nothing.
  if (change.first == change.oldEnd && change.first == change.newEnd) return;  // none changed
  // Lines are ordered by paragraph, so this finds the first line whose last paragraph is at or
  // after the given one, the line that holds it.
  auto lineOf = [&](size_t paragraph) {
    return size_t(
        std::lower_bound(lines_.begin(), lines_.end(), paragraph,
                         [](const TLine& l, size_t at) { return l.layout.lastParagraph < at; }) -
        lines_.begin());
  };
  // From the changed paragraph's line on; from the paragraph before it where a table row may
  // have grown or shrunk across the edge.
  size_t first = std::min(change.first, paras.size() - 1);
  size_t from = lineOf(first);
  auto inTable = [&](size_t p) { return p < paras.size() && paras[p].format->InTable(); };
  if (first > 0 && (inTable(first - 1) || inTable(first) ||
                    (from < lines_.size() && lines_[from].layout.IsRow()))) {
    --first;
    from = lineOf(first);
  }
  // A table row spans several paragraphs, so layout restarts at the first paragraph of the line
  // found.
  if (from < lines_.size()) first = std::min(first, lines_[from].layout.paragraph);
  // Past the last line, the new lines start at the old bottom.
  const int32_t top = from < lines_.size() ? lines_[from].top : height_;
  // moved is the count of paragraphs the change added, negative when it removed some; for example
  // oldEnd 5 and newEnd 7 give 2.
  LayoutFrom(first, from, top, change.oldEnd, ptrdiff_t(change.newEnd) - ptrdiff_t(change.oldEnd));
}

void TRichEditView::LayoutFrom(size_t paragraph, size_t from, int32_t top, size_t oldEnd,
                               ptrdiff_t moved) const {
  const TRichDocument& doc = control_.Document();
  const std::vector<TRichParagraph>& paras = doc.Paragraphs();
  const int32_t width = LayoutWidth();
  // Clamped so that the erase and insert positions below stay valid.
  from = std::min(from, lines_.size());
  std::vector<TLine> made;
  // keep defaults to the end: when no old line is reused, every line from from onward is replaced.
  size_t p = paragraph, keep = lines_.size();
  while (p < paras.size()) {
    // Past the change, the lines laid out before it hold once a paragraph starts where one of
    // them started (and no row runs into it from before): they only move.
    if (from < lines_.size() && ptrdiff_t(p) - moved >= ptrdiff_t(oldEnd) &&
        (p == 0 || !paras[p - 1].format->InTable() || paras[p - 1].format->rowEnd)) {
      // The paragraph's index before the change; for example, with moved 2, paragraph 9 was
      // paragraph 7.
      const size_t old = size_t(ptrdiff_t(p) - moved);
      auto it = std::lower_bound(lines_.begin() + std::ptrdiff_t(from), lines_.end(), old,
                                 [](const TLine& l, size_t at) { return l.layout.paragraph < at; });
      // Old lines are reused only when one begins exactly at that paragraph; a match ends the
      // layout loop.
      if (it != lines_.end() && it->layout.paragraph == old) {
        keep = size_t(it - lines_.begin());
        break;
      }
    }
    ++laidOut_;
    // A table row keeps its width: a row wider than the window scrolls sideways.
    for (TLayoutLine& line : LayoutParagraph(doc, p, width, 0, INT32_MAX, false)) {
      // A row spans several paragraphs, so p continues after the last paragraph a returned line
      // holds.
      p = line.lastParagraph;
      const int32_t height = line.height;
      made.push_back(TLine{std::move(line), top});
      top += height;
    }
    ++p;
  }
  if (keep < lines_.size()) {
    // The kept lines shift by the gap between where paragraph p now starts and where the first
    // kept line used to start.
    const ptrdiff_t characters =
        ptrdiff_t(doc.PositionOf(p)) - ptrdiff_t(lines_[keep].layout.start);
    // The vertical shift: the top the new lines reached minus the kept line's old top.
    const int32_t down = top - lines_[keep].top;
    for (size_t i = keep; i < lines_.size(); ++i) {
      Shift(lines_[i].layout, moved, characters);
      lines_[i].top += down;
    }
  }
  // The old lines in [from, keep) are replaced by the new ones; the kept tail has already been
  // moved.
  lines_.erase(lines_.begin() + std::ptrdiff_t(from), lines_.begin() + std::ptrdiff_t(keep));
  lines_.insert(lines_.begin() + std::ptrdiff_t(from), std::make_move_iterator(made.begin()),
                std::make_move_iterator(made.end()));
}

int TRichEditView::ContentHeight() const {
  Layout();
  // Rounded up so that a last partial pixel can still be scrolled into view; for example 3000
  // twips at 15 give 200 pixels.
  return int(std::ceil(height_ / TwipsPerPixel()));
}

void TRichEditView::UpdateScrollBars() {
  const int content = ContentHeight();
  // The range runs to the content height minus the visible height; content shorter than the view
  // gives a range of 0.
  verticalScrollBar()->setRange(0, std::max(0, content - viewport()->height()));
  verticalScrollBar()->setPageStep(viewport()->height());
  verticalScrollBar()->setSingleStep(16);
  const int wide = int(std::ceil(contentWidth_ / TwipsPerPixel()));
  // The left margin is added so that the widest line can scroll fully into view.
  horizontalScrollBar()->setRange(0, std::max(0, wide + kLeftMargin - viewport()->width()));
  horizontalScrollBar()->setPageStep(viewport()->width());
}

const TRichEditView::TLine* TRichEditView::LineAt(int32_t y) const {
  Layout();
  if (lines_.empty()) return nullptr;
  // upper_bound finds the first line starting below y, so the line before it holds y. A y above
  // every line gives the first line, and one below every line gives the last.
  auto it = std::upper_bound(lines_.begin(), lines_.end(), y,
                             [](int32_t at, const TLine& l) { return at < l.top; });
  return it == lines_.begin() ? &lines_.front() : &*(it - 1);
}

const TLayoutLine& TRichEditView::Leaf(const TLayoutLine& line, int position, int32_t& top) {
  // Only table rows have cell lines. top accumulates the cell line's offset within its row.
  if (!line.IsRow()) return line;
  // The line of the cell that holds the position; the row's last for its end.
  for (const TLayoutLine& l : line.cellLines)
    if (position >= int(l.start) && position < int(l.next)) {
      top += l.top;
      return l;
    }
  // A row without cell lines stands for itself.
  if (line.cellLines.empty()) return line;
  top += line.cellLines.back().top;
  return line.cellLines.back();
}

double TRichEditView::XOf(const TLayoutLine& row, int position) const {
  int32_t ignored = 0;
  const TLayoutLine& line = Leaf(row, position, ignored);
  double end = 0;
  for (const TLayoutPiece& piece : line.pieces) {
    if (piece.kind == TLayoutPiece::Marker) continue;
    const int start = int(piece.start);
    if (piece.kind == TLayoutPiece::Text) {
      if (position >= start && position < start + int(piece.text.size())) {
        double x = piece.x;
        // Advances are per UTF-16 unit and are summed up to the position.
        for (int u = 0; u < position - start; ++u) x += piece.advances[size_t(u)];
        return x;
      }
    } else if (position == start) {
      return piece.x;
    }
    end = std::max(end, piece.x + piece.width);
  }
  // Past every piece, the x is the right end of the furthest one, for the line end or its
  // paragraph mark.
  return end;
}

int TRichEditView::PositionAt(QPoint point) const {
  const double tpp = TwipsPerPixel();
  // The pixel point plus the scroll offsets, converted to twips in document space.
  const int32_t y = int32_t((point.y() + verticalScrollBar()->value()) * tpp);
  const double x = (point.x() + ScrollX()) * tpp;
  const TLine* found = LineAt(y);
  if (!found) return 0;
  const TLayoutLine* line = &found->layout;
  if (line->IsRow()) {
    // The cell under the point, and its line at the point's height.
    int32_t box = 0;
    for (size_t b = 0; b < line->cells.size(); ++b)
      if (x >= line->cells[b].left) box = int32_t(b);
    const TLayoutLine* pick = nullptr;
    for (const TLayoutLine& l : line->cellLines) {
      if (l.cell != box) continue;
      // Within that cell, the last line whose top is at or above y; the first line is kept when
      // none qualifies.
      if (!pick || found->top + l.top <= y) pick = &l;
    }
    if (!pick) return int(line->start);
    line = pick;
  }
  for (const TLayoutPiece& piece : line->pieces) {
    if (piece.kind == TLayoutPiece::Marker) continue;
    if (piece.kind == TLayoutPiece::Text) {
      double at = piece.x;
      for (size_t u = 0; u < piece.text.size(); ++u) {
        // A character splits at its middle. Example: a piece at 300 with an advance of 120 gives
        // this unit for x 359, and x 360 falls to the next position.
        if (x < at + piece.advances[u] / 2) return int(piece.start + u);
        at += piece.advances[u];
      }
    } else if (x < piece.x + piece.width / 2) {
      return int(piece.start);
    } else if (x < piece.x + piece.width) {
      // An object counts as one position, so its right half gives the position after it.
      return int(piece.start) + 1;
    }
  }
  // Past the last piece, the position is the line's end.
  return int(line->end);
}

const TRichEditView::TLine* TRichEditView::LineOf(int position) const {
  Layout();
  // The first line that ends at or after the position, when it starts at or before it.
  auto it = std::lower_bound(lines_.begin(), lines_.end(), position,
                             [](const TLine& l, int at) { return int(l.layout.end) < at; });
  // A position in no line gives nullptr, which callers turn into an empty rectangle.
  if (it == lines_.end() || position < int(it->layout.start)) return nullptr;
  return &*it;
}

QRect TRichEditView::CharRect(int position) const {
  const double tpp = TwipsPerPixel();
  if (const TLine* found = LineOf(position)) {
    const TLine& line = *found;
    int32_t top = line.top;
    const TLayoutLine& leaf = Leaf(line.layout, position, top);
    // The width is measured to the next position's x, and is at least one pixel.
    const double x0 = XOf(leaf, position), x1 = XOf(leaf, position + 1);
    return QRect(int(std::floor(x0 / tpp)) - ScrollX(),
                 int(std::floor(top / tpp)) - verticalScrollBar()->value(),
                 std::max(1, int(std::ceil((x1 - x0) / tpp))),
                 std::max(1, int(std::ceil(leaf.height / tpp))));
  }
  return {};
}

QRect TRichEditView::ObjectRect(int object) const {
  Layout();
  const double tpp = TwipsPerPixel();
  const TRichDocument& doc = control_.Document();
  // An object index out of range gives an empty rectangle.
  if (object < 0 || size_t(object) >= doc.Objects().size()) return {};
  const TRichObject& o = doc.Objects()[size_t(object)];
  for (const TLine& row : lines_)
    for (size_t n = 0; n < std::max<size_t>(1, row.layout.cellLines.size()); ++n) {
      const TLayoutLine& line = row.layout.IsRow() ? row.layout.cellLines[n] : row.layout;
      const int32_t top = row.top + (row.layout.IsRow() ? line.top : 0);
      for (const TLayoutPiece& piece : line.pieces) {
        if (piece.kind != TLayoutPiece::Object || piece.object != object) continue;
        // Objects stand on the baseline, as the drawing puts them.
        const double bottom = top + line.ascent;
        // QRect's corner form has an inclusive bottom-right, hence the -1 on both ends.
        return QRect(
            QPoint(int(std::lround(piece.x / tpp)) - ScrollX(),
                   int(std::lround((bottom - o.heightTwips) / tpp)) - verticalScrollBar()->value()),
            QPoint(int(std::lround((piece.x + o.widthTwips) / tpp)) - 1 - ScrollX(),
                   int(std::lround(bottom / tpp)) - 1 - verticalScrollBar()->value()));
      }
    }
  return {};
}

QString TRichEditView::toPlainText() const {
  std::u16string text = control_.PlainText();
  QString s = QString::fromUtf16(text.data(), qsizetype(text.size()));
  // The control separates paragraphs with CR LF; callers get LF.
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return s;
}

void TRichEditView::setPlainText(const QString& text) {
  control_.SetTextW(
      std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size())));
  // Caret, anchor and scroll go back to the start, since old positions may not exist in the new
  // text.
  control_.Select(0, 0);
  anchor_ = 0;
  verticalScrollBar()->setValue(0);
  Refresh();
}

void TRichEditView::clear() {
  control_.Clear();
  anchor_ = 0;
  verticalScrollBar()->setValue(0);
  Refresh();
}

void TRichEditView::paintEvent(QPaintEvent*) {
  Layout();
  QPainter painter(viewport());
  const double tpp = TwipsPerPixel();
  const int dpi = logicalDpiY();
  const int scrollY = verticalScrollBar()->value(), scrollX = ScrollX();
  // The view's top and bottom edges in twips, in document space.
  const int32_t viewTop = int32_t(scrollY * tpp);
  const int32_t viewBottom = int32_t((scrollY + viewport()->height()) * tpp);
  const TLine* first = LineAt(viewTop);
  if (!first) return;

  // The selection behind the text.
  const int selStart = control_.SelStart(), selEnd = selStart + control_.SelLength();
  // The selection is shown while the view has focus, or without focus when the control does not
  // hide it.
  const bool showSelection = selEnd > selStart && (hasFocus() || !control_.HideSelection);
  if (showSelection) {
    auto mark = [&](const TLayoutLine& line, int32_t top) {
      // The selection clipped to the line's range up to next, which includes the paragraph mark.
      const int a = std::max(selStart, int(line.start));
      const int b = std::min(selEnd, int(line.next));
      if (a >= b) return;
      const double x0 = XOf(line, a);
      double x1 = XOf(line, std::min(b, int(line.end)));
      if (b > int(line.end)) x1 += 100;  // the paragraph mark shows as a little room
      painter.fillRect(
          QRectF(x0 / tpp - scrollX, top / tpp - scrollY, (x1 - x0) / tpp, line.height / tpp),
          palette().color(QPalette::Highlight).lighter(160));
    };
    // Lines are visited from the first in view until one starts below the view.
    for (const TLine* line = first; line < lines_.data() + lines_.size() && line->top < viewBottom;
         ++line) {
      // A row marks each cell line on its own, offset by that cell line's top.
      if (!line->layout.IsRow()) mark(line->layout, line->top);
      for (const TLayoutLine& l : line->layout.cellLines) mark(l, line->top + l.top);
    }
  }

  // The text from the first line in view, drawn by the same format range as a printed page.
  TQtCanvas canvas(painter, TDeviceInfo{dpi, dpi, viewport()->width(), viewport()->height()});
  TFormatRange range;
  range.canvas = &canvas;
  // The left edge is shifted by the horizontal scroll in twips; the negative ScrollX at value 0
  // moves the content right by the margin.
  const int32_t left = -int32_t(std::lround(scrollX * tpp));
  // Only the lines in view, the last one whole even where the window cuts it.
  range.rc = TRect{left, first->top - viewTop, left + width_, viewBottom - viewTop + 1440 * 4};
  range.rcPage = range.rc;
  range.cpMin = int32_t(first->layout.start);
  range.pageBreaks = range.fitRows = false;
  // Formatting starts at the first visible line's first character, so text above the view is not
  // drawn.
  control_.FormatRange(range, true);

  // The caret.
  if (hasFocus() && control_.SelLength() == 0) {
    const QRect c = CharRect(control_.SelStart());
    // The caret is a one-pixel bar at the left edge of the character rectangle.
    if (c.isValid()) painter.fillRect(QRect(c.left(), c.top(), 1, c.height()), Qt::black);
  }
}

void TRichEditView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  Refresh();
}

void TRichEditView::scrollContentsBy(int, int) {
  // paintEvent draws from the scroll bar values, so a repaint is enough and no pixels are moved.
  viewport()->update();
}

bool TRichEditView::event(QEvent* event) {
  // Tab reaches the text when the control wants tabs; otherwise it moves the focus on.
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Without this, Tab would be taken for focus changes before keyPressEvent sees it.
    if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && control_.WantTabs) {
      keyPressEvent(key);
      return true;
    }
  }
  return QAbstractScrollArea::event(event);
}

void TRichEditView::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  const QPoint p = event->position().toPoint();
  // The control's handler sees the press in viewport pixels before any selection change.
  if (control_.OnMouseDown)
    control_.OnMouseDown(control_, ButtonOf(event->button()),
                         ShiftOf(event->modifiers(), event->buttons()), p.x(), p.y());
  // Kept so that the release can tell a click from a drag.
  pressAt_ = p;
  if (event->button() != Qt::LeftButton) return;
  const int at = PositionAt(p);
  const int selStart = control_.SelStart(), selEnd = selStart + control_.SelLength();
  // A press inside the selection in automatic drag mode starts a copy drag of the selected text
  // instead of moving the caret; exec runs until the drop ends.
  if (control_.DragMode == dmAutomatic && at >= selStart && at < selEnd) {
    // Dragging the selection.
    if (control_.OnStartDrag) control_.OnStartDrag(control_);
    auto* drag = new QDrag(this);
    auto* mime = new QMimeData;
    const std::u16string text = control_.SelTextW();
    mime->setText(QString::fromUtf16(text.data(), qsizetype(text.size())));
    drag->setMimeData(mime);
    drag->exec(Qt::CopyAction);
    if (control_.OnEndDrag) control_.OnEndDrag(control_, drag->target(), p.x(), p.y());
    return;
  }
  selecting_ = true;
  MoveCaret(at, event->modifiers() & Qt::ShiftModifier);
}

void TRichEditView::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  if (control_.OnMouseMove)
    control_.OnMouseMove(control_, ShiftOf(event->modifiers(), event->buttons()), p.x(), p.y());
  const int at = PositionAt(p);
  // Only while a press started a selection and the left button is still held.
  if (selecting_ && (event->buttons() & Qt::LeftButton)) {
    MoveCaret(at, true);
    return;
  }
  // Over a link the cursor is the link's; elsewhere the text cursor.
  viewport()->setCursor(CursorShape(control_.MouseMoveAt(at)));
}

void TRichEditView::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  if (control_.OnMouseUp)
    control_.OnMouseUp(control_, ButtonOf(event->button()),
                       ShiftOf(event->modifiers(), event->buttons()), p.x(), p.y());
  // Less than four pixels of movement counts as a click.
  const bool click = selecting_ && (p - pressAt_).manhattanLength() < 4;
  selecting_ = false;
  if (!click || event->button() != Qt::LeftButton) return;
  const int at = PositionAt(p);
  // With a URL handler set, or with no link at the position, the control handles the click itself.
  if (control_.OnURLClick || !control_.FieldLinkAt(at)) return control_.ClickAt(at);
  // A hyperlink field nobody handles opens in the desktop's browser or mail program.
  const std::u16string target = control_.URLAt(at);
  const QUrl url(QString::fromUtf16(target.data(), qsizetype(target.size())));
  const QString scheme = url.scheme().toLower();
  // Only http, https and mailto targets are opened.
  if (scheme == "http" || scheme == "https" || scheme == "mailto") QDesktopServices::openUrl(url);
}

void TRichEditView::mouseDoubleClickEvent(QMouseEvent* event) {
  // The word under the pointer, without the punctuation around it; elsewhere one character.
  const TRichDocument& doc = control_.Document();
  const int at = PositionAt(event->position().toPoint());
  const TRichDocument::TPos pos = doc.Locate(size_t(at));
  const std::u16string text = doc.Paragraphs()[pos.paragraph].Text();
  const QString q = QString::fromUtf16(text.data(), qsizetype(text.size()));
  auto inWord = [&](int i) {
    if (i < 0 || i >= q.size()) return false;
    const QChar c = q[i];
    // A surrogate half is judged by the full code point of its pair, and an unpaired half counts
    // as outside a word.
    if (c.isSurrogate()) {
      const int lead = c.isHighSurrogate() ? i : i - 1;
      return lead >= 0 && lead + 1 < q.size() &&
             QChar::isLetterOrNumber(QChar::surrogateToUcs4(q[lead], q[lead + 1]));
    }
    return c.isLetterOrNumber() || c.isMark() || c == u'_';
  };
  // base is the paragraph's start position; adding it turns paragraph offsets back into text
  // positions.
  const int base = at - int(pos.offset);
  int a = int(pos.offset), b = a;
  if (!inWord(a)) {
    // Outside a word, the selection is the one whole character after the pointer, such as a
    // surrogate pair.
    b = Character(at, 1) - base;
  } else {
    while (inWord(a - 1)) --a;
    while (inWord(b)) ++b;
  }
  a += base;
  b += base;
  control_.Select(a, b - a);
  anchor_ = a;
  viewport()->update();
}

int TRichEditView::Character(int at, int direction) const {
  const TRichDocument& doc = control_.Document();
  const int length = control_.GetTextLength();
  at = std::clamp(at, 0, length);
  const TRichDocument::TPos pos = doc.Locate(size_t(at));
  const std::u16string text = doc.Paragraphs()[pos.paragraph].Text();
  // A paragraph mark is one character.
  if (direction > 0 && pos.offset >= text.size()) return std::min(at + 1, length);
  if (direction < 0 && pos.offset == 0) return std::max(at - 1, 0);
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme,
                             QString::fromUtf16(text.data(), qsizetype(text.size())));
  finder.setPosition(int(pos.offset));
  // Grapheme boundaries, so a letter with its combining marks or a surrogate pair moves as one.
  int to = direction > 0 ? int(finder.toNextBoundary()) : int(finder.toPreviousBoundary());
  // The finder gives -1 when there is no further boundary; the paragraph's end or start is used
  // instead.
  if (to < 0) to = direction > 0 ? int(text.size()) : 0;
  return at - int(pos.offset) + to;
}

int TRichEditView::Word(int at, int direction) const {
  // To the start of the next word, or of this or the previous one.
  const TRichDocument& doc = control_.Document();
  const int length = control_.GetTextLength();
  at = std::clamp(at, 0, length);
  TRichDocument::TPos pos = doc.Locate(size_t(at));
  // The same paragraph-mark rule as in Character.
  if (direction > 0 && pos.offset >= doc.ParagraphLength(pos.paragraph))
    return std::min(at + 1, length);
  if (direction < 0 && pos.offset == 0) return std::max(at - 1, 0);
  const std::u16string text = doc.Paragraphs()[pos.paragraph].Text();
  QTextBoundaryFinder finder(QTextBoundaryFinder::Word,
                             QString::fromUtf16(text.data(), qsizetype(text.size())));
  finder.setPosition(int(pos.offset));
  for (;;) {
    const qsizetype to = direction > 0 ? finder.toNextBoundary() : finder.toPreviousBoundary();
    if (to < 0) return at - int(pos.offset) + (direction > 0 ? int(text.size()) : 0);
    // Stops only at the paragraph end or at the start of a word, so word ends and spaces are
    // passed over. For example, moving right from inside "one two" lands at the start of "two".
    if (to == qsizetype(text.size()) ||
        (finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem))
      return at - int(pos.offset) + int(to);
  }
}

void TRichEditView::Remember(bool typing) {
  // Typing goes on as one step while the caret moves on with it.
  const int start = control_.SelStart(), length = control_.SelLength();
  // Typing at the place the last keystroke left the caret extends the previous step instead of
  // adding a snapshot; typedTo_ is that expected place.
  if (typing && lastTyping_ && length == 0 && start == typedTo_ && !undo_.empty()) {
    ++typedTo_;
    return;
  }
  undo_.push_back(TSnapshot{control_.Document(), start, length});
  // A limit of zero or less means 100 snapshots, and the oldest are dropped first.
  const size_t limit = control_.UndoLimit() > 0 ? size_t(control_.UndoLimit()) : 100;
  while (undo_.size() > limit) undo_.erase(undo_.begin());
  // Any new step discards the redo history.
  redo_.clear();
  lastTyping_ = typing;
  typedTo_ = start + 1;
}

void TRichEditView::UndoStep(bool redo) {
  std::vector<TSnapshot>& from = redo ? redo_ : undo_;
  std::vector<TSnapshot>& to = redo ? undo_ : redo_;
  if (from.empty()) return;
  // The current state goes on the opposite stack, so the step can be reversed.
  to.push_back(TSnapshot{control_.Document(), control_.SelStart(), control_.SelLength()});
  TSnapshot back = std::move(from.back());
  from.pop_back();
  control_.Document() = std::move(back.document);
  control_.Select(back.start, back.length);
  anchor_ = back.start;
  // Typing after an undo or redo starts a new step.
  lastTyping_ = false;
  TextChanged();
}

void TRichEditView::MoveCaret(int position, bool extend) {
  lastTyping_ = false;
  position = std::clamp(position, 0, control_.GetTextLength());
  if (!extend) anchor_ = position;
  // The selection is stored as start and length, so either direction works. For example, anchor 10
  // and position 4 select 4 to 10.
  control_.Select(std::min(anchor_, position), std::abs(position - anchor_));
  EnsureVisible(position);
  viewport()->update();
}

void TRichEditView::EnsureVisible(int position) {
  const QRect r = CharRect(position);
  if (!r.isValid()) return;
  QScrollBar* bar = verticalScrollBar();
  // Only the vertical bar moves: a rectangle above the view scrolls up by its overshoot, and one
  // below scrolls down just enough to show its bottom.
  if (r.top() < 0) bar->setValue(bar->value() + r.top());
  if (r.bottom() >= viewport()->height())
    bar->setValue(bar->value() + r.bottom() - viewport()->height() + 1);
}

void TRichEditView::TextChanged() {
  Refresh();
  // The text asks for the height it now needs.
  const int needed = ContentHeight();
  // A resize is requested only when the needed height differs from the last one requested.
  if (needed != lastRequested_ && control_.OnResizeRequest) {
    lastRequested_ = needed;
    control_.OnResizeRequest(control_, TRect{0, 0, viewport()->width(), needed});
  }
  EnsureVisible(control_.SelStart());
}

void TRichEditView::Copy() {
  if (control_.SelLength() == 0) return;
  // Plain text with a line feed between paragraphs, as other programs here read it, and the
  // rich text beside it as RTF and HTML.
  const int start = control_.SelStart();
  // The selection is copied into a document of its own, which is then written as plain text, RTF
  // and HTML.
  const TRichDocument part =
      control_.Document().Extract(size_t(start), size_t(start + control_.SelLength()));
  const std::u16string plain = part.PlainText();
  QString text = QString::fromUtf16(plain.data(), qsizetype(plain.size()));
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  auto* data = new QMimeData;
  data->setText(text);
  data->setData(QStringLiteral("text/rtf"), QByteArray::fromStdString(WriteRtf(part)));
  data->setHtml(HtmlOf(part));
  QApplication::clipboard()->setMimeData(data);
}

QString TRichEditView::HtmlOf(const TRichDocument& doc) {
  QString html = QStringLiteral("<html><body>");
  for (const TRichParagraph& para : doc.Paragraphs()) {
    static const char* const kAlign[] = {"left", "left", "right", "center", "justify"};
    html +=
        QStringLiteral("<p style=\"text-align:%1\">")
            .arg(QLatin1String(kAlign[para.format->alignment <= 4 ? para.format->alignment : 0]));
    if (!para.format->marker.text.empty())
      html += QString::fromUtf16(para.format->marker.text.data(),
                                 qsizetype(para.format->marker.text.size()))
                  .toHtmlEscaped() +
              QStringLiteral(" ");
    for (const TRichRun& run : para.runs) {
      if (run.object >= 0) continue;
      const TRichCharFormat& f = run.format;
      QString text =
          QString::fromUtf16(run.text.data(), qsizetype(run.text.size())).toHtmlEscaped();
      // Escaped first and then the line-break character is replaced, so the <br> tag itself is not
      // escaped.
      text.replace(QChar(kLineBreakChar), QStringLiteral("<br>"));
      QString style = QStringLiteral("font-family:'%1';font-size:%2pt")
                          .arg(QString::fromStdString(f.faceName).toHtmlEscaped())
                          .arg(f.height / 20.0);
      if (f.IsBold()) style += QStringLiteral(";font-weight:bold");
      if (f.Has(CFE_ITALIC)) style += QStringLiteral(";font-style:italic");
      if (f.IsUnderlined()) style += QStringLiteral(";text-decoration:underline");
      if (!f.Has(CFE_AUTOCOLOR))
        style += QStringLiteral(";color:#%1%2%3")
                     .arg(ColorRed(f.textColor), 2, 16, QLatin1Char('0'))
                     .arg(ColorGreen(f.textColor), 2, 16, QLatin1Char('0'))
                     .arg(ColorBlue(f.textColor), 2, 16, QLatin1Char('0'));
      QString span = QStringLiteral("<span style=\"%1\">%2</span>").arg(style, text);
      if (f.Has(CFE_SUPERSCRIPT)) span = QStringLiteral("<sup>%1</sup>").arg(span);
      if (f.Has(CFE_SUBSCRIPT)) span = QStringLiteral("<sub>%1</sub>").arg(span);
      if (!f.link.empty())
        span = QStringLiteral("<a href=\"%1\">%2</a>")
                   .arg(QString::fromStdString(f.link).toHtmlEscaped(), span);
      html += span;
    }
    html += QStringLiteral("</p>");
  }
  return html + QStringLiteral("</body></html>");
}

void TRichEditView::keyPressEvent(QKeyEvent* event) {
  uint16_t key = VirtualKey(event->key());
  const TShiftState shift = ShiftOf(event->modifiers());
  if (control_.OnKeyDown) control_.OnKeyDown(control_, key, shift);
  // Keys without a virtual code are 0 before the handler too, so only a code the handler cleared
  // ends handling here.
  if (key == 0 && VirtualKey(event->key()) != 0) return;  // the handler took the key
  const bool extend = event->modifiers() & Qt::ShiftModifier;
  // The caret is the end away from the anchor: when the selection starts at the anchor, the caret
  // is at its far end.
  const int caret = control_.SelStart() == anchor_ ? control_.SelStart() + control_.SelLength()
                                                   : control_.SelStart();
  const bool ctrl = event->modifiers() & Qt::ControlModifier;
  switch (event->key()) {
    // Whole characters (a surrogate pair, a letter with its combining marks), or words.
    case Qt::Key_Left:
      return MoveCaret(ctrl ? Word(caret, -1) : Character(caret, -1), extend);
    case Qt::Key_Right:
      return MoveCaret(ctrl ? Word(caret, 1) : Character(caret, 1), extend);
    case Qt::Key_Home:
    case Qt::Key_End: {
      // The caret's line (in a table row, the line of its cell), or the whole text with Ctrl.
      const TLine* line = LineOf(caret);
      const bool home = event->key() == Qt::Key_Home;
      // With Ctrl, or when no line holds the caret, it goes to the start or end of the whole text.
      if (ctrl || !line) return MoveCaret(home ? 0 : control_.GetTextLength(), extend);
      int32_t top = 0;
      const TLayoutLine& leaf = Leaf(line->layout, caret, top);
      return MoveCaret(int(home ? leaf.start : leaf.end), extend);
    }
    case Qt::Key_Up:
    case Qt::Key_Down: {
      const QRect r = CharRect(caret);
      // One pixel above the caret's top, or two below its bottom, hit-tests the neighbouring line
      // at the same x.
      const int y = event->key() == Qt::Key_Up ? r.top() - 1 : r.bottom() + 2;
      return MoveCaret(PositionAt(QPoint(r.left(), y)), extend);
    }
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
      // Paging scrolls the view and leaves the caret where it is.
      verticalScrollBar()->triggerAction(event->key() == Qt::Key_PageUp
                                             ? QAbstractSlider::SliderPageStepSub
                                             : QAbstractSlider::SliderPageStepAdd);
      return;
    default:
      break;
  }
  if (event->matches(QKeySequence::SelectAll)) {
    anchor_ = 0;
    control_.SelectAll();
    viewport()->update();
    return;
  }
  if (event->matches(QKeySequence::Copy)) return Copy();
  // A read-only control still allows the moves, select-all and copy above.
  if (control_.ReadOnly()) return;
  const bool redo =
      event->matches(QKeySequence::Redo) ||
      (ctrl && (event->key() == Qt::Key_Y ||
                (event->key() == Qt::Key_Z && (event->modifiers() & Qt::ShiftModifier))));
  if (redo || event->matches(QKeySequence::Undo)) return UndoStep(redo);
  if (event->matches(QKeySequence::Cut)) {
    if (control_.SelLength() == 0) return;
    Remember(false);
    Copy();
    control_.ReplaceSelW(u"");
    return TextChanged();
  }
  if (event->matches(QKeySequence::Paste)) {
    Remember(false);
    QString text = QApplication::clipboard()->text();
    // CR LF becomes CR, the control's paragraph break.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
    control_.ReplaceSelW(
        std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size())));
    return TextChanged();
  }
  if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) {
    if (control_.SelLength() == 0) {
      // The whole character before or after the caret (a pair of surrogates stays whole).
      const int at = control_.SelStart();
      const int to = Character(at, event->key() == Qt::Key_Backspace ? -1 : 1);
      // At the start or end of the text there is nothing to delete.
      if (to == at) return;
      control_.Select(std::min(at, to), std::abs(to - at));
    }
    Remember(false);
    control_.ReplaceSelW(u"");
    // The anchor follows the collapsed caret.
    anchor_ = control_.SelStart();
    return TextChanged();
  }
  QString typed = event->text();
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
    if (!control_.WantReturns) return;
    typed = QStringLiteral("\r");
  }
  if (event->key() == Qt::Key_Tab && !control_.WantTabs) return;
  std::u16string insert;
  for (QChar q : typed) {
    char16_t c = char16_t(q.unicode());
    // Control characters other than CR and tab are dropped. OnKeyPress may change the character,
    // and a character it sets to 0 is dropped.
    if (c < 0x20 && c != u'\r' && c != u'\t') continue;
    if (control_.OnKeyPress) control_.OnKeyPress(control_, c);
    if (c != 0) insert.push_back(c);
  }
  if (insert.empty()) return;
  // Marked as typing, so consecutive characters merge into one undo step.
  Remember(true);
  control_.ReplaceSelW(insert);
  anchor_ = control_.SelStart();
  TextChanged();
}

void TRichEditView::keyReleaseEvent(QKeyEvent* event) {
  uint16_t key = VirtualKey(event->key());
  if (control_.OnKeyUp) control_.OnKeyUp(control_, key, ShiftOf(event->modifiers()));
}

QMenu* TRichEditView::BuildContextMenu() {
  TPopupMenu* popup = control_.GetPopupMenu();
  // With no items, no menu is shown.
  if (!popup || popup->items.empty()) return nullptr;
  // Replaces and destroys the previous menu; this one stays alive while exec runs.
  menu_ = std::make_unique<QMenu>(this);
  for (const TPopupMenu::TItem& item : popup->items) {
    QAction* action =
        menu_->addAction(QString::fromUtf16(item.caption.data(), qsizetype(item.caption.size())));
    if (item.isDefault) {
      QFont bold = action->font();
      bold.setBold(true);
      action->setFont(bold);
    }
    // The handler is copied into the lambda, so it stays valid for as long as the action can fire.
    const std::function<void()> click = item.onClick;
    connect(action, &QAction::triggered, this, [click] {
      if (click) click();
    });
  }
  return menu_.get();
}

void TRichEditView::contextMenuEvent(QContextMenuEvent* event) {
  // A right click on an object selects it first, so its verbs are offered.
  const int at = PositionAt(event->pos());
  const std::u16string text = control_.GetTextW();
  // Selects only when the position holds the object placeholder character.
  if (at >= 0 && at < int(text.size()) && text[size_t(at)] == kObjectChar) control_.Select(at, 1);
  if (QMenu* menu = BuildContextMenu()) menu->exec(event->globalPos());
}

void TRichEditView::dragEnterEvent(QDragEnterEvent* event) {
  dragMoveEvent(event);
}

void TRichEditView::dragMoveEvent(QDragMoveEvent* event) {
  const QPoint p = event->position().toPoint();
  // By default only text dropped on an editable control is accepted; the OnDragOver handler can
  // change that answer.
  bool accept = !control_.ReadOnly() && event->mimeData()->hasText();
  if (control_.OnDragOver) control_.OnDragOver(control_, event->source(), p.x(), p.y(), accept);
  if (accept)
    event->acceptProposedAction();
  else
    event->ignore();
}

void TRichEditView::dropEvent(QDropEvent* event) {
  const QPoint p = event->position().toPoint();
  // A drop handler takes over the whole drop, and nothing is inserted here.
  if (control_.OnDragDrop) {
    control_.OnDragDrop(control_, event->source(), p.x(), p.y());
    event->acceptProposedAction();
    return;
  }
  if (control_.ReadOnly() || !event->mimeData()->hasText()) return;
  const QString text = event->mimeData()->text();
  // The text goes in at the drop point, replacing nothing.
  control_.Select(PositionAt(p), 0);
  control_.ReplaceSelW(
      std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size())));
  event->acceptProposedAction();
  TextChanged();
}
