#pragma once
// The printables of the report: text labels, shapes, pictures and expressions.
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "QuickRpt.h"

struct TQRFont {
  std::string Name = "Arial";
  double Size = 10;   // points
  uint8_t Style = 0;  // fsBold | fsItalic | fsUnderline | fsStrikeOut
  TColor Color = 0;
  // The logical font for a device of dpi pixels per inch.
  TLogFont LogFont(int32_t dpi) const;
};

enum TAlignment { taLeftJustify, taRightJustify, taCenter };

// A text: WIN1252 through Caption (the database's texts), any text through Text. AutoSize: the
// width follows the text. AutoStretch: the text wraps at the width and the band grows to hold it;
// text beyond the page continues on the next page.
class TQRLabel : public TQRPrintable {
 public:
  explicit TQRLabel(TQRCustomBand& parent);

  std::string Caption() const;
  void SetCaption(const std::string& win1252);
  const std::u16string& Text() const { return text_; }
  void SetText(std::u16string text);
  const TQRFont& Font() const { return font_; }
  void SetFont(TQRFont font);
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool on);
  bool AutoStretch = false;
  bool WordWrap = true;
  TAlignment Alignment = taLeftJustify;
  bool AlignToBand = false;  // align within the band's width instead of the label's

  // The text measured with the screen font, pixels: the widest line and one line's height.
  int32_t TextWidth() const;
  int32_t LineHeight() const;
  // The lines as printed at the current width.
  std::vector<std::u16string> Lines() const;

  // Asked for the text when the label starts printing, after its band found its page: a text
  // that names the page is right also when the band moved to a new one.
  std::function<void(TQRLabel& sender, std::string& text)> OnPrint;

  double Growth() override;
  double StartGrowth() override;
  void Print(double x, double y) override;

 private:
  void Resize();
  // The growth the band needs for at most lines of the text still to print.
  double GrowthFor(size_t lines);
  std::u16string text_;
  TQRFont font_;
  bool autoSize_ = true;
  size_t nextLine_ = 0;  // where a text over a page break continues
};

// An expression's value as a label; "DATE" is the date of printing.
class TQRExpr : public TQRLabel {
 public:
  explicit TQRExpr(TQRCustomBand& parent) : TQRLabel(parent) {}
  std::string Expression = "DATE";
  // The value now; throws for an expression other than DATE.
  std::string Value() const;
  // The date text of a point in time, in the locale's short form.
  static std::string DateText(std::time_t when);
  void Print(double x, double y) override;
};

enum TQRShapeType { qrsRectangle, qrsCircle, qrsHorLine, qrsVertLine };

class TQRShape : public TQRPrintable {
 public:
  explicit TQRShape(TQRCustomBand& parent) : TQRPrintable(parent) {}
  TQRShapeType Shape = qrsRectangle;
  TLogPen Pen{PS_SOLID, 1, 0};  // width in screen pixels
  TLogBrush Brush{BS_SOLID, 0xFFFFFF, 0};
  void Print(double x, double y) override;
};

// A picture; Stretch fills the printable's rectangle, else it prints at its own size in screen
// pixels (centred with Center), clipped to the rectangle.
class TQRImage : public TQRPrintable {
 public:
  explicit TQRImage(TQRCustomBand& parent) : TQRPrintable(parent) {}
  TPicture Picture;
  bool Stretch = false;
  bool Center = false;
  void Print(double x, double y) override;
};
