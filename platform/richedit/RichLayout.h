#pragma once
// Line layout and rendering of a rich-text document in twips, with the font service's advance
// widths (the same files and metrics that the screen, the printer and the PDF writer use, so all
// of them break lines alike).
//
// FormatRange plays the role of the rich-edit format-range message: it lays out the text from a
// character position into a rectangle, line by line while the lines fit, optionally draws them
// onto a canvas, and returns the position of the first character that did not fit.
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "Canvas.h"
#include "RichDocument.h"

// One laid-out piece of a line: characters of one format, a tab, an object or the list marker.
struct TLayoutPiece {
  enum Kind { Text, Tab, Object, Marker } kind = Text;
  size_t start = 0;     // document position of its first character (markers: none)
  std::u16string text;  // what is drawn (empty for tabs and objects)
  const TRichCharFormat* format = nullptr;
  double x = 0;                  // twips from the rectangle's left
  std::vector<double> advances;  // one per UTF-16 unit of text
  double width = 0;
  int32_t object = -1;
  uint8_t leader = 0;  // a tab's leader (TTabLeader)
  bool rtl = false;    // text of a right-to-left bidi level: drawn with right-to-left reading
};

// The box of one cell of a laid-out table row, in twips from the text area's left.
struct TLayoutCell {
  double left = 0, right = 0;
  TRichCell cell;  // its borders, shading and merging
};

struct TLayoutLine {
  size_t paragraph = 0;
  size_t lastParagraph = 0;  // a table row spans the paragraphs of its cells
  size_t start = 0;          // document position of the line's first character
  size_t end = 0;            // after its last character (the paragraph mark not counted)
  size_t next = 0;           // where the following line starts
  int32_t top = 0;           // twips from the layout's top
  int32_t height = 0;
  int32_t ascent = 0;                // baseline below top
  int32_t spaceBefore = 0;           // part of the height above the text (paragraph spacing)
  double width = 0;                  // of its content without trailing spaces
  std::vector<TLayoutPiece> pieces;  // in visual order, left to right
  bool pageBreak = false;            // the text after this line starts on a new page
  // A table row is one line: its cells' boxes, and the lines of the cells' paragraphs, each
  // with its top below the row's top and its pieces at their places in the text area.
  std::vector<TLayoutCell> cells;
  std::vector<TLayoutLine> cellLines;
  int32_t cell = -1;  // a line of a cell: the index of its box in the row's cells
  bool IsRow() const { return !cells.empty(); }
};

// Lays out one paragraph into a text area width twips wide, from the line that starts at offset
// from of the paragraph. Lines start at top 0; the paragraph's first line carries its space
// before, the last its space after. Every line holds at least one character, so a text always
// advances. Layout stops after the first line whose bottom lies below maxHeight.
//
// A paragraph of a table cell gives its whole row as one line, from the row's first paragraph
// (from inside the row: the cells' lines from that position on). A row wider than the text
// area is narrowed to it when fitRows is set; otherwise it keeps its width (a window scrolls).
std::vector<TLayoutLine> LayoutParagraph(const TRichDocument& doc, size_t paragraph, int32_t width,
                                         size_t from = 0, int32_t maxHeight = INT32_MAX,
                                         bool fitRows = true);

struct TFormatRange {
  TCanvas* canvas = nullptr;  // where rendering draws (its device units from twips by its dpi)
  TRect rc;                   // twips: where the text goes; Bottom becomes the text's bottom
  TRect rcPage;               // twips: the page, for the caller's reference
  int32_t cpMin = 0;
  int32_t cpMax = -1;  // -1: to the end
  // A page break ends the range (a window shows the text on); rows wider than the rectangle
  // are narrowed to it (a window scrolls sideways instead).
  bool pageBreaks = true;
  bool fitRows = true;
  // A row taller than this many twips is split where the range ends; 0: a row that does not
  // fit into the whole range. A shorter row that does not fit is left for the next range.
  int32_t pageHeight = 0;
};

// Lays out the text from cpMin into fr.rc while whole lines fit, draws them when render is set
// (fr.canvas must then be given), sets fr.rc.Bottom to the bottom of the last line laid out
// (fr.rc.Top when none fitted) and returns the position of the first character not laid out: the
// document's length when all of it fitted, cpMin when not even one line did.
//
// A cache, when given, keeps the lines laid out from the start position on: the next call for
// the same document, width and start (a measure, then the drawing of what it measured; the
// next page) takes them from there instead of laying the text out again.
struct TLayoutCache {
  uint64_t stamp = 0;
  int32_t width = 0;
  bool fitRows = true;
  std::vector<TLayoutLine> lines;
};
int32_t FormatRange(const TRichDocument& doc, TFormatRange& fr, bool render,
                    TLayoutCache* cache = nullptr);

// The height in twips of the first count lines from position cpMin laid out width twips wide (a
// table row is one line), taken from the cache where a format range laid them out already.
int32_t LinesHeight(const TRichDocument& doc, int32_t cpMin, int32_t width, size_t count,
                    TLayoutCache* cache = nullptr);

// The height in twips of the whole text laid out width twips wide.
int32_t TextHeight(const TRichDocument& doc, int32_t width, bool fitRows = true);
