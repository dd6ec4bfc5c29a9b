/*
 * Runs the start-up checks on the screen and the system. The screen check reads the primary screen
 * in device pixels and shows its own error box when the screen is too small. The system check
 * takes the OS version from a TSystemInfo and, per platform, runs the staged graphics probe up to
 * a required version, building a message on failure. The Linux provider reports the kernel as the
 * NT line and answers every probe stage from Qt.
 */
#include "SystemChecks.h"

#include <sys/utsname.h>

#include <QGuiApplication>
#include <QScreen>
#include <cstdio>

#include "Dialogs.h"

TScreenInfo PrimaryScreenInfo() {
  TScreenInfo info;
  // Without a primary screen every field stays 0, so the resolution check then fails.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    // Logical size times the pixel ratio gives device pixels: 1280 by 800 at ratio 2 counts as
    // 2560 by 1600.
    const QSize size = screen->size() * screen->devicePixelRatio();
    info.Width = size.width();
    info.Height = size.height();
    info.BitsPerPixel = screen->depth();
  }
  return info;
}

bool CheckScreenResolution(const TScreenInfo& screen) {
  if (screen.Width >= 800 && screen.Height >= 600 && screen.BitsPerPixel >= 8) return true;
  Dialogs::MessageBox(nullptr,
                      QStringLiteral("Your screen resolution is insufficient to run this "
                                     "application.\nPlease use a resolution of 800x600 or higher "
                                     "with at least 256 colours."),
                      QStringLiteral("Incorrect Screen Resolution"), TMsgDlgType::mtError);
  return false;
}

bool CheckScreenResolution() {
  return CheckScreenResolution(PrimaryScreenInfo());
}

uint32_t GetDirectXVersion(TGraphicsProbe& probe, uint32_t limit) {
  uint32_t version = 0;
  // Every way out releases what the stages obtained.
  struct Releaser {
    TGraphicsProbe& probe;
    ~Releaser() { probe.Release(); }
  } releaser{probe};
  // Records the version a stage has reached and says whether it meets the limit, so the probe
  // stops early; with limit 0x0300, stages one to four succeeding return 0x0300 before any surface
  // is created.
  auto reached = [&](uint32_t v) {
    version = v;
    return version >= limit;
  };
  // Each failing stage answers the version the stages before it proved; a failure at the first,
  // second or primary-surface stage answers 0.
  if (!probe.LoadDrawLibrary()) return 0;
  if (reached(0)) return version;
  if (!probe.CreateDrawObject()) return 0;
  if (reached(0x0100)) return version;
  if (!probe.QueryDrawInterface2()) return 0x0100;
  if (reached(0x0200)) return version;
  if (!probe.FindInputLibrary()) return 0x0200;
  if (reached(0x0300)) return version;
  if (!probe.CreatePrimarySurface()) return 0;
  if (!probe.QuerySurfaceInterface3()) return 0x0300;
  if (reached(0x0500)) return version;
  if (!probe.QuerySurfaceInterface4()) return 0x0500;
  if (reached(0x0600)) return version;
  if (!probe.CreateMusicObject()) return 0x0600;
  if (reached(0x0601)) return version;
  if (!probe.CreateDrawObject7()) return 0x0601;
  if (reached(0x0700)) return version;
  if (!probe.LoadThreeDLibrary()) return 0x0700;
  if (reached(0x0800)) return version;
  if (!probe.LoadNatHelperLibrary()) return 0x0800;
  return 0x0801;
}

bool CheckSystemRequirements(TSystemInfo& system, std::string& message) {
  message.clear();
  const TOsVersion os = system.OsVersion();
  switch (os.Platform) {
    case TOsPlatform::WindowsNT:
      // On the NT line a major version of 4 or more passes only when the probe reaches 0x0300.
      if (os.Major >= 4 && GetDirectXVersion(system.GraphicsProbe(), 0x0300) >= 0x0300) return true;
      if (os.Major >= 5) {
        message =
            "There was a problem detecting the DirectX version. You may need to reinstall "
            "DirectX.";
        return false;
      }
      message = "Windows NT 4 Service Pack 3 or higher is required.";
      if (os.Major == 4) {
        // The service-pack text is cut to 128 characters.
        if (!os.ServicePack.empty())
          message += "\nThe currently installed service pack is: " + os.ServicePack.substr(0, 128);
        message += "\nPlease install Service Pack 3 or higher and try again.";
      }
      return false;
    case TOsPlatform::Windows9x: {
      const uint32_t v = GetDirectXVersion(system.GraphicsProbe(), 0x0500);
      if (v >= 0x0500) return true;
      // Version 0 while the draw library's file exists is told apart from a missing install.
      if (v == 0 && system.DrawLibraryFileExists()) {
        message = "Unable to initialise DirectDraw. The computer may need to be rebooted.";
        return false;
      }
      char current[32];
      // The high byte is the major and the low byte the minor version: 0x0300 prints "3.0." and
      // 0x0601 prints "6.1.".
      std::snprintf(current, sizeof current, "%u.%u.", v / 256, v % 256);
      message =
          std::string("DirectX version 5 or higher is required.\nThe current DirectX version is ") +
          current + "\nPlease install DirectX 5 or higher and try again.";
      return false;
    }
    case TOsPlatform::Win32s:
    case TOsPlatform::Other:
      break;
  }
  // Win32s, Other and any platform value not handled above end here.
  message = "This program requires Windows 95/NT4 or higher.";
  return false;
}

namespace {

// On Linux the services the probe asks for are Qt's: a running GUI application with a screen
// offers every stage; without one the probe fails at its first stage.
class TLinuxGraphicsProbe : public TGraphicsProbe {
 public:
  bool LoadDrawLibrary() override {
    // With no application or no screen the first stage fails, and GetDirectXVersion answers 0.
    return QGuiApplication::instance() && QGuiApplication::primaryScreen();
  }
  bool CreateDrawObject() override { return true; }
  bool QueryDrawInterface2() override { return true; }
  bool FindInputLibrary() override { return true; }
  bool CreatePrimarySurface() override { return true; }
  bool QuerySurfaceInterface3() override { return true; }
  bool QuerySurfaceInterface4() override { return true; }
  bool CreateMusicObject() override { return true; }
  bool CreateDrawObject7() override { return true; }
  bool LoadThreeDLibrary() override { return true; }
  bool LoadNatHelperLibrary() override { return true; }
  void Release() override {}
};

class TLinuxSystemInfo : public TSystemInfo {
 public:
  // A Linux kernel is taken as the NT line (a protected-mode system with its own drivers).
  TOsVersion OsVersion() override {
    TOsVersion version;
    version.Platform = TOsPlatform::WindowsNT;
    utsname name{};
    // A release such as "6.8.0" gives major 6 and minor 8; when uname fails both stay 0, and the
    // system check then answers its NT 4 message.
    if (uname(&name) == 0) std::sscanf(name.release, "%u.%u", &version.Major, &version.Minor);
    return version;
  }
  TGraphicsProbe& GraphicsProbe() override { return probe_; }
  bool DrawLibraryFileExists() override { return false; }

 private:
  TLinuxGraphicsProbe probe_;
};

}  // namespace

std::unique_ptr<TSystemInfo> MakeLinuxSystemInfo() {
  return std::make_unique<TLinuxSystemInfo>();
}
