/*
 * Converts line-based mark-up into either an RTF document or plain text, both as WIN1252 bytes.
 * Both converters split the input at newlines, classify each line by its prefix and strip that
 * prefix before rendering the rest. MarkupToRtf emits paragraph and list control words and turns
 * doubled emphasis marks into bold, italic and underline toggles. MarkupToPlain drops the marks
 * and prefixes list items with a dash or a running number.
 */
#include "Rtf.h"

#include <vector>

#include "Encoding.h"

namespace {

// Every newline starts a new line, so "a\nb\n" yields "a", "b" and a final empty line, and empty
// input yields one empty line.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

enum class LineKind { Paragraph, Bullet, Numbered, Heading };

// Strips the recognised prefix through the reference, so callers render only the item text; a line
// opening with "**bold**" lacks the space and stays a paragraph.
LineKind KindOf(std::string_view& line) {
  if (line.starts_with("* ")) {
    line.remove_prefix(2);
    return LineKind::Bullet;
  }
  if (line.starts_with("# ")) {
    line.remove_prefix(2);
    return LineKind::Numbered;
  }
  if (line.starts_with("= ")) {
    line.remove_prefix(2);
    return LineKind::Heading;
  }
  return LineKind::Paragraph;
}

// Appends one line's characters as RTF, turning the emphasis marks into group toggles.
void AppendRtfRun(std::string& out, std::string_view line) {
  // Converting first means the escapes below see single WIN1252 bytes, not UTF-8 sequences.
  const std::string bytes = Utf8ToWin1252(line);
  bool bold = false, italic = false, underline = false;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    const char next = i + 1 < bytes.size() ? bytes[i + 1] : '\0';
    // A doubled mark toggles a style and ++i skips its second character, so "***" toggles bold and
    // leaves one literal asterisk.
    if (c == '*' && next == '*') {
      bold = !bold;
      out += bold ? "\\b " : "\\b0 ";
      ++i;
    } else if (c == '/' && next == '/') {
      italic = !italic;
      out += italic ? "\\i " : "\\i0 ";
      ++i;
    } else if (c == '_' && next == '_') {
      underline = !underline;
      out += underline ? "\\ul " : "\\ulnone ";
      ++i;
    } else if (c == '\\' || c == '{' || c == '}') {
      out += '\\';
      out += char(c);
    } else if (c == '\t') {
      out += "\\tab ";
    } else if (c >= 0x80) {
      static const char kHex[] = "0123456789abcdef";
      out += "\\'";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += char(c);
    }
  }
  // Styles still open at the end of the line are closed so they do not carry into the next
  // paragraph.
  if (bold) out += "\\b0 ";
  if (italic) out += "\\i0 ";
  if (underline) out += "\\ulnone ";
}

std::string StripMarks(std::string_view line) {
  std::string out;
  for (size_t i = 0; i < line.size(); ++i) {
    const char next = i + 1 < line.size() ? line[i + 1] : '\0';
    // Same pairing as AppendRtfRun: a doubled mark is dropped whole and a single one is kept.
    if ((line[i] == '*' || line[i] == '/' || line[i] == '_') && next == line[i]) {
      ++i;
      continue;
    }
    out += line[i];
  }
  return out;
}

}  // namespace

std::string MarkupToRtf(std::string_view utf8Markup) {
  std::string out =
      "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang7177"
      "{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}{\\f1\\fnil\\fcharset2 Symbol;}}\r\n"
      "\\viewkind4\\uc1\\pard\\f0\\fs20 ";
  int number = 0;
  LineKind previous = LineKind::Paragraph;
  for (std::string_view line : SplitLines(utf8Markup)) {
    const LineKind kind = KindOf(line);
    // Numbering restarts after any non-numbered line, so two lists separated by a paragraph each
    // start at 1.
    if (kind != LineKind::Numbered) number = 0;
    // Paragraph formatting is reset only when the line kind changes from the previous line.
    if (kind != previous) out += "\\pard ";
    switch (kind) {
      case LineKind::Bullet:
        out +=
            "{\\pntext\\f1\\'b7\\tab}{\\*\\pn\\pnlvlblt\\pnf1\\pnindent0{\\pntxtb\\'b7}}"
            "\\fi-200\\li200 ";
        break;
      case LineKind::Numbered:
        ++number;
        out += "{\\pntext\\f0 " + std::to_string(number) +
               ".\\tab}{\\*\\pn\\pnlvlbody\\pnf0\\pnindent0\\pnstart1\\pndec{\\pntxta.}}"
               "\\fi-300\\li300 ";
        break;
      case LineKind::Heading:
        out += "\\b ";
        break;
      case LineKind::Paragraph:
        break;
    }
    AppendRtfRun(out, line);
    if (kind == LineKind::Heading) out += "\\b0 ";
    out += "\\par\r\n";
    previous = kind;
  }
  out += "}\r\n";
  return out;
}

std::string MarkupToPlain(std::string_view utf8Markup) {
  std::string out;
  int number = 0;
  bool first = true;
  for (std::string_view line : SplitLines(utf8Markup)) {
    const LineKind kind = KindOf(line);
    // CR LF goes between lines only, never after the last.
    if (!first) out += "\r\n";
    first = false;
    if (kind == LineKind::Numbered) {
      out += std::to_string(++number) + ". ";
    } else {
      number = 0;
      if (kind == LineKind::Bullet) out += "- ";
    }
    out += Utf8ToWin1252(StripMarks(line));
  }
  return out;
}
