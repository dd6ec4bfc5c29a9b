/*
 * Finds link-like words in a rich-edit document, marks them as links, and answers hover and click
 * queries about them. ScanURLs widens a changed range to whole words and gives each word a type: a
 * custom URL item at index 1 or above when the word starts with that item's "NAME:" prefix, item 0
 * for a mail address, or none. It then sets or clears link formatting for every word in one
 * ChangeFormats pass. URLAt rebuilds a link from neighbouring CFE_LINK characters, or takes a
 * field's target, and finds its type; MouseMoveAt and ClickAt use it to pick a cursor and raise
 * OnURLMove or OnURLClick.
 */
#include <algorithm>

#include "Encoding.h"
#include "RichEdit2.h"

namespace {

char16_t Upper(char16_t c) {
  // Only ASCII 'a'..'z' move down by 32, so "http" becomes "HTTP"; other units, including
  // non-ASCII letters, pass through unchanged.
  return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c;
}

std::u16string UpperCase(std::u16string_view s) {
  std::u16string out(s);
  for (char16_t& c : out) c = Upper(c);
  return out;
}

// Mail addresses: an "@" after the first character and before the last, and a "." after the
// first character of what follows it.
bool IsMailAddress(std::u16string_view word) {
  const size_t at = word.find(u'@', 1);
  if (at == std::u16string_view::npos || at + 1 >= word.size()) return false;
  return word.substr(at + 1).find(u'.', 1) != std::u16string_view::npos;
}

}  // namespace

// Names match exactly, case counted. An existing entry is updated in place, so a name never
// appears twice and each type keeps its index.
void TURLCollection::AddURL(const std::string& name, TColor color, bool underline, TCursor cursor) {
  for (TURLType& item : items_) {
    if (item.Name == name) {
      item.Color = color;
      item.Underline = underline;
      item.Cursor = cursor;
      return;
    }
  }
  items_.push_back(TURLType{name, color, cursor, underline});
}

void TURLCollection::Assign(const TURLCollection& source) {
  if (&source != this) items_ = source.items_;
}

bool TCustomRichEditEx::IsWordChar(char16_t c) const {
  return c == u'.' || c == u'/' || (c >= u'0' && c <= u'9') || c == u':' || c == u'@' ||
         (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'\\';
}

void TCustomRichEditEx::ScanURLs(int start, int end) {
  const std::u16string text = doc_.Text();
  const int length = int(text.size());
  // Text shorter than 3 units is not scanned, and any link formatting already in it stays.
  if (length < 3) return;
  // Widen the range to whole words.
  start = std::clamp(start, 0, length - 1);
  end = std::clamp(end, 0, length - 1);
  while (start > 0 && IsWordChar(text[size_t(start) - 1])) --start;
  // This steps over only one non-word unit, so a range that starts in a run of separators may
  // still begin on one; the word loop below skips it.
  if (!IsWordChar(text[size_t(start)])) ++start;
  while (end + 1 < length && IsWordChar(text[size_t(end) + 1])) ++end;
  // Nothing is left to scan, for example when the range was a single separator at the end of the
  // text.
  if (start > end) return;

  // Paired with EndUpdate at the end of the method, with no return in between.
  BeginUpdate();
  // The range's own text, also for a range of one position: words are placed by their offset
  // in it.
  const std::u16string upper = UpperCase(std::u16string_view(text).substr(
      size_t(start), size_t(std::min(end, length - 1) - start + 1)));
  // One prefix per item, including item 0, so prefixes[t] lines up with customURLs_ index t; for a
  // name "http" it holds "HTTP:".
  std::vector<std::u16string> prefixes;
  for (int t = 0; t < customURLs_.Count(); ++t)
    prefixes.push_back(UpperCase(Utf8ToUtf16(customURLs_.Items(t).Name)) + u":");
  // Every word's range and type (-1: no link), then one walk over the document marks them all.
  std::vector<std::pair<size_t, size_t>> ranges;
  std::vector<int> types;
  size_t i = 0;
  while (i < upper.size()) {
    if (!IsWordChar(upper[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < upper.size() && IsWordChar(upper[j])) ++j;
    const std::u16string_view word = std::u16string_view(upper).substr(i, j - i);
    int type = -1;
    // Item 0 is skipped here because it is the mail type. The first matching item wins, and the
    // word must be longer than its prefix, so "HTTP:" on its own is no link.
    for (int t = 1; t < customURLs_.Count() && type < 0; ++t) {
      const std::u16string& prefix = prefixes[size_t(t)];
      if (word.size() > prefix.size() && word.starts_with(prefix)) type = t;
    }
    // A word is a mail link only when the collection has an item 0 to describe it.
    if (type < 0 && customURLs_.Count() > 0 && IsMailAddress(word)) type = 0;

    // The offsets inside upper are shifted by start to become document offsets.
    ranges.emplace_back(size_t(start) + i, size_t(start) + j);
    types.push_back(type);
    i = j;
  }
  // Every word has an entry, including untyped ones (-1), so words that were links before and are
  // not any more lose their link format in this same pass.
  doc_.ChangeFormats(ranges, [&](TRichCharFormat& f, size_t index) {
    const int type = types[index];
    if (type >= 0) {
      const TURLType& t = customURLs_.Items(type);
      // An item colour of clWindowText defers to urlColor_; if that is also clWindowText, the
      // automatic colour is used.
      const TColor color = t.Color == clWindowText ? urlColor_ : t.Color;
      f.Set(CFE_LINK, true);
      if (color == clWindowText) {
        f.Set(CFE_AUTOCOLOR, true);
      } else {
        f.Set(CFE_AUTOCOLOR, false);
        f.textColor = color & 0xFFFFFF;
      }
      f.Set(CFE_UNDERLINE, t.Underline);
      f.underlineType = t.Underline ? CFU_UNDERLINE : CFU_UNDERLINENONE;
    } else if (f.Has(CFE_LINK)) {
      // A word that is no longer a link loses what marking it as one gave it; the format of
      // words that never were links stays theirs.
      f.Set(CFE_LINK, false);
      f.Set(CFE_AUTOCOLOR, true);
      f.textColor = 0;
      f.Set(CFE_UNDERLINE, false);
      f.underlineType = CFU_UNDERLINENONE;
    }
  });
  EndUpdate();
}

std::u16string TCustomRichEditEx::URLAt(int position, int* type) const {
  // Set first so that every early return reports "no type".
  if (type) *type = -1;
  const std::u16string text = doc_.Text();
  if (position < 0 || position >= int(text.size())) return {};
  auto isLink = [&](int p) {
    // A CR is never counted as part of a link, so a link at the end of a paragraph does not run on
    // into the next one.
    return doc_.FormatAt(size_t(p)).Has(CFE_LINK) && text[size_t(p)] != u'\r';
  };
  if (!isLink(position)) return {};
  // end is exclusive, so [start, end) is the run of linked characters around position.
  int start = position, end = position + 1;
  while (start > 0 && isLink(start - 1)) --start;
  while (end < int(text.size()) && isLink(end)) ++end;
  // A hyperlink field's text stands for its target.
  const std::string& target = doc_.FormatAt(size_t(position)).link;
  const std::u16string url =
      target.empty() ? text.substr(size_t(start), size_t(end - start)) : Utf8ToUtf16(target);
  if (type) {
    const size_t colon = url.find(u':');
    // With no scheme, or a colon at offset 0, only an "@" after the first character makes it a
    // mail link, and only when item 0 exists.
    if (colon == std::u16string::npos || colon == 0) {
      if (url.find(u'@', 1) != std::u16string::npos && customURLs_.Count() > 0) *type = 0;
    } else {
      std::string scheme = Utf16ToUtf8(url.substr(0, colon));
      // The scheme is lower-cased in ASCII only and then compared exactly with each item's Name
      // from index 1 up; the first match gives the type.
      std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                     [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; });
      for (int t = 1; t < customURLs_.Count(); ++t)
        if (customURLs_.Items(t).Name == scheme) {
          *type = t;
          break;
        }
    }
  }
  return url;
}

bool TCustomRichEditEx::FieldLinkAt(int position) const {
  return position >= 0 && size_t(position) < doc_.Length() &&
         !doc_.FormatAt(size_t(position)).link.empty();
}

TCursor TCustomRichEditEx::MouseMoveAt(int position) {
  // Hyperlink fields are links whatever the detection: the writer made them so.
  if (autoURLDetect_ == adNone && !FieldLinkAt(position)) return crDefault;
  int type = -1;
  const std::u16string url = URLAt(position, &type);
  if (url.empty()) return crDefault;
  TCursor cursor = crDefault;
  // A field link with no known type gets urlCursor_ or the hand. A detected link's item cursor
  // overrides this, and a detected link with no type keeps crDefault.
  if (FieldLinkAt(position)) cursor = urlCursor_ != crDefault ? urlCursor_ : crHandPoint;
  if (type >= 0) {
    cursor = customURLs_.Items(type).Cursor;
    if (cursor == crDefault) cursor = urlCursor_ != crDefault ? urlCursor_ : crHandPoint;
  }
  // URLs of a single unit raise no event, but the cursor is still returned.
  if (url.size() > 1 && OnURLMove) OnURLMove(*this, url);
  return cursor;
}

void TCustomRichEditEx::ClickAt(int position) {
  // The same gate as MouseMoveAt: with detection off, only hyperlink fields react.
  if (autoURLDetect_ == adNone && !FieldLinkAt(position)) return;
  const std::u16string url = URLAt(position);
  if (url.size() > 1 && OnURLClick) OnURLClick(*this, url);
}
