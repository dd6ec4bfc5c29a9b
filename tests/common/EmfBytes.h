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

// A metafile around the records, with a correct header and EOF. With pixels, a square picture of
// that many pixels on a 96 dpi reference device (bounds, frame and device sizes filled in).
inline std::string Wrap(const std::string& records, uint16_t handles = 4, int32_t pixels = 0) {
  std::string eof = Rec(EMR_EOF, {0, 16, 20});
  std::string h;
  PutU32LE(h, EMR_HEADER);
  PutU32LE(h, 108);
  const int32_t last = pixels - 1, frame = pixels * 2540 / 96 - 1;  // pixels, 0.01 mm
  for (int32_t v : {0, 0, last, last, 0, 0, frame, frame}) PutU32LE(h, pixels ? uint32_t(v) : 0);
  PutU32LE(h, kEmfSignature);
  PutU32LE(h, kEmfVersion);
  PutU32LE(h, uint32_t(108 + records.size() + eof.size()));
  PutU32LE(h, 3);
  PutU16LE(h, handles);
  PutU16LE(h, 0);
  for (int i = 0; i < 3; ++i) PutU32LE(h, 0);
  for (uint32_t v : {960u, 960u, 254u, 254u}) PutU32LE(h, pixels ? v : 0);  // 96 dpi
  for (int i = 0; i < 3; ++i) PutU32LE(h, 0);
  for (uint32_t v : {254000u, 254000u}) PutU32LE(h, pixels ? v : 0);
  return h + records + eof;
}

// Two 16-bit coordinates in one word, as the 16-bit point records hold them.
inline uint32_t Pt(int16_t x, int16_t y) {
  return uint32_t(uint16_t(x)) | (uint32_t(uint16_t(y)) << 16);
}
