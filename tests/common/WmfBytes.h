#pragma once
// Windows metafile records written byte by byte, apart from any writer, for tests that feed the
// players what other programs write.
#include <initializer_list>
#include <string>

#include "ByteReader.h"
#include "WmfReader.h"

// A record of the function holding the 16-bit words.
inline std::string W(uint16_t function, std::initializer_list<int> words) {
  std::string r;
  PutU32LE(r, uint32_t(3 + words.size()));
  PutU16LE(r, function);
  for (int w : words) PutU16LE(r, uint16_t(w));
  return r;
}

// A record with bytes of its own after the words (padded to a whole word).
inline std::string W(uint16_t function, std::initializer_list<int> words, std::string bytes) {
  if (bytes.size() % 2) bytes.push_back('\0');
  std::string r = W(function, words);
  PutU32LE(r, uint32_t(3 + words.size() + bytes.size() / 2));
  r.replace(0, 4, r.substr(r.size() - 4));
  r.resize(r.size() - 4);
  return r + bytes;
}

inline std::string Wmf(const std::string& records, uint16_t objects = 4) {
  std::string h;
  PutU16LE(h, 1);
  PutU16LE(h, 9);
  PutU16LE(h, 0x0300);
  PutU32LE(h, uint32_t((18 + records.size() + 6) / 2));
  PutU16LE(h, objects);
  PutU32LE(h, 0);
  PutU16LE(h, 0);
  return h + records + W(META_EOF, {});
}

inline std::string Placeable(int16_t left, int16_t top, int16_t right, int16_t bottom,
                             uint16_t inch) {
  std::string p;
  PutU32LE(p, 0x9AC6CDD7);
  PutU16LE(p, 0);
  for (int16_t v : {left, top, right, bottom}) PutU16LE(p, uint16_t(v));
  PutU16LE(p, inch);
  PutU32LE(p, 0);
  PutU16LE(p, 0);
  return p;
}
