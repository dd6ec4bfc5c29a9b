// The question list's reading of stored bytes: the digests, marks and detail texts of any record
// as any type, and the plain text of any rich text. Nothing may throw or crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "MarkAllocation.h"
#include "QuestionDigest.h"
#include "RichTextPlain.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 0x80) {
    RichTextPlain("{\\rtf1 " + bytes);
    return 0;
  }
  const int type = data[0] & 7;
  const TMarkAllocationContainer defaults(kDefaultMarkAllocation);
  const TQuestionDigest digest = DigestQuestion(type, bytes, 0, defaults);
  if (digest.LoadResult < -6 || digest.LoadResult > 0) abort();
  PrintMarks(type, bytes, 0, defaults);
  QuestionDetailText(type, bytes);
  return 0;
}
