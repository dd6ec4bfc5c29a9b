/*
 * Reads the table directory of an sfnt font, or of one face of a collection, into a tag-to-bytes
 * map, and writes a standalone font file from a set of tables. Reader errors are rethrown as
 * EFontError with a "font: " prefix, so callers handle one error type. Standalone feeds a parsed
 * face's tables through TSfntWriter, which sorts them by tag, pads them and fills in directory
 * checksums and the head adjustment.
 */
#include "Sfnt.h"

#include "ByteReader.h"

namespace {
constexpr uint32_t kTtcf = SfntTag("ttcf");
constexpr uint32_t kTrueType = 0x00010000;
constexpr uint32_t kApple = SfntTag("true");
constexpr uint32_t kOpenTypeCff = SfntTag("OTTO");
// Constructor rejects a table count of 0 or above this.
constexpr uint16_t kMaxTables = 256;  // real fonts have a few dozen

bool KnownVersion(uint32_t v) {
  return v == kTrueType || v == kApple || v == kOpenTypeCff;
}

[[noreturn]] void Bad(const std::string& what) {
  throw EFontError("font: " + what);
}
}  // namespace

std::string SfntTagText(uint32_t tag) {
  std::string s(4, ' ');
  for (int i = 0; i < 4; ++i) {
    char c = char(tag >> (24 - 8 * i));
    s[i] = (c >= 0x20 && c < 0x7F) ? c : '?';
  }
  return s;
}

// Sums big-endian 32-bit words modulo 2^32. Trailing 1 to 3 bytes are padded with zeros on the
// right, so a lone trailing 0xAB adds 0xAB000000.
uint32_t SfntChecksum(std::string_view data) {
  uint32_t sum = 0;
  size_t i = 0;
  for (; i + 4 <= data.size(); i += 4)
    sum += (uint32_t(uint8_t(data[i])) << 24) | (uint32_t(uint8_t(data[i + 1])) << 16) |
           (uint32_t(uint8_t(data[i + 2])) << 8) | uint32_t(uint8_t(data[i + 3]));
  uint32_t last = 0;
  for (int shift = 24; i < data.size(); ++i, shift -= 8)
    last |= uint32_t(uint8_t(data[i])) << shift;
  return sum + last;
}

// A file not starting with the collection tag counts as one face. For a collection, the count
// follows the 4-byte version and is returned unchecked.
uint32_t TSfntFile::FaceCount(std::string_view fileBytes) {
  try {
    TByteReader r(fileBytes, "font");
    if (r.U32BE() != kTtcf) return 1;
    r.Skip(4);
    return r.U32BE();
  } catch (const EReadError& e) {
    Bad(e.what());
  }
}

TSfntFile::TSfntFile(std::string_view fileBytes, uint32_t faceIndex) {
  try {
    TByteReader r(fileBytes, "font");
    uint32_t offset = 0;
    uint32_t first = r.U32BE();
    if (first == kTtcf) {
      r.Skip(4);  // collection version
      uint32_t count = r.U32BE();
      // The count is checked before the offset array is read, so an index beyond it fails here
      // rather than reading past the array.
      if (faceIndex >= count)
        Bad("face " + std::to_string(faceIndex) + " of a collection of " + std::to_string(count));
      r.Skip(size_t(faceIndex) * 4);
      offset = r.U32BE();
    } else if (faceIndex != 0) {
      Bad("face " + std::to_string(faceIndex) + " asked of a single font");
    }
    r.Seek(offset);
    version_ = r.U32BE();
    if (!KnownVersion(version_)) Bad("unknown sfnt version " + SfntTagText(version_));
    uint16_t numTables = r.U16BE();
    if (numTables == 0 || numTables > kMaxTables)
      Bad("table count " + std::to_string(numTables) + " out of range");
    // Skips searchRange, entrySelector and rangeShift, which are not needed for lookup.
    r.Skip(6);
    for (uint16_t i = 0; i < numTables; ++i) {
      uint32_t tag = r.U32BE();
      r.Skip(4);  // checksum: not trusted, not needed
      uint32_t tOffset = r.U32BE();
      uint32_t tLength = r.U32BE();
      // Compares length against the room left, never adding the two, so an offset of 100 with
      // length 0xFFFFFFF0 is caught instead of wrapping.
      if (tOffset > fileBytes.size() || tLength > fileBytes.size() - tOffset)
        Bad("table '" + SfntTagText(tag) + "' at " + std::to_string(tOffset) + "+" +
            std::to_string(tLength) + " lies outside the file (" +
            std::to_string(fileBytes.size()) + " bytes)");
      tables_.emplace(tag, fileBytes.substr(tOffset, tLength));  // first of a duplicate wins
    }
  } catch (const EReadError& e) {
    Bad(e.what());
  }
}

std::string_view TSfntFile::Table(uint32_t tag) const {
  auto it = tables_.find(tag);
  // Absent tags give an empty view, which callers cannot tell apart from a zero-length table.
  return it == tables_.end() ? std::string_view() : it->second;
}

std::vector<uint32_t> TSfntFile::Tags() const {
  std::vector<uint32_t> tags;
  for (const auto& [tag, data] : tables_) tags.push_back(tag);
  return tags;
}

std::string TSfntFile::Standalone() const {
  TSfntWriter w;
  for (const auto& [tag, data] : tables_) w.Add(tag, std::string(data));
  return w.Build(version_);
}

std::string TSfntWriter::Build(uint32_t version) const {
  const uint16_t n = uint16_t(tables_.size());
  uint16_t entrySelector = 0;
  while ((2u << entrySelector) <= n) ++entrySelector;
  const uint16_t searchRange = n ? uint16_t(16u << entrySelector) : 0;
  std::string out;
  PutU32BE(out, version);
  PutU16BE(out, n);
  PutU16BE(out, searchRange);
  PutU16BE(out, entrySelector);
  PutU16BE(out, uint16_t(n * 16 - searchRange));
  // Tables start after the 12-byte header and 16 bytes per directory entry.
  size_t offset = 12 + 16 * size_t(n);
  size_t headOffset = 0;
  std::string body;
  for (const auto& [tag, data] : tables_) {  // std::map: ascending tag order
    std::string table = data;
    if (tag == SfntTag("head") && table.size() >= 12) {
      for (int i = 8; i < 12; ++i) table[i] = 0;  // checkSumAdjustment counts as 0
      headOffset = offset;
    }
    PutU32BE(out, tag);
    PutU32BE(out, SfntChecksum(table));
    PutU32BE(out, uint32_t(offset));
    PutU32BE(out, uint32_t(table.size()));
    // Checksum and length are recorded before the padding to 4 bytes, so both cover the unpadded
    // table.
    table.resize((table.size() + 3) & ~size_t(3), '\0');
    offset += table.size();
    body += table;
  }
  out += body;
  // headOffset is never 0 for a real head, since tables start at byte 12 or later. The adjustment
  // is the constant minus the whole file's sum, so the finished file sums to that constant.
  if (headOffset) {
    uint32_t adjust = 0xB1B0AFBAu - SfntChecksum(out);
    for (int i = 0; i < 4; ++i) out[headOffset + 8 + i] = char(adjust >> (24 - 8 * i));
  }
  return out;
}
