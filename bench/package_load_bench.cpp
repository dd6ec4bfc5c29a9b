// Loading every picture of a 500-picture file package through LoadGraphic, against the floor:
// plain zlib inflate and libjpeg decode of the same stored bytes, already in memory.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>

#include "Interleaved.h"
#include "PackageUtils.h"

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <zlib.h>

namespace fs = std::filesystem;

namespace {

// A JPEG of a smooth picture with some detail, through libjpeg (errors end the benchmark).
std::string EncodeJpeg(int w, int h, int seed) {
  // Packed RGB, three bytes a pixel. The uint8_t casts wrap each channel modulo 256, and seed
  // shifts all three channels, so each picture's bytes differ.
  std::vector<uint8_t> rgb(size_t(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
      p[0] = uint8_t(x + seed);
      p[1] = uint8_t(y * 2 + seed);
      p[2] = uint8_t((x ^ y) + seed);
    }
  // libjpeg's standard error manager exits the process on a fatal error, which is why no calls
  // here are checked.
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // libjpeg allocates the buffer and fills out and size once compression finishes; the bytes are
  // copied into a string and the buffer released with free.
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = JDIMENSION(w);
  c.image_height = JDIMENSION(h);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 85, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    // One row at a time; each write advances next_scanline by one, which ends the loop after the
    // last row.
    JSAMPROW row = &rgb[size_t(c.next_scanline) * w * 3];
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string bytes(reinterpret_cast<char*>(out), size);
  free(out);
  return bytes;
}

// Eight-bit bitmaps get a full 256-entry palette, so every byte value written below names a
// colour.
TBitmap MakeBitmap(int w, int h, bool eight, int seed) {
  TBitmap b(w, h, eight ? TPixelFormat::pf8bit : TPixelFormat::pf24bit);
  if (eight) {
    b.Palette().resize(256);
    for (int i = 0; i < 256; ++i)
      b.Palette()[size_t(i)] = RGBColor(uint8_t(i), uint8_t(255 - i), uint8_t(i * 7));
  }
  uint32_t r = uint32_t(seed) * 2654435761u;
  for (int y = 0; y < h; ++y) {
    uint8_t* row = b.ScanLine(y);
    // A row is w bytes at 8 bits and w*3 at 24 bits. Each byte is a gradient in x/3 and y plus
    // noise from 0 to 7, taken from bits 16 to 18 of the generator.
    for (int x = 0; x < w * (eight ? 1 : 3); ++x) {
      r = r * 1103515245u + 12345u;
      row[x] = uint8_t(x / 3 + y + ((r >> 16) & 7));  // gradient with noise
    }
  }
  return b;
}

// Floor decoders over bytes in memory.
size_t InflateFloor(const std::string& stored, size_t size, std::vector<uint8_t>& out) {
  // out is sized to the entry's recorded original size. Any uncompress error, including output
  // that would not fit, aborts the run. The return value is the count of bytes produced.
  out.resize(size);
  uLongf n = uLongf(size);
  if (uncompress(out.data(), &n, reinterpret_cast<const Bytef*>(stored.data()),
                 uLong(stored.size())) != Z_OK)
    std::abort();
  return n;
}

size_t JpegFloor(const std::string& bytes, std::vector<uint8_t>& out) {
  jpeg_decompress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_decompress(&c);
  jpeg_mem_src(&c, reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&c, TRUE);
  // Blue-green-red output. Rows are padded to a multiple of 4 bytes: width 320 gives 960 bytes,
  // already aligned, while width 1 gives 3 bytes, padded to 4.
  c.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&c);
  size_t stride = ((size_t(c.output_width) * 3 + 3) / 4) * 4;
  out.resize(stride * c.output_height);
  while (c.output_scanline < c.output_height) {
    JSAMPROW row = out.data() + size_t(c.output_scanline) * stride;
    jpeg_read_scanlines(&c, &row, 1);
  }
  jpeg_finish_decompress(&c);
  jpeg_destroy_decompress(&c);
  return out.size();
}

}  // namespace

int main() {
  fs::path dir = fs::temp_directory_path() / "zp_bench_packages";
  fs::remove_all(dir);
  fs::create_directories(dir);
  TPackageBase p;
  // Any result other than pkOK ends the benchmark with exit status 1.
  if (p.Open((dir / "bench").string(), true) != pkOK) return 1;
  for (int i = 0; i < 500; ++i) {
    std::string name = "pictures\\p" + std::to_string(i);
    int id;
    // i % 5 cycles 0,1 to 24-bit bitmaps, 2 to 8-bit bitmaps, and 3,4 to JPEGs. Over 500 pictures
    // that gives 200, 100 and 200, matching the summary printed below.
    if (i % 5 < 2)
      id = p.AddGraphic(MakeBitmap(256, 192, false, i), name + ".bmp", false);
    else if (i % 5 == 2)
      id = p.AddGraphic(MakeBitmap(256, 192, true, i), name + "_8.bmp", false);
    else {
      TJPEGImage j;
      j.LoadFromBytes(EncodeJpeg(320, 240, i));
      id = p.AddGraphic(j, name + ".jpg", false);
    }
    // A returned id of zero or below counts as failure and is printed with its value.
    if (id <= 0) {
      std::fprintf(stderr, "adding picture %d failed: %d\n", i, id);
      return 1;
    }
  }
  // The floor's input: every entry's stored bytes, read once from the data file.
  std::string data = ReadFileBytes(p.DataFileName);
  struct Stored {
    uint32_t subType, fileSize;
    std::string bytes;
  };
  std::vector<Stored> stored;
  std::vector<uint32_t> ids;
  // For each index item this keeps its subtype, original size and stored slice of the data file
  // for the floor, and its FileID for LoadGraphic. Both lists follow the same index order, so the
  // two workloads cover the same entries.
  for (int i = 0; i < p.Count(); ++i) {
    const TPackageIDXItem* e = p.GetItem(i);
    stored.push_back({e->SubType, e->FileSize, data.substr(8 + e->DataOffset, e->StoredSize)});
    ids.push_back(e->FileID);
  }

  // Widths and decoded sizes accumulate here, so the work has a visible result. main returns 1 if
  // the total stays zero.
  size_t sink = 0;
  auto ours = [&] {
    for (uint32_t id : ids) {
      TPicture pic;
      if (p.LoadGraphic(id, pic) != pkOK) std::abort();
      sink += size_t(pic.Width());
    }
  };
  auto floor = [&] {
    std::vector<uint8_t> out;
    for (const auto& s : stored)
      sink +=
          s.subType == gsJPEG ? JpegFloor(s.bytes, out) : InflateFloor(s.bytes, s.fileSize, out);
  };
  // t[0] is LoadGraphic and t[1] is the floor, the order PrintRatio below relies on.
  std::vector<TTiming> t = RunInterleaved({{"LoadGraphic", ours}, {"zlib+libjpeg", floor}}, 9);
  std::printf(
      "package pictures: 500 (200 24-bit and 100 8-bit bitmaps 256x192, 200 JPEG 320x240), "
      "data file %.1f MiB\n",
      double(data.size()) / (1 << 20));
  std::printf("LoadGraphic: every picture through the package; zlib+libjpeg: the bare decoders\n");
  PrintTimings(t);
  PrintRatio(t[0], t[1]);
  std::printf("aim: at most 1.3x\n");
  fs::remove_all(dir);
  return sink == 0;
}
