// The preview window on report pages recorded as metafiles: paging, the go-to-page box, zoom,
// the page drawn where the paper's millimetres put it, printing through QPrinter's PDF output,
// and "Save to PDF..." through the scripted save dialog, checked with qpdf and poppler.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPrinter>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "Dialogs.h"
#include "PDFDocument.h"
#include "PdfExport.h"
#include "PreviewPages.h"
#include "QRCustPreview.h"
#include "QRPrinter.h"
#include "QuickRpt.h"
#include "ToolOutput.h"
#include "ViewerLaunch.h"

namespace fs = std::filesystem;

namespace {

// A temporary home: the user's registry hive and documents folder live inside it.
class TPreviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zp_preview_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    fs::create_directories(dir_ / "config");
    fs::create_directories(dir_ / "docs");
    std::ofstream(dir_ / "config" / "user-dirs.dirs")
        << "XDG_DOCUMENTS_DIR=\"" << (dir_ / "docs").string() << "\"\n";
    oldConfig_ = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    setenv("ZP_NO_AUTOLAUNCH", "1", 1);
    RecordPages(printer_);
  }
  void TearDown() override {
    delete window_.data();
    if (oldConfig_.empty())
      unsetenv("XDG_CONFIG_HOME");
    else
      setenv("XDG_CONFIG_HOME", oldConfig_.c_str(), 1);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  TQRKVPreview& Open(bool pdf = false) {
    if (pdf) EnablePdfExport("Grade 8: Maths? - Fractions");
    window_ = TQRKVPreview::CreatePreview(nullptr, printer_);
    window_->setWindowState(Qt::WindowNoState);
    window_->resize(800, 600);
    window_->show();
    QCoreApplication::processEvents();
    return *window_;
  }

  fs::path dir_;
  std::string oldConfig_;
  TQRPrinter printer_;
  QPointer<TQRKVPreview> window_;
};

TEST_F(TPreviewTest, PagingByButtonsKeysAndTheGoToPageBox) {
  TQRKVPreview& w = Open();
  EXPECT_EQ(w.StatusPanel(1)->text(), "Page 1 of 3");
  EXPECT_TRUE(w.Print->isEnabled());  // the printer had finished

  struct TStep {
    const char* name;
    std::function<void()> act;
    int page;
  };
  auto key = [&w](int k, Qt::KeyboardModifiers m = Qt::NoModifier) {
    return [&w, k, m] { QTest::keyClick(&w, Qt::Key(k), m); };
  };
  const TStep steps[] = {
      {"next", [&] { w.ToolButton2->trigger(); }, 2},
      {"next", [&] { w.ToolButton2->trigger(); }, 3},
      {"next past the end", [&] { w.ToolButton2->trigger(); }, 3},
      {"previous", [&] { w.PreviousPage->trigger(); }, 2},
      {"first", [&] { w.FirstPage->trigger(); }, 1},
      {"previous before the start", [&] { w.PreviousPage->trigger(); }, 1},
      {"last", [&] { w.LastPage->trigger(); }, 3},
      {"Page Up", key(Qt::Key_PageUp), 2},
      {"Ctrl+Page Down", key(Qt::Key_PageDown, Qt::ControlModifier), 3},
      {"Ctrl+Page Up", key(Qt::Key_PageUp, Qt::ControlModifier), 1},
      {"Ctrl+Shift+Page Down: next only",
       key(Qt::Key_PageDown, Qt::ControlModifier | Qt::ShiftModifier), 2},
      {"End", key(Qt::Key_End), 3},
      {"Home", key(Qt::Key_Home), 1},
      {"Page Down", key(Qt::Key_PageDown), 2},
      // The page view has the focus: the window still sees its keys first.
      {"End in the page view", [&] { QTest::keyClick(w.QRPreview, Qt::Key_End); }, 3},
      {"Page Up in the page view", [&] { QTest::keyClick(w.QRPreview, Qt::Key_PageUp); }, 2},
  };
  for (const TStep& step : steps) {
    step.act();
    EXPECT_EQ(w.QRPreview->PageNumber(), step.page) << step.name;
    EXPECT_EQ(w.StatusPanel(1)->text(), QString("Page %1 of 3").arg(step.page)) << step.name;
  }

  struct TGoTo {
    const char* typed;
    bool cancel;
    int page;
  };
  const TGoTo boxes[] = {{"3", false, 3},   {"0", false, 1}, {"4", false, 1}, {"2", false, 2},
                         {"abc", false, 1}, {"3", false, 3}, {"1", true, 3}};
  TScriptedAnswerer answers;
  for (const TGoTo& box : boxes) {
    answers.Clear();
    answers.Push({box.cancel ? int(mrCancel) : int(mrOk), box.typed});
    const int before = w.QRPreview->PageNumber();
    w.ToolButton3->trigger();
    ASSERT_EQ(answers.Requests().size(), 1u);
    EXPECT_EQ(answers.Requests()[0].caption, "Select a page from 1 to 3");
    EXPECT_EQ(answers.Requests()[0].text, "Go to page >>");
    EXPECT_EQ(answers.Requests()[0].value, QString::number(before));
    EXPECT_EQ(w.QRPreview->PageNumber(), box.page) << box.typed << (box.cancel ? " cancelled" : "");
  }

  QTest::keyClick(&w, Qt::Key_Escape);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window_.isNull());
  EXPECT_TRUE(printer_.Cancelled());  // the framework was told the preview closed
}

TEST_F(TPreviewTest, ZoomModes) {
  TQRKVPreview& w = Open();
  TQRPreview& view = *w.QRPreview;
  const int margins = 2 * TQRPreview::kMargin;
  // A4 at the screen's resolution, worked out from the paper's millimetres.
  const int dpi = view.widget()->logicalDpiX();
  const int a4w = int(std::lround(210 / 25.4 * dpi)), a4h = int(std::lround(297 / 25.4 * dpi));
  EXPECT_EQ(view.PageSize100(), QSize(a4w, a4h));

  EXPECT_TRUE(w.ZoomToWidth->isChecked());
  const int width = view.Zoom();
  EXPECT_LE(view.widget()->width(), view.viewport()->width());
  EXPECT_GT((a4w * (width + 2)) / 100 + margins, view.viewport()->width());

  w.Zoom100->trigger();
  EXPECT_EQ(view.Zoom(), 100);
  EXPECT_EQ(view.widget()->size(), QSize(a4w + margins, a4h + margins));

  w.ZoomFit->trigger();
  QCoreApplication::processEvents();
  const int fit = view.Zoom();
  EXPECT_LT(fit, width);  // a portrait page fits by its height in a landscape window
  EXPECT_LE(view.widget()->width(), view.viewport()->width());
  EXPECT_LE(view.widget()->height(), view.viewport()->height());
  EXPECT_GT((a4h * (fit + 2)) / 100 + margins, view.viewport()->height());

  // Zoom modes follow the window's size; a fixed zoom does not.
  w.resize(1000, 900);
  QCoreApplication::processEvents();
  EXPECT_GT(view.Zoom(), fit);
  w.Zoom100->trigger();
  w.resize(700, 500);
  QCoreApplication::processEvents();
  EXPECT_EQ(view.Zoom(), 100);
}

TEST_F(TPreviewTest, PageImageShowsTheDrawingWhereThePaperPutsIt) {
  TQRKVPreview& w = Open();
  w.Zoom100->trigger();
  const QImage image = w.QRPreview->PageImage();
  const double px = w.QRPreview->widget()->logicalDpiX() / 25.4;  // pixels per mm
  auto at = [&](double xmm, double ymm) {
    return image.pixelColor(TQRPreview::kMargin + int(xmm * px),
                            TQRPreview::kMargin + int(ymm * px));
  };
  // The box from (20, 30) to (60, 50) mm: red well inside and just inside its corners, white
  // just outside each edge.
  for (auto [x, y] : {std::pair{40.0, 40.0}, {21.0, 31.0}, {59.0, 49.0}})
    EXPECT_EQ(at(x, y), QColor(Qt::red)) << x << "," << y;
  for (auto [x, y] : {std::pair{19.0, 40.0}, {61.0, 40.0}, {40.0, 29.0}, {40.0, 51.0}})
    EXPECT_EQ(at(x, y), QColor(Qt::white)) << x << "," << y;
  // The text line 100 mm down has dark pixels; the paper above it has none.
  auto darkIn = [&](double y0, double y1) {
    int dark = 0;
    for (int y = int(y0 * px); y < int(y1 * px); ++y)
      for (int x = int(20 * px); x < int(80 * px); ++x)
        if (qGray(image.pixel(TQRPreview::kMargin + x, TQRPreview::kMargin + y)) < 100) ++dark;
    return dark;
  };
  EXPECT_GT(darkIn(100, 106), 20);
  EXPECT_EQ(darkIn(80, 99), 0);

  // The second page has no box.
  w.ToolButton2->trigger();
  const QImage second = w.QRPreview->PageImage();
  EXPECT_EQ(
      second.pixelColor(TQRPreview::kMargin + int(40 * px), TQRPreview::kMargin + int(40 * px)),
      QColor(Qt::white));
}

TEST_F(TPreviewTest, ProgressPanel) {
  TQRKVPreview& w = Open();
  struct TCase {
    int percent;
    QString shown;
  };
  const TCase cases[] = {{0, ""}, {3, ""}, {5, "5%"}, {7, "5%"}, {40, "40%"}, {100, ""}};
  for (const TCase& c : cases) {
    w.QRPreviewProgressUpdate(c.percent);
    EXPECT_EQ(w.StatusPanel(0)->text(), c.shown) << c.percent;
  }
}

TEST_F(TPreviewTest, PrintsToTheFileItAsksFor) {
  auto device = std::make_shared<TQtPrinterDevice>();
  const fs::path out = dir_ / "printed.pdf";
  SetQRPrinterDevice(device);
  TScriptedAnswerer answers;
  answers.Push({mrOk, QStringLiteral("/to/a/file")});  // the set-up's choice: a file
  TQRKVPreview& w = Open();
  w.PrintSetup->trigger();
  ASSERT_TRUE(device->PrintsToFile());
  answers.Push({mrOk, QString::fromStdString(out.string())});
  w.Print->trigger();
  SetQRPrinterDevice(nullptr);
  // The file was asked for when printing, in the save dialog of "Save to PDF...".
  ASSERT_EQ(answers.Requests().size(), 2u);
  EXPECT_EQ(answers.Requests()[1].kind, TDialogRequest::Kind::SaveFile);
  EXPECT_EQ(answers.Requests()[1].value,
            QString::fromStdString((dir_ / "docs" / "Zephlin Print.pdf").string()));
  // Printing ran to the end; the timer gives the button back on its next tick.
  EXPECT_FALSE(w.Print->isEnabled());
  EXPECT_TRUE(w.DoneTimer()->isActive());
  w.DoneTimerTimer();
  EXPECT_TRUE(w.Print->isEnabled());
  EXPECT_FALSE(w.DoneTimer()->isActive());

  ASSERT_TRUE(fs::exists(out));
  const std::string info = RunTool("pdfinfo '" + out.string() + "'").out;
  EXPECT_NE(info.find("Pages:           3"), std::string::npos) << info;
  EXPECT_NE(info.find("(A4)"), std::string::npos) << info;
  // Text stays text.
  EXPECT_NE(RunTool("pdftotext -f 3 -l 3 '" + out.string() + "' -").out.find("Charlie page"),
            std::string::npos);
  CheckRenderedPage(out, 1, true);
  CheckRenderedPage(out, 3, false);
}

TEST_F(TPreviewTest, PrintingWithoutAPrinterSaysSo) {
  TScriptedAnswerer answers;
  SetQRPrinterDevice(nullptr);
  TQRKVPreview& w = Open();
  w.Print->trigger();
  ASSERT_EQ(answers.Requests().size(), 1u);
  EXPECT_EQ(answers.Requests()[0].type, TMsgDlgType::mtError);
  EXPECT_EQ(answers.Requests()[0].text, "There is no printer installed.");
  w.DoneTimerTimer();
  EXPECT_TRUE(w.Print->isEnabled());
}

// A report's own preview size (500 by 500) would show a sliver of a page at the screen's corner:
// the window takes its screen's work area, centred.
TEST_F(TPreviewTest, OpensOnTheWholeWorkAreaCentred) {
  TQuickRep report;
  ASSERT_EQ(report.PreviewWidth, 500);
  std::unique_ptr<TQRKVPreview> w(TQRKVPreview::CreatePreview(nullptr, report.QRPrinter()));
  w->setAttribute(Qt::WA_DeleteOnClose, false);
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_EQ(w->size(), area.size());
  EXPECT_LE((w->geometry().center() - area.center()).manhattanLength(), 2);  // halves rounded
}

// The save dialog never starts in whatever folder the program was started from: without a
// documents folder, or when the last export's folder is gone, it starts in the home folder.
TEST_F(TPreviewTest, SaveDialogFolderFallsBackToHome) {
  const char* oldHome = std::getenv("HOME");
  const std::string savedHome = oldHome ? oldHome : "";
  setenv("HOME", dir_.c_str(), 1);
  fs::create_directories(dir_ / "exports");
  const struct {
    std::string last;
    bool documents;
    fs::path folder;
  } cases[] = {
      {"", true, dir_ / "docs"},
      {"", false, dir_},
      {(dir_ / "exports" / "a.pdf").string(), false, dir_ / "exports"},
      {(dir_ / "gone" / "a.pdf").string(), true, dir_},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.last + (c.documents ? " with documents" : " without documents"));
    if (c.documents)
      fs::create_directories(dir_ / "docs");
    else
      fs::remove_all(dir_ / "docs");
    EXPECT_EQ(GetExportFolder(c.last), c.folder.string());
  }
  setenv("HOME", savedHome.c_str(), 1);
}

TEST_F(TPreviewTest, RememberedPathIsKeptWholeAndAFailedStoreIsReported) {
  // A path far longer than the old 260-byte limit comes back whole, so the dialog opens in the
  // folder it names.
  const fs::path deep = dir_ / std::string(120, 'a') / std::string(120, 'b') / std::string(60, 'c');
  fs::create_directories(deep);
  const std::string last = (deep / "last.pdf").string();
  ASSERT_GT(last.size(), 300u);
  ASSERT_TRUE(WriteLastExportPdf(last));
  EXPECT_EQ(ReadLastExportPdf(), last);
  EXPECT_EQ(GetExportFolder(ReadLastExportPdf()), deep.string());

  // A configuration folder that cannot hold the hive: the store says it failed.
  const std::string config = (dir_ / "config").string();
  const fs::path blocked = dir_ / "blocked";
  std::ofstream(blocked) << "a file where the configuration folder should be";
  setenv("XDG_CONFIG_HOME", blocked.c_str(), 1);
  EXPECT_FALSE(WriteLastExportPdf(last));
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
}

TEST_F(TPreviewTest, PdfButtonOnlyForTheNextWindow) {
  TQRKVPreview& first = Open(true);
  EXPECT_TRUE(first.PDFButton->isVisible());
  EXPECT_TRUE(first.ToolBar1->actions().contains(first.PDFButton));
  std::unique_ptr<TQRKVPreview> second(TQRKVPreview::CreatePreview(nullptr, printer_));
  second->show();
  EXPECT_FALSE(second->PDFButton->isVisible());
  EXPECT_FALSE(second->ToolButton5->isVisible());
  EXPECT_FALSE(second->ToolBar1->actions().contains(second->PDFButton));
  second->setAttribute(Qt::WA_DeleteOnClose, false);
}

TEST_F(TPreviewTest, SaveToPdf) {
  TQRKVPreview& w = Open(true);
  ASSERT_TRUE(w.PDFButton->isEnabled());
  TScriptedAnswerer answers;
  const fs::path out = dir_ / "chosen" / "export.pdf";
  fs::create_directories(out.parent_path());
  answers.Push({mrOk, QString::fromStdString(out.string())});
  w.PDFButton->trigger();

  // The first export proposes the documents folder and the name without ':' and '?'.
  ASSERT_GE(answers.Requests().size(), 1u);
  const TDialogRequest& dialog = answers.Requests()[0];
  EXPECT_EQ(dialog.kind, TDialogRequest::Kind::SaveFile);
  EXPECT_EQ(dialog.value.toStdString(), (dir_ / "docs" / "Grade 8 Maths - Fractions.pdf").string());
  EXPECT_NE(dialog.filter.indexOf("*.pdf"), -1);
  EXPECT_EQ(answers.Requests().size(), 1u);  // no error shown
  EXPECT_TRUE(w.PDFButton->isEnabled());

  ASSERT_TRUE(fs::exists(out));
  // Nothing else was left beside the file.
  EXPECT_EQ(std::distance(fs::directory_iterator(out.parent_path()), fs::directory_iterator{}), 1);
  EXPECT_EQ(RunTool("qpdf --check '" + out.string() + "'").status, 0)
      << RunTool("qpdf --check '" + out.string() + "'").out;
  const std::string info = RunTool("pdfinfo '" + out.string() + "'").out;
  EXPECT_NE(info.find("Pages:           3"), std::string::npos) << info;
  // Each page the paper's size: 210 x 297 mm is 794 x 1123 pixels at 96 dpi, whole points
  // 596 x 842 (poppler names it A4).
  EXPECT_NE(info.find("Page size:       596 x 842 pts (A4)"), std::string::npos) << info;
  // The drawing where the paper's millimetres put it, though pages are recorded at 254 dpi.
  CheckRenderedPage(out, 1, true);
  CheckRenderedPage(out, 2, false);
  const std::string text = RunTool("pdftotext '" + out.string() + "' -").out;
  const size_t a = text.find("Alpha page"), b = text.find("Bravo page"),
               c = text.find("Charlie page");
  ASSERT_NE(a, std::string::npos) << text;
  ASSERT_NE(b, std::string::npos) << text;
  ASSERT_NE(c, std::string::npos) << text;
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_EQ(ReadLastExportPdf(), out.string());

  // The next export starts in that folder; a name typed without extension gets ".pdf".
  answers.Clear();
  answers.Push({mrOk, QString::fromStdString((dir_ / "chosen" / "second").string())});
  w.PDFButton->trigger();
  EXPECT_EQ(answers.Requests()[0].value.toStdString(),
            (dir_ / "chosen" / "Grade 8 Maths - Fractions.pdf").string());
  EXPECT_TRUE(fs::exists(dir_ / "chosen" / "second.pdf"));

  // Cancelled: nothing written, nothing remembered.
  answers.Clear();
  answers.Push({mrCancel, QString()});
  w.PDFButton->trigger();
  EXPECT_EQ(ReadLastExportPdf(), (dir_ / "chosen" / "second.pdf").string());
}

// The saved file opens in the desktop's viewer through xdg-open, and a viewer that cannot open
// it is told, the file staying saved: xdg-open missing (xdg-utils not installed), failing for
// want of a program for PDF files (status 3), or opening it (it is handed the file's path). A
// stand-in xdg-open on PATH stands for each, so no viewer starts.
TEST_F(TPreviewTest, TheSavedFileOpensOrTheTeacherIsTold) {
  struct TCase {
    const char* name;
    const char* script;  // the stand-in's body; null: no xdg-open on PATH
    const char* told;    // the message's end; null: none
  } cases[] = {
      {"not installed", nullptr, "xdg-open (the package xdg-utils) is not installed."},
      {"no program for PDF files", "exit 3",
       "no program to open PDF files was found (xdg-open ended with status 3)."},
      {"opened", "printf '%s' \"$1\" > \"$0.opened\"", nullptr},
  };
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  unsetenv("ZP_NO_AUTOLAUNCH");
  TQRKVPreview& w = Open(true);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path bin = dir_ / "bin" / c.name;
    fs::create_directories(bin);
    if (c.script) {
      std::ofstream(bin / "xdg-open") << "#!/bin/sh\n" << c.script << "\n";
      fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    }
    // The stand-in alone: the system's own xdg-open, if there is one, is not on PATH.
    setenv("PATH", bin.c_str(), 1);
    const fs::path out = dir_ / (std::string(c.name) + ".pdf");
    TScriptedAnswerer answers;
    answers.Push({mrOk, QString::fromStdString(out.string())});
    bool ended = false;
    w.PDFButton->trigger();
    setenv("PATH", oldPath.c_str(), 1);
    EXPECT_TRUE(fs::exists(out)) << "the file is saved whatever the viewer does";
    if (c.script) {
      // xdg-open's end comes through the window's event loop.
      const QList<TViewerLaunch*> launches =
          QCoreApplication::instance()->findChildren<TViewerLaunch*>();
      ASSERT_FALSE(launches.isEmpty()) << "xdg-open was not started";
      TViewerLaunch* launch = launches.back();
      QObject::connect(launch, &TViewerLaunch::Ended, [&] { ended = true; });
      EXPECT_TRUE(QTest::qWaitFor([&] { return ended; }, 10000)) << "xdg-open never ended";
    }
    if (c.told) {
      ASSERT_EQ(answers.Requests().size(), 2u);
      const TDialogRequest& r = answers.Requests()[1];
      EXPECT_EQ(r.type, TMsgDlgType::mtWarning);
      EXPECT_EQ(r.text, QString::fromStdString("The PDF file was saved as \"" + out.string() +
                                               "\", but it could not be opened: ") +
                            c.told);
    } else {
      EXPECT_EQ(answers.Requests().size(), 1u) << answers.Requests().back().text.toStdString();
      std::ifstream opened(bin / "xdg-open.opened");
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(opened), {}), out.string());
    }
  }
  setenv("ZP_NO_AUTOLAUNCH", "1", 1);
}

// Pages of their own paper: A4 portrait, A4 landscape and A5, each drawn with a line of text.
void RecordMixedPages(TQRPrinter& printer) {
  struct TPaper {
    int w, h;  // mm
  };
  auto papers = std::make_shared<std::vector<TPaper>>(
      std::vector<TPaper>{{210, 297}, {297, 210}, {148, 210}});
  auto made = std::make_shared<size_t>(0);
  printer.Resolution = 254;
  printer.PageFactory = [papers, made](const TDeviceInfo& device, const TRect&) {
    const TPaper paper = (*papers)[(*made)++ % papers->size()];
    TDeviceInfo own = device;
    own.widthPx = paper.w * 10;
    own.heightPx = paper.h * 10;
    return MakeEmfPageRecorder(own, TRect{0, 0, paper.w * 100 - 1, paper.h * 100 - 1});
  };
  printer.BeginDoc(210, 297);
  for (int i = 0; i < 3; ++i) {
    printer.NewPage();
    printer.Canvas().TextOut(200, 200, kPageTexts[i]);
  }
  printer.EndDoc();
}

std::vector<std::string> PageSizes(const fs::path& pdf) {
  std::vector<std::string> sizes;
  std::istringstream info(RunTool("pdfinfo -f 1 -l 3 '" + pdf.string() + "'").out);
  for (std::string line; std::getline(info, line);)
    if (line.rfind("Page    ", 0) == 0 && line.find("size:") != std::string::npos) {
      const size_t colon = line.find("size:") + 5;
      const size_t pts = line.find(" pts", colon);
      sizes.push_back(line.substr(line.find_first_not_of(' ', colon),
                                  pts - line.find_first_not_of(' ', colon)));
    }
  return sizes;
}

TEST_F(TPreviewTest, PagesOfDifferentSizesKeepThem) {
  TQRPrinter mixed;
  RecordMixedPages(mixed);
  ASSERT_EQ(mixed.PageCount(), 3);

  // Export: each PDF page the metafile's paper at 96 pixels per inch in whole points
  // (210 mm = 794 px = 596 pt, 297 mm = 1123 px = 842 pt, 148 mm = 559 px = 419 pt).
  const fs::path out = dir_ / "mixed.pdf";
  std::vector<std::string> launched;
  TPDFDocument document;
  document.SetFileName(out.string());
  document.AutoLaunch = true;
  document.Launcher = [&launched](const std::string& path) { launched.push_back(path); };
  ExportReportToPdf(document, &mixed);
  EXPECT_EQ(PageSizes(out), (std::vector<std::string>{"596 x 842", "842 x 596", "419 x 596"}));
  EXPECT_EQ(launched, std::vector<std::string>{out.string()});  // the file, not a partial one
  EXPECT_EQ(RunTool("qpdf --check '" + out.string() + "'").status, 0);
  EXPECT_NE(RunTool("pdftotext -f 3 -l 3 '" + out.string() + "' -").out.find("Charlie page"),
            std::string::npos);

  // Printing prints that same document: each page on its own paper.
  auto device = std::make_shared<TQtPrinterDevice>();
  const fs::path printed = dir_ / "printed-mixed.pdf";
  TScriptedAnswerer answers;
  answers.Push({mrOk, QStringLiteral("/to/a/file")});
  answers.Push({mrOk, QString::fromStdString(printed.string())});
  ASSERT_TRUE(device->Setup(mixed.PageCount()));
  device->PrintPages(mixed);
  EXPECT_EQ(PageSizes(printed), (std::vector<std::string>{"596 x 842", "842 x 596", "419 x 596"}));
}

TEST_F(TPreviewTest, FailedExportKeepsTheEarlierFile) {
  // A page whose bytes are no metafile makes the export fail after the first page.
  TQRPrinter broken;
  broken.Resolution = 254;
  auto made = std::make_shared<int>(0);
  broken.PageFactory = [made](const TDeviceInfo& device, const TRect& frame) {
    struct TBadPage : TQRPageRecorder {
      std::unique_ptr<TQRPageRecorder> real;
      bool bad;
      TCanvas& Canvas() override { return real->Canvas(); }
      std::string Finish() override { return bad ? std::string("not a page") : real->Finish(); }
    };
    auto page = std::make_unique<TBadPage>();
    page->real = MakeEmfPageRecorder(device, frame);
    page->bad = ++*made % 2 == 0;
    return page;
  };
  broken.BeginDoc(210, 297);
  broken.NewPage();
  broken.NewPage();
  broken.EndDoc();

  const fs::path out = dir_ / "kept.pdf";
  std::ofstream(out) << "earlier export";
  TPDFDocument document;
  document.SetFileName(out.string());
  EXPECT_THROW(ExportReportToPdf(document, &broken), std::exception);
  EXPECT_EQ(ReadFile(out), "earlier export");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator{}), 3)
      << "config, docs, kept.pdf and nothing else";

  // Through the window the failure is reported and the button comes back.
  EnablePdfExport("x");
  TScriptedAnswerer answers;
  answers.Push({mrOk, QString::fromStdString(out.string())});
  std::unique_ptr<TQRKVPreview> w(TQRKVPreview::CreatePreview(nullptr, broken));
  w->setAttribute(Qt::WA_DeleteOnClose, false);
  w->PDFButton->trigger();
  ASSERT_EQ(answers.Requests().size(), 2u);
  EXPECT_EQ(answers.Requests()[1].type, TMsgDlgType::mtError);
  EXPECT_TRUE(w->PDFButton->isEnabled());
  EXPECT_EQ(ReadFile(out), "earlier export");
}

// The files an export leaves in the folder whose names show a temporary.
static std::vector<std::string> Temporaries(const fs::path& dir) {
  std::vector<std::string> found;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().find(".tmp") != std::string::npos)
      found.push_back(e.path().filename().string());
  return found;
}

// Targets that are not a plain file, a temporary left by a killed export, and a full disk: a
// pipe is refused and stays, a link keeps pointing at the file that now holds the export,
// stale temporaries go, and a failed write names the file the user chose.
TEST_F(TPreviewTest, ExportTargetsAndFailuresLeaveNothingBehind) {
  TQRPrinter mixed;
  RecordMixedPages(mixed);
  auto exportTo = [&](const fs::path& path) {
    TPDFDocument document;
    document.SetFileName(path.string());
    ExportReportToPdf(document, &mixed);
  };
  auto errorOf = [&](const fs::path& path) -> std::string {
    try {
      exportTo(path);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "(no exception)";
  };

  const fs::path pipe = dir_ / "pipe.pdf";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const std::string refused = errorOf(pipe);
  EXPECT_NE(refused.find(pipe.string()), std::string::npos) << refused;
  EXPECT_NE(refused.find("not a regular file"), std::string::npos) << refused;
  EXPECT_EQ(fs::symlink_status(pipe).type(), fs::file_type::fifo);

  const fs::path real = dir_ / "real.pdf", link = dir_ / "link.pdf";
  std::ofstream(real) << "earlier export";
  fs::create_symlink("real.pdf", link);
  exportTo(link);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadFile(real).substr(0, 5), "%PDF-");
  EXPECT_EQ(RunTool("qpdf --check '" + real.string() + "'").status, 0);

  // What a killed export leaves: a temporary no writer holds.
  const fs::path stale = dir_ / "again.pdf.tmpK1ll3d";
  std::ofstream(stale) << "half a file";
  exportTo(dir_ / "again.pdf");
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_EQ(RunTool("qpdf --check '" + (dir_ / "again.pdf").string() + "'").status, 0);

  // Names up to the file system's limit of 255 bytes: the temporary beside them takes a shorter
  // name, also when the cut falls inside a character of several bytes.
  for (size_t length = 246; length <= 255; ++length) {
    SCOPED_TRACE("name of " + std::to_string(length) + " bytes");
    std::string name = std::string(length - 4, 'n') + ".pdf";
    // "é" (two bytes) where a cut at 245 bytes would split it.
    if (length >= 250 && length % 2 == 0)
      name = std::string(244, 'n') + "\xc3\xa9" + std::string(length - 250, 'n') + ".pdf";
    ASSERT_EQ(name.size(), length);
    const fs::path target = dir_ / "long" / name;
    fs::create_directories(target.parent_path());
    // What a killed export of this name left: its temporary, named from the name's first
    // characters that fit.
    const size_t stem = name[245] == '\xa9' ? 244 : 245;
    std::ofstream(dir_ / "long" / (name.substr(0, stem) + ".tmpAbCdEf")) << "stale";
    exportTo(target);
    EXPECT_EQ(RunTool("qpdf --check '" + target.string() + "'").status, 0);
    fs::remove(target);
  }
  EXPECT_EQ(Temporaries(dir_ / "long"), std::vector<std::string>{});

  // A disk that fills up half-way, as a file size limit makes it.
  const fs::path full = dir_ / "full.pdf";
  std::ofstream(full) << "earlier export";
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  auto oldSignal = signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 2048;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::string failed = errorOf(full);
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldSignal);
  EXPECT_NE(failed.find(full.string()), std::string::npos) << failed;
  EXPECT_EQ(failed.find(full.string() + "."), std::string::npos)
      << "a temporary's name: " << failed;
  EXPECT_EQ(ReadFile(full), "earlier export");
  EXPECT_EQ(Temporaries(dir_), std::vector<std::string>{});
}

TEST_F(TPreviewTest, RegisteredPreviewShowsAReportUntilClosed) {
  RegisterKVPreview();
  bool printEnabled = false;
  QString caption;
  {
    TQuickRep report;
    report.QRPrinter().Title = "Register test";
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* preview = qobject_cast<TQRKVPreview*>(top);
            preview && preview->Printer() == &report.QRPrinter() &&
            report.QRPrinter().Status() == mpFinished) {
          printEnabled = preview->Print->isEnabled();
          caption = preview->windowTitle();
          preview->close();
        }
    });
    poll.start();
    report.Preview();
    EXPECT_EQ(report.QRPrinter().PageCount(), 1);
  }
  // The closed window goes after the report and its printer: it must not touch them.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(printEnabled);
  EXPECT_EQ(caption, "Register test");
  RegisterPreviewClass(nullptr);
  SetQRPrinterDevice(nullptr);
}

TEST_F(TPreviewTest, PreviewFromAModalDialogTakesInput) {
  RegisterKVPreview();
  QDialog options;
  options.setWindowModality(Qt::ApplicationModal);
  options.show();
  ASSERT_EQ(QApplication::activeModalWidget(), &options);
  bool usable = false;
  {
    TQuickRep report;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* preview = qobject_cast<TQRKVPreview*>(top);
            preview && preview->Printer() == &report.QRPrinter() && preview->isVisible()) {
          // A window the modal dialog blocks would get no clicks and no keys.
          usable =
              !QApplication::activeModalWidget() || QApplication::activeModalWidget() == preview;
          preview->close();
        }
    });
    poll.start();
    report.Preview();
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(usable) << "the preview is blocked by the dialog that opened it";
  RegisterPreviewClass(nullptr);
  SetQRPrinterDevice(nullptr);
}

}  // namespace
