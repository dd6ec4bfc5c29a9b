#include "RtfReader.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ByteReader.h"
#include "CodePages.h"
#include "Encoding.h"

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
  Object,        // \object: an embedded object, kept whole
  ObjectClass,   // \objclass
  ObjectResult,  // \result: what the object shows
};

struct TFontEntry {
  std::string name;  // UTF-8
  uint8_t charSet = 0;
  uint8_t pitchAndFamily = 0;
};

struct TState {
  TDest dest = TDest::Text;
  TRichCharFormat cf;
  int32_t font = -1;  // -1: the default format's face
  TRichParaFormat pf;
  int ucSkip = 1;
  size_t groupStart = 0;  // offset of the group's "{"
};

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
      } else {
        Char(char16_t(c));
      }
    }
  }
  FlushBytes();
  // The last paragraph mark of a document closes the paragraph the control always has: it
  // makes no empty paragraph of its own.
  if (!para_.runs.empty() || !anyParagraph_) {
    para_.format = state_.pf;
    para_.markFormat = Effective();
    doc_.Paragraphs().push_back(std::move(para_));
  }
  if (doc_.Paragraphs().empty()) doc_.Clear();

  // Markers the source gave no text for: bullets show their symbol, numbers count on.
  int number = 0;
  for (TRichParagraph& para : doc_.Paragraphs()) {
    TRichListMarker& m = para.format.marker;
    if (m.numbering != PFN_ARABIC) number = 0;
    if (m.numbering == PFN_ARABIC) number = number == 0 ? m.start : number + 1;
    if (!m.text.empty() || m.numbering == PFN_NONE) continue;
    if (m.numbering == PFN_BULLET)
      m.text = m.before.empty() ? u"\u2022" : m.before;
    else
      m.text = m.before + Utf8ToUtf16(std::to_string(number)) + m.after;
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

  switch (closing) {
    case TDest::FontTable:
      if (parent.dest != TDest::FontTable) FinishFontEntry();
      break;
    case TDest::ListText:
      if (parent.dest != TDest::ListText) {
        while (!collected_.empty() && (collected_.back() == u'\t' || collected_.back() == u' '))
          collected_.pop_back();
        parent.pf.marker.text = collected_;
        parent.pf.marker.format = collectedFormat_;
        if (parent.pf.marker.numbering == PFN_NONE) parent.pf.marker.numbering = PFN_BULLET;
        collected_.clear();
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
        object.rtf = "{" + std::string(in_.Data().substr(pictStart_, groupEnd - pictStart_));
        doc_.Objects().push_back(std::move(object));
        TRichRun run{std::u16string(1, kObjectChar), parent.cf, int32_t(doc_.Objects().size() - 1)};
        state_ = parent;
        run.format = Effective();
        para_.runs.push_back(std::move(run));
        return;
      }
      // The first picture of an object's result is what the object shows.
      if (parent.dest == TDest::ObjectResult && !objResult_) objResult_ = PictureObject();
      break;
    case TDest::Object:
      if (parent.dest == TDest::Text && groupStart < objStart_ && objStart_ < groupEnd) {
        // The group from its \object word on, as it came: its data is written back unchanged.
        // What came before the word in the group was read as text already.
        TRichObject object = objResult_ ? std::move(*objResult_) : TRichObject{};
        object.kind = TRichObject::Embedded;
        object.rtf = "{" + std::string(in_.Data().substr(objStart_, groupEnd - objStart_));
        object.className = objClass_;
        // The object's own size wins over its picture's.
        if (objWidth_ > 0) object.widthTwips = objWidth_;
        if (objHeight_ > 0) object.heightTwips = objHeight_;
        object.widthTwips = int32_t(
            std::clamp<int64_t>(int64_t(object.widthTwips) * objScaleX_ / 100, 0, kMaxTwips));
        object.heightTwips = int32_t(
            std::clamp<int64_t>(int64_t(object.heightTwips) * objScaleY_ / 100, 0, kMaxTwips));
        objResult_.reset();
        doc_.Objects().push_back(std::move(object));
        TRichRun run{std::u16string(1, kObjectChar), parent.cf, int32_t(doc_.Objects().size() - 1)};
        state_ = parent;
        run.format = Effective();
        para_.runs.push_back(std::move(run));
        return;
      }
      break;
    default:
      break;
  }
  state_ = parent;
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

uint32_t TParser::CodePage() const {
  const int32_t font = state_.font >= 0 ? state_.font : defaultFont_;
  auto it = fonts_.find(font);
  uint8_t charSet = it != fonts_.end() ? it->second.charSet : 0;
  if (state_.dest == TDest::FontTable) charSet = fontBuilding_.charSet;
  const uint32_t page = CodePageFromCharset(charSet);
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
  const bool symbol = state_.dest != TDest::FontTable && Effective().charSet == 2;
  if (!pending_.empty() && (page != pendingPage_ || symbol != pendingSymbol_)) FlushBytes();
  pendingPage_ = page;
  pendingSymbol_ = symbol;
  pending_.push_back(char(b));
}

void TParser::FlushBytes() {
  if (pending_.empty()) return;
  const std::string bytes = std::move(pending_);
  pending_.clear();
  std::u16string text;
  if (pendingSymbol_) {
    // Symbol fonts map their bytes themselves.
    for (char b : bytes) text.push_back(char16_t(uint8_t(b)));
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
      const TRichCharFormat f = Effective();
      if (!para_.runs.empty() && para_.runs.back().object < 0 && para_.runs.back().format == f)
        para_.runs.back().text.push_back(c);
      else
        para_.runs.push_back(TRichRun{std::u16string(1, c), f, -1});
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
    case TDest::ObjectClass:
      if (objClass_.size() < 128 && c >= 0x20 && c < 0x7F) objClass_.push_back(char(c));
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
  para_.format = state_.pf;
  para_.markFormat = Effective();
  doc_.Paragraphs().push_back(std::move(para_));
  para_ = TRichParagraph{};
  anyParagraph_ = true;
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
        const bool kept = word == "pn" || word == "shppict" ||
                          (word == "objclass" && state_.dest == TDest::Object);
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
    if (w == "picw") picWidth_ = Clamp(p, 0, 100000) * 1440 / 2540;  // hundredths of a mm
    if (w == "pich") picHeight_ = Clamp(p, 0, 100000) * 1440 / 2540;
    if (w == "picwgoal") picGoalW_ = Clamp(p, 0, kMaxTwips);
    if (w == "pichgoal") picGoalH_ = Clamp(p, 0, kMaxTwips);
    if (w == "picscalex") picScaleX_ = Clamp(p, 1, 1000);
    if (w == "picscaley") picScaleY_ = Clamp(p, 1, 1000);
    if (w == "picw") picPixelsW_ = Clamp(p, 0, 100000);
    if (w == "pich") picPixelsH_ = Clamp(p, 0, 100000);
    if (w == "pngblip") picFormat_ = TPictureFormat::Png;
    if (w == "jpegblip") picFormat_ = TPictureFormat::Jpeg;
    if (w == "dibitmap") picFormat_ = TPictureFormat::Dib;
    if (w == "wbitmap") picFormat_ = TPictureFormat::Bitmap;
    if (w == "wmetafile") picFormat_ = TPictureFormat::Wmf;
    if (w == "emfblip") picFormat_ = TPictureFormat::Emf;
    return;
  }
  if (state_.dest == TDest::Object || state_.dest == TDest::ObjectResult) {
    if (state_.dest == TDest::Object) {
      if (w == "objw") objWidth_ = Clamp(p, 0, kMaxTwips);
      if (w == "objh") objHeight_ = Clamp(p, 0, kMaxTwips);
      if (w == "objscalex") objScaleX_ = Clamp(p, 1, 1000);
      if (w == "objscaley") objScaleY_ = Clamp(p, 1, 1000);
      if (w == "objclass") return Destination(TDest::ObjectClass);
      if (w == "result") return Destination(TDest::ObjectResult);
    }
    if (w == "pict") {
      BeginPicture();
      return Destination(TDest::Picture);
    }
    if (w == "shppict") return;
    // Everything else of an object (its data, names, text results) is kept only as bytes.
    if (w == "objdata" || w == "objname" || w == "objtime" || w == "objalias" || w == "objsect" ||
        w == "objitem" || w == "objtopic")
      return Destination(TDest::Skip);
    return;
  }

  // Destinations first: they change what the group's text means.
  if (w == "fonttbl") return Destination(TDest::FontTable);
  if (w == "colortbl") return Destination(TDest::ColorTable);
  if (w == "pntext") return Destination(TDest::ListText);
  if (w == "pn") {
    numbering_ = TRichListMarker{};
    return Destination(TDest::Numbering);
  }
  if (w == "pntxtb") return Destination(TDest::NumberBefore);
  if (w == "pntxta") return Destination(TDest::NumberAfter);
  if (w == "pict") {
    // A picture elsewhere is skipped and leaves the open picture's words alone.
    if (state_.dest != TDest::Text) return Destination(TDest::Skip);
    BeginPicture();
    return Destination(TDest::Picture);
  }
  if (w == "object") {
    // An object elsewhere (inside another object's parts, a table) is skipped and leaves the
    // open object alone.
    if (state_.dest != TDest::Text) return Destination(TDest::Skip);
    objWidth_ = objHeight_ = 0;
    objScaleX_ = objScaleY_ = 100;
    objClass_.clear();
    objResult_.reset();
    objStart_ = wordStart_;
    return Destination(TDest::Object);
  }
  if (w == "shppict") return;
  static const char* const kSkipped[] = {"stylesheet",   "info",
                                         "header",       "headerl",
                                         "headerr",      "headerf",
                                         "footer",       "footerl",
                                         "footerr",      "footerf",
                                         "footnote",     "annotation",
                                         "listtable",    "listoverridetable",
                                         "nonshppict",   "objdata",
                                         "themedata",    "colorschememapping",
                                         "latentstyles", "datastore",
                                         "xmlnstbl",     "fldinst",
                                         "revtbl",       "filetbl",
                                         "template",     "pgdsctbl",
                                         "rsidtbl",      "generator",
                                         "bkmkstart",    "bkmkend",
                                         "xe",           "tc",
                                         "txe",          "atnid",
                                         "atnauthor",    "comment",
                                         "doccomm",      "operator",
                                         "author",       "title",
                                         "subject",      "keywords",
                                         "company",      "creatim",
                                         "revtim",       "printim",
                                         "buptim",       "userprops",
                                         "mmathPr",      "ftnsep",
                                         "ftnsepc",      "aftnsep",
                                         "aftnsepc",     "pnseclvl",
                                         "listtext",     "blipuid",
                                         "picprop",      "shpinst",
                                         "sp",           "sn",
                                         "sv",           "do",
                                         "private"};
  for (const char* s : kSkipped)
    if (w == s) {
      // \listtext is Word's twin of \pntext: skipping it keeps the marker out of the text.
      return Destination(TDest::Skip);
    }

  switch (state_.dest) {
    case TDest::FontTable:
      if (w == "f") {
        if (fontEntry_ >= 0) FinishFontEntry();
        fontEntry_ = p;
      } else if (w == "fcharset") {
        fontBuilding_.charSet = uint8_t(Clamp(p, 0, 255));
      } else if (w == "fnil") {
        fontBuilding_.pitchAndFamily = (fontBuilding_.pitchAndFamily & 3) | 0x00;
      } else if (w == "froman") {
        fontBuilding_.pitchAndFamily = (fontBuilding_.pitchAndFamily & 3) | 0x10;
      } else if (w == "fswiss") {
        fontBuilding_.pitchAndFamily = (fontBuilding_.pitchAndFamily & 3) | 0x20;
      } else if (w == "fmodern") {
        fontBuilding_.pitchAndFamily = (fontBuilding_.pitchAndFamily & 3) | 0x30;
      } else if (w == "fscript") {
        fontBuilding_.pitchAndFamily = (fontBuilding_.pitchAndFamily & 3) | 0x40;
      } else if (w == "fdecor") {
        fontBuilding_.pitchAndFamily = (fontBuilding_.pitchAndFamily & 3) | 0x50;
      } else if (w == "fprq") {
        fontBuilding_.pitchAndFamily =
            uint8_t((fontBuilding_.pitchAndFamily & 0xF0) | Clamp(p, 0, 2));
      } else if (w == "u" || w == "bullet") {
        Char(w == "u" ? char16_t(p < 0 ? p + 65536 : p) : u'\u2022');
      }
      return;
    case TDest::ColorTable:
      if (w == "red") red_ = Clamp(p, 0, 255), colorSet_ = true;
      if (w == "green") green_ = Clamp(p, 0, 255), colorSet_ = true;
      if (w == "blue") blue_ = Clamp(p, 0, 255), colorSet_ = true;
      return;
    case TDest::Numbering:
      if (w == "pnlvlblt") numbering_.numbering = PFN_BULLET;
      if (w == "pndec" || w == "pnlvlbody") numbering_.numbering = PFN_ARABIC;
      if (w == "pnstart") numbering_.start = Clamp(p, 0, 32767);
      if (w == "pnf") {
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
  if (w == "ansicpg") {
    if (p > 0 && CodePageSupported(uint32_t(p))) ansiPage_ = uint32_t(p);
  } else if (w == "deff") {
    defaultFont_ = p;
  } else if (w == "deftab") {
    doc_.SetDefaultTab(Clamp(p, 0, kMaxTwips));
  } else if (w == "uc") {
    state_.ucSkip = Clamp(p, 0, 10);
  } else if (w == "u") {
    // A signed 16-bit value: negative numbers are the units above 32767.
    const int32_t unit = p < 0 ? p + 65536 : p;
    Char(unit >= 0 && unit <= 0xFFFF ? char16_t(unit) : u'\uFFFD');
    skipCount_ = state_.ucSkip;
  }
  // Special characters.
  else if (w == "par" || w == "sect" || w == "page") {
    EndParagraph();
  } else if (w == "row") {
    // Tables are read as text: a row is a paragraph, its cells parted by tabs.
    EndParagraph();
  } else if (w == "cell" || w == "nestcell") {
    Char(u'\t');
  } else if (w == "line") {
    Char(kLineBreakChar);
  } else if (w == "tab") {
    Char(u'\t');
  } else if (w == "bullet") {
    Char(u'\u2022');
  } else if (w == "endash") {
    Char(u'\u2013');
  } else if (w == "emdash") {
    Char(u'\u2014');
  } else if (w == "lquote") {
    Char(u'\u2018');
  } else if (w == "rquote") {
    Char(u'\u2019');
  } else if (w == "ldblquote") {
    Char(u'\u201C');
  } else if (w == "rdblquote") {
    Char(u'\u201D');
  } else if (w == "emspace") {
    Char(u'\u2003');
  } else if (w == "enspace") {
    Char(u'\u2002');
  }
  // Character formatting.
  else if (w == "plain") {
    const uint32_t lcid = cf.lcid;
    cf = default_;
    cf.height = 240;
    cf.lcid = lcid;
    state_.font = -1;
  } else if (w == "f") {
    state_.font = p;
  } else if (w == "fs") {
    cf.height = (p > 0 ? Clamp(p, 2, kMaxHalfPoints) : 24) * 10;
  } else if (w == "b") {
    cf.Set(CFE_BOLD, on);
    cf.weight = on ? 700 : 400;
  } else if (w == "i") {
    cf.Set(CFE_ITALIC, on);
  } else if (w == "ul" || w == "uld" || w == "uldb" || w == "ulw" || w == "uldash") {
    cf.Set(CFE_UNDERLINE, on);
    cf.underlineType = !on           ? CFU_UNDERLINENONE
                       : w == "uld"  ? CFU_UNDERLINEDOTTED
                       : w == "uldb" ? CFU_UNDERLINEDOUBLE
                       : w == "ulw"  ? CFU_UNDERLINEWORD
                                     : CFU_UNDERLINE;
  } else if (w == "ulnone") {
    cf.Set(CFE_UNDERLINE, false);
    cf.underlineType = CFU_UNDERLINENONE;
  } else if (w == "strike") {
    cf.Set(CFE_STRIKEOUT, on);
  } else if (w == "v") {
    cf.Set(CFE_HIDDEN, on);
  } else if (w == "scaps") {
    cf.Set(CFE_SMALLCAPS, on);
  } else if (w == "caps") {
    cf.Set(CFE_ALLCAPS, on);
  } else if (w == "outl") {
    cf.Set(CFE_OUTLINE, on);
  } else if (w == "shad") {
    cf.Set(CFE_SHADOW, on);
  } else if (w == "embo") {
    cf.Set(CFE_EMBOSS, on);
  } else if (w == "impr") {
    cf.Set(CFE_IMPRINT, on);
  } else if (w == "protect") {
    cf.Set(CFE_PROTECTED, on);
  } else if (w == "sub") {
    cf.Set(CFE_SUBSCRIPT, true);
    cf.Set(CFE_SUPERSCRIPT, false);
  } else if (w == "super") {
    cf.Set(CFE_SUPERSCRIPT, true);
    cf.Set(CFE_SUBSCRIPT, false);
  } else if (w == "nosupersub") {
    cf.Set(CFE_SUBSCRIPT | CFE_SUPERSCRIPT, false);
  } else if (w == "up" || w == "dn") {
    const int32_t twips = Clamp(hasParam ? p : 6, 0, kMaxHalfPoints) * 10;
    cf.offset = w == "up" ? twips : -twips;
  } else if (w == "expndtw") {
    cf.spacing = int16_t(Clamp(p, -kMaxTwips, kMaxTwips));
  } else if (w == "lang") {
    cf.lcid = uint32_t(Clamp(p, 0, 0xFFFF));
  } else if (w == "cf") {
    if (p > 0 && size_t(p) < colors_.size() && colors_[size_t(p)]) {
      cf.textColor = *colors_[size_t(p)];
      cf.Set(CFE_AUTOCOLOR, false);
    } else {
      cf.textColor = 0;
      cf.Set(CFE_AUTOCOLOR, true);
    }
  } else if (w == "highlight" || w == "cb" || w == "chcbpat") {
    if (p > 0 && size_t(p) < colors_.size() && colors_[size_t(p)]) {
      cf.backColor = *colors_[size_t(p)];
      cf.Set(CFE_AUTOBACKCOLOR, false);
    } else {
      cf.backColor = 0;
      cf.Set(CFE_AUTOBACKCOLOR, true);
    }
  }
  // Paragraph formatting.
  else if (w == "pard") {
    pf = TRichParaFormat{};
  } else if (w == "ql") {
    pf.alignment = PFA_LEFT;
  } else if (w == "qr") {
    pf.alignment = PFA_RIGHT;
  } else if (w == "qc") {
    pf.alignment = PFA_CENTER;
  } else if (w == "qj") {
    pf.alignment = PFA_JUSTIFY;
  } else if (w == "li") {
    pf.leftIndent = Clamp(p, -kMaxTwips, kMaxTwips);
  } else if (w == "ri") {
    pf.rightIndent = Clamp(p, -kMaxTwips, kMaxTwips);
  } else if (w == "fi") {
    pf.firstIndent = Clamp(p, -kMaxTwips, kMaxTwips);
  } else if (w == "sb") {
    pf.spaceBefore = Clamp(p, 0, kMaxTwips);
  } else if (w == "sa") {
    pf.spaceAfter = Clamp(p, 0, kMaxTwips);
  } else if (w == "tx") {
    const int32_t at = Clamp(p, 0, kMaxTwips);
    auto it = std::lower_bound(pf.tabs.begin(), pf.tabs.end(), at);
    if ((it == pf.tabs.end() || *it != at) && pf.tabs.size() < kMaxTabs) pf.tabs.insert(it, at);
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
