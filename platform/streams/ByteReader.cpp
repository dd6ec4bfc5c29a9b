#include "ByteReader.h"

void TByteReader::Fail(const std::string& what) const {
  throw EReadError(name_ + ": " + what + " at offset " + std::to_string(pos_));
}

void TByteReader::Need(size_t count) const {
  if (count > Remaining())
    Fail("needs " + std::to_string(count) + " bytes, " + std::to_string(Remaining()) + " left");
}

void TByteReader::Seek(size_t offset) {
  if (offset > data_.size())
    Fail("seek to " + std::to_string(offset) + " past the end (" + std::to_string(data_.size()) +
         ")");
  pos_ = offset;
}

void TByteReader::Skip(size_t count) {
  Need(count);
  pos_ += count;
}

uint8_t TByteReader::U8() {
  Need(1);
  return uint8_t(data_[pos_++]);
}

uint16_t TByteReader::U16LE() {
  Need(2);
  const auto* p = reinterpret_cast<const uint8_t*>(data_.data() + pos_);
  pos_ += 2;
  return uint16_t(p[0] | (p[1] << 8));
}

uint32_t TByteReader::U32LE() {
  Need(4);
  const auto* p = reinterpret_cast<const uint8_t*>(data_.data() + pos_);
  pos_ += 4;
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

uint64_t TByteReader::U64LE() {
  uint64_t lo = U32LE();
  uint64_t hi = U32LE();
  return lo | (hi << 32);
}

uint16_t TByteReader::U16BE() {
  Need(2);
  const auto* p = reinterpret_cast<const uint8_t*>(data_.data() + pos_);
  pos_ += 2;
  return uint16_t((p[0] << 8) | p[1]);
}

uint32_t TByteReader::U32BE() {
  Need(4);
  const auto* p = reinterpret_cast<const uint8_t*>(data_.data() + pos_);
  pos_ += 4;
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

std::string_view TByteReader::Bytes(size_t count) {
  Need(count);
  std::string_view v = data_.substr(pos_, count);
  pos_ += count;
  return v;
}

TByteReader TByteReader::At(size_t offset, size_t count) const {
  if (offset > data_.size() || count > data_.size() - offset)
    throw EReadError(name_ + ": range " + std::to_string(offset) + "+" + std::to_string(count) +
                     " past the end (" + std::to_string(data_.size()) + ")");
  return TByteReader(data_.substr(offset, count), name_);
}

void PutU8(std::string& out, uint8_t v) { out.push_back(char(v)); }
void PutU16LE(std::string& out, uint16_t v) {
  out.push_back(char(v & 0xFF));
  out.push_back(char(v >> 8));
}
void PutU32LE(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}
void PutU64LE(std::string& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}
void PutU16BE(std::string& out, uint16_t v) {
  out.push_back(char(v >> 8));
  out.push_back(char(v & 0xFF));
}
void PutU32BE(std::string& out, uint32_t v) {
  for (int i = 3; i >= 0; --i) out.push_back(char((v >> (8 * i)) & 0xFF));
}
