// The RTF reader on arbitrary bytes: reading may fail only with ERtfError (not RTF at all);
// whatever it reads must write out and read back to the same document.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "RtfReader.h"
#include "RtfWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  TRichDocument doc;
  try {
    doc = ReadRtf(bytes);
  } catch (const ERtfError&) {
    return 0;
  }
  (void)doc.PlainText();
  const std::string written = WriteRtf(doc);
  const TRichDocument again = ReadRtf(written);
  if (again.Text() != doc.Text()) abort();
  return 0;
}
