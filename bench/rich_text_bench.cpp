// Rich text through the report printable against one plain format-range pass over the same
// document: a realistic 1 MB question text paginated by the printable (measures, growth and
// drawing) and the same text drawn page by page with FormatRange alone, each page an enhanced
// metafile. Then a 10 MB single paragraph through the printable, and the URL scan of 300 KB.
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "EmfRecorder.h"
#include "Interleaved.h"
#include "QuickRpt.h"
#include "RtfReader.h"
#include "Streams.h"
#include "qrrichex.h"

namespace {

double Seconds(const std::function<void()>& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Stems with emphasis, lists, symbols and accents, as the question bank holds them.
std::string RealisticRtf(size_t bytes) {
  std::string rtf =
      "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}"
      "{\\f1\\fnil\\fcharset2 Symbol;}{\\f2\\froman\\fcharset0 Times New Roman;}}"
      "{\\colortbl ;\\red0\\green0\\blue255;}\\viewkind4\\uc1\\pard\\f0\\fs20 ";
  for (int q = 0; rtf.size() < bytes; ++q) {
    rtf += "\\b Question " + std::to_string(q + 1) +
           ".\\b0  Which of the \\i following\\i0  "
           "statements about the caf\\'e9 on the corner of the square are \\ul true\\ulnone ? "
           "Consider the temperature of 25\\'b0C and the force F = m\\'b7a before you "
           "answer the question in full sentences.\\par ";
    for (int i = 0; i < 4; ++i)
      rtf +=
          "{\\pntext\\f1\\'b7\\tab}{\\*\\pn\\pnlvlblt\\pnf1\\pnindent0{\\pntxtb\\'b7}}"
          "\\fi-200\\li200 Option " +
          std::to_string(i + 1) + " gives \\cf1 an answer\\cf0  of several words.\\par\\pard ";
    rtf +=
        "\\f2\\fs24 A passage in another font, long enough to be wrapped over two lines "
        "of the printable's width.\\f0\\fs20\\par ";
  }
  return rtf + "}";
}

struct TReport {
  TQuickRep report;
  TQRRichTextEx* text = nullptr;
  TReport() {
    auto& band = report.AddBand<TQRSubDetail>();
    band.PrintIfEmpty = true;
    band.Height = 60;
    text = &band.Add<TQRRichTextEx>();
    text->Left = 0;
    text->Top = 0;
    text->Width = 680;
    text->Height = 40;
    text->AutoStretch = true;
  }
  void Load(const std::string& rtf) {
    TReadOnlyMemoryStream stream(rtf);
    text->Lines().LoadFromStream(stream);
  }
};

// One FormatRange pass: the document drawn page by page into metafiles of the report's size.
int PlainPass(const TRichDocument& doc, const TRect& rc) {
  TDeviceInfo device;
  device.dpiX = device.dpiY = 600;
  int pages = 0;
  int32_t at = 0;
  const int32_t length = int32_t(doc.Length());
  TLayoutCache cache;
  while (at < length) {
    TEmfRecorder page(device);
    TFormatRange fr;
    fr.canvas = &page;
    fr.rc = rc;
    fr.rcPage = rc;
    fr.cpMin = at;
    const int32_t next = FormatRange(doc, fr, true, &cache);
    page.Finish();
    ++pages;
    if (next <= at) break;
    at = next;
  }
  return pages;
}

}  // namespace

int main() {
  // 1 MB of realistic text.
  const std::string rtf = RealisticRtf(1 << 20);
  TReport printable;
  printable.Load(rtf);
  const TRichDocument& doc = std::as_const(*printable.text).Editor().Document();
  printable.report.Prepare();  // once untimed: the printer and the page are known after it
  const int printablePages = printable.report.QRPrinter().PageCount();
  // The same width and a page's height of text, in twips.
  const TQRPrinter& printer = printable.report.QRPrinter();
  const int32_t width =
      int32_t(double(printer.XPos(PixelsToMM(680)) - printer.XPos(0)) * 1440 / printer.Resolution);
  const double textMM = printable.report.Page[TQRPage::Length] -
                        printable.report.Page[TQRPage::TopMargin] -
                        printable.report.Page[TQRPage::BottomMargin];
  const TRect rc{0, 0, width, int32_t(textMM * 1440 / 25.4)};
  int plainPages = 0;
  // Interleaved rounds: one run of each is at the mercy of the machine's load (it swung from 0.8x
  // to 2.1x between runs).
  const std::vector<TTiming> timings =
      RunInterleaved({{"printable", [&] { printable.report.Prepare(); }},
                      {"plain", [&] { plainPages = PlainPass(doc, rc); }}},
                     7);
  std::printf("1 MB realistic RTF (%zu bytes, %zu paragraphs), 7 interleaved rounds:\n", rtf.size(),
              doc.Paragraphs().size());
  std::printf("report printable %d pages, plain FormatRange pass %d pages\n", printablePages,
              plainPages);
  PrintTimings(timings);
  PrintRatio(timings[0], timings[1]);
  std::printf("aim: at most 2x\n");

  // 10 MB in one paragraph.
  std::string big = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\f0\\fs20 ";
  for (int i = 0; big.size() < (size_t(10) << 20); ++i)
    big += i % 50 == 0 ? "\\b word\\b0  " : "words and more words ";
  big += "}";
  TReport one;
  one.Load(big);
  const double bigTime = Seconds([&] { one.report.Prepare(); });
  std::printf("10 MB single paragraph through the printable: %.2f s, %d pages\n", bigTime,
              one.report.QRPrinter().PageCount());
  int bigPlainPages = 0;
  const double bigPlain =
      Seconds([&] { bigPlainPages = PlainPass(std::as_const(*one.text).Editor().Document(), rc); });
  std::printf("  plain FormatRange pass: %.2f s, %d pages; ratio %.2f\n", bigPlain, bigPlainPages,
              bigTime / bigPlain);

  // The URL scan over 300 KB with extended detection.
  std::u16string text;
  for (int i = 0; text.size() < 300 * 1024; ++i)
    text += i % 7 == 0 ? u"see http://example.org/page" + std::u16string(1, u'a' + i % 26) +
                             u" or mail teacher@school.example "
                       : u"plain words between the links ";
  TRichEditEx edit;
  edit.SetTextW(text);
  edit.SetAutoURLDetect(adExtended);
  const double scan = Seconds([&] { edit.ScanURLs(0, edit.GetTextLength()); });
  TRichEditEx plain;
  plain.SetTextW(text);
  const double copy = Seconds([&] { (void)plain.GetTextW(); });
  std::printf(
      "URL scan of %zu KB: %.1f ms (aim: under 100 ms); reading the text once: %.1f ms, "
      "ratio %.1f\n",
      text.size() / 1024, scan * 1000, copy * 1000, scan / std::max(copy, 1e-9));
  return 0;
}
