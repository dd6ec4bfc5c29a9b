// The report printer: pages as enhanced metafiles (read back by the metafile reader and player,
// and by an independent Python reader), the page store moving to a temporary file, the preview
// and printer hooks, progress.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "EmfPlayer.h"
#include "EmfReader.h"
#include "QRCtrls.h"
#include "QuickRpt.h"
#include "RecordingCanvas.h"
#include "ReportTestUtil.h"
#include "ToolOutput.h"

namespace {

// Title "Title" and `rows` sub-detail records "Row n" of 25.4 mm each.
void BuildRows(TQuickRep& report, int rows, int& n) {
  auto& title = report.AddBand(TQRBandType::rbTitle);
  title.Height = 48;
  title.Add<TQRLabel>().SetCaption("Title");
  auto& s = report.AddBand<TQRSubDetail>();
  s.Height = 96;
  TQRLabel& label = s.Add<TQRLabel>();
  TQRShape& bar = s.Add<TQRShape>();
  bar.Shape = qrsHorLine;
  bar.Top = 40;
  bar.Width = 200;
  bar.Height = 1;
  s.OnNeedData = [&n, rows](TQRSubDetail&, bool& more) { more = n < rows; };
  s.BeforePrint = [&n, &label](TQRCustomBand&, bool&) {
    label.SetCaption("Row " + std::to_string(++n));
  };
}

std::string RunPython(const std::string& script, const std::string& arg) {
  const std::string cmd = "/usr/bin/python3 -c '" + script + "' " + arg + " 2>&1";
  return RunToolStdout(cmd).out;
}

}  // namespace

TEST(QRPrinter, PagesAreMetafiles) {
  TQuickRep report;
  int n = 0;
  BuildRows(report, 12, n);
  report.Prepare();
  TQRPrinter& printer = report.QRPrinter();
  // 10 + 12.7 + 11 x 25.4 = 302.1 > 287: rows 1-10 on page 1 (to 276.7), 11-12 on page 2.
  ASSERT_EQ(printer.PageCount(), 2);
  EXPECT_EQ(printer.GetPage(0), nullptr);
  EXPECT_EQ(printer.GetPage(3), nullptr);
  std::unique_ptr<TMetafile> page = printer.GetPage(1);
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->Enhanced());
  // A4 at 96 pixels per inch: 793.7 x 1122.5.
  EXPECT_EQ(page->Width(), 794);
  EXPECT_EQ(page->Height(), 1123);
  EXPECT_EQ(page->Frame().Right, 20999);
  EXPECT_EQ(page->Frame().Bottom, 29699);

  // Played back: at 600 pixels per inch, 10 mm is 236.2 pixels and 22.7 mm is 536.2.
  TEmfFile file(printer.PageBytes(2));
  TRecordingCanvas canvas(TDeviceInfo{600, 600, 4961, 7016});
  TEmfPlayer(file).Play(canvas);
  std::vector<std::string> texts;
  for (const std::string& line : canvas.Log)
    if (line.rfind("ExtTextOut", 0) == 0) texts.push_back(line.substr(0, line.find(" opt")));
  EXPECT_EQ(texts, (std::vector<std::string>{"ExtTextOut 236 236", "ExtTextOut 236 836"}));
  // The bar of row 11: 40.5 pixels (10.716 mm) below the band at 10 mm, 200 pixels wide.
  EXPECT_NE(std::find(canvas.Log.begin(), canvas.Log.end(), "MoveTo 236 489"), canvas.Log.end());
  EXPECT_NE(std::find(canvas.Log.begin(), canvas.Log.end(), "LineTo 1486 489"), canvas.Log.end());

  // An independent reader: the header's frame and device, and the text of each text record.
  // Named by the process: test runs of other checkouts share the temporary folder.
  const std::string path =
      testing::TempDir() + "/report-page1-" + std::to_string(getpid()) + ".emf";
  std::ofstream(path, std::ios::binary) << printer.PageBytes(1);
  const std::string script = R"PY(
import struct, sys
d = open(sys.argv[1], "rb").read()
t, n = struct.unpack_from("<II", d, 0)
frame = struct.unpack_from("<4i", d, 24)
dev = struct.unpack_from("<2i", d, 72)
print(t, list(frame), list(dev))
o = 0
while o < len(d):
    t, n = struct.unpack_from("<II", d, o)
    if t == 84:
        x, y, nch, off = struct.unpack_from("<iiII", d, o + 36)
        print(x, y, d[o + off:o + off + 2 * nch].decode("utf-16-le"))
    o += n
)PY";
  std::string expected = "1 [0, 0, 20999, 29699] [4961, 7016]\n236 236 Title\n";
  for (int row = 1; row <= 10; ++row) {
    // Rows from 22.7 mm, 25.4 mm apart: 536.22 + 600 (row - 1) pixels.
    expected +=
        "236 " + std::to_string(536 + 600 * (row - 1)) + " Row " + std::to_string(row) + "\n";
  }
  EXPECT_EQ(RunPython(script, path), expected);
  std::filesystem::remove(path);
}

TEST(QRPrinter, LargePagesMoveToATemporaryFile) {
  std::vector<std::string> inMemory;
  for (int64_t limit : {int64_t(64) << 20, int64_t(1)}) {
    TQuickRep report;
    RecordOnLogs(report);
    report.QRPrinter().MemoryLimit = limit;
    int n = 0;
    BuildRows(report, 25, n);
    report.Prepare();
    TQRPrinter& printer = report.QRPrinter();
    ASSERT_EQ(printer.PageCount(), 3);
    EXPECT_EQ(printer.PagesOnDisk(), limit == 1);
    for (int page = 1; page <= 3; ++page) {
      if (limit == 1)
        EXPECT_EQ(printer.PageBytes(page), inMemory[size_t(page - 1)]);
      else
        inMemory.push_back(printer.PageBytes(page));
    }
    EXPECT_EQ(printer.PageBytes(4), "");
    // A new generation starts from no pages.
    n = 0;
    report.Prepare();
    EXPECT_EQ(printer.PageCount(), 3);
    EXPECT_EQ(printer.PageBytes(3), inMemory[2]);
  }
}

namespace {
struct TPreviewLog {
  std::vector<std::string> calls;
  bool closeAtFirstPage = false;
};
class TFakePreview : public TQRPreviewInterface {
 public:
  explicit TFakePreview(TPreviewLog& log) : log_(log) {}
  void Show(TQRPrinter& printer) override {
    log_.calls.push_back("show status " + std::to_string(printer.Status()));
    printer.OnPageAvailable = [this, &printer](int32_t page) {
      log_.calls.push_back("page " + std::to_string(page));
      if (log_.closeAtFirstPage) printer.ClosePreview();
    };
    printer_ = &printer;
  }
  void ShowModal(TQRPrinter& printer) override { Show(printer); }
  void WaitClosed() override {
    log_.calls.push_back("wait status " + std::to_string(printer_->Status()) + " pages " +
                         std::to_string(printer_->PageCount()));
  }

 private:
  TPreviewLog& log_;
  TQRPrinter* printer_ = nullptr;
};

class TFakeDevice : public TQRPrinterDevice {
 public:
  bool Installed() const override { return true; }
  int32_t PaperSize() const override { return paper; }
  void SetPaperSize(int32_t code) override { paper = code; }
  TQRPrinterCaps Caps() const override { return {}; }
  bool Setup(int32_t) override { return true; }
  void PrintPages(TQRPrinter& printer) override {
    busyWhilePrinting = printer.Status() == mpBusy;
    for (int i = 1; i <= printer.PageCount(); ++i) printed.push_back(printer.PageBytes(i));
  }
  int32_t paper = DMPAPER_LETTER;
  bool busyWhilePrinting = false;
  std::vector<std::string> printed;
};
}  // namespace

TEST(QRPrinter, PreviewShowsWhileGeneratingAndCanStopIt) {
  TPreviewLog log;
  RegisterPreviewClass([&log] { return std::make_unique<TFakePreview>(log); });
  {
    TQuickRep report;
    RecordOnLogs(report);
    int n = 0;
    BuildRows(report, 25, n);
    report.Preview();
    EXPECT_EQ(log.calls, (std::vector<std::string>{"show status 0", "page 1", "page 2", "page 3",
                                                   "wait status 2 pages 3"}));
  }
  log.calls.clear();
  log.closeAtFirstPage = true;
  {
    TQuickRep report;
    RecordOnLogs(report);
    int n = 0;
    BuildRows(report, 25, n);
    report.Preview();
    // Closed at the first page: generation stops at the next band, the page being made is
    // dropped.
    EXPECT_EQ(log.calls,
              (std::vector<std::string>{"show status 0", "page 1", "wait status 2 pages 1"}));
    EXPECT_LT(n, 25);
  }
  RegisterPreviewClass(nullptr);
}

TEST(QRPrinter, PrinterDeviceSettingsPrintingAndProgress) {
  TQuickRep report;
  RecordOnLogs(report);
  int n = 0;
  BuildRows(report, 3, n);
  report.Prepare();
  TQRPrinter& printer = report.QRPrinter();
  EXPECT_FALSE(printer.PrinterInstalled());
  EXPECT_THROW(printer.Print(), Exception);

  auto device = std::make_shared<TFakeDevice>();
  SetQRPrinterDevice(device);
  printer.ReadPrinterSettings();
  EXPECT_EQ(printer.PaperSize, DMPAPER_LETTER);
  printer.PaperSize = DMPAPER_A4;
  printer.ApplyPrinterSettings();
  EXPECT_EQ(device->paper, DMPAPER_A4);
  printer.Print();
  EXPECT_TRUE(device->busyWhilePrinting);
  EXPECT_EQ(printer.Status(), mpFinished);
  ASSERT_EQ(device->printed.size(), 1u);
  EXPECT_EQ(device->printed[0], printer.PageBytes(1));
  SetQRPrinterDevice(nullptr);

  std::vector<int32_t> shown;
  printer.OnProgressUpdate = [&](int32_t p) { shown.push_back(p); };
  for (int p : {-5, 40, 100, 130}) printer.SetProgress(p);
  EXPECT_EQ(shown, (std::vector<int32_t>{0, 40, 100, 100}));
  EXPECT_THROW(printer.Canvas(), Exception);  // no page outside generation
}

TEST(QRPrinter, ImagesStretchIntoTheirRectangle) {
  TQuickRep report;
  RecordOnLogs(report);
  auto& band = report.AddBand(TQRBandType::rbTitle);
  TQRImage& image = band.Add<TQRImage>();
  auto bitmap = std::make_unique<TBitmap>(4, 2, TPixelFormat::pf24bit);
  image.Picture.SetGraphic(std::move(bitmap));
  image.Left = 10;
  image.Width = 40;
  image.Height = 20;
  image.Stretch = true;
  TQRImage& empty = band.Add<TQRImage>();  // no picture: draws nothing
  (void)empty;
  report.Prepare();
  std::vector<std::string> drawn;
  for (const std::string& line : PageLog(report.QRPrinter(), 1))
    if (line.rfind("StretchDIBits", 0) == 0)
      drawn.push_back(line.substr(0, line.rfind(' ')));  // without the pixel hash
  // 10 px = 2.6458 mm from the 10 mm margin: 126; 50 px = 13.229 mm: 232; 20 px = 5.2917 mm
  // down from 10 mm: 153.
  EXPECT_EQ(drawn, (std::vector<std::string>{"StretchDIBits 126 100 232 153 src=0 0 4 2 4x2"}));
}
