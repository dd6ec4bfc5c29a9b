#pragma once
// The one bounded reader over outside bytes: every read checks what is left and throws
// EReadError (with the reader's name and the offset) instead of reading past the end.
#include <cstdint>
#include <string>
#include <string_view>

#include "Exception.h"

class TByteReader {
 public:
  explicit TByteReader(std::string_view data, std::string name = "data")
      : data_(data), name_(std::move(name)) {}

  size_t Offset() const { return pos_; }
  size_t Size() const { return data_.size(); }
  size_t Remaining() const { return data_.size() - pos_; }
  bool AtEnd() const { return pos_ >= data_.size(); }
  std::string_view Data() const { return data_; }

  // Moves to an absolute offset; the end itself is allowed.
  void Seek(size_t offset);
  void Skip(size_t count);

  uint8_t U8();
  uint16_t U16LE();
  uint32_t U32LE();
  uint64_t U64LE();
  int16_t I16LE() { return int16_t(U16LE()); }
  int32_t I32LE() { return int32_t(U32LE()); }
  int64_t I64LE() { return int64_t(U64LE()); }
  uint16_t U16BE();
  uint32_t U32BE();
  int16_t I16BE() { return int16_t(U16BE()); }
  int32_t I32BE() { return int32_t(U32BE()); }
  // count bytes as a view into the data.
  std::string_view Bytes(size_t count);
  // A sub-reader over [offset, offset + count) of the whole data, position unchanged.
  TByteReader At(size_t offset, size_t count) const;

  [[noreturn]] void Fail(const std::string& what) const;

 private:
  void Need(size_t count) const;

  std::string_view data_;
  std::string name_;
  size_t pos_ = 0;
};

// Little-endian writers that append to a byte string.
void PutU8(std::string& out, uint8_t v);
void PutU16LE(std::string& out, uint16_t v);
void PutU32LE(std::string& out, uint32_t v);
void PutU64LE(std::string& out, uint64_t v);
void PutU16BE(std::string& out, uint16_t v);
void PutU32BE(std::string& out, uint32_t v);
