#pragma once
// The two start-up checks: the screen must be large and deep enough, and the system must offer
// the graphics services the program relies on. The system is asked through TSystemInfo, so the
// check's rules run unchanged over any provider; the Linux provider answers for this machine.
#include <cstdint>
#include <memory>
#include <string>

struct TScreenInfo {
  int Width = 0;
  int Height = 0;
  int BitsPerPixel = 0;
};

// The primary screen as Qt sees it (needs a QGuiApplication).
TScreenInfo PrimaryScreenInfo();

// True when the screen is at least 800 by 600 at 8 bits per pixel; otherwise shows its own
// message box and answers false.
bool CheckScreenResolution(const TScreenInfo& screen);
bool CheckScreenResolution();

enum class TOsPlatform { Win32s, Windows9x, WindowsNT, Other };

struct TOsVersion {
  TOsPlatform Platform = TOsPlatform::Other;
  unsigned Major = 0;
  unsigned Minor = 0;
  std::string ServicePack;  // the service-pack text, empty when none
};

// The staged probe of the graphics services' version. Each stage answers whether it succeeded;
// Release frees whatever the stages obtained.
class TGraphicsProbe {
 public:
  virtual ~TGraphicsProbe() = default;
  virtual bool LoadDrawLibrary() = 0;         // 1: library and its create entry point
  virtual bool CreateDrawObject() = 0;        // 2
  virtual bool QueryDrawInterface2() = 0;     // 3
  virtual bool FindInputLibrary() = 0;        // 4
  virtual bool CreatePrimarySurface() = 0;    // 5
  virtual bool QuerySurfaceInterface3() = 0;  // 6
  virtual bool QuerySurfaceInterface4() = 0;  // 7
  virtual bool CreateMusicObject() = 0;       // 8
  virtual bool CreateDrawObject7() = 0;       // 9
  virtual bool LoadThreeDLibrary() = 0;       // 10
  virtual bool LoadNatHelperLibrary() = 0;    // 11
  virtual void Release() = 0;
};

class TSystemInfo {
 public:
  virtual ~TSystemInfo() = default;
  virtual TOsVersion OsVersion() = 0;
  virtual TGraphicsProbe& GraphicsProbe() = 0;
  // Whether the draw library's file is in the system folder (told apart from "not installed").
  virtual bool DrawLibraryFileExists() = 0;
};

// This machine: Linux with Qt's graphics stack standing in for the probed services.
std::unique_ptr<TSystemInfo> MakeLinuxSystemInfo();

// The version reached by the staged probe (major in the high byte, minor in the low one); the
// probe stops at the first stage whose version reaches limit. 0 when no draw object is usable.
uint32_t GetDirectXVersion(TGraphicsProbe& probe, uint32_t limit);

// True when the system suffices; otherwise message says why (it is emptied first).
bool CheckSystemRequirements(TSystemInfo& system, std::string& message);
