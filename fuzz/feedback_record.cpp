// The feedback record on arbitrary bytes: bit 7 of the first byte makes the rest a zlib blob,
// else an inflated record. A record that loads saves and loads back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "QuestionUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  TReadOnlyMemoryStream in(data + 1, size - 1);
  TDBQuestionFeedBack f;
  int rc = (data[0] & 0x80) ? f.LoadFromBlob(in) : f.LoadFromStream(in);
  if (rc != 0 && rc != -2 && rc != -5 && rc != -6) abort();
  if (rc != 0) return 0;
  TMemoryStream first;
  if (f.SaveToStream(first) != 0) abort();
  first.SetPosition(0);
  TDBQuestionFeedBack again;
  TMemoryStream second;
  if (again.LoadFromStream(first) != 0 || again.SaveToStream(second) != 0 ||
      second.Data() != first.Data())
    abort();
  return 0;
}
