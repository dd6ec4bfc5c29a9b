// The player on arbitrary metafiles, re-recording what it plays: every canvas call the player
// makes of damaged records (paths, clips, regions, transforms, raster operations, coverage)
// goes through the recorder, and the recorded page reads and plays again without failing.
#include <cstddef>
#include <cstdint>
#include <string>

#include "EmfPlayer.h"
#include "EmfRecorder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string recorded;
  try {
    TEmfRecorder recorder;
    PlayEmf(std::string(reinterpret_cast<const char*>(data), size), recorder);
    recorded = recorder.Finish();
  } catch (const EInvalidGraphic&) {
    return 0;  // not a metafile at all, or a page the recorder cannot hold
  }
  TEmfRecorder again;
  PlayEmf(recorded, again);  // what the recorder wrote is always a sound metafile
  again.Finish();
  return 0;
}
