#pragma once
// Fax coding of 1-bit bitmaps for the CCITTFaxDecode filter: Group 3 one-dimensional
// (modified Huffman), Group 3 two-dimensional (every line 2-D after an EOL and a tag bit) and
// Group 4, with the code tables of ITU-T T.4.
#include <cstdint>
#include <vector>

#include "Graphics.h"
#include "Streams.h"

class TCCITTCompression {
 public:
  enum TMode : uint8_t { cmGroup3OneD = 0, cmGroup3TwoD = 1, cmGroup4 = 2 };

  void SetOutput(TStream* output) { output_ = output; }
  void SetMode(TMode mode) { mode_ = mode; }

  // Codes every scan line from the top. Set bits of the coding line are black: the bitmap's
  // bits are inverted first, so with the usual palette (entry 0 black) black stays black.
  void Compress(const TBitmap& bitmap);

 private:
  void CodeLineOneD(const uint8_t* line);
  void CodeLineTwoD(const uint8_t* line, const uint8_t* reference);
  void PutSpan(int run, bool black);
  void PutBits(uint32_t bits, int count);
  void FlushBits();

  TStream* output_ = nullptr;
  TMode mode_ = cmGroup3OneD;
  int width_ = 0;
  std::vector<uint8_t> buffer_;  // output bytes, written to the stream in blocks
  uint8_t byte_ = 0;
  int free_ = 8;  // bits still free in byte_
};
