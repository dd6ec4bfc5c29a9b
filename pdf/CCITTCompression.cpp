/*
 * Encodes 1-bit bitmaps as CCITT fax data. Each scan line is inverted so that set bits are black,
 * then coded either as alternating white and black runs or, in the two-dimensional modes, against
 * the line before it. The T.4 code tables are turned from bit strings into codes at compile time.
 * PutSpan turns a run into make-up and terminating codes, and every code goes through PutBits,
 * which packs bits most significant first into byte_ and appends each full byte to buffer_.
 * Compress resets that bit state and writes buffer_ to the output in blocks.
 */
#include "CCITTCompression.h"

#include <array>
#include <cstring>
#include <string_view>

#include "Exception.h"

namespace {

// A code word right-aligned in bits and sent from its top used bit; no code in these tables is
// longer than 13 bits.
struct TCode {
  uint16_t bits = 0;
  uint8_t length = 0;
};

// The code tables of T.4, written as the standard prints them so they can be checked by eye.
constexpr std::string_view kWhiteTerminating[64] = {
    "00110101", "000111",   "0111",     "1000",     "1011",     "1100",     "1110",     "1111",
    "10011",    "10100",    "00111",    "01000",    "001000",   "000011",   "110100",   "110101",
    "101010",   "101011",   "0100111",  "0001100",  "0001000",  "0010111",  "0000011",  "0000100",
    "0101000",  "0101011",  "0010011",  "0100100",  "0011000",  "00000010", "00000011", "00011010",
    "00011011", "00010010", "00010011", "00010100", "00010101", "00010110", "00010111", "00101000",
    "00101001", "00101010", "00101011", "00101100", "00101101", "00000100", "00000101", "00001010",
    "00001011", "01010010", "01010011", "01010100", "01010101", "00100100", "00100101", "01011000",
    "01011001", "01011010", "01011011", "01001010", "01001011", "00110010", "00110011", "00110100"};

// Make-up codes for 64, 128, ... 1728.
constexpr std::string_view kWhiteMakeUp[27] = {
    "11011",     "10010",     "010111",    "0110111",   "00110110",  "00110111",  "01100100",
    "01100101",  "01101000",  "01100111",  "011001100", "011001101", "011010010", "011010011",
    "011010100", "011010101", "011010110", "011010111", "011011000", "011011001", "011011010",
    "011011011", "010011000", "010011001", "010011010", "011000",    "010011011"};

constexpr std::string_view kBlackTerminating[64] = {
    "0000110111",   "010",          "11",           "10",           "011",          "0011",
    "0010",         "00011",        "000101",       "000100",       "0000100",      "0000101",
    "0000111",      "00000100",     "00000111",     "000011000",    "0000010111",   "0000011000",
    "0000001000",   "00001100111",  "00001101000",  "00001101100",  "00000110111",  "00000101000",
    "00000010111",  "00000011000",  "000011001010", "000011001011", "000011001100", "000011001101",
    "000001101000", "000001101001", "000001101010", "000001101011", "000011010010", "000011010011",
    "000011010100", "000011010101", "000011010110", "000011010111", "000001101100", "000001101101",
    "000011011010", "000011011011", "000001010100", "000001010101", "000001010110", "000001010111",
    "000001100100", "000001100101", "000001010010", "000001010011", "000000100100", "000000110111",
    "000000111000", "000000100111", "000000101000", "000001011000", "000001011001", "000000101011",
    "000000101100", "000001011010", "000001100110", "000001100111"};

// Black make-up codes, ordered like the white ones: the entry for a run is run / 64 - 1.
constexpr std::string_view kBlackMakeUp[27] = {
    "0000001111",    "000011001000",  "000011001001",  "000001011011",  "000000110011",
    "000000110100",  "000000110101",  "0000001101100", "0000001101101", "0000001001010",
    "0000001001011", "0000001001100", "0000001001101", "0000001110010", "0000001110011",
    "0000001110100", "0000001110101", "0000001110110", "0000001110111", "0000001010010",
    "0000001010011", "0000001010100", "0000001010101", "0000001011010", "0000001011011",
    "0000001100100", "0000001100101"};

// Make-up codes for 1792, 1856, ... 2560, the same for both colours.
constexpr std::string_view kExtendedMakeUp[13] = {
    "00000001000",  "00000001100",  "00000001101",  "000000010010", "000000010011",
    "000000010100", "000000010101", "000000010110", "000000010111", "000000011100",
    "000000011101", "000000011110", "000000011111"};

// Any character but '1' counts as 0; for example "011" gives bits 3 and length 3.
constexpr TCode Parse(std::string_view s) {
  TCode c;
  for (char ch : s) c.bits = uint16_t((c.bits << 1) | (ch == '1' ? 1 : 0));
  c.length = uint8_t(s.size());
  return c;
}

template <size_t N>
constexpr std::array<TCode, N> ParseAll(const std::string_view (&table)[N]) {
  std::array<TCode, N> out{};
  for (size_t i = 0; i < N; ++i) out[i] = Parse(table[i]);
  return out;
}

constexpr auto kWhiteTerm = ParseAll(kWhiteTerminating);
constexpr auto kWhiteMake = ParseAll(kWhiteMakeUp);
constexpr auto kBlackTerm = ParseAll(kBlackTerminating);
constexpr auto kBlackMake = ParseAll(kBlackMakeUp);
constexpr auto kExtMake = ParseAll(kExtendedMakeUp);

constexpr TCode kEOL = Parse("000000000001");
constexpr TCode kPass = Parse("0001");
constexpr TCode kHorizontal = Parse("001");
// Vertical mode codes indexed by b1 - a1 + 3: VR3, VR2, VR1, V0, VL1, VL2, VL3.
constexpr TCode kVertical[7] = {Parse("0000011"), Parse("000011"), Parse("011"),    Parse("1"),
                                Parse("010"),     Parse("000010"), Parse("0000010")};

// Leading zero bits and leading one bits of a byte, so runs are found a byte at a time.
struct TRunTables {
  // zeros[b] counts zero bits from the top of b, so zeros[0] is 8 and zeros[0x1F] is 3; ones[b]
  // counts one bits the same way.
  uint8_t zeros[256];
  uint8_t ones[256];
  constexpr TRunTables() : zeros(), ones() {
    for (int b = 0; b < 256; ++b) {
      int z = 0;
      while (z < 8 && !(b & (0x80 >> z))) ++z;
      int o = 0;
      while (o < 8 && (b & (0x80 >> o))) ++o;
      zeros[b] = uint8_t(z);
      ones[b] = uint8_t(o);
    }
  }
};
constexpr TRunTables kRuns;

// Pixels are packed most significant bit first, so x = 10 is bit 5 of byte 1.
bool PixelAt(const uint8_t* line, int x) {
  return (line[x >> 3] >> (7 - (x & 7))) & 1;
}

// The first position at or after start whose pixel is not of the given colour, or width.
int FindDiff(const uint8_t* line, int start, int width, bool black) {
  int x = start;
  const uint8_t* table = black ? kRuns.ones : kRuns.zeros;
  while (x < width) {
    const int bit = x & 7;
    // The shift brings position x to the top bit and fills the low end with zeros. Those zeros may
    // lengthen a white count, which the test below rejects, and they end a black count.
    const auto b = uint8_t(line[x >> 3] << bit);
    const int run = table[b];
    // A run ending inside this byte's 8 - bit real pixels is the answer. For example, byte 0x1C
    // scanned white from 0 gives 3; scanned black from 3, the shifted byte is 0xE0, which gives 6.
    if (run < 8 - bit) return std::min(x + run, width);
    x += 8 - bit;
  }
  return width;
}

// As FindDiff, but start may already lie at or past the end.
int FindDiff2(const uint8_t* line, int start, int width, bool black) {
  return start < width ? FindDiff(line, start, width, black) : width;
}

}  // namespace

// Writes the low count bits of bits, most significant first, into the free low end of byte_. From
// an empty byte, PutBits(0b101, 3) leaves byte_ at 0xA0 with free_ at 5; a following 8-bit code
// fills those 5 bits, pushes the byte and starts the next byte with its last 3 bits.
void TCCITTCompression::PutBits(uint32_t bits, int count) {
  while (count > 0) {
    const int take = std::min(count, free_);
    const uint32_t part = (bits >> (count - take)) & ((1u << take) - 1);
    byte_ = uint8_t(byte_ | (part << (free_ - take)));
    free_ -= take;
    count -= take;
    if (free_ == 0) {
      buffer_.push_back(byte_);
      byte_ = 0;
      free_ = 8;
    }
  }
}

void TCCITTCompression::FlushBits() {
  if (free_ != 8) buffer_.push_back(byte_);
  byte_ = 0;
  free_ = 8;
}

// Codes one run as make-up codes followed by exactly one terminating code. The terminating code is
// written even for a run of 0, so a line that begins black still starts with an empty white run.
void TCCITTCompression::PutSpan(int run, bool black) {
  const auto& term = black ? kBlackTerm : kWhiteTerm;
  const auto& make = black ? kBlackMake : kWhiteMake;
  // length is a multiple of 64. Up to 1728 it comes from the colour's table at length / 64 - 1;
  // from 1792 it comes from the shared table at (length - 1792) / 64.
  auto putMakeUp = [&](int length) {
    const TCode c =
        length >= 1792 ? kExtMake[size_t((length - 1792) / 64)] : make[size_t(length / 64 - 1)];
    PutBits(c.bits, c.length);
  };
  // Below 2624, one make-up of at most 2560 plus a terminating code covers the run. For example,
  // 3000 gives 2560, then 384 (white entry 5), then terminating 56.
  while (run >= 2624) {
    putMakeUp(2560);
    run -= 2560;
  }
  if (run >= 64) {
    putMakeUp(run / 64 * 64);
    run %= 64;
  }
  PutBits(term[size_t(run)].bits, term[size_t(run)].length);
}

void TCCITTCompression::CodeLineOneD(const uint8_t* line) {
  int x = 0;
  bool black = false;
  while (x < width_) {
    const int next = FindDiff(line, x, width_, black);
    PutSpan(next - x, black);
    x = next;
    black = !black;
  }
}

void TCCITTCompression::CodeLineTwoD(const uint8_t* line, const uint8_t* reference) {
  // a0 starts on an imaginary white pixel before the line; runs from it count from 0.
  int a0 = 0;
  bool colour = false;  // colour of a0
  // a1 is the coding line's first black pixel and b1 the reference line's first black pixel; at
  // the start, a change at position 0 counts.
  int a1 = PixelAt(line, 0) ? 0 : FindDiff(line, 0, width_, false);
  int b1 = PixelAt(reference, 0) ? 0 : FindDiff(reference, 0, width_, false);
  for (;;) {
    const int b2 = FindDiff2(reference, b1, width_, b1 < width_ && PixelAt(reference, b1));
    // Pass mode: the reference run ends before the coding line changes, so a0 moves under b2 and
    // keeps its colour.
    if (b2 < a1) {
      PutBits(kPass.bits, kPass.length);
      a0 = b2;
    } else if (const int d = b1 - a1; d >= -3 && d <= 3) {
      PutBits(kVertical[d + 3].bits, kVertical[d + 3].length);
      a0 = a1;
      colour = !colour;
    } else {
      // Horizontal mode codes the runs a0 to a1 and a1 to a2 outright; after both of them, a0 has
      // its old colour again.
      const int a2 = FindDiff2(line, a1, width_, !colour);
      PutBits(kHorizontal.bits, kHorizontal.length);
      PutSpan(a1 - a0, colour);
      PutSpan(a2 - a1, !colour);
      a0 = a2;
    }
    if (a0 >= width_) break;
    a1 = FindDiff(line, a0, width_, colour);
    // b1 must be a change to the colour opposite a0's, lying right of a0. The first call skips
    // reference pixels of the opposite colour to reach a0's colour, and FindDiff2 then skips that
    // colour.
    b1 = FindDiff(reference, a0, width_, !colour);
    b1 = FindDiff2(reference, b1, width_, colour);
  }
}

void TCCITTCompression::Compress(const TBitmap& bitmap) {
  if (!output_) throw Exception("Not set output stream.");
  if (bitmap.PixelFormat() != TPixelFormat::pf1bit) throw Exception("Not b/w image.");
  width_ = bitmap.Width();
  if (width_ == 0 || bitmap.Height() == 0) return;
  const size_t lineBytes = size_t(width_ + 7) / 8;
  // reference starts all white: it is the imaginary line above the first that two-dimensional
  // coding refers to.
  std::vector<uint8_t> coding(lineBytes), reference(lineBytes, 0);
  buffer_.clear();
  byte_ = 0;
  free_ = 8;
  for (int y = 0; y < bitmap.Height(); ++y) {
    const uint8_t* row = bitmap.ScanLine(y);
    for (size_t i = 0; i < lineBytes; ++i) coding[i] = uint8_t(~row[i]);
    // Bits past the width are padding: keep them white so no run reaches into them.
    if (width_ & 7) coding[lineBytes - 1] &= uint8_t(0xFF << (8 - (width_ & 7)));
    switch (mode_) {
      case cmGroup3OneD:
        CodeLineOneD(coding.data());
        break;
      case cmGroup3TwoD:
        PutBits(kEOL.bits, kEOL.length);
        PutBits(0, 1);
        CodeLineTwoD(coding.data(), reference.data());
        coding.swap(reference);
        break;
      case cmGroup4:
        CodeLineTwoD(coding.data(), reference.data());
        coding.swap(reference);
        break;
    }
    // Only whole bytes sit in buffer_ while the partial byte stays in byte_, so writing out here
    // does not disturb the bit position.
    if (buffer_.size() >= 65536) {
      output_->WriteBuffer(buffer_.data(), int64_t(buffer_.size()));
      buffer_.clear();
    }
  }
  if (mode_ == cmGroup4) {
    PutBits(kEOL.bits, kEOL.length);
    PutBits(kEOL.bits, kEOL.length);
  }
  FlushBits();
  output_->WriteBuffer(buffer_.data(), int64_t(buffer_.size()));
  buffer_.clear();
}
