#include "RichTextPane.h"

#include <QScrollBar>

#include "Encoding.h"
#include "RichEditView.h"
#include "RtfReader.h"

namespace {

// Adds a document's paragraphs after those of out, with its objects.
void AppendParagraphs(TRichDocument& out, bool& first, const TRichDocument& part) {
  std::vector<TRichParagraph>& paras = out.Paragraphs();
  if (first) paras.clear();
  first = false;
  const int32_t base = int32_t(out.Objects().size());
  for (const TRichObject& object : part.Objects()) out.Objects().push_back(object);
  for (TRichParagraph para : part.Paragraphs()) {
    for (TRichRun& run : para.runs)
      if (run.object >= 0) run.object += base;
    paras.push_back(std::move(para));
  }
}

// Lines of WIN1252 text (CR, LF or CR LF between them), one paragraph each.
void AppendLines(TRichDocument& out, bool& first, const std::string& win1252) {
  TRichDocument part;
  part.SetPlainText(AnsiToWideCP(win1252, 1252));
  AppendParagraphs(out, first, part);
}

}  // namespace

void SetUpPane(TRichEditView* pane) {
  TRichEditEx& control = pane->Control();
  control.SetReadOnly(true);
  control.SetColor(RGBColor(0xEE, 0xE8, 0xE0));  // 14739438
  control.ScrollBars = TScrollStyle::ssVertical;
  control.HideSelection = false;
  pane->ApplyProperties();
}

void ShowPaneText(TRichEditView* pane, const TPaneText& text) {
  TRichDocument doc;
  bool first = true;
  for (const TTextPiece& piece : text) {
    if (!piece.Stored || !IsRtf(piece.Bytes)) {
      AppendLines(doc, first, piece.Bytes);
      continue;
    }
    TRichDocument part = ReadRtf(piece.Bytes);
    // The last paragraph of a stored text is empty when the text ends with a paragraph mark.
    std::vector<TRichParagraph>& paras = part.Paragraphs();
    if (paras.size() > 1 && paras.back().runs.empty()) paras.pop_back();
    AppendParagraphs(doc, first, part);
  }
  TRichEditEx& control = pane->Control();
  control.Document() = std::move(doc);
  control.Select(0, 0);
  pane->verticalScrollBar()->setValue(0);
  pane->Refresh();
}
