// A stretching label over several pages: every line printed once, in order, as many per page as
// fit above the footer with the band's own room below the label, and the next band right below
// the text on the last page.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "QRCtrls.h"
#include "QuickRpt.h"
#include "ReportTestUtil.h"

TEST(QuickRepStretch, LabelRunsOverThreePages) {
  TQuickRep report;
  RecordOnLogs(report);
  auto& title = report.AddBand(TQRBandType::rbTitle);
  title.Height = 96;
  title.Add<TQRLabel>().SetCaption("T");
  auto& footer = report.AddBand(TQRBandType::rbPageFooter);
  footer.Height = 48;
  TQRLabel& pageLabel = footer.Add<TQRLabel>();
  footer.BeforePrint = [&](TQRCustomBand&, bool&) {
    pageLabel.SetCaption("F" + std::to_string(report.PageNumber()));
  };
  auto& a = report.AddBand<TQRSubDetail>();
  a.PrintIfEmpty = true;
  a.Height = 48;
  TQRLabel& text = a.Add<TQRLabel>();
  text.SetAutoSize(false);
  text.AutoStretch = true;
  text.Width = 600;
  text.Height = 15;
  std::string caption;
  for (int i = 1; i <= 150; ++i) caption += (i > 1 ? "\r\n" : "") + ("L" + std::to_string(i));
  text.SetCaption(caption);
  auto& b = report.AddBand<TQRSubDetail>();
  b.PrintIfEmpty = true;
  b.Height = 48;
  b.Add<TQRLabel>().SetCaption("B");

  // Arial is Liberation Sans: win ascent 1854 + descent 434 of 2048 units at 10 pt (13.33
  // pixels) is 14.9, so a line is 15 screen pixels, 3.96875 mm.
  ASSERT_EQ(text.LineHeight(), 15);
  const double line = 3.96875;
  const double below = 33 * 25.4 / 96;  // band 48 pixels, label 15: 8.73125 mm below it
  const double limit = 297 - 10 - 12.7;
  // Page 1 from 35.4: (274.3 - 35.4 - 8.73125) / line = 57.99, so 57 lines; page 2 from 10:
  // 64.39, so 64; page 3 the last 29, the band then ends at 10 + 29 x line + 8.73125.
  struct Run {
    double top;
    int first, count;
  };
  const std::vector<Run> runs = {{35.4, 1, 57}, {10, 58, 64}, {10, 122, 29}};
  ASSERT_LE(35.4 + 57 * line + below, limit);
  ASSERT_GT(35.4 + 58 * line + below, limit);

  report.Prepare();
  const TQRPrinter& printer = report.QRPrinter();
  ASSERT_EQ(printer.PageCount(), 3);
  for (int page = 1; page <= 3; ++page) {
    SCOPED_TRACE(page);
    std::vector<TDrawnText> expected;
    if (page == 1) expected.push_back({"T", 100, 100});
    const Run& run = runs[size_t(page - 1)];
    for (int i = 0; i < run.count; ++i)
      expected.push_back(
          {"L" + std::to_string(run.first + i), 100, int(std::lround((run.top + i * line) * 10))});
    if (page == 3) expected.push_back({"B", 100, int(std::lround((10 + 29 * line + below) * 10))});
    expected.push_back({"F" + std::to_string(page), 100, 2743});
    // Line positions fall on sixteenths of a pixel, some on exact halves: rounding may go
    // either way there.
    const std::vector<TDrawnText> texts = PageTexts(printer, page);
    ASSERT_EQ(texts.size(), expected.size());
    for (size_t i = 0; i < texts.size(); ++i) {
      EXPECT_EQ(texts[i].text, expected[i].text);
      EXPECT_EQ(texts[i].x, expected[i].x);
      EXPECT_NEAR(texts[i].y, expected[i].y, 1) << texts[i].text;
    }
  }
}

TEST(QuickRepStretch, StretchedBandPushesTheNextBandDown) {
  TQuickRep report;
  RecordOnLogs(report);
  auto& a = report.AddBand(TQRBandType::rbTitle);
  a.Height = 48;
  TQRLabel& text = a.Add<TQRLabel>();
  text.SetAutoSize(false);
  text.AutoStretch = true;
  text.Top = 10;
  text.Height = 15;
  // Wrapped at 100 pixels: "alpha beta" fits (about 62 pixels), "alpha beta gamma" does not.
  text.Width = 100;
  text.SetCaption("alpha beta gamma delta epsilon");
  const std::vector<std::u16string> lines = text.Lines();
  ASSERT_EQ(lines, (std::vector<std::u16string>{u"alpha beta", u"gamma delta", u"epsilon"}));
  auto& b = report.AddBand<TQRSubDetail>();
  b.PrintIfEmpty = true;
  b.Add<TQRLabel>().SetCaption("next");
  report.Prepare();
  // Three lines need 45 pixels where the label has 15: the band grows by 30 pixels, 7.9375 mm,
  // and the next band stands at 10 + 12.7 + 7.9375 = 30.6375 mm.
  const std::vector<TDrawnText> texts = PageTexts(report.QRPrinter(), 1);
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[0], (TDrawnText{"alpha beta", 100, 126}));   // 10 + 2.645833
  EXPECT_EQ(texts[1], (TDrawnText{"gamma delta", 100, 166}));  // + 3.96875
  EXPECT_EQ(texts[2], (TDrawnText{"epsilon", 100, 206}));
  EXPECT_EQ(texts[3], (TDrawnText{"next", 100, 306}));
}

TEST(QuickRepStretch, FailedGenerationDoesNotCarryTextIntoTheNext) {
  TQuickRep report;
  RecordOnLogs(report);
  auto& footer = report.AddBand(TQRBandType::rbPageFooter);
  footer.Height = 48;
  bool fail = true;
  footer.BeforePrint = [&](TQRCustomBand&, bool&) {
    if (fail) throw Exception("footer failed");
  };
  auto& a = report.AddBand(TQRBandType::rbTitle);
  a.Height = 15;
  TQRLabel& text = a.Add<TQRLabel>();
  text.SetAutoSize(false);
  text.AutoStretch = true;
  text.Height = 15;
  text.Width = 300;
  std::string caption;
  for (int i = 1; i <= 100; ++i) caption += "L" + std::to_string(i) + "\r";
  text.SetCaption(caption);
  // The text breaks over page 1; the footer of page 1 fails with the text half printed.
  EXPECT_THROW(report.Prepare(), Exception);
  EXPECT_FALSE(text.PrintFinished);
  fail = false;
  report.Prepare();
  const std::vector<TDrawnText> texts = PageTexts(report.QRPrinter(), 1);
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts[0], (TDrawnText{"L1", 100, 100}));
}

namespace {
// A printable that never reports its text finished.
class TEndless : public TQRPrintable {
 public:
  using TQRPrintable::TQRPrintable;
  void Print(double, double) override { PrintFinished = false; }
};
}  // namespace

TEST(QuickRepStretch, APrintableThatNeverFinishesIsStopped) {
  TQuickRep report;
  RecordOnLogs(report);
  auto& band = report.AddBand(TQRBandType::rbTitle);
  band.Name = "endless";
  band.Add<TEndless>();
  try {
    report.Prepare();
    FAIL() << "generation did not stop";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Report: band endless still unfinished after 10000 pages");
  }
  EXPECT_EQ(report.QRPrinter().Status(), mpFinished);
  // The first page and 10000 continuations; the page opened for one more is dropped.
  EXPECT_EQ(report.QRPrinter().PageCount(), 10001);
}
