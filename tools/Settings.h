#pragma once
// The settings that point the program at a demo bank: the settings packet (base64 text of a
// zlib stream of Key=Value lines) and its file "KVZConfig.cfg".
#include <string>
#include <string_view>

struct DemoSettings {
  std::string ServerName;  // empty: the embedded engine opens DBFile
  int ServerPort = 0;
  std::string DBFile;
  std::string StaffPass;
  std::string UserPass;
  unsigned InstallDate = 0;  // packed DOS date and time
};

std::string SettingsPacket(const DemoSettings& settings);
// The packed DOS date and time of a moment (local time).
unsigned DosDateTime(long long unixSeconds);
