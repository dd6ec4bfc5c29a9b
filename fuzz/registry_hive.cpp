// The registry hive parser on arbitrary text: it fails only with ERegistryException, and a hive
// that parses formats to a text that parses to the same hive. The reader of damaged hives never
// fails, and what it keeps formats to a sound hive.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  const std::string kept = THive::ParseReadable(text).Format();
  try {
    if (THive::Parse(kept).Format() != kept) abort();
  } catch (const ERegistryException&) {
    abort();
  }
  THive hive;
  try {
    hive = THive::Parse(text);
  } catch (const ERegistryException&) {
    return 0;
  }
  std::string formatted = hive.Format();
  try {
    if (THive::Parse(formatted).Format() != formatted) abort();
  } catch (const ERegistryException&) {
    abort();
  }
  return 0;
}
