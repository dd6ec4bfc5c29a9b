#pragma once
// The document model of the rich-text engine: paragraphs of character runs, each run with one
// character format, each paragraph with one paragraph format. The formats carry what the
// character and paragraph attributes of a Rich Edit 2.0 control carry, with the same effect bits,
// so the control's attribute objects read and write them directly.
//
// Character positions count UTF-16 units of the text, with one paragraph mark (CR) between two
// paragraphs and none after the last, as the control reports them.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Graphics.h"

// A value shared by everything that holds an equal one: copying a handle shares the value,
// changing it through Edit() makes a private copy first when others hold it too. A default
// handle stands for T's default value without allocating anything, so a document of many
// paragraphs in one format keeps that format once. Reads look like a pointer's (->, *), and a
// handle passes as a const T&.
template <typename T>
class TShared {
 public:
  TShared() = default;
  TShared(const T& value) : node_(value == Default() ? nullptr : new TNode{value}) {}
  TShared(T&& value) : node_(value == Default() ? nullptr : new TNode{std::move(value)}) {}
  TShared(const TShared& o) : node_(o.node_) { Ref(); }
  TShared(TShared&& o) noexcept : node_(o.node_) { o.node_ = nullptr; }
  ~TShared() { Release(); }
  TShared& operator=(const TShared& o) {
    if (node_ != o.node_) {
      TShared copy(o);
      std::swap(node_, copy.node_);
    }
    return *this;
  }
  TShared& operator=(TShared&& o) noexcept {
    std::swap(node_, o.node_);
    return *this;
  }
  TShared& operator=(const T& value) { return *this = TShared(value); }

  const T& get() const { return node_ ? node_->value : Default(); }
  const T& operator*() const { return get(); }
  const T* operator->() const { return &get(); }
  operator const T&() const { return get(); }
  // The value for changing, held by this handle alone.
  T& Edit() {
    if (!node_) {
      node_ = new TNode{Default()};
    } else if (node_->refs.load(std::memory_order_acquire) > 1) {
      TNode* own = new TNode{node_->value};
      Release();
      node_ = own;
    }
    return node_->value;
  }
  // Whether two handles share one value (then they are equal without comparing).
  bool SameAs(const TShared& o) const { return node_ == o.node_; }

  bool operator==(const TShared& o) const { return node_ == o.node_ || get() == o.get(); }
  bool operator==(const T& value) const { return get() == value; }

  static const T& Default() {
    static const T value{};
    return value;
  }

 private:
  struct TNode {
    T value;
    std::atomic<uint32_t> refs{1};
  };
  void Ref() const {
    if (node_) node_->refs.fetch_add(1, std::memory_order_relaxed);
  }
  void Release() {
    if (node_ && node_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete node_;
    node_ = nullptr;
  }
  TNode* node_ = nullptr;
};

// Makes handles of values that recur (a reader's paragraph after paragraph in one format) share
// one value: the last few values made are looked up before a new one is.
template <typename T, size_t N = 8>
class TSharedPool {
 public:
  TShared<T> Get(const T& value) {
    for (size_t i = 0; i < count_; ++i)
      if (recent_[i] == value) return recent_[i];
    TShared<T> made(value);
    recent_[next_] = made;
    next_ = (next_ + 1) % N;
    count_ = std::min(count_ + 1, N);
    return made;
  }

 private:
  std::array<TShared<T>, N> recent_{};
  size_t count_ = 0, next_ = 0;
};

// Applies one change to many handles: handles that shared a value before share the changed
// value after (a whole document made bold keeps one bold format, not one a run).
template <typename T>
class TSharedChange {
 public:
  template <typename F>
  void Apply(TShared<T>& handle, F&& change) {
    for (const auto& [before, after] : done_)
      if (before.SameAs(handle)) {
        handle = after;
        return;
      }
    T value = *handle;
    change(value);
    TShared<T> after = value == *handle ? handle : TShared<T>(std::move(value));
    if (done_.size() < 32) done_.emplace_back(handle, after);
    handle = std::move(after);
  }

 private:
  std::vector<std::pair<TShared<T>, TShared<T>>> done_;
};

// Character effects (the bits of CHARFORMAT2's dwEffects).
enum TCharEffect : uint32_t {
  CFE_BOLD = 0x0001,
  CFE_ITALIC = 0x0002,
  CFE_UNDERLINE = 0x0004,
  CFE_STRIKEOUT = 0x0008,
  CFE_PROTECTED = 0x0010,
  CFE_LINK = 0x0020,
  CFE_SMALLCAPS = 0x0040,
  CFE_ALLCAPS = 0x0080,
  CFE_HIDDEN = 0x0100,
  CFE_OUTLINE = 0x0200,
  CFE_SHADOW = 0x0400,
  CFE_EMBOSS = 0x0800,
  CFE_IMPRINT = 0x1000,
  CFE_SUBSCRIPT = 0x00010000,
  CFE_SUPERSCRIPT = 0x00020000,
  CFE_AUTOBACKCOLOR = 0x04000000,
  CFE_AUTOCOLOR = 0x40000000,
};

// Underline kinds (bUnderlineType).
enum TUnderlineType : uint8_t {
  CFU_UNDERLINENONE = 0,
  CFU_UNDERLINE = 1,
  CFU_UNDERLINEWORD = 2,
  CFU_UNDERLINEDOUBLE = 3,
  CFU_UNDERLINEDOTTED = 4,
};

struct TRichCharFormat {
  uint32_t effects = CFE_AUTOCOLOR | CFE_AUTOBACKCOLOR;
  int32_t height = 200;  // twips (10 points)
  int32_t offset = 0;    // twips above the baseline (negative: below)
  TColor textColor = 0;
  TColor backColor = 0;
  uint8_t charSet = 0;
  uint8_t pitchAndFamily = 0;
  std::string faceName = "Arial";  // UTF-8
  uint16_t weight = 400;
  int16_t spacing = 0;  // twips
  uint32_t lcid = 0;
  uint16_t kerning = 0;  // twips
  uint8_t underlineType = CFU_UNDERLINENONE;
  uint8_t animation = 0;
  // The strike-out (CFE_STRIKEOUT) is doubled (RTF \striked1; CHARFORMAT2 has no member for it).
  bool doubleStrike = false;
  std::string link;  // the target of a hyperlink field (UTF-8); its text has CFE_LINK

  bool Has(uint32_t effect) const { return (effects & effect) != 0; }
  void Set(uint32_t effect, bool on) { effects = on ? (effects | effect) : (effects & ~effect); }
  // Bold as the layout and the canvas see it: the effect, or a heavy weight.
  bool IsBold() const { return Has(CFE_BOLD) || weight >= 600; }
  bool IsUnderlined() const { return Has(CFE_UNDERLINE) && underlineType != CFU_UNDERLINENONE; }
  bool operator==(const TRichCharFormat&) const = default;
};

enum TParaAlignment : uint8_t { PFA_LEFT = 1, PFA_RIGHT = 2, PFA_CENTER = 3, PFA_JUSTIFY = 4 };
// How a tab stop aligns the text after it (\tqr, \tqc, \tqdec) and what fills the room
// before it (\tldot, \tlhyph, \tlul, \tlth, \tleq).
enum TTabKind : uint8_t { kTabLeft = 0, kTabRight = 1, kTabCenter = 2, kTabDecimal = 3 };
enum TTabLeader : uint8_t {
  kLeaderNone = 0,
  kLeaderDots = 1,
  kLeaderHyphens = 2,
  kLeaderLine = 3,
  kLeaderThick = 4,
  kLeaderEquals = 5
};
enum TParaNumbering : uint8_t { PFN_NONE = 0, PFN_BULLET = 1, PFN_ARABIC = 2 };

// The list marker a paragraph shows before its first line: its text is not part of the
// document's text.
struct TRichListMarker {
  TParaNumbering numbering = PFN_NONE;
  std::u16string text;           // what is shown, e.g. u"\u00B7" or u"3."
  TRichCharFormat format;        // the marker's font
  int32_t start = 1;             // first number of a numbered list
  uint8_t style = 0;             // how numbers are written: 0 1 2 3, 1 I II, 2 i ii, 3 A B, 4 a b
  std::u16string before, after;  // fixed text around a number, or the bullet itself
  bool operator==(const TRichListMarker&) const = default;
};

// A table row's cells and frame. Edges are twips from the text area's left; a paragraph of a
// cell wraps inside its cell, between the edges less the padding.
enum TCellSide : uint8_t { kSideLeft = 0, kSideTop = 1, kSideRight = 2, kSideBottom = 3 };
struct TRichBorder {
  int16_t width = 0;  // twips; 0: no line
  TColor color = 0;
  bool operator==(const TRichBorder&) const = default;
};
enum TCellMerge : uint8_t {
  kMergeNone = 0,
  kMergeFirst = 1,   // \clmgf: spans the cells marked kMergeNext after it
  kMergeNext = 2,    // \clmrg: part of the cell before it
  kVMergeFirst = 4,  // \clvmgf: the top of cells merged downwards
  kVMergeNext = 8,   // \clvmrg: continues the cell above
};
struct TRichCell {
  int32_t right = 0;
  std::array<TRichBorder, 4> borders{};  // by TCellSide
  bool shaded = false;
  TColor shading = 0;
  uint8_t merge = kMergeNone;
  std::array<int32_t, 4> padding{-1, -1, -1, -1};  // by TCellSide; -1: the row's
  bool operator==(const TRichCell&) const = default;
};
struct TRichRow {
  std::vector<TRichCell> cells;
  int32_t left = 0;  // \trleft: the first cell's left edge
  int32_t gap = 0;   // \trgaph: room between a cell's edge and its text, when no padding is given
  std::array<int32_t, 4> padding{-1, -1, -1, -1};  // \trpadd*, by TCellSide; -1: the gap
  int32_t height = 0;                   // \trrh: above 0 at least, below 0 exactly that many twips
  TParaAlignment alignment = PFA_LEFT;  // \trqc, \trqr: the row's place in the text area
  bool operator==(const TRichRow&) const = default;
};
// A row shared by the paragraphs of its cells; equal when the rows are.
struct TRowRef {
  std::shared_ptr<const TRichRow> row;
  const TRichRow* operator->() const { return row.get(); }
  explicit operator bool() const { return row != nullptr; }
  bool operator==(const TRowRef& o) const {
    return row == o.row || (row && o.row && *row == *o.row);
  }
};

struct TRichParaFormat {
  TParaAlignment alignment = PFA_LEFT;
  int32_t leftIndent = 0;     // twips, every line
  int32_t rightIndent = 0;    // twips
  int32_t firstIndent = 0;    // twips, the first line relative to leftIndent
  int32_t spaceBefore = 0;    // twips
  int32_t spaceAfter = 0;     // twips
  std::vector<int32_t> tabs;  // ascending, twips from the left edge
  // Per stop, its kind and leader (TTabKind | TTabLeader << 4); stops past its end are left
  // stops without a leader.
  std::vector<uint8_t> tabKinds;
  TRichListMarker marker;
  // Line spacing as RTF gives it: 0 single; above 0 at least that many twips, below 0 exactly
  // that many; with lineMultiple, 240ths of the single line.
  int32_t lineSpacing = 0;
  bool lineMultiple = false;
  bool rtl = false;  // \rtlpar: right-to-left base direction (alignment stays as given)
  // A paragraph of a table cell: its row, the cell's index, whether it ends the cell (\cell)
  // and the row (the row's last cell). A row is the paragraphs from one that follows a row end
  // (or no table paragraph) to the next row end.
  TRowRef row;
  bool pageBreak = false;  // \page: the text after the paragraph starts on a new page
  int16_t cell = 0;
  bool cellEnd = false;
  bool rowEnd = false;
  bool InTable() const { return bool(row); }
  bool operator==(const TRichParaFormat&) const = default;
};

// The forms a picture's bytes come in (\pngblip, \jpegblip, \dibitmap, \wbitmap,
// \wmetafile, \emfblip).
enum class TPictureFormat : uint8_t { None, Png, Jpeg, Dib, Bitmap, Wmf, Emf };

// A picture or embedded object kept from the source as it was: its bytes are written back
// unchanged. An embedded object shows its result picture; its data is kept, never run.
struct TRichObject {
  enum Kind : uint8_t { Picture, Embedded } kind = Picture;
  std::string rtf;         // the whole group, braces included
  int32_t widthTwips = 0;  // shown size
  int32_t heightTwips = 0;
  std::string className;  // an embedded object's \objclass, e.g. "Equation.3"
  TPictureFormat format = TPictureFormat::None;  // of the picture shown
  std::string picture;  // the picture's bytes, decoded from hex (empty: none shown)
  int32_t pictureWidth = 0, pictureHeight = 0;  // \picw, \pich: pixels of bitmaps
  bool operator==(const TRichObject&) const = default;
};

// One object character stands for an object in the text.
constexpr char16_t kObjectChar = u'\uFFFC';
// The soft line break of \line.
constexpr char16_t kLineBreakChar = u'\v';

// Formats are shared (TShared): runs and paragraphs of one format keep it once.
using TCharFormatRef = TShared<TRichCharFormat>;
using TParaFormatRef = TShared<TRichParaFormat>;

struct TRichRun {
  std::u16string text;
  TCharFormatRef format;
  int32_t object = -1;  // index into the document's objects when text is kObjectChar
  bool operator==(const TRichRun&) const = default;
};

struct TRichParagraph {
  TParaFormatRef format;
  std::vector<TRichRun> runs;
  TCharFormatRef markFormat;  // the format of the paragraph mark (height of an empty line)

  size_t Length() const;
  std::u16string Text() const;
  bool operator==(const TRichParagraph&) const = default;
};

// A number that changes whenever a document may have changed (any non-const access, any
// assignment), so what was worked out from a document can be kept until then. Two documents
// equal in content compare equal whatever their stamps.
class TDocumentStamp {
 public:
  TDocumentStamp() : value_(Next()) {}
  TDocumentStamp(const TDocumentStamp&) : value_(Next()) {}
  TDocumentStamp& operator=(const TDocumentStamp&) {
    value_ = Next();
    return *this;
  }
  void Touch() { value_ = Next(); }
  uint64_t Value() const { return value_; }
  bool operator==(const TDocumentStamp&) const { return true; }

 private:
  static uint64_t Next();
  uint64_t value_;
};

class TRichDocument {
 public:
  TRichDocument();

  // Non-const access counts as a change.
  std::vector<TRichParagraph>& Paragraphs() {
    stamp_.Touch();
    return paragraphs_;
  }
  const std::vector<TRichParagraph>& Paragraphs() const { return paragraphs_; }
  std::vector<TRichObject>& Objects() {
    stamp_.Touch();
    return objects_;
  }
  const std::vector<TRichObject>& Objects() const { return objects_; }
  // The format of text typed into an empty control and of plain text loaded.
  TRichCharFormat& DefaultFormat() { return default_; }
  const TRichCharFormat& DefaultFormat() const { return default_; }
  // Default tab stop distance, twips.
  int32_t DefaultTab() const { return defaultTab_; }
  void SetDefaultTab(int32_t twips) { defaultTab_ = twips > 0 ? twips : 720; }

  // Makes the document one empty paragraph in the default format.
  void Clear();
  // The text with a CR between paragraphs: positions index into it.
  std::u16string Text() const;
  size_t Length() const;
  // Plain text: paragraphs separated by CR LF, soft line breaks as CR LF, objects dropped.
  std::u16string PlainText() const;
  // Replaces the document with plain text (CR, LF or CR LF end a paragraph) in the default
  // format.
  void SetPlainText(std::u16string_view text);

  // The paragraph holding a position and the offset in it; positions past the end give the end.
  struct TPos {
    size_t paragraph = 0;
    size_t offset = 0;
  };
  TPos Locate(size_t position) const;
  size_t PositionOf(size_t paragraph) const;
  // A paragraph's length, and where each of its runs ends (offsets in it): kept while the
  // stamp stays, so a paragraph of very many runs is walked once, not once a page.
  size_t ParagraphLength(size_t paragraph) const;
  const std::vector<size_t>& RunEnds(size_t paragraph) const;
  // The character format at a position (the run holding it; a paragraph's end gives its mark).
  const TRichCharFormat& FormatAt(size_t position) const;
  const TCharFormatRef& FormatRefAt(size_t position) const;
  // Applies change to the format of every character in [start, end), splitting runs at the
  // ends; paragraph marks inside the range take it too.
  template <typename F>
  void ChangeFormat(size_t start, size_t end, F change);
  // Applies change to the format of every paragraph that [start, end] touches.
  template <typename F>
  void ChangeParaFormat(size_t start, size_t end, F change) {
    const TPos a = Locate(start), b = Locate(end);
    const uint64_t before = stamp_.Value();
    TSharedChange<TRichParaFormat> shared;
    const size_t last = std::min(b.paragraph + 1, paragraphs_.size());
    for (size_t p = a.paragraph; p < last; ++p) shared.Apply(paragraphs_[p].format, change);
    Edited(before, a.paragraph, last - a.paragraph, last - a.paragraph);
  }
  // Applies change(format, i) to every character of ranges[i], the ranges ascending and apart,
  // in one walk over the document (many small changes cost what one does).
  template <typename F>
  void ChangeFormats(const std::vector<std::pair<size_t, size_t>>& ranges, F change);
  // Replaces [start, end) with text in the format of the character at start; CR, LF and CR LF
  // in text start new paragraphs. Returns the position after the new text.
  size_t Replace(size_t start, size_t end, std::u16string_view text);

  // The part [start, end) as a document of its own, with the objects it holds.
  TRichDocument Extract(size_t start, size_t end) const;
  // Puts another document's text in at position (its first paragraph joins the text before
  // the position, its last the text after it). Returns the position after the inserted text.
  size_t InsertDocument(size_t position, const TRichDocument& other);

  // Joins neighbouring runs of equal format and drops empty ones (in paragraphs [first, end)).
  void Normalize();
  void Normalize(size_t first, size_t end);

  // Changes with every change of the document.
  uint64_t Stamp() const { return stamp_.Value(); }

  // The paragraphs that changes since a stamp replaced: [first, oldEnd) of the document at that
  // stamp became [first, newEnd) of this one, the paragraphs before and after them the same
  // (those after moved by newEnd - oldEnd). Known for the document's own editing operations
  // (Replace, InsertDocument, the format changes); none when another change came between (a
  // non-const Paragraphs() or Objects(), an assignment) or the stamp is too old.
  struct TChange {
    size_t first = 0, oldEnd = 0, newEnd = 0;
  };
  std::optional<TChange> ChangedSince(uint64_t stamp) const;

  bool operator==(const TRichDocument&) const = default;

 private:
  // Makes position a run boundary.
  void SplitAt(size_t position);
  static void NormalizeRuns(std::vector<TRichRun>& runs);
  static void SetCellEnds(TParaFormatRef& format, bool cellEnd, bool rowEnd);
  std::vector<TRichParagraph> paragraphs_;
  std::vector<TRichObject> objects_;
  TRichCharFormat default_;
  int32_t defaultTab_ = 720;
  TDocumentStamp stamp_;
  // The last editing operations: the stamps before and after each and its paragraphs.
  struct TEdit {
    uint64_t before = 0, after = 0;
    size_t first = 0, removed = 0, added = 0;
  };
  struct TEdits {
    std::vector<TEdit> edits;
    bool operator==(const TEdits&) const { return true; }
  };
  TEdits edits_;
  // Records an operation that began at stamp before and replaced paragraphs
  // [first, first + removed) with added ones.
  void Edited(uint64_t before, size_t first, size_t removed, size_t added);
  // Where each paragraph starts, kept while the stamp stays (one walk, not one per question).
  struct TStarts {
    std::vector<size_t> starts;
    size_t lastLength = 0;
    uint64_t stamp = 0;
    bool operator==(const TStarts&) const { return true; }
  };
  mutable TStarts starts_;
  struct TRunEnds {
    std::vector<size_t> ends;
    size_t paragraph = SIZE_MAX;
    uint64_t stamp = 0;
    const TRichRun* runs = nullptr;
    bool operator==(const TRunEnds&) const { return true; }
  };
  mutable TRunEnds runEnds_;
  const std::vector<size_t>& Starts() const;
};

template <typename F>
void TRichDocument::ChangeFormat(size_t start, size_t end, F change) {
  if (end <= start) return;
  const uint64_t before = stamp_.Value();
  SplitAt(start);
  SplitAt(end);
  TSharedChange<TRichCharFormat> shared;
  const TPos a = Locate(start), b = Locate(end);
  size_t pos = PositionOf(a.paragraph);
  for (size_t p = a.paragraph; p <= b.paragraph && p < paragraphs_.size(); ++p) {
    TRichParagraph& para = paragraphs_[p];
    for (TRichRun& run : para.runs) {
      const size_t runEnd = pos + run.text.size();
      if (pos >= start && runEnd <= end) shared.Apply(run.format, change);
      pos = runEnd;
    }
    const bool last = p + 1 == paragraphs_.size();
    if (pos >= start && (pos < end || (last && pos == end))) shared.Apply(para.markFormat, change);
    ++pos;
  }
  Normalize(a.paragraph, b.paragraph + 1);
  const size_t last = std::min(b.paragraph + 1, paragraphs_.size());
  Edited(before, a.paragraph, last - a.paragraph, last - a.paragraph);
}

template <typename F>
void TRichDocument::ChangeFormats(const std::vector<std::pair<size_t, size_t>>& ranges, F change) {
  const uint64_t before = stamp_.Value();
  size_t r = 0, pos = 0;
  size_t first = SIZE_MAX, end = 0;  // the paragraphs changed
  for (size_t p = 0; p < paragraphs_.size(); ++p) {
    TRichParagraph& para = paragraphs_[p];
    const size_t paraStart = pos, paraEnd = pos + para.Length();
    pos = paraEnd + 1;
    while (r < ranges.size() && ranges[r].second <= paraStart) ++r;
    if (r == ranges.size() || ranges[r].first > paraEnd) continue;
    // Cut the runs at the ranges' edges, changing the pieces inside one.
    std::vector<TRichRun> runs;
    size_t at = paraStart;
    for (TRichRun& run : para.runs) {
      const size_t runStart = at, runEnd = at + run.text.size();
      at = runEnd;
      for (size_t cut = runStart; cut < runEnd;) {
        while (r < ranges.size() && ranges[r].second <= cut) ++r;
        const bool inside = r < ranges.size() && ranges[r].first <= cut;
        size_t edge = runEnd;
        if (r < ranges.size()) edge = std::min(runEnd, inside ? ranges[r].second : ranges[r].first);
        if (run.object >= 0) edge = runEnd;  // an object is one character: never split
        TRichRun piece{run.text.substr(cut - runStart, edge - cut), run.format, run.object};
        if (inside) change(piece.format.Edit(), r);
        runs.push_back(std::move(piece));
        cut = edge;
      }
    }
    while (r < ranges.size() && ranges[r].second <= paraEnd) ++r;
    if (r < ranges.size() && ranges[r].first <= paraEnd && paraEnd < ranges[r].second)
      change(para.markFormat.Edit(), r);
    NormalizeRuns(runs);
    para.runs = std::move(runs);
    first = std::min(first, p);
    end = p + 1;
  }
  if (first == SIZE_MAX) first = end = 0;
  Edited(before, first, end - first, end - first);
}
