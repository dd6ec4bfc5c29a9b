#pragma once
// Rich text in report bands: a printable that keeps its text in a hidden rich-edit control (or
// prints another control's text) and lays it out onto the report printer's page canvas with the
// engine's format ranges. With AutoStretch the band grows with the text, and text that does not
// fit on the page continues on the next one from the first character not printed.
#include <string>
#include <vector>

#include "QuickRpt.h"
#include "RichEdit2.h"

// The hidden holder of a printable's text.
class TQRRichEditEx : public TCustomRichEditEx {
 public:
  using TCustomRichEditEx::TCustomRichEditEx;
};

class TQRCustomRichTextEx : public TQRPrintable {
 public:
  explicit TQRCustomRichTextEx(TQRCustomBand& parent);

  // A control elsewhere whose text is printed instead of the own editor's; not owned.
  TCustomRichEditEx* ParentRichEdit() const { return parentRichEdit_; }
  TQRRichEditEx& Editor() { return editor_; }
  const TQRRichEditEx& Editor() const { return editor_; }

  // Where printing continues, and whether the band may grow and the text run over pages.
  int32_t NextCharPos = 0;
  bool AutoStretch = false;

  // Forwarded to the hidden editor: alignment of every paragraph, background, font, objects.
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment alignment);
  TColor Color() const { return editor_.Color(); }
  void SetColor(TColor color) { editor_.SetColor(color); }
  const TFontSpec& Font() const { return editor_.Font(); }
  void SetFont(const TFontSpec& font) { editor_.SetFont(font); }
  bool IncludeOLE() const { return editor_.IncludeOLE(); }
  void SetIncludeOLE(bool on) { editor_.SetIncludeOLE(on); }

  void Print(double x, double y) override;
  double Growth() override;
  double StartGrowth() override;
  void MeasureForNewPage(double x, double y, bool& newPage, bool startOfPage) override;

 protected:
  TCustomRichEditEx& Source() { return parentRichEdit_ ? *parentRichEdit_ : editor_; }
  TCustomRichEditEx* parentRichEdit_ = nullptr;

 private:
  // The text core: lays out (and unless measuring draws) from NextCharPos; sets newPage when
  // the text should rather start on a new page.
  void PrintText(double x, double y, bool measureOnly, bool& newPage);
  // The printable's rectangle in twips of the page canvas when its band prints at x, y.
  TRect PageRect(double x, double y);
  // The width its text is laid out in on the page: measures take the very width the drawing
  // takes, so they agree on every line and the drawing finds their lines laid out already.
  int32_t PrintWidth();

  TQRRichEditEx editor_;
  TAlignment alignment_ = taLeftJustify;
};

class TQRRichTextEx : public TQRCustomRichTextEx {
 public:
  using TQRCustomRichTextEx::TQRCustomRichTextEx;

  // The hidden editor's lines: the report loads rich text with their LoadFromStream.
  TRichEditStringsEx& Lines() { return Editor().Lines(); }
  // Sets the lines of the hidden editor, and of ParentRichEdit when there is one.
  void SetLines(const std::vector<std::string>& lines);
  // Prints that control's text; its content is copied into the hidden editor.
  void SetParentRichEdit(TCustomRichEditEx* edit);
};
