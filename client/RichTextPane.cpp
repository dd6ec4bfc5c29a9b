#include "RichTextPane.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>

#include "Encoding.h"
#include "ExerciseModels.h"
#include "RtfReader.h"

namespace {

QString Wide(const std::u16string& text) {
  QString s = QString::fromUtf16(text.data(), qsizetype(text.size()));
  s.replace(QChar(kLineBreakChar), QChar::LineSeparator);
  s.remove(QChar(kObjectChar));  // pictures inside texts are not shown in the panes
  return s;
}

QColor ToQColor(TColor c) {
  return QColor(ColorRed(c), ColorGreen(c), ColorBlue(c));
}

QTextCharFormat CharFormat(const TRichCharFormat& f) {
  QTextCharFormat out;
  out.setFontFamilies({QString::fromStdString(f.faceName)});
  if (f.height > 0) out.setFontPointSize(f.height / 20.0);
  out.setFontWeight(f.IsBold() ? QFont::Bold : QFont::Normal);
  out.setFontItalic(f.Has(CFE_ITALIC));
  out.setFontUnderline(f.IsUnderlined());
  out.setFontStrikeOut(f.Has(CFE_STRIKEOUT));
  if (!f.Has(CFE_AUTOCOLOR)) out.setForeground(ToQColor(f.textColor));
  if (!f.Has(CFE_AUTOBACKCOLOR)) out.setBackground(ToQColor(f.backColor));
  if (f.Has(CFE_SUPERSCRIPT)) out.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
  if (f.Has(CFE_SUBSCRIPT)) out.setVerticalAlignment(QTextCharFormat::AlignSubScript);
  return out;
}

QTextBlockFormat BlockFormat(const TRichParaFormat& f) {
  QTextBlockFormat out;
  switch (f.alignment) {
    case PFA_RIGHT:
      out.setAlignment(Qt::AlignRight);
      break;
    case PFA_CENTER:
      out.setAlignment(Qt::AlignHCenter);
      break;
    case PFA_JUSTIFY:
      out.setAlignment(Qt::AlignJustify);
      break;
    default:
      out.setAlignment(Qt::AlignLeft);
  }
  // Twips to pixels at the screen's 96 dots per inch.
  out.setLeftMargin(f.leftIndent / 15.0);
  out.setRightMargin(f.rightIndent / 15.0);
  out.setTextIndent(f.firstIndent / 15.0);
  out.setTopMargin(f.spaceBefore / 15.0);
  out.setBottomMargin(f.spaceAfter / 15.0);
  return out;
}

// Starts a new block unless the cursor stands in the document's first, still empty block.
void NewBlock(QTextCursor& cursor, bool& first, const QTextBlockFormat& format = {}) {
  if (first) {
    cursor.setBlockFormat(format);
    first = false;
  } else {
    cursor.insertBlock(format);
  }
}

void AppendStored(QTextCursor& cursor, bool& first, const std::string& bytes) {
  if (!IsRtf(bytes)) {
    // Plain text: one block per line.
    QString text = DbText(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    for (const QString& line : text.split(QLatin1Char('\n'))) {
      NewBlock(cursor, first);
      cursor.insertText(line, QTextCharFormat());
    }
    return;
  }
  const TRichDocument doc = ReadRtf(bytes);
  const auto& paragraphs = doc.Paragraphs();
  // The last paragraph of a stored text is empty when the text ends with a paragraph mark.
  size_t count = paragraphs.size();
  if (count > 1 && paragraphs[count - 1].runs.empty()) --count;
  for (size_t p = 0; p < count; ++p) {
    const TRichParagraph& para = paragraphs[p];
    NewBlock(cursor, first, BlockFormat(para.format));
    if (!para.format.marker.text.empty())
      cursor.insertText(Wide(para.format.marker.text) + QLatin1Char('\t'),
                        CharFormat(para.format.marker.format));
    for (const TRichRun& run : para.runs) {
      if (run.text.empty() || run.format.Has(CFE_HIDDEN)) continue;
      cursor.insertText(Wide(run.text), CharFormat(run.format));
    }
  }
}

}  // namespace

void ShowPaneText(QTextEdit* pane, const TPaneText& text) {
  pane->clear();
  QTextCursor cursor(pane->document());
  bool first = true;
  for (const TTextPiece& piece : text) {
    if (piece.Stored) {
      AppendStored(cursor, first, piece.Bytes);
    } else {
      NewBlock(cursor, first);
      cursor.insertText(DbText(piece.Bytes), QTextCharFormat());
    }
  }
  pane->moveCursor(QTextCursor::Start);
}
