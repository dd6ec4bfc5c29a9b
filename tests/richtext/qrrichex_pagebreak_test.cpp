// Rich text that runs over a page break anyway starts below what is already on the page when
// its first lines fit there, and moves whole only when a fresh page holds all of it.
#include <gtest/gtest.h>

#include <string>

#include "../report/ReportTestUtil.h"
#include "QRCtrls.h"
#include "qrrichex.h"

namespace {

std::string Paragraphs(int count) {
  std::string rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\pard\\f0\\fs20 ";
  for (int i = 1; i <= count; ++i)
    rtf += "Paragraph " + std::to_string(i) + " of the model answer.\\par ";
  return rtf + "}";
}

// The first page (from 1) that shows a text starting with prefix; 0 for none.
int PageOf(const TQRPrinter& printer, const std::string& prefix) {
  for (int p = 1; p <= printer.PageCount(); ++p)
    for (const TDrawnText& t : PageTexts(printer, p))
      if (t.text.rfind(prefix, 0) == 0) return p;
  return 0;
}

}  // namespace

TEST(QRRichTextPageBreak, ALongTextStartsUnderWhatIsOnThePage) {
  // A filler of 600 pixels leaves about 117 mm; 120 paragraphs need more than a page, 12 do not.
  struct TCase {
    int paragraphs;
    int firstPage;
  };
  for (const TCase c : {TCase{120, 1}, TCase{12, 1}, TCase{60, 2}}) {
    SCOPED_TRACE(c.paragraphs);
    TQuickRep report;
    RecordOnLogs(report);
    auto& filler = report.AddBand<TQRSubDetail>();
    filler.PrintIfEmpty = true;
    filler.Height = 600;
    filler.Add<TQRLabel>().SetCaption("filler");
    auto& band = report.AddBand<TQRSubDetail>();
    band.PrintIfEmpty = true;
    band.Height = 20;
    TQRRichTextEx& text = band.Add<TQRRichTextEx>();
    text.Width = 600;
    text.Height = 17;
    text.AutoStretch = true;
    const std::string rtf = Paragraphs(c.paragraphs);
    TReadOnlyMemoryStream stream(rtf);
    text.Lines().LoadFromStream(stream);
    report.Prepare();
    const TQRPrinter& printer = report.QRPrinter();
    EXPECT_EQ(PageOf(printer, "filler"), 1);
    EXPECT_EQ(PageOf(printer, "Paragraph 1 "), c.firstPage);
    EXPECT_GT(PageOf(printer, "Paragraph " + std::to_string(c.paragraphs) + " "), 0);
  }
}
