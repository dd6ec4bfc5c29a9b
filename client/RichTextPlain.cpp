#include "RichTextPlain.h"

#include <cctype>
#include <vector>

namespace {

// Groups whose text is not part of the document.
bool IsDestination(std::string_view word) {
  // Control words that open a group whose content is not shown text; the group keeps being skipped
  // until its closing brace.
  static const char* const kSkipped[] = {
      "fonttbl",   "colortbl",  "stylesheet", "info",         "pict",
      "object",    "header",    "footer",     "listtable",    "listoverridetable",
      "generator", "themedata", "datastore",  "latentstyles", "rsidtbl",
      "xmlnstbl"};
  for (const char* name : kSkipped)
    if (word == name) return true;
  return false;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string RichTextPlain(std::string_view in) {
  // Only the five-byte prefix is checked; anything else is taken as plain text already.
  if (in.substr(0, 5) != "{\\rtf") return std::string(in);
  std::string out;
  // Per open group: whether its text is skipped, and how many characters follow a \u.
  struct Group {
    bool skip = false;
    int uc = 1;
  };
  // The bottom group is never popped, so groups.back() stays valid even when the input has more
  // '}' than '{'.
  std::vector<Group> groups{Group{}};
  int pendingSkip = 0;  // fallback characters of a \u still to drop
  size_t i = 0;
  const size_t n = in.size();
  auto emit = [&](const std::string& text) {
    if (!groups.back().skip) out += text;
  };
  while (i < n) {
    const char c = in[i];
    if (c == '{') {
      groups.push_back(groups.back());
      ++i;
      // "{\*" marks an ignorable destination: its whole group is skipped whatever word follows.
      if (i + 1 < n && in[i] == '\\' && in[i + 1] == '*') groups.back().skip = true;
      continue;
    }
    if (c == '}') {
      if (groups.size() > 1) groups.pop_back();
      ++i;
      continue;
    }
    // Raw line breaks in RTF are layout of the source only, never text.
    if (c == '\r' || c == '\n') {
      ++i;
      continue;
    }
    if (c != '\\') {
      if (pendingSkip > 0) {
        --pendingSkip;
      } else {
        emit(std::string(1, c));
      }
      ++i;
      continue;
    }
    // A control sequence.
    ++i;
    if (i >= n) break;
    const char s = in[i];
    if (!std::isalpha(static_cast<unsigned char>(s))) {
      ++i;
      if (s == '\'') {
        const int hi = i < n ? HexValue(in[i]) : -1;
        const int lo = i + 1 < n ? HexValue(in[i + 1]) : -1;
        // When either digit is not hex, nothing is consumed or emitted and the following
        // characters are read as text.
        if (hi >= 0 && lo >= 0) {
          i += 2;
          if (pendingSkip > 0)
            --pendingSkip;
          else
            emit(std::string(1, char(hi * 16 + lo)));
        }
      } else if (s == '\\' || s == '{' || s == '}') {
        emit(std::string(1, s));
      } else if (s == '~') {
        emit("\xA0");
      } else if (s == '\r' || s == '\n') {
        emit("\r\n");
      }
      continue;
    }
    // A control word is letters, then an optional '-' and digits, and one space that belongs to
    // the word.
    const size_t start = i;
    while (i < n && std::isalpha(static_cast<unsigned char>(in[i]))) ++i;
    const std::string_view word = in.substr(start, i - start);
    bool hasValue = false;
    long value = 0;
    bool negative = false;
    if (i < n && in[i] == '-') {
      negative = true;
      ++i;
    }
    while (i < n && std::isdigit(static_cast<unsigned char>(in[i]))) {
      hasValue = true;
      // The value stops growing at 1000000; any further digits are read but ignored, so it cannot
      // overflow.
      if (value < 1000000) value = value * 10 + (in[i] - '0');
      ++i;
    }
    if (negative) value = -value;
    if (i < n && in[i] == ' ') ++i;
    if (IsDestination(word)) {
      groups.back().skip = true;
    } else if (word == "par" || word == "line" || word == "sect" || word == "page") {
      emit("\r\n");
    } else if (word == "tab") {
      emit("\t");
    } else if (word == "uc" && hasValue) {
      groups.back().uc = int(value < 0 ? 0 : value);
    } else if (word == "u" && hasValue) {
      // Outside WIN1252 the character is shown as its fallback's place holder.
      const long code = value < 0 ? value + 65536 : value;
      emit(code < 256 ? std::string(1, char(code)) : std::string("?"));
      pendingSkip = groups.back().uc;
    } else if (word == "emdash") {
      emit("\x97");
    } else if (word == "endash") {
      emit("\x96");
    } else if (word == "bullet") {
      emit("\x95");
    } else if (word == "lquote") {
      emit("\x91");
    } else if (word == "rquote") {
      emit("\x92");
    } else if (word == "ldblquote") {
      emit("\x93");
    } else if (word == "rdblquote") {
      emit("\x94");
    }
  }
  // The final paragraph mark closes the document; it is not a line of its own.
  if (out.size() >= 2 && out.compare(out.size() - 2, 2, "\r\n") == 0) out.resize(out.size() - 2);
  return out;
}
