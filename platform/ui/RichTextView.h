#pragma once
// The screen face of rich text: a read-only widget that lays a document out at its width and
// draws it through the QPainter canvas, with the same line breaks as the printed page.
#include <QWidget>

#include "RichDocument.h"

class QPainter;

class TRichTextView : public QWidget {
  Q_OBJECT
 public:
  explicit TRichTextView(QWidget* parent = nullptr);

  // The document shown; not owned, and it must outlive the view or be replaced first.
  void SetDocument(const TRichDocument* document);
  const TRichDocument* Document() const { return document_; }

  // The height in pixels the text needs at a width in pixels.
  int TextHeightFor(int width) const;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return TextHeightFor(width); }

  // Draws a document into a rectangle of the painter at dpi pixels per inch.
  static void Paint(QPainter& painter, const TRichDocument& document, const QRect& area, int dpi);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const TRichDocument* document_ = nullptr;
  // The height of the document at the width last asked for.
  struct TMeasured {
    const TRichDocument* document = nullptr;
    uint64_t stamp = 0;
    int32_t width = -1, height = 0;
  };
  mutable TMeasured measured_;
};
