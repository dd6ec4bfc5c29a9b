// Printables: alignment against widths from fontTools, the date expression, metafile pictures,
// and a failing handler that leaves the printer finished.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>

#include "QRCtrls.h"
#include "QuickRpt.h"
#include "ReportTestUtil.h"
#include "ToolOutput.h"

namespace {

// Advance width of text in Liberation Sans, font units per em 2048, by fontTools.
double FontToolsWidth(const std::string& text) {
  const std::string cmd =
      "/usr/bin/python3 -c 'import sys\nfrom fontTools.ttLib import TTFont\n"
      "f = TTFont(\"/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf\")\n"
      "m = f.getBestCmap(); h = f[\"hmtx\"]\n"
      "print(sum(h[m[ord(c)]][0] for c in sys.argv[1]) / f[\"head\"].unitsPerEm)' '" +
      text + "' 2>/dev/null";
  const std::string out = RunToolStdout(cmd).out;
  return out.empty() ? -1 : std::stod(out);
}

}  // namespace

TEST(QRControls, AlignmentWithinBandAndLabel) {
  const double summaryEm = FontToolsWidth("Summary"), titleEm = FontToolsWidth("Title");
  if (summaryEm < 0 || titleEm < 0) GTEST_SKIP() << "fontTools or Liberation Sans missing";
  TQuickRep report;
  RecordOnLogs(report);
  auto& band = report.AddBand(TQRBandType::rbTitle);
  TQRLabel& right = band.Add<TQRLabel>();
  right.SetCaption("Summary");
  right.Alignment = taRightJustify;
  right.AlignToBand = true;
  TQRLabel& centre = band.Add<TQRLabel>();
  centre.SetCaption("Title");
  centre.Alignment = taCenter;
  centre.AlignToBand = true;
  TQRLabel& inLabel = band.Add<TQRLabel>();
  inLabel.SetAutoSize(false);
  inLabel.Left = 96;    // 25.4 mm: x 354
  inLabel.Width = 192;  // to 50.8 mm: x 608
  inLabel.SetCaption("Title");
  inLabel.Alignment = taRightJustify;
  report.Prepare();
  // 10 pt at 254 pixels per inch: an em of 35 pixels. The band spans x 100 to 2000.
  const std::vector<TDrawnText> texts = PageTexts(report.QRPrinter(), 1);
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_NEAR(texts[0].x, 2000 - summaryEm * 35, 1);
  EXPECT_NEAR(texts[1].x, 100 + (1900 - titleEm * 35) / 2, 1);
  EXPECT_NEAR(texts[2].x, 862 - titleEm * 35, 1);
  // AutoSize: the screen width of the text, 13.33 pixels an em.
  EXPECT_EQ(right.Width, int(std::ceil(summaryEm * 10 * 96 / 72.0)));
}

TEST(QRControls, DateExpression) {
  TQuickRep report;
  TQRExpr& expr = report.AddBand(TQRBandType::rbTitle).Add<TQRExpr>();
  std::tm tm{};
  tm.tm_year = 2026 - 1900, tm.tm_mon = 11, tm.tm_mday = 24, tm.tm_hour = 12;
  EXPECT_EQ(TQRExpr::DateText(std::mktime(&tm)), "12/24/26");  // the C locale's short date
  const std::string before = TQRExpr::DateText(std::time(nullptr));
  const std::string value = expr.Value();
  EXPECT_TRUE(value == before || value == TQRExpr::DateText(std::time(nullptr)));
  expr.Expression = "PAGENUMBER";
  EXPECT_THROW(expr.Value(), Exception);
}

TEST(QRControls, FailingHandlerLeavesPrinterFinished) {
  TQuickRep report;
  RecordOnLogs(report);
  auto& rows = report.AddBand<TQRSubDetail>();
  rows.Height = 480;
  int n = 0;
  rows.OnNeedData = [&](TQRSubDetail&, bool& more) {
    if (++n == 4) throw Exception("no more rows");
    more = true;
  };
  EXPECT_THROW(report.Prepare(), Exception);
  TQRPrinter& printer = report.QRPrinter();
  EXPECT_EQ(printer.Status(), mpFinished);
  // Rows of 127 mm, two to a page (10 to 264 of 287 mm): row 3 began page 2, which was being
  // made when the handler failed and is dropped.
  EXPECT_EQ(printer.PageCount(), 1);
  // The report can generate again.
  n = 0;
  rows.OnNeedData = [&](TQRSubDetail&, bool& more) { more = ++n <= 3; };
  report.Prepare();
  EXPECT_EQ(printer.PageCount(), 2);
  EXPECT_EQ(printer.Status(), mpFinished);
}

#include "EmfRecorder.h"

TEST(QRControls, MetafilePictureScaledIntoItsRectangle) {
  // A picture 100 x 50 mm recorded at 10 pixels per mm: a box and a text.
  TEmfRecorder recorder(TDeviceInfo{254, 254, 1000, 500}, TRect{0, 0, 9999, 4999});
  recorder.SetPen(TLogPen{PS_SOLID, 10, 0});
  recorder.Rectangle({100, 100, 500, 300});
  TLogFont font;
  font.height = -40;
  recorder.SetFont(font);
  recorder.TextOut(100, 400, u"pic");
  auto metafile = std::make_unique<TMetafile>();
  metafile->LoadFromBytes(recorder.Finish());

  TQuickRep report;
  RecordOnLogs(report);
  TQRImage& image = report.AddBand(TQRBandType::rbTitle).Add<TQRImage>();
  image.Picture.SetGraphic(std::move(metafile));
  image.Stretch = true;
  image.Width = 96;   // 25.4 mm: x 100 to 354
  image.Height = 48;  // 12.7 mm: y 100 to 227
  report.Prepare();
  // Every record of the picture reaches the page as it was, in the picture's own units; a world
  // transform carries them onto the image's rectangle: 254 / 1000 across and 127 / 500 down,
  // both 0.254, from (100, 100). Afterwards the page's own state comes back.
  const std::vector<std::string> log = PageLog(report.QRPrinter(), 1);
  auto at = [&](const std::string& line) {
    return std::find(log.begin(), log.end(), line) - log.begin();
  };
  const auto end = ptrdiff_t(log.size());
  EXPECT_LT(at("IntersectClipRect 100 100 354 227"), at("SetMetaRgn"));
  const auto world = at("SetWorldTransform 0.254 0 0 0.254 100 100");
  EXPECT_LT(at("SetMetaRgn"), world);
  EXPECT_LT(world, at("Rectangle 100 100 500 300"));
  EXPECT_LT(at("Rectangle 100 100 500 300"), end);
  EXPECT_LT(at("RestoreDC 1"), end);
  const std::vector<TDrawnText> texts = PageTexts(report.QRPrinter(), 1);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0], (TDrawnText{"pic", 100, 400}));
  auto starts = [&](const std::string& prefix, const std::string& part) {
    return std::any_of(log.begin(), log.end(), [&](const std::string& line) {
      return line.rfind(prefix, 0) == 0 && line.find(part) != std::string::npos;
    });
  };
  EXPECT_TRUE(starts("SetFont h=-40 ", ""));
  EXPECT_TRUE(starts("SetPen", " width=10 "));
}

// A picture whose bytes are damaged shows its frame, and the rest of the page prints.
TEST(QRControls, DamagedPictureDrawsItsFrame) {
  TEmfRecorder recorder(TDeviceInfo{254, 254, 1000, 500}, TRect{0, 0, 9999, 4999});
  recorder.Rectangle({100, 100, 500, 300});
  std::string bytes = recorder.Finish();
  // The picture model checks the header alone; the records behind it are cut off.
  bytes.resize(bytes.size() - 12);
  auto cut = std::make_unique<TMetafile>();
  cut->LoadFromBytes(bytes);

  TQuickRep report;
  RecordOnLogs(report);
  TQRBand& band = report.AddBand(TQRBandType::rbTitle);
  TQRImage& image = band.Add<TQRImage>();
  image.Picture.SetGraphic(std::move(cut));
  image.Stretch = true;
  image.Width = 96;
  image.Height = 48;
  TQRLabel& label = band.Add<TQRLabel>();
  label.SetCaption("after");
  ASSERT_NO_THROW(report.Prepare());
  const std::vector<std::string> log = PageLog(report.QRPrinter(), 1);
  EXPECT_NE(std::find(log.begin(), log.end(), "Rectangle 100 100 354 227"), log.end());
  const std::vector<TDrawnText> texts = PageTexts(report.QRPrinter(), 1);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].text, "after");
}
