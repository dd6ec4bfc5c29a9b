// The table-driven ternary raster operation against its bit-by-bit definition.
#include <gtest/gtest.h>

#include <cstdint>

#include "RasterOp3.h"

namespace {

// The definition: bit j of the result is the code's bit at (p_j << 2 | s_j << 1 | d_j).
uint8_t ByBits(uint8_t code, uint8_t p, uint8_t s, uint8_t d) {
  // Each of the eight bit positions is looked up on its own, so no bit affects another; r starts
  // at zero and only ORs in ones.
  uint8_t r = 0;
  for (int j = 0; j < 8; ++j) {
    // The pattern bit weighs 4, the source bit 2 and the destination bit 1. For code 0xCC with
    // p=0, s=1, d=0 at bit j, the index is 2. Bit 2 of 0xCC (11001100) is 1, so result bit j
    // equals s_j, and that code copies the source.
    const int index = ((p >> j) & 1) << 2 | ((s >> j) & 1) << 1 | ((d >> j) & 1);
    r |= uint8_t(((code >> index) & 1) << j);
  }
  return r;
}

// All 256 codes are checked against 12 values each of pattern, source and destination: 256 × 12 ×
// 12 × 12 = 442,368 comparisons. ASSERT_EQ stops at the first mismatch, so one bad table entry
// reports once.
TEST(Rop3, EveryCodeMatchesItsBitwiseDefinition) {
  // Bytes that put every combination of pattern, source and destination bits at every bit
  // position, and some irregular ones.
  const uint8_t bytes[] = {0x00, 0xFF, 0xF0, 0xCC, 0xAA, 0x0F, 0x33, 0x55, 0x96, 0x3C, 0x81, 0x7E};
  for (int code = 0; code < 256; ++code)
    for (uint8_t p : bytes) {
      // The operator is built once per code and pattern, then applied to every source and
      // destination pair, because TRop3 takes the pattern when it is constructed and only source
      // and destination per call.
      const TRop3 op(uint8_t(code), p);
      for (uint8_t s : bytes)
        for (uint8_t d : bytes)
          ASSERT_EQ(op(s, d), ByBits(uint8_t(code), p, s, d))
              << "code " << code << " p " << int(p) << " s " << int(s) << " d " << int(d);
    }
}

// Rop3Code turns each 32-bit value into the code TRop3 takes. The lambdas state each named
// operation directly, independent of the bit definition above.
TEST(Rop3, NamedOperations) {
  struct TCase {
    const char* name;
    uint32_t rop;
    uint8_t (*expected)(uint8_t p, uint8_t s, uint8_t d);
  };
  const TCase cases[] = {
      {"BLACKNESS", 0x00000042, [](uint8_t, uint8_t, uint8_t) { return uint8_t(0); }},
      {"WHITENESS", 0x00FF0062, [](uint8_t, uint8_t, uint8_t) { return uint8_t(0xFF); }},
      {"SRCCOPY", 0x00CC0020, [](uint8_t, uint8_t s, uint8_t) { return s; }},
      {"SRCAND", 0x008800C6, [](uint8_t, uint8_t s, uint8_t d) { return uint8_t(s & d); }},
      {"SRCPAINT", 0x00EE0086, [](uint8_t, uint8_t s, uint8_t d) { return uint8_t(s | d); }},
      {"SRCINVERT", 0x00660046, [](uint8_t, uint8_t s, uint8_t d) { return uint8_t(s ^ d); }},
      {"NOTSRCCOPY", 0x00330008, [](uint8_t, uint8_t s, uint8_t) { return uint8_t(~s); }},
      {"DSTINVERT", 0x00550009, [](uint8_t, uint8_t, uint8_t d) { return uint8_t(~d); }},
      {"PATCOPY", 0x00F00021, [](uint8_t p, uint8_t, uint8_t) { return p; }},
      {"PATINVERT", 0x005A0049, [](uint8_t p, uint8_t, uint8_t d) { return uint8_t(p ^ d); }},
      {"MERGECOPY", 0x00C000CA, [](uint8_t p, uint8_t s, uint8_t) { return uint8_t(p & s); }},
      {"MERGEPAINT", 0x00BB0226, [](uint8_t, uint8_t s, uint8_t d) { return uint8_t(~s | d); }},
      {"PATPAINT", 0x00FB0A09, [](uint8_t p, uint8_t s, uint8_t d) { return uint8_t(p | ~s | d); }},
  };
  // Steps of 15, 5 and 3 each divide 255, so every sweep includes both 0 and 255: 18 patterns, 52
  // sources and 86 destinations per named operation.
  for (const TCase& c : cases)
    for (int p = 0; p < 256; p += 15)
      for (int s = 0; s < 256; s += 5)
        for (int d = 0; d < 256; d += 3)
          ASSERT_EQ(TRop3(Rop3Code(c.rop), uint8_t(p))(uint8_t(s), uint8_t(d)),
                    c.expected(uint8_t(p), uint8_t(s), uint8_t(d)))
              << c.name;
}

}  // namespace
