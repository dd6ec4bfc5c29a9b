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
#include "Shaper.h"

namespace {

// Size of sub- and superscript text, and how far it moves, as parts of the run's height.
constexpr double kScriptScale = 2.0 / 3.0;

int32_t Round(double v) {
  return int32_t(std::lround(v));
}

// The effective em height of a format in twips.
double EmHeight(const TRichCharFormat& f) {
  const double h = std::max(1, f.height);
  // Sub- and superscripts are smaller; text raised or lowered (\up, \dn) keeps its size.
  return f.Has(CFE_SUBSCRIPT | CFE_SUPERSCRIPT) ? h * kScriptScale : h;
}

uint8_t StyleOf(const TRichCharFormat& f) {
  return uint8_t((f.IsBold() ? fsBold : 0) | (f.Has(CFE_ITALIC) ? fsItalic : 0));
}

// Fonts of the formats met during one layout, by face, style, charset and size; looked up
// without copying the face's name.
class TFontCache {
 public:
  const TFont& Get(const TRichCharFormat& f) {
    const uint8_t style = StyleOf(f);
    const double em = EmHeight(f);
    // The units of a run, and runs of one format, ask for the same font one after another.
    if (last_ && style == lastStyle_ && em == lastEm_ && f.charSet == lastCharset_ &&
        f.faceName == lastFace_)
      return *last_;
    const uint8_t charset = TFontService::MatchCharset(f.faceName, f.charSet);
    const TKeyView key{f.faceName, style, charset, em};
    auto it = fonts_.find(key);
    if (it == fonts_.end())
      it = fonts_
               .emplace(TKey{f.faceName, style, charset, em},
                        std::make_unique<TFont>(
                            TFontService::Instance().CreateFont(f.faceName, style, em, charset)))
               .first;
    last_ = it->second.get();
    lastFace_ = f.faceName;
    lastStyle_ = style;
    lastCharset_ = f.charSet;
    lastEm_ = em;
    return *last_;
  }

 private:
  const TFont* last_ = nullptr;  // the answer for the key below
  std::string lastFace_;
  uint8_t lastStyle_ = 0, lastCharset_ = 0;
  double lastEm_ = 0;

  struct TKeyView {
    std::string_view face;
    uint8_t style, charset;
    double em;
  };
  struct TKey {
    std::string face;
    uint8_t style, charset;
    double em;
    operator TKeyView() const { return {face, style, charset, em}; }
  };
  struct TLess {
    using is_transparent = void;
    static auto Tie(const TKeyView& k) { return std::tie(k.face, k.style, k.charset, k.em); }
    bool operator()(const TKeyView& a, const TKeyView& b) const { return Tie(a) < Tie(b); }
  };
  std::map<TKey, std::unique_ptr<TFont>, TLess> fonts_;
};

// The fonts of the layout and of what the drawing measures, kept for the thread.
TFontCache& LayoutFonts() {
  static thread_local TFontCache fonts;
  return fonts;
}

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
  uint8_t leader = kLeaderNone;  // a tab's
  bool rightToLeft = false;      // of a run holding right-to-left characters
};

constexpr char16_t kSoftHyphen = u'\u00AD';

bool BreaksAfter(char16_t c) {
  return c == u'-' || c == u'\u2013' || c == u'\u2014' || c == kSoftHyphen;
}

struct TTabStop {
  double at = 0;
  uint8_t kind = kTabLeft, leader = kLeaderNone;
};

TTabStop NextTab(const TRichDocument& doc, const TRichParaFormat& pf, double x) {
  for (size_t t = 0; t < pf.tabs.size(); ++t)
    if (pf.tabs[t] > x + 0.5) {
      const uint8_t kind = t < pf.tabKinds.size() ? pf.tabKinds[t] : 0;
      return TTabStop{double(pf.tabs[t]), uint8_t(kind & 15), uint8_t(kind >> 4)};
    }
  // A hanging indent is a tab stop of its own.
  if (pf.firstIndent < 0 && pf.leftIndent > x + 0.5) return TTabStop{double(pf.leftIndent)};
  const double step = doc.DefaultTab();
  return TTabStop{(std::floor((x + 0.5) / step) + 1) * step};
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
  TItemSource(const TRichDocument& doc, size_t paragraph, size_t from, TFontCache& fonts)
      : doc_(doc), para_(doc.Paragraphs()[paragraph]), fonts_(fonts) {
    const TRichParagraph& para = para_;
    const TRichParaFormat& pf = para.format;
    if (from == 0 && pf.marker.numbering != PFN_NONE && !pf.marker.text.empty()) {
      const TFont& font = fonts.Get(pf.marker.format);
      for (char16_t c : pf.marker.text)
        items_.push_back(TItem{TItem::Marker, 0, c, &pf.marker.format, font.CharWidth(c), -1});
      items_.push_back(TItem{TItem::Tab, 0, u'\t', &pf.marker.format, 0, -1});
    }
    markerItems_ = items_.size();
    // The run holding the offset.
    const std::vector<size_t>& ends = doc.RunEnds(paragraph);
    run_ = size_t(std::upper_bound(ends.begin(), ends.end(), from) - ends.begin());
    unit_ = from - (run_ > 0 ? ends[run_ - 1] : 0);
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
      if (run.format->Has(CFE_SMALLCAPS)) {
        smallFormat_ = SmallCapsFormat(run.format);
        small_ = &fonts_.Get(smallFormat_);
      }
      font_run_ = run_;
      // Text that is reordered or shaped is measured by its shaped clusters, as it is drawn.
      shaped_.clear();
      const bool complex = run.object < 0 && NeedsShaping(run.text);
      if (complex && !run.format->Has(CFE_SMALLCAPS) && !run.format->Has(CFE_ALLCAPS))
        shaped_ = font_->UnitAdvances(run.text);
      // Only text of a run with right-to-left characters can change a line's visual order.
      rightToLeft_ = complex && HasRightToLeft(run.text);
    }
    const size_t i = unit_;
    const char16_t c = run.text[i];
    TItem item{TItem::Char, offset_, c, &run.format.get(), 0, -1};
    item.rightToLeft = rightToLeft_;
    if (run.object >= 0) {
      item.kind = TItem::Object;
      item.object = run.object;
      if (size_t(run.object) < doc_.Objects().size())
        item.width = doc_.Objects()[size_t(run.object)].widthTwips;
    } else if (c == u'\t') {
      item.kind = TItem::Tab;
    } else if (c == kLineBreakChar) {
      item.kind = TItem::Break;
    } else if (run.format->Has(CFE_HIDDEN) ||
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
      } else if (run.format->Has(CFE_ALLCAPS)) {
        code = UpperOf(c);  // measured as drawn
      }
      // A soft hyphen shows only where a line breaks at it.
      const double own = shaped_.empty() ? font->CharWidth(code) : shaped_[i];
      item.width = c == kSoftHyphen ? 0 : own + run.format->spacing;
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
  std::vector<double> shaped_;  // the run's shaped advances per unit, when it needs shaping
  bool rightToLeft_ = false;    // the run holds right-to-left characters
};

// Puts the pieces of a line, laid out left to right in logical order, into their visual order by
// the bidi levels of the whole line, so that runs of different formats inside right-to-left text
// follow each other from the right. A piece spanning several levels is split at the changes. The
// line keeps its place: in a right-to-left line the spaces at its logical end go to the left, out
// of the measured width, as the alignment assumed.
void OrderVisually(TLayoutLine& line, bool rtl) {
  if (line.pieces.empty()) return;
  std::u16string text;
  for (const TLayoutPiece& piece : line.pieces) {
    if (piece.kind == TLayoutPiece::Text || piece.kind == TLayoutPiece::Marker)
      text += piece.text;
    else  // a tab separates segments; an object is a neutral character
      text.push_back(piece.kind == TLayoutPiece::Tab ? u'\t' : u'\uFFFC');
  }
  const std::vector<uint8_t> levels = BidiLevels(text, rtl);
  if (!rtl && std::all_of(levels.begin(), levels.end(), [](uint8_t l) { return l == 0; })) return;

  const double left = line.pieces.front().x;
  double total = 0;
  std::vector<TLayoutPiece> split;
  std::vector<uint8_t> pieceLevels;
  size_t at = 0;
  for (TLayoutPiece& piece : line.pieces) {
    total += piece.width;
    const bool hasText = piece.kind == TLayoutPiece::Text || piece.kind == TLayoutPiece::Marker;
    if (hasText && piece.text.empty()) {
      // An empty piece (a line break in a format of its own) has no character and no level:
      // it keeps to the text before it, or at the line's start to the text after it.
      piece.rtl = false;
      pieceLevels.push_back(at > 0           ? levels[at - 1]
                            : levels.empty() ? uint8_t(rtl ? 1 : 0)
                                             : levels[0]);
      split.push_back(std::move(piece));
      continue;
    }
    if (!hasText || piece.text.size() == 1) {
      piece.rtl = hasText && (levels[at] & 1);
      pieceLevels.push_back(levels[at]);
      ++at;
      split.push_back(std::move(piece));
      continue;
    }
    for (size_t u = 0; u < piece.text.size();) {
      size_t v = u + 1;
      while (v < piece.text.size() && levels[at + v] == levels[at + u]) ++v;
      TLayoutPiece part;
      part.kind = piece.kind;
      part.start = piece.kind == TLayoutPiece::Marker ? piece.start : piece.start + u;
      part.format = piece.format;
      part.text = piece.text.substr(u, v - u);
      part.advances.assign(piece.advances.begin() + std::ptrdiff_t(u),
                           piece.advances.begin() + std::ptrdiff_t(v));
      for (double a : part.advances) part.width += a;
      if (u == 0 && v == piece.text.size()) part.width = piece.width;
      part.rtl = levels[at + u] & 1;
      pieceLevels.push_back(levels[at + u]);
      split.push_back(std::move(part));
      u = v;
    }
    at += piece.text.size();
  }

  const std::vector<size_t> order = VisualOrder(pieceLevels);
  double x = rtl ? left - std::max(0.0, total - line.width) : left;
  line.pieces.clear();
  for (size_t k : order) {
    split[k].x = x;
    x += split[k].width;
    line.pieces.push_back(std::move(split[k]));
  }
}

// The lines of one paragraph's text (a paragraph of a cell: in its cell's width).
std::vector<TLayoutLine> LayoutText(const TRichDocument& doc, size_t paragraph, int32_t width,
                                    size_t from, int32_t maxHeight, TFontCache& fonts) {
  const TRichParagraph& para = doc.Paragraphs().at(paragraph);
  const TRichParaFormat& pf = para.format;
  const size_t base = doc.PositionOf(paragraph);
  const size_t paraLength = doc.ParagraphLength(paragraph);
  from = std::min(from, paraLength);

  TItemSource items(doc, paragraph, from, fonts);
  const size_t markerItems = items.MarkerItems();

  const double right = std::max<double>(width - pf.rightIndent, 1);
  std::vector<TLayoutLine> lines;
  size_t i = 0;
  bool first = from == 0;
  int32_t top = 0;
  do {
    TLayoutLine line;
    line.paragraph = paragraph;
    const double startX =
        first ? std::max(0, pf.leftIndent + pf.firstIndent) : std::max(0, pf.leftIndent);
    double x = startX;
    const size_t begin = i;
    size_t breakAt = 0;  // items before this index may end the line (0: none yet)
    size_t endAt = size_t(-1);
    bool forced = false;
    // A tab reaches the next stop, less the text after it that a right, centred or decimal
    // stop puts before the stop (up to the next tab, or the decimal point).
    auto tabWidth = [&](double at, size_t k) {
      const TTabStop stop = NextTab(doc, pf, at);
      double before = 0;
      if (stop.kind != kTabLeft) {
        for (size_t j = k + 1; j - k < 4096 && items.Have(j); ++j) {
          const TItem& next = items[j];
          if (next.kind == TItem::Tab || next.kind == TItem::Break) break;
          if (stop.kind == kTabDecimal && next.kind == TItem::Char && next.unit == u'.') break;
          before += next.width;
        }
        if (stop.kind == kTabCenter) before /= 2;
      }
      items[k].leader = stop.leader;
      return std::max(0.0, stop.at - at - before);
    };
    for (; items.Have(i); ++i) {
      if (items[i].kind == TItem::Tab) {
        const double w = tabWidth(x, i);
        items[i].width = w;
      }
      TItem& item = items[i];
      if (item.kind == TItem::Break) {
        endAt = i + 1;
        forced = true;
        break;
      }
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
    size_t spaces = 0, trailingStart = i;
    bool rightToLeft = false;
    while (trailingStart > begin && items[trailingStart - 1].kind == TItem::Space) --trailingStart;
    for (size_t k = begin; k < i; ++k) {
      if (items[k].kind == TItem::Tab) {
        const double w = tabWidth(x, k);
        items[k].width = w;
      }
      TItem& item = items[k];
      rightToLeft |= item.rightToLeft;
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
        piece.leader = item.leader;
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
    // A line broken at a soft hyphen shows it as a hyphen.
    if (i > begin && items.Have(i) && items[i - 1].unit == kSoftHyphen &&
        items[i - 1].kind == TItem::Char && !line.pieces.empty() &&
        line.pieces.back().kind == TLayoutPiece::Text && !line.pieces.back().text.empty() &&
        line.pieces.back().text.back() == kSoftHyphen) {
      TLayoutPiece& last = line.pieces.back();
      const double w = fonts.Get(*last.format).CharWidth(u'-');
      last.text.back() = u'-';
      last.advances.back() = w;
      last.width += w;
      content = std::max(content, last.x + last.width);
    }
    line.width = content - startX;

    const bool lastOfParagraph = !items.Have(i);
    {
      // Alignment moves the whole line; justification widens the spaces between words.
      double shift = 0;
      const double room = right - content;
      if (pf.alignment == PFA_RIGHT) shift = room;
      if (pf.alignment == PFA_CENTER) shift = room / 2;
      if (shift < 0) shift = 0;
      if (pf.alignment == PFA_JUSTIFY && !lastOfParagraph && !forced && spaces > 0 && room > 0) {
        const double extra = room / double(spaces);
        const size_t contentEnd =
            base + (items.Have(trailingStart) ? items[trailingStart].pos : paraLength);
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

    if (pf.rtl || rightToLeft) OrderVisually(line, pf.rtl);

    line.paragraph = line.lastParagraph = paragraph;
    line.pageBreak = lastOfParagraph && pf.pageBreak;
    // A range started at the paragraph mark lays out the mark's empty line.
    line.start = first ? base : items.Have(begin) ? base + items[begin].pos : base + from;
    line.end = items.Have(i) ? base + items[i].pos : base + paraLength;
    line.next = items.Have(i) ? line.end : base + paraLength + 1;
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

// A row holds at most this many paragraphs: a row without its end stops there.
constexpr size_t kMaxRowParagraphs = 4096;

// The paragraphs first to last of the table row that holds paragraph p.
std::pair<size_t, size_t> RowSpan(const std::vector<TRichParagraph>& paras, size_t p) {
  size_t first = p, last = p;
  while (first > 0 && p - first < kMaxRowParagraphs && paras[first - 1].format->InTable() &&
         !paras[first - 1].format->rowEnd)
    --first;
  while (!paras[last].format->rowEnd && last + 1 < paras.size() &&
         paras[last + 1].format->InTable() && last - first < kMaxRowParagraphs)
    ++last;
  return {first, last};
}

// Lays out the table row of paragraphs first to last as one line: each cell's paragraphs wrap
// in the cell's box, the row is as tall as its tallest cell. Cells' lines that start before
// from (a position inside the row) are left out.
TLayoutLine LayoutRow(const TRichDocument& doc, size_t first, size_t last, int32_t width,
                      size_t from, bool fitRows, TFontCache& fonts) {
  const std::vector<TRichParagraph>& paras = doc.Paragraphs();
  static const TRichRow kNoRow;
  const TRichRow& row = paras[last].format->row ? *paras[last].format->row.row : kNoRow;
  size_t count = row.cells.size();
  for (size_t q = first; q <= last; ++q)
    count = std::max(count, size_t(std::max<int16_t>(paras[q].format->cell, 0)) + 1);
  count = std::min<size_t>(count, 64);

  // The cells' edges: from the row, or the width shared out where the row gives none.
  std::vector<double> edges(count + 1);
  if (row.cells.empty()) {
    for (size_t k = 0; k <= count; ++k) edges[k] = double(width) * double(k) / double(count);
  } else {
    edges[0] = row.left;
    for (size_t k = 0; k < count; ++k)
      edges[k + 1] =
          std::max(edges[k], k < row.cells.size() ? double(row.cells[k].right) : edges[k]);
  }
  double shift = 0;
  const double span = edges[count] - edges[0];
  if (row.alignment == PFA_CENTER) shift = (width - span) / 2 - edges[0];
  if (row.alignment == PFA_RIGHT) shift = width - edges[count];
  if (fitRows) {
    // The cells' edges may stand in the margin by the room before their text (as rows start
    // at -\trgaph to keep their text at the margin), the text never.
    const double outside = row.padding[kSideLeft] >= 0 ? row.padding[kSideLeft] : row.gap;
    const double lo = -outside, hi = width + outside;
    if (span > hi - lo) {
      // Narrowed to the text area: no cell reaches past the paper.
      const double scale = span > 0 ? (hi - lo) / span : 1, origin = edges[0];
      for (double& e : edges) e = lo + (e - origin) * scale;
      shift = 0;
    } else {
      shift = std::clamp(shift, lo - edges[0], hi - edges[count]);
    }
  }
  for (double& e : edges) e += shift;

  TLayoutLine line;
  line.paragraph = first;
  line.lastParagraph = last;
  const size_t rowStart = doc.PositionOf(first);
  line.start = std::max(rowStart, from);
  line.end = doc.PositionOf(last) + doc.ParagraphLength(last);
  line.next = line.end + 1;
  line.width = edges[count] - std::min(0.0, edges[0]);
  line.pageBreak = paras[last].format->pageBreak;

  // A cell merged into the one before it widens that one's box.
  std::vector<size_t> box(count);
  std::vector<size_t> boxIndex(count);
  for (size_t k = 0; k < count; ++k) {
    const TRichCell cell = k < row.cells.size() ? row.cells[k] : TRichCell{};
    if (k > 0 && (cell.merge & kMergeNext)) {
      box[k] = box[k - 1];
      line.cells[boxIndex[box[k]]].right = edges[k + 1];
      boxIndex[k] = boxIndex[box[k]];
      continue;
    }
    box[k] = k;
    boxIndex[k] = line.cells.size();
    line.cells.push_back(TLayoutCell{edges[k], edges[k + 1], cell});
  }
  // A cell that the cell below continues (merged downwards) draws no line across the merge:
  // the bottom line is the last cell's of the merge.
  if (last + 1 < paras.size() && paras[last + 1].format->InTable() && !row.cells.empty()) {
    const TRichParaFormat& next = paras[RowSpan(paras, last + 1).second].format;
    for (const TRichCell& under : next.row ? next.row->cells : std::vector<TRichCell>{}) {
      if (!(under.merge & kVMergeNext)) continue;
      for (size_t k = 0; k < count && k < row.cells.size(); ++k)
        if (row.cells[k].right == under.right)
          line.cells[boxIndex[k]].cell.borders[kSideBottom].width = 0;
    }
  }
  auto pad = [&](const TRichCell& cell, TCellSide side) {
    if (cell.padding[side] >= 0) return double(cell.padding[side]);
    if (row.padding[side] >= 0) return double(row.padding[side]);
    return side == kSideLeft || side == kSideRight ? double(row.gap) : 0.0;
  };
  std::vector<double> bottoms(line.cells.size());
  for (size_t b = 0; b < line.cells.size(); ++b) bottoms[b] = pad(line.cells[b].cell, kSideTop);
  for (size_t q = first; q <= last; ++q) {
    const size_t k =
        std::min<size_t>(size_t(std::max<int16_t>(paras[q].format->cell, 0)), count - 1);
    const size_t b = boxIndex[k];
    const TLayoutCell& c = line.cells[b];
    double inLeft = c.left + pad(c.cell, kSideLeft), inRight = c.right - pad(c.cell, kSideRight);
    if (inRight - inLeft < 1) inLeft = c.left, inRight = std::max(c.left + 1, c.right);
    const int32_t inner = std::max(1, int32_t(std::floor(inRight - inLeft)));
    for (TLayoutLine& l : LayoutText(doc, q, inner, 0, INT32_MAX, fonts)) {
      if (l.start < from && l.next <= from) continue;
      for (TLayoutPiece& piece : l.pieces) piece.x += inLeft;
      l.cell = int32_t(b);
      l.top = Round(bottoms[b]);
      bottoms[b] += l.height;
      line.cellLines.push_back(std::move(l));
    }
  }
  double height = 1;
  for (size_t b = 0; b < line.cells.size(); ++b)
    height = std::max(height, bottoms[b] + pad(line.cells[b].cell, kSideBottom));
  // \trrh: at least that tall; an exact height never cuts the cells' text off.
  height = std::max(height, double(std::abs(row.height)));
  line.height = int32_t(std::ceil(height));
  line.ascent = line.cellLines.empty() ? 0 : line.cellLines.front().ascent;
  return line;
}

// Parts a row line at height: the cells' lines that end above it, and the rest moved up to the
// top of a row of their own, which starts at the first character left. False when not even
// one line fits or all of them do.
bool SplitRow(const TLayoutLine& row, int32_t height, TLayoutLine& head, TLayoutLine& tail) {
  head = row;
  tail = row;
  head.cellLines.clear();
  tail.cellLines.clear();
  for (const TLayoutLine& l : row.cellLines)
    (l.top + l.height <= height ? head : tail).cellLines.push_back(l);
  if (head.cellLines.empty() || tail.cellLines.empty()) return false;
  int32_t up = INT32_MAX, bottom = 0;
  size_t start = SIZE_MAX;
  for (const TLayoutLine& l : tail.cellLines) {
    up = std::min(up, l.top);
    start = std::min(start, l.start);
  }
  for (TLayoutLine& l : tail.cellLines) {
    l.top -= up;
    bottom = std::max(bottom, l.top + l.height);
  }
  tail.height = std::max(bottom, row.height - up);
  tail.start = start;
  head.height = height;
  head.next = head.end = start;
  head.pageBreak = false;
  return true;
}

}  // namespace

std::vector<TLayoutLine> LayoutParagraph(const TRichDocument& doc, size_t paragraph, int32_t width,
                                         size_t from, int32_t maxHeight, bool fitRows) {
  TFontCache& fonts = LayoutFonts();
  const std::vector<TRichParagraph>& paras = doc.Paragraphs();
  if (!paras.at(paragraph).format->InTable())
    return LayoutText(doc, paragraph, width, from, maxHeight, fonts);
  const auto [first, last] = RowSpan(paras, paragraph);
  const size_t at = doc.PositionOf(paragraph) + std::min(from, doc.ParagraphLength(paragraph));
  const size_t rowStart = doc.PositionOf(first);
  return {LayoutRow(doc, first, last, width, at > rowStart ? at : 0, fitRows, fonts)};
}

namespace {

void DrawRow(const TRichDocument& doc, TCanvas& canvas, const TLayoutLine& row, int32_t left,
             int32_t top);

TLogFont LogFontOf(const TRichCharFormat& f) {
  TLogFont font;
  font.height = -std::max(1, Round(EmHeight(f)));
  font.weight = f.IsBold() ? FW_BOLD : FW_NORMAL;
  font.italic = f.Has(CFE_ITALIC);
  // Words-only underline and the double strike are drawn by the line (DrawOwnDecorations).
  font.underline = (f.IsUnderlined() && f.underlineType != CFU_UNDERLINEWORD) || f.Has(CFE_LINK);
  font.strikeOut = f.Has(CFE_STRIKEOUT) && !f.doubleStrike;
  font.charSet = f.charSet;
  font.pitchAndFamily = f.pitchAndFamily;
  font.faceName = Utf8ToUtf16(f.faceName).substr(0, 31);
  return font;
}

// The leader of a tab: its character repeated across the tab's room, ending at the stop.
void DrawLeader(TCanvas& canvas, const TLayoutPiece& tab, int32_t left, int32_t baseline) {
  if (tab.leader == kLeaderNone || !tab.format || tab.format->Has(CFE_HIDDEN)) return;
  static const char16_t kLeaders[] = {0, u'.', u'-', u'_', u'_', u'='};
  const char16_t c = kLeaders[std::min<size_t>(tab.leader, 5)];
  TRichCharFormat f = *tab.format;
  f.Set(CFE_UNDERLINE | CFE_LINK | CFE_STRIKEOUT, false);
  f.underlineType = CFU_UNDERLINENONE;
  if (tab.leader == kLeaderThick) f.Set(CFE_BOLD, true);
  const double w = LayoutFonts().Get(f).CharWidth(c);
  if (w <= 0) return;
  // A little room before the stop's text, as the text's own spacing would give.
  const size_t n = size_t(std::max(0.0, std::floor((tab.width - w / 2) / w)));
  if (n == 0) return;
  std::vector<int32_t> dx(n);
  const double start = left + tab.x + tab.width - w / 2 - double(n) * w;
  int32_t previous = Round(start);
  for (size_t u = 0; u < n; ++u) {
    const int32_t next = Round(start + double(u + 1) * w);
    dx[u] = next - previous;
    previous = next;
  }
  canvas.SetFont(LogFontOf(f));
  canvas.SetTextColor(f.Has(CFE_AUTOCOLOR) ? 0 : f.textColor);
  canvas.ExtTextOut(Round(start), baseline - Round(Rise(f)), 0, nullptr, std::u16string(n, c), dx);
}

bool IsWordGap(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\u00A0' || c == u'\u3000';
}

// The decorations a logical font cannot ask for, as bands in the text's colour where the face's
// metrics put its own: an underline under the words only (not under the spaces between them),
// and a strike-out doubled (two bands of its thickness, one thickness apart, about its centre).
// dx are the drawn units' advances from x0; a right-to-left run lays them out from its right end.
void DrawOwnDecorations(TCanvas& canvas, const TRichCharFormat& f, std::u16string_view text,
                        const std::vector<int32_t>& dx, int32_t x0, int32_t baseline, bool rtl) {
  const bool words = f.IsUnderlined() && f.underlineType == CFU_UNDERLINEWORD && !f.Has(CFE_LINK);
  const bool doubled = f.Has(CFE_STRIKEOUT) && f.doubleStrike;
  if (!words && !doubled) return;
  const TFontMetrics& m = LayoutFonts().Get(f).Face().Metrics();
  const double em = EmHeight(f);
  TLogBrush brush;
  brush.color = f.Has(CFE_AUTOCOLOR) ? 0 : f.textColor;
  int32_t total = 0;
  for (int32_t d : dx) total += d;
  // A band from a to b along the run (in advances from its logical start).
  auto band = [&](int32_t a, int32_t b, int32_t top, int32_t thickness) {
    const int32_t l = rtl ? x0 + total - b : x0 + a, r = rtl ? x0 + total - a : x0 + b;
    if (r > l) canvas.FillRect(TRect{l, top, r, top + thickness}, brush);
  };
  if (words) {
    const TTextBand u = UnderlineBand(m);
    const int32_t thickness = std::max(1, Round(u.thickness * em));
    const int32_t top = baseline - Round(u.center * em + thickness / 2.0);
    int32_t at = 0;
    for (size_t i = 0; i < text.size();) {
      while (i < text.size() && IsWordGap(text[i])) at += dx[i++];
      const int32_t start = at;
      while (i < text.size() && !IsWordGap(text[i])) at += dx[i++];
      band(start, at, top, thickness);
    }
  }
  if (doubled) {
    const TTextBand s = StrikeOutBand(m);
    const int32_t thickness = std::max(1, Round(s.thickness * em));
    const int32_t top = baseline - Round(s.center * em + 1.5 * thickness);
    band(0, total, top, thickness);
    band(0, total, top + 2 * thickness, thickness);
  }
}

void DrawLine(const TRichDocument& doc, TCanvas& canvas, const TLayoutLine& line, int32_t left,
              int32_t top) {
  if (line.IsRow()) return DrawRow(doc, canvas, line, left, top);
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
    if (piece.kind == TLayoutPiece::Tab) {
      DrawLeader(canvas, piece, left, baseline);
      continue;
    }
    if (piece.text.empty()) continue;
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
    const TLogFont font = LogFontOf(f);
    canvas.SetFont(font);
    canvas.SetTextColor(f.Has(CFE_AUTOCOLOR) ? 0 : f.textColor);
    // Soft hyphens inside a line draw as nothing (their advance is 0).
    std::u16string text = piece.text;
    std::u16string original = piece.text;  // before capitals, unit for unit with text
    if (text.find(kSoftHyphen) != std::u16string::npos) {
      std::u16string shown;
      std::vector<int32_t> shownDx;
      for (size_t u = 0; u < text.size(); ++u) {
        if (text[u] == kSoftHyphen) {
          if (!shownDx.empty()) shownDx.back() += dx[u];
          continue;
        }
        shown.push_back(text[u]);
        shownDx.push_back(dx[u]);
      }
      if (shown.empty()) continue;
      text = original = shown;
      dx = shownDx;
    }
    if (f.Has(CFE_ALLCAPS) || f.Has(CFE_SMALLCAPS)) {
      for (char16_t& c : text) c = UpperOf(c);
    }
    const int32_t y = baseline - Round(Rise(f));
    const uint32_t options = piece.rtl ? uint32_t(ETO_RTLREADING) : 0u;
    if (!f.Has(CFE_SMALLCAPS)) {
      canvas.ExtTextOut(x0, y, options, nullptr, text, dx);
      DrawOwnDecorations(canvas, f, text, dx, x0, y, piece.rtl);
      continue;
    }
    // Small capitals: the lower-case letters as smaller capitals, in stretches of one size.
    TLogFont small = font;
    small.height = -std::max(1, Round(EmHeight(SmallCapsFormat(f))));
    int32_t x = x0;
    for (size_t u = 0; u < text.size();) {
      const bool lower = text[u] != original[u];
      size_t v = u;
      int32_t width = 0;
      while (v < text.size() && (text[v] != original[v]) == lower) width += dx[v++];
      canvas.SetFont(lower ? small : font);
      canvas.ExtTextOut(
          x, y, options, nullptr, text.substr(u, v - u),
          std::vector<int32_t>(dx.begin() + std::ptrdiff_t(u), dx.begin() + std::ptrdiff_t(v)));
      x += width;
      u = v;
    }
    DrawOwnDecorations(canvas, f, text, dx, x0, y, piece.rtl);
  }
}

// A row: the cells' shading, their lines, then the borders on top, each inside its cell.
void DrawRow(const TRichDocument& doc, TCanvas& canvas, const TLayoutLine& row, int32_t left,
             int32_t top) {
  const int32_t y0 = top, y1 = top + row.height;
  for (const TLayoutCell& c : row.cells) {
    if (!c.cell.shaded) continue;
    TLogBrush brush;
    brush.color = c.cell.shading;
    canvas.FillRect(TRect{Round(left + c.left), y0, Round(left + c.right), y1}, brush);
  }
  for (const TLayoutLine& l : row.cellLines) DrawLine(doc, canvas, l, left, top + l.top);
  for (const TLayoutCell& c : row.cells) {
    const int32_t l = Round(left + c.left), r = Round(left + c.right);
    for (int side = 0; side < 4; ++side) {
      const TRichBorder& b = c.cell.borders[size_t(side)];
      if (b.width <= 0) continue;
      // The continuation of a cell merged downwards has no line across its top.
      if (side == kSideTop && (c.cell.merge & kVMergeNext)) continue;
      const int32_t w = std::min<int32_t>(b.width, std::max(1, (r - l) / 2));
      TLogBrush brush;
      brush.color = b.color;
      const TRect rect = side == kSideLeft    ? TRect{l, y0, l + w, y1}
                         : side == kSideRight ? TRect{r - w, y0, r, y1}
                         : side == kSideTop   ? TRect{l, y0, r, y0 + w}
                                              : TRect{l, y1 - w, r, y1};
      canvas.FillRect(rect, brush);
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
  if (lines.stamp != doc.Stamp() || lines.width != width || lines.fitRows != fr.fitRows) {
    lines.lines.clear();
    lines.stamp = doc.Stamp();
    lines.width = width;
    lines.fitRows = fr.fitRows;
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
      std::vector<TLayoutLine> more = LayoutParagraph(doc, pos.paragraph, width, pos.offset,
                                                      std::max(0, bottom - y), fr.fitRows);
      if (more.empty()) break;
      for (TLayoutLine& l : more) lines.lines.push_back(std::move(l));
    }
    const TLayoutLine& line = lines.lines[index];
    if (int32_t(line.start) >= cpMax && cpMax < length) break;
    if (y + line.height > bottom) {
      // A row taller than a page prints the cells' lines that fit; the rest goes on as a row
      // of its own, kept after the whole row for the next range.
      const bool split =
          line.IsRow() && (fr.pageHeight > 0 ? line.height > fr.pageHeight : y == fr.rc.Top);
      TLayoutLine head, tail;
      if (!split || !SplitRow(line, bottom - y, head, tail)) break;
      if (render && fr.canvas) DrawLine(doc, *fr.canvas, head, fr.rc.Left, y);
      y += head.height;
      next = int32_t(tail.start);
      size_t stale = index + 1;
      while (stale < lines.lines.size() && lines.lines[stale].start < line.next) ++stale;
      lines.lines.erase(lines.lines.begin() + std::ptrdiff_t(index + 1),
                        lines.lines.begin() + std::ptrdiff_t(stale));
      lines.lines.insert(lines.lines.begin() + std::ptrdiff_t(index + 1), std::move(tail));
      break;
    }
    if (render && fr.canvas) DrawLine(doc, *fr.canvas, line, fr.rc.Left, y);
    y += line.height;
    next = int32_t(std::min<size_t>(line.next, size_t(length)));
    at = line.next;
    const bool pageBreak = fr.pageBreaks && line.pageBreak;
    // The rest of a row split earlier is not wanted once the whole row was drawn.
    size_t stale = index + 1;
    while (stale < lines.lines.size() && lines.lines[stale].start < at) ++stale;
    lines.lines.erase(lines.lines.begin() + std::ptrdiff_t(index + 1),
                      lines.lines.begin() + std::ptrdiff_t(stale));
    if (int32_t(at) > length || pageBreak) break;
  }
  if (saved) fr.canvas->RestoreDC(-1);
  fr.rc.Bottom = y;
  return next;
}

int32_t LinesHeight(const TRichDocument& doc, int32_t cpMin, int32_t width, size_t count,
                    TLayoutCache* cache) {
  int64_t height = 0;
  size_t at = size_t(std::max(0, cpMin)), taken = 0;
  if (cache && cache->stamp == doc.Stamp() && cache->width == width && cache->fitRows &&
      !cache->lines.empty() && cache->lines.front().start == at) {
    for (; taken < count && taken < cache->lines.size(); ++taken) {
      height += cache->lines[taken].height;
      at = cache->lines[taken].next;
    }
  }
  // The rest a line at a time: a long paragraph is not laid out to its end.
  for (; taken < count && at <= doc.Length(); ++taken) {
    const TRichDocument::TPos pos = doc.Locate(at);
    if (pos.paragraph >= doc.Paragraphs().size()) break;
    const std::vector<TLayoutLine> line = LayoutParagraph(doc, pos.paragraph, width, pos.offset, 0);
    if (line.empty()) break;
    height += line.front().height;
    at = line.front().next;
  }
  return int32_t(std::min<int64_t>(height, INT32_MAX));
}

int32_t TextHeight(const TRichDocument& doc, int32_t width, bool fitRows) {
  int32_t height = 0;
  for (size_t p = 0; p < doc.Paragraphs().size(); ++p)
    for (const TLayoutLine& line : LayoutParagraph(doc, p, width, 0, INT32_MAX, fitRows)) {
      height += line.height;
      p = line.lastParagraph;
    }
  return height;
}
