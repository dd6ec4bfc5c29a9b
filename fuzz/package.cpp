// Media package files: the index readers of every kind and the decoders of stored entries.
// The first byte picks the kind; for kind 1 the next two bytes give the index file's length
// and the rest after it is the data file.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "PackageUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  static const std::string dir = "/tmp/zp_fuzz_package_" + std::to_string(::getpid());
  static bool made = (::mkdir(dir.c_str(), 0700), true);
  (void)made;
  std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string name;
  switch (data[0] % 3) {
    case 0: {
      size_t indexLength =
          std::min<size_t>(bytes.size() - 2, uint8_t(bytes[0]) | (uint8_t(bytes[1]) << 8));
      WriteFileBytes(dir + "/p.epi", bytes.substr(2, indexLength));
      WriteFileBytes(dir + "/p.epd", bytes.substr(2 + indexLength));
      name = dir + "/p.epi";
      break;
    }
    case 1:
      WriteFileBytes(dir + "/p.ecp", bytes);
      name = dir + "/p.ecp";
      break;
    default:
      WriteFileBytes(dir + "/p.emp", bytes);
      name = dir + "/p.emp";
      break;
  }
  TPackageBase p;
  if (p.Open(name, false) != pkOK) return 0;
  for (int i = 0; i < p.Count() && i < 16; ++i) {
    const TPackageIDXItem* e = p.GetItem(i);
    TPicture picture;
    TMemoryStream out;
    std::array<TColor, 256> palette;
    p.LoadGraphic(e->FileID, picture);
    p.GetPalette(e->FileID, palette);
    p.ExtractDocument(e->FileID, out);
    p.ExtractSound(e->FileID, out);
    p.ExtractFile(e->FileID, out);
  }
  TPackageList list;
  std::vector<std::string> folders;
  p.ListFolder("a\\", list, 1, false);
  p.ListFolders(folders, -1);
  return 0;
}
