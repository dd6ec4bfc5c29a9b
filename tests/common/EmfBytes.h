#pragma once
// Metafile records written byte by byte, apart from the recorder, for tests that feed the player
// what other programs write.
#include <initializer_list>
#include <string>

#include "ByteReader.h"
#include "EmfFormat.h"

// A record of the type holding the 32-bit words.
inline std::string Rec(uint32_t type, std::initializer_list<uint32_t> words) {
  std::string r;
  PutU32LE(r, type);
  PutU32LE(r, uint32_t(8 + 4 * words.size()));
  for (uint32_t w : words) PutU32LE(r, w);
  return r;
}

// A metafile around the records, with a correct header and EOF.
inline std::string Wrap(const std::string& records, uint16_t handles = 4) {
  std::string eof = Rec(EMR_EOF, {0, 16, 20});
  std::string h;
  PutU32LE(h, EMR_HEADER);
  PutU32LE(h, 108);
  for (int i = 0; i < 8; ++i) PutU32LE(h, 0);
  PutU32LE(h, kEmfSignature);
  PutU32LE(h, kEmfVersion);
  PutU32LE(h, uint32_t(108 + records.size() + eof.size()));
  PutU32LE(h, 3);
  PutU16LE(h, handles);
  PutU16LE(h, 0);
  for (int i = 0; i < 12; ++i) PutU32LE(h, 0);
  return h + records + eof;
}

// Two 16-bit coordinates in one word, as the 16-bit point records hold them.
inline uint32_t Pt(int16_t x, int16_t y) {
  return uint32_t(uint16_t(x)) | (uint32_t(uint16_t(y)) << 16);
}
