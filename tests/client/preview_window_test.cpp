// The preview window as a user meets it: laid over the screen's work area by its frame under a
// real window manager, its title as the printout's typed title, and "Save to PDF..." through the
// real save dialog, which asks before replacing a file whether or not ".pdf" was typed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "Dialogs.h"
#include "PdfExport.h"
#include "PreviewPages.h"
#include "QRCustPreview.h"
#include "QuickRpt.h"
#include "ToolOutput.h"

namespace fs = std::filesystem;

namespace {

// Answers the real modal windows that come up while an action runs, one handler per window
// in the order they appear (a nested one, like the overwrite question inside the save dialog,
// included). A handler runs from a timer of its own, so that a window it opens can be answered
// meanwhile. No scripted answerer stands in front.
class TModalDriver {
 public:
  using THandler = std::function<void(QWidget*)>;
  void Then(THandler handler) { handlers_.push_back(std::move(handler)); }
  // Runs action; false when a handler was left over.
  bool Run(const std::function<void()>& action) {
    TDialogAnswerer* answerer = Dialogs::SetAnswerer(nullptr);
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal || !modal->isVisible() || handlers_.empty() || modal == answered_) return;
      answered_ = modal;
      QTimer::singleShot(0, modal,
                         [this, modal, handler = std::move(handlers_.front())] { handler(modal); });
      handlers_.pop_front();
    });
    poll.start();
    action();
    poll.stop();
    Dialogs::SetAnswerer(answerer);
    return handlers_.empty();
  }
  // The window answered last may be answered again (it comes back after a nested question).
  void Forget() { answered_ = nullptr; }

 private:
  std::deque<THandler> handlers_;
  QPointer<QWidget> answered_;
};

class PreviewWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zp_previewwin_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    fs::create_directories(dir_ / "config");
    setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    setenv("ZP_NO_AUTOLAUNCH", "1", 1);
    RecordPages(printer_);
  }
  void TearDown() override {
    unsetenv("XDG_CONFIG_HOME");
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
  TQRPrinter printer_;
};

}  // namespace

TEST_F(PreviewWindow, SaveDialogAsksBeforeReplacingWithOrWithoutExtension) {
  const fs::path folder = dir_ / "exports";
  fs::create_directories(folder);
  // The dialog starts in the folder of the last export.
  ASSERT_TRUE(WriteLastExportPdf((folder / "last.pdf").string()));
  struct TCase {
    const char* typed;
    bool exists;   // "report.pdf" is there before
    bool replace;  // the answer to the overwrite question
    const char* written;
  } cases[] = {
      {"report", true, false, nullptr},
      {"report.pdf", true, false, nullptr},
      {"report", true, true, "report.pdf"},
      {"fresh", false, false, "fresh.pdf"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + (c.replace ? ", replace" : ", keep"));
    fs::remove_all(folder);
    fs::create_directories(folder);
    ASSERT_TRUE(WriteLastExportPdf((folder / "last.pdf").string()));
    if (c.exists) std::ofstream(folder / "report.pdf") << "the earlier report";
    EnablePdfExport("Grade 8 - Test");
    std::unique_ptr<TQRKVPreview> w(TQRKVPreview::CreatePreview(nullptr, printer_));
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    w->show();

    QStringList questions;
    TModalDriver driver;
    driver.Then([&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      ASSERT_NE(dialog, nullptr) << modal->metaObject()->className();
      EXPECT_EQ(dialog->windowTitle(), "Save to PDF");
      auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      ASSERT_NE(name, nullptr);
      name->setText(QString::fromUtf8(c.typed));
      QTest::keyClick(name, Qt::Key_Return);
    });
    if (c.exists) {
      driver.Then([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr) << modal->metaObject()->className();
        questions << box->text();
        driver.Forget();
        box->button(c.replace ? QMessageBox::Yes : QMessageBox::No)->click();
      });
      // Kept: the dialog is still up for another name; the teacher cancels it.
      if (!c.replace)
        driver.Then([](QWidget* modal) {
          ASSERT_NE(qobject_cast<QFileDialog*>(modal), nullptr);
          static_cast<QDialog*>(modal)->reject();
        });
    }
    EXPECT_TRUE(driver.Run([&] { w->PDFButtonClick(); })) << "a window never came";

    if (c.exists) {
      ASSERT_EQ(questions.size(), 1);
      EXPECT_TRUE(questions[0].startsWith("report.pdf already exists"))
          << questions[0].toStdString();
    }
    if (!c.written) {
      EXPECT_EQ(ReadFile(folder / "report.pdf"), "the earlier report");
      EXPECT_FALSE(fs::exists(folder / "report"));
    } else {
      EXPECT_EQ(ReadFile(folder / c.written).rfind("%PDF-", 0), 0u);
      const std::string text = RunTool("pdftotext '" + (folder / c.written).string() + "' -").out;
      EXPECT_NE(text.find("Charlie page"), std::string::npos) << text;
    }
  }
}

// A dialog that hands a name back without extension (as the scripted one does) still gets the
// question before the file with ".pdf" added is replaced; "No" shows the dialog again.
TEST_F(PreviewWindow, NameWithoutExtensionIsCheckedAgainAfterAddingIt) {
  const fs::path folder = dir_ / "exports";
  fs::create_directories(folder);
  std::ofstream(folder / "report.pdf") << "the earlier report";
  TScriptedAnswerer answers;
  answers.Push({mrOk, QString::fromStdString((folder / "report").string())});
  answers.Push({mrNo, {}});
  answers.Push({mrCancel, {}});
  EXPECT_EQ(GetPdfExportFileName(nullptr, "x"), "");
  ASSERT_EQ(answers.Requests().size(), 3u);
  EXPECT_EQ(answers.Requests()[0].suffix, "pdf");
  EXPECT_EQ(answers.Requests()[1].kind, TDialogRequest::Kind::Message);
  EXPECT_EQ(answers.Requests()[1].text, "report.pdf already exists.\nDo you want to replace it?");
  EXPECT_EQ(answers.Requests()[1].buttons, unsigned(mbYes | mbNo));
  EXPECT_EQ(answers.Requests()[2].kind, TDialogRequest::Kind::SaveFile);
  EXPECT_EQ(ReadFile(folder / "report.pdf"), "the earlier report");

  answers.Clear();
  answers.Push({mrOk, QString::fromStdString((folder / "report").string())});
  answers.Push({mrYes, {}});
  EXPECT_EQ(GetPdfExportFileName(nullptr, "x"), (folder / "report.pdf").string());
  EXPECT_EQ(answers.Requests().size(), 2u);
}

// The printout's typed title is the window's title, whatever its script.
TEST_F(PreviewWindow, TitleAsTyped) {
  const std::string title =
      "\xce\x94\xce\xbf\xce\xba\xce\xb9\xce\xbc\xce\xb1\xcf\x83\xce\xaf\xce\xb1 "
      "\xc5\x89 \xf0\x9f\x98\x80";
  printer_.Title = title;
  std::unique_ptr<TQRKVPreview> w(TQRKVPreview::CreatePreview(nullptr, printer_));
  w->setAttribute(Qt::WA_DeleteOnClose, false);
  EXPECT_EQ(w->windowTitle().toStdString(), title);
}

namespace {

// The tools a window test under a window manager needs; the first one missing, or empty.
std::string MissingWindowManagerTool() {
  for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/openbox", "/usr/bin/xprop"})
    if (access(tool, X_OK) != 0) return tool;
  return {};
}

// Runs the preview probe (with its argument) on a private X server under openbox.
TToolResult RunFrameProbe(const std::string& argument, const std::string& environment = "") {
  const std::string probe = std::string(ZP_BINARY_DIR) + "/tests/zp_preview_frame_probe";
  const std::string xvfb = std::string(ZP_SOURCE_DIR) + "/tests/common/with-xvfb.sh";
  const std::string wm = std::string(ZP_SOURCE_DIR) + "/tests/common/with-openbox.sh";
  if (access(probe.c_str(), X_OK) != 0) return {127, "no probe at " + probe};
  return RunTool(environment + "'" + xvfb + "' '" + wm + "' env QT_QPA_PLATFORM=xcb '" + probe +
                 "' " + argument + " 2>&1");
}

}  // namespace

// Under a window manager the whole window, title bar and frame included, lies on the work area
// (the screen less a panel strip), and so does its status bar, at three screen sizes.
TEST(PreviewFrame, FillsTheWorkAreaByItsFrameUnderAWindowManager) {
  if (const std::string missing = MissingWindowManagerTool(); !missing.empty())
    GTEST_SKIP() << missing << " is not installed";
  const QSize screens[] = {{1024, 768}, {1600, 1000}, {1920, 1080}};
  for (const QSize& screen : screens) {
    SCOPED_TRACE(std::to_string(screen.width()) + "x" + std::to_string(screen.height()));
    const TToolResult run = RunFrameProbe(
        "", "ZP_XVFB_SCREEN=" + std::to_string(screen.width()) + "x" +
                std::to_string(screen.height()) + "x24 ");
    ASSERT_EQ(run.status, 0) << run.out;
    std::map<std::string, QRect> shown;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      std::string what;
      int x, y, w, h;
      if (words >> what >> x >> y >> w >> h) shown[what] = QRect(x, y, w, h);
    }
    ASSERT_EQ(shown.size(), 3u) << run.out;
    const QRect area = shown["area"], frame = shown["frame"], status = shown["status"];
    EXPECT_EQ(area, QRect(0, 0, screen.width(), screen.height() - 32)) << run.out;
    EXPECT_EQ(frame, area) << run.out;
    EXPECT_TRUE(area.contains(status)) << run.out;
    EXPECT_GT(status.height(), 10) << run.out;
  }
}

// The go-to-page box names the page range in its caption: under a window manager the title bar
// shows it whole, as much of it as the same caption draws on a window wide enough for any title.
TEST(PreviewFrame, TheGoToPageBoxShowsItsWholeCaptionUnderAWindowManager) {
  if (const std::string missing = MissingWindowManagerTool(); !missing.empty())
    GTEST_SKIP() << missing << " is not installed";
  const TToolResult run = RunFrameProbe("goto");
  ASSERT_EQ(run.status, 0) << run.out;
  int onBox = -1, onWide = -1;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("caption ", 0) == 0) std::istringstream(line.substr(8)) >> onBox >> onWide;
  ASSERT_GT(onWide, 100) << "the caption was not seen on the wide window: " << run.out;
  EXPECT_EQ(onBox, onWide) << "the box's title bar cuts its caption: " << run.out;
}
