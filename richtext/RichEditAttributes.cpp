/*
 * Reads and changes the character and paragraph formats of a rich-edit control's document through
 * attribute objects that hold a reference to the control. Each character setter fills a scratch
 * format with Begin and applies it with Commit under a mask naming the members it set. Between
 * BeginUpdate and EndUpdate the masks pile up and are applied once, at the final EndUpdate.
 * Character changes go to the document default, to the selected text, or to the pending insert
 * format when nothing is selected. Paragraph changes reach every paragraph the selection touches,
 * and paragraph reads come from the paragraph holding the selection start.
 */
#include <algorithm>
#include <cmath>

#include "Encoding.h"
#include "RichEdit2.h"

namespace {

constexpr uint32_t kEffectMasks = CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT |
                                  CFM_PROTECTED | CFM_LINK | CFM_SMALLCAPS | CFM_ALLCAPS |
                                  CFM_HIDDEN | CFM_OUTLINE | CFM_SHADOW | CFM_EMBOSS | CFM_IMPRINT |
                                  CFM_SUBSCRIPT;

// System colours become their RGB values where a colour must be stored.
TColor ColorToRGB(TColor c) {
  // Values with a zero top byte pass through unchanged; two system colours map to fixed values and
  // any other value with a top byte set becomes 0.
  if ((c & 0xFF000000) == 0) return c;
  switch (c) {
    case clWindow:
      return 0xFFFFFF;
    case clBtnFace:
      return 0xF0F0F0;
    default:
      return 0;
  }
}

// Copies the members that mask names from src into dst, keeping weight and bold alike.
void Merge(TRichCharFormat& dst, const TRichCharFormat& src, uint32_t mask) {
  // Only the effect bits that the mask names are replaced in dst; its other effect bits stay as
  // they were.
  const uint32_t effects = mask & kEffectMasks;
  dst.effects = (dst.effects & ~effects) | (src.effects & effects);
  // When both CFM_BOLD and CFM_WEIGHT are set, the later CFM_WEIGHT branch overwrites this weight
  // and sets the bold flag again from the weight.
  if (mask & CFM_BOLD) dst.weight = src.Has(CFE_BOLD) ? 700 : 400;
  if (mask & CFM_STRIKEOUT) dst.doubleStrike = src.doubleStrike;
  if (mask & CFM_COLOR) {
    dst.Set(CFE_AUTOCOLOR, src.Has(CFE_AUTOCOLOR));
    dst.textColor = src.textColor;
  }
  if (mask & CFM_BACKCOLOR) {
    dst.Set(CFE_AUTOBACKCOLOR, src.Has(CFE_AUTOBACKCOLOR));
    dst.backColor = src.backColor;
  }
  if (mask & CFM_FACE) {
    dst.faceName = src.faceName;
    dst.pitchAndFamily = src.pitchAndFamily;
  }
  if (mask & CFM_SIZE) dst.height = src.height;
  if (mask & CFM_WEIGHT) {
    dst.weight = src.weight;
    dst.Set(CFE_BOLD, src.weight >= 600);
  }
  if (mask & CFM_LCID) dst.lcid = src.lcid;
  if (mask & CFM_OFFSET) dst.offset = src.offset;
  if (mask & CFM_SPACING) dst.spacing = src.spacing;
  if (mask & CFM_KERNING) dst.kerning = src.kerning;
  if (mask & CFM_UNDERLINETYPE) {
    dst.underlineType = src.underlineType;
    dst.Set(CFE_UNDERLINE, src.underlineType != CFU_UNDERLINENONE);
  }
  // A plain underline request gives an underline type only when dst has none yet, so a type set
  // earlier is kept.
  if ((mask & CFM_UNDERLINE) && src.Has(CFE_UNDERLINE) && dst.underlineType == 0)
    dst.underlineType = CFU_UNDERLINE;
  if (mask & CFM_ANIMATION) dst.animation = src.animation;
  if (mask & CFM_CHARSET) dst.charSet = src.charSet;
}

bool IsSpace(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\r' || c == kLineBreakChar || c == u'\u00A0';
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Character attributes

TRichCharFormat TTextAttributesEx::Read() const {
  // Reads the document default, then a pending insert format when the selection is empty, and
  // otherwise the format at the selection start.
  if (type_ == atDefaultText) return control_.doc_.DefaultFormat();
  if (control_.hasInsertFormat_ && control_.selLength_ == 0) return control_.insertFormat_;
  return control_.doc_.FormatAt(size_t(control_.selStart_));
}

TRichCharFormat& TTextAttributesEx::Begin() {
  // Inside an update the scratch format and mask carry over, so each setter adds to one shared
  // change instead of starting over.
  if (updateCount_ == 0) {
    format_ = TRichCharFormat{};
    mask_ = 0;
  }
  return format_;
}

void TTextAttributesEx::Commit(uint32_t mask) {
  mask_ |= mask;
  // Inside an update nothing is applied, and a zero mask means there is nothing to apply.
  if (updateCount_ > 0 || mask_ == 0) return;
  ++applied_;
  lastMask_ = mask_;
  const TRichCharFormat f = format_;
  const uint32_t m = mask_;
  // The mask is cleared before the document changes, so the next change starts empty.
  mask_ = 0;
  TRichDocument& doc = control_.doc_;
  if (type_ == atDefaultText) {
    Merge(doc.DefaultFormat(), f, m);
    // An empty control shows its default format.
    if (doc.Length() == 0) Merge(doc.Paragraphs()[0].markFormat.Edit(), f, m);
    return;
  }
  int start = control_.selStart_, end = control_.selStart_ + control_.selLength_;
  if (start == end && control_.wordFormatting_) {
    // An empty selection inside a word formats the whole word.
    const std::u16string text = doc.Text();
    // Example with text "ab cd": a caret at 4 (between c and d) widens to 3..5, but a caret at 3
    // has a space before it, so only the insert format changes.
    if (size_t(start) < text.size() && start > 0 && !IsSpace(text[size_t(start)]) &&
        !IsSpace(text[size_t(start) - 1])) {
      while (start > 0 && !IsSpace(text[size_t(start) - 1])) --start;
      while (size_t(end) < text.size() && !IsSpace(text[size_t(end)])) ++end;
    }
  }
  if (start < end) {
    doc.ChangeFormat(size_t(start), size_t(end), [&](TRichCharFormat& c) { Merge(c, f, m); });
  } else {
    // Nothing selected: the format of what is typed next.
    TRichCharFormat next = Read();
    Merge(next, f, m);
    control_.insertFormat_ = next;
    control_.hasInsertFormat_ = true;
  }
}

void TTextAttributesEx::BeginUpdate() {
  if (updateCount_++ == 0) {
    format_ = TRichCharFormat{};
    mask_ = 0;
  }
}

void TTextAttributesEx::EndUpdate() {
  if (updateCount_ == 0) return;
  // The Commit(0) at the outermost EndUpdate applies the mask that the setters gathered. An
  // EndUpdate without a matching BeginUpdate does nothing.
  if (--updateCount_ == 0) Commit(0);
}

void TTextAttributesEx::SetEffect(uint32_t effect, bool on) {
  Begin().Set(effect, on);
  Commit(effect);
}

TColor TTextAttributesEx::Color() const {
  const TRichCharFormat f = Read();
  return f.Has(CFE_AUTOCOLOR) ? clWindowText : f.textColor;
}

void TTextAttributesEx::SetColor(TColor value) {
  TRichCharFormat& f = Begin();
  // clWindowText is stored as the auto-colour flag, and Color() turns that flag back into
  // clWindowText.
  if (value == clWindowText) {
    f.Set(CFE_AUTOCOLOR, true);
    f.textColor = 0;
  } else {
    f.Set(CFE_AUTOCOLOR, false);
    f.textColor = ColorToRGB(value);
  }
  Commit(CFM_COLOR);
}

std::string TTextAttributesEx::Name() const {
  return Read().faceName;
}

void TTextAttributesEx::SetName(const std::string& value) {
  TRichCharFormat& f = Begin();
  // The face name field holds 31 characters and its terminator.
  std::u16string wide = Utf8ToUtf16(value);
  // The limit counts UTF-16 units, so a character outside the basic plane uses two of the 31.
  if (wide.size() > 31) wide.resize(31);
  f.faceName = Utf16ToUtf8(wide);
  // CFM_FACE also copies pitchAndFamily in Merge, so the current value is carried along to keep it
  // unchanged.
  f.pitchAndFamily = Read().pitchAndFamily;
  Commit(CFM_FACE);
}

TFontPitch TTextAttributesEx::Pitch() const {
  // The pitch is taken from the low two bits: 1 is fixed, 2 is variable, and 0 or 3 give the
  // default.
  switch (Read().pitchAndFamily & 3) {
    case 1:
      return fpFixed;
    case 2:
      return fpVariable;
    default:
      return fpDefault;
  }
}

void TTextAttributesEx::SetPitch(TFontPitch value) {
  const TRichCharFormat now = Read();
  TRichCharFormat& f = Begin();
  // The pitch travels with the face name.
  if (!(mask_ & CFM_FACE)) f.faceName = now.faceName;
  const uint8_t pitch = value == fpFixed ? 1 : value == fpVariable ? 2 : 0;
  // The upper six bits are kept from the current value and only the pitch bits are replaced.
  f.pitchAndFamily = uint8_t((now.pitchAndFamily & 0xFC) | pitch);
  Commit(CFM_FACE);
}

int TTextAttributesEx::Size() const {
  // Heights are stored in twentieths; for example 250 reads as 12, because integer division drops
  // the remainder.
  return Read().height / 20;
}

void TTextAttributesEx::SetSize(int value) {
  Begin().height = value * 20;
  Commit(CFM_SIZE);
}

int TTextAttributesEx::Weight() const {
  return Read().weight;
}

void TTextAttributesEx::SetWeight(int value) {
  // Merge turns on bold for a clamped weight of 600 or more, so 650 makes the text bold.
  Begin().weight = uint16_t(std::clamp(value, 0, 1000));
  Commit(CFM_WEIGHT);
}

TColor TTextAttributesEx::BackColor() const {
  const TRichCharFormat f = Read();
  return f.Has(CFE_AUTOBACKCOLOR) ? clNone : f.backColor;
}

void TTextAttributesEx::SetBackColor(TColor value) {
  TRichCharFormat& f = Begin();
  if (value == clNone) {
    f.Set(CFE_AUTOBACKCOLOR, true);
    f.backColor = 0;
  } else {
    f.Set(CFE_AUTOBACKCOLOR, false);
    f.backColor = ColorToRGB(value);
  }
  Commit(CFM_BACKCOLOR);
}

uint16_t TTextAttributesEx::LCID() const {
  // Only the low 16 bits are kept, both here and in the setter.
  return uint16_t(Read().lcid & 0xFFFF);
}

void TTextAttributesEx::SetLCID(uint32_t value) {
  Begin().lcid = value & 0xFFFF;
  Commit(CFM_LCID);
}

int TTextAttributesEx::SubSuperscript() const {
  const TRichCharFormat f = Read();
  if (f.Has(CFE_SUBSCRIPT)) return 1;
  if (f.Has(CFE_SUPERSCRIPT)) return 2;
  return 0;
}

void TTextAttributesEx::SetSubSuperscript(int value) {
  TRichCharFormat& f = Begin();
  // value & 3 is put into bits 16 and 17 after the sub- and superscript bits are cleared.
  f.effects = (f.effects & ~(CFE_SUBSCRIPT | CFE_SUPERSCRIPT)) | (uint32_t(value & 3) << 16);
  Commit(CFM_SUBSCRIPT);
}

double TTextAttributesEx::Offset() const {
  return Read().offset / 20.0;
}

void TTextAttributesEx::SetOffset(double value) {
  // Example: 1.5 becomes lround(30.0), which is 30.
  Begin().offset = int32_t(std::lround(value * 20));
  Commit(CFM_OFFSET);
}

double TTextAttributesEx::Spacing() const {
  return Read().spacing / 20.0;
}

void TTextAttributesEx::SetSpacing(double value) {
  // The result is clamped to the int16 range before narrowing, so -2000 becomes -32768 rather than
  // wrapping.
  Begin().spacing = int16_t(std::clamp<long>(std::lround(value * 20), -32768, 32767));
  Commit(CFM_SPACING);
}

double TTextAttributesEx::Kerning() const {
  return Read().kerning / 20.0;
}

void TTextAttributesEx::SetKerning(double value) {
  // A negative kerning clamps to 0.
  Begin().kerning = uint16_t(std::clamp<long>(std::lround(value * 20), 0, 65535));
  Commit(CFM_KERNING);
}

int TTextAttributesEx::UnderlineType() const {
  const TRichCharFormat f = Read();
  // A stored type reads as 0 unless the underline effect is on.
  return f.Has(CFE_UNDERLINE) ? f.underlineType : 0;
}

void TTextAttributesEx::SetUnderlineType(int value) {
  Begin().underlineType = uint8_t(std::clamp(value, 0, 255));
  Commit(CFM_UNDERLINETYPE);
}

int TTextAttributesEx::Animation() const {
  return Read().animation;
}

void TTextAttributesEx::SetAnimation(int value) {
  Begin().animation = uint8_t(std::clamp(value, 0, 255));
  Commit(CFM_ANIMATION);
}

uint8_t TTextAttributesEx::Charset() const {
  return Read().charSet;
}

void TTextAttributesEx::SetCharset(uint8_t value) {
  Begin().charSet = value;
  Commit(CFM_CHARSET);
}

void TTextAttributesEx::Assign(const TTextAttributesEx& source) {
  // Assigning an object to itself is skipped.
  if (&source == this) return;
  // The whole copy is applied to the document as a single change when the last EndUpdate runs.
  BeginUpdate();
  SetColor(source.Color());
  SetName(source.Name());
  SetSize(source.Size());
  // SetPitch runs after SetName, so CFM_FACE is already in the mask and the copied name is kept.
  SetPitch(source.Pitch());
  SetWeight(source.Weight());
  SetBackColor(source.BackColor());
  SetLCID(source.LCID());
  SetSubSuperscript(source.SubSuperscript());
  SetOffset(source.Offset());
  SetSpacing(source.Spacing());
  SetKerning(source.Kerning());
  SetUnderlineType(source.UnderlineType());
  SetBold(source.Bold());
  SetItalic(source.Italic());
  SetStrikeOut(source.StrikeOut());
  SetAnimation(source.Animation());
  SetSmallCaps(source.SmallCaps());
  SetAllCaps(source.AllCaps());
  SetHidden(source.Hidden());
  SetOutline(source.Outline());
  SetShadow(source.Shadow());
  SetEmboss(source.Emboss());
  SetImprint(source.Imprint());
  SetLink(source.Link());
  SetCharset(source.Charset());
  EndUpdate();
}

void TTextAttributesEx::Assign(const TFontSpec& font) {
  BeginUpdate();
  SetColor(font.color);
  SetName(font.name);
  SetSize(font.size);
  SetPitch(font.pitch);
  SetCharset(font.charset);
  SetBold(font.bold);
  SetItalic(font.italic);
  SetStrikeOut(font.strikeOut);
  // The underline goes through the type, which Merge turns into the underline effect.
  SetUnderlineType(font.underline ? CFU_UNDERLINE : CFU_UNDERLINENONE);
  EndUpdate();
}

void TTextAttributesEx::AssignTo(TFontSpec& font) const {
  font.color = Color();
  font.name = Name();
  font.bold = Bold();
  font.italic = Italic();
  font.underline = UnderlineType() != 0;
  font.strikeOut = StrikeOut();
  font.charset = Charset();
  font.size = Size();
  font.pitch = Pitch();
}

// ---------------------------------------------------------------------------------------------
// Paragraph attributes

const TRichParaFormat& TParaAttributesEx::Read() const {
  // The format comes from the paragraph that holds the selection start.
  const auto at = control_.doc_.Locate(size_t(control_.selStart_));
  return control_.doc_.Paragraphs()[at.paragraph].format;
}

template <typename F>
void TParaAttributesEx::Change(F change) {
  // The change function runs on each paragraph from the selection start to its end.
  control_.doc_.ChangeParaFormat(size_t(control_.selStart_),
                                 size_t(control_.selStart_ + control_.selLength_), change);
}

TAlignment TParaAttributesEx::Alignment() const {
  switch (Read().alignment) {
    case PFA_RIGHT:
      return taRightJustify;
    case PFA_CENTER:
      return taCenter;
    default:
      return taLeftJustify;
  }
}

void TParaAttributesEx::SetAlignment(TAlignment value) {
  const TParaAlignment a = value == taRightJustify ? PFA_RIGHT
                           : value == taCenter     ? PFA_CENTER
                                                   : PFA_LEFT;
  Change([&](TRichParaFormat& pf) { pf.alignment = a; });
}

// The first line's indent from the margin, and the other lines' indent from the first line's.
int TParaAttributesEx::FirstIndent() const {
  const TRichParaFormat& pf = Read();
  // The first line sits at leftIndent + firstIndent, and the other lines sit -firstIndent away
  // from it.
  return (pf.leftIndent + pf.firstIndent) / 20;
}

void TParaAttributesEx::SetFirstIndent(int value) {
  Change([&](TRichParaFormat& pf) {
    // The offset of the other lines is kept. Example: firstIndent -360 and value 10 give
    // leftIndent 560 and a first line at 200.
    const int32_t offset = -pf.firstIndent;
    pf.leftIndent = value * 20 + offset;
    pf.firstIndent = -offset;
  });
}

int TParaAttributesEx::LeftIndent() const {
  return -Read().firstIndent / 20;
}

void TParaAttributesEx::SetLeftIndent(int value) {
  Change([&](TRichParaFormat& pf) {
    // The first line stays where it is. Example: start 200 and value 18 give firstIndent -360 and
    // leftIndent 560.
    const int32_t start = pf.leftIndent + pf.firstIndent;
    pf.firstIndent = -value * 20;
    pf.leftIndent = start + value * 20;
  });
}

int TParaAttributesEx::RightIndent() const {
  return Read().rightIndent / 20;
}

void TParaAttributesEx::SetRightIndent(int value) {
  Change([&](TRichParaFormat& pf) { pf.rightIndent = value * 20; });
}

TNumberingStyle TParaAttributesEx::Numbering() const {
  // Any numbering other than none reads as a bullet.
  return Read().marker.numbering == PFN_NONE ? nsNone : nsBullet;
}

void TParaAttributesEx::SetNumbering(TNumberingStyle value) {
  // The format is read before the change, so the new bullet takes the character format at the
  // selection start.
  const TRichCharFormat format = control_.doc_.FormatAt(size_t(control_.selStart_));
  Change([&](TRichParaFormat& pf) {
    if (value == nsNone) {
      pf.marker = TRichListMarker{};
    } else if (pf.marker.numbering == PFN_NONE) {
      pf.marker.numbering = PFN_BULLET;
      pf.marker.text = u"\u2022";
      pf.marker.before = u"\u2022";
      pf.marker.format = format;
    }
  });
}

int TParaAttributesEx::TabCount() const {
  return int(Read().tabs.size());
}

int TParaAttributesEx::Tab(int index) const {
  const auto& tabs = Read().tabs;
  // An index out of range reads as 0.
  return index >= 0 && size_t(index) < tabs.size() ? tabs[size_t(index)] / 20 : 0;
}

void TParaAttributesEx::SetTab(int index, int value) {
  // Indexes outside 0..31 are ignored.
  if (index < 0 || index >= 32) return;
  Change([&](TRichParaFormat& pf) {
    // An index past the end appends the stop, not at that index. After sorting, a stop can end up
    // at a different index.
    if (size_t(index) < pf.tabs.size())
      pf.tabs[size_t(index)] = value * 20;
    else
      pf.tabs.push_back(value * 20);
    std::sort(pf.tabs.begin(), pf.tabs.end());
    pf.tabKinds.clear();  // the control's stops are left stops
  });
}
