#pragma once
// Small operations shared by every writer of the PDF library: number and string formatting
// (always with "." as decimal separator, never in exponent form), code page 1252 conversions
// and geometry helpers.
#include <cstdint>
#include <string>
#include <string_view>

// The writer's colour: a kind and up to four components from 0 to 1.
enum class TPDFColorKind { ckGray = 0, ckRGB = 1, ckCMYK = 2 };

struct TPDFColor {
  TPDFColorKind Kind = TPDFColorKind::ckGray;
  double C[4] = {0, 0, 0, 0};

  static TPDFColor Gray(double g);
  static TPDFColor RGB(double r, double g, double b);
  static TPDFColor CMYK(double c, double m, double y, double k);
  // From a Windows colour value 0x00BBGGRR: byte / 255 per component.
  static TPDFColor FromColorRef(uint32_t rgb);
  int ComponentCount() const;
  bool operator==(const TPDFColor& other) const;
};

struct TPDFPoint {
  double x = 0;
  double y = 0;
};

std::string IStr(int64_t value);
std::string RectStr(int x1, int y1, int x2, int y2);
// An indirect reference: "n 0 R".
std::string RefStr(int objectNumber);
// Decimal with leading zeros up to width; longer numbers are not cut.
std::string ZeroPadStr(int64_t value, int width);
// At most two decimals ("0.##"), or five with fine ("0.#####"); trailing zeros dropped. inf and
// nan print as 0, and huge values in full decimal, because PDF has no exponent form.
std::string FloatStr(double value, bool fine = false);
// FloatStr's digits appended to out, without a string of their own.
void AppendFloat(std::string& out, double value, bool fine = false);
// FloatStr's digits written at p (room for kMaxFloatChars); returns the end.
constexpr int kMaxFloatChars = 32;
char* FormatFloat(char* p, double value, bool fine = false);
// A coefficient of a transformation matrix: at least six significant digits however small it
// is (a fixed count of decimals would turn a scale of 0.0687 into 0.07 and move everything
// drawn under it), still without exponent form.
void AppendCoefficient(std::string& out, double value);
std::string ColorStr(const TPDFColor& color);
// Literal-string body: backslash before "(", ")" and backslash; LF as \n, CR as \r.
std::string EscapeString(std::string_view text);
// EscapeString's bytes appended to out.
void AppendEscaped(std::string& out, std::string_view text);
// Shown single-byte text appended escaped, with every byte below 32 as a blank; returns whether
// there was such a byte.
bool AppendShownBytes(std::string& out, std::string_view text);
// A text string for the info dictionary or an outline title: 1252 text that is plain ASCII
// stays as it is; anything else becomes UTF-16BE with a byte order mark, because PDF's own
// single-byte encoding differs from 1252 (the euro sign, quotes and dashes among others).
std::string PDFTextString(std::string_view win1252);
// 1-based position of pattern in text at or after start; 0 when none.
int PosFrom(std::string_view pattern, std::string_view text, int start);
std::string ReplaceChar(std::string_view text, char c, std::string_view replacement);
std::string UpperCaseASCII(std::string_view text);
std::string LowerCaseASCII(std::string_view text);
void SortWords(uint16_t* words, int count);
// Four upper-case hexadecimal digits.
std::string WordToHex(uint16_t value);
// Two upper-case hexadecimal digits a byte.
std::string BytesToHex(std::string_view bytes);

// Whether a UTF-16 unit has a code in Windows-1252 (0xFF included).
bool IsWinAnsiChar(char16_t c);
// The 1252 byte of a UTF-16 unit, 0 when it has none.
uint8_t UnicodeToWinAnsi(char16_t c);
char16_t WinAnsiToUnicode(uint8_t c);
// Windows character set number to code page; DEFAULT_CHARSET (1) is the ANSI set here.
int CharsetToCodePage(int charset);

// Exchange two integers / two extended-precision values.
void SwapInt(int& a, int& b);
void SwapExt(double& a, double& b);
// Orders the corners so that x1 <= x2 and y1 <= y2.
void NormRect(int& x1, int& y1, int& x2, int& y2);
void NormRectExt(double& x1, double& y1, double& x2, double& y2);
// Rotates (x, y) about the origin by angle degrees.
TPDFPoint RotatePoint(double x, double y, double angle);
TPDFPoint SetPoint(double x, double y);
// Division that gives fallback instead of inf or nan when the divisor is zero or not finite.
double SafeDiv(double a, double b, double fallback = 0);
