/*
 * Base64 over the standard alphabet. Encode packs each three bytes into 24 bits and writes four
 * 6-bit characters. Decode works through groups of four and rebuilds the bytes from the 6-bit
 * values.
 */
#include "uTBase64.h"

#include <cstdint>

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The 6-bit value of an alphabet character, or -1.
int SixBits(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

int TBase64::Encode(std::string_view bytes, std::string& text) const {
  text.clear();
  text.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t v = (uint32_t(uint8_t(bytes[i])) << 16) | (uint32_t(uint8_t(bytes[i + 1])) << 8) |
                 uint8_t(bytes[i + 2]);
    text += kAlphabet[v >> 18];
    text += kAlphabet[(v >> 12) & 63];
    text += kAlphabet[(v >> 6) & 63];
    text += kAlphabet[v & 63];
  }
  // One trailing byte gives two characters plus "==", and two trailing bytes give three characters
  // plus "=". For example, "A" (0x41) gives "QQ==".
  size_t left = bytes.size() - i;
  if (left == 1) {
    uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
    text += kAlphabet[v >> 18];
    text += kAlphabet[(v >> 12) & 63];
    text += "==";
  } else if (left == 2) {
    uint32_t v = (uint32_t(uint8_t(bytes[i])) << 16) | (uint32_t(uint8_t(bytes[i + 1])) << 8);
    text += kAlphabet[v >> 18];
    text += kAlphabet[(v >> 12) & 63];
    text += kAlphabet[(v >> 6) & 63];
    text += '=';
  }
  return b64Ok;
}

int TBase64::Decode(std::string_view input, std::string& bytes) const {
  bytes.clear();
  std::string filtered;
  std::string_view text = input;
  if (Filter) {
    filtered.reserve(input.size());
    for (char c : input)
      if (SixBits(c) >= 0 || c == '=') filtered += c;
    // text is a view of filtered, which lives until the function returns.
    text = filtered;
  }
  if (text.empty()) return b64Ok;
  // Checked after filtering, so line breaks and other dropped characters do not count toward the
  // length.
  if (text.size() % 4 != 0) return b64BadLength;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  const size_t n = text.size();
  for (size_t g = 0; g < n; g += 4) {
    int c1 = SixBits(text[g]), c2 = SixBits(text[g + 1]);
    if (c1 < 0 || c2 < 0) return b64InvalidCharacter;
    // The first byte is all six bits of c1 followed by the top two bits of c2. For example, "QQ=="
    // gives 16 * 4 + 16 / 16 = 65.
    out += char((c1 * 4 + c2 / 16) & 255);
    if (text[g + 2] == '=') {
      // An "=" in the third place is only accepted in the last group, as the second-to-last
      // character.
      if (g + 2 != n - 2) return b64MisplacedPadding;
      if (text[g + 3] != '=') return b64BadPadding;
      break;
    }
    int c3 = SixBits(text[g + 2]);
    if (c3 < 0) return b64InvalidCharacter;
    out += char(((c2 % 16) * 16 + c3 / 4) & 255);
    if (text[g + 3] == '=') {
      // An "=" in the fourth place is only accepted as the very last character.
      if (g + 3 != n - 1) return b64MisplacedPadding;
      break;
    }
    int c4 = SixBits(text[g + 3]);
    if (c4 < 0) return b64InvalidCharacter;
    out += char(((c3 % 4) * 64 + c4) & 255);
  }
  // out is only moved into bytes on success, so every early return leaves bytes empty.
  bytes = std::move(out);
  return b64Ok;
}
