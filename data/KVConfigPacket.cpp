/*
 * Decodes the settings packet in three steps: Base64 text, then a body decompressed by ZDecompress
 * and capped at kMaxConfigPacketSize, then key=value lines matched without regard to ASCII case.
 * Parse sets the fields only after decoding succeeds, so a failed parse leaves earlier values
 * alone. A bad port or date becomes 0 instead of failing the parse. LoadFromFile reads a
 * size-capped file and parses it, and GetDatabasePath joins server, port and file into a
 * connection string.
 */
#include "KVConfigPacket.h"

#include <charconv>
#include <filesystem>
#include <vector>

#include "Streams.h"
#include "ZLib.h"
#include "uTBase64.h"

namespace {

bool SameKey(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    // Only ASCII letters are folded; 32 is the gap between a lowercase ASCII letter and its
    // uppercase form.
    if (x >= 'a' && x <= 'z') x = char(x - 32);
    if (y >= 'a' && y <= 'z') y = char(y - 32);
    if (x != y) return false;
  }
  return true;
}

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.push_back(text.substr(start, i - start));
    // A CR LF pair ends one line, not two, and a lone CR or LF also ends a line. Empty lines are
    // kept: a, LF, LF, b gives a, an empty line, and b.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // A last line without a terminator is kept; a trailing terminator adds no empty line.
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// The value of the first line whose key matches, without regard to case; empty when none does.
std::string Value(const std::vector<std::string_view>& lines, std::string_view key) {
  for (std::string_view line : lines) {
    // Splits at the first '=', so a value may itself contain '='.
    size_t eq = line.find('=');
    if (eq != std::string_view::npos && SameKey(line.substr(0, eq), key))
      return std::string(line.substr(eq + 1));
  }
  return std::string();
}

// A whole decimal number with an optional sign, in [low, high]; false otherwise.
bool ParseDecimal(std::string_view s, int64_t low, int64_t high, int64_t& value) {
  // from_chars takes a leading '-' but not '+', so a '+' followed by a digit is dropped first. A
  // '+' alone, or '+' followed by '-', stays and fails.
  if (s.size() > 1 && s[0] == '+' && s[1] >= '0' && s[1] <= '9') s.remove_prefix(1);
  if (s.empty()) return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // The whole text must be used, so 12a fails. A ServerPort of 70000 is above 65535 and fails too,
  // and the port becomes 0.
  return ec == std::errc() && end == s.data() + s.size() && value >= low && value <= high;
}

// Days from 1899-12-30 to the given civil date (proleptic Gregorian).
int64_t DaysFromEpoch(int y, unsigned m, unsigned d) {
  // Years are counted from March, so the leap day falls at the end of a year; January and February
  // count as the year before.
  y -= m <= 2;
  // Floor division into 400-year eras of 146097 days each, which also holds for negative years.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const int64_t unixDays = era * 146097 + int64_t(doe) - 719468;
  return unixDays + 25569;  // 1970-01-01 is day 25569
}

}  // namespace

double DosDateTimeToDateTime(uint32_t dos) {
  // The high 16 bits hold the date and the low 16 bits the time. Seconds are stored halved, so a
  // field of 31 means 62, which is rejected below.
  const unsigned date = dos >> 16, time = dos & 0xFFFF;
  const int year = 1980 + int(date >> 9);
  const unsigned month = (date >> 5) & 15, day = date & 31;
  const unsigned hour = time >> 11, minute = (time >> 5) & 63, second = (time & 31) * 2;
  static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // An impossible date or time gives 0 instead of throwing.
  if (month < 1 || month > 12 || day < 1) return 0;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // February gets a 29th day only in leap years.
  if (day > kDays[month - 1] + (month == 2 && leap ? 1 : 0)) return 0;
  if (hour > 23 || minute > 59 || second > 59) return 0;
  // Whole days plus the time of day as a fraction; 12:00:00 adds 0.5.
  return double(DaysFromEpoch(year, month, day)) + (hour * 3600 + minute * 60 + second) / 86400.0;
}

bool TKVConfigPacket::Parse(std::string_view text) {
  // Empty text fails before decoding, so an absent registry value falls through to the settings
  // file.
  if (text.empty()) return false;
  std::string packed, plain;
  TBase64 b64;
  if (b64.Decode(text, packed) != b64Ok) return false;
  try {
    // The cap limits the size of the decompressed output.
    plain = ZDecompress(packed, kMaxConfigPacketSize);
  } catch (const Exception&) {
    return false;  // corrupt, truncated, or too large
  }
  const auto lines = SplitLines(plain);
  int64_t port = 0;
  // A missing, non-numeric or out-of-range port becomes 0, which GetDatabasePath treats as no
  // port.
  if (!ParseDecimal(Value(lines, "ServerPort"), 0, 65535, port)) port = 0;
  int64_t packedDate = 0;
  double installDate = 0;
  // The date is an unsigned 32-bit value; writers that kept it signed wrote the high years
  // negative, which is the same 32 bits.
  if (ParseDecimal(Value(lines, "InstallDate"), INT32_MIN, UINT32_MAX, packedDate))
    installDate = DosDateTimeToDateTime(uint32_t(packedDate));
  ServerName = Value(lines, "ServerName");
  ServerPort = int32_t(port);
  DBFile = Value(lines, "DBFile");
  StaffPass = Value(lines, "StaffPass");
  UserPass = Value(lines, "UserPass");
  InstallDate = installDate;
  return true;
}

bool TKVConfigPacket::LoadFromFile(const std::string& path) {
  try {
    if (!FileExists(path)) return false;
    TFileStream f(path, fmOpenRead);
    // Files above the cap are refused before anything is read.
    if (f.Size() > kMaxConfigFileSize) return false;
    RawText = f.ReadAll();
  } catch (const Exception&) {
    return false;
  }
  // Parsed outside the try, so RawText keeps the file text even when it does not parse.
  return Parse(RawText);
}

std::string TKVConfigPacket::GetDatabasePath() const {
  // Example: server srv, port 4000 and file bank.fdb give srv/4000:bank.fdb. With port 0 they give
  // srv:bank.fdb, and with no server just the file path.
  if (ServerName.empty()) return DBFile;
  if (ServerPort == 0) return ServerName + ":" + DBFile;
  return ServerName + "/" + std::to_string(ServerPort) + ":" + DBFile;
}
