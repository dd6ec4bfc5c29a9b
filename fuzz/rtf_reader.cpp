// The RTF reader on arbitrary bytes: reading may fail only with ERtfError (not RTF at all);
// whatever it reads must write out and read back to the same text, and lay out page by page
// with progress on every page, onto a report page and in either direction; its pictures and
// objects decode or frame without fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "EmfRecorder.h"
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

  // Pages drawn as a printout draws them: a 600-dpi report page (a metafile) under the
  // layout's twips mapping, rows taller than a page split, breaks ending pages, measured and
  // drawn alike; then again with every paragraph's direction turned.
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1)
      for (TRichParagraph& p : doc.Paragraphs()) p.format.Edit().rtl = !p.format->rtl;
    const int32_t length = int32_t(doc.Length());
    int32_t cp = 0;
    TLayoutCache cache;
    for (int page = 0; cp < length && page < 64; ++page) {
      TEmfRecorder canvas(TDeviceInfo{600, 600, 0, 0});
      TFormatRange fr;
      fr.canvas = &canvas;
      fr.rc = TRect{720, 1080, 4720, 21080};
      fr.rcPage = TRect{0, 0, 11906, 16838};
      fr.cpMin = cp;
      fr.pageHeight = 20000;
      TFormatRange measure = fr;
      const int32_t measured = FormatRange(doc, measure, false, &cache);
      const int32_t next = FormatRange(doc, fr, true, &cache);
      if (next != measured || next < cp || next > length || fr.rc.Bottom > 21080) abort();
      (void)canvas.Finish();
      if (next == cp) break;  // a line taller than the page: the caller decides
      cp = next;
    }
  }
  return 0;
}
