// The start-up checks: the screen limits and the system check's rules over a scripted system.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "Dialogs.h"
#include "SystemChecks.h"

// The failing cases each miss one limit: one pixel under 800 wide, one under 600 high, or fewer
// than 8 bits per pixel. Each failure must show the one fixed error box.
TEST(ScreenCheck, LimitsAndMessage) {
  struct Case {
    const char* name;
    TScreenInfo screen;
    bool passes;
  } cases[] = {
      {"800x600x8 is enough", {800, 600, 8}, true},  {"1920x1080x24", {1920, 1080, 24}, true},
      {"799 wide", {799, 600, 32}, false},           {"599 high", {800, 599, 32}, false},
      {"1024x768 at 4 bits", {1024, 768, 4}, false},
  };
  for (const Case& c : cases) {
    // A new answerer for each case, so its Requests hold only the boxes of this case.
    TScriptedAnswerer answers;
    EXPECT_EQ(CheckScreenResolution(c.screen), c.passes) << c.name;
    if (c.passes) {
      EXPECT_TRUE(answers.Requests().empty()) << c.name;
      continue;
    }
    ASSERT_EQ(answers.Requests().size(), 1u) << c.name;
    const TDialogRequest& box = answers.Requests()[0];
    EXPECT_EQ(box.caption, "Incorrect Screen Resolution") << c.name;
    EXPECT_EQ(box.text,
              "Your screen resolution is insufficient to run this application.\nPlease use a "
              "resolution of 800x600 or higher with at least 256 colours.")
        << c.name;
    EXPECT_EQ(box.type, TMsgDlgType::mtError);
    EXPECT_EQ(box.buttons, unsigned(mbOK));
    // The box has no owner window, since the check runs before any window exists.
    EXPECT_EQ(box.owner, nullptr);
  }
}

// Whatever screen the test runs on must report a positive size and at least 8 bits per pixel.
TEST(ScreenCheck, OffscreenScreenIsRead) {
  const TScreenInfo screen = PrimaryScreenInfo();
  EXPECT_GT(screen.Width, 0);
  EXPECT_GT(screen.Height, 0);
  EXPECT_GE(screen.BitsPerPixel, 8);
}

namespace {

// A graphics probe whose stages succeed up to a given stage; records the stages it ran.
class TScriptedProbe : public TGraphicsProbe {
 public:
  // Stage n succeeds only while n is at most lastGoodStage: 0 fails every stage, and 11 lets all
  // of them succeed.
  explicit TScriptedProbe(int lastGoodStage) : last_(lastGoodStage) {}
  // The stages called, in call order, so a test can see where probing stopped.
  std::vector<int> ran;
  // The number of Release calls. One probe run must release exactly once, whichever stage fails.
  int released = 0;

  bool LoadDrawLibrary() override { return Stage(1); }
  bool CreateDrawObject() override { return Stage(2); }
  bool QueryDrawInterface2() override { return Stage(3); }
  bool FindInputLibrary() override { return Stage(4); }
  bool CreatePrimarySurface() override { return Stage(5); }
  bool QuerySurfaceInterface3() override { return Stage(6); }
  bool QuerySurfaceInterface4() override { return Stage(7); }
  bool CreateMusicObject() override { return Stage(8); }
  bool CreateDrawObject7() override { return Stage(9); }
  bool LoadThreeDLibrary() override { return Stage(10); }
  bool LoadNatHelperLibrary() override { return Stage(11); }
  void Release() override { ++released; }

 private:
  bool Stage(int n) {
    ran.push_back(n);
    return n <= last_;
  }
  int last_;
};

// Supplies a fixed OS version, a scripted probe and a fixed answer for whether the draw library
// file exists.
class TScriptedSystem : public TSystemInfo {
 public:
  TScriptedSystem(TOsVersion os, int lastGoodStage, bool drawFile = false)
      : os_(std::move(os)), probe(lastGoodStage), drawFile_(drawFile) {}
  TOsVersion OsVersion() override { return os_; }
  TGraphicsProbe& GraphicsProbe() override { return probe; }
  bool DrawLibraryFileExists() override { return drawFile_; }

 private:
  TOsVersion os_;

 public:
  // Public, so a test can read which stages the check ran.
  TScriptedProbe probe;

 private:
  bool drawFile_;
};

}  // namespace

// The version's high byte is the major number and its low byte the minor one. The case "98 with
// DirectX 3 only" below stops after stage 5, gets 0x0300 here, and its message reads 3.0.
TEST(GraphicsVersion, StagesAndFallbacks) {
  // Version reached when every stage up to lastGood succeeds, probing without a limit; worked
  // out from the stage table by hand.
  const std::map<int, uint32_t> expected = {
      {0, 0},       {1, 0},       {2, 0x0100}, {3, 0x0200}, {4, 0 /* surface fails */},
      {5, 0x0300},  {6, 0x0500},  {7, 0x0600}, {8, 0x0601}, {9, 0x0700},
      {10, 0x0800}, {11, 0x0801},
  };
  for (const auto& [lastGood, version] : expected) {
    TScriptedProbe probe(lastGood);
    // 0xFFFF puts no limit on the probe. Each case must also release the probe once.
    EXPECT_EQ(GetDirectXVersion(probe, 0xFFFF), version) << "stages good up to " << lastGood;
    EXPECT_EQ(probe.released, 1) << "stages good up to " << lastGood;
  }
}

TEST(GraphicsVersion, LimitStopsTheProbe) {
  TScriptedProbe probe(11);
  // A limit of 0x0300 returns exactly 0x0300 once stage 4 passes, and no later stage is run.
  EXPECT_EQ(GetDirectXVersion(probe, 0x0300), 0x0300u);
  // No surface (stage 5) and no music object (stage 8) are ever made for a limit of 3.0.
  EXPECT_EQ(probe.ran, (std::vector<int>{1, 2, 3, 4}));

  TScriptedProbe zero(11);
  EXPECT_EQ(GetDirectXVersion(zero, 0), 0u);
  // A limit of 0 still loads the library (stage 1), then stops.
  EXPECT_EQ(zero.ran, (std::vector<int>{1}));
}

// Each os is platform, major, minor and service pack text. With NT 4, stages good to 5 (version
// 3.0) pass. Windows 98 with the same stages fails, while stages to 6 (5.0) pass. Win32s fails
// even with every stage good.
TEST(SystemCheck, Rules) {
  using P = TOsPlatform;
  struct Case {
    const char* name;
    TOsVersion os;
    int lastGoodStage;
    bool drawFile;
    bool passes;
    const char* message;
  } cases[] = {
      {"NT 4 with DirectX 3", {P::WindowsNT, 4, 0, ""}, 5, false, true, ""},
      {"Windows 2000 without DirectX 3",
       {P::WindowsNT, 5, 0, ""},
       3,
       false,
       false,
       "There was a problem detecting the DirectX version. You may need to reinstall DirectX."},
      {"NT 4 without DirectX 3, with a service pack",
       {P::WindowsNT, 4, 0, "Service Pack 2"},
       2,
       false,
       false,
       "Windows NT 4 Service Pack 3 or higher is required.\nThe currently installed service pack "
       "is: Service Pack 2\nPlease install Service Pack 3 or higher and try again."},
      {"NT 4 without service pack",
       {P::WindowsNT, 4, 0, ""},
       2,
       false,
       false,
       "Windows NT 4 Service Pack 3 or higher is required.\nPlease install Service Pack 3 or "
       "higher and try again."},
      {"NT 3.51",
       {P::WindowsNT, 3, 51, "Service Pack 5"},
       11,
       false,
       false,
       "Windows NT 4 Service Pack 3 or higher is required."},
      {"98 with DirectX 5", {P::Windows9x, 4, 10, ""}, 6, false, true, ""},
      {"98 with DirectX 3 only",
       {P::Windows9x, 4, 10, ""},
       5,
       false,
       false,
       "DirectX version 5 or higher is required.\nThe current DirectX version is 3.0.\nPlease "
       "install DirectX 5 or higher and try again."},
      {"95 with a draw library that does not start",
       {P::Windows9x, 4, 0, ""},
       0,
       true,
       false,
       "Unable to initialise DirectDraw. The computer may need to be rebooted."},
      {"95 without any draw library",
       {P::Windows9x, 4, 0, ""},
       0,
       false,
       false,
       "DirectX version 5 or higher is required.\nThe current DirectX version is 0.0.\nPlease "
       "install DirectX 5 or higher and try again."},
      {"Win32s",
       {P::Win32s, 3, 1, ""},
       11,
       false,
       false,
       "This program requires Windows 95/NT4 or higher."},
  };
  for (const Case& c : cases) {
    TScriptedSystem system(c.os, c.lastGoodStage, c.drawFile);
    // Filled in advance, so a passing case proves the check leaves the message empty.
    std::string message = "left over";
    EXPECT_EQ(CheckSystemRequirements(system, message), c.passes) << c.name;
    EXPECT_EQ(message, c.message) << c.name;
  }
}

TEST(SystemCheck, ServicePackTextIsCutAt128) {
  // Stage 0 makes the DirectX check fail on NT 4, so the message quotes the service pack text: 200
  // characters go in, but only the first 128 may appear.
  TScriptedSystem system({TOsPlatform::WindowsNT, 4, 0, std::string(200, 'x')}, 0);
  std::string message;
  EXPECT_FALSE(CheckSystemRequirements(system, message));
  EXPECT_NE(message.find(": " + std::string(128, 'x') + "\n"), std::string::npos);
  EXPECT_EQ(message.find(std::string(129, 'x')), std::string::npos);
}

TEST(SystemCheck, LinuxProviderPasses) {
  // The real provider for this system must pass and leave no message.
  auto system = MakeLinuxSystemInfo();
  std::string message;
  EXPECT_TRUE(CheckSystemRequirements(*system, message)) << message;
  EXPECT_TRUE(message.empty());
}
