// The settings packet on arbitrary bytes. The first byte chooses the layer the rest feeds:
// 0 the packet text itself, 1 the inflated Key=Value text (encoded here), 2 the zlib stream
// (Base64-encoded here). Parse must never throw or crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "KVConfigPacket.h"
#include "ZLib.h"
#include "uTBase64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string text;
  TBase64 b64;
  switch (data[0] % 3) {
    case 0:
      text = rest;
      break;
    case 1:
      b64.Encode(ZCompress(rest), text);
      break;
    default:
      b64.Encode(rest, text);
      break;
  }
  TKVConfigPacket p;
  if (p.Parse(text)) (void)p.GetDatabasePath();
  return 0;
}
