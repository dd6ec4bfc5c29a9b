#pragma once
// The enhanced metafile reader: the header and the list of records, every size checked against
// the bytes that are there. Records are read field by field later by whoever plays them.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Canvas.h"

struct TEmfHeader {
  TRect bounds;  // device units, inclusive
  TRect frame;   // 0.01 mm, inclusive
  uint32_t version = 0;
  uint32_t bytes = 0;
  uint32_t records = 0;
  uint16_t handles = 0;
  TSize device;       // reference device, pixels
  TSize millimeters;  // reference device, millimetres
  TSize micrometers;  // the same more finely: from the header's extension, else millimetres
};

struct TEmfRecord {
  uint32_t type = 0;
  size_t offset = 0;      // in the file
  std::string_view data;  // the whole record, type and size included
};

class TEmfFile {
 public:
  // Reads the header and splits the records up to EMR_EOF. Throws EInvalidGraphic (with the
  // record's number and offset) on a bad signature, a record size that is not a multiple of 4,
  // under 8 or past the end, or a missing EMR_EOF.
  explicit TEmfFile(std::string bytes);
  TEmfFile(const TEmfFile&) = delete;
  TEmfFile& operator=(const TEmfFile&) = delete;

  const TEmfHeader& Header() const { return header_; }
  const std::vector<TEmfRecord>& Records() const { return records_; }
  const std::string& Bytes() const { return bytes_; }

 private:
  std::string bytes_;
  TEmfHeader header_;
  std::vector<TEmfRecord> records_;
};
