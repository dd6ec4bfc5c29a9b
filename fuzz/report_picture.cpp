// Metafile pictures from the resource pool drawn into a report image's rectangle.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Exception.h"
#include "MetafileDraw.h"
#include "RecordingCanvas.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMetafile picture;
  try {
    picture.LoadFromBytes(std::string(reinterpret_cast<const char*>(data), size));
  } catch (const Exception&) {
    return 0;
  }
  TRecordingCanvas canvas(TDeviceInfo{600, 600, 4961, 7016});
  try {
    DrawMetafile(canvas, picture, TRect{236, 236, 1890, 1181});
  } catch (const Exception&) {
  }
  return 0;
}
