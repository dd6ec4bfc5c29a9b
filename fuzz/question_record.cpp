// The packed question record on arbitrary bytes. The first byte picks the class (its low three
// bits, 7 meaning the base class) and whether the rest is a zlib blob (bit 7) or an inflated
// record. Loading must never throw or crash; a record that loads must save, and what it saves
// must load and save again to the very same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "QuestionUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int type = data[0] & 7;
  const bool blob = data[0] & 0x80;
  TReadOnlyMemoryStream in(data + 1, size - 1);
  auto q = TDBQuestionBase::CreateForType(type == 7 ? 0 : type);
  int rc = blob ? q->LoadFromBlob(in) : q->LoadFromStream(in);
  if (rc < -6 || rc > 0) abort();
  if (rc != 0) return 0;
  TMemoryStream first;
  if (q->SaveToStream(first) != 0) abort();
  first.SetPosition(0);
  auto again = TDBQuestionBase::CreateForType(type == 7 ? 0 : type);
  if (again->LoadFromStream(first) != 0) abort();
  TMemoryStream second;
  if (again->SaveToStream(second) != 0 || second.Data() != first.Data()) abort();
  auto copy = again->CreateCopy();
  TMemoryStream third;
  if (copy->SaveToStream(third) != 0 || third.Data() != first.Data()) abort();
  return 0;
}
