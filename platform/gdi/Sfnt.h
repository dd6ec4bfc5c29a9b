#pragma once
// TrueType/OpenType container files (sfnt): the table directory of one face of a .ttf or a .ttc,
// read through the bounded reader, and a writer that builds a standalone font from tables.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "Exception.h"

// Malformed or unsupported font data.
class EFontError : public Exception {
 public:
  using Exception::Exception;
};

constexpr uint32_t SfntTag(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
         (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}
std::string SfntTagText(uint32_t tag);

// The 32-bit sum of the big-endian words of data, a trailing part-word padded with zeros.
uint32_t SfntChecksum(std::string_view data);

// The tables of one face. Views point into the bytes given, which must outlive the object.
class TSfntFile {
 public:
  // faceIndex selects the face of a collection; a plain font has only face 0.
  TSfntFile(std::string_view fileBytes, uint32_t faceIndex = 0);

  // Number of faces in the file (1 for a plain font).
  static uint32_t FaceCount(std::string_view fileBytes);

  bool Has(uint32_t tag) const { return tables_.count(tag) != 0; }
  // The table's bytes, empty when the face has no such table.
  std::string_view Table(uint32_t tag) const;
  std::vector<uint32_t> Tags() const;
  uint32_t Version() const { return version_; }
  // A standalone font of every table of this face (a face of a collection extracted).
  std::string Standalone() const;

 private:
  uint32_t version_ = 0;
  std::map<uint32_t, std::string_view> tables_;
};

// Builds a font file: the directory sorted by tag, every table 4-byte aligned and zero padded,
// table checksums, and head.checkSumAdjustment computed over the whole file.
class TSfntWriter {
 public:
  void Add(uint32_t tag, std::string data) { tables_[tag] = std::move(data); }
  bool Has(uint32_t tag) const { return tables_.count(tag) != 0; }
  std::string Build(uint32_t version = 0x00010000) const;

 private:
  std::map<uint32_t, std::string> tables_;
};
