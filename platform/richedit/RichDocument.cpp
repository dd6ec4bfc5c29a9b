/*
 * Stores a rich text document as a vector of paragraphs, each a list of formatted runs, and maps
 * flat character positions onto them. Each paragraph takes its length plus one position for its
 * mark, and the last mark is not counted. Starts and RunEnds cache prefix sums and are rebuilt
 * when the stamp or the shape of the runs changes. Replace and InsertDocument split runs at the
 * edit bounds, rebuild the touched paragraphs, join runs again through Normalize, and log the
 * replaced paragraph range so that ChangedSince can tell a caller which paragraphs to redo.
 * Extract copies a range out as a document of its own, renumbering embedded objects, in the form
 * InsertDocument takes back.
 */
#include "RichDocument.h"

#include <algorithm>
#include <atomic>

size_t TRichParagraph::Length() const {
  size_t n = 0;
  for (const TRichRun& run : runs) n += run.text.size();
  return n;
}

std::u16string TRichParagraph::Text() const {
  std::u16string text;
  for (const TRichRun& run : runs) text += run.text;
  return text;
}

// One counter shared by every stamp in the process, starting at 1; fetch_add gives each call a
// value no other call gets, even across threads.
uint64_t TDocumentStamp::Next() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

// Starts with one empty paragraph whose mark has the default format, so that Locate and
// FormatRefAt find a paragraph from the outset.
TRichDocument::TRichDocument() {
  Clear();
}

// Each paragraph starts one past the previous paragraph's end, the extra position being its mark.
// Example: paragraphs "ab", "", "cde" give starts 0, 3, 4 and lastLength 3.
const std::vector<size_t>& TRichDocument::Starts() const {
  if (starts_.stamp != stamp_.Value() || starts_.starts.size() != paragraphs_.size()) {
    starts_.starts.resize(paragraphs_.size());
    size_t pos = 0;
    for (size_t p = 0; p < paragraphs_.size(); ++p) {
      starts_.starts[p] = pos;
      // Only the last paragraph's length survives the loop; Length and ParagraphLength read it in
      // place of a start beyond the end.
      starts_.lastLength = paragraphs_[p].Length();
      pos += starts_.lastLength + 1;
    }
    starts_.stamp = stamp_.Value();
  }
  return starts_.starts;
}

void TRichDocument::Clear() {
  stamp_.Touch();
  paragraphs_.assign(1, TRichParagraph{});
  paragraphs_[0].markFormat = default_;
  objects_.clear();
}

std::u16string TRichDocument::Text() const {
  std::u16string text;
  for (size_t p = 0; p < paragraphs_.size(); ++p) {
    if (p > 0) text += u'\r';
    text += paragraphs_[p].Text();
  }
  return text;
}

size_t TRichDocument::Length() const {
  if (paragraphs_.empty()) return 0;
  // The last mark is excluded: for "ab", "", "cde" this is 4 + 3 = 7, the length of Text() with
  // its CR separators.
  return Starts().back() + starts_.lastLength;
}

// Positions in this text do not match document positions: marks and line breaks become CR LF or a
// tab, and objects are dropped.
std::u16string TRichDocument::PlainText() const {
  std::u16string text;
  for (size_t p = 0; p < paragraphs_.size(); ++p) {
    // A table row reads as one line, its cells parted by tabs.
    if (p > 0) {
      const TRichParaFormat& before = paragraphs_[p - 1].format;
      text += before.InTable() && before.cellEnd && !before.rowEnd ? u"\t" : u"\r\n";
    }
    for (const TRichRun& run : paragraphs_[p].runs) {
      // Embedded objects have no plain-text form and are skipped.
      if (run.object >= 0) continue;
      for (char16_t c : run.text) {
        if (c == kLineBreakChar)
          text += u"\r\n";
        else
          text += c;
      }
    }
  }
  return text;
}

void TRichDocument::SetPlainText(std::u16string_view text) {
  // Clear first, so that the text takes the default format of the empty paragraph's mark, which
  // FormatRefAt returns at position 0.
  Clear();
  Replace(0, 0, text);
}

TRichDocument::TPos TRichDocument::Locate(size_t position) const {
  const std::vector<size_t>& starts = Starts();
  // The last paragraph starting at or before the position.
  const auto it = std::upper_bound(starts.begin(), starts.end(), position);
  // With starts 0, 3, 4: position 3 gives paragraph 1, offset 0; position 2 gives paragraph 0,
  // offset 2 (its mark); position 100 gives paragraph 2 with the offset clamped to 3.
  const size_t p = it == starts.begin() ? 0 : size_t(it - starts.begin()) - 1;
  return {p, std::min(position - starts[p], ParagraphLength(p))};
}

size_t TRichDocument::ParagraphLength(size_t paragraph) const {
  const std::vector<size_t>& starts = Starts();
  if (paragraph + 1 < starts.size()) return starts[paragraph + 1] - starts[paragraph] - 1;
  // A paragraph index past the end has length 0.
  return paragraph + 1 == starts.size() ? starts_.lastLength : 0;
}

const std::vector<size_t>& TRichDocument::RunEnds(size_t paragraph) const {
  // Changes inside the document's own operations keep the stamp: a paragraph whose runs were
  // split or replaced is walked again.
  const std::vector<TRichRun>* runs =
      paragraph < paragraphs_.size() ? &paragraphs_[paragraph].runs : nullptr;
  if (runEnds_.paragraph != paragraph || runEnds_.stamp != stamp_.Value() || !runs ||
      runEnds_.ends.size() != runs->size() || runEnds_.runs != runs->data()) {
    runEnds_.ends.clear();
    size_t pos = 0;
    if (paragraph < paragraphs_.size())
      for (const TRichRun& run : paragraphs_[paragraph].runs)
        runEnds_.ends.push_back(pos += run.text.size());
    runEnds_.paragraph = paragraph;
    runEnds_.stamp = stamp_.Value();
    runEnds_.runs = runs ? runs->data() : nullptr;
  }
  return runEnds_.ends;
}

size_t TRichDocument::PositionOf(size_t paragraph) const {
  const std::vector<size_t>& starts = Starts();
  if (paragraph < starts.size()) return starts[paragraph];
  // Past the last paragraph: Length() + 1, where a paragraph appended after the last would start.
  return paragraphs_.empty() ? 0 : starts.back() + starts_.lastLength + 1;
}

const TRichCharFormat& TRichDocument::FormatAt(size_t position) const {
  return FormatRefAt(position);
}

const TCharFormatRef& TRichDocument::FormatRefAt(size_t position) const {
  const TPos at = Locate(position);
  const TRichParagraph& para = paragraphs_[at.paragraph];
  const std::vector<size_t>& ends = RunEnds(at.paragraph);
  // The first run ending after the offset holds that character. With ends 2 and 4, offset 2 gives
  // the second run, and offset 4 (the paragraph's end) gives the mark's format.
  const auto run = std::upper_bound(ends.begin(), ends.end(), at.offset);
  return run == ends.end() ? para.markFormat : para.runs[size_t(run - ends.begin())].format;
}

// Puts a run boundary at the position by cutting the run that strictly contains it. At an existing
// boundary, or inside an object run, nothing changes.
void TRichDocument::SplitAt(size_t position) {
  stamp_.Touch();
  const TPos at = Locate(position);
  TRichParagraph& para = paragraphs_[at.paragraph];
  size_t pos = 0;
  for (size_t r = 0; r < para.runs.size(); ++r) {
    const size_t len = para.runs[r].text.size();
    if (at.offset > pos && at.offset < pos + len) {
      if (para.runs[r].object >= 0) return;  // an object is one character: never split
      TRichRun tail = para.runs[r];
      tail.text = para.runs[r].text.substr(at.offset - pos);
      para.runs[r].text.resize(at.offset - pos);
      para.runs.insert(para.runs.begin() + std::ptrdiff_t(r) + 1, std::move(tail));
      return;
    }
    pos += len;
  }
}

size_t TRichDocument::Replace(size_t start, size_t end, std::u16string_view text) {
  const uint64_t before = stamp_.Value();
  stamp_.Touch();
  const size_t length = Length();
  // Start and end are clamped into [0, Length()] with end >= start. The inserted text takes the
  // format of the character at start, read before any split.
  start = std::min(start, length);
  end = std::clamp(end, start, length);
  const TCharFormatRef format = FormatRefAt(start);
  SplitAt(start);
  SplitAt(end);
  const TPos a = Locate(start), b = Locate(end);

  // Cut [start, end): the head of paragraph a, the tail of paragraph b, joined.
  auto splitRuns = [](const TRichParagraph& para, size_t offset, std::vector<TRichRun>& head,
                      std::vector<TRichRun>& tail) {
    size_t pos = 0;
    for (const TRichRun& run : para.runs) {
      (pos < offset ? head : tail).push_back(run);
      pos += run.text.size();
    }
  };
  std::vector<TRichRun> head, ignored, tail;
  splitRuns(paragraphs_[a.paragraph], a.offset, head, ignored);
  ignored.clear();
  splitRuns(paragraphs_[b.paragraph], b.offset, ignored, tail);
  TRichParagraph first = paragraphs_[a.paragraph];
  // Paragraph b's mark ends the last paragraph made, so the text after the range keeps its mark
  // format and table flags.
  const TCharFormatRef lastMark = paragraphs_[b.paragraph].markFormat;
  // The ends of a cell and a row stay with the paragraph mark that ended them.
  const bool lastCellEnd = paragraphs_[b.paragraph].format->cellEnd;
  const bool lastRowEnd = paragraphs_[b.paragraph].format->rowEnd;
  // Cleared here so that only the last paragraph made, which takes b's mark, ends a cell or row;
  // paragraphs made after a break copy these cleared flags.
  SetCellEnds(first.format, false, false);
  paragraphs_.erase(paragraphs_.begin() + std::ptrdiff_t(a.paragraph),
                    paragraphs_.begin() + std::ptrdiff_t(b.paragraph) + 1);

  // The new text, split into paragraphs at CR, LF or CR LF.
  std::vector<TRichParagraph> made;
  TRichParagraph current = first;
  current.runs = head;
  size_t added = 0;
  auto addText = [&](std::u16string_view piece) {
    if (piece.empty()) return;
    // Text joins the previous run when the formats match and that run is not an object, which
    // keeps runs merged while text is typed.
    if (!current.runs.empty() && current.runs.back().format == format &&
        current.runs.back().object < 0)
      current.runs.back().text += piece;
    else
      current.runs.push_back(TRichRun{std::u16string(piece), format, -1});
  };
  size_t i = 0, pieceStart = 0;
  while (i < text.size()) {
    if (text[i] == u'\r' || text[i] == u'\n') {
      addText(text.substr(pieceStart, i - pieceStart));
      // Each break adds one position, the new paragraph's mark, even when it is CR LF. Example:
      // "x\r\ny" into an empty document makes "x" and "y", adds 2 + 1 = 3 and returns 3.
      added += i - pieceStart + 1;
      current.markFormat = format;
      made.push_back(std::move(current));
      current = TRichParagraph{};
      current.format = first.format;
      if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      pieceStart = ++i;
    } else {
      ++i;
    }
  }
  addText(text.substr(pieceStart));
  added += text.size() - pieceStart;
  for (TRichRun& run : tail) current.runs.push_back(std::move(run));
  current.markFormat = lastMark;
  SetCellEnds(current.format, lastCellEnd, lastRowEnd);
  made.push_back(std::move(current));
  const size_t count = made.size();
  paragraphs_.insert(paragraphs_.begin() + std::ptrdiff_t(a.paragraph),
                     std::make_move_iterator(made.begin()), std::make_move_iterator(made.end()));
  Normalize(a.paragraph, a.paragraph + count);
  // Logged as paragraphs b - a + 1 replaced by count, chained from the stamp before the call.
  Edited(before, a.paragraph, b.paragraph + 1 - a.paragraph, count);
  return start + added;
}

void TRichDocument::Edited(uint64_t before, size_t first, size_t removed, size_t added) {
  stamp_.Touch();
  std::vector<TEdit>& edits = edits_.edits;
  // At 64 entries the oldest 32 are dropped; ChangedSince then cannot reach stamps older than the
  // remaining entries and returns nullopt for them.
  if (edits.size() >= 64) edits.erase(edits.begin(), edits.begin() + 32);
  edits.push_back(TEdit{before, stamp_.Value(), first, removed, added});
}

// Returns the paragraph range to redo since the stamp. The range is empty when nothing changed. It
// is nullopt when the logged edits do not link that stamp to the present, because the history was
// trimmed or the stamp moved without an entry.
std::optional<TRichDocument::TChange> TRichDocument::ChangedSince(uint64_t stamp) const {
  if (stamp == stamp_.Value()) return TChange{};
  const std::vector<TEdit>& edits = edits_.edits;
  // The operations from the stamp on, each begun where the one before it ended.
  size_t from = edits.size();
  uint64_t at = stamp_.Value();
  // Walks back while each entry ends at the stamp where the next newer one began.
  while (from > 0 && edits[from - 1].after == at) {
    --from;
    at = edits[from].before;
    if (at == stamp) break;
  }
  if (at != stamp || from == edits.size()) return std::nullopt;
  // Their paragraphs joined, in the numbering of the document after each.
  TChange change{edits[from].first, edits[from].first + edits[from].removed,
                 edits[from].first + edits[from].added};
  // Example: {first 2, oldEnd 3, newEnd 5}, then an edit replacing paragraph 6 with one paragraph:
  // end = max(5, 7) = 7, so oldEnd = 5 and newEnd = 7. Old paragraphs [2, 5) became [2, 7).
  for (size_t e = from + 1; e < edits.size(); ++e) {
    const TEdit& edit = edits[e];
    const size_t removedEnd = edit.first + edit.removed;
    const size_t end = std::max(change.newEnd, removedEnd);
    change.oldEnd += end - change.newEnd;
    change.newEnd = end - edit.removed + edit.added;
    change.first = std::min(change.first, edit.first);
  }
  return change;
}

void TRichDocument::SetCellEnds(TParaFormatRef& format, bool cellEnd, bool rowEnd) {
  // Edit() is reached only when a flag actually differs.
  if (format->cellEnd == cellEnd && format->rowEnd == rowEnd) return;
  TRichParaFormat& f = format.Edit();
  f.cellEnd = cellEnd;
  f.rowEnd = rowEnd;
}

void TRichDocument::NormalizeRuns(std::vector<TRichRun>& runs) {
  // Most paragraphs have nothing to join: they stay as they are.
  bool clean = true;
  // A cheap first pass looks for an empty run or two adjacent non-object runs of equal format;
  // without either, no rebuild is needed.
  for (size_t r = 0; r < runs.size() && clean; ++r)
    clean = !runs[r].text.empty() && (r == 0 || runs[r].object >= 0 || runs[r - 1].object >= 0 ||
                                      !(runs[r - 1].format == runs[r].format));
  if (clean) return;
  std::vector<TRichRun> joined;
  joined.reserve(runs.size());
  for (TRichRun& run : runs) {
    if (run.text.empty()) continue;
    if (!joined.empty() && run.object < 0 && joined.back().object < 0 &&
        joined.back().format == run.format)
      joined.back().text += run.text;
    else
      joined.push_back(std::move(run));
  }
  runs = std::move(joined);
}

void TRichDocument::Normalize() {
  Normalize(0, paragraphs_.size());
}

void TRichDocument::Normalize(size_t first, size_t end) {
  stamp_.Touch();
  // Keeps at least one paragraph, which Locate and Length rely on.
  if (paragraphs_.empty()) Clear();
  for (size_t p = first; p < std::min(end, paragraphs_.size()); ++p)
    NormalizeRuns(paragraphs_[p].runs);
}

// Copies [start, end) into a document with the same defaults. Every paragraph in range keeps its
// paragraph and mark formats, the last one included, although its mark lies outside. Example: [1,
// 5) of "ab", "", "cde" gives "b", "", "c".
TRichDocument TRichDocument::Extract(size_t start, size_t end) const {
  TRichDocument part;
  part.default_ = default_;
  part.defaultTab_ = defaultTab_;
  part.paragraphs_.clear();
  const size_t length = Length();
  start = std::min(start, length);
  end = std::clamp(end, start, length);
  const TPos a = Locate(start), b = Locate(end);
  for (size_t p = a.paragraph; p <= b.paragraph; ++p) {
    const TRichParagraph& source = paragraphs_[p];
    TRichParagraph para;
    para.format = source.format;
    para.markFormat = source.markFormat;
    const size_t from = p == a.paragraph ? a.offset : 0;
    const size_t to = p == b.paragraph ? b.offset : source.Length();
    size_t pos = 0;
    for (const TRichRun& run : source.runs) {
      const size_t runEnd = pos + run.text.size();
      const size_t s = std::max(pos, from), e = std::min(runEnd, to);
      if (s < e) {
        TRichRun piece = run;
        piece.text = run.text.substr(s - pos, e - s);
        // Each object is copied and renumbered in the new document; an index outside objects_
        // becomes plain text.
        if (run.object >= 0 && size_t(run.object) < objects_.size()) {
          part.objects_.push_back(objects_[size_t(run.object)]);
          piece.object = int32_t(part.objects_.size() - 1);
        } else {
          piece.object = -1;
        }
        para.runs.push_back(std::move(piece));
      }
      pos = runEnd;
    }
    part.paragraphs_.push_back(std::move(para));
  }
  part.Normalize();
  return part;
}

// Inserts the other document at the position and returns the position just after it.
size_t TRichDocument::InsertDocument(size_t position, const TRichDocument& other) {
  const uint64_t before = stamp_.Value();
  stamp_.Touch();
  position = std::min(position, Length());
  SplitAt(position);
  const TPos at = Locate(position);
  TRichParagraph& target = paragraphs_[at.paragraph];
  std::vector<TRichRun> head, tail;
  size_t pos = 0;
  for (TRichRun& run : target.runs) {
    const size_t length = run.text.size();
    (pos < at.offset ? head : tail).push_back(std::move(run));
    pos += length;
  }
  // The other document's objects are appended, so its object indices shift by objectBase.
  const int32_t objectBase = int32_t(objects_.size());
  for (const TRichObject& object : other.objects_) objects_.push_back(object);
  auto moved = [&](const std::vector<TRichRun>& runs) {
    std::vector<TRichRun> out = runs;
    for (TRichRun& run : out)
      if (run.object >= 0) run.object += objectBase;
    return out;
  };

  const std::vector<TRichParagraph>& in = other.paragraphs_;
  std::vector<TRichParagraph> made;
  TRichParagraph first = target;
  first.runs = head;
  for (TRichRun& run : moved(in.front().runs)) first.runs.push_back(std::move(run));
  // A one-paragraph document merges into the target paragraph, and no paragraph is added.
  if (in.size() == 1) {
    for (TRichRun& run : tail) first.runs.push_back(std::move(run));
    made.push_back(std::move(first));
  } else {
    first.markFormat = in.front().markFormat;
    made.push_back(std::move(first));
    for (size_t p = 1; p + 1 < in.size(); ++p) {
      made.push_back(in[p]);
      made.back().runs = moved(in[p].runs);
    }
    TRichParagraph last = in.back();
    last.runs = moved(in.back().runs);
    // The last paragraph takes the target's paragraph format and mark, so the text after the
    // insertion keeps its formatting. The first paragraph keeps the target's paragraph format but
    // the other document's first mark.
    last.format = target.format;
    last.markFormat = target.markFormat;
    for (TRichRun& run : tail) last.runs.push_back(std::move(run));
    made.push_back(std::move(last));
  }
  paragraphs_.erase(paragraphs_.begin() + std::ptrdiff_t(at.paragraph));
  const size_t count = made.size();
  paragraphs_.insert(paragraphs_.begin() + std::ptrdiff_t(at.paragraph),
                     std::make_move_iterator(made.begin()), std::make_move_iterator(made.end()));
  Normalize(at.paragraph, at.paragraph + count);
  // Logged as the one target paragraph replaced by count.
  Edited(before, at.paragraph, 1, count);
  return position + other.Length();
}
