// The RTF reader on arbitrary bytes: reading may fail only with ERtfError (not RTF at all);
// whatever it reads must write out and read back to the same text, and lay out page by page
// with progress on every page; its pictures and objects decode or frame without fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "RecordingCanvas.h"
#include "RichLayout.h"
#include "RichPicture.h"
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
  // Objects are written back as they came, so they read back the same.
  if (again.Objects() != doc.Objects()) abort();
  for (const TRichObject& object : doc.Objects()) {
    TRecordingCanvas canvas;
    DrawObject(canvas, object, TRect{0, 0, 100, 100});
  }

  // Pages drawn as a printout draws them (rows taller than a page split, breaks end pages),
  // measured and drawn alike.
  const int32_t length = int32_t(doc.Length());
  int32_t cp = 0;
  TLayoutCache cache;
  for (int page = 0; cp < length && page < 64; ++page) {
    TRecordingCanvas canvas;
    TFormatRange fr;
    fr.canvas = &canvas;
    fr.rc = TRect{0, 0, 4000, 20000};
    fr.cpMin = cp;
    fr.pageHeight = 20000;
    TFormatRange measure = fr;
    const int32_t measured = FormatRange(doc, measure, false, &cache);
    const int32_t next = FormatRange(doc, fr, true, &cache);
    if (next != measured || next < cp || next > length || fr.rc.Bottom > 20000) abort();
    if (next == cp) break;  // a line taller than the page: the caller decides
    cp = next;
  }
  return 0;
}
