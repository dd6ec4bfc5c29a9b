#include "RtfReader.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "ByteReader.h"
#include "CodePages.h"
#include "Encoding.h"
#include "Shaper.h"

// Control words compare by length first, so a word is told from the many it is not cheaply.
using namespace std::string_view_literals;

namespace {

constexpr int kMaxWordLength = 32;
constexpr int32_t kMaxTwips = 31680;  // 22 inches: the widest indent or tab that makes sense
constexpr int kMaxHalfPoints = 3276;  // 1638 points
constexpr size_t kMaxTabs = 32;
constexpr size_t kMaxFonts = 4096;
constexpr size_t kMaxColors = 4096;

enum class TDest {
  Text,
  Skip,
  FontTable,
  ColorTable,
  ListText,      // \pntext: the marker as shown
  Numbering,     // \pn
  NumberBefore,  // \pntxtb
  NumberAfter,   // \pntxta
  Picture,
  Object,         // \object: an embedded object, kept whole
  ObjectClass,    // \objclass
  ObjectResult,   // \result: what the object shows
  Shape,          // \shp and its \shpinst: a drawing shape, read for its picture
  ShapeName,      // \sn: the name of a shape property
  ShapeValue,     // \sv: its value (the picture of "pib")
  ListTable,      // \listtable
  List,           // \list
  ListLevel,      // \listlevel
  LevelText,      // \leveltext: the label with its level placeholders
  ListOverrides,  // \listoverridetable and its \listoverride groups
  FieldInst,      // \fldinst: a field's instruction, read for a hyperlink's target
};

// One level of a list of the list table: how its numbers look and where they start.
struct TListLevel {
  int32_t nfc = 0;  // \levelnfc: 0 1. 1 I. 2 i. 3 A. 4 a. 22 01. 23 bullet 255 none
  int32_t start = 1;
  std::u16string text;  // the label, level numbers as units 0 to 8
  int32_t font = -1;
};

struct TFontEntry {
  std::string name;  // UTF-8
  uint8_t charSet = 0;
  bool hasCharSet = false;  // \fcharset0 is Western, no \fcharset the document's code page
  uint8_t pitchAndFamily = 0;
};

struct TState {
  TDest dest = TDest::Text;
  TRichCharFormat cf;
  int32_t font = -1;  // -1: the default format's face
  TRichParaFormat pf;
  int ucSkip = 1;
  size_t groupStart = 0;  // offset of the group's "{"
  int32_t ls = 0;         // \ls: the list (override) of the paragraph, 0 none
  int32_t ilvl = 0;       // \ilvl: its level
  bool inTable = false;   // \intbl
  bool footnote = false;
  bool pageBefore = false;  // \pagebb: the paragraph starts a new page
  // \ab, \ai: bold and italic of right-to-left characters, which writers give apart from the
  // others' (-1: none given, as the others).
  int8_t rtlBold = -1, rtlItalic = -1;
  int32_t pnLevel = 0;  // the level of its \pn numbering: 1 to 9, 10 the body, 11 bullets  // the
                        // text of a footnote: its paragraphs follow the one it is in
};

std::u16string FormatNumber(int32_t n, int32_t nfc);

bool IsHex(int c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
int HexValue(int c) {
  if (c <= '9') return c - '0';
  return (c | 0x20) - 'a' + 10;
}
bool IsAlpha(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

class TParser {
 public:
  TParser(std::string_view bytes, const TRichCharFormat& defaultFormat)
      : in_(bytes, "RTF"), default_(defaultFormat) {}

  TRichDocument Run();

 private:
  int Peek() const { return in_.AtEnd() ? -1 : uint8_t(in_.Data()[in_.Offset()]); }
  int Next() { return in_.AtEnd() ? -1 : in_.U8(); }

  void OpenGroup(size_t offset);
  void CloseGroup();
  void ControlWord(const std::string& word, bool hasParam, int32_t param);
  void ControlSymbol(int c);
  void Destination(TDest dest) { state_.dest = dest; }

  // Characters of the text and of the destinations that collect text.
  void Char(char16_t c);
  void Byte(uint8_t b);
  void FlushBytes();
  bool Skipping();
  TRichCharFormat Effective() const;
  bool SymbolFont() const;  // the run's font has the symbol charset
  uint32_t CodePage() const;
  void EndParagraph();
  void FinishFontEntry();
  void BeginPicture();

  TByteReader in_;
  TRichCharFormat default_;
  TRichDocument doc_;
  TState state_;
  std::vector<TState> stack_;
  int skippedDepth_ = 0;  // groups open inside a group too deep to keep
  bool ended_ = false;

  int skipCount_ = 0;  // characters still to drop after \uN
  std::string pending_;
  uint32_t pendingPage_ = 0;
  bool pendingSymbol_ = false;
  TRichCharFormat pendingFormat_;

  uint32_t ansiPage_ = 1252;
  int32_t defaultFont_ = -1;
  std::map<int32_t, TFontEntry> fonts_;
  int32_t fontEntry_ = -1;
  TFontEntry fontBuilding_;
  std::string fontName_;
  std::vector<std::optional<TColor>> colors_;
  int red_ = 0, green_ = 0, blue_ = 0;
  bool colorSet_ = false;

  TRichParagraph para_;
  bool anyParagraph_ = false;
  // Paragraphs and runs in a format met before share it.
  TSharedPool<TRichParaFormat> paraFormats_;
  TSharedPool<TRichCharFormat> charFormats_;
  // The paragraph's last run is text in the format the state gives now: until the next group,
  // control word or byte, plain characters join it without the format being worked out.
  bool appendable_ = false;
  std::u16string collected_;  // text of \pntext, \pntxtb, \pntxta
  TRichCharFormat collectedFormat_;
  TRichListMarker numbering_;
  int32_t picWidth_ = 0, picHeight_ = 0, picGoalW_ = 0, picGoalH_ = 0;
  int32_t picScaleX_ = 100, picScaleY_ = 100;
  int32_t picPixelsW_ = 0, picPixelsH_ = 0;  // \picw, \pich as given
  size_t wordStart_ = 0;                     // offset of the control word being handled
  size_t pictStart_ = 0;                     // offset of the \pict word of the open picture
  TPictureFormat picFormat_ = TPictureFormat::None;
  std::string picData_;
  int picNibble_ = -1;  // the high half of a byte whose low half is still to come
  // The open \object: its size, class and the picture of its result.
  int32_t objWidth_ = 0, objHeight_ = 0, objScaleX_ = 100, objScaleY_ = 100;
  size_t objStart_ = 0;  // offset of the \object word of the open object
  std::string objClass_;
  std::optional<TRichObject> objResult_;
  // Picture words of the open picture, in twips after scaling.
  TRichObject PictureObject() const;
  // The \uc in force at the \pict, \shp and \object words of the open groups.
  int pictUc_ = 1, shpUc_ = 1, objUc_ = 1;
  // A group kept as it came, from its word at start to its end. How its \uN read depends on
  // the \uc in force, which the writer sets to 1: any other count goes with the group, so it
  // reads the same wherever it is written back.
  std::string KeptGroup(size_t start, size_t end, int uc) const {
    std::string kept = uc == 1 ? "{" : "{\\uc" + std::to_string(uc);
    return kept + std::string(in_.Data().substr(start, end - start));
  }

  // Symbol fonts: the face of the pending bytes, to map its codes to Unicode.
  std::string pendingFace_;
  // The list table and its overrides; the paragraphs' lists, read at the end.
  std::map<int32_t, std::vector<TListLevel>> lists_;  // by \listid
  int32_t listId_ = 0;
  std::vector<TListLevel> listLevels_;
  std::map<int32_t, int32_t> overrides_;  // \ls -> \listid
  int32_t overrideList_ = 0, overrideLs_ = 0;
  struct TParaList {
    int32_t ls = 0, ilvl = 0;
    bool labelled = false;
    int32_t pnLevel = 0;  // \pn numbering given (its level), 0 none
  };
  std::vector<TParaList> paraLists_;  // one per paragraph of the document
  // The label that \listtext or \pntext gave the open paragraph.
  std::optional<std::u16string> label_;
  TListLevel level_;  // the level being read
  TRichCharFormat labelFormat_;
  void FinishList();
  void ApplyLists();
  // The open shape: its bounds and the picture of its "pib" property.
  size_t shpStart_ = 0;
  int32_t shpLeft_ = 0, shpTop_ = 0, shpRight_ = 0, shpBottom_ = 0;
  std::string shapeProp_;
  std::optional<TRichObject> shapePicture_;
  // The table row being read: its definition (\trowd to \cellx), the cell being defined and
  // the border that \brdr words describe; the row's paragraphs so far and the open cell.
  TRichRow row_;
  TRichCell cellDef_;
  int32_t cellBack_ = -1, cellFore_ = -1, cellShade_ = 0;  // \clcbpat, \clcfpat, \clshdng
  std::array<TRichBorder, 6> rowBorders_{};                // \trbrdrl, t, r, b, h, v
  TRichBorder* border_ = nullptr;
  std::vector<size_t> rowParas_;
  int16_t cellIndex_ = 0;
  size_t parDepth_ = 0;  // the group depth at which the last table paragraph ended
  void EndCell();
  void EndRow();
  void FlushNotes();
  // Fields: the instruction being read, the target of the hyperlink whose result is read.
  std::u16string fieldInst_;
  std::string fieldLink_;
  // Footnotes: their number, the paragraphs of those the open paragraph refers to, and the
  // paragraphs being read when a footnote's text began.
  int32_t footnotes_ = 0;
  std::vector<TRichParagraph> notes_;
  std::vector<TRichParagraph> outerPara_;
  int32_t numberingLevel_ = 0;  // of the \pn being read
  bool nestCellEnd_ = false;     // the text ends with a nested cell's mark (a tab)
  // The kind and leader of the tab stop that the next \tx sets.
  uint8_t tabKind_ = kTabLeft, tabLeader_ = kLeaderNone;
  void TableWord(const std::string& w, bool hasParam, int32_t p);
  TColor ColorAt(int32_t index, TColor otherwise) const {
    return index > 0 && size_t(index) < colors_.size() && colors_[size_t(index)]
               ? *colors_[size_t(index)]
               : otherwise;
  }
  // Adds an object character for an object of the document.
  void AddObject(TRichObject object, const TState& parent);
};

TRichObject TParser::PictureObject() const {
  auto scaled = [](int32_t goal, int32_t size, int32_t scale) {
    const int64_t base = goal > 0 ? goal : size;
    return int32_t(std::clamp<int64_t>(base * scale / 100, 0, kMaxTwips));
  };
  TRichObject object;
  object.widthTwips = scaled(picGoalW_, picWidth_, picScaleX_);
  object.heightTwips = scaled(picGoalH_, picHeight_, picScaleY_);
  object.format = picFormat_;
  object.picture = picData_;
  object.pictureWidth = picPixelsW_;
  object.pictureHeight = picPixelsH_;
  return object;
}

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) {
  return std::clamp(v, lo, hi);
}

TRichDocument TParser::Run() {
  // Skip white space before "{\rtf".
  while (Peek() == ' ' || Peek() == '\r' || Peek() == '\n' || Peek() == '\t') Next();
  const size_t start = in_.Offset();
  if (in_.Remaining() < 5 || in_.Data().substr(start, 5) != "{\\rtf")
    throw ERtfError("RTF: the data does not start with {\\rtf");

  doc_.DefaultFormat() = default_;
  doc_.Paragraphs().clear();
  state_.cf = default_;
  state_.cf.height = 240;  // RTF's own default: 12 points
  bool started = false;

  while (!ended_ && !in_.AtEnd()) {
    const size_t offset = in_.Offset();
    const int c = Next();
    // Anything but a plain character may change the format or the paragraph.
    const bool plain = c >= 0x20 && c < 0x80 && c != '{' && c != '}' && c != '\\';
    if (!plain) appendable_ = false;
    if (c == '{') {
      if (!started) {
        started = true;
        state_.groupStart = offset;
        continue;
      }
      OpenGroup(offset);
    } else if (c == '}') {
      CloseGroup();
    } else if (c == '\\') {
      const int d = Peek();
      if (IsAlpha(d)) {
        std::string word;
        while (IsAlpha(Peek())) {
          const int letter = Next();
          if (word.size() < kMaxWordLength) word.push_back(char(letter));
        }
        bool hasParam = false, negative = false;
        int64_t value = 0;
        if (Peek() == '-') {
          Next();
          negative = true;
        }
        while (Peek() >= '0' && Peek() <= '9') {
          hasParam = true;
          value = std::min<int64_t>(value * 10 + (Next() - '0'), int64_t(1) << 40);
        }
        if (Peek() == ' ') Next();  // the delimiter space belongs to the word
        if (negative) value = -value;
        value = std::clamp<int64_t>(value, INT32_MIN, INT32_MAX);
        wordStart_ = offset;
        if (word == "bin") {
          // That many bytes of binary data follow: never read as RTF.
          const size_t n = size_t(std::clamp<int64_t>(value, 0, int64_t(in_.Remaining())));
          if (state_.dest == TDest::Picture && skippedDepth_ == 0 &&
              picData_.size() + n <= size_t(kMaxPictureBytes))
            picData_.append(in_.Data().substr(in_.Offset(), n));
          in_.Seek(in_.Offset() + n);
          continue;
        }
        ControlWord(word, hasParam, int32_t(value));
      } else if (d >= 0) {
        ControlSymbol(Next());
      }
    } else if (c == '\r' || c == '\n' || c == 0) {
      // Line ends in RTF source carry no meaning.
    } else if (c == '\t') {
      Char(u'\t');
    } else if (c >= 0x80) {
      Byte(uint8_t(c));
    } else {
      if (state_.dest == TDest::FontTable && c == ';') {
        FinishFontEntry();
      } else if (state_.dest == TDest::ColorTable) {
        if (c == ';') {
          if (colors_.size() < kMaxColors)
            colors_.push_back(colorSet_ ? std::optional<TColor>(RGBColor(
                                              uint8_t(red_), uint8_t(green_), uint8_t(blue_)))
                                        : std::nullopt);
          red_ = green_ = blue_ = 0;
          colorSet_ = false;
        }
      } else if (appendable_ && pending_.empty() && skipCount_ == 0 && skippedDepth_ == 0 &&
                 state_.dest == TDest::Text) {
        // A character in the format of the one before it joins its run.
        para_.runs.back().text.push_back(char16_t(c));
      } else if (state_.dest == TDest::Text && SymbolFont()) {
        // A symbol font's letters are its codes, written plain or escaped alike.
        Byte(uint8_t(c));
      } else {
        Char(char16_t(c));
      }
    }
    if (!plain) appendable_ = false;
  }
  FlushBytes();
  // The last paragraph mark of a document closes the paragraph the control always has: it
  // makes no empty paragraph of its own.
  // A document cut off inside a group ends its text where the bytes end.
  state_.dest = TDest::Text;
  skippedDepth_ = 0;
  // A footnote cut off by the end ends there; the paragraph it interrupted goes on.
  while (!outerPara_.empty()) {
    if (!para_.runs.empty()) EndParagraph();
    para_ = std::move(outerPara_.back());
    outerPara_.pop_back();
    state_.footnote = false;
  }
  if (!para_.runs.empty() || !anyParagraph_) {
    const bool any = anyParagraph_;
    EndParagraph();
    anyParagraph_ = any;
  }
  if (!rowParas_.empty()) EndRow();  // a row cut off before its \row
  FlushNotes();
  if (doc_.Paragraphs().empty()) {
    doc_.Clear();
    paraLists_.assign(1, TParaList{});
  }
  ApplyLists();

  // Markers the source gave no text for: bullets show their symbol, numbers count on, each
  // \pn level on its own; going back to a level ends the deeper ones' counting.
  std::vector<std::pair<int32_t, int32_t>> counters;  // level, number
  TSharedChange<TRichParaFormat> bullets;
  std::vector<TRichParagraph>& paras = doc_.Paragraphs();
  for (size_t p = 0; p < paras.size(); ++p) {
    const TRichListMarker& m = paras[p].format->marker;
    if (m.numbering == PFN_NONE) counters.clear();
    int32_t number = 0;
    if (m.numbering == PFN_ARABIC) {
      const int32_t level = p < paraLists_.size() ? paraLists_[p].pnLevel : 0;
      auto it = std::find_if(counters.begin(), counters.end(),
                             [&](const auto& c) { return c.first == level; });
      if (it == counters.end()) {
        counters.emplace_back(level, m.start);
      } else {
        counters.erase(it + 1, counters.end());
        ++counters.back().second;
      }
      number = counters.back().second;
    }
    if (!m.text.empty() || m.numbering == PFN_NONE) continue;
    if (m.numbering == PFN_BULLET) {
      // Paragraphs of one format keep sharing it with its bullet.
      bullets.Apply(paras[p].format, [](TRichParaFormat& f) {
        TRichListMarker& b = f.marker;
        b.text = b.before.empty() ? u"\u2022" : b.before;
        if (b.format.charSet == 2)
          for (char16_t& c : b.text)
            if (c < 0x100) c = SymbolFontChar(b.format.faceName, uint8_t(c));
      });
    } else {
      std::u16string text = m.before + FormatNumber(number, m.style) + m.after;
      paras[p].format.Edit().marker.text = std::move(text);
    }
  }
  doc_.Normalize();
  return std::move(doc_);
}

void TParser::OpenGroup(size_t offset) {
  FlushBytes();
  if (skippedDepth_ > 0 || stack_.size() >= size_t(kRtfMaxDepth)) {
    ++skippedDepth_;
    return;
  }
  stack_.push_back(state_);
  state_.groupStart = offset;
  // \uN skipping stops at a group's edge.
  skipCount_ = 0;
}

void TParser::CloseGroup() {
  FlushBytes();
  skipCount_ = 0;
  if (skippedDepth_ > 0) {
    --skippedDepth_;
    return;
  }
  if (stack_.empty()) {
    ended_ = true;  // the document's own group: the rest is not part of it
    return;
  }
  const TDest closing = state_.dest;
  const size_t groupEnd = in_.Offset();
  const size_t groupStart = state_.groupStart;
  TState parent = stack_.back();
  stack_.pop_back();
  if (state_.footnote && !parent.footnote && !outerPara_.empty()) {
    // The footnote's last paragraph; the paragraph it interrupted goes on.
    if (!para_.runs.empty()) EndParagraph();
    para_ = std::move(outerPara_.back());
    outerPara_.pop_back();
    state_ = parent;
    return;
  }

  switch (closing) {
    case TDest::FontTable:
      if (parent.dest != TDest::FontTable) FinishFontEntry();
      break;
    case TDest::ListText:
      if (parent.dest != TDest::ListText) {
        while (!collected_.empty() && (collected_.back() == u'\t' || collected_.back() == u' '))
          collected_.pop_back();
        const size_t first = collected_.find_first_not_of(u' ');
        collected_.erase(0, first == std::u16string::npos ? collected_.size() : first);
        // The label as the writer showed it; it belongs to the paragraph being read, whatever
        // \pard follows.
        label_ = collected_;
        labelFormat_ = collectedFormat_;
        collected_.clear();
      }
      break;
    case TDest::LevelText:
      if (parent.dest == TDest::ListLevel) {
        // The first unit counts the label's units; the rest of the group (";") is not part
        // of it.
        std::u16string& t = level_.text;
        const size_t n = t.empty() ? 0 : std::min<size_t>(t[0], t.size() - 1);
        t = t.empty() ? std::u16string() : t.substr(1, n);
      }
      break;
    case TDest::NumberBefore:
      if (parent.dest == TDest::Numbering) numbering_.before = collected_;
      collected_.clear();
      break;
    case TDest::NumberAfter:
      if (parent.dest == TDest::Numbering) numbering_.after = collected_;
      collected_.clear();
      break;
    case TDest::Numbering:
      if (parent.dest != TDest::Numbering) {
        TRichListMarker& m = parent.pf.marker;
        m.numbering = numbering_.numbering == PFN_NONE ? PFN_BULLET : numbering_.numbering;
        m.start = numbering_.start;
        m.style = numbering_.style;
        parent.pnLevel = numberingLevel_;
        m.before = numbering_.before;
        m.after = numbering_.after;
        if (m.format == TRichCharFormat{}) m.format = numbering_.format;
      }
      break;
    case TDest::Picture:
      if (parent.dest == TDest::Text && groupStart < pictStart_ && pictStart_ < groupEnd) {
        // The picture from its \pict word on: what came before it in the group was read
        // already.
        TRichObject object = PictureObject();
        object.rtf = KeptGroup(pictStart_, groupEnd, pictUc_);
        return AddObject(std::move(object), parent);
      }
      // The first picture of an object's result is what the object shows; a shape shows the
      // picture of its "pib" property.
      if (parent.dest == TDest::ObjectResult && !objResult_) objResult_ = PictureObject();
      if (parent.dest == TDest::ShapeValue && shapeProp_ == "pib" && !shapePicture_)
        shapePicture_ = PictureObject();
      break;
    case TDest::Shape:
      if (parent.dest == TDest::Text && groupStart < shpStart_ && shpStart_ < groupEnd &&
          shapePicture_) {
        // The shape stands in the text where it is anchored, at its own size; the whole group
        // is written back as it came.
        TRichObject object = std::move(*shapePicture_);
        shapePicture_.reset();
        object.rtf = KeptGroup(shpStart_, groupEnd, shpUc_);
        if (shpRight_ > shpLeft_) object.widthTwips = std::min(shpRight_ - shpLeft_, kMaxTwips);
        if (shpBottom_ > shpTop_) object.heightTwips = std::min(shpBottom_ - shpTop_, kMaxTwips);
        return AddObject(std::move(object), parent);
      }
      break;
    case TDest::List:
      if (parent.dest == TDest::ListTable) FinishList();
      break;
    case TDest::FieldInst:
      if (parent.dest != TDest::FieldInst) {
        // HYPERLINK "target", perhaps with switches (\l "anchor", \o "tip") after it.
        const std::string inst = Utf16ToUtf8(fieldInst_);
        fieldInst_.clear();
        fieldLink_.clear();
        const size_t word = inst.find_first_not_of(" \t\r\n");
        if (word != std::string::npos && inst.compare(word, 9, "HYPERLINK") == 0) {
          size_t a = inst.find_first_not_of(' ', word + 9);
          if (a != std::string::npos && inst[a] != '\\') {
            const bool quoted = inst[a] == '"';
            if (quoted) ++a;
            const size_t b = inst.find(quoted ? '"' : ' ', a);
            fieldLink_ = inst.substr(a, b == std::string::npos ? std::string::npos : b - a);
          }
        }
      }
      break;
    case TDest::ListLevel:
      if (parent.dest == TDest::List && listLevels_.size() < 9) listLevels_.push_back(level_);
      break;
    case TDest::Object:
      if (parent.dest == TDest::Text && groupStart < objStart_ && objStart_ < groupEnd) {
        // The group from its \object word on, as it came: its data is written back unchanged.
        // What came before the word in the group was read as text already.
        TRichObject object = objResult_ ? std::move(*objResult_) : TRichObject{};
        object.kind = TRichObject::Embedded;
        object.rtf = KeptGroup(objStart_, groupEnd, objUc_);
        object.className = objClass_;
        // The object's own size wins over its picture's.
        if (objWidth_ > 0) object.widthTwips = objWidth_;
        if (objHeight_ > 0) object.heightTwips = objHeight_;
        object.widthTwips = int32_t(
            std::clamp<int64_t>(int64_t(object.widthTwips) * objScaleX_ / 100, 0, kMaxTwips));
        object.heightTwips = int32_t(
            std::clamp<int64_t>(int64_t(object.heightTwips) * objScaleY_ / 100, 0, kMaxTwips));
        objResult_.reset();
        return AddObject(std::move(object), parent);
      }
      break;
    default:
      break;
  }
  state_ = parent;
}

void TParser::AddObject(TRichObject object, const TState& parent) {
  doc_.Objects().push_back(std::move(object));
  TRichRun run{std::u16string(1, kObjectChar), parent.cf, int32_t(doc_.Objects().size() - 1)};
  state_ = parent;
  run.format = charFormats_.Get(Effective());
  para_.runs.push_back(std::move(run));
}

TRichCharFormat TParser::Effective() const {
  TRichCharFormat f = state_.cf;
  const int32_t font = state_.font >= 0 ? state_.font : defaultFont_;
  auto it = fonts_.find(font);
  if (it != fonts_.end()) {
    if (!it->second.name.empty()) f.faceName = it->second.name;
    f.charSet = it->second.charSet;
    f.pitchAndFamily = it->second.pitchAndFamily;
  }
  return f;
}

bool TParser::SymbolFont() const {
  auto it = fonts_.find(state_.font >= 0 ? state_.font : defaultFont_);
  return it != fonts_.end() && it->second.charSet == 2;
}

uint32_t TParser::CodePage() const {
  // An object's class is a name, kept with the object's own bytes: read alike whatever fonts
  // and code page the document around it has (its writer renumbers the fonts).
  if (state_.dest == TDest::ObjectClass) return 1252;
  const int32_t font = state_.font >= 0 ? state_.font : defaultFont_;
  auto it = fonts_.find(font);
  const TFontEntry* entry = it != fonts_.end() ? &it->second : nullptr;
  if (state_.dest == TDest::FontTable) entry = &fontBuilding_;
  if (!entry || !entry->hasCharSet) return ansiPage_;
  // An explicit charset 0 is Western whatever the document's code page.
  if (entry->charSet == 0) return 1252;
  const uint32_t page = CodePageFromCharset(entry->charSet);
  return page != 0 ? page : ansiPage_;
}

bool TParser::Skipping() {
  if (skipCount_ > 0) {
    --skipCount_;
    return true;
  }
  return false;
}

void TParser::Byte(uint8_t b) {
  if (Skipping()) return;
  if (skippedDepth_ > 0 || state_.dest == TDest::Skip || state_.dest == TDest::Picture) return;
  const uint32_t page = CodePage();
  const TRichCharFormat f = Effective();
  const bool symbol =
      state_.dest != TDest::FontTable && state_.dest != TDest::ObjectClass && f.charSet == 2;
  if (!pending_.empty() &&
      (page != pendingPage_ || symbol != pendingSymbol_ || (symbol && f.faceName != pendingFace_)))
    FlushBytes();
  pendingPage_ = page;
  pendingSymbol_ = symbol;
  pendingFace_ = symbol ? f.faceName : std::string();
  pending_.push_back(char(b));
}

void TParser::FlushBytes() {
  if (pending_.empty()) return;
  const std::string bytes = std::move(pending_);
  pending_.clear();
  std::u16string text;
  if (pendingSymbol_) {
    // Symbol fonts map their bytes themselves: the ones Unicode has are read as Unicode.
    for (char b : bytes) text.push_back(SymbolFontChar(pendingFace_, uint8_t(b)));
  } else {
    text = AnsiToWideCP(bytes, pendingPage_);
  }
  const int saved = skipCount_;
  skipCount_ = 0;
  for (char16_t c : text) Char(c);
  skipCount_ = saved;
}

void TParser::Char(char16_t c) {
  if (!pending_.empty()) FlushBytes();
  if (Skipping()) return;
  if (skippedDepth_ > 0) return;
  switch (state_.dest) {
    case TDest::Text: {
      nestCellEnd_ = false;
      TRichCharFormat f = Effective();
      if ((state_.rtlBold >= 0 || state_.rtlItalic >= 0) &&
          HasRightToLeft(std::u16string_view(&c, 1))) {
        if (state_.rtlBold >= 0) {
          f.Set(CFE_BOLD, state_.rtlBold != 0);
          f.weight = state_.rtlBold ? 700 : 400;
        }
        if (state_.rtlItalic >= 0) f.Set(CFE_ITALIC, state_.rtlItalic != 0);
      }
      if (!para_.runs.empty() && para_.runs.back().object < 0 && para_.runs.back().format == f)
        para_.runs.back().text.push_back(c);
      else
        para_.runs.push_back(TRichRun{std::u16string(1, c), charFormats_.Get(f), -1});
      // Plain characters after this one join its run as they are, unless they are a symbol
      // font's codes.
      appendable_ = f.charSet != 2;
      break;
    }
    case TDest::FontTable:
      if (fontName_.size() < 256) fontName_ += Utf16ToUtf8(std::u16string_view(&c, 1));
      break;
    case TDest::Picture:
      if (IsHex(c) && picData_.size() < size_t(kMaxPictureBytes)) {
        if (picNibble_ < 0) {
          picNibble_ = HexValue(c);
        } else {
          picData_.push_back(char(picNibble_ * 16 + HexValue(c)));
          picNibble_ = -1;
        }
      }
      break;
    case TDest::FieldInst:
      if (fieldInst_.size() < 2048) fieldInst_.push_back(c);
      break;
    case TDest::ObjectClass:
      if (objClass_.size() < 128 && c >= 0x20 && c < 0x7F) objClass_.push_back(char(c));
      break;
    case TDest::ShapeName:
      if (shapeProp_.size() < 64 && c > 0x20 && c < 0x7F) shapeProp_.push_back(char(c));
      break;
    case TDest::LevelText:
      if (level_.text.size() < 64) level_.text.push_back(c);
      break;
    case TDest::ListText:
      if (collected_.empty()) collectedFormat_ = Effective();
      [[fallthrough]];
    case TDest::NumberBefore:
    case TDest::NumberAfter:
      if (collected_.size() < 64) collected_.push_back(c);
      break;
    default:
      break;
  }
}

void TParser::BeginPicture() {
  picWidth_ = picHeight_ = picGoalW_ = picGoalH_ = picPixelsW_ = picPixelsH_ = 0;
  picScaleX_ = picScaleY_ = 100;
  pictStart_ = wordStart_;
  pictUc_ = state_.ucSkip;
  picFormat_ = TPictureFormat::None;
  picData_.clear();
  picNibble_ = -1;
}

void TParser::FinishFontEntry() {
  FlushBytes();
  if (fontEntry_ >= 0 && (fonts_.size() < kMaxFonts || fonts_.count(fontEntry_))) {
    // Trim the name's spaces; a name of nothing keeps the default face.
    size_t a = fontName_.find_first_not_of(' '), b = fontName_.find_last_not_of(' ');
    fontBuilding_.name = a == std::string::npos ? std::string() : fontName_.substr(a, b - a + 1);
    fonts_[fontEntry_] = fontBuilding_;
  }
  fontEntry_ = -1;
  fontBuilding_ = TFontEntry{};
  fontName_.clear();
}

void TParser::EndParagraph() {
  FlushBytes();
  if (state_.dest != TDest::Text || skippedDepth_ > 0) return;
  // A nested row's last cell mark separates nothing.
  if (nestCellEnd_ && !para_.runs.empty() && para_.runs.back().text == u"\t")
    para_.runs.pop_back();
  else if (nestCellEnd_ && !para_.runs.empty() && para_.runs.back().text.ends_with(u'\t'))
    para_.runs.back().text.pop_back();
  nestCellEnd_ = false;
  TRichParaFormat pf = state_.pf;
  para_.markFormat = charFormats_.Get(Effective());
  // An empty \listtext (as some writers give every item) leaves the label to the list table.
  if (label_ && label_->empty() && state_.ls > 0) label_.reset();
  TParaList list{state_.ls, state_.ilvl, label_.has_value(),
                 state_.pf.marker.numbering != PFN_NONE ? state_.pnLevel : 0};
  if (label_) {
    TRichListMarker& m = pf.marker;
    m.text = std::move(*label_);
    m.format = labelFormat_;
    if (m.numbering == PFN_NONE) m.numbering = PFN_BULLET;
    label_.reset();
  }
  if (state_.inTable && !state_.footnote) pf.cell = cellIndex_;
  para_.format = paraFormats_.Get(pf);
  if (state_.footnote) {
    // A footnote's paragraph waits for the end of the paragraph that refers to it.
    if (notes_.size() < 4096) notes_.push_back(std::move(para_));
    para_ = TRichParagraph{};
    label_.reset();
    return;
  }
  // A page break before this paragraph ends the page after the one before it.
  if (state_.pageBefore && !doc_.Paragraphs().empty())
    doc_.Paragraphs().back().format.Edit().pageBreak = true;
  if (state_.inTable) {
    if (rowParas_.size() >= 4000) EndRow();  // no row of endless paragraphs
    rowParas_.push_back(doc_.Paragraphs().size());
    parDepth_ = stack_.size();
  } else if (!rowParas_.empty()) {
    EndRow();  // a row that text outside the table follows without its \row
  }
  doc_.Paragraphs().push_back(std::move(para_));
  paraLists_.push_back(list);
  para_ = TRichParagraph{};
  anyParagraph_ = true;
  if (rowParas_.empty()) FlushNotes();
}

void TParser::FlushNotes() {
  // Footnotes print after the text they belong to (in a table: after its row).
  for (TRichParagraph& note : notes_) {
    doc_.Paragraphs().push_back(std::move(note));
    paraLists_.push_back(TParaList{});
  }
  notes_.clear();
}

void TParser::EndCell() {
  FlushBytes();
  if (state_.dest != TDest::Text || skippedDepth_ > 0) return;
  if (state_.footnote) {
    // A footnote holds no table: a cell mark in it ends its paragraph, which waits with the
    // footnote's others, so there is no last paragraph of the text to mark.
    EndParagraph();
    return;
  }
  std::vector<TRichParagraph>& paras = doc_.Paragraphs();
  if (para_.runs.empty() && !label_ && !rowParas_.empty() && stack_.size() < parDepth_ &&
      paras[rowParas_.back()].format->cell == cellIndex_ &&
      !paras[rowParas_.back()].format->cellEnd) {
    // A cell whose last paragraph ended with \par in a group closed since (as pandoc writes
    // {\pard\intbl\qc text\par}\cell): the cell mark ends that paragraph, it adds no empty
    // one. Without the group the empty paragraph is the cell's own.
    paras[rowParas_.back()].format.Edit().cellEnd = true;
  } else {
    const bool was = state_.inTable;
    state_.inTable = true;
    EndParagraph();
    state_.inTable = was;
    doc_.Paragraphs().back().format.Edit().cellEnd = true;
  }
  if (cellIndex_ < 63) ++cellIndex_;
}

void TParser::EndRow() {
  FlushBytes();
  if (rowParas_.empty()) return;
  // Borders the row gives for its edges and between its cells, where a cell has none.
  TRichRow row = row_;
  for (size_t k = 0; k < row.cells.size(); ++k) {
    auto& b = row.cells[k].borders;
    auto fill = [&](TCellSide side, const TRichBorder& from) {
      if (b[side].width == 0) b[side] = from;
    };
    fill(kSideTop, rowBorders_[1]);
    fill(kSideBottom, rowBorders_[3]);
    fill(kSideLeft, k == 0 ? rowBorders_[0] : rowBorders_[5]);
    fill(kSideRight, k + 1 == row.cells.size() ? rowBorders_[2] : rowBorders_[5]);
  }
  const TRowRef ref{std::make_shared<const TRichRow>(std::move(row))};
  std::vector<TRichParagraph>& paras = doc_.Paragraphs();
  for (size_t p : rowParas_) {
    TRichParaFormat& f = paras[p].format.Edit();
    f.row = ref;
    f.rowEnd = p == rowParas_.back();
  }
  rowParas_.clear();
  cellIndex_ = 0;
  FlushNotes();
}

void TParser::TableWord(const std::string& w, bool hasParam, int32_t p) {
  static const char* const kSides[] = {"l", "t", "r", "b", "h", "v"};
  auto sideOf = [&](size_t prefix) {
    for (size_t i = 0; i < 6; ++i)
      if (w.size() == prefix + 1 && w.compare(prefix, 1, kSides[i]) == 0) return int(i);
    return -1;
  };
  const int32_t twips = Clamp(p, 0, kMaxTwips);
  if (w == "trowd"sv) {
    row_ = TRichRow{};
    cellDef_ = TRichCell{};
    cellBack_ = cellFore_ = -1;
    cellShade_ = 0;
    rowBorders_ = {};
    border_ = nullptr;
  } else if (w == "trleft"sv) {
    row_.left = Clamp(p, -kMaxTwips, kMaxTwips);
  } else if (w == "trgaph"sv) {
    row_.gap = twips;
  } else if (w == "trqc"sv || w == "trqr"sv || w == "trql"sv) {
    row_.alignment = w == "trqc"sv ? PFA_CENTER : w == "trqr"sv ? PFA_RIGHT : PFA_LEFT;
  } else if (w == "trrh"sv) {
    row_.height = Clamp(p, -kMaxTwips, kMaxTwips);
  } else if (w.rfind("trpadd", 0) == 0 && sideOf(6) >= 0 && sideOf(6) < 4) {
    row_.padding[size_t(sideOf(6))] = twips;
  } else if (w.rfind("clpad", 0) == 0 && sideOf(5) >= 0 && sideOf(5) < 4) {
    cellDef_.padding[size_t(sideOf(5))] = twips;
  } else if (w.rfind("trbrdr", 0) == 0 && sideOf(6) >= 0) {
    border_ = &rowBorders_[size_t(sideOf(6))];
    *border_ = TRichBorder{};
  } else if (w.rfind("clbrdr", 0) == 0 && sideOf(6) >= 0 && sideOf(6) < 4) {
    border_ = &cellDef_.borders[size_t(sideOf(6))];
    *border_ = TRichBorder{};
  } else if (w.rfind("brdr", 0) == 0) {
    // Paragraph borders (\brdrt, \box ...) are not read: only a table's border takes words.
    if (w == "brdrt"sv || w == "brdrb"sv || w == "brdrl"sv || w == "brdrr"sv || w == "brdrbtw"sv ||
        w == "brdrbar"sv)
      border_ = nullptr;
    if (!border_) return;
    if (w == "brdrw"sv) {
      border_->width = int16_t(hasParam && p > 0 ? Clamp(p, 1, 255) : 0);
    } else if (w == "brdrcf"sv) {
      border_->color = ColorAt(p, 0);
    } else if (w == "brdrnone"sv || w == "brdrnil"sv) {
      border_->width = 0;
      border_ = nullptr;
    } else if (border_->width == 0 && w != "brdrsp" && w != "brdrtbl") {
      border_->width = w == "brdrth"sv || w == "brdrdb"sv ? 30 : 10;  // a style: until \brdrw says
    }
  } else if (w == "clcbpat"sv) {
    cellBack_ = p;
  } else if (w == "clcfpat"sv) {
    cellFore_ = p;
  } else if (w == "clshdng"sv) {
    cellShade_ = Clamp(p, 0, 10000);
  } else if (w == "clmgf"sv) {
    cellDef_.merge |= kMergeFirst;
  } else if (w == "clmrg"sv) {
    cellDef_.merge |= kMergeNext;
  } else if (w == "clvmgf"sv) {
    cellDef_.merge |= kVMergeFirst;
  } else if (w == "clvmrg"sv) {
    cellDef_.merge |= kVMergeNext;
  } else if (w == "cellx"sv) {
    // Shading: the pattern colour over the background colour, by the shading's share.
    if (cellBack_ > 0 || cellShade_ > 0) {
      const TColor back = ColorAt(cellBack_, RGBColor(255, 255, 255));
      const TColor fore = ColorAt(cellFore_, 0);
      auto mix = [&](uint8_t b, uint8_t f) {
        return uint8_t((b * (10000 - cellShade_) + f * cellShade_ + 5000) / 10000);
      };
      cellDef_.shaded = true;
      cellDef_.shading =
          RGBColor(mix(ColorRed(back), ColorRed(fore)), mix(ColorGreen(back), ColorGreen(fore)),
                   mix(ColorBlue(back), ColorBlue(fore)));
    }
    cellDef_.right = Clamp(p, -kMaxTwips, kMaxTwips);
    if (row_.cells.size() < 64) row_.cells.push_back(cellDef_);
    cellDef_ = TRichCell{};
    cellBack_ = cellFore_ = -1;
    cellShade_ = 0;
    border_ = nullptr;
  }
}

void TParser::FinishList() {
  if (lists_.size() < 1024) lists_[listId_] = std::move(listLevels_);
  listLevels_.clear();
  listId_ = 0;
}

std::u16string FormatNumber(int32_t n, int32_t nfc) {
  auto roman = [](int32_t v, bool upper) {
    static const std::pair<int, const char*> kParts[] = {
        {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
        {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"}};
    std::string out;
    for (const auto& [value, text] : kParts)
      while (v >= value && out.size() < 32) out += text, v -= value;
    if (upper)
      for (char& c : out) c = char(c - 32);
    return Utf8ToUtf16(out);
  };
  auto letters = [](int32_t v, bool upper) {
    // a..z, then aa..zz, as word processors count on.
    const char16_t letter = char16_t((upper ? u'A' : u'a') + (v - 1) % 26);
    return std::u16string(size_t(std::min((v - 1) / 26 + 1, 8)), letter);
  };
  if (n < 1 && nfc >= 1 && nfc <= 4) return Utf8ToUtf16(std::to_string(n));
  switch (nfc) {
    case 1:
      return roman(std::min(n, 3999), true);
    case 2:
      return roman(std::min(n, 3999), false);
    case 3:
      return letters(n, true);
    case 4:
      return letters(n, false);
    case 22:
      return Utf8ToUtf16((n < 10 ? "0" : "") + std::to_string(n));
    case 23:
    case 255:
      return {};
    default:
      return Utf8ToUtf16(std::to_string(n));
  }
}

void TParser::ApplyLists() {
  // Counters run on through a list's paragraphs, also across other paragraphs between them;
  // an item of a level starts its deeper levels afresh.
  std::map<int32_t, std::vector<int32_t>> counters;  // by \ls
  std::vector<TRichParagraph>& paras = doc_.Paragraphs();
  for (size_t p = 0; p < paras.size() && p < paraLists_.size(); ++p) {
    const TParaList& at = paraLists_[p];
    // An empty label with \pn numbering: the \pn is what the writer showed (its list table
    // may say otherwise), as AbiWord writes both.
    if (at.ls <= 0 || (!at.labelled && at.pnLevel > 0)) continue;
    auto o = overrides_.find(at.ls);
    auto l = lists_.find(o != overrides_.end() ? o->second : -1);
    if (l == lists_.end() || l->second.empty()) continue;
    const std::vector<TListLevel>& levels = l->second;
    const size_t level = size_t(std::clamp<int32_t>(at.ilvl, 0, int32_t(levels.size()) - 1));
    std::vector<int32_t>& count = counters[at.ls];
    count.resize(levels.size(), 0);
    count[level] = count[level] == 0 ? levels[level].start : count[level] + 1;
    for (size_t deeper = level + 1; deeper < count.size(); ++deeper) count[deeper] = 0;
    TRichListMarker& m = paras[p].format.Edit().marker;
    const bool bullet = levels[level].nfc == 23;
    m.numbering = bullet ? PFN_BULLET : PFN_ARABIC;
    if (at.labelled) continue;
    std::u16string label;
    for (char16_t c : levels[level].text) {
      if (c < 9) {
        const size_t n = c;
        if (n < count.size() && n < levels.size())
          label += FormatNumber(std::max(count[n], levels[n].start), levels[n].nfc);
      } else {
        label += c;
      }
    }
    m.text = label;
    m.format = paras[p].markFormat;
    auto font = fonts_.find(levels[level].font);
    if (font != fonts_.end()) {
      m.format.faceName = font->second.name;
      m.format.charSet = font->second.charSet;
      m.format.pitchAndFamily = font->second.pitchAndFamily;
      // A symbol font's label holds its codes, as bytes or from the private range.
      if (font->second.charSet == 2)
        for (char16_t& c : m.text)
          if (c < 0x100 || (c >= 0xF020 && c <= 0xF0FF))
            c = SymbolFontChar(font->second.name, uint8_t(c & 0xFF));
    }
    if (m.text.empty() && levels[level].nfc != 255) m.text = bullet ? u"\u2022" : u"";
    if (m.text.empty()) m.numbering = PFN_NONE;
  }
}

void TParser::ControlSymbol(int c) {
  switch (c) {
    case '\\':
    case '{':
    case '}':
      Char(char16_t(c));
      break;
    case '~':
      Char(u'\u00A0');
      break;
    case '-':
      Char(u'\u00AD');
      break;
    case '_':
      Char(u'\u2011');
      break;
    case '\r':
    case '\n':
      EndParagraph();
      break;
    case '\t':
      Char(u'\t');
      break;
    case '*':
      // An optional destination: kept only when the word after it is one we read.
      if (skippedDepth_ == 0) {
        const size_t at = in_.Offset();
        std::string word;
        if (Peek() == '\\') {
          Next();
          while (IsAlpha(Peek()) && word.size() < kMaxWordLength) word.push_back(char(Next()));
        }
        in_.Seek(at);
        const bool kept = word == "pn" || word == "shppict" || word == "listtable" ||
                          word == "fldinst" || word == "fldrslt" || word == "footnote" ||
                          word == "listoverridetable" ||
                          (word == "objclass" && state_.dest == TDest::Object) ||
                          (word == "shpinst" && state_.dest == TDest::Shape);
        if (!kept) Destination(TDest::Skip);
      }
      break;
    case '\'': {
      const int h = Peek();
      if (!IsHex(h)) break;  // a cut-off escape is dropped
      Next();
      const int l = Peek();
      if (!IsHex(l)) break;
      Next();
      if (state_.dest == TDest::ColorTable) break;
      Byte(uint8_t(HexValue(h) * 16 + HexValue(l)));
      break;
    }
    default:
      break;
  }
}

void TParser::ControlWord(const std::string& w, bool hasParam, int32_t p) {
  if (skippedDepth_ > 0) return;
  FlushBytes();  // bytes before the word are text in the format before it
  const bool on = !hasParam || p != 0;
  TRichCharFormat& cf = state_.cf;
  TRichParaFormat& pf = state_.pf;
  if (state_.dest == TDest::Skip) return;
  if (state_.dest == TDest::Picture) {
    if (w == "picw"sv) picWidth_ = Clamp(p, 0, 100000) * 1440 / 2540;  // hundredths of a mm
    if (w == "pich"sv) picHeight_ = Clamp(p, 0, 100000) * 1440 / 2540;
    if (w == "picwgoal"sv) picGoalW_ = Clamp(p, 0, kMaxTwips);
    if (w == "pichgoal"sv) picGoalH_ = Clamp(p, 0, kMaxTwips);
    if (w == "picscalex"sv) picScaleX_ = Clamp(p, 1, 1000);
    if (w == "picscaley"sv) picScaleY_ = Clamp(p, 1, 1000);
    if (w == "picw"sv) picPixelsW_ = Clamp(p, 0, 100000);
    if (w == "pich"sv) picPixelsH_ = Clamp(p, 0, 100000);
    if (w == "pngblip"sv) picFormat_ = TPictureFormat::Png;
    if (w == "jpegblip"sv) picFormat_ = TPictureFormat::Jpeg;
    if (w == "dibitmap"sv) picFormat_ = TPictureFormat::Dib;
    if (w == "wbitmap"sv) picFormat_ = TPictureFormat::Bitmap;
    if (w == "wmetafile"sv) picFormat_ = TPictureFormat::Wmf;
    if (w == "emfblip"sv) picFormat_ = TPictureFormat::Emf;
    return;
  }
  if (state_.dest == TDest::Object || state_.dest == TDest::ObjectResult) {
    if (state_.dest == TDest::Object) {
      if (w == "objw"sv) objWidth_ = Clamp(p, 0, kMaxTwips);
      if (w == "objh"sv) objHeight_ = Clamp(p, 0, kMaxTwips);
      if (w == "objscalex"sv) objScaleX_ = Clamp(p, 1, 1000);
      if (w == "objscaley"sv) objScaleY_ = Clamp(p, 1, 1000);
      if (w == "objclass"sv) return Destination(TDest::ObjectClass);
      if (w == "result"sv) return Destination(TDest::ObjectResult);
    }
    if (w == "pict"sv) {
      BeginPicture();
      return Destination(TDest::Picture);
    }
    if (w == "shppict"sv) return;
    // Everything else of an object (its data, names, text results) is kept only as bytes.
    if (w == "objdata"sv || w == "objname"sv || w == "objtime"sv || w == "objalias"sv ||
        w == "objsect"sv || w == "objitem"sv || w == "objtopic"sv)
      return Destination(TDest::Skip);
    return;
  }

  // Shapes: only their picture and bounds are read.
  if (state_.dest == TDest::Shape || state_.dest == TDest::ShapeName ||
      state_.dest == TDest::ShapeValue) {
    if (w == "shpleft"sv) shpLeft_ = Clamp(p, -kMaxTwips * 4, kMaxTwips * 4);
    if (w == "shptop"sv) shpTop_ = Clamp(p, -kMaxTwips * 4, kMaxTwips * 4);
    if (w == "shpright"sv) shpRight_ = Clamp(p, -kMaxTwips * 4, kMaxTwips * 4);
    if (w == "shpbottom"sv) shpBottom_ = Clamp(p, -kMaxTwips * 4, kMaxTwips * 4);
    if (w == "sn"sv) {
      shapeProp_.clear();
      return Destination(TDest::ShapeName);
    }
    if (w == "sv"sv) return Destination(TDest::ShapeValue);
    if (w == "pict"sv && state_.dest == TDest::ShapeValue && shapeProp_ == "pib") {
      BeginPicture();
      return Destination(TDest::Picture);
    }
    // The result of a shape is what readers without shapes show instead: never both.
    if (w == "shprslt"sv || w == "pict"sv || w == "shptxt"sv || w == "shp"sv || w == "shpgrp"sv)
      return Destination(TDest::Skip);
    return;
  }
  // The list table: how each list's levels are labelled.
  if (state_.dest == TDest::ListTable || state_.dest == TDest::List ||
      state_.dest == TDest::ListLevel || state_.dest == TDest::LevelText) {
    if (state_.dest == TDest::LevelText) {
      if (w == "u"sv) {
        const int32_t unit = p < 0 ? p + 65536 : p;
        Char(char16_t(unit));
        skipCount_ = state_.ucSkip;
      }
      return;
    }
    if (w == "list"sv && state_.dest == TDest::ListTable) {
      listLevels_.clear();
      listId_ = 0;
      return Destination(TDest::List);
    }
    if (w == "listid"sv && state_.dest == TDest::List) listId_ = p;
    if (w == "listlevel"sv && state_.dest == TDest::List) {
      level_ = TListLevel{};
      return Destination(TDest::ListLevel);
    }
    if (state_.dest == TDest::ListLevel) {
      if (w == "levelnfc"sv || w == "levelnfcn"sv) level_.nfc = Clamp(p, 0, 255);
      if (w == "levelstartat"sv) level_.start = Clamp(p, 0, 32767);
      if (w == "f"sv) level_.font = p;
      if (w == "leveltext"sv) {
        level_.text.clear();
        return Destination(TDest::LevelText);
      }
    }
    if (w == "listname"sv || w == "levelnumbers"sv || w == "listpicture"sv)
      return Destination(TDest::Skip);
    return;
  }
  if (state_.dest == TDest::ListOverrides) {
    if (w == "listoverride"sv) overrideList_ = overrideLs_ = 0;
    if (w == "listid"sv) overrideList_ = p;
    if (w == "ls"sv) overrideLs_ = p;
    if ((w == "listid"sv || w == "ls"sv) && overrideLs_ > 0 && overrides_.size() < 4096)
      overrides_[overrideLs_] = overrideList_;
    if (w == "lfolevel"sv) return Destination(TDest::Skip);
    return;
  }

  // Destinations first: they change what the group's text means.
  if (w == "listtable"sv) return Destination(TDest::ListTable);
  if (w == "listoverridetable"sv) return Destination(TDest::ListOverrides);
  if (w == "listtext"sv) return Destination(TDest::ListText);
  if (w == "shp"sv && state_.dest == TDest::Text) {
    shpStart_ = wordStart_;
    shpUc_ = state_.ucSkip;
    shpLeft_ = shpTop_ = shpRight_ = shpBottom_ = 0;
    shapePicture_.reset();
    return Destination(TDest::Shape);
  }
  // A table inside a cell is read as its writer offers it to readers without nested tables:
  // its rows' cells as tabbed text, each row a paragraph of the outer cell (the \nonesttables
  // text ends it).
  if (w == "nesttableprops"sv) return Destination(TDest::Skip);
  if (w == "fldinst"sv) {
    fieldInst_.clear();
    return Destination(TDest::FieldInst);
  }
  if (w == "fldrslt"sv) {
    // A hyperlink's result is its visible text, a link to the target.
    if (!fieldLink_.empty() && state_.dest == TDest::Text) {
      state_.cf.link = fieldLink_;
      state_.cf.Set(CFE_LINK, true);
    }
    fieldLink_.clear();
    return;
  }
  if (w == "field"sv) {
    fieldLink_.clear();
    return;
  }
  if (w == "footnote"sv) {
    if (state_.dest != TDest::Text || state_.footnote || outerPara_.size() >= 16)
      return Destination(TDest::Skip);
    // Its text is read as paragraphs of its own, in formats of their own.
    FlushBytes();
    outerPara_.push_back(std::move(para_));
    para_ = TRichParagraph{};
    state_.footnote = true;
    state_.inTable = false;
    state_.pf = TRichParaFormat{};
    return;
  }
  if (w == "chftn"sv) {
    // The footnote's number: the next one in the text, the same one in the footnote; it
    // counts only where it shows.
    if (state_.dest != TDest::Text) return;
    if (!state_.footnote) ++footnotes_;
    for (char16_t c : Utf8ToUtf16(std::to_string(std::max(footnotes_, 1)))) Char(c);
    return;
  }
  if (w == "fonttbl"sv) return Destination(TDest::FontTable);
  if (w == "colortbl"sv) return Destination(TDest::ColorTable);
  if (w == "pntext"sv) return Destination(TDest::ListText);
  if (w == "pn"sv) {
    numbering_ = TRichListMarker{};
    numberingLevel_ = 10;
    return Destination(TDest::Numbering);
  }
  if (w == "pntxtb"sv) return Destination(TDest::NumberBefore);
  if (w == "pntxta"sv) return Destination(TDest::NumberAfter);
  if (w == "pict"sv) {
    // A picture elsewhere is skipped and leaves the open picture's words alone.
    if (state_.dest != TDest::Text) return Destination(TDest::Skip);
    BeginPicture();
    return Destination(TDest::Picture);
  }
  if (w == "object"sv) {
    // An object elsewhere (inside another object's parts, a table) is skipped and leaves the
    // open object alone.
    if (state_.dest != TDest::Text) return Destination(TDest::Skip);
    objWidth_ = objHeight_ = 0;
    objScaleX_ = objScaleY_ = 100;
    objClass_.clear();
    objResult_.reset();
    objStart_ = wordStart_;
    objUc_ = state_.ucSkip;
    return Destination(TDest::Object);
  }
  if (w == "shppict"sv) return;
  static const std::unordered_set<std::string_view> kSkipped = {
      "stylesheet",   "info",       "header",   "headerl",   "headerr",
      "headerf",      "footer",     "footerl",  "footerr",   "footerf",
      "annotation",   "nonshppict", "objdata",  "themedata", "colorschememapping",
      "latentstyles", "datastore",  "xmlnstbl", "revtbl",    "filetbl",
      "template",     "pgdsctbl",   "rsidtbl",  "generator", "bkmkstart",
      "bkmkend",      "xe",         "tc",       "txe",       "atnid",
      "atnauthor",    "comment",    "doccomm",  "operator",  "author",
      "title",        "subject",    "keywords", "company",   "creatim",
      "revtim",       "printim",    "buptim",   "userprops", "mmathPr",
      "ftnsep",       "ftnsepc",    "aftnsep",  "aftnsepc",  "pnseclvl",
      "blipuid",      "picprop",    "shpinst",  "sp",        "sn",
      "sv",           "do",         "private"};
  if (kSkipped.count(w)) return Destination(TDest::Skip);

  switch (state_.dest) {
    case TDest::FontTable:
      if (w == "f"sv) {
        if (fontEntry_ >= 0) FinishFontEntry();
        fontEntry_ = p;
      } else if (w == "fcharset"sv) {
        fontBuilding_.charSet = uint8_t(Clamp(p, 0, 255));
        fontBuilding_.hasCharSet = true;
      } else if (w == "fnil"sv) {
        fontBuilding_.pitchAndFamily = (fontBuilding_.pitchAndFamily & 3) | 0x00;
      } else if (w == "froman"sv) {
        fontBuilding_.pitchAndFamily = (fontBuilding_.pitchAndFamily & 3) | 0x10;
      } else if (w == "fswiss"sv) {
        fontBuilding_.pitchAndFamily = (fontBuilding_.pitchAndFamily & 3) | 0x20;
      } else if (w == "fmodern"sv) {
        fontBuilding_.pitchAndFamily = (fontBuilding_.pitchAndFamily & 3) | 0x30;
      } else if (w == "fscript"sv) {
        fontBuilding_.pitchAndFamily = (fontBuilding_.pitchAndFamily & 3) | 0x40;
      } else if (w == "fdecor"sv) {
        fontBuilding_.pitchAndFamily = (fontBuilding_.pitchAndFamily & 3) | 0x50;
      } else if (w == "fprq"sv) {
        fontBuilding_.pitchAndFamily =
            uint8_t((fontBuilding_.pitchAndFamily & 0xF0) | Clamp(p, 0, 2));
      } else if (w == "u"sv || w == "bullet"sv) {
        Char(w == "u"sv ? char16_t(p < 0 ? p + 65536 : p) : u'\u2022');
      }
      return;
    case TDest::ColorTable:
      if (w == "red"sv) red_ = Clamp(p, 0, 255), colorSet_ = true;
      if (w == "green"sv) green_ = Clamp(p, 0, 255), colorSet_ = true;
      if (w == "blue"sv) blue_ = Clamp(p, 0, 255), colorSet_ = true;
      return;
    case TDest::Numbering:
      if (w == "pnlvlblt"sv) numbering_.numbering = PFN_BULLET;
      if (w == "pnlvlblt"sv) numberingLevel_ = 11;
      if (w == "pnlvl"sv) numberingLevel_ = Clamp(p, 1, 9);
      if (w == "pndec"sv || w == "pnlvlbody"sv) numbering_.numbering = PFN_ARABIC;
      if (w == "pnucrm"sv || w == "pnlcrm"sv || w == "pnucltr"sv || w == "pnlcltr"sv ||
          w == "pndec"sv) {
        numbering_.numbering = PFN_ARABIC;
        numbering_.style = w == "pnucrm"sv    ? 1
                           : w == "pnlcrm"sv  ? 2
                           : w == "pnucltr"sv ? 3
                           : w == "pnlcltr"sv ? 4
                                              : 0;
      }
      if (w == "pnstart"sv) numbering_.start = Clamp(p, 0, 32767);
      if (w == "pnf"sv) {
        auto it = fonts_.find(p);
        if (it != fonts_.end()) {
          numbering_.format = Effective();
          numbering_.format.faceName = it->second.name;
          numbering_.format.charSet = it->second.charSet;
          numbering_.format.pitchAndFamily = it->second.pitchAndFamily;
        }
      }
      return;
    default:
      break;
  }

  // Document settings.
  if (w == "ansicpg"sv) {
    if (p > 0 && CodePageSupported(uint32_t(p))) ansiPage_ = uint32_t(p);
  } else if (w == "deff"sv) {
    defaultFont_ = p;
  } else if (w == "deftab"sv) {
    doc_.SetDefaultTab(Clamp(p, 0, kMaxTwips));
  } else if (w == "uc"sv) {
    state_.ucSkip = Clamp(p, 0, 10);
  } else if (w == "u"sv) {
    // A signed 16-bit value: negative numbers are the units above 32767.
    const int32_t unit = p < 0 ? p + 65536 : p;
    char16_t c = unit >= 0 && unit <= 0xFFFF ? char16_t(unit) : u'\uFFFD';
    // Symbol fonts' codes as written from their private range.
    if (c >= 0xF020 && c <= 0xF0FF && state_.dest != TDest::FontTable) {
      const TRichCharFormat f = Effective();
      if (f.charSet == 2) c = SymbolFontChar(f.faceName, uint8_t(c - 0xF000));
    }
    Char(c);
    skipCount_ = state_.ucSkip;
  }
  // Special characters.
  else if (w == "par"sv || w == "sect"sv || w == "page"sv) {
    // A section mark ends the paragraph it closes, if any: after a paragraph mark it makes no
    // empty line.
    if (w == "sect"sv && para_.runs.empty() && !label_) return;
    EndParagraph();
    // A page break starts the text after it on a new page.
    if (w == "page"sv && state_.dest == TDest::Text && skippedDepth_ == 0 &&
        !doc_.Paragraphs().empty())
      doc_.Paragraphs().back().format.Edit().pageBreak = true;
  } else if (w == "row"sv) {
    if (!para_.runs.empty()) EndCell();  // text after the last cell mark
    if (!state_.footnote) EndRow();      // nor does a row mark in it end the table around it
  } else if (w == "cell"sv) {
    EndCell();
  } else if (w == "nestcell"sv) {
    Char(u'\t');
    nestCellEnd_ = true;
  } else if (w == "nestrow"sv) {
  } else if (w.rfind("tr", 0) == 0 || w.rfind("cl", 0) == 0 || w.rfind("brdr", 0) == 0 ||
             w == "cellx"sv) {
    TableWord(w, hasParam, p);
  } else if (w == "intbl"sv) {
    state_.inTable = true;
  } else if (w == "ls"sv) {
    state_.ls = Clamp(p, 0, 32767);
  } else if (w == "ilvl"sv) {
    state_.ilvl = Clamp(p, 0, 8);
  } else if (w == "sl"sv) {
    pf.lineSpacing = Clamp(p, -kMaxTwips, kMaxTwips);
  } else if (w == "slmult"sv) {
    pf.lineMultiple = on;
  } else if (w == "line"sv) {
    Char(kLineBreakChar);
  } else if (w == "tab"sv) {
    Char(u'\t');
  } else if (w == "bullet"sv) {
    Char(u'\u2022');
  } else if (w == "endash"sv) {
    Char(u'\u2013');
  } else if (w == "emdash"sv) {
    Char(u'\u2014');
  } else if (w == "lquote"sv) {
    Char(u'\u2018');
  } else if (w == "rquote"sv) {
    Char(u'\u2019');
  } else if (w == "ldblquote"sv) {
    Char(u'\u201C');
  } else if (w == "rdblquote"sv) {
    Char(u'\u201D');
  } else if (w == "emspace"sv) {
    Char(u'\u2003');
  } else if (w == "enspace"sv) {
    Char(u'\u2002');
  }
  // Character formatting.
  else if (w == "plain"sv) {
    state_.rtlBold = state_.rtlItalic = -1;
    const uint32_t lcid = cf.lcid;
    cf = default_;
    cf.height = 240;
    cf.lcid = lcid;
    state_.font = -1;
  } else if (w == "f"sv) {
    state_.font = p;
  } else if (w == "fs"sv) {
    cf.height = (p > 0 ? Clamp(p, 2, kMaxHalfPoints) : 24) * 10;
  } else if (w == "b"sv) {
    cf.Set(CFE_BOLD, on);
    cf.weight = on ? 700 : 400;
  } else if (w == "i"sv) {
    cf.Set(CFE_ITALIC, on);
  } else if (w == "ab"sv || w == "ai"sv) {
    (w == "ab"sv ? state_.rtlBold : state_.rtlItalic) = on ? 1 : 0;
  } else if (w == "ul"sv || w == "uld"sv || w == "uldb"sv || w == "ulw"sv || w == "uldash"sv) {
    cf.Set(CFE_UNDERLINE, on);
    cf.underlineType = !on             ? CFU_UNDERLINENONE
                       : w == "uld"sv  ? CFU_UNDERLINEDOTTED
                       : w == "uldb"sv ? CFU_UNDERLINEDOUBLE
                       : w == "ulw"sv  ? CFU_UNDERLINEWORD
                                       : CFU_UNDERLINE;
  } else if (w == "ulnone"sv) {
    cf.Set(CFE_UNDERLINE, false);
    cf.underlineType = CFU_UNDERLINENONE;
  } else if (w == "strike"sv || w == "striked"sv) {
    cf.Set(CFE_STRIKEOUT, on);
    cf.doubleStrike = on && w == "striked"sv;
  } else if (w == "v"sv) {
    cf.Set(CFE_HIDDEN, on);
  } else if (w == "scaps"sv) {
    cf.Set(CFE_SMALLCAPS, on);
  } else if (w == "caps"sv) {
    cf.Set(CFE_ALLCAPS, on);
  } else if (w == "outl"sv) {
    cf.Set(CFE_OUTLINE, on);
  } else if (w == "shad"sv) {
    cf.Set(CFE_SHADOW, on);
  } else if (w == "embo"sv) {
    cf.Set(CFE_EMBOSS, on);
  } else if (w == "impr"sv) {
    cf.Set(CFE_IMPRINT, on);
  } else if (w == "protect"sv) {
    cf.Set(CFE_PROTECTED, on);
  } else if (w == "sub"sv) {
    cf.Set(CFE_SUBSCRIPT, true);
    cf.Set(CFE_SUPERSCRIPT, false);
  } else if (w == "super"sv) {
    cf.Set(CFE_SUPERSCRIPT, true);
    cf.Set(CFE_SUBSCRIPT, false);
  } else if (w == "nosupersub"sv) {
    cf.Set(CFE_SUBSCRIPT | CFE_SUPERSCRIPT, false);
  } else if (w == "up"sv || w == "dn"sv) {
    const int32_t twips = Clamp(hasParam ? p : 6, 0, kMaxHalfPoints) * 10;
    cf.offset = w == "up"sv ? twips : -twips;
  } else if (w == "expndtw"sv) {
    cf.spacing = int16_t(Clamp(p, -kMaxTwips, kMaxTwips));
  } else if (w == "lang"sv) {
    cf.lcid = uint32_t(Clamp(p, 0, 0xFFFF));
  } else if (w == "cf"sv) {
    if (p > 0 && size_t(p) < colors_.size() && colors_[size_t(p)]) {
      cf.textColor = *colors_[size_t(p)];
      cf.Set(CFE_AUTOCOLOR, false);
    } else {
      cf.textColor = 0;
      cf.Set(CFE_AUTOCOLOR, true);
    }
  } else if (w == "highlight"sv || w == "cb"sv || w == "chcbpat"sv) {
    if (p > 0 && size_t(p) < colors_.size() && colors_[size_t(p)]) {
      cf.backColor = *colors_[size_t(p)];
      cf.Set(CFE_AUTOBACKCOLOR, false);
    } else {
      cf.backColor = 0;
      cf.Set(CFE_AUTOBACKCOLOR, true);
    }
  }
  // Paragraph formatting.
  else if (w == "pagebb"sv) {
    state_.pageBefore = on;
  } else if (w == "pard"sv) {
    pf = TRichParaFormat{};
    state_.pageBefore = false;
    state_.pnLevel = 0;
    state_.ls = state_.ilvl = 0;
    state_.inTable = false;
  } else if (w == "ql"sv) {
    pf.alignment = PFA_LEFT;
  } else if (w == "qr"sv) {
    pf.alignment = PFA_RIGHT;
  } else if (w == "qc"sv) {
    pf.alignment = PFA_CENTER;
  } else if (w == "qj"sv) {
    pf.alignment = PFA_JUSTIFY;
  } else if (w == "rtlpar"sv || w == "ltrpar"sv) {
    pf.rtl = w == "rtlpar"sv;
  } else if (w == "li"sv) {
    pf.leftIndent = Clamp(p, -kMaxTwips, kMaxTwips);
  } else if (w == "ri"sv) {
    pf.rightIndent = Clamp(p, -kMaxTwips, kMaxTwips);
  } else if (w == "fi"sv) {
    pf.firstIndent = Clamp(p, -kMaxTwips, kMaxTwips);
  } else if (w == "sb"sv) {
    pf.spaceBefore = Clamp(p, 0, kMaxTwips);
  } else if (w == "sa"sv) {
    pf.spaceAfter = Clamp(p, 0, kMaxTwips);
  } else if (w == "tqr"sv || w == "tqc"sv || w == "tqdec"sv) {
    tabKind_ = w == "tqr"sv ? kTabRight : w == "tqc"sv ? kTabCenter : kTabDecimal;
  } else if (w == "tldot"sv || w == "tlmdot"sv || w == "tlhyph"sv || w == "tlul"sv ||
             w == "tlth"sv || w == "tleq"sv) {
    tabLeader_ = w == "tlhyph"sv ? kLeaderHyphens
                 : w == "tlul"sv ? kLeaderLine
                 : w == "tlth"sv ? kLeaderThick
                 : w == "tleq"sv ? kLeaderEquals
                                 : kLeaderDots;
  } else if (w == "tx"sv || w == "tb"sv) {
    // A stop takes the kind and leader words before it.
    const int32_t at = Clamp(p, 0, kMaxTwips);
    auto it = std::lower_bound(pf.tabs.begin(), pf.tabs.end(), at);
    if ((it == pf.tabs.end() || *it != at) && pf.tabs.size() < kMaxTabs) {
      const size_t index = size_t(it - pf.tabs.begin());
      pf.tabs.insert(it, at);
      const uint8_t kind = uint8_t(tabKind_ | (tabLeader_ << 4));
      if (kind != 0 || index < pf.tabKinds.size()) {
        pf.tabKinds.resize(std::max(pf.tabKinds.size(), index), 0);
        pf.tabKinds.insert(pf.tabKinds.begin() + std::ptrdiff_t(index), kind);
      }
    }
    tabKind_ = kTabLeft;
    tabLeader_ = kLeaderNone;
  }
}

}  // namespace

bool IsRtf(std::string_view bytes) {
  const size_t start = bytes.find_first_not_of(" \t\r\n");
  return start != std::string_view::npos && bytes.substr(start, 5) == "{\\rtf";
}

TRichDocument ReadRtf(std::string_view bytes, const TRichCharFormat& defaultFormat) {
  TParser parser(bytes, defaultFormat);
  return parser.Run();
}
