// Windows metafile pictures (placeable or as RTF holds them) drawn into a rectangle of a
// recorded page, as reports and rich text draw them: every canvas call the player makes of
// damaged records goes through the recorder, and the recorded page reads and plays again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "EmfPlayer.h"
#include "EmfRecorder.h"
#include "MetafileDraw.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string recorded;
  try {
    TEmfRecorder page(TDeviceInfo{600, 600, 4961, 7016});
    DrawMetafileBytes(page, std::string_view(reinterpret_cast<const char*>(data), size),
                      TRect{236, 236, 1890, 1181});
    recorded = page.Finish();
  } catch (const EInvalidGraphic&) {
    return 0;  // a page the recorder cannot hold
  }
  TEmfRecorder again;
  PlayEmf(recorded, again);  // what the recorder wrote is always a sound metafile
  again.Finish();
  return 0;
}
