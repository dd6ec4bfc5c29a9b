#pragma once
// Ternary raster operations (pattern, source and destination mixed bit by bit). The operation's
// code is its own truth table: bit (p << 2 | s << 1 | d) of the code is the result for those
// three bits. With the pattern fixed, as it is for a whole transfer, each of the four
// source/destination combinations selects one byte worked out once, so a pixel costs a few
// logic operations instead of eight rounds over the code.
#include <cstdint>

class TRop3 {
 public:
  // code: bits 16-23 of a raster operation value (0xCC for SRCCOPY).
  constexpr TRop3(uint8_t code, uint8_t pattern) {
    for (int sd = 0; sd < 4; ++sd) {
      const uint8_t withP = (code >> (4 | sd)) & 1 ? 0xFF : 0;
      const uint8_t withoutP = (code >> sd) & 1 ? 0xFF : 0;
      pick_[sd] = uint8_t((pattern & withP) | (~pattern & withoutP));
    }
  }
  constexpr uint8_t operator()(uint8_t s, uint8_t d) const {
    return uint8_t((~s & ~d & pick_[0]) | (~s & d & pick_[1]) | (s & ~d & pick_[2]) |
                   (s & d & pick_[3]));
  }

 private:
  uint8_t pick_[4] = {};
};

// The operation code of a raster operation value.
constexpr uint8_t Rop3Code(uint32_t rop) {
  return uint8_t((rop >> 16) & 0xFF);
}
