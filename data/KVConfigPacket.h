#pragma once
// The settings packet the client setup writes: Base64 text of a zlib stream of Key=Value lines
// giving the database location and the staff password.
#include <cstdint>
#include <string>
#include <string_view>

// Inflated packets larger than this are refused (a packet holds a few short lines).
constexpr int64_t kMaxConfigPacketSize = 1 << 20;
// Settings files larger than this are refused unread.
constexpr int64_t kMaxConfigFileSize = 16 << 20;

class TKVConfigPacket {
 public:
  // Decodes and inflates the packet text and fills the fields; false (fields unchanged) when
  // the text is empty, not Base64, not a whole zlib stream, or inflates past the cap.
  bool Parse(std::string_view text);
  // Reads the whole file into RawText and parses it; false when it is absent or unreadable.
  bool LoadFromFile(const std::string& path);
  // The file alone, "server:file", or "server/port:file".
  std::string GetDatabasePath() const;

  std::string ServerName;  // empty for a local database
  int32_t ServerPort = 0;  // 0: the client's default
  std::string DBFile;
  std::string StaffPass;
  std::string UserPass;    // carried, not used
  double InstallDate = 0;  // days since 1899-12-30; 0 when absent or invalid
  std::string RawText;     // the file text when the packet came from a file
};

// A packed DOS date and time (date in the high 16 bits) as days since 1899-12-30, or 0 when it
// is not a valid date and time.
double DosDateTimeToDateTime(uint32_t dosDateTime);
