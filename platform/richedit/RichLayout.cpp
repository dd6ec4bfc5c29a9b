#include "RichLayout.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <tuple>

#include "Encoding.h"
#include "FontService.h"
#include "RichPicture.h"

namespace {

// Size of sub- and superscript text, and how far it moves, as parts of the run's height.
constexpr double kScriptScale = 2.0 / 3.0;

int32_t Round(double v) {
  return int32_t(std::lround(v));
}

// The effective em height of a format in twips.
double EmHeight(const TRichCharFormat& f) {
  const double h = std::max(1, f.height);
  // Sub- and superscripts, and text raised or lowered, are smaller.
  return f.Has(CFE_SUBSCRIPT | CFE_SUPERSCRIPT) || f.offset != 0 ? h * kScriptScale : h;
}

uint8_t StyleOf(const TRichCharFormat& f) {
  return uint8_t((f.IsBold() ? fsBold : 0) | (f.Has(CFE_ITALIC) ? fsItalic : 0));
}

// Fonts of the formats met during one layout, by face, style and size.
class TFontCache {
 public:
  const TFont& Get(const TRichCharFormat& f) {
    const auto key = std::make_tuple(f.faceName, StyleOf(f), EmHeight(f));
    auto it = fonts_.find(key);
    if (it == fonts_.end())
      it = fonts_
               .emplace(key, std::make_unique<TFont>(TFontService::Instance().CreateFont(
                                 f.faceName, StyleOf(f), EmHeight(f))))
               .first;
    return *it->second;
  }

 private:
  std::map<std::tuple<std::string, uint8_t, double>, std::unique_ptr<TFont>> fonts_;
};

// Raised above the baseline by this much (negative: below).
double Rise(const TRichCharFormat& f) {
  double rise = f.offset;
  if (f.Has(CFE_SUPERSCRIPT)) rise += f.height / 3.0;
  if (f.Has(CFE_SUBSCRIPT)) rise -= f.height / 6.0;
  return rise;
}

// One unit of the paragraph as the line breaker sees it.
struct TItem {
  enum Kind { Char, Space, Tab, Break, Object, Marker } kind = Char;
  size_t pos = 0;  // offset in the paragraph
  char16_t unit = 0;
  const TRichCharFormat* format = nullptr;
  double width = 0;
  int32_t object = -1;
};

bool BreaksAfter(char16_t c) {
  return c == u'-' || c == u'\u2013' || c == u'\u2014';
}

double NextTab(const TRichDocument& doc, const TRichParaFormat& pf, double x) {
  for (int32_t tab : pf.tabs)
    if (tab > x + 0.5) return tab;
  // A hanging indent is a tab stop of its own.
  if (pf.firstIndent < 0 && pf.leftIndent > x + 0.5) return pf.leftIndent;
  const double step = doc.DefaultTab();
  return (std::floor((x + 0.5) / step) + 1) * step;
}

}  // namespace

namespace {

// Upper case of the letters small capitals show smaller: Latin, Greek and Cyrillic.
char16_t UpperOf(char16_t c) {
  if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) return char16_t(c - 32);
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return char16_t(c - 32);
  if (c >= 0x430 && c <= 0x44F) return char16_t(c - 32);
  if (c >= 0x450 && c <= 0x45F) return char16_t(c - 80);
  return c;
}

// The format small capitals draw their lower-case letters in.
TRichCharFormat SmallCapsFormat(const TRichCharFormat& f) {
  TRichCharFormat small = f;
  small.height = std::max(1, f.height * 4 / 5);
  small.Set(CFE_SMALLCAPS, false);
  return small;
}

// The units of a paragraph from an offset on, made as the line breaker asks for them, so a
// page that needs a few lines of a long paragraph measures only those.
class TItemSource {
 public:
  TItemSource(const TRichDocument& doc, const TRichParagraph& para, size_t from, TFontCache& fonts)
      : doc_(doc), para_(para), fonts_(fonts) {
    const TRichParaFormat& pf = para.format;
    if (from == 0 && pf.marker.numbering != PFN_NONE && !pf.marker.text.empty()) {
      const TFont& font = fonts.Get(pf.marker.format);
      for (char16_t c : pf.marker.text)
        items_.push_back(TItem{TItem::Marker, 0, c, &pf.marker.format, font.CharWidth(c), -1});
      items_.push_back(TItem{TItem::Tab, 0, u'\t', &pf.marker.format, 0, -1});
    }
    markerItems_ = items_.size();
    // The run holding the offset.
    size_t offset = 0;
    while (run_ < para.runs.size() && offset + para.runs[run_].text.size() <= from) {
      offset += para.runs[run_].text.size();
      ++run_;
    }
    unit_ = from - offset;
    offset_ = from;
  }

  size_t MarkerItems() const { return markerItems_; }
  // Whether item i exists, making items up to it.
  bool Have(size_t i) {
    while (items_.size() <= i && run_ < para_.runs.size()) MakeNext();
    return i < items_.size();
  }
  TItem& operator[](size_t i) { return items_[i]; }

 private:
  void MakeNext() {
    const TRichRun& run = para_.runs[run_];
    if (unit_ >= run.text.size()) {
      ++run_;
      unit_ = 0;
      return;
    }
    if (font_run_ != run_) {
      font_ = &fonts_.Get(run.format);
      small_.reset();
      if (run.format.Has(CFE_SMALLCAPS)) {
        smallFormat_ = SmallCapsFormat(run.format);
        small_ = &fonts_.Get(smallFormat_);
      }
      font_run_ = run_;
    }
    const size_t i = unit_;
    const char16_t c = run.text[i];
    TItem item{TItem::Char, offset_, c, &run.format, 0, -1};
    if (run.object >= 0) {
      item.kind = TItem::Object;
      item.object = run.object;
      if (size_t(run.object) < doc_.Objects().size())
        item.width = doc_.Objects()[size_t(run.object)].widthTwips;
    } else if (c == u'\t') {
      item.kind = TItem::Tab;
    } else if (c == kLineBreakChar) {
      item.kind = TItem::Break;
    } else if (run.format.Has(CFE_HIDDEN) ||
               (c >= 0xDC00 && c < 0xE000 && i > 0 && run.text[i - 1] >= 0xD800 &&
                run.text[i - 1] < 0xDC00)) {
      item.width = 0;  // hidden text, or the second half of a pair measured with the first
    } else {
      char32_t code = c;
      if (c >= 0xD800 && c < 0xDC00 && i + 1 < run.text.size() && run.text[i + 1] >= 0xDC00 &&
          run.text[i + 1] < 0xE000)
        code = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (run.text[i + 1] - 0xDC00);
      const TFont* font = font_;
      if (small_ && UpperOf(c) != c) {
        code = UpperOf(c);
        font = *small_;
      }
      item.width = font->CharWidth(code) + run.format.spacing;
      if (c == u' ' || c == u'\u3000') item.kind = TItem::Space;
    }
    items_.push_back(item);
    ++unit_;
    ++offset_;
  }

  const TRichDocument& doc_;
  const TRichParagraph& para_;
  TFontCache& fonts_;
  std::vector<TItem> items_;
  size_t markerItems_ = 0;
  size_t run_ = 0, unit_ = 0, offset_ = 0;
  size_t font_run_ = size_t(-1);
  const TFont* font_ = nullptr;
  std::optional<const TFont*> small_;
  TRichCharFormat smallFormat_;
};

// Where the text of cell k of a row starts and ends.
double CellLeft(const TRichParaFormat& pf, size_t k) {
  const double edge = k == 0 ? pf.rowLeft : pf.cells[std::min(k, pf.cells.size()) - 1].right;
  return std::max(0.0, edge + pf.cellGap);
}
double CellRight(const TRichParaFormat& pf, size_t k) {
  if (k >= pf.cells.size()) return CellLeft(pf, k);
  return std::max(CellLeft(pf, k), double(pf.cells[k].right - pf.cellGap));
}

}  // namespace

std::vector<TLayoutLine> LayoutParagraph(const TRichDocument& doc, size_t paragraph,
                                         int32_t width, size_t from, int32_t maxHeight) {
  static thread_local TFontCache fonts;
  const TRichParagraph& para = doc.Paragraphs().at(paragraph);
  const TRichParaFormat& pf = para.format;
  const size_t base = doc.PositionOf(paragraph);
  from = std::min(from, para.Length());
  const bool row = !pf.cells.empty();

  TItemSource items(doc, para, from, fonts);
  const size_t markerItems = items.MarkerItems();

  // A row's cells never wrap: each holds its text on the row's line.
  const double right = row ? 1e12 : std::max<double>(width - pf.rightIndent, 1);
  std::vector<TLayoutLine> lines;
  size_t i = 0;
  bool first = from == 0;
  int32_t top = 0;
  do {
    TLayoutLine line;
    line.paragraph = paragraph;
    const double startX = row     ? CellLeft(pf, 0)
                          : first ? std::max(0, pf.leftIndent + pf.firstIndent)
                                  : std::max(0, pf.leftIndent);
    double x = startX;
    const size_t begin = i;
    size_t breakAt = 0;  // items before this index may end the line (0: none yet)
    size_t endAt = size_t(-1);
    bool forced = false;
    size_t cell = 0;
    auto tabWidth = [&](double at) {
      if (!row) return std::max(0.0, NextTab(doc, pf, at) - at);
      ++cell;
      return std::max(0.0, CellLeft(pf, cell) - at);
    };
    for (; items.Have(i); ++i) {
      TItem& item = items[i];
      if (item.kind == TItem::Break) {
        endAt = i + 1;
        forced = true;
        break;
      }
      if (item.kind == TItem::Tab) item.width = tabWidth(x);
      if (item.kind == TItem::Space) {
        x += item.width;
        breakAt = i + 1;
        continue;
      }
      const bool inMarker = i < markerItems;
      if (x + item.width > right && i > begin && !inMarker && !(first && i == markerItems)) {
        endAt = breakAt > begin ? breakAt : i;
        break;
      }
      x += item.width;
      if (item.kind == TItem::Tab || (item.kind == TItem::Char && BreaksAfter(item.unit)))
        breakAt = i + 1;
    }
    if (endAt != size_t(-1)) i = endAt;
    if (i == begin && items.Have(i)) ++i;  // never an empty line inside the text
    items.Have(i);

    // Place the pieces; measure the line.
    double ascent = 0, descent = 0, content = startX;
    x = startX;
    cell = 0;
    size_t spaces = 0, trailingStart = i;
    while (trailingStart > begin && items[trailingStart - 1].kind == TItem::Space) --trailingStart;
    for (size_t k = begin; k < i; ++k) {
      TItem& item = items[k];
      if (item.kind == TItem::Tab) item.width = tabWidth(x);
      const TFont& font = fonts.Get(*item.format);
      const double rise = Rise(*item.format);
      if (item.kind == TItem::Object) {
        ascent = std::max(ascent, rise + (size_t(item.object) < doc.Objects().size()
                                              ? doc.Objects()[size_t(item.object)].heightTwips
                                              : 0));
      } else if (item.kind != TItem::Break) {
        ascent = std::max(ascent, font.Ascent() + rise);
        descent = std::max(descent, font.Descent() - rise);
      }
      TLayoutPiece::Kind kind = item.kind == TItem::Tab      ? TLayoutPiece::Tab
                                : item.kind == TItem::Object ? TLayoutPiece::Object
                                : item.kind == TItem::Marker ? TLayoutPiece::Marker
                                                             : TLayoutPiece::Text;
      const bool join = !line.pieces.empty() && kind == TLayoutPiece::Text &&
                        line.pieces.back().kind == TLayoutPiece::Text &&
                        line.pieces.back().format == item.format;
      const bool joinMarker = !line.pieces.empty() && kind == TLayoutPiece::Marker &&
                              line.pieces.back().kind == TLayoutPiece::Marker;
      if (!join && !joinMarker) {
        TLayoutPiece piece;
        piece.kind = kind;
        piece.start = k < markerItems ? 0 : base + item.pos;
        piece.format = item.format;
        piece.x = x;
        piece.object = item.object;
        line.pieces.push_back(std::move(piece));
      }
      TLayoutPiece& piece = line.pieces.back();
      if (kind == TLayoutPiece::Text || kind == TLayoutPiece::Marker) {
        if (item.kind != TItem::Break) {
          piece.text.push_back(item.unit);
          piece.advances.push_back(item.width);
        }
      }
      piece.width += item.width;
      if (item.kind == TItem::Space && k < trailingStart) ++spaces;
      x += item.width;
      if (k < trailingStart) content = x;
    }
    if (ascent == 0 && descent == 0) {
      // An empty line takes its height from the paragraph mark.
      const TFont& font = fonts.Get(para.markFormat);
      ascent = font.Ascent();
      descent = font.Descent();
    }
    line.width = content - startX;

    const bool lastOfParagraph = !items.Have(i);
    if (row) {
      // Each cell aligns its own text between its edges.
      size_t c = 0, firstPiece = 0;
      auto alignCell = [&](size_t endPiece) {
        if (c >= pf.cells.size() || firstPiece >= endPiece) return;
        double a = 1e300, b = -1e300;
        for (size_t n = firstPiece; n < endPiece; ++n) {
          a = std::min(a, line.pieces[n].x);
          b = std::max(b, line.pieces[n].x + line.pieces[n].width);
        }
        const double l = CellLeft(pf, c), r = CellRight(pf, c);
        double move = 0;
        if (pf.cells[c].alignment == PFA_RIGHT) move = r - b;
        if (pf.cells[c].alignment == PFA_CENTER) move = (l + r) / 2 - (a + b) / 2;
        move = std::max(move, l - a);
        for (size_t n = firstPiece; n < endPiece; ++n) line.pieces[n].x += move;
      };
      for (size_t n = 0; n < line.pieces.size(); ++n) {
        if (line.pieces[n].kind != TLayoutPiece::Tab) continue;
        alignCell(n);
        ++c;
        firstPiece = n + 1;
      }
      alignCell(line.pieces.size());
    } else {
      // Alignment moves the whole line; justification widens the spaces between words.
      double shift = 0;
      const double room = right - content;
      if (pf.alignment == PFA_RIGHT) shift = room;
      if (pf.alignment == PFA_CENTER) shift = room / 2;
      if (shift < 0) shift = 0;
      if (pf.alignment == PFA_JUSTIFY && !lastOfParagraph && !forced && spaces > 0 && room > 0) {
        const double extra = room / double(spaces);
        const size_t contentEnd =
            base + (items.Have(trailingStart) ? items[trailingStart].pos : para.Length());
        double moved = 0;
        for (TLayoutPiece& piece : line.pieces) {
          piece.x += moved;
          for (size_t u = 0; u < piece.text.size(); ++u) {
            if (piece.kind == TLayoutPiece::Text && piece.text[u] == u' ' &&
                piece.start + u < contentEnd) {
              piece.advances[u] += extra;
              piece.width += extra;
              moved += extra;
            }
          }
        }
        line.width += moved;
      }
      for (TLayoutPiece& piece : line.pieces) piece.x += shift;
    }

    line.start = first ? base : base + items[begin].pos;
    line.end = items.Have(i) ? base + items[i].pos : base + para.Length();
    line.next = items.Have(i) ? line.end : base + para.Length() + 1;
    line.ascent = Round(ascent);
    line.height = Round(ascent) + Round(descent);
    // Line spacing: exactly, at least, or a multiple of the single line; the text keeps its
    // place at the line's top, the room it gains or loses is below it.
    if (pf.lineSpacing != 0) {
      const int32_t single = line.height;
      int32_t target = single;
      if (pf.lineMultiple) {
        if (pf.lineSpacing > 0) target = int32_t(int64_t(single) * pf.lineSpacing / 240);
      } else if (pf.lineSpacing < 0) {
        target = -pf.lineSpacing;
        line.ascent = int32_t(int64_t(line.ascent) * target / std::max(1, single));
      } else {
        target = std::max(single, pf.lineSpacing);
      }
      line.height = std::max(1, target);
    }
    if (first && pf.spaceBefore > 0) {
      line.spaceBefore = pf.spaceBefore;
      line.ascent += pf.spaceBefore;
      line.height += pf.spaceBefore;
    }
    if (lastOfParagraph) line.height += pf.spaceAfter;
    line.top = top;
    top += line.height;
    lines.push_back(std::move(line));
    first = false;
    // Enough for the caller: the line that does not fit is the last one made.
    if (top > maxHeight) break;
  } while (items.Have(i));
  return lines;
}

namespace {

void DrawLine(const TRichDocument& doc, TCanvas& canvas, const TLayoutLine& line, int32_t left,
              int32_t top) {
  const int32_t baseline = top + line.ascent;
  for (const TLayoutPiece& piece : line.pieces) {
    if (piece.kind == TLayoutPiece::Object) {
      // Objects stand on the baseline.
      if (size_t(piece.object) >= doc.Objects().size()) continue;
      const TRichObject& object = doc.Objects()[size_t(piece.object)];
      const int32_t x = Round(left + piece.x);
      const int32_t bottom = baseline - (piece.format ? Round(Rise(*piece.format)) : 0);
      DrawObject(canvas, object,
                 TRect{x, bottom - object.heightTwips, x + object.widthTwips, bottom});
      continue;
    }
    if (piece.kind == TLayoutPiece::Tab || piece.text.empty()) continue;
    const TRichCharFormat& f = *piece.format;
    if (f.Has(CFE_HIDDEN)) continue;
    // Positions rounded once from the exact running sum, so rounding never drifts.
    std::vector<int32_t> dx(piece.text.size());
    double at = left + piece.x;
    const int32_t x0 = Round(at);
    int32_t previous = x0;
    for (size_t u = 0; u < piece.text.size(); ++u) {
      at += piece.advances[u];
      const int32_t next = Round(at);
      dx[u] = next - previous;
      previous = next;
    }
    if (!f.Has(CFE_AUTOBACKCOLOR)) {
      TLogBrush brush;
      brush.color = f.backColor;
      canvas.FillRect(TRect{x0, top + line.spaceBefore, previous, top + line.height}, brush);
    }
    TLogFont font;
    font.height = -std::max(1, Round(EmHeight(f)));
    font.weight = f.IsBold() ? FW_BOLD : FW_NORMAL;
    font.italic = f.Has(CFE_ITALIC);
    font.underline = f.IsUnderlined() || f.Has(CFE_LINK);
    font.strikeOut = f.Has(CFE_STRIKEOUT);
    font.charSet = f.charSet;
    font.pitchAndFamily = f.pitchAndFamily;
    font.faceName = Utf8ToUtf16(f.faceName).substr(0, 31);
    canvas.SetFont(font);
    canvas.SetTextColor(f.Has(CFE_AUTOCOLOR) ? 0 : f.textColor);
    // Soft hyphens and other invisible units draw as nothing, with their zero advance.
    std::u16string text = piece.text;
    if (f.Has(CFE_ALLCAPS) || f.Has(CFE_SMALLCAPS)) {
      for (char16_t& c : text) c = UpperOf(c);
    }
    const int32_t y = baseline - Round(Rise(f));
    if (!f.Has(CFE_SMALLCAPS)) {
      canvas.ExtTextOut(x0, y, 0, nullptr, text, dx);
      continue;
    }
    // Small capitals: the lower-case letters as smaller capitals, in stretches of one size.
    TLogFont small = font;
    small.height = -std::max(1, Round(EmHeight(SmallCapsFormat(f))));
    int32_t x = x0;
    for (size_t u = 0; u < text.size();) {
      const bool lower = text[u] != piece.text[u];
      size_t v = u;
      int32_t width = 0;
      while (v < text.size() && (text[v] != piece.text[v]) == lower) width += dx[v++];
      canvas.SetFont(lower ? small : font);
      canvas.ExtTextOut(x, y, 0, nullptr, text.substr(u, v - u),
                        std::vector<int32_t>(dx.begin() + std::ptrdiff_t(u),
                                             dx.begin() + std::ptrdiff_t(v)));
      x += width;
      u = v;
    }
  }
  // A table row: the borders its cells ask for, around the line.
  const TRichParaFormat& pf = doc.Paragraphs()[line.paragraph].format;
  if (!pf.cells.empty()) {
    constexpr int32_t kRule = 15;  // twips: one pixel of a screen, half a point
    TLogBrush black;
    black.color = 0;
    const int32_t y0 = top + line.spaceBefore, y1 = top + line.height;
    int32_t l = left + pf.rowLeft;
    for (const TRichCell& cell : pf.cells) {
      const int32_t r = left + cell.right;
      if (cell.borders & kBorderLeft) canvas.FillRect(TRect{l, y0, l + kRule, y1}, black);
      if (cell.borders & kBorderRight) canvas.FillRect(TRect{r - kRule, y0, r, y1}, black);
      if (cell.borders & kBorderTop) canvas.FillRect(TRect{l, y0, r, y0 + kRule}, black);
      if (cell.borders & kBorderBottom) canvas.FillRect(TRect{l, y1 - kRule, r, y1}, black);
      l = r;
    }
  }
}

}  // namespace

int32_t FormatRange(const TRichDocument& doc, TFormatRange& fr, bool render, TLayoutCache* cache) {
  const int32_t length = int32_t(doc.Length());
  int32_t cpMin = std::clamp(fr.cpMin, 0, length);
  const int32_t cpMax = fr.cpMax < 0 ? length : std::clamp(fr.cpMax, cpMin, length);
  const int32_t width = fr.rc.Right - fr.rc.Left;
  if (cpMin >= length) {
    // Nothing left to lay out (an empty text lays out nothing).
    fr.rc.Bottom = fr.rc.Top;
    return length;
  }
  int32_t y = fr.rc.Top;
  int32_t next = cpMin;

  bool saved = false;
  if (render && fr.canvas) {
    TCanvas& c = *fr.canvas;
    c.SaveDC();
    saved = true;
    // Twips to device units at the device's own resolution.
    c.SetMapMode(MM_ANISOTROPIC);
    c.SetWindowOrg(0, 0);
    c.SetWindowExt(1440, 1440);
    c.SetViewportOrg(0, 0);
    c.SetViewportExt(c.Device().dpiX, c.Device().dpiY);
    c.SetBkMode(TRANSPARENT);
    c.SetTextAlign(TA_LEFT | TA_BASELINE);
  }

  // Lines come from the cache while it holds them (a measure and the drawing after it lay the
  // text out once), then from the layout, which starts inside the paragraph at the position.
  TLayoutCache local;
  TLayoutCache& lines = cache ? *cache : local;
  if (lines.stamp != doc.Stamp() || lines.width != width) {
    lines.lines.clear();
    lines.stamp = doc.Stamp();
    lines.width = width;
  }
  // Lines before the start are not wanted again: pages only move on.
  auto it = std::lower_bound(lines.lines.begin(), lines.lines.end(), size_t(cpMin),
                             [](const TLayoutLine& l, size_t at) { return l.start < at; });
  if (it == lines.lines.end() || it->start != size_t(cpMin)) it = lines.lines.end();
  lines.lines.erase(lines.lines.begin(), it);

  const int32_t bottom = fr.rc.Bottom;
  size_t at = size_t(cpMin);
  for (size_t index = 0;; ++index) {
    if (index == lines.lines.size()) {
      if (at >= size_t(length) + 1 || int32_t(at) > length) break;
      const TRichDocument::TPos pos = doc.Locate(at);
      if (pos.paragraph >= doc.Paragraphs().size()) break;
      std::vector<TLayoutLine> more =
          LayoutParagraph(doc, pos.paragraph, width, pos.offset, std::max(0, bottom - y));
      if (more.empty()) break;
      for (TLayoutLine& l : more) lines.lines.push_back(std::move(l));
    }
    const TLayoutLine& line = lines.lines[index];
    if (int32_t(line.start) >= cpMax && cpMax < length) break;
    if (y + line.height > bottom) break;
    if (render && fr.canvas) DrawLine(doc, *fr.canvas, line, fr.rc.Left, y);
    y += line.height;
    next = int32_t(std::min<size_t>(line.next, size_t(length)));
    at = line.next;
    if (int32_t(at) > length) break;
  }
  if (saved) fr.canvas->RestoreDC(-1);
  fr.rc.Bottom = y;
  return next;
}

int32_t TextHeight(const TRichDocument& doc, int32_t width) {
  int32_t height = 0;
  for (size_t p = 0; p < doc.Paragraphs().size(); ++p)
    for (const TLayoutLine& line : LayoutParagraph(doc, p, width)) height += line.height;
  return height;
}
