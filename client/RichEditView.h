#pragma once
// The rich-edit control on screen: a scrolling Qt window that lays its TRichEditEx out with the
// same engine and draws it through the same canvas as the printed page (pictures and objects
// included), with selection, caret, typing when not read-only, link cursor and clicks, the
// object verb menu, and the control's key, mouse, drag and resize-request events.
#include <QAbstractScrollArea>
#include <vector>

#include "RichEdit2.h"

class QMenu;

class TRichEditView : public QAbstractScrollArea {
  Q_OBJECT
 public:
  explicit TRichEditView(QWidget* parent = nullptr);
  ~TRichEditView() override;

  // The control this window shows: its text, attributes, properties and events.
  TRichEditEx& Control() { return control_; }
  const TRichEditEx& Control() const { return control_; }
  // Shows the control's window properties (border, scroll bars, colour, place in the parent)
  // and its changed text.
  void ApplyProperties();
  void Refresh();

  // The text as paragraphs parted by "\n", objects left out; plain text in its place; empty.
  QString toPlainText() const;
  void setPlainText(const QString& text);
  void clear();
  // Layout positions in the viewport's pixels: the character at a point, a character's box,
  // an object's box (empty when it is not laid out).
  int PositionAt(QPoint point) const;
  QRect CharRect(int position) const;
  QRect ObjectRect(int object) const;
  // The height in pixels the whole text takes at the viewport's width.
  int ContentHeight() const;
  // How many paragraphs (a table row counting once) the last layout laid out.
  size_t ParagraphsLaidOut() const { return laidOut_; }
  // The verb menu or the usual popup menu, as a Qt menu (null when there is none).
  QMenu* BuildContextMenu();

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  struct TLine {
    TLayoutLine layout;
    int32_t top = 0;  // twips from the text's top
  };
  // Lays the text out again when it or the width changed: after the document's own edits only
  // from the changed paragraphs on, until the lines laid out before hold again.
  void Layout() const;
  void LayoutChange(const TRichDocument::TChange& change) const;
  // Lays out from a paragraph, putting the lines in place of the lines from index from on,
  // with top as the first one's top. Lines that stood at old paragraphs from oldEnd on are
  // kept, moved, once the layout reaches a paragraph (moved past the old one) that starts one.
  void LayoutFrom(size_t paragraph, size_t from, int32_t top, size_t oldEnd, ptrdiff_t moved) const;
  double TwipsPerPixel() const;
  // The text stands a little off the window's left edge, as a text field's does; the scroll
  // position less that room is where the text's left edge is.
  static constexpr int kLeftMargin = 4;
  int ScrollX() const;
  int32_t LayoutWidth() const;
  const TLine* LineAt(int32_t y) const;
  // The line that shows a position (the earlier one where a line ends and the next begins).
  const TLine* LineOf(int position) const;
  double XOf(const TLayoutLine& line, int position) const;
  // The line itself, or for a table row the line of the cell that holds the position (top
  // grows by that line's place in the row).
  static const TLayoutLine& Leaf(const TLayoutLine& line, int position, int32_t& top);
  void UpdateScrollBars();
  void MoveCaret(int position, bool extend);
  void EnsureVisible(int position);
  void TextChanged();
  void Copy();
  // The position one whole character (a surrogate pair, a letter with its combining marks) or
  // one word away in a direction (-1 back, 1 on).
  int Character(int at, int direction) const;
  int Word(int at, int direction) const;
  // Undo: the text and selection before each change; typing goes on as one change.
  void Remember(bool typing);
  void UndoStep(bool redo);
  static QString HtmlOf(const TRichDocument& doc);
  struct TSnapshot {
    TRichDocument document;
    int start = 0, length = 0;
  };
  std::vector<TSnapshot> undo_, redo_;
  bool lastTyping_ = false;
  int typedTo_ = -1;

  TRichEditEx control_;
  mutable std::vector<TLine> lines_;
  mutable uint64_t stamp_ = 0;
  mutable int32_t width_ = -1;
  mutable int32_t height_ = 0, contentWidth_ = 0;
  mutable size_t laidOut_ = 0;
  int anchor_ = 0;
  bool selecting_ = false;
  int lastRequested_ = -1;
  QPoint pressAt_;
  std::unique_ptr<QMenu> menu_;
};
