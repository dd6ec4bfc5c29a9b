// Media package parsing in memory, fast: the index readers of the single-file kinds, picture
// decoding of one stored entry with the entry's fields taken from the input, and the JPEG and
// metafile loaders on their own. The first byte picks which.
#include <cstdint>
#include <string>

#include "PackageUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 5) {
    case 0:
    case 1: {
      TPackageBase p;
      p.Kind = data[0] % 5 == 0 ? 2 : 4;
      p.ReadIndex(bytes);
      TPackageList list;
      p.ListFiles(list, -1, false);
      break;
    }
    case 2: {
      if (bytes.size() < 12) return 0;
      TByteReader r(bytes);
      TPackageIDXItem e;
      e.FileType = ftGraphic;
      e.SubType = r.U8() % 6;
      e.BitDepth = r.U8();
      e.DimW = r.U16LE();
      e.DimH = r.U16LE();
      e.FileSize = r.U32LE();
      e.Transparent = r.U8() & 1;
      r.Skip(1);
      std::string_view stored = bytes.substr(12);
      e.StoredSize = uint32_t(stored.size());
      TReadOnlyMemoryStream s(stored);
      TPackageBase p;
      TPicture picture;
      p.ReadGraphic(s, e, picture);
      break;
    }
    case 3:
      try {
        TMetafile m;
        m.LoadFromBytes(std::string(bytes));
      } catch (const EInvalidGraphic&) {
      }
      break;
    default:
      try {
        TJPEGImage j;
        j.LoadFromBytes(std::string(bytes));
        j.Grayscale = bytes.size() % 2;
        j.Decode();
      } catch (const EInvalidGraphic&) {
      }
      break;
  }
  return 0;
}
