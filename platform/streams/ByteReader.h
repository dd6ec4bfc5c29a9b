#pragma once
// The one bounded reader over outside bytes: every read checks what is left and throws
// EReadError (with the reader's name and the offset) instead of reading past the end.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Exception.h"

class TByteReader {
 public:
  // name: what error messages call the data. Readers over records are made by the million, so a
  // literal name is kept as it is and a name made at run time is shared by the sub-readers.
  explicit TByteReader(std::string_view data, const char* name = "data")
      : data_(data), name_(name) {}
  TByteReader(std::string_view data, std::string name)
      : data_(data),
        owned_(std::make_shared<const std::string>(std::move(name))),
        name_(owned_->c_str()) {}

  size_t Offset() const { return pos_; }
  size_t Size() const { return data_.size(); }
  size_t Remaining() const { return data_.size() - pos_; }
  bool AtEnd() const { return pos_ >= data_.size(); }
  std::string_view Data() const { return data_; }

  // Moves to an absolute offset; the end itself is allowed.
  void Seek(size_t offset);
  void Skip(size_t count) {
    Need(count);
    pos_ += count;
  }

  uint8_t U8() {
    Need(1);
    return uint8_t(data_[pos_++]);
  }
  uint16_t U16LE() {
    const uint8_t* p = Take(2);
    return uint16_t(p[0] | (p[1] << 8));
  }
  uint32_t U32LE() {
    const uint8_t* p = Take(4);
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
  }
  uint64_t U64LE() {
    const uint64_t lo = U32LE();
    return lo | (uint64_t(U32LE()) << 32);
  }
  int16_t I16LE() { return int16_t(U16LE()); }
  int32_t I32LE() { return int32_t(U32LE()); }
  int64_t I64LE() { return int64_t(U64LE()); }
  uint16_t U16BE() {
    const uint8_t* p = Take(2);
    return uint16_t((p[0] << 8) | p[1]);
  }
  uint32_t U32BE() {
    const uint8_t* p = Take(4);
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
  }
  int16_t I16BE() { return int16_t(U16BE()); }
  int32_t I32BE() { return int32_t(U32BE()); }
  // count bytes as a view into the data.
  std::string_view Bytes(size_t count) {
    Need(count);
    const std::string_view v = data_.substr(pos_, count);
    pos_ += count;
    return v;
  }
  // A sub-reader over [offset, offset + count) of the whole data, position unchanged.
  TByteReader At(size_t offset, size_t count) const {
    if (offset > data_.size() || count > data_.size() - offset) FailRange(offset, count);
    TByteReader sub(*this);
    sub.data_ = data_.substr(offset, count);
    sub.pos_ = 0;
    return sub;
  }

  [[noreturn]] void Fail(const std::string& what) const;

 private:
  void Need(size_t count) const {
    if (count > Remaining()) FailNeed(count);
  }
  const uint8_t* Take(size_t count) {
    Need(count);
    const auto* p = reinterpret_cast<const uint8_t*>(data_.data() + pos_);
    pos_ += count;
    return p;
  }
  [[noreturn]] void FailNeed(size_t count) const;
  [[noreturn]] void FailRange(size_t offset, size_t count) const;

  std::string_view data_;
  std::shared_ptr<const std::string> owned_;  // the name, when made at run time
  const char* name_;
  size_t pos_ = 0;
};

// Little-endian writers that append to a byte string.
inline void PutU8(std::string& out, uint8_t v) {
  out.push_back(char(v));
}
inline void PutU16LE(std::string& out, uint16_t v) {
  const char b[2] = {char(v & 0xFF), char(v >> 8)};
  out.append(b, 2);
}
inline void PutU32LE(std::string& out, uint32_t v) {
  const char b[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
  out.append(b, 4);
}
inline void PutU64LE(std::string& out, uint64_t v) {
  PutU32LE(out, uint32_t(v));
  PutU32LE(out, uint32_t(v >> 32));
}
inline void PutU16BE(std::string& out, uint16_t v) {
  const char b[2] = {char(v >> 8), char(v & 0xFF)};
  out.append(b, 2);
}
inline void PutU32BE(std::string& out, uint32_t v) {
  const char b[4] = {char(v >> 24), char((v >> 16) & 0xFF), char((v >> 8) & 0xFF), char(v & 0xFF)};
  out.append(b, 4);
}
