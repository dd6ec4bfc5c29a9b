#pragma once
// Shared set-up of the package tests: fixtures from the independent Python generator, a
// package with fixed GUIDs, and small readers of the generator's input files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "PackageUtils.h"

namespace fs = std::filesystem;

// The generator's output, made once per test executable.
inline const fs::path& FixtureDir() {
  static fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("zp_packages_fx_" + std::to_string(::getpid()));
    fs::remove_all(d);
    std::string cmd =
        std::string("/usr/bin/python3 ") + ZP_TEST_DIR + "/make_packages.py " + d.string();
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "fixture generator failed: " << cmd;
    return d;
  }();
  return dir;
}

inline std::string Fixture(const std::string& name) {
  return ReadFileBytes((FixtureDir() / name).string());
}

// A fresh empty folder for one test.
inline fs::path TempDir(const std::string& name) {
  fs::path d = fs::temp_directory_path() / ("zp_packages_" + std::to_string(::getpid())) / name;
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

inline TGUID TestGID(uint32_t n) {
  TGUID g;
  g.D1 = n;
  g.D2 = 0x1234;
  g.D3 = 0x5678;
  for (int i = 0; i < 8; ++i) g.D4[i] = uint8_t(0xA0 + i);
  return g;
}

// A file package whose new entries get the generator's GUID sequence.
class TTestPackage : public TPackageBase {
 public:
  using TPackageBase::Items;

 protected:
  TGUID NewGID() override { return TestGID(++gids_); }

 private:
  uint32_t gids_ = 0;
};

// A bitmap from the generator's raw form: width, height, bits, [palette], unpadded rows.
inline TBitmap RawBitmap(const std::string& raw) {
  TByteReader r(raw);
  int w = r.U16LE(), h = r.U16LE(), bits = r.U8();
  TBitmap bmp(w, h, bits == 8 ? TPixelFormat::pf8bit : TPixelFormat::pf24bit);
  if (bits == 8) {
    bmp.Palette().resize(256);
    for (int i = 0; i < 256; ++i) {
      uint8_t red = r.U8(), green = r.U8(), blue = r.U8();
      bmp.Palette()[size_t(i)] = RGBColor(red, green, blue);
    }
  }
  size_t row = size_t(w) * size_t(bits / 8);
  for (int y = 0; y < h; ++y) std::memcpy(bmp.ScanLine(y), r.Bytes(row).data(), row);
  return bmp;
}

inline TJPEGImage JpegFixture(const std::string& name) {
  TJPEGImage j;
  j.LoadFromBytes(Fixture(name));
  return j;
}

inline TMetafile MetafileFixture(const std::string& name) {
  TMetafile m;
  m.LoadFromBytes(Fixture(name));
  return m;
}
