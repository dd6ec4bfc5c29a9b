/*
 * Splits a comma text into items and joins items back into one. SplitCommaText walks the text with
 * a reader that yields 0 past the end, so every scan loop stops there without its own bounds
 * check. JoinCommaText quotes each item that a split would otherwise cut apart or trim, so joining
 * and then splitting gives the items back.
 */
#include "CommaText.h"

namespace {
bool IsBlank(unsigned char c) { return c >= 1 && c <= ' '; }
}  // namespace

std::vector<std::string> SplitCommaText(std::string_view text) {
  std::vector<std::string> items;
  // A NUL ends the text, as it did for the library's null-terminated strings.
  if (size_t nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
  size_t p = 0;
  const size_t n = text.size();
  // Returning 0 beyond n makes IsBlank (which needs at least 1) and the unquoted-item loop (which
  // needs more than a space) stop at the end.
  auto at = [&](size_t i) -> unsigned char { return i < n ? static_cast<unsigned char>(text[i]) : 0; };
  while (IsBlank(at(p))) ++p;
  while (p < n) {
    std::string item;
    if (at(p) == '"') {
      ++p;
      while (p < n) {
        if (at(p) == '"') {
          // A doubled quote inside quotes is one literal quote: "a""b" gives a"b. A single quote
          // ends the item.
          if (at(p + 1) == '"') {
            item.push_back('"');
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        item.push_back(text[p++]);
      }
    } else {
      // An unquoted item runs up to the first blank or comma, so "ab cd" gives two items.
      size_t start = p;
      while (at(p) > ' ' && at(p) != ',') ++p;
      item.assign(text.substr(start, p - start));
    }
    items.push_back(std::move(item));
    while (IsBlank(at(p))) ++p;
    if (at(p) == ',') {
      // Only a comma in the last position adds an empty final item: "a," gives a and an empty
      // item. "a,,b" gives a, an empty item and b, because the second comma starts an unquoted
      // item of length 0.
      if (p + 1 >= n) items.emplace_back();
      do ++p;
      while (IsBlank(at(p)));
    }
  }
  return items;
}

std::string JoinCommaText(const std::vector<std::string>& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out.push_back(',');
    const std::string& s = items[i];
    // A lone empty item is written as "" because empty text splits into no items at all. An empty
    // item among others needs no quotes, since the commas around it keep it.
    bool quote = s.empty() && items.size() == 1;
    for (unsigned char c : s)
      if (c <= ' ' || c == ',' || c == '"') quote = true;
    if (!quote) {
      out += s;
      continue;
    }
    out.push_back('"');
    for (char c : s) {
      if (c == '"') out.push_back('"');
      out.push_back(c);
    }
    out.push_back('"');
  }
  return out;
}
