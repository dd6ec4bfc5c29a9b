// Base64 on arbitrary text and bytes: decoding never crashes; whatever decodes encodes and
// decodes back to the same bytes; any bytes encode and decode back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "uTBase64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  TBase64 b64;
  for (bool filter : {true, false}) {
    b64.Filter = filter;
    std::string bytes, text, back;
    int rc = b64.Decode(input, bytes);
    if (rc != 0 && rc != 2 && rc != 3 && rc != 4 && rc != 5) abort();
    if (rc != 0) continue;
    b64.Encode(bytes, text);
    if (b64.Decode(text, back) != 0 || back != bytes) abort();
  }
  std::string text, back;
  b64.Encode(input, text);
  if (b64.Decode(text, back) != 0 || back != input) abort();
  return 0;
}
