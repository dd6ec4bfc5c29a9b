/*
 * Implements the rich-edit control's operations directly on its TRichDocument. Edits funnel
 * through ReplaceRange, which clamps the range, cuts inserted text to textLimit_ and applies any
 * pending insert format. Changed then fires OnChange and, with URL detection on, scans the union
 * of the last scanned range and the current selection. The ANSI line list converts through the
 * control's code page and forwards to the wide line list, which maps lines onto paragraphs.
 * muteChange_, loading_ and the update counters hold back notifications and scans during batched
 * edits and loads; LoadFrom and SaveTo pick the byte format from InputFormat, OutputFormat and
 * SelectedInOut.
 */
#include "RichEdit2.h"

#include <algorithm>

#include "Encoding.h"
#include "RtfReader.h"
#include "RtfWriter.h"

namespace {

// Mutes a flag for its lifetime.
class TFlagGuard {
 public:
  // Remembers the flag's previous value before setting it, so nested guards and exceptions leave
  // the flag as it was found.
  explicit TFlagGuard(bool& flag) : flag_(flag), was_(flag) { flag_ = true; }
  ~TFlagGuard() { flag_ = was_; }
  TFlagGuard(const TFlagGuard&) = delete;
  TFlagGuard& operator=(const TFlagGuard&) = delete;

 private:
  bool& flag_;
  bool was_;
};

// Bytes are decoded in little-endian pairs: 0x41 0x00 becomes u'A'. An odd trailing byte is
// dropped because the loop needs both bytes of a pair.
std::u16string FromUtf16LE(std::string_view bytes) {
  std::u16string text;
  text.reserve(bytes.size() / 2);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    text.push_back(char16_t(uint8_t(bytes[i]) | (uint8_t(bytes[i + 1]) << 8)));
  return text;
}

std::string ToUtf16LE(std::u16string_view text) {
  std::string bytes;
  bytes.reserve(text.size() * 2);
  for (char16_t c : text) {
    bytes.push_back(char(c & 0xFF));
    bytes.push_back(char(c >> 8));
  }
  return bytes;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The control

TCustomRichEditEx::TCustomRichEditEx()
    : language_(uint16_t(GetSystemDefaultLCID() & 0xFFFF)), codePage_(CodePageFromLCID(language_)) {
  // The language is the low 16 bits of the system LCID, and the code page is derived from it. The
  // document's default format is set from the font before the document is cleared.
  selAttributes_ = std::make_unique<TTextAttributesEx>(*this, atSelected);
  defAttributes_ = std::make_unique<TTextAttributesEx>(*this, atDefaultText);
  paragraph_ = std::make_unique<TParaAttributesEx>(*this);
  lines_ = std::make_unique<TRichEditStringsEx>(*this);
  wideLines_ = std::make_unique<TWideRichEditStringsEx>(*this);
  doc_.DefaultFormat() = FontFormat();
  doc_.Clear();
  // Each built-in scheme uses clWindowText (the control's URLColor), is underlined and uses
  // crDefault (the control's URLCursor). "e-mail" is added first, so it is item 0, the
  // mail-address type.
  for (const char* scheme : {"e-mail", "http", "file", "mailto", "ftp", "https", "gopher", "nntp",
                             "prospero", "telnet", "news", "wais"})
    customURLs_.AddURL(scheme, clWindowText, true, crDefault);
}

// Running embedded objects are closed before the members they depend on are destroyed.
TCustomRichEditEx::~TCustomRichEditEx() {
  CloseObjects();
}

// The height is in twentieths of a point, so size 10 gives 200, and weight follows bold (700 or
// 400). clWindowText becomes the auto colour. Any other colour keeps only its low 24 bits.
TRichCharFormat TCustomRichEditEx::FontFormat() const {
  TRichCharFormat f;
  f.faceName = font_.name;
  f.height = font_.size * 20;
  f.Set(CFE_BOLD, font_.bold);
  f.weight = font_.bold ? 700 : 400;
  f.Set(CFE_ITALIC, font_.italic);
  f.Set(CFE_UNDERLINE, font_.underline);
  f.underlineType = font_.underline ? CFU_UNDERLINE : CFU_UNDERLINENONE;
  f.Set(CFE_STRIKEOUT, font_.strikeOut);
  f.charSet = font_.charset;
  f.pitchAndFamily = font_.pitch == fpFixed ? 1 : font_.pitch == fpVariable ? 2 : 0;
  if (font_.color == clWindowText) {
    f.Set(CFE_AUTOCOLOR, true);
  } else {
    f.Set(CFE_AUTOCOLOR, false);
    f.textColor = font_.color & 0xFFFFFF;
  }
  return f;
}

// Also pushes the font into the default-text attributes, so text without its own format follows
// it.
void TCustomRichEditEx::SetFont(const TFontSpec& font) {
  font_ = font;
  defAttributes_->Assign(font);
}

void TCustomRichEditEx::SetEnabled(bool enabled) {
  enabled_ = enabled;
  // Changing Enabled overwrites any colour set through SetColor.
  color_ = enabled ? clWindow : clBtnFace;
}

// Negative lengths become 0, and 0 means no limit: 0 gives a textLimit_ of 0x7FFFFFFF, 50 gives
// 50.
void TCustomRichEditEx::SetMaxLength(int length) {
  maxLength_ = std::max(0, length);
  textLimit_ = maxLength_ == 0 ? 0x7FFFFFFF : maxLength_;
}

void TCustomRichEditEx::SetAutoURLDetect(TAutoURLDetect value) {
  autoURLDetect_ = value;
}

void TCustomRichEditEx::SetLanguage(uint16_t lcid) {
  language_ = lcid;
  // Only later conversions use the new code page; text already in the document is not reconverted.
  codePage_ = CodePageFromLCID(lcid);
}

// Rebuilding through AddURL merges duplicate names in urls into one item that keeps the later
// values.
void TCustomRichEditEx::SetCustomURLs(const TURLCollection& urls) {
  customURLs_.Clear();
  for (int i = 0; i < urls.Count(); ++i) {
    const TURLType& t = urls.Items(i);
    customURLs_.AddURL(t.Name, t.Color, t.Underline, t.Cursor);
  }
}

void TCustomRichEditEx::Changed() {
  if (muteChange_) return;
  if (OnChange) OnChange(*this);
  // No scan runs while loading, without schemes, or inside a BeginUpdate. Example: with the last
  // scan at [3, 8] and the caret now at 12, ScanURLs(3, 12) runs, and [12, 12] is remembered for
  // next time.
  if (autoURLDetect_ != adNone && !loading_ && customURLs_.Count() > 0 && updateCount_ == 0) {
    const int selEnd = selStart_ + selLength_;
    ScanURLs(std::min(selStart_, scanStart_), std::max(selEnd, scanEnd_));
    scanStart_ = selStart_;
    scanEnd_ = selEnd;
  }
}

void TCustomRichEditEx::SelectionChanged() {
  // Any selection change drops the pending insert format, so it only applies to text inserted
  // where it was set.
  hasInsertFormat_ = false;
  if (OnSelectionChange) OnSelectionChange(*this);
}

int TCustomRichEditEx::ReplaceRange(int start, int end, std::u16string_view text) {
  const int length = GetTextLength();
  // Clamping turns a reversed or out-of-range span into a valid one: with length 5, (7, 2) becomes
  // (5, 5).
  start = std::clamp(start, 0, length);
  end = std::clamp(end, start, length);

  // The limit cuts what is inserted, as the control does when text would pass it.
  const int64_t room = int64_t(textLimit_) - (length - (end - start));
  // With limit 10 and length 8, replacing 2 characters leaves room 10 - 6 = 4, so a 6-character
  // text is cut to 4. The arithmetic is 64-bit so a 0x7FFFFFFF limit cannot overflow. If room is
  // negative, nothing is inserted but the span is still removed.
  if (room < int64_t(text.size())) text = text.substr(0, size_t(std::max<int64_t>(room, 0)));
  // The returned end can be less than start plus text.size() when CR LF becomes one paragraph
  // mark; InsertW relies on this.
  const int after = int(doc_.Replace(size_t(start), size_t(end), text));
  if (hasInsertFormat_ && after > start) {
    const TRichCharFormat f = insertFormat_;
    // Each new run's format is replaced whole by the insert format, not merged with it.
    doc_.ChangeFormat(size_t(start), size_t(after), [&](TRichCharFormat& c) { c = f; });
  }
  return after;
}

void TCustomRichEditEx::SetTextW(std::u16string_view text) {
  // Clearing first means the whole new text goes through the limit. The scan range then covers all
  // of it, so the next scan sees every URL.
  doc_.Clear();
  ReplaceRange(0, 0, text);
  selStart_ = selLength_ = 0;
  scanStart_ = 0;
  scanEnd_ = GetTextLength();
  Changed();
}

void TCustomRichEditEx::SetText(std::string_view ansi) {
  SetTextW(AnsiToWideCP(ansi, codePage_));
}

std::string TCustomRichEditEx::Text() const {
  return WideToAnsiCP(doc_.PlainText(), codePage_);
}

void TCustomRichEditEx::Clear() {
  doc_.Clear();
  selStart_ = selLength_ = 0;
  scanStart_ = scanEnd_ = 0;
  Changed();
}

// A negative end means the end of the text. With "abc", (1, -1) gives "bc" and (5, 2) gives "".
// The whole text is copied on each call.
std::u16string TCustomRichEditEx::GetTextRange(int start, int end) const {
  const std::u16string text = doc_.Text();
  start = std::clamp(start, 0, int(text.size()));
  end = end < 0 ? int(text.size()) : std::clamp(end, start, int(text.size()));
  return text.substr(size_t(start), size_t(end - start));
}

void TCustomRichEditEx::Select(int start, int length) {
  const int textLength = GetTextLength();
  start = std::clamp(start, 0, textLength);
  // A negative length selects to the end, and the 64-bit sum keeps a length near INT_MAX from
  // overflowing. An unchanged selection fires nothing and keeps the insert format.
  const int end =
      length < 0 ? textLength : int(std::min<int64_t>(int64_t(start) + length, textLength));
  if (start == selStart_ && end - start == selLength_) return;
  selStart_ = start;
  selLength_ = end - start;
  SelectionChanged();
}

void TCustomRichEditEx::SetSelStart(int start) {
  Select(start, 0);
}

void TCustomRichEditEx::SetSelLength(int length) {
  Select(selStart_, length);
}

std::u16string TCustomRichEditEx::SelTextW() const {
  return GetTextRange(selStart_, selStart_ + selLength_);
}

std::string TCustomRichEditEx::SelText() const {
  return WideToAnsiCP(SelTextW(), codePage_);
}

void TCustomRichEditEx::ReplaceSelW(std::u16string_view text) {
  // Protected text changes only when the owner allows it.
  if (TouchesProtected(selStart_, selStart_ + selLength_)) {
    // With no handler, allow stays false and the edit is refused.
    bool allow = false;
    if (OnProtectChange) OnProtectChange(*this, selStart_, selStart_ + selLength_, allow);
    if (!allow) return;
  }
  const int after = ReplaceRange(selStart_, selStart_ + selLength_, text);
  // The caret lands after what was actually inserted, which can be shorter than text when the
  // limit cuts it.
  selStart_ = after;
  selLength_ = 0;
  Changed();
}

void TCustomRichEditEx::ReplaceSel(std::string_view ansi) {
  ReplaceSelW(AnsiToWideCP(ansi, codePage_));
}

int TCustomRichEditEx::LineIndex(int line) const {
  if (line < 0 || line >= LineCount()) return -1;
  return int(doc_.PositionOf(size_t(line)));
}

int TCustomRichEditEx::LineLength(int line) const {
  if (line < 0 || line >= LineCount()) return 0;
  return int(doc_.Paragraphs()[size_t(line)].Length());
}

int TCustomRichEditEx::LineFromChar(int position) const {
  // A negative position is treated as 0.
  return int(doc_.Locate(size_t(std::max(0, position))).paragraph);
}

void TCustomRichEditEx::BeginUpdate() {
  // Only the outermost BeginUpdate saves the selection. EndUpdate restores it clamped to the
  // current text: saved 10 and 5 with 12 characters left gives start 10, length 2. An unmatched
  // EndUpdate is ignored.
  if (updateCount_++ == 0) {
    savedSelStart_ = selStart_;
    savedSelLength_ = selLength_;
  }
}

void TCustomRichEditEx::EndUpdate() {
  if (updateCount_ == 0) return;
  if (--updateCount_ == 0) {
    const int length = GetTextLength();
    selStart_ = std::clamp(savedSelStart_, 0, length);
    selLength_ = std::clamp(savedSelLength_, 0, length - selStart_);
  }
}

void TCustomRichEditEx::LoadFrom(std::string_view bytes) {
  // loading_ stays set during the load, so any Changed fired from inside skips the URL scan.
  // LoadFrom itself fires no Changed; its callers do.
  TFlagGuard loading(loading_);
  TRichDocument loaded;
  loaded.DefaultFormat() = doc_.DefaultFormat();
  loaded.Clear();
  bool rich = false;
  if (inputFormat_ == ifRTF && IsRtf(bytes)) {
    loaded = ReadRtf(bytes, doc_.DefaultFormat());
    rich = true;
  }
  if (!rich) {
    // Text, and RTF that is not RTF: the bytes as text (the one retry of a failed RTF load).
    loaded.SetPlainText(inputFormat_ == ifUnicode ? FromUtf16LE(bytes)
                                                  : AnsiToWideCP(bytes, codePage_));
  }
  // With SelectedInOut the loaded document replaces the selection and the caret goes after it.
  // Otherwise it replaces everything and the caret goes to 0. Both paths are then truncated to
  // textLimit_.
  if (selectedInOut_) {
    const int start = selStart_;
    doc_.Replace(size_t(start), size_t(start + selLength_), u"");
    const int after = int(doc_.InsertDocument(size_t(start), loaded));
    selStart_ = after;
    selLength_ = 0;
  } else {
    doc_ = std::move(loaded);
    selStart_ = selLength_ = 0;
  }
  // Past the limit the control keeps what fits.
  if (GetTextLength() > textLimit_) doc_.Replace(size_t(textLimit_), doc_.Length(), u"");
}

std::string TCustomRichEditEx::SaveTo() {
  // Only the selection is saved when SelectedInOut is on. ofRTFNoObjs writes RTF without objects.
  // ofTextized and unknown values fall through to ANSI text.
  const TRichDocument part =
      selectedInOut_ ? doc_.Extract(size_t(selStart_), size_t(selStart_ + selLength_)) : doc_;
  switch (outputFormat_) {
    case ofRTF:
    case ofRTFNoObjs:
      return WriteRtf(part,
                      TRtfWriteOptions{.objects = outputFormat_ == ofRTF, .plain = plainRTF_});
    case ofUnicode:
      return ToUtf16LE(part.PlainText());
    case ofText:
    case ofTextized:
    default:
      return WideToAnsiCP(part.PlainText(), codePage_);
  }
}

std::string TCustomRichEditEx::WriteRTFProperty() {
  std::string bytes = SaveTo();
  // ReadRTFProperty strips every trailing zero byte, so this terminator does not reach the loader.
  bytes.push_back('\0');
  return bytes;
}

void TCustomRichEditEx::ReadRTFProperty(std::string_view value) {
  // Both handlers are detached so the load fires neither event. They are restored on the normal
  // path and before an exception is rethrown. The default attributes are reset to the font before
  // loading.
  auto change = std::move(OnChange);
  auto selection = std::move(OnSelectionChange);
  OnChange = nullptr;
  OnSelectionChange = nullptr;
  defAttributes_->Assign(font_);
  while (!value.empty() && value.back() == '\0') value.remove_suffix(1);
  try {
    LoadFrom(value);
  } catch (...) {
    OnChange = std::move(change);
    OnSelectionChange = std::move(selection);
    throw;
  }
  OnChange = std::move(change);
  OnSelectionChange = std::move(selection);
}

// ---------------------------------------------------------------------------------------------
// The ANSI line list

int TRichEditStringsEx::Count() const {
  // Every ANSI operation converts through the control's code page and forwards to the wide list,
  // so both lists always show the same paragraphs.
  return control_.wideLines_->GetCount();
}

std::string TRichEditStringsEx::Get(int index) const {
  return WideToAnsiCP(control_.wideLines_->GetW(index), control_.codePage_);
}

void TRichEditStringsEx::Put(int index, const std::string& text) {
  control_.wideLines_->PutW(index, AnsiToWideCP(text, control_.codePage_));
}

void TRichEditStringsEx::Insert(int index, const std::string& text) {
  control_.wideLines_->InsertW(index, AnsiToWideCP(text, control_.codePage_));
}

int TRichEditStringsEx::Add(const std::string& text) {
  // Appending at Count returns the new line's index, such as 3 for a list of three lines.
  const int index = Count();
  Insert(index, text);
  return index;
}

void TRichEditStringsEx::Delete(int index) {
  control_.wideLines_->Delete(index);
}

void TRichEditStringsEx::Clear() {
  control_.Clear();
}

std::string TRichEditStringsEx::Text() const {
  return WideToAnsiCP(control_.wideLines_->GetTextW(), control_.codePage_);
}

void TRichEditStringsEx::SetText(std::string_view text) {
  // The nested update and mute guard hold back notifications until EndUpdate fires one Changed.
  BeginUpdate();
  {
    TFlagGuard mute(control_.muteChange_);
    control_.wideLines_->SetWideText(AnsiToWideCP(text, control_.codePage_));
  }
  EndUpdate();
}

void TRichEditStringsEx::AddStrings(const std::vector<std::string>& lines) {
  // OnSelectionChange is detached during the adds, and each Insert's Changed is muted; EndUpdate
  // fires a single Changed.
  auto selection = std::move(control_.OnSelectionChange);
  control_.OnSelectionChange = nullptr;
  BeginUpdate();
  for (const std::string& line : lines) Add(line);
  EndUpdate();
  control_.OnSelectionChange = std::move(selection);
}

void TRichEditStringsEx::Assign(const std::vector<std::string>& lines) {
  // The Changed from Clear is muted here too, so replacing all lines reports one change.
  BeginUpdate();
  Clear();
  AddStrings(lines);
  EndUpdate();
}

void TRichEditStringsEx::BeginUpdate() {
  // This list keeps its own counter; only the outermost Begin and End toggle the control's mute.
  // An unmatched EndUpdate is ignored.
  if (updateCount_++ == 0) control_.muteChange_ = true;
}

void TRichEditStringsEx::EndUpdate() {
  if (updateCount_ > 0 && --updateCount_ == 0) {
    control_.muteChange_ = false;
    control_.Changed();
  }
}

void TRichEditStringsEx::LoadFromStream(TStream& stream) {
  std::string bytes;
  try {
    const int64_t position = stream.Position();
    const int64_t size = stream.Size();
    // Progress is reported as (position, size) before reading and (size, size) after. Stream
    // errors are rethrown as EOutOfResources.
    if (control_.OnLoadProgress) control_.OnLoadProgress(control_, position, size);
    bytes = stream.ReadAll();
    if (control_.OnLoadProgress) control_.OnLoadProgress(control_, size, size);
  } catch (const EStreamError&) {
    throw EOutOfResources("Failed to Load Stream");
  }
  control_.LoadFrom(bytes);
  // Any detection mode scans the whole loaded text before Changed fires.
  if (control_.autoURLDetect_ != adNone) {
    control_.scanStart_ = 0;
    control_.scanEnd_ = control_.GetTextLength();
    control_.ScanURLs(0, control_.GetTextLength());
  }
  control_.Changed();
}

void TRichEditStringsEx::SaveToStream(TStream& stream) const {
  const std::string bytes = control_.SaveTo();
  try {
    stream.WriteBytes(bytes);
  } catch (const EStreamError&) {
    throw EOutOfResources("Failed to Save Stream");
  }
  // Progress is reported once, after the write, with the byte count as both values.
  if (control_.OnSaveProgress)
    control_.OnSaveProgress(control_, int64_t(bytes.size()), int64_t(bytes.size()));
}

namespace {

std::vector<std::pair<std::string, TConversionClass>>& Conversions() {
  // The function-local static is built on first use, so registration works however static
  // initialisers are ordered.
  static std::vector<std::pair<std::string, TConversionClass>> conversions;
  return conversions;
}

std::string LowerExtension(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  // A dot before the last '/' means no extension: "dir.v/file" gives "". "Report.RTF" gives "rtf";
  // only ASCII letters are lowered.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = path.substr(dot + 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  return ext;
}

// The conversion registered for a file; the plain one for others.
std::unique_ptr<TConversion> ConversionFor(const std::string& path) {
  const std::string ext = LowerExtension(path);
  // The first registration for an extension wins and null factories are skipped. Unmatched files
  // get the base TConversion, which passes bytes through unchanged.
  for (const auto& [name, make] : Conversions())
    if (name == ext && make) return make();
  return std::make_unique<TConversion>();
}

}  // namespace

void RegisterConversionFormat(const std::string& extension, TConversionClass conversion) {
  std::string ext = extension;
  // One leading dot is stripped and the name lowered, so ".RTF" and "rtf" register the same key.
  // Later duplicates are appended but never chosen.
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  Conversions().emplace_back(ext, std::move(conversion));
}

void TRichEditStringsEx::LoadFromFile(const std::string& path) {
  TFileStream file(path, fmOpenRead);
  // The converted bytes go through a memory stream so LoadFromStream's progress, error wrapping
  // and URL scan still apply.
  const std::string bytes = ConversionFor(path)->ConvertReadStream(file);
  TReadOnlyMemoryStream converted(bytes);
  LoadFromStream(converted);
}

void TRichEditStringsEx::SaveToFile(const std::string& path) const {
  TFileStream file(path, fmCreate);
  try {
    ConversionFor(path)->ConvertWriteStream(file, control_.SaveTo());
  } catch (const EStreamError&) {
    throw EOutOfResources("Failed to Save Stream");
  }
  if (control_.OnSaveProgress) {
    // Progress reports the file's size after conversion, which may differ from the number of bytes
    // the control saved.
    const int64_t size = file.Size();
    control_.OnSaveProgress(control_, size, size);
  }
  file.Flush();
}

// ---------------------------------------------------------------------------------------------
// The wide line list

TWideRichEditStringsEx::TWideRichEditStringsEx(TCustomRichEditEx& control) : control_(control) {
  SetLCID(control.Language());
}

int TWideRichEditStringsEx::GetCount() const {
  const auto& paras = control_.doc_.Paragraphs();
  int count = int(paras.size());
  // A trailing empty paragraph is not a line: "a\rb\r" has three paragraphs but counts 2, and a
  // lone empty paragraph counts 0.
  if (count > 0 && paras.back().Length() == 0) --count;
  return count;
}

std::u16string TWideRichEditStringsEx::GetW(int index) const {
  CheckIndex(index);
  // The whole line: a fixed line buffer would cut long ones short.
  return control_.doc_.Paragraphs()[size_t(index)].Text();
}

void TWideRichEditStringsEx::PutW(int index, const std::u16string& text) {
  CheckIndex(index);
  const int start = control_.LineIndex(index);
  // Only the line's text is replaced, not its mark, so the line count changes only if text
  // contains breaks.
  control_.ReplaceRange(start, start + control_.LineLength(index), text);
  control_.Changed();
}

void TWideRichEditStringsEx::InsertW(int index, const std::u16string& text) {
  const int lines = control_.LineCount();
  if (index < 0 || index > lines)
    throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
  int start;
  std::u16string inserted;
  // Before an existing line, text plus CR pushes that line down. For "ab\rcd", InsertW(2, "x")
  // appends after "cd": start 5, inserted "\rx", expected 2, after 7.
  if (index < lines) {
    start = control_.LineIndex(index);
    inserted = text + u"\r";
  } else {
    // Past the last line: after its end, on a line of its own; an empty last line takes the
    // text itself (it is not lost).
    const int last = lines - 1;
    start = control_.LineIndex(last) + control_.LineLength(last);
    inserted = control_.LineLength(last) == 0 ? text : u"\r" + text;
  }
  // CR LF in the text makes one paragraph mark.
  int expected = 0;
  // An LF right after a CR is not counted, so "a\r\nb\r" gives 4. A shortfall, such as text cut by
  // the limit, throws.
  for (size_t i = 0; i < inserted.size(); ++i)
    if (!(inserted[i] == u'\n' && i > 0 && inserted[i - 1] == u'\r')) ++expected;
  const int after = control_.ReplaceRange(start, start, inserted);
  if (after != start + expected) throw EOutOfResources("RichEdit line insertion error");
  control_.Changed();
}

void TWideRichEditStringsEx::Delete(int index) {
  CheckIndex(index);
  const int start = control_.LineIndex(index);
  const int end = index + 1 < control_.LineCount() ? control_.LineIndex(index + 1)
                                                   : start + control_.LineLength(index);
  control_.ReplaceRange(start, end, u"");
  control_.Changed();
}

void TWideRichEditStringsEx::Clear() {
  control_.Clear();
}

void TWideRichEditStringsEx::SetUpdateState(bool updating) {
  // Sets the mute directly without counting; leaving the update state fires Changed.
  control_.muteChange_ = updating;
  if (!updating) control_.Changed();
}

bool TCustomRichEditEx::TouchesProtected(int start, int end) const {
  // Typing inside a protected stretch (between two protected characters) changes it too.
  if (start == end)
    return start > 0 && start < GetTextLength() &&
           doc_.FormatAt(size_t(start)).Has(CFE_PROTECTED) &&
           doc_.FormatAt(size_t(start - 1)).Has(CFE_PROTECTED);
  const TRichDocument::TPos a = doc_.Locate(size_t(start));
  size_t pos = doc_.PositionOf(a.paragraph);
  // Positions advance by each run's length, plus one for each paragraph mark. The first protected
  // run that overlaps [start, end) returns true.
  for (size_t p = a.paragraph; p < doc_.Paragraphs().size() && pos < size_t(end); ++p) {
    for (const TRichRun& run : doc_.Paragraphs()[p].runs) {
      const size_t runEnd = pos + run.text.size();
      if (runEnd > size_t(start) && pos < size_t(end) && run.format->Has(CFE_PROTECTED))
        return true;
      pos = runEnd;
    }
    ++pos;
  }
  return false;
}

bool TCustomRichEditEx::SaveClipboard() {
  int objects = 0, chars = 0;
  const std::u16string text = SelTextW();
  // Object characters and other characters are counted separately. The clipboard is kept unless
  // the handler clears save.
  for (char16_t c : text) (c == kObjectChar ? objects : chars) += 1;
  bool save = true;
  if (OnSaveClipboard) OnSaveClipboard(*this, objects, chars, save);
  return save;
}
