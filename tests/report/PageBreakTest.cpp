// Where pages break: a band keeps with the first line of the chain linked to it, a sub-detail
// that heads records keeps with the first of them, a chain's last band keeps with its trailer,
// a text that will run over a page break anyway starts where its first lines fit, one that fits
// a fresh page moves whole, and side-by-side stretching texts grow their band by the tallest; a
// chain kept together moves whole to a fresh page that holds it, and records measured ahead move
// together.
//
// The page: A4 with 10 mm margins and no footer, 277 mm (1046.9 screen pixels) for bands. A
// stretching label's line is 15 pixels; the report records at 10 device pixels per millimetre.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QRCtrls.h"
#include "QuickRpt.h"
#include "ReportTestUtil.h"

namespace {

// Lines "name1" .. "nameN", one paragraph each.
std::string Lines(const std::string& name, int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += (i > 1 ? "\r\n" : "") + name + std::to_string(i);
  return text;
}

TQRLabel& Text(TQRCustomBand& band, const std::string& caption, int32_t left = 0) {
  TQRLabel& l = band.Add<TQRLabel>();
  l.SetAutoSize(false);
  l.AutoStretch = true;
  l.Left = left;
  l.Width = 300;
  l.Height = 15;
  l.SetCaption(caption);
  return l;
}

// A sub-detail printed once, of a fixed height, with one label.
TQRSubDetail& Once(TQuickRep& report, int32_t height, const std::string& caption) {
  auto& band = report.AddBand<TQRSubDetail>();
  band.PrintIfEmpty = true;
  band.Height = height;
  band.Add<TQRLabel>().SetCaption(caption);
  return band;
}

// A sub-detail printing records of master, of a fixed height; its handler is the test's.
TQRSubDetail& Records(TQuickRep& report, TQRSubDetail& master, int32_t height) {
  auto& band = report.AddBand<TQRSubDetail>();
  band.Master = &master;
  band.Height = height;
  return band;
}

TQRChildBand& Child(TQuickRep& report, TQRCustomBand& parent, int32_t height) {
  auto& child = report.AddBand<TQRChildBand>();
  child.Height = height;
  parent.SetLinkBand(&child);
  return child;
}

// The page (from 1) each text was drawn on first, and its device y there.
struct TPlace {
  int page = 0, y = 0;
};
TPlace Where(const TQRPrinter& printer, const std::string& text) {
  for (int p = 1; p <= printer.PageCount(); ++p)
    for (const TDrawnText& t : PageTexts(printer, p))
      if (t.text == text) return {p, t.y};
  return {};
}

// How many texts drawn on all pages start with prefix.
int Drawn(const TQRPrinter& printer, const std::string& prefix) {
  int drawn = 0;
  for (int p = 1; p <= printer.PageCount(); ++p)
    for (const TDrawnText& t : PageTexts(printer, p)) drawn += t.text.rfind(prefix, 0) == 0;
  return drawn;
}

}  // namespace

TEST(QuickRepPageBreak, SideBySideStretchingTextsGrowTheBandByTheTallest) {
  TQuickRep report;
  RecordOnLogs(report);
  auto& band = Once(report, 20, "");
  band.Printables().front()->Enabled = false;
  Text(band, Lines("left", 3), 0);
  Text(band, Lines("right", 5), 320);
  Once(report, 20, "next");
  report.Prepare();
  // Five lines need 75 pixels where the labels have 15: the band grows by 60 pixels (not by
  // the 30 + 60 of both), to 80 pixels, 21.17 mm; the next band stands at 31.17 mm.
  EXPECT_EQ(Where(report.QRPrinter(), "right5").y, 259);  // 10 + 4 x 3.96875 mm
  EXPECT_EQ(Where(report.QRPrinter(), "next").y, 312);
}

TEST(QuickRepPageBreak, ABandStartsOnThePageOfTheFirstLineOfItsChain) {
  // Filler heights leave room for the head (20 pixels) alone, for the head with the child's
  // first lines, or for neither; the child is a box of 100 pixels or a text of 200 lines that
  // runs over pages (its first three lines take 50 pixels of band).
  struct TCase {
    int32_t filler;
    bool longText;
    int headPage;
    const char* why;
  };
  const TCase cases[] = {
      {1000, false, 2, "head fits, the box does not: both on the next page"},
      {900, false, 1, "both fit"},
      {980, true, 2, "head fits, the text's first lines do not"},
      {960, true, 1, "head and the first lines fit: the text starts below the head"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.why);
    TQuickRep report;
    RecordOnLogs(report);
    Once(report, c.filler, "filler");
    auto& head = Once(report, 20, "head");
    auto& child = Child(report, head, c.longText ? 20 : 100);
    if (c.longText)
      Text(child, Lines("line", 200));
    else
      child.Add<TQRLabel>().SetCaption("box");
    report.Prepare();
    const TQRPrinter& printer = report.QRPrinter();
    const TPlace headAt = Where(printer, "head"),
                 first = Where(printer, c.longText ? "line1" : "box");
    EXPECT_EQ(headAt.page, c.headPage);
    EXPECT_EQ(first.page, c.headPage) << "the first line follows its head";
    EXPECT_GT(first.y, headAt.y);
    EXPECT_EQ(Where(printer, "filler").page, 1);
  }
}

TEST(QuickRepPageBreak, AHeadingOfRecordsKeepsWithTheFirstRecord) {
  // A sub-detail H with a sub-detail R of its own (one record of 100 pixels): H fits below the
  // filler, R does not, so H starts the next page with R. R's handler runs before H prints.
  TQuickRep report;
  RecordOnLogs(report);
  Once(report, 1000, "filler");
  auto& head = Once(report, 20, "heading");
  auto& record = Records(report, head, 100);
  record.Add<TQRLabel>().SetCaption("record");
  int records = 0;
  record.OnNeedData = [&](TQRSubDetail&, bool& more) { more = records++ == 0; };
  std::vector<std::string> events;
  head.AfterPrint = [&](TQRCustomBand&, bool) { events.push_back("heading printed"); };
  record.BeforePrint = [&](TQRCustomBand&, bool&) { events.push_back("record set up"); };
  report.Prepare();
  const TQRPrinter& printer = report.QRPrinter();
  EXPECT_EQ(Where(printer, "heading").page, 2);
  EXPECT_EQ(Where(printer, "record").page, 2);
  EXPECT_EQ(events, (std::vector<std::string>{"record set up", "heading printed"}));
}

TEST(QuickRepPageBreak, AChainsLastBandKeepsWithItsTrailer) {
  // Head and child fit below the filler, the summary after them does not: the child goes to
  // the next page with the summary, and the head with it (a head keeps with its child).
  for (bool withTrailer : {false, true}) {
    SCOPED_TRACE(withTrailer);
    TQuickRep report;
    RecordOnLogs(report);
    Once(report, 980, "filler");
    auto& head = Once(report, 20, "head");
    Child(report, head, 20).Add<TQRLabel>().SetCaption("last");
    auto& summary = report.AddBand<TQRSubDetail>();
    summary.PrintIfEmpty = true;
    summary.Height = 32;
    summary.Add<TQRLabel>().SetCaption("summary");
    head.BeforePrint = [&](TQRCustomBand& b, bool&) {
      if (withTrailer) b.Trailer = &summary;
    };
    report.Prepare();
    const TQRPrinter& printer = report.QRPrinter();
    EXPECT_EQ(Where(printer, "summary").page, 2);
    EXPECT_EQ(Where(printer, "head").page, withTrailer ? 2 : 1);
    EXPECT_EQ(Where(printer, "last").page, withTrailer ? 2 : 1);
  }
}

TEST(QuickRepPageBreak, TextsMoveWholeOnlyWhenAFreshPageHoldsThem) {
  // Below a filler that leaves 246.9 pixels (16 lines of text): a text of 30 lines fits a
  // fresh page and moves there whole; one of 100 lines runs over a break anyway and starts
  // below the filler; when not even its first three lines fit, it starts the next page.
  struct TCase {
    int32_t filler;
    int lines;
    int firstPage, lastPage;
  };
  const TCase cases[] = {{800, 30, 2, 2}, {800, 100, 1, 3}, {1010, 100, 2, 3}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.filler) + " " + std::to_string(c.lines));
    TQuickRep report;
    RecordOnLogs(report);
    Once(report, c.filler, "filler");
    auto& band = report.AddBand<TQRSubDetail>();
    band.PrintIfEmpty = true;
    band.Height = 15;
    Text(band, Lines("line", c.lines));
    report.Prepare();
    const TQRPrinter& printer = report.QRPrinter();
    EXPECT_EQ(Where(printer, "line1").page, c.firstPage);
    EXPECT_EQ(Where(printer, "line" + std::to_string(c.lines)).page, c.lastPage);
    EXPECT_EQ(Drawn(printer, "line"), c.lines) << "every line once";
  }
}

TEST(QuickRepPageBreak, AChainKeptTogetherMovesWholeWhenAFreshPageHoldsIt) {
  // A head of 20 pixels with parts of 100 pixels linked below it, after a filler; a summary of
  // 32 pixels as the trailer in one case. Parts after a part-sized gap show where a band broke
  // away from its chain.
  struct TCase {
    int32_t filler;
    int parts;
    bool together;
    int headPage, lastPartPage;
    int summaryPage;  // 0: no trailer
    const char* why;
  };
  const TCase cases[] = {
      {700, 3, true, 1, 1, 0, "320 pixels fit the 346.9 left"},
      {800, 3, true, 2, 2, 0, "320 do not fit the 246.9 left: the chain moves whole"},
      {800, 3, false, 1, 2, 0, "not kept together: the third part breaks away"},
      {800, 11, true, 1, 2, 0, "1120 pixels fit no page: the chain starts below the filler"},
      {800, 9, true, 2, 2, 2, "920 and the summary fit a fresh page: all of it moves"},
      {800, 10, true, 2, 2, 3, "1020 fit a fresh page only without the summary: it follows"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.why);
    TQuickRep report;
    RecordOnLogs(report);
    Once(report, c.filler, "filler");
    auto& head = Once(report, 20, "head");
    head.KeepTogether = c.together;
    TQRCustomBand* last = &head;
    for (int i = 1; i <= c.parts; ++i) {
      last = &Child(report, *last, 100);
      last->Add<TQRLabel>().SetCaption("part" + std::to_string(i));
    }
    auto& summary = Once(report, 32, "summary");
    if (c.summaryPage) head.BeforePrint = [&](TQRCustomBand& b, bool&) { b.Trailer = &summary; };
    report.Prepare();
    const TQRPrinter& printer = report.QRPrinter();
    EXPECT_EQ(Where(printer, "filler").page, 1);
    EXPECT_EQ(Where(printer, "head").page, c.headPage);
    EXPECT_EQ(Where(printer, "part1").page, c.headPage) << "the first part follows its head";
    EXPECT_EQ(Where(printer, "part" + std::to_string(c.parts)).page, c.lastPartPage);
    // Parts on one page stand 100 pixels (26.46 mm) apart: nothing between them.
    for (int i = 2; i <= c.parts; ++i) {
      const TPlace a = Where(printer, "part" + std::to_string(i - 1)),
                   b = Where(printer, "part" + std::to_string(i));
      if (a.page == b.page) {
        EXPECT_NEAR(b.y - a.y, 265, 1) << i;
      }
    }
    if (c.summaryPage) {
      EXPECT_EQ(Where(printer, "summary").page, c.summaryPage);
    }
  }
}

TEST(QuickRepPageBreak, RecordsMeasuredAheadMoveTogetherWhenAFreshPageHoldsThem) {
  // A group of records of 150 pixels each under a heading of 20, after a filler that leaves
  // 246.9 pixels. The first record's data handler measures the heading and every record with
  // ChainHeight and asks MakeRoomFor the sum: two records (320) move to the next page with
  // the heading; seven (1070) fit no page and start below the filler. Measuring runs the
  // records' handlers and prints nothing.
  for (int records : {2, 7}) {
    SCOPED_TRACE(records);
    TQuickRep report;
    RecordOnLogs(report);
    Once(report, 800, "filler");
    auto& heading = Once(report, 20, "heading");
    auto& record = Records(report, heading, 150);
    TQRLabel& label = record.Add<TQRLabel>();
    int current = 0, setUps = 0;
    double measured = 0;
    record.BeforePrint = [&](TQRCustomBand&, bool&) {
      ++setUps;
      label.SetCaption("record" + std::to_string(current));
    };
    record.OnNeedData = [&](TQRSubDetail&, bool& more) {
      more = ++current <= records;
      if (current != 1) return;
      measured = report.ChainHeight(heading);
      for (current = 1; current <= records; ++current) measured += report.ChainHeight(record);
      current = 1;
      report.MakeRoomFor(measured);
    };
    report.Prepare();
    const TQRPrinter& printer = report.QRPrinter();
    EXPECT_NEAR(measured, PixelsToMM(20 + 150 * records), 1e-9);
    EXPECT_EQ(setUps, 2 * records) << "each record set up once to measure, once to print";
    const int first = records == 2 ? 2 : 1;
    EXPECT_EQ(Where(printer, "heading").page, first);
    EXPECT_EQ(Where(printer, "record1").page, first);
    EXPECT_EQ(Where(printer, "record" + std::to_string(records)).page, 2);
    EXPECT_EQ(Drawn(printer, "record"), records);
  }
}
