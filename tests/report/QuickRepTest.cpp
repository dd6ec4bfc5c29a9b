// Band layout of the report framework, checked on the pages' recorded drawing calls. Band heights
// are multiples of 48 screen pixels (12.7 mm); pages are recorded at 10 device pixels per mm, so
// every position below is worked out by hand in millimetres and multiplied by ten.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QRCtrls.h"
#include "QuickRpt.h"
#include "ReportTestUtil.h"

namespace {

// A band showing one label at its top-left corner.
template <class B = TQRBand, class... Args>
TQRLabel& LabelledBand(TQuickRep& report, int height, const std::string& text, B** out,
                       Args&&... args) {
  B& band = report.AddBand<B>(std::forward<Args>(args)...);
  band.Height = height;
  TQRLabel& label = band.template Add<TQRLabel>();
  label.SetCaption(text);
  if (out) *out = &band;
  return label;
}

// The report of the layout tests: A4 with 10 mm margins; title 25.4 mm; page footer 12.7 mm
// showing "F" and the page; a detail band of height 0; a sub-detail S (25.4 mm) looping over
// `records` records through OnNeedData, with the child C (12.7 mm) linked below even records;
// and a sub-detail D (12.7 mm) of S that prints once per record of S (PrintIfEmpty).
struct TLayoutReport {
  TQuickRep report;
  int records = 7;
  int record = 0;
  std::vector<std::string> events;

  explicit TLayoutReport(int count) : records(count) {
    RecordOnLogs(report);
    TQRBand* title;
    LabelledBand(report, 96, "T", &title, TQRBandType::rbTitle);
    TQRBand* footer;
    TQRLabel& pageLabel = LabelledBand(report, 48, "F", &footer, TQRBandType::rbPageFooter);
    footer->BeforePrint = [this, &pageLabel](TQRCustomBand&, bool&) {
      pageLabel.SetCaption("F" + std::to_string(report.PageNumber()));
    };
    report.AddBand(TQRBandType::rbDetail).Height = 0;

    auto& s = report.AddBand<TQRSubDetail>();
    s.Height = 96;
    TQRLabel& sLabel = s.Add<TQRLabel>();
    auto& c = report.AddBand<TQRChildBand>();
    c.Height = 48;
    TQRLabel& cLabel = c.Add<TQRLabel>();
    auto& d = report.AddBand<TQRSubDetail>();
    d.Master = &s;
    d.PrintIfEmpty = true;
    d.Height = 48;
    TQRLabel& dLabel = d.Add<TQRLabel>();

    s.OnNeedData = [this](TQRSubDetail&, bool& more) {
      events.push_back(std::string("need ") + (more ? "T" : "F"));
      more = record < records;
    };
    s.BeforePrint = [this, &s, &c, &sLabel, &cLabel, &dLabel](TQRCustomBand&, bool&) {
      ++record;
      sLabel.SetCaption("S" + std::to_string(record));
      cLabel.SetCaption("C" + std::to_string(record));
      dLabel.SetCaption("D" + std::to_string(record));
      s.SetLinkBand(record % 2 == 0 ? &c : nullptr);
    };
    report.BeforePrint = [this](TQuickRep&) { events.push_back("report before"); };
    report.AfterPrint = [this](TQuickRep&) { events.push_back("report after"); };
    report.OnStartPage = [this](TQuickRep& r) {
      events.push_back("start page " + std::to_string(r.PageNumber()));
    };
  }
};

std::vector<TDrawnText> Column(std::initializer_list<std::pair<const char*, int>> rows) {
  std::vector<TDrawnText> out;
  for (auto& [text, y] : rows) out.push_back({text, 100, y});
  return out;
}

}  // namespace

TEST(QuickRep, BandsOverTwoPagesWithFooters) {
  TLayoutReport r(7);
  r.report.Prepare();
  TQRPrinter& printer = r.report.QRPrinter();
  EXPECT_EQ(printer.Status(), mpFinished);
  ASSERT_EQ(printer.PageCount(), 2);
  // Page 1: T 10.0; S1 35.4, D1 60.8; S2 73.5, C2 98.9, D2 111.6; S3 124.3, D3 149.7;
  // S4 162.4, C4 187.8, D4 200.5; S5 213.2, D5 238.6 (to 251.3); S6 would end at 276.7, past
  // the footer at 297 - 10 - 12.7 = 274.3.
  EXPECT_EQ(PageTexts(printer, 1), Column({{"T", 100},
                                           {"S1", 354},
                                           {"D1", 608},
                                           {"S2", 735},
                                           {"C2", 989},
                                           {"D2", 1116},
                                           {"S3", 1243},
                                           {"D3", 1497},
                                           {"S4", 1624},
                                           {"C4", 1878},
                                           {"D4", 2005},
                                           {"S5", 2132},
                                           {"D5", 2386},
                                           {"F1", 2743}}));
  // Page 2: S6 10.0, C6 35.4, D6 48.1; S7 60.8, D7 86.2; the footer again at 274.3.
  EXPECT_EQ(
      PageTexts(printer, 2),
      Column({{"S6", 100}, {"C6", 354}, {"D6", 481}, {"S7", 608}, {"D7", 862}, {"F2", 2743}}));
  // The loop's flag: True before the first call, False before each later one.
  std::vector<std::string> expected = {"report before", "start page 1", "need T"};
  for (int i = 1; i <= 7; ++i) {
    if (i == 6) expected.push_back("start page 2");
    expected.push_back("need F");
  }
  expected.push_back("report after");
  EXPECT_EQ(r.events, expected);
}

TEST(QuickRep, FirstPageHeaderAndLastPageFooterOptions) {
  struct Case {
    bool firstPageHeader, lastPageFooter;
    std::vector<TDrawnText> page1, page2;
  };
  // Header H 12.7 mm; records R1.. of 50.8 mm each. With the header on page 1 the records stand
  // at 22.7, 73.5, 124.3, 175.1 (to 225.9) and R5 (to 276.7) goes over; without it they stand
  // at 10, 60.8, 111.6, 162.4, 213.2 (to 264.0) and R5 fits.
  const std::vector<Case> cases = {
      {true, true,
       Column({{"H", 100}, {"R1", 227}, {"R2", 735}, {"R3", 1243}, {"R4", 1751}, {"F", 2743}}),
       Column({{"H", 100}, {"R5", 227}, {"R6", 735}, {"F", 2743}})},
      {false, false,
       Column({{"R1", 100}, {"R2", 608}, {"R3", 1116}, {"R4", 1624}, {"R5", 2132}, {"F", 2743}}),
       Column({{"H", 100}, {"R6", 227}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firstPageHeader);
    TQuickRep report;
    RecordOnLogs(report);
    report.Options.FirstPageHeader = c.firstPageHeader;
    report.Options.LastPageFooter = c.lastPageFooter;
    LabelledBand(report, 48, "H", (TQRBand**)nullptr, TQRBandType::rbPageHeader);
    LabelledBand(report, 48, "F", (TQRBand**)nullptr, TQRBandType::rbPageFooter);
    TQRSubDetail* rows;
    TQRLabel& label = LabelledBand<TQRSubDetail>(report, 192, "", &rows);
    int n = 0;
    rows->OnNeedData = [&](TQRSubDetail&, bool& more) { more = n < 6; };
    rows->BeforePrint = [&](TQRCustomBand&, bool&) { label.SetCaption("R" + std::to_string(++n)); };
    report.Prepare();
    ASSERT_EQ(report.QRPrinter().PageCount(), 2);
    EXPECT_EQ(PageTexts(report.QRPrinter(), 1), c.page1);
    EXPECT_EQ(PageTexts(report.QRPrinter(), 2), c.page2);
  }
}

TEST(QuickRep, EnabledPrintFlagAndNewPage) {
  TQuickRep report;
  RecordOnLogs(report);
  std::vector<std::string> after;
  auto note = [&](TQRCustomBand& b, bool printed) {
    after.push_back(b.Name + (printed ? "+" : "-"));
  };
  TQRBand* a;
  LabelledBand(report, 48, "A", &a, TQRBandType::rbTitle);
  TQRChildBand* b;
  LabelledBand<TQRChildBand>(report, 48, "B", &b);
  TQRChildBand* c;
  LabelledBand<TQRChildBand>(report, 48, "C", &c);
  TQRSubDetail* d;
  LabelledBand<TQRSubDetail>(report, 48, "D", &d);
  d->PrintIfEmpty = true;
  TQRSubDetail* e;
  LabelledBand<TQRSubDetail>(report, 48, "E", &e);
  e->PrintIfEmpty = true;
  a->Name = "A", b->Name = "B", c->Name = "C", d->Name = "D", e->Name = "E";
  for (TQRCustomBand* band : {(TQRCustomBand*)a, (TQRCustomBand*)b, (TQRCustomBand*)c,
                              (TQRCustomBand*)d, (TQRCustomBand*)e})
    band->AfterPrint = note;
  // A disabled title still prints its chain; B suppresses itself, C still follows it.
  a->Enabled = false;
  a->SetLinkBand(b);
  c->SetParentBand(b);
  EXPECT_EQ(b->ParentBand(), a);
  EXPECT_EQ(b->LinkBand(), c);
  b->BeforePrint = [](TQRCustomBand&, bool& print) {
    EXPECT_TRUE(print);
    print = false;
  };
  double spaceBefore = 0;
  d->BeforePrint = [&](TQRCustomBand&, bool&) { spaceBefore = report.AvailableSpace(); };
  d->AfterPrint = [&](TQRCustomBand& band, bool printed) {
    note(band, printed);
    report.NewPage();
  };
  report.Prepare();
  // No footer: the page ends at 297 - 10 = 287. C at 10.0, D at 22.7 (space then 264.3); E on
  // the next page.
  EXPECT_NEAR(spaceBefore, 264.3, 1e-9);
  EXPECT_EQ(after, (std::vector<std::string>{"B-", "C+", "D+", "E+"}));
  ASSERT_EQ(report.QRPrinter().PageCount(), 2);
  EXPECT_EQ(PageTexts(report.QRPrinter(), 1), Column({{"C", 100}, {"D", 227}}));
  EXPECT_EQ(PageTexts(report.QRPrinter(), 2), Column({{"E", 100}}));
}

TEST(QuickRep, ChildLinksAreExclusive) {
  TQuickRep report;
  RecordOnLogs(report);
  auto& p = report.AddBand<TQRSubDetail>();
  p.PrintIfEmpty = true;
  auto& q = report.AddBand(TQRBandType::rbTitle);
  auto& x = report.AddBand<TQRChildBand>();
  auto& y = report.AddBand<TQRChildBand>();
  p.SetLinkBand(&x);
  q.SetLinkBand(&x);  // x moves to q
  EXPECT_EQ(p.LinkBand(), nullptr);
  EXPECT_EQ(x.ParentBand(), &q);
  x.SetParentBand(nullptr);
  EXPECT_EQ(q.LinkBand(), nullptr);
  // A band has one parent: linking x below y takes it from p, and linking it below q takes it
  // from y, so no chain can run in a circle.
  p.SetLinkBand(&x);
  x.SetLinkBand(&y);
  y.SetLinkBand(&x);
  EXPECT_EQ(p.LinkBand(), nullptr);
  q.SetLinkBand(&x);
  EXPECT_EQ(y.LinkBand(), nullptr);
  x.Add<TQRLabel>().SetCaption("X");
  y.Add<TQRLabel>().SetCaption("Y");
  y.Height = x.Height = q.Height = 48;
  report.Prepare();
  EXPECT_EQ(PageTexts(report.QRPrinter(), 1), Column({{"X", 227}, {"Y", 354}}));
}

TEST(QuickRep, PageSizesAndWidthsInScreenPixels) {
  TQuickRep report;
  TQRBand& band = report.AddBand(TQRBandType::rbDetail);
  // A4 less 2 x 10 mm: 190 mm = 718.1 pixels; 297 mm = 1122.5 pixels.
  EXPECT_EQ(band.Width(), 718);
  EXPECT_EQ(report.Height(), 1123);
  report.Page.SetPaperSize(DMPAPER_LETTER);
  report.Page[TQRPage::LeftMargin] = 25.4;
  report.Page[TQRPage::RightMargin] = 25.4;
  EXPECT_DOUBLE_EQ(report.Page[TQRPage::Width], 215.9);
  EXPECT_DOUBLE_EQ(report.Page[TQRPage::Length], 279.4);
  EXPECT_EQ(band.Width(), 624);  // 6.5 inches
  EXPECT_EQ(report.Height(), 1056);
  EXPECT_THROW(report.Page[6], std::out_of_range);
}

TEST(QuickRep, ABandMovedToANewPageSeesThePageItPrintsOn) {
  // Ten detail records of 96 px (25.4 mm) fill page 1 down to 264 mm; the 12.7 mm summary would
  // end at 276.7 mm, below the footer's top at 274.3 mm, so it moves to page 2. Its text,
  // set in BeforePrint while the page was still 1, is asked again when drawn.
  TQuickRep report;
  RecordOnLogs(report);
  report.AddBand(TQRBandType::rbPageFooter).Height = 48;
  auto& detail = report.AddBand<TQRSubDetail>();
  detail.Height = 96;
  int record = 0;
  detail.OnNeedData = [&record](TQRSubDetail&, bool& more) { more = record++ < 10; };
  auto& summary = report.AddBand<TQRSubDetail>();
  summary.PrintIfEmpty = true;
  summary.Height = 48;
  TQRLabel& text = summary.Add<TQRLabel>();
  std::vector<int> seenBefore;
  summary.BeforePrint = [&](TQRCustomBand&, bool&) {
    seenBefore.push_back(report.PageNumber());
    text.SetCaption("page " + std::to_string(report.PageNumber()));
  };
  text.OnPrint = [&report](TQRLabel&, std::string& value) {
    value = "page " + std::to_string(report.PageNumber());
  };
  report.Prepare();
  ASSERT_EQ(report.QRPrinter().PageCount(), 2);
  EXPECT_EQ(seenBefore, std::vector<int>{1}) << "the band's handler ran before the break";
  const std::vector<TDrawnText> page2 = PageTexts(report.QRPrinter(), 2);
  ASSERT_EQ(page2.size(), 1u);
  EXPECT_EQ(page2[0], (TDrawnText{"page 2", 100, 100}));
  EXPECT_TRUE(PageTexts(report.QRPrinter(), 1).empty());
}

TEST(QuickRep, HandlersMayAddChildBandsWhileTheReportGenerates) {
  // Each record links a child band made in its own handler: the report's band list grows while
  // the framework walks it.
  TQuickRep report;
  RecordOnLogs(report);
  auto& detail = report.AddBand<TQRSubDetail>();
  detail.Height = 48;
  int record = 0;
  detail.OnNeedData = [&record](TQRSubDetail&, bool& more) { more = record < 40; };
  detail.BeforePrint = [&](TQRCustomBand& band, bool&) {
    ++record;
    auto& child = report.AddBand<TQRChildBand>();
    child.Height = 0;
    child.Add<TQRLabel>().SetCaption("child " + std::to_string(record));
    band.SetLinkBand(&child);
  };
  auto& after = report.AddBand<TQRSubDetail>();
  after.PrintIfEmpty = true;
  after.Add<TQRLabel>().SetCaption("after");
  report.Prepare();
  std::vector<std::string> texts;
  for (int p = 1; p <= report.QRPrinter().PageCount(); ++p)
    for (const TDrawnText& t : PageTexts(report.QRPrinter(), p)) texts.push_back(t.text);
  ASSERT_EQ(texts.size(), 41u);
  EXPECT_EQ(texts.front(), "child 1");
  EXPECT_EQ(texts[39], "child 40");
  EXPECT_EQ(texts.back(), "after");
}
