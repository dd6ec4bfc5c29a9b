/*
 * Turns a rich document into RTF text, including tables, lists, hyperlinks and stored objects. A
 * TWriter first registers the font and colour of every format in two tables. It then writes the
 * body paragraph by paragraph, emitting only the character properties that differ from the format
 * last written. The header, with the font and colour tables, is built last, so entries added while
 * the body was written still appear in it. Control words set a pending-space flag that the next
 * literal text checks to decide whether a delimiter space is needed.
 */
#include "RtfWriter.h"

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "CodePages.h"
#include "Encoding.h"
#include "RtfReader.h"

namespace {

// Identifies one font-table entry; two formats share an entry only when name, character set and
// pitch-and-family all match.
struct TFontKey {
  std::string name;
  uint8_t charSet = 0;
  uint8_t pitchAndFamily = 0;
  bool operator==(const TFontKey&) const = default;
};

class TWriter {
 public:
  // The writer is used once per document: Run fills the tables and body, and a second call would
  // append to them.
  TWriter(const TRichDocument& doc, const TRtfWriteOptions& options) : doc_(doc), opt_(options) {}
  std::string Run();

 private:
  int FontIndex(const TRichCharFormat& f);
  int ColorIndex(TColor c);
  void Collect(const TRichCharFormat& f);
  void Header();
  void Paragraph(const TRichParagraph& para);
  void Row(const TRichRow& row);
  // Writes an object's run as it came (true: the run was an object's).
  bool ObjectRun(const TRichRun& run);
  void Marker(const TRichListMarker& m);
  void Format(const TRichCharFormat& f);
  void Text(std::u16string_view text, const TRichCharFormat& f);
  // Control words are appended without a delimiter; the pending flag lets Literal add one only
  // when the next text needs it.
  void Word(const char* word) {
    body_ += word;
    pendingSpace_ = true;
  }
  void Word(const char* word, int64_t value) {
    body_ += word;
    body_ += std::to_string(value);
    pendingSpace_ = true;
  }
  void Literal(std::string_view text);

  const TRichDocument& doc_;
  TRtfWriteOptions opt_;
  std::vector<TFontKey> fonts_;
  std::vector<TColor> colors_;
  std::string body_;
  // Set after a control word, cleared by anything that cannot extend one, such as braces or CRLF.
  bool pendingSpace_ = false;
  // The character format last written in the current group; empty before the first Format call,
  // which then writes every property.
  std::optional<TRichCharFormat> current_;
};

// Builds the four-character \'hh escape with lower-case hex; 0xE9 gives \'e9.
std::string Hex2(uint8_t b) {
  static const char kHex[] = "0123456789abcdef";
  return {'\\', '\'', kHex[b >> 4], kHex[b & 15]};
}

void TWriter::Literal(std::string_view text) {
  if (text.empty()) return;
  // A word's delimiter space is needed only before text that could continue the word.
  const char c = text.front();
  // Letters and digits would extend the word, a leading space would be taken as its delimiter, and
  // '-' as a parameter sign, so "\b" before "x" becomes "\b x" but before "\\" stays "\b\\".
  if (pendingSpace_ && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == ' ' || c == '-'))
    body_ += ' ';
  pendingSpace_ = false;
  body_ += text;
}

// Returns a 0-based index found by linear search, appending unseen fonts; the default format is
// collected first, so it always gets index 0, which matches \deff0.
int TWriter::FontIndex(const TRichCharFormat& f) {
  const TFontKey key{f.faceName, f.charSet, f.pitchAndFamily};
  for (size_t i = 0; i < fonts_.size(); ++i)
    if (fonts_[i] == key) return int(i);
  fonts_.push_back(key);
  return int(fonts_.size() - 1);
}

// Returns a 1-based index, because the colour table's first entry is left empty for automatic
// colour, which \cf0 and \highlight0 refer to.
int TWriter::ColorIndex(TColor c) {
  for (size_t i = 0; i < colors_.size(); ++i)
    if (colors_[i] == c) return int(i + 1);
  colors_.push_back(c);
  return int(colors_.size());
}

// Automatic colours need no table entry, so they are skipped.
void TWriter::Collect(const TRichCharFormat& f) {
  FontIndex(f);
  if (!f.Has(CFE_AUTOCOLOR)) ColorIndex(f.textColor);
  if (!f.Has(CFE_AUTOBACKCOLOR)) ColorIndex(f.backColor);
}

std::string TWriter::Run() {
  // Collecting up front fixes the table order; Row, Marker and Format can still add entries later
  // while the body is written.
  Collect(doc_.DefaultFormat());
  for (const TRichParagraph& para : doc_.Paragraphs()) {
    for (const TRichRun& run : para.runs) Collect(run.format);
    Collect(para.markFormat);
    if (para.format->marker.numbering != PFN_NONE) Collect(para.format->marker.format);
  }
  const auto& paras = doc_.Paragraphs();
  for (size_t p = 0; p < paras.size(); ++p) {
    const TRichParaFormat& pf = paras[p].format;
    // A row definition is written before the first paragraph of each row: at the start of a table,
    // or right after a paragraph that ended a row.
    const bool rowStart =
        pf.InTable() && (p == 0 || !paras[p - 1].format->InTable() || paras[p - 1].format->rowEnd);
    if (rowStart) Row(*pf.row.row);
    Paragraph(paras[p]);
    const bool last = p + 1 == paras.size();
    // The paragraph mark gets its own character format before the word that ends the paragraph.
    Format(paras[p].markFormat);
    if (pf.InTable()) {
      // A cell's paragraph ends with \cell when it is the cell's last; the row with \row.
      const bool rowEnd = pf.rowEnd || last || !paras[p + 1].format->InTable();
      Word(pf.cellEnd || rowEnd ? "\\cell" : "\\par");
      if (rowEnd) Word("\\row");
      body_ += "\r\n";
      pendingSpace_ = false;
    } else if (!last || (paras[p].runs.empty() && paras.size() > 1)) {
      Word(pf.pageBreak ? "\\page" : "\\par");
      body_ += "\r\n";
      pendingSpace_ = false;
    }
  }
  std::string out = "{\\rtf1\\ansi\\ansicpg1252\\deff0";
  // 720 is left out; any other default tab stop is written.
  if (doc_.DefaultTab() != 720) out += "\\deftab" + std::to_string(doc_.DefaultTab());
  out += "{\\fonttbl";
  static const char* const kFamily[] = {"\\fnil",    "\\froman",  "\\fswiss",
                                        "\\fmodern", "\\fscript", "\\fdecor"};
  for (size_t i = 0; i < fonts_.size(); ++i) {
    const TFontKey& f = fonts_[i];
    // The high nibble of pitchAndFamily chooses the family word, and values above 5 fall back to
    // \fnil; 0x22 gives \fswiss with \fprq2.
    const int family = (f.pitchAndFamily >> 4) <= 5 ? f.pitchAndFamily >> 4 : 0;
    out += "{\\f" + std::to_string(i) + kFamily[family];
    if (f.pitchAndFamily & 3) out += "\\fprq" + std::to_string(f.pitchAndFamily & 3);
    out += "\\fcharset" + std::to_string(f.charSet) + " ";
    // Font names are written in the code page of their character set.
    const uint32_t page = CodePageFromCharset(f.charSet);
    for (char16_t c : Utf8ToUtf16(f.name)) {
      // A ';' would end the entry and braces or backslashes would change the syntax, so these and
      // non-ASCII units go as \'hh bytes.
      if (c == ';' || c == '\\' || c == '{' || c == '}' || c >= 0x80) {
        const std::string bytes = WideToAnsiCP(std::u16string_view(&c, 1), page);
        for (char b : bytes) out += Hex2(uint8_t(b));
      } else {
        out += char(c);
      }
    }
    out += ";}";
  }
  out += "}\r\n";
  if (!colors_.empty()) {
    // The leading ';' is the empty automatic entry at index 0.
    out += "{\\colortbl ;";
    for (TColor c : colors_)
      out += "\\red" + std::to_string(ColorRed(c)) + "\\green" + std::to_string(ColorGreen(c)) +
             "\\blue" + std::to_string(ColorBlue(c)) + ";";
    out += "}\r\n";
  }
  out += "\\viewkind4\\uc1";
  out += body_;
  out += "}\r\n";
  return out;
}

bool TWriter::ObjectRun(const TRichRun& run) {
  // Any run that refers to an object returns true, even when nothing is written (objects off or
  // index out of range), so its text is never written as plain text.
  if (run.object < 0) return false;
  if (opt_.objects && size_t(run.object) < doc_.Objects().size()) {
    Format(run.format);
    body_ += doc_.Objects()[size_t(run.object)].rtf;
    pendingSpace_ = false;
  }
  return true;
}

void TWriter::Row(const TRichRow& row) {
  static const char* const kSide[] = {"l", "t", "r", "b"};
  Word("\\trowd");
  // Zero values are defaults and are omitted; padding uses negative values for unset, which is why
  // it tests >= 0.
  if (row.gap) Word("\\trgaph", row.gap);
  if (row.left) Word("\\trleft", row.left);
  if (row.alignment == PFA_CENTER) Word("\\trqc");
  if (row.alignment == PFA_RIGHT) Word("\\trqr");
  if (row.height) Word("\\trrh", row.height);
  for (size_t side = 0; side < 4; ++side)
    if (row.padding[side] >= 0) {
      Word((std::string("\\trpadd") + kSide[side]).c_str(), row.padding[side]);
      // Unit 3 marks the padding value as twips.
      Word((std::string("\\trpaddf") + kSide[side]).c_str(), 3);
    }
  for (const TRichCell& cell : row.cells) {
    if (cell.merge & kMergeFirst) Word("\\clmgf");
    if (cell.merge & kMergeNext) Word("\\clmrg");
    if (cell.merge & kVMergeFirst) Word("\\clvmgf");
    if (cell.merge & kVMergeNext) Word("\\clvmrg");
    for (size_t side = 0; side < 4; ++side) {
      if (cell.padding[side] >= 0) {
        Word((std::string("\\clpad") + kSide[side]).c_str(), cell.padding[side]);
        Word((std::string("\\clpadf") + kSide[side]).c_str(), 3);
      }
      const TRichBorder& b = cell.borders[side];
      // Only borders with a positive width are written, always as single lines.
      if (b.width <= 0) continue;
      Word((std::string("\\clbrdr") + kSide[side]).c_str());
      Word("\\brdrs\\brdrw", b.width);
      Word("\\brdrcf", ColorIndex(b.color));
    }
    if (cell.shaded) Word("\\clcbpat", ColorIndex(cell.shading));
    // \cellx gives the cell's right edge and ends that cell's definition.
    Word("\\cellx", cell.right);
  }
  body_ += "\r\n";
  pendingSpace_ = false;
}

void TWriter::Paragraph(const TRichParagraph& para) {
  const TRichParaFormat& pf = para.format;
  // \pard resets paragraph properties, so only non-default values follow.
  Word("\\pard");
  if (pf.InTable()) Word("\\intbl");
  if (pf.alignment == PFA_RIGHT) Word("\\qr");
  if (pf.alignment == PFA_CENTER) Word("\\qc");
  if (pf.alignment == PFA_JUSTIFY) Word("\\qj");
  if (pf.rtl) Word("\\rtlpar");
  if (pf.firstIndent) Word("\\fi", pf.firstIndent);
  if (pf.leftIndent) Word("\\li", pf.leftIndent);
  if (pf.rightIndent) Word("\\ri", pf.rightIndent);
  if (pf.spaceBefore) Word("\\sb", pf.spaceBefore);
  if (pf.spaceAfter) Word("\\sa", pf.spaceAfter);
  if (pf.lineSpacing) {
    Word("\\sl", pf.lineSpacing);
    Word("\\slmult", pf.lineMultiple ? 1 : 0);
  }
  for (size_t t = 0; t < pf.tabs.size(); ++t) {
    // Low nibble is the alignment (1 right, 2 centre, 3 decimal), high nibble the leader (1 to 5);
    // 0x12 writes \tqc\tldot. Tabs without a kind are plain left tabs.
    const uint8_t kind = t < pf.tabKinds.size() ? pf.tabKinds[t] : 0;
    static const char* const kKinds[] = {"", "\\tqr", "\\tqc", "\\tqdec"};
    static const char* const kLeaders[] = {"", "\\tldot", "\\tlhyph", "\\tlul", "\\tlth", "\\tleq"};
    if ((kind & 15) > 0 && (kind & 15) < 4) Word(kKinds[kind & 15]);
    if ((kind >> 4) > 0 && (kind >> 4) < 6) Word(kLeaders[kind >> 4]);
    Word("\\tx", pf.tabs[t]);
  }
  if (pf.marker.numbering != PFN_NONE) Marker(pf.marker);
  // Runs of a hyperlink go into its field's result.
  const std::string* link = nullptr;
  std::optional<TRichCharFormat> outside;
  auto closeLink = [&] {
    if (!link) return;
    body_ += "}}";
    pendingSpace_ = false;
    current_ = outside;
    link = nullptr;
  };
  for (const TRichRun& run : para.runs) {
    const std::string* target = run.format->link.empty() ? nullptr : &run.format->link;
    // Consecutive runs with the same target share one field; a change of target or a run without
    // one closes it.
    if (link && (!target || *target != *link)) closeLink();
    if (target && !link) {
      // The field's groups reset character formatting when they close, so closeLink restores this
      // format as current.
      outside = current_;
      std::string inst;
      for (char16_t c : Utf8ToUtf16(*target)) {
        if (c == u'\\' || c == u'{' || c == u'}' || c == u'"')
          inst += std::string("\\") + char(c);
        else if (c >= 0x20 && c < 0x80)
          inst += char(c);
        else
          inst += "\\u" + std::to_string(int16_t(c)) + "?";
      }
      body_ += "{\\field{\\*\\fldinst HYPERLINK \"" + inst + "\"}{\\fldrslt";
      // Makes text that starts the result get a delimiter after \fldrslt.
      pendingSpace_ = true;
      link = target;
    }
    if (ObjectRun(run)) continue;
    Format(run.format);
    Text(run.text, run.format);
  }
  closeLink();
}

void TWriter::Marker(const TRichListMarker& m) {
  // Registers the marker's font before the body so \pnf refers to a table index.
  const int font = FontIndex(m.format);
  // The marker's text as shown, then the numbering that makes it: a reader that knows lists
  // takes the second, one that does not shows the first.
  std::string saved = std::move(body_);
  body_.clear();
  pendingSpace_ = false;
  const std::optional<TRichCharFormat> outside = current_;
  Word("{\\pntext");
  Format(m.format);
  Text(m.text, m.format);
  Word("\\tab");
  body_ += "}";
  // The \pntext group has closed, so the format outside it is current again.
  current_ = outside;
  Word("{\\*\\pn");
  if (m.numbering == PFN_BULLET) {
    Word("\\pnlvlblt\\pnf", font);
    Word("\\pnindent0");
  } else {
    static const char* const kStyles[] = {"\\pndec", "\\pnucrm", "\\pnlcrm", "\\pnucltr",
                                          "\\pnlcltr"};
    Word("\\pnlvlbody\\pnf", font);
    Word("\\pnindent0\\pnstart", m.start);
    // Styles 5 and above are written as decimal.
    Word(kStyles[m.style < 5 ? m.style : 0]);
  }
  if (!m.before.empty()) {
    Word("{\\pntxtb");
    Text(m.before, m.format);
    body_ += "}";
  }
  if (!m.after.empty()) {
    Word("{\\pntxta");
    Text(m.after, m.format);
    body_ += "}";
  }
  body_ += "}";
  pendingSpace_ = false;
  saved += body_;
  body_ = std::move(saved);
}

void TWriter::Format(const TRichCharFormat& f) {
  const TRichCharFormat* was = current_ ? &*current_ : nullptr;
  auto changed = [&](auto member) { return !was || was->*member != f.*member; };
  auto effect = [&](uint32_t bit, const char* word) {
    if (!was || was->Has(bit) != f.Has(bit))
      Word(f.Has(bit) ? word : (std::string(word) + "0").c_str());
  };
  const TFontKey key{f.faceName, f.charSet, f.pitchAndFamily};
  if (!was || TFontKey{was->faceName, was->charSet, was->pitchAndFamily} != key)
    Word("\\f", FontIndex(f));
  // Height is divided by ten and rounded to the nearest value: 230 gives \fs23, and 235 gives
  // \fs24.
  if (changed(&TRichCharFormat::height)) Word("\\fs", (f.height + 5) / 10);
  // Any change of weight rewrites bold, though only \b or \b0 can be written.
  if (!was || was->Has(CFE_BOLD) != f.Has(CFE_BOLD) || was->weight != f.weight)
    Word(f.Has(CFE_BOLD) ? "\\b" : "\\b0");
  effect(CFE_ITALIC, "\\i");
  if (!was || was->IsUnderlined() != f.IsUnderlined() || was->underlineType != f.underlineType) {
    if (!f.IsUnderlined())
      Word("\\ulnone");
    else
      Word(f.underlineType == CFU_UNDERLINEDOTTED   ? "\\uld"
           : f.underlineType == CFU_UNDERLINEDOUBLE ? "\\uldb"
           : f.underlineType == CFU_UNDERLINEWORD   ? "\\ulw"
                                                    : "\\ul");
  }
  const bool doubled = f.Has(CFE_STRIKEOUT) && f.doubleStrike;
  const bool wasDoubled = was && was->Has(CFE_STRIKEOUT) && was->doubleStrike;
  // Traced: double to single writes \striked0 \strike; double to none writes only \striked0;
  // single to double writes only \striked1.
  if (!was || was->Has(CFE_STRIKEOUT) != f.Has(CFE_STRIKEOUT) || wasDoubled != doubled) {
    // Other readers keep the two strikes apart: the double one is ended by its own word.
    if (wasDoubled) Word("\\striked0");
    if (doubled)
      Word("\\striked1");
    else if (!wasDoubled || f.Has(CFE_STRIKEOUT))
      Word(f.Has(CFE_STRIKEOUT) ? "\\strike" : "\\strike0");
  }
  effect(CFE_HIDDEN, "\\v");
  effect(CFE_SMALLCAPS, "\\scaps");
  effect(CFE_ALLCAPS, "\\caps");
  effect(CFE_OUTLINE, "\\outl");
  effect(CFE_SHADOW, "\\shad");
  effect(CFE_EMBOSS, "\\embo");
  effect(CFE_IMPRINT, "\\impr");
  effect(CFE_PROTECTED, "\\protect");
  const uint32_t script = CFE_SUBSCRIPT | CFE_SUPERSCRIPT;
  if (!was || (was->effects & script) != (f.effects & script))
    Word(f.Has(CFE_SUBSCRIPT) ? "\\sub" : f.Has(CFE_SUPERSCRIPT) ? "\\super" : "\\nosupersub");
  if (changed(&TRichCharFormat::offset)) {
    // The offset is rounded the same way: -60 gives \dn6.
    if (f.offset >= 0)
      Word("\\up", (f.offset + 5) / 10);
    else
      Word("\\dn", (-f.offset + 5) / 10);
  }
  if (changed(&TRichCharFormat::spacing)) Word("\\expndtw", f.spacing);
  // Plain output leaves out the language.
  if (changed(&TRichCharFormat::lcid) && !opt_.plain) Word("\\lang", f.lcid);
  if (!was || was->Has(CFE_AUTOCOLOR) != f.Has(CFE_AUTOCOLOR) ||
      (!f.Has(CFE_AUTOCOLOR) && was->textColor != f.textColor))
    Word("\\cf", f.Has(CFE_AUTOCOLOR) ? 0 : ColorIndex(f.textColor));
  if (!was || was->Has(CFE_AUTOBACKCOLOR) != f.Has(CFE_AUTOBACKCOLOR) ||
      (!f.Has(CFE_AUTOBACKCOLOR) && was->backColor != f.backColor))
    Word("\\highlight", f.Has(CFE_AUTOBACKCOLOR) ? 0 : ColorIndex(f.backColor));
  // Recorded even when nothing changed, so the next call compares against this format.
  current_ = f;
}

void TWriter::Text(std::u16string_view text, const TRichCharFormat& f) {
  uint32_t page = CodePageFromCharset(f.charSet);
  // Character sets with no known code page are encoded as 1252.
  if (page == 0) page = 1252;
  std::string out;
  for (char16_t c : text) {
    switch (c) {
      case u'\\':
        out += "\\\\";
        continue;
      case u'{':
        out += "\\{";
        continue;
      case u'}':
        out += "\\}";
        continue;
      case u'\t':
        out += "\\tab ";
        continue;
      case kLineBreakChar:
        out += "\\line ";
        continue;
      case u'\u00A0':
        out += "\\~";
        continue;
      case u'\u00AD':
        out += "\\-";
        continue;
      case u'\u2011':
        out += "\\_";
        continue;
      default:
        break;
    }
    // Character set 2 is the symbol set; its characters are written as the font's byte codes.
    if (f.charSet == 2 && c >= 0x20) {
      // A symbol font's code, when one reads back as this character (plain letters are codes
      // too: "p" reads as pi); a character no code gives goes as \uN below.
      int code = c <= 0xFF && SymbolFontChar(f.faceName, uint8_t(c)) == c ? c : -1;
      for (int b = 0x20; b <= 0xFF && code < 0; ++b)
        if (SymbolFontChar(f.faceName, uint8_t(b)) == c) code = b;
      if (code >= 0x20 && code < 0x80 && code != '\\' && code != '{' && code != '}') {
        out += char(code);
        continue;
      }
      if (code >= 0) {
        out += Hex2(uint8_t(code));
        continue;
      }
    } else if (c >= 0x20 && c < 0x80) {
      out += char(c);
      continue;
    }
    if (c >= 0x80 && f.charSet != 2 && !(c >= 0xD800 && c < 0xE000)) {
      const std::string bytes = WideToAnsiCP(std::u16string_view(&c, 1), page);
      if (AnsiToWideCP(bytes, page) == std::u16string(1, c)) {
        for (char b : bytes) out += Hex2(uint8_t(b));
        continue;
      }
    }
    // Any other unit goes as \uN (signed) with one '?' for readers without Unicode.
    out += "\\u" + std::to_string(int16_t(c)) + "?";
  }
  // The text is appended in one piece, so only its first character decides whether a delimiter
  // space is needed.
  Literal(out);
}

}  // namespace

// A fresh writer per call keeps the font table, colour table and current format from carrying over
// between documents.
std::string WriteRtf(const TRichDocument& document, const TRtfWriteOptions& options) {
  TWriter writer(document, options);
  return writer.Run();
}
