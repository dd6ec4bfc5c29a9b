#include "Settings.h"

#include <ctime>

#include "ZLib.h"

std::string Base64Encode(std::string_view bytes) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned v = (unsigned(uint8_t(bytes[i])) << 16) |
                       (unsigned(uint8_t(bytes[i + 1])) << 8) | unsigned(uint8_t(bytes[i + 2]));
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (bytes.size() - i == 1) {
    const unsigned v = unsigned(uint8_t(bytes[i])) << 16;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (bytes.size() - i == 2) {
    const unsigned v = (unsigned(uint8_t(bytes[i])) << 16) | (unsigned(uint8_t(bytes[i + 1])) << 8);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

std::string SettingsPacket(const DemoSettings& s) {
  const std::string lines =
      "ServerName=" + s.ServerName + "\r\n" + "ServerPort=" + std::to_string(s.ServerPort) +
      "\r\n" + "DBFile=" + s.DBFile + "\r\n" + "StaffPass=" + s.StaffPass + "\r\n" +
      "UserPass=" + s.UserPass + "\r\n" + "InstallDate=" + std::to_string(s.InstallDate) + "\r\n";
  return Base64Encode(ZCompress(lines, 9));
}

unsigned DosDateTime(long long unixSeconds) {
  const std::time_t t = std::time_t(unixSeconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  const unsigned date = (unsigned(tm.tm_year + 1900 - 1980) << 9) | (unsigned(tm.tm_mon + 1) << 5) |
                        unsigned(tm.tm_mday);
  const unsigned time =
      (unsigned(tm.tm_hour) << 11) | (unsigned(tm.tm_min) << 5) | unsigned(tm.tm_sec / 2);
  return (date << 16) | time;
}
