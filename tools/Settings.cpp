/*
 * Builds the settings packet from Key=Value lines compressed at zlib level 9 and base64-encoded,
 * and packs a time into DOS date and time.
 */
#include "Settings.h"

#include <ctime>

#include "ZLib.h"
#include "uTBase64.h"

std::string SettingsPacket(const DemoSettings& s) {
  const std::string lines =
      "ServerName=" + s.ServerName + "\r\n" + "ServerPort=" + std::to_string(s.ServerPort) +
      "\r\n" + "DBFile=" + s.DBFile + "\r\n" + "StaffPass=" + s.StaffPass + "\r\n" +
      "UserPass=" + s.UserPass + "\r\n" + "InstallDate=" + std::to_string(s.InstallDate) + "\r\n";
  std::string text;
  TBase64().Encode(ZCompress(lines, 9), text);
  return text;
}

unsigned DosDateTime(long long unixSeconds) {
  const std::time_t t = std::time_t(unixSeconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  // The year counts from 1980 in the top bits and seconds are halved, so 13:45:31 packs as 13<<11
  // | 45<<5 | 15.
  const unsigned date = (unsigned(tm.tm_year + 1900 - 1980) << 9) | (unsigned(tm.tm_mon + 1) << 5) |
                        unsigned(tm.tm_mday);
  const unsigned time =
      (unsigned(tm.tm_hour) << 11) | (unsigned(tm.tm_min) << 5) | unsigned(tm.tm_sec / 2);
  return (date << 16) | time;
}
