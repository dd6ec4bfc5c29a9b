/*
 * Creates, compares and converts GUIDs among the TGUID fields, a 16-byte little-endian layout and
 * the braced text form. CreateGUID fills 16 bytes from getrandom and reads them through
 * GUIDFromBytes, so its bytes follow the layout that GUIDToBytes writes. Parsing gives no value
 * rather than throwing on bad input; only CreateGUID throws.
 */
#include "Guid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Exception.h"

bool operator==(const TGUID& a, const TGUID& b) {
  return a.D1 == b.D1 && a.D2 == b.D2 && a.D3 == b.D3 && std::memcmp(a.D4, b.D4, 8) == 0;
}

TGUID CreateGUID() {
  uint8_t r[16];
  size_t got = 0;
  // getrandom may return fewer bytes than asked for or fail with EINTR, so the loop retries until
  // all 16 are filled. Any other error throws an Exception carrying the system message.
  while (got < sizeof r) {
    ssize_t n = getrandom(r + got, sizeof r - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw Exception(std::string("CreateGUID: getrandom: ") + std::strerror(errno));
    }
    got += size_t(n);
  }
  r[6] = uint8_t((r[6] & 0x0F) | 0x40);  // version 4
  r[8] = uint8_t((r[8] & 0x3F) | 0x80);  // RFC 4122 variant
  // The view is exactly 16 bytes, so GUIDFromBytes returns a value here.
  return *GUIDFromBytes(std::string_view(reinterpret_cast<const char*>(r), 16));
}

std::string GUIDToBytes(const TGUID& g) {
  std::string out(16, '\0');
  // D1 is stored low byte first: 0x12345678 becomes 78 56 34 12. D2 and D3 follow the same order.
  for (int i = 0; i < 4; ++i) out[i] = char(g.D1 >> (8 * i));
  out[4] = char(g.D2);
  out[5] = char(g.D2 >> 8);
  out[6] = char(g.D3);
  out[7] = char(g.D3 >> 8);
  std::memcpy(out.data() + 8, g.D4, 8);
  return out;
}

std::optional<TGUID> GUIDFromBytes(std::string_view bytes) {
  if (bytes.size() != 16) return std::nullopt;
  auto b = [&](int i) { return uint32_t(uint8_t(bytes[size_t(i)])); };
  TGUID g;
  g.D1 = b(0) | (b(1) << 8) | (b(2) << 16) | (b(3) << 24);
  g.D2 = uint16_t(b(4) | (b(5) << 8));
  g.D3 = uint16_t(b(6) | (b(7) << 8));
  for (int i = 0; i < 8; ++i) g.D4[i] = uint8_t(b(8 + i));
  return g;
}

std::string GUIDToString(const TGUID& g) {
  // The text is 38 characters plus the terminating NUL, which fits in 40.
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                unsigned(g.D1), unsigned(g.D2), unsigned(g.D3), g.D4[0], g.D4[1], g.D4[2], g.D4[3],
                g.D4[4], g.D4[5], g.D4[6], g.D4[7]);
  return buf;
}

std::optional<TGUID> StringToGUID(std::string_view t) {
  // Braces and dashes sit at fixed places: 8 digits after '{' put the first dash at 9, then dashes
  // follow at 14, 19 and 24.
  if (t.size() != 38 || t[0] != '{' || t[37] != '}' || t[9] != '-' || t[14] != '-' ||
      t[19] != '-' || t[24] != '-')
    return std::nullopt;
  auto hex = [&](size_t from, size_t n, uint32_t& out) {
    out = 0;
    for (size_t i = from; i < from + n; ++i) {
      char c = t[i];
      int v = c >= '0' && c <= '9'   ? c - '0'
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                     : -1;
      if (v < 0) return false;
      // At most 8 digits are read, so the value fits 32 bits.
      out = (out << 4) | uint32_t(v);
    }
    return true;
  };
  TGUID g;
  uint32_t v;
  if (!hex(1, 8, v)) return std::nullopt;
  g.D1 = v;
  if (!hex(10, 4, v)) return std::nullopt;
  g.D2 = uint16_t(v);
  if (!hex(15, 4, v)) return std::nullopt;
  g.D3 = uint16_t(v);
  // The first two D4 bytes come before the fourth dash (20, 22); the other six come after it (25
  // onward).
  static const size_t pos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (!hex(pos[i], 2, v)) return std::nullopt;
    g.D4[i] = uint8_t(v);
  }
  return g;
}
