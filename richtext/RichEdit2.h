#pragma once
// The rich-edit control: rich text (RTF, 8-bit text in the control's code page, or UTF-16) held
// in the rich-text engine's document, with a selection, character attributes of the selection
// and of the default text, paragraph attributes, ANSI and wide line lists, and URL detection
// with custom schemes. It has no window of its own: the Qt face paints it through a canvas, the
// report printable lays it out with the engine's format ranges. Where the control's messages
// went to a window, the same operations work on the document directly.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "CodePages.h"
#include "Exception.h"
#include "QRCtrls.h"  // TAlignment: one definition for the control and the report's printables
#include "RichDocument.h"
#include "RichEditOle.h"
#include "RichLayout.h"
#include "Streams.h"
#include "WStrList.h"

// Colour values of the class library: system colours and the two special values.
constexpr TColor clBlack = 0x000000;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clWindowText = 0x80000008;
constexpr TColor clWindow = 0x80000005;
constexpr TColor clBtnFace = 0x8000000F;
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;

// Cursor numbers of the class library.
using TCursor = int;
constexpr TCursor crDefault = 0;
constexpr TCursor crHandPoint = -21;

// A stream the control cannot load or save, a line that does not land where it should.
class EOutOfResources : public Exception {
 public:
  using Exception::Exception;
};

class TCustomRichEditEx;

enum TAutoURLDetect { adNone, adDefault, adExtended };
// Window properties of the class library that the control publishes.
enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum TBorderStyle { bsNone, bsSingle };
enum class TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };
enum TDragMode { dmManual, dmAutomatic };
enum TMouseButton { mbLeft, mbRight, mbMiddle };
// The keys and buttons held during a key or mouse event (the class library's shift state).
using TShiftState = uint32_t;
constexpr TShiftState ssShift = 0x01, ssAlt = 0x02, ssCtrl = 0x04, ssLeft = 0x08, ssRight = 0x10,
                      ssMiddle = 0x20, ssDouble = 0x40;
enum TInputFormat { ifText, ifRTF, ifUnicode };
enum TOutputFormat { ofText, ofRTF, ofRTFNoObjs, ofTextized, ofUnicode };
enum TLangOption : uint32_t {
  loAutoKeyboard = 0x0001,
  loAutoFont = 0x0002,
  loIMECancelComplete = 0x0004,
  loIMEAlwaysSendNotify = 0x0008,
};
enum TFontPitch { fpDefault, fpVariable, fpFixed };
enum TNumberingStyle { nsNone, nsBullet };
enum TAttributeType { atSelected, atDefaultText };

// Character format masks (CHARFORMAT2's dwMask): which members a change carries.
enum TCharMask : uint32_t {
  CFM_BOLD = 0x00000001,
  CFM_ITALIC = 0x00000002,
  CFM_UNDERLINE = 0x00000004,
  CFM_STRIKEOUT = 0x00000008,
  CFM_PROTECTED = 0x00000010,
  CFM_LINK = 0x00000020,
  CFM_SMALLCAPS = 0x00000040,
  CFM_ALLCAPS = 0x00000080,
  CFM_HIDDEN = 0x00000100,
  CFM_OUTLINE = 0x00000200,
  CFM_SHADOW = 0x00000400,
  CFM_EMBOSS = 0x00000800,
  CFM_IMPRINT = 0x00001000,
  CFM_SUBSCRIPT = 0x00030000,  // subscript and superscript together
  CFM_ANIMATION = 0x00040000,
  CFM_KERNING = 0x00100000,
  CFM_SPACING = 0x00200000,
  CFM_WEIGHT = 0x00400000,
  CFM_UNDERLINETYPE = 0x00800000,
  CFM_LCID = 0x02000000,
  CFM_BACKCOLOR = 0x04000000,
  CFM_CHARSET = 0x08000000,
  CFM_OFFSET = 0x10000000,
  CFM_FACE = 0x20000000,
  CFM_COLOR = 0x40000000,
  CFM_SIZE = 0x80000000,
};

// The control's font (what a form gives it): the format of text without its own.
struct TFontSpec {
  std::string name = "Arial";
  int size = 10;  // points
  TColor color = clWindowText;
  bool bold = false, italic = false, underline = false, strikeOut = false;
  TFontPitch pitch = fpDefault;
  uint8_t charset = 1;  // DEFAULT_CHARSET
};

// Character attributes of the selection or of the default text. Each property reads the format
// now in force, or changes one member of it; between BeginUpdate and EndUpdate the changes are
// collected and applied together.
class TTextAttributesEx {
 public:
  TTextAttributesEx(TCustomRichEditEx& control, TAttributeType type)
      : control_(control), type_(type) {}

  TColor Color() const;
  void SetColor(TColor value);
  std::string Name() const;
  void SetName(const std::string& value);
  TFontPitch Pitch() const;
  void SetPitch(TFontPitch value);
  int Size() const;  // points
  void SetSize(int value);
  int Weight() const;
  void SetWeight(int value);
  TColor BackColor() const;
  void SetBackColor(TColor value);
  uint16_t LCID() const;
  void SetLCID(uint32_t value);
  int SubSuperscript() const;  // 0 none, 1 subscript, 2 superscript
  void SetSubSuperscript(int value);
  double Offset() const;  // points
  void SetOffset(double value);
  double Spacing() const;
  void SetSpacing(double value);
  double Kerning() const;
  void SetKerning(double value);
  int UnderlineType() const;
  void SetUnderlineType(int value);
  int Animation() const;
  void SetAnimation(int value);
  uint8_t Charset() const;
  void SetCharset(uint8_t value);
  bool Bold() const { return Effect(CFE_BOLD); }
  void SetBold(bool on) { SetEffect(CFE_BOLD, on); }
  bool Italic() const { return Effect(CFE_ITALIC); }
  void SetItalic(bool on) { SetEffect(CFE_ITALIC, on); }
  bool StrikeOut() const { return Effect(CFE_STRIKEOUT); }
  void SetStrikeOut(bool on) { SetEffect(CFE_STRIKEOUT, on); }
  bool Link() const { return Effect(CFE_LINK); }
  void SetLink(bool on) { SetEffect(CFE_LINK, on); }
  bool SmallCaps() const { return Effect(CFE_SMALLCAPS); }
  void SetSmallCaps(bool on) { SetEffect(CFE_SMALLCAPS, on); }
  bool AllCaps() const { return Effect(CFE_ALLCAPS); }
  void SetAllCaps(bool on) { SetEffect(CFE_ALLCAPS, on); }
  bool Hidden() const { return Effect(CFE_HIDDEN); }
  void SetHidden(bool on) { SetEffect(CFE_HIDDEN, on); }
  bool Outline() const { return Effect(CFE_OUTLINE); }
  void SetOutline(bool on) { SetEffect(CFE_OUTLINE, on); }
  bool Shadow() const { return Effect(CFE_SHADOW); }
  void SetShadow(bool on) { SetEffect(CFE_SHADOW, on); }
  bool Emboss() const { return Effect(CFE_EMBOSS); }
  void SetEmboss(bool on) { SetEffect(CFE_EMBOSS, on); }
  bool Imprint() const { return Effect(CFE_IMPRINT); }
  void SetImprint(bool on) { SetEffect(CFE_IMPRINT, on); }

  void BeginUpdate();
  void EndUpdate();
  int UpdateCount() const { return updateCount_; }

  // Every property of another attribute object, inside one update.
  void Assign(const TTextAttributesEx& source);
  // Colour, name, size, pitch, character set and the four styles of a font.
  void Assign(const TFontSpec& font);
  void AssignTo(TFontSpec& font) const;

  // How many changes reached the document (one per update, one per setter outside updates).
  int Applied() const { return applied_; }
  // The mask of the last change applied.
  uint32_t LastMask() const { return lastMask_; }

 private:
  TRichCharFormat Read() const;
  bool Effect(uint32_t effect) const { return Read().Has(effect); }
  void SetEffect(uint32_t effect, bool on);
  // Starts a change (outside an update) and applies it (outside an update).
  TRichCharFormat& Begin();
  void Commit(uint32_t mask);

  TCustomRichEditEx& control_;
  TAttributeType type_;
  TRichCharFormat format_;
  uint32_t mask_ = 0;
  int updateCount_ = 0;
  int applied_ = 0;
  uint32_t lastMask_ = 0;
};

// Paragraph attributes of the paragraphs the selection touches; indents in points.
class TParaAttributesEx {
 public:
  explicit TParaAttributesEx(TCustomRichEditEx& control) : control_(control) {}
  TAlignment Alignment() const;
  void SetAlignment(TAlignment value);
  int FirstIndent() const;
  void SetFirstIndent(int value);
  int LeftIndent() const;
  void SetLeftIndent(int value);
  int RightIndent() const;
  void SetRightIndent(int value);
  TNumberingStyle Numbering() const;
  void SetNumbering(TNumberingStyle value);
  int TabCount() const;
  int Tab(int index) const;  // points
  void SetTab(int index, int value);

 private:
  const TRichParaFormat& Read() const;
  template <typename F>
  void Change(F change);
  TCustomRichEditEx& control_;
};

// A URL scheme: its name without ":", its colour (clWindowText: the control's URLColor), its
// cursor (crDefault: the control's URLCursor) and whether it is underlined.
struct TURLType {
  std::string Name;
  TColor Color = clWindowText;
  TCursor Cursor = crDefault;
  bool Underline = true;
  std::string DisplayName() const { return Name; }
  bool operator==(const TURLType&) const = default;
};

// The control's URL schemes; item 0 is the mail-address type by position.
class TURLCollection {
 public:
  int Count() const { return int(items_.size()); }
  TURLType& Items(int index) { return items_.at(size_t(index)); }
  const TURLType& Items(int index) const { return items_.at(size_t(index)); }
  void Clear() { items_.clear(); }
  TURLType& Add() { return items_.emplace_back(); }
  // The item named exactly name takes the values; without one a new item is added.
  void AddURL(const std::string& name, TColor color, bool underline, TCursor cursor);
  void Assign(const TURLCollection& source);

 private:
  std::vector<TURLType> items_;
};

// A conversion between a file format and the control's input and output formats, chosen for a
// file by its extension.
class TConversion {
 public:
  virtual ~TConversion() = default;
  // The bytes the control loads (RTF or text), read from the file's stream.
  virtual std::string ConvertReadStream(TStream& stream) { return stream.ReadAll(); }
  // Writes the control's saved bytes into the file's stream.
  virtual void ConvertWriteStream(TStream& stream, std::string_view bytes) {
    stream.WriteBytes(bytes);
  }
};
using TConversionClass = std::function<std::unique_ptr<TConversion>()>;
// Registers a conversion for files whose extension (without its dot, any case) is extension;
// the first registered for an extension is used.
void RegisterConversionFormat(const std::string& extension, TConversionClass conversion);

// The ANSI line list: lines in the control's code page.
class TRichEditStringsEx {
 public:
  explicit TRichEditStringsEx(TCustomRichEditEx& control) : control_(control) {}
  int Count() const;
  std::string Get(int index) const;
  void Put(int index, const std::string& text);
  void Insert(int index, const std::string& text);
  int Add(const std::string& text);
  void Delete(int index);
  void Clear();
  std::string Text() const;  // every line followed by CR LF
  void SetText(std::string_view text);
  void AddStrings(const std::vector<std::string>& lines);
  void Assign(const std::vector<std::string>& lines);
  void BeginUpdate();
  void EndUpdate();

  // Streams and files in the control's input and output formats.
  void LoadFromStream(TStream& stream);
  void SaveToStream(TStream& stream) const;
  void LoadFromFile(const std::string& path);
  void SaveToFile(const std::string& path) const;

 private:
  TCustomRichEditEx& control_;
  int updateCount_ = 0;
};

// The wide line list: the control's paragraphs as lines of UTF-16 text.
class TWideRichEditStringsEx : public TWideStrings {
 public:
  explicit TWideRichEditStringsEx(TCustomRichEditEx& control);
  std::u16string GetW(int index) const override;
  void PutW(int index, const std::u16string& text) override;
  void InsertW(int index, const std::u16string& text) override;
  int GetCount() const override;
  void Clear() override;
  void Delete(int index) override;
  void SetUpdateState(bool updating) override;

 private:
  TCustomRichEditEx& control_;
};

class TCustomRichEditEx {
 public:
  TCustomRichEditEx();
  virtual ~TCustomRichEditEx();
  TCustomRichEditEx(const TCustomRichEditEx&) = delete;
  TCustomRichEditEx& operator=(const TCustomRichEditEx&) = delete;

  // --- content ---
  TRichDocument& Document() { return doc_; }
  const TRichDocument& Document() const { return doc_; }
  // The text as positions count it (a CR between paragraphs); its length in UTF-16 units.
  std::u16string GetTextW() const { return doc_.Text(); }
  int GetTextLength() const { return int(doc_.Length()); }
  // Plain text with CR LF between paragraphs.
  std::u16string PlainText() const { return doc_.PlainText(); }
  // 8-bit text in the control's code page (WM_SETTEXT / WM_GETTEXT).
  void SetText(std::string_view ansi);
  std::string Text() const;
  void SetTextW(std::u16string_view text);
  void Clear();
  std::u16string GetTextRange(int start, int end) const;

  // --- selection ---
  int SelStart() const { return selStart_; }
  int SelLength() const { return selLength_; }
  void SetSelStart(int start);
  void SetSelLength(int length);
  void Select(int start, int length);
  void SelectAll() { Select(0, GetTextLength()); }
  std::u16string SelTextW() const;
  std::string SelText() const;
  // Replaces the selection (EM_REPLACESEL); the selection becomes the caret after the text.
  void ReplaceSelW(std::u16string_view text);
  void ReplaceSel(std::string_view ansi);

  // --- lines (the paragraphs) ---
  int LineCount() const { return int(doc_.Paragraphs().size()); }
  int LineIndex(int line) const;   // position of the line's first character; -1 past the end
  int LineLength(int line) const;  // without its mark
  int LineFromChar(int position) const;

  // --- attributes ---
  TTextAttributesEx& SelAttributesEx() { return *selAttributes_; }
  TTextAttributesEx& DefAttributesEx() { return *defAttributes_; }
  TParaAttributesEx& ParagraphEx() { return *paragraph_; }
  TRichEditStringsEx& Lines() { return *lines_; }
  TWideRichEditStringsEx& WideLines() { return *wideLines_; }
  void SetLines(const std::vector<std::string>& lines) { lines_->Assign(lines); }

  // --- properties ---
  const TFontSpec& Font() const { return font_; }
  void SetFont(const TFontSpec& font);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  TColor Color() const { return color_; }
  void SetColor(TColor color) { color_ = color; }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool on) { readOnly_ = on; }
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool on) { wordWrap_ = on; }
  int MaxLength() const { return maxLength_; }
  // 0 means no limit (0x7FFFFFFF characters).
  void SetMaxLength(int length);
  // How the window sits in its parent, its border, its scroll bars, and which keys it keeps.
  TAlign Align = alNone;
  TBorderStyle BorderStyle = bsSingle;
  TScrollStyle ScrollBars = TScrollStyle::ssNone;
  bool WantTabs = false;
  bool WantReturns = true;
  bool HideSelection = true;
  TDragMode DragMode = dmManual;
  int TextLimit() const { return textLimit_; }
  TAutoURLDetect AutoURLDetect() const { return autoURLDetect_; }
  void SetAutoURLDetect(TAutoURLDetect value);
  bool ShowSelectionBar() const { return showSelectionBar_; }
  void SetShowSelectionBar(bool on) { showSelectionBar_ = on; }
  TColor URLColor() const { return urlColor_; }
  void SetURLColor(TColor color) { urlColor_ = color; }
  TCursor URLCursor() const { return urlCursor_; }
  void SetURLCursor(TCursor cursor) { urlCursor_ = cursor; }
  uint16_t Language() const { return language_; }
  void SetLanguage(uint16_t lcid);
  uint32_t CodePage() const { return codePage_; }
  uint32_t LangOptions() const { return langOptions_; }
  void SetLangOptions(uint32_t options) { langOptions_ = options; }
  bool WordFormatting() const { return wordFormatting_; }
  void SetWordFormatting(bool on) { wordFormatting_ = on; }
  int UndoLimit() const { return undoLimit_; }
  void SetUndoLimit(int limit) { undoLimit_ = limit < 0 ? 0 : limit; }
  TInputFormat InputFormat() const { return inputFormat_; }
  void SetInputFormat(TInputFormat f) { inputFormat_ = f; }
  TOutputFormat OutputFormat() const { return outputFormat_; }
  void SetOutputFormat(TOutputFormat f) { outputFormat_ = f; }
  bool SelectedInOut() const { return selectedInOut_; }
  void SetSelectedInOut(bool on) { selectedInOut_ = on; }
  bool PlainRTF() const { return plainRTF_; }
  void SetPlainRTF(bool on) { plainRTF_ = on; }
  bool AutoVerbMenu() const { return autoVerbMenu_; }
  void SetAutoVerbMenu(bool on) { autoVerbMenu_ = on; }
  bool IncludeOLE() const { return includeOLE_; }
  // On: the control answers for its objects through its callback. Off: objects are closed.
  void SetIncludeOLE(bool on);
  bool AllowInPlace() const { return allowInPlace_; }
  void SetAllowInPlace(bool on) { allowInPlace_ = on; }
  TURLCollection& CustomURLs() { return customURLs_; }
  void SetCustomURLs(const TURLCollection& urls);

  // --- embedded objects and pictures (RichEditOle.cpp) ---
  // The objects in text order: how many, where each stands, what it is (null out of range).
  int ObjectCount() const;
  int ObjectPosition(int index) const;
  const TRichObject* GetObject(int index) const;
  // The object that is the selection (exactly one object character selected); -1 for none.
  int SelectedObject() const;
  // The callback of an IncludeOLE control; null without IncludeOLE.
  TRichEditOleCallback* OleCallback() { return callback_.get(); }
  // Starts servers for objects; unset, objects have no verbs.
  TOleServer ObjectServer;
  // The control's usual popup menu (the owner's, not owned).
  TPopupMenu* PopupMenu = nullptr;
  // With AutoVerbMenu and IncludeOLE: the selected object's verbs as a menu (null when it has
  // none), else the usual popup menu.
  TPopupMenu* GetPopupMenu();
  // Runs a verb: index above 0 picks from the verb list, other indexes are verb numbers.
  void RunVerb(int index);
  const std::vector<TOleVerb>& VerbList() const { return verbs_; }
  TOleObject* ActiveObject() const { return active_.get(); }
  // Closes the running objects without saving (before the control goes).
  void CloseObjects();

  // --- events ---
  std::function<void(TCustomRichEditEx&)> OnChange;
  std::function<void(TCustomRichEditEx&)> OnSelectionChange;
  std::function<void(TCustomRichEditEx&, const std::u16string&)> OnURLClick;
  std::function<void(TCustomRichEditEx&, const std::u16string&)> OnURLMove;
  std::function<void(TCustomRichEditEx&, int64_t position, int64_t size)> OnSaveProgress;
  std::function<void(TCustomRichEditEx&, int64_t position, int64_t size)> OnLoadProgress;
  // Keys: the key code (a handler may clear it to 0: the key does nothing more), the character
  // typed (0: dropped).
  std::function<void(TCustomRichEditEx&, uint16_t&key, TShiftState)> OnKeyDown, OnKeyUp;
  std::function<void(TCustomRichEditEx&, char16_t& key)> OnKeyPress;
  // Mouse, in the window's pixels.
  std::function<void(TCustomRichEditEx&, TMouseButton, TShiftState, int x, int y)> OnMouseDown,
      OnMouseUp;
  std::function<void(TCustomRichEditEx&, TShiftState, int x, int y)> OnMouseMove;
  // Drag and drop: source is what is dragged (not owned).
  std::function<void(TCustomRichEditEx&, void* source, int x, int y, bool& accept)> OnDragOver;
  std::function<void(TCustomRichEditEx&, void* source, int x, int y)> OnDragDrop;
  std::function<void(TCustomRichEditEx&)> OnStartDrag;
  std::function<void(TCustomRichEditEx&, void* target, int x, int y)> OnEndDrag;
  // The text wants another height: the rectangle it asks for, in the window's pixels.
  std::function<void(TCustomRichEditEx&, const TRect& rect)> OnResizeRequest;
  // An edit reaches protected text [start, end): the handler may allow it (refused without one).
  std::function<void(TCustomRichEditEx&, int start, int end, bool& allowChange)> OnProtectChange;
  // What the control put on the clipboard stays there when it goes, unless the handler says no.
  std::function<void(TCustomRichEditEx&, int objects, int chars, bool& saveClipboard)>
      OnSaveClipboard;
  // Asks OnSaveClipboard about the current selection; true: keep the clipboard's data.
  bool SaveClipboard();

  // --- stored form property "RTF" ---
  bool ShouldStoreRTF() const { return GetTextLength() > 0; }
  // The content saved in the output format, with a zero byte after it.
  std::string WriteRTFProperty();
  void ReadRTFProperty(std::string_view value);

  // --- URLs ---
  // Marks the URLs of [start, end] (widened to whole words) as links (adExtended's scan).
  void ScanURLs(int start, int end);
  // The link text around a position and its type (-1: none), as a link notification finds
  // them; empty when the position is not on a link.
  std::u16string URLAt(int position, int* type = nullptr) const;
  // What a mouse move over a position shows: the cursor; fires OnURLMove on a link.
  TCursor MouseMoveAt(int position);
  // A left click at a position: fires OnURLClick on a link.
  void ClickAt(int position);
  // Whether the character at a position is the text of a hyperlink field (it has a target).
  bool FieldLinkAt(int position) const;

  // --- selection-preserving update (used by the URL scan) ---
  void BeginUpdate();
  void EndUpdate();
  int UpdateCount() const { return updateCount_; }

  // --- layout, for the painting and printing faces ---
  // EM_FORMATRANGE: see FormatRange in the engine.
  // The lines laid out are kept until the text changes, so a measure and the drawing after it,
  // and each next page, lay the text out once.
  int32_t FormatRange(TFormatRange& range, bool render) const {
    return ::FormatRange(doc_, range, render, &layoutCache_);
  }
  // The height of the first count lines from a position: see LinesHeight in the engine.
  int32_t LinesHeight(int32_t cpMin, int32_t width, size_t count) const {
    return ::LinesHeight(doc_, cpMin, width, count, &layoutCache_);
  }

 protected:
  friend class TTextAttributesEx;
  friend class TParaAttributesEx;
  friend class TRichEditStringsEx;
  friend class TWideRichEditStringsEx;
  friend class TRichEditOleCallback;

  // The text changed: OnChange, then (adExtended) the scan of the changed range.
  void Changed();
  void SelectionChanged();
  TRichCharFormat FontFormat() const;
  // Replaces [start, end) with text, within MaxLength; returns the position after it.
  int ReplaceRange(int start, int end, std::u16string_view text);
  bool TouchesProtected(int start, int end) const;
  void LoadFrom(std::string_view bytes);
  std::string SaveTo();
  bool IsWordChar(char16_t c) const;

  TRichDocument doc_;
  int selStart_ = 0, selLength_ = 0;
  TRichCharFormat insertFormat_;
  bool hasInsertFormat_ = false;
  std::unique_ptr<TTextAttributesEx> selAttributes_, defAttributes_;
  std::unique_ptr<TParaAttributesEx> paragraph_;
  std::unique_ptr<TRichEditStringsEx> lines_;
  std::unique_ptr<TWideRichEditStringsEx> wideLines_;

  TFontSpec font_;
  bool enabled_ = true;
  TColor color_ = clWindow;
  bool readOnly_ = false;
  bool wordWrap_ = true;
  int maxLength_ = 0;
  int textLimit_ = 0x7FFFFFFF;
  TAutoURLDetect autoURLDetect_ = adNone;
  bool showSelectionBar_ = false;
  TColor urlColor_ = clBlue;
  TCursor urlCursor_ = crHandPoint;
  uint16_t language_;
  uint32_t codePage_;
  uint32_t langOptions_ = loAutoFont;
  bool wordFormatting_ = true;
  int undoLimit_ = 0;
  TInputFormat inputFormat_ = ifRTF;
  TOutputFormat outputFormat_ = ofRTF;
  bool selectedInOut_ = false;
  bool plainRTF_ = false;
  bool autoVerbMenu_ = true;
  bool includeOLE_ = false;
  std::unique_ptr<TRichEditOleCallback> callback_;
  std::shared_ptr<TOleObject> active_;
  int activeIndex_ = -1;   // the active object's index in text order, -1: none
  std::string activeRtf_;  // and its bytes, so that a new text's object is a different one
  std::vector<TOleVerb> verbs_;
  bool verbsBuilt_ = false;
  std::unique_ptr<TPopupMenu> verbMenu_;
  void BuildVerbList();
  void ForgetActive();
  bool allowInPlace_ = false;
  TURLCollection customURLs_;

  mutable TLayoutCache layoutCache_;
  int updateCount_ = 0;
  int savedSelStart_ = 0, savedSelLength_ = 0;
  int scanStart_ = 0, scanEnd_ = 0;
  bool loading_ = false;
  bool muteChange_ = false;
};

// The published form of the control.
class TRichEditEx : public TCustomRichEditEx {
 public:
  using TCustomRichEditEx::TCustomRichEditEx;
};
