// The start-up sequence: each step that fails shows its own message and caption, ends start-up
// with a non-zero status, runs no later step and leaves no splash behind.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <functional>

#include "Cursors.h"
#include "Dialogs.h"
#include "Exception.h"
#include "Images.h"
#include "KVZPrint.h"
#include "ZephlinMainForm.h"
#include "ZephlinStaffSplash.h"

namespace {

// Records the steps start-up asks for and what was on screen when each ran.
class TRecordingHost : public TStartupHost {
 public:
  std::vector<std::string> steps;
  std::string failAt;  // the step that fails
  bool throwInstead = false;
  int version = kRequiredDatabaseVersion;
  int freed = 0;
  std::vector<QString> splashTexts;  // the splash's text when each step ran
  bool mainShownAtVersion = false;

  bool CheckScreenResolution() override { return Step("screen"); }
  void CheckClientLoaded() override {
    if (!Step("client")) throw Exception("Firebird client library not found.");
  }
  bool LoadRegistrySettings() override { return Step("registry"); }
  void RegisterPreviewClass() override { Step("preview"); }
  bool CheckSystemRequirements(std::string& message) override {
    if (Step("system")) return true;
    message = "DirectX version 5 or higher is required.";
    return false;
  }
  bool CreateDataModule() override { return Step("connect"); }
  int GetDatabaseVersion() override {
    mainShownAtVersion = frmMainKVZForm && frmMainKVZForm->isVisible();
    return Step("version") ? version : 0;
  }
  void LoadLanguages() override {
    if (!Step("languages")) throw Exception("Table unknown LANGUAGES");
  }
  void FreeDataModule() override { ++freed; }

 private:
  bool Step(const std::string& name) {
    steps.push_back(name);
    splashTexts.push_back(frmZepStaffSplash ? frmZepStaffSplash->lblMessage->text() : QString());
    if (name != failAt) return true;
    if (throwInstead) throw Exception("failed: " + name);
    return false;
  }
};

// Notes whether the stay-on-top splash was on screen when each message box was asked for: a box
// opened under it would have its middle covered.
class TSplashWatch : public TScriptedAnswerer {
 public:
  std::vector<bool> splashShown;
  TDialogAnswer Answer(const TDialogRequest& request) override {
    splashShown.push_back(frmZepStaffSplash && frmZepStaffSplash->isVisible());
    return TScriptedAnswerer::Answer(request);
  }
};

bool SplashOnScreen() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (dynamic_cast<TfrmZepStaffSplash*>(w)) return true;
  return false;
}

const std::vector<std::string> kAllSteps = {"screen", "client",  "registry", "preview",
                                            "system", "connect", "version",  "languages"};

}  // namespace

TEST(Startup, EveryStepPassesAndTheMainWindowShows) {
  TScriptedAnswerer answers;
  TRecordingHost host;
  {
    TKVZProgram program(host);
    ASSERT_EQ(program.Run(false), 0);
    EXPECT_EQ(host.steps, kAllSteps);
    EXPECT_TRUE(answers.Requests().empty());
    EXPECT_FALSE(SplashOnScreen());
    EXPECT_EQ(frmZepStaffSplash, nullptr);
    ASSERT_NE(program.MainForm(), nullptr);
    EXPECT_TRUE(program.MainForm()->isVisible());
    EXPECT_EQ(QApplication::applicationDisplayName(), "Zephlin Print");
    EXPECT_EQ(program.MainForm()->windowTitle(), "Zephlin Print");
    ASSERT_NE(frmImages, nullptr);
    EXPECT_FALSE(frmImages->Paper().isNull());
    EXPECT_TRUE(Cursors::HasScreenCursor(Cursors::crDraggable));
    EXPECT_TRUE(Cursors::HasScreenCursor(Cursors::crDragging));
    // The splash carried its progress texts while the slow steps ran.
    EXPECT_EQ(host.splashTexts[4], "Initialising...");  // system
    EXPECT_EQ(host.splashTexts[5], "Connecting...");    // connect
    EXPECT_EQ(host.splashTexts[6], "Connecting...");    // version
    EXPECT_EQ(host.splashTexts[7], "Loading...");       // languages
    EXPECT_FALSE(host.mainShownAtVersion);
  }
  EXPECT_EQ(host.freed, 1);  // the data module goes with the program
  EXPECT_EQ(frmMainKVZForm, nullptr);
  EXPECT_EQ(frmImages, nullptr);
}

TEST(Startup, FailingStepsTable) {
  struct Case {
    std::string failAt;
    bool throwInstead;
    int version;
    int status;
    const char* caption;  // nullptr: no message from start-up itself
    const char* text;
    int freed;  // how often the data module was freed
  } cases[] = {
      {"screen", false, 262, sfScreen, nullptr, nullptr, 0},
      {"client", false, 262, sfClientLibrary, "Zephlin Print", "Firebird client library not found.",
       0},
      {"registry", false, 262, sfSettings, "ERROR",
       "Error reading configuration information. Please re-install.", 0},
      {"system", false, 262, sfSystem, "Zephlin Print", "DirectX version 5 or higher is required.",
       0},
      {"connect", false, 262, sfConnection, nullptr, nullptr, 0},
      {"version", false, 261, sfDatabaseVersion, "Zephlin Print",
       "The database version doesn't match the one required for this version of the "
       "program.\nPlease run the server installer again.",
       1},
      {"version", false, 263, sfDatabaseVersion, "Zephlin Print",
       "The database version doesn't match the one required for this version of the "
       "program.\nPlease run the server installer again.",
       1},
      // An unreadable version is 0 and fails the same way.
      {"version", false, 0, sfDatabaseVersion, "Zephlin Print",
       "The database version doesn't match the one required for this version of the "
       "program.\nPlease run the server installer again.",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failAt + " " + std::to_string(c.version));
    // The application title is set by the start-up itself; a failure before that still
    // captions the exception box with the program's name.
    QApplication::setApplicationDisplayName(QStringLiteral("Zephlin Print"));
    TSplashWatch answers;
    TRecordingHost host;
    host.failAt = c.failAt == "version" ? "" : c.failAt;
    host.version = c.version;
    {
      TKVZProgram program(host);
      EXPECT_EQ(program.Run(false), c.status);
      // Exactly the steps up to the failing one ran.
      const auto last = std::find(kAllSteps.begin(), kAllSteps.end(), c.failAt);
      EXPECT_EQ(host.steps, std::vector<std::string>(kAllSteps.begin(), last + 1));
      EXPECT_FALSE(SplashOnScreen());
      EXPECT_EQ(frmZepStaffSplash, nullptr);
      if (program.MainForm()) {
        EXPECT_FALSE(program.MainForm()->isVisible());
      }
    }
    EXPECT_EQ(host.freed, c.freed);
    if (!c.caption) {
      EXPECT_TRUE(answers.Requests().empty());
      continue;
    }
    ASSERT_EQ(answers.Requests().size(), 1u);
    EXPECT_EQ(answers.Requests()[0].caption, c.caption);
    EXPECT_EQ(answers.Requests()[0].text, c.text);
    EXPECT_EQ(answers.Requests()[0].type, TMsgDlgType::mtError);
    EXPECT_EQ(answers.Requests()[0].buttons, unsigned(mbOK));
    EXPECT_EQ(answers.splashShown, std::vector<bool>{false}) << "the box opens under the splash";
  }
}

TEST(Startup, ExceptionWhileLoadingPassesOnAndFreesEverything) {
  for (const char* step : {"version", "languages"}) {
    SCOPED_TRACE(step);
    TScriptedAnswerer answers;
    TRecordingHost host;
    host.failAt = step;
    host.throwInstead = true;
    {
      TKVZProgram program(host);
      EXPECT_THROW(program.Run(false), Exception);
      EXPECT_EQ(host.steps.back(), step);
      EXPECT_FALSE(SplashOnScreen());
      EXPECT_EQ(frmZepStaffSplash, nullptr);
    }
    EXPECT_EQ(host.freed, 1);
    EXPECT_TRUE(answers.Requests().empty());
  }
}
