#pragma once
// GUIDs in their three forms: the structure, the 16-byte binary layout (32-bit, 16-bit and
// 16-bit little-endian groups, then 8 bytes) and the braced 38-character text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct TGUID {
  uint32_t D1 = 0;
  uint16_t D2 = 0;
  uint16_t D3 = 0;
  uint8_t D4[8] = {};

  bool IsNull() const { return *this == TGUID{}; }
  friend bool operator==(const TGUID& a, const TGUID& b);
};

// A new random (version 4) GUID from the system's secure random source.
TGUID CreateGUID();

std::string GUIDToBytes(const TGUID& g);
// Exactly 16 bytes.
std::optional<TGUID> GUIDFromBytes(std::string_view bytes);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" with upper-case digits.
std::string GUIDToString(const TGUID& g);
// Accepts the braced form only (either case); anything else gives no value.
std::optional<TGUID> StringToGUID(std::string_view text);
