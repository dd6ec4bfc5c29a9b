// Content storage: placement, failures that must keep the old entry, picture encodings and
// depth conversion, JPEG pixels against djpeg, and a table of hostile package files.
#include <cstdio>
#include <functional>

#include "PackageFixtures.h"
#include "ToolOutput.h"
#include "ZLib.h"

namespace {

// The pixel bytes of a binary PNM (P5 or P6) as djpeg writes it.
std::string PnmPixels(const std::string& pnm, int& w, int& h, int& channels) {
  // kind holds the two-character magic. %n stores in used how many characters the header took and
  // does not count toward sscanf's result, so a result of exactly 4 means magic, width, height and
  // maxval were all read.
  char kind[3] = {};
  int maxval = 0, used = 0;
  // A header that does not parse yields an empty string and leaves w, h and channels as they were.
  // maxval is read but not used, and the caller reads each sample as one byte.
  if (std::sscanf(pnm.c_str(), "%2s %d %d %d%n", kind, &w, &h, &maxval, &used) != 4) return "";
  channels = kind[1] == '5' ? 1 : 3;
  // One whitespace byte follows maxval before the samples. For the header P6, 33, 17, 255
  // separated by single newlines, used is 12 and the pixels start at offset 13.
  return pnm.substr(size_t(used) + 1);
}

// A kind-1 package written by hand: records and data area as given.
struct RawRecord {
  // The defaults describe a 24-bit bitmap graphic named x, with FileID 1 at offset 0 of the data
  // area. Each case changes only the fields it tests.
  uint32_t fileID = 1, stored = 0, offset = 0, fileSize = 0;
  uint8_t fileType = ftGraphic, flags = 0;
  uint32_t subType = gsBitmap;
  std::string name = "x";
  uint16_t dimW = 0, dimH = 0;
  uint8_t depth = 24;
};

// Fields are written in this order: four 32-bit words (FileID, stored size, offset, file size),
// sixteen 0x11 filler bytes, type, flags, a 32-bit SubType, a one-byte name length, the name and a
// zero byte.
std::string RecordBytes(const RawRecord& r) {
  std::string b;
  PutU32LE(b, r.fileID);
  PutU32LE(b, r.stored);
  PutU32LE(b, r.offset);
  PutU32LE(b, r.fileSize);
  b += std::string(16, '\x11');
  PutU8(b, r.fileType);
  PutU8(b, r.flags);
  PutU32LE(b, r.subType);
  // The length byte sits at offset 38: 16 bytes of words, 16 of filler, then type, flags and the
  // 4-byte SubType.
  PutU8(b, uint8_t(r.name.size()));
  b += r.name;
  PutU8(b, 0);
  // Graphics get width, height and depth plus four zero bytes. Sounds and documents get four zero
  // bytes only. Any other type, such as the FileType 4 case, gets no tail at all.
  if (r.fileType == ftGraphic) {
    PutU16LE(b, r.dimW);
    PutU16LE(b, r.dimH);
    PutU8(b, r.depth);
    b += std::string(4, '\0');
  } else if (r.fileType == ftSound || r.fileType == ftDocument) {
    b += std::string(4, '\0');
  }
  return b;
}

// count is written as given, whatever the number of records, so the hostile cases can claim more
// records than exist. The second index word is 100, and the order test expects the next new entry
// to receive FileID 100.
void WritePair(const fs::path& base, const std::string& records, uint32_t count,
               const std::string& area) {
  std::string index;
  PutU32LE(index, kPackageIndexMagic);
  PutU32LE(index, 100);
  PutU32LE(index, count);
  WriteFileBytes(base.string() + ".epi", index + records);
  std::string data;
  PutU32LE(data, kPackageDataMagic);
  // The data file's length field counts its own 8-byte header, so it equals the file's size: 8 for
  // an empty area.
  PutU32LE(data, uint32_t(8 + area.size()));
  WriteFileBytes(base.string() + ".epd", data + area);
}

// The stored size comes from the bytes actually written, so only the offset can place an entry
// outside the data area.
void WriteOne(const fs::path& base, RawRecord r, const std::string& stored) {
  r.stored = uint32_t(stored.size());
  WritePair(base, RecordBytes(r), 1, stored);
}

// Pixel indices are ORed into the rows, so each one lands correctly only over zero bits. Any depth
// other than 1 bit takes the 4-bit path.
TBitmap Indexed(TPixelFormat f, int w, int h, std::vector<TColor> palette,
                std::function<unsigned(int, int)> index) {
  TBitmap b(w, h, f);
  b.Palette() = std::move(palette);
  int bits = BitsPerPixel(f);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* row = b.ScanLine(y);
      unsigned v = index(x, y);
      // At one bit per pixel the leftmost pixel is the high bit, so x = 3 goes to byte 0 shifted
      // by 4. In 4-bit rows an even x fills the high nibble and an odd x the low one, so x = 3 is
      // the low nibble of byte 1.
      if (bits == 1)
        row[x / 8] |= uint8_t(v << (7 - x % 8));
      else
        row[x / 2] |= uint8_t(v << (x % 2 ? 0 : 4));
    }
  return b;
}

}  // namespace

TEST(PackageContent, FirstFitGapsZeroLengthAndExtractPosition) {
  fs::path dir = TempDir("gaps");
  TTestPackage p;
  ASSERT_EQ(p.Open((dir / "g").string(), true), pkOK);
  // The three entries are stored one after another and take FileIDs 1, 2 and 3 from a fresh
  // package's counter.
  TMemoryStream a(std::string(500, 'a')), b("bbbbbbbbbbbbbbbbbbbbbbb"), c(std::string(900, 'c'));
  ASSERT_EQ(p.AddFile(a, "a", false, 0), 1);
  ASSERT_EQ(p.AddFile(b, "b", false, 0), 2);
  ASSERT_EQ(p.AddFile(c, "c", false, 0), 3);
  // A's stored size and B's offset are taken before any deletion, so the reuse and the append
  // below can be measured against them.
  uint32_t sizeA = p.GetItem(p.IndexOfFileID(1))->StoredSize;
  uint32_t offB = p.GetItem(p.IndexOfFileID(2))->DataOffset;
  ASSERT_EQ(p.DeleteFile(1), pkOK);
  // Content that compresses to exactly A's stored size goes into the gap before the first entry.
  TMemoryStream same(std::string(500, 'a'));
  // FileID 4 continues the counter; the deleted FileID 1 is not given out again.
  ASSERT_EQ(p.AddFile(same, "a2", false, 0), 4);
  EXPECT_EQ(p.GetItem(p.IndexOfFileID(4))->DataOffset, 0u);
  EXPECT_EQ(p.GetItem(p.IndexOfFileID(4))->StoredSize, sizeA);
  EXPECT_EQ(p.GetItem(0)->FileID, 4u) << "Items stay in offset order";
  // Too big for any gap: appended after the last entry.
  ASSERT_EQ(p.DeleteFile(2), pkOK);
  TMemoryStream big(std::string(3000, 'z') + std::string(3000, 'y'));
  ASSERT_EQ(p.AddFile(big, "big", false, 0), 5);
  const TPackageIDXItem* last = p.GetItem(p.IndexOfFileID(3));
  EXPECT_EQ(p.GetItem(p.IndexOfFileID(5))->DataOffset, last->DataOffset + last->StoredSize);
  // C was stored after B and is still past B's old offset, so deleting B did not move later
  // entries.
  EXPECT_GT(last->DataOffset, offB);

  // Zero-length content: nothing stored; extraction empties the destination.
  TMemoryStream none, dest("stale");
  ASSERT_EQ(p.AddDocument(none, "empty.rtf", false, 0), 6);
  EXPECT_EQ(p.GetItem(p.IndexOfFileID(6))->StoredSize, 0u);
  EXPECT_EQ(p.GetItem(p.IndexOfFileID(6))->FileSize, 0u);
  EXPECT_EQ(p.ExtractDocument(6, dest), pkOK);
  EXPECT_EQ(dest.Size(), 0);

  // Extraction writes at the destination's position without emptying it first.
  TMemoryStream into("0123456789");
  into.SetPosition(4);
  // Writing from position 4 overwrites the last six digits and extends the stream, so the result
  // is the first four digits followed by C's 900 bytes.
  ASSERT_EQ(p.ExtractFile(3, into), pkOK);
  EXPECT_EQ(into.Data(), "0123" + std::string(900, 'c'));

  // Operations on the wrong type or a missing FileID.
  EXPECT_EQ(p.ExtractDocument(3, dest), pkWrongFileType);
  // FileID 3 is a plain file, so document, sound and graphic operations on it report
  // pkWrongFileType. A FileID that no entry has reports pkNoFileID instead.
  EXPECT_EQ(p.UpdateSound(3, dest), pkWrongFileType);
  EXPECT_EQ(p.ExtractFile(77, dest), pkNoFileID);
  EXPECT_EQ(p.DeleteFile(77), pkNoFileID);
  TPicture pic;
  EXPECT_EQ(p.LoadGraphic(3, pic), pkWrongFileType);
  // The name check rejects c, which entry 3 already uses.
  EXPECT_EQ(p.AddFile(same, "c", false, 0), pkNameExists);
  // 256 characters exceed the 255 that a one-byte length can encode.
  EXPECT_EQ(p.AddDocument(same, std::string(256, 'n'), false, 0), pkWriteFailed)
      << "a name the one-byte length cannot hold is refused";

  // Packing leaves the entries back to back in index order.
  ASSERT_EQ(p.Pack(), pkOK);
  // The data file then holds exactly its 8-byte header plus the summed stored sizes, which the
  // file-size check below confirms.
  uint32_t expect = 0;
  for (int i = 0; i < p.Count(); ++i) {
    EXPECT_EQ(p.GetItem(i)->DataOffset, expect);
    expect += p.GetItem(i)->StoredSize;
  }
  EXPECT_EQ(fs::file_size(dir / "g.epd"), 8u + expect);
  TMemoryStream back;
  // Entry 5 moved during packing, so extracting it checks that its bytes moved along with its
  // offset.
  ASSERT_EQ(p.ExtractFile(5, back), pkOK);
  EXPECT_EQ(back.Data(), big.Data());
}

TEST(PackageContent, FailedWritesKeepTheOldEntry) {
  fs::path dir = TempDir("failures");
  TTestPackage p;
  std::string base = (dir / "f").string();
  ASSERT_EQ(p.Open(base, true), pkOK);
  TMemoryStream v1("first version of the passage"), v2("second, longer version of the passage");
  ASSERT_EQ(p.AddDocument(v1, "texts\\p.rtf", false, 0), 1);
  // A document and a 24-bit graphic take FileIDs 1 and 2. The index bytes are kept to show later
  // that failed writes left the copy on disk untouched.
  ASSERT_EQ(p.AddGraphic(RawBitmap(Fixture("bmp24.raw")), "pic.bmp", false), 2);
  const std::string indexBefore = ReadFileBytes(base + ".epi");
  auto extractDoc = [&] {
    TMemoryStream out;
    EXPECT_EQ(p.ExtractDocument(1, out), pkOK);
    return out.Data();
  };

  // The index cannot be saved: a directory stands where the backup of the index would go.
  fs::remove(base + ".ep~");
  // With a directory at the backup path, every change that must save the index fails, and each one
  // must also undo its change in memory.
  fs::create_directory(base + ".ep~");
  EXPECT_EQ(p.UpdateDocument(1, v2), pkWriteFailed);
  EXPECT_EQ(extractDoc(), v1.Data()) << "the old entry and its bytes are kept";
  // The failed replacement keeps the old name and depth, so the new picture was not swapped in.
  EXPECT_EQ(p.ReplaceGraphic(RawBitmap(Fixture("bmp8.raw")), "pic2.bmp", 2, false), pkWriteFailed);
  EXPECT_EQ(p.GetItem(p.IndexOfFileID(2))->Name, "pic.bmp");
  EXPECT_EQ(p.GetItem(p.IndexOfFileID(2))->BitDepth, 24);
  // The delete fails and the entry can still be found by its FileID.
  EXPECT_EQ(p.DeleteFile(1), pkWriteFailed);
  EXPECT_GE(p.IndexOfFileID(1), 0) << "a delete that was not saved leaves the entry";
  TMemoryStream n("new");
  // A failed add leaves no entry under the new name.
  EXPECT_EQ(p.AddFile(n, "n.bin", false, 0), pkWriteFailed);
  EXPECT_EQ(p.IndexOfName("n.bin", -1), -1);
  EXPECT_EQ(ReadFileBytes(base + ".epi"), indexBefore) << "the index on disk is untouched";
  fs::remove(base + ".ep~");
  // Once the backup path is free, the same add succeeds with FileID 3, the next after 1 and 2, so
  // the failure did not use up an ID.
  EXPECT_EQ(p.AddFile(n, "n.bin", false, 0), 3) << "the failed add gave its FileID back";

  // Bytes past the length field (a writer stopped before it rewrote the field): still readable
  // entry by entry, and the next write sets the field right instead of refusing.
  {
    TFileStream f(base + ".epd", fmOpenReadWrite);
    f.SetPosition(f.Size());
    f.WriteBytes("junk");
  }
  EXPECT_EQ(extractDoc(), v1.Data()) << "still readable entry by entry";
  // The update succeeds, and the check below finds the length field at offset 4 equal to the
  // file's size on disk.
  EXPECT_EQ(p.UpdateDocument(1, v2), pkOK);
  EXPECT_EQ(extractDoc(), v2.Data());
  EXPECT_EQ(TByteReader(ReadFileBytes(base + ".epd").substr(4, 4)).U32LE(),
            fs::file_size(base + ".epd"));
  // A damaged magic over intact entries is written again by the next change.
  {
    TFileStream f(base + ".epd", fmOpenReadWrite);
    f.WriteBytes("XXXX");
  }
  // Replacing under the entry's own name is allowed. The new 8-bit depth shows the replacement
  // took effect, and the magic reads right again afterwards.
  EXPECT_EQ(p.ReplaceGraphic(RawBitmap(Fixture("bmp8.raw")), "pic.bmp", 2, false), 2);
  EXPECT_EQ(p.GetItem(p.IndexOfFileID(2))->BitDepth, 8);
  EXPECT_EQ(TByteReader(ReadFileBytes(base + ".epd")).U32LE(), kPackageDataMagic);

  // A fresh package reads the same entries.
  TPackageBase again;
  // A second package opened read-only from disk sees all three entries: the document, the picture
  // and n.bin.
  ASSERT_EQ(again.Open(base, false), pkOK);
  EXPECT_EQ(again.Count(), 3);

  // Names: a replacement may keep its own name but not take another entry's.
  TTestPackage q;
  ASSERT_EQ(q.Open((dir / "names").string(), true), pkOK);
  ASSERT_EQ(q.AddGraphic(RawBitmap(Fixture("bmp24.raw")), "a.bmp", false), 1);
  ASSERT_EQ(q.AddGraphic(RawBitmap(Fixture("bmp24.raw")), "b.bmp", false), 2);
  // Entry 1 may not take b.bmp, which entry 2 holds, but it may keep its own a.bmp.
  EXPECT_EQ(q.ReplaceGraphic(RawBitmap(Fixture("bmp8.raw")), "b.bmp", 1, false), pkNameExists);
  // The last argument, true, shows up as Flags 1 on the replaced entry, and the GID stays the one
  // TestGID(1) gave at the first add.
  EXPECT_EQ(q.ReplaceGraphic(RawBitmap(Fixture("bmp8.raw")), "a.bmp", 1, true), 1);
  const TPackageIDXItem* a = q.GetItem(q.IndexOfFileID(1));
  EXPECT_EQ(a->GID, TestGID(1)) << "a replacement keeps the GID";
  EXPECT_EQ(a->BitDepth, 8);
  EXPECT_EQ(a->Flags, 1);
  TMemoryStream s("snd");
  // Entry 1 is a graphic, so replacing it as a sound is refused. The real sound entry, FileID 3,
  // can be replaced and keeps its own GID.
  EXPECT_EQ(q.ReplaceSound(s, "s.wav", 1, false), pkWrongFileType);
  ASSERT_EQ(q.AddSound(s, "s.wav", false), 3);
  TMemoryStream s2("second sound");
  EXPECT_EQ(q.ReplaceSound(s2, "s2.wav", 3, false), 3);
  TMemoryStream out;
  EXPECT_EQ(q.ExtractSound(3, out), pkOK);
  EXPECT_EQ(out.Data(), "second sound");
  EXPECT_EQ(q.GetItem(q.IndexOfFileID(3))->GID, TestGID(3));
}

TEST(PackagePictures, DepthsPalettesAndSizes) {
  fs::path dir = TempDir("pictures");
  TTestPackage p;
  ASSERT_EQ(p.Open((dir / "p").string(), true), pkOK);
  const TColor red = RGBColor(255, 0, 0), blue = RGBColor(0, 0, 255), grey = RGBColor(9, 9, 9);

  struct Case {
    const char* name;
    TBitmap bitmap;
    int depth;
    uint32_t fileSize;
  };
  // A 16-bit row three pixels wide in which only the first pixel is set.
  TBitmap bpp16(3, 1, TPixelFormat::pf16bit);
  // The little-endian bytes 0x00 and 0xF8 form 0xF800, with all five red bits set: pure red.
  bpp16.ScanLine(0)[0] = 0x00;  // pure red in 5-6-5: 0xF800
  bpp16.ScanLine(0)[1] = 0xF8;
  TBitmap bpp32(3, 1, TPixelFormat::pf32bit);
  // The first byte of a 32-bit pixel is its blue channel.
  bpp32.ScanLine(0)[0] = 255;  // blue
  // Depths below 8 are stored as 8-bit with a full palette: 256 colours × 3 bytes = 768, plus 10 ×
  // 2 one-byte pixels = 788. The 16- and 32-bit pictures become 24-bit with unpadded rows: 3
  // pixels × 3 bytes = 9, where padded rows would give 12.
  Case cases[] = {
      {"one.bmp",
       Indexed(TPixelFormat::pf1bit, 10, 2, {red, blue}, [](int x, int) { return x & 1; }), 8,
       768 + 20},
      {"four.bmp",
       Indexed(TPixelFormat::pf4bit, 10, 2, {red, blue, grey},
               [](int x, int y) { return (x + y) % 3; }),
       8, 768 + 20},
      {"sixteen.bmp", bpp16, 24, 9},
      {"thirtytwo.bmp", bpp32, 24, 9},
      {"tf.bmp", RawBitmap(Fixture("bmp24.raw")), 24, 60},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    int id = p.AddGraphic(c.bitmap, c.name, false);
    ASSERT_GT(id, 0);
    const TPackageIDXItem* e = p.GetItem(p.IndexOfFileID(uint32_t(id)));
    EXPECT_EQ(e->BitDepth, c.depth);
    EXPECT_EQ(e->SubType, gsBitmap);
    EXPECT_EQ(e->FileSize, c.fileSize);
    EXPECT_EQ(e->GetWidth(), c.bitmap.Width());
    TPicture pic;
    ASSERT_EQ(p.LoadGraphic(uint32_t(id), pic), pkOK);
    ASSERT_TRUE(pic.Bitmap());
    // Every pixel must survive both the depth conversion and the round trip through the package.
    for (int y = 0; y < c.bitmap.Height(); ++y)
      for (int x = 0; x < c.bitmap.Width(); ++x)
        ASSERT_EQ(pic.Bitmap()->Pixel(x, y), c.bitmap.Pixel(x, y)) << x << "," << y;
  }
  // Stored palette of a two-colour bitmap: its colours, then zeros.
  std::array<TColor, 256> pal{};
  // FileID 1 is one.bmp, whose palette holds only red and blue, so the other 254 slots read as
  // zero.
  ASSERT_TRUE(p.GetPalette(1, pal));
  EXPECT_EQ(pal[0], red);
  EXPECT_EQ(pal[1], blue);
  EXPECT_EQ(pal[2], 0u);
  EXPECT_FALSE(p.GetPalette(3, pal)) << "a 24-bit bitmap has no palette";

  // The transparent colour is kept as 0x00RRGGBB and handed to the bitmap in platform order.
  TPackageIDXItem* e = p.GetItem(p.IndexOfFileID(5));
  // FileID 5 is tf.bmp. The transparency set on its entry is applied when the picture is loaded.
  e->SetTransparent(true);
  e->SetTransColour(0x112233);
  TPicture pic;
  ASSERT_EQ(p.LoadGraphic(5, pic), pkOK);
  EXPECT_TRUE(pic.Bitmap()->Transparent);
  EXPECT_EQ(pic.Bitmap()->TransparentColor, RGBColor(0x11, 0x22, 0x33));

  // Metafiles: frame 0..2539 hundredths of a millimetre is 96 pixels; a placeable Windows
  // metafile of 1440 x 720 units at 1440 per inch is 96 x 48.
  int emf = p.AddGraphic(MetafileFixture("frame.emf"), "m.emf", false);
  int wmf = p.AddGraphic(MetafileFixture("frame.wmf"), "m.wmf", false);
  ASSERT_GT(emf, 0);
  ASSERT_GT(wmf, 0);
  const TPackageIDXItem* me = p.GetItem(p.IndexOfFileID(uint32_t(emf)));
  const TPackageIDXItem* mw = p.GetItem(p.IndexOfFileID(uint32_t(wmf)));
  EXPECT_EQ(me->SubType, gsEnhancedMetafile);
  EXPECT_EQ(mw->SubType, gsWindowsMetafile);
  EXPECT_EQ(me->DimW, 96);
  EXPECT_EQ(me->DimH, 96);
  EXPECT_EQ(mw->DimW, 96);
  EXPECT_EQ(mw->DimH, 48);
  // An enhanced metafile's entry gets white, 0xFFFFFF, as its transparent colour.
  EXPECT_EQ(me->TransColour, 0xFFFFFFu);
  EXPECT_EQ(me->FileSize, Fixture("frame.emf").size());
  // The stored bytes begin at the entry's offset plus 8, past the data file's header.
  EXPECT_EQ(ZDecompress(
                ReadFileBytes((dir / "p.epd").string()).substr(8 + me->DataOffset, me->StoredSize)),
            Fixture("frame.emf"))
      << "stored as one zlib stream of the file form";
  ASSERT_EQ(p.LoadGraphic(uint32_t(wmf), pic), pkOK);
  ASSERT_TRUE(pic.Metafile());
  // A Windows metafile comes back byte for byte as the fixture, and its height is the 48 pixels in
  // the index.
  EXPECT_EQ(pic.Metafile()->Bytes(), Fixture("frame.wmf"));
  EXPECT_EQ(pic.Height(), 48);

  // A picture whose size the 16-bit index fields cannot hold is refused, not cut.
  TBitmap wide(70000, 1, TPixelFormat::pf8bit);
  // 70000 exceeds 65535, the largest width a 16-bit field holds. An empty bitmap is refused the
  // same way rather than stored as zero by zero.
  EXPECT_EQ(p.AddGraphic(wide, "wide.bmp", false), pkEncodeFailed);
  EXPECT_EQ(p.AddGraphic(TBitmap(), "empty.bmp", false), pkEncodeFailed);
}

TEST(PackagePictures, JpegPixelsMatchDjpeg) {
  if (!HaveTool("djpeg")) GTEST_SKIP() << "djpeg (libjpeg-turbo-progs) is absent";
  fs::path dir = TempDir("jpeg");
  TTestPackage p;
  ASSERT_EQ(p.Open((dir / "j").string(), true), pkOK);
  for (const char* name : {"colour.jpg", "gray.jpg"}) {
    SCOPED_TRACE(name);
    TJPEGImage jpeg = JpegFixture(name);
    bool gray = std::string(name) == "gray.jpg";
    EXPECT_EQ(jpeg.IsGrayscale(), gray);
    int id = p.AddGraphic(jpeg, name, false);
    ASSERT_GT(id, 0);
    const TPackageIDXItem* e = p.GetItem(p.IndexOfFileID(uint32_t(id)));
    EXPECT_EQ(e->SubType, gsJPEG);
    // A grayscale JPEG is recorded as 8-bit and a colour one as 24-bit. Its file size is the
    // fixture's length because the bytes are stored unchanged.
    EXPECT_EQ(e->BitDepth, gray ? 8 : 24);
    EXPECT_EQ(e->FileSize, Fixture(name).size());
    EXPECT_EQ(e->StoredSize, e->FileSize) << "a JPEG is stored as its own bytes";

    int w = 0, h = 0, channels = 0;
    // djpeg writes a PNM to stdout, and its header must describe the 33 × 17 fixture before any
    // pixels are compared.
    std::string ref = PnmPixels(RunToolStdout("djpeg -pnm " + (FixtureDir() / name).string()).out,
                                w, h, channels);
    ASSERT_EQ(w, 33);
    ASSERT_EQ(h, 17);
    TPicture pic;
    ASSERT_EQ(p.LoadGraphic(uint32_t(id), pic), pkOK);
    ASSERT_TRUE(pic.Bitmap());
    // Even the grayscale image loads as 24-bit, so each gray sample is compared as equal red,
    // green and blue.
    ASSERT_EQ(pic.Bitmap()->PixelFormat(), TPixelFormat::pf24bit) << "shown in colour";
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // Samples are packed row after row with no padding, channels bytes per pixel, so pixel (x,
        // y) starts at (y·w + x)·channels.
        size_t at = (size_t(y) * size_t(w) + size_t(x)) * size_t(channels);
        TColor want = channels == 1
                          ? RGBColor(uint8_t(ref[at]), uint8_t(ref[at]), uint8_t(ref[at]))
                          : RGBColor(uint8_t(ref[at]), uint8_t(ref[at + 1]), uint8_t(ref[at + 2]));
        ASSERT_EQ(pic.Bitmap()->Pixel(x, y), want) << "pixel " << x << "," << y;
      }
  }
}

TEST(PackageHostile, DamagedFilesGiveTheirCodes) {
  fs::path dir = TempDir("hostile");
  auto z = [](const std::string& s) { return ZCompress(s, 9); };
  std::string rtf = "{\\rtf1 hello}";
  std::string jpeg = Fixture("colour.jpg");
  std::string hugeJpeg = jpeg;  // SOF0 height and width patched to 60000
  for (size_t i = 0; i + 9 < hugeJpeg.size(); ++i)
    if (uint8_t(hugeJpeg[i]) == 0xFF && uint8_t(hugeJpeg[i + 1]) == 0xC0) {
      // After the marker 0xFF 0xC0 come a 2-byte length and a 1-byte precision, so height sits at
      // i+5..i+6 and width at i+7..i+8, both big-endian: 0xEA60 = 60000. The loop bound keeps i+8
      // inside the string, and only the first such marker is patched.
      hugeJpeg[i + 5] = hugeJpeg[i + 7] = char(0xEA);
      hugeJpeg[i + 6] = hugeJpeg[i + 8] = char(0x60);
      break;
    }

  struct OpenCase {
    const char* name;
    std::function<std::string(const fs::path&)> make;  // writes files, returns the name to open
    int code;
    // A damaged editable index opens with what of it is whole (here: nothing).
    bool recovered = false;
  };
  // A container file holds its magic, the offset of its first section (8 by default, just past
  // this header), then the sections as given.
  auto container = [](const std::string& sections, uint32_t first = 8) {
    std::string b;
    PutU32LE(b, kPackageContainerMagic);
    PutU32LE(b, first);
    return b + sections;
  };
  std::vector<OpenCase> opens = {
      {"container section of length 0",
       [&](const fs::path& d) {
         // Each section here is one kind byte and a 32-bit length, and a length of 0 must make the
         // open fail.
         std::string s;
         PutU8(s, 0x42);
         PutU32LE(s, 0);
         WriteFileBytes((d / "a.emp").string(), container(s + "rest"));
         return (d / "a").string();
       },
       pkReadFailed},
      {"container section shorter than its head",
       [&](const fs::path& d) {
         std::string s;
         PutU8(s, 0x42);
         // A length of 3 is smaller than the five bytes of kind and length that the section itself
         // uses.
         PutU32LE(s, 3);
         WriteFileBytes((d / "a.emp").string(), container(s + "xxxxxxxx"));
         return (d / "a").string();
       },
       pkReadFailed},
      {"container first section past the end",
       [&](const fs::path& d) {
         // The first-section offset 0x7FFFFFFF points far past the 8-byte file.
         WriteFileBytes((d / "a.emp").string(), container("", 0x7FFFFFFF));
         return (d / "a").string();
       },
       pkReadFailed},
      {"container section running past the end",
       [&](const fs::path& d) {
         std::string s;
         PutU8(s, 0x42);
         // The section claims 1000 bytes, but nothing follows its head.
         PutU32LE(s, 1000);
         WriteFileBytes((d / "a.emp").string(), container(s));
         return (d / "a").string();
       },
       pkReadFailed},
      {"record count far beyond the file",
       [&](const fs::path& d) {
         // The count claims 0xFFFFFFFF records with none present, yet the open still succeeds with
         // no entry.
         WritePair(d / "a", "", 0xFFFFFFFF, "");
         return (d / "a").string();
       },
       pkOK, true},
      {"name length past the end",
       [&](const fs::path& d) {
         std::string rec = RecordBytes(RawRecord{});
         // The record keeps its first 39 bytes, up to and including the name length byte, then a
         // 0xFF byte and ten n bytes, so no complete record can be read from it.
         WritePair(d / "a", rec.substr(0, 39) + "\xFF" + std::string(10, 'n'), 1, "");
         return (d / "a").string();
       },
       pkOK, true},
      {"FileType 4",
       [&](const fs::path& d) {
         RawRecord r;
         // FileType 4 is none of the three types RecordBytes adds a tail for, so eight zero bytes
         // follow in its place.
         r.fileType = 4;
         WritePair(d / "a", RecordBytes(r) + std::string(8, '\0'), 1, "");
         return (d / "a").string();
       },
       pkOK, true},
      {"entry past the end of the data file",
       [&](const fs::path& d) {
         RawRecord r;
         // Offset 10 plus 100 stored bytes ends at 110, past the 50-byte data area.
         r.offset = 10;
         r.stored = 100;
         WritePair(d / "a", RecordBytes(r), 1, std::string(50, 'd'));
         return (d / "a").string();
       },
       pkOK},  // opens; the entry alone fails
      {"entry offset that wraps 32 bits",
       [&](const fs::path& d) {
         RawRecord r;
         // 0xFFFFFFF0 + 0x20 wraps to 0x10 in 32 bits, which would fall inside the 50-byte area if
         // the end were computed in 32 bits; the entry must still fail.
         r.offset = 0xFFFFFFF0;
         r.stored = 0x20;
         WritePair(d / "a", RecordBytes(r), 1, std::string(50, 'd'));
         return (d / "a").string();
       },
       pkOK},  // opens; the entry alone fails
      {"single-file package whose data area lies past its end",
       [&](const fs::path& d) {
         RawRecord r;
         r.stored = 4;
         std::string b;
         // The single-file header holds the magic, a word set to 0xFFFFFF00 (far beyond this small
         // file) and a record count of 1. The record and four data bytes follow.
         PutU32LE(b, kPackageSingleMagic);
         PutU32LE(b, 0xFFFFFF00);
         PutU32LE(b, 1);
         WriteFileBytes((d / "a.ecp").string(), b + RecordBytes(r) + "data");
         return (d / "a").string();
       },
       pkOK},  // opens; the entry alone fails
      {"index with the data magic",
       [&](const fs::path& d) {
         WritePair(d / "a", "", 0, "");
         std::string idx = ReadFileBytes((d / "a.epi").string());
         // Bytes 2 and 3 of the index magic are overwritten, and such a file must be refused as a
         // bad magic rather than recovered.
         idx[3] = char(0xDB);
         idx[2] = char(0xF0);
         WriteFileBytes((d / "a.epi").string(), idx);
         return (d / "a").string();
       },
       pkBadMagic},
      {"index cut inside its header",
       [&](const fs::path& d) {
         WritePair(d / "a", "", 0, "");
         // Six bytes keep only part of the 12-byte index header.
         WriteFileBytes((d / "a.epi").string(), ReadFileBytes((d / "a.epi").string()).substr(0, 6));
         return (d / "a").string();
       },
       pkOK, true},
  };
  // Three outcomes are checked: a recovered open with no whole record, an open whose single entry
  // fails on its own once its data is opened, and a failure that leaves the package closed and
  // empty.
  for (size_t i = 0; i < opens.size(); ++i) {
    SCOPED_TRACE(opens[i].name);
    fs::path d = TempDir("hostile/open" + std::to_string(i));
    TPackageBase p;
    EXPECT_EQ(p.Open(opens[i].make(d), false), opens[i].code);
    if (opens[i].recovered) {
      EXPECT_TRUE(p.Opened);
      EXPECT_EQ(p.Count(), 0) << "no record of it is whole";
      continue;
    }
    if (opens[i].code == pkOK) {
      // An entry whose bytes lie beyond the file is damaged on its own.
      ASSERT_EQ(p.Count(), 1);
      std::unique_ptr<TStream> stored;
      EXPECT_EQ(p.OpenDataStream(0, stored), pkReadFailed);
      continue;
    }
    EXPECT_FALSE(p.Opened) << "a package whose index failed is not left open";
    EXPECT_EQ(p.Count(), 0);
  }

  struct LoadCase {
    const char* name;
    RawRecord record;
    std::string stored;
    int code;
  };
  // graphic() builds a graphic record with the given SubType, size, depth and file size. SubTypes
  // are given raw here, and the case names read 1 as a bitmap, 2 as a JPEG and 4 as a metafile.
  auto graphic = [](uint32_t sub, uint16_t w, uint16_t h, uint8_t depth, uint32_t fileSize) {
    RawRecord r;
    r.subType = sub;
    r.dimW = w;
    r.dimH = h;
    r.depth = depth;
    r.fileSize = fileSize;
    return r;
  };
  RawRecord doc;
  doc.fileType = ftDocument;
  doc.subType = 0;
  // docBomb claims 4 GiB from a few compressed bytes, and docShort claims ten bytes more than the
  // RTF inflates to.
  RawRecord docBomb = doc;
  docBomb.fileSize = 0xFFFFFFFF;
  RawRecord docShort = doc;
  docShort.fileSize = uint32_t(rtf.size()) + 10;
  // A 10 × 2 bitmap at 24 bits needs 60 unpadded bytes, so 61 does not match. 4000 × 4000 × 3 =
  // 48,000,000 matches its claimed size, but the stored bytes cannot inflate to it. The 16-bit
  // case stores 10 × 2 × 2 = 40 bytes, yet its depth alone is refused.
  std::vector<LoadCase> loads = {
      {"bitmap whose size does not match its data", graphic(1, 10, 2, 24, 61),
       z(std::string(61, 'p')), pkDecodeFailed},
      {"bitmap claiming 65535 x 65535 pixels", graphic(1, 65535, 65535, 24, 0xFFFFFFFF), z("tiny"),
       pkDecodeFailed},
      {"bitmap claiming a size its bytes cannot inflate to", graphic(1, 4000, 4000, 24, 48000000),
       z("tiny"), pkDecodeFailed},
      {"bitmap with a cut zlib stream", graphic(1, 10, 2, 24, 60),
       z(std::string(60, 'q')).substr(0, 8), pkDecodeFailed},
      {"bitmap of 16 bits", graphic(1, 10, 2, 16, 40), z(std::string(40, 'q')),
       pkUnsupportedPicture},
      {"picture of SubType 9", graphic(9, 1, 1, 24, 3), z("abc"), pkUnsupportedPicture},
      {"bitmap of zero width", graphic(1, 0, 2, 24, 0), "", pkDecodeFailed},
      {"JPEG that is not one", graphic(2, 1, 1, 24, 5), "hello", pkJPEGDecodeFailed},
      {"JPEG cut inside its tables", graphic(2, 33, 17, 24, 300), jpeg.substr(0, 300),
       pkJPEGDecodeFailed},
      {"JPEG cut inside its scan", graphic(2, 33, 17, 24, uint32_t(jpeg.size() - 100)),
       jpeg.substr(0, jpeg.size() - 100), pkOK},  // libjpeg fills the rest, as viewers do
      {"JPEG claiming 60000 x 60000 pixels", graphic(2, 1, 1, 24, uint32_t(hugeJpeg.size())),
       hugeJpeg, pkJPEGDecodeFailed},
      {"metafile that is not one", graphic(4, 1, 1, 24, 20), z(std::string(20, 'm')),
       pkWriteFailed},
      {"metafile with a corrupt zlib stream", graphic(4, 1, 1, 24, 20), "x\x9c\xff\xff\xff\xff",
       pkDecodeFailed},
      {"metafile claiming more than its bytes can hold", graphic(4, 1, 1, 24, 200000000), z("abc"),
       pkDecodeFailed},
      {"Windows metafile stored as an enhanced one",
       graphic(4, 1, 1, 24, uint32_t(Fixture("frame.wmf").size())), z(Fixture("frame.wmf")),
       pkWriteFailed},
  };
  // Each case stores its bytes as the single entry at offset 0 and opens read-only. The open must
  // succeed, and LoadGraphic must then return the case's code.
  for (size_t i = 0; i < loads.size(); ++i) {
    SCOPED_TRACE(loads[i].name);
    fs::path d = TempDir("hostile/load" + std::to_string(i));
    WriteOne(d / "a", loads[i].record, loads[i].stored);
    TPackageBase p;
    ASSERT_EQ(p.Open((d / "a").string(), false), pkOK);
    TPicture pic;
    EXPECT_EQ(p.LoadGraphic(1, pic), loads[i].code);
  }

  struct ExtractCase {
    const char* name;
    RawRecord record;
    std::string stored;
  };
  std::vector<ExtractCase> extracts = {
      {"document claiming 4 GiB from a few bytes", docBomb, z(rtf)},
      {"document shorter than its FileSize", docShort, z(rtf)},
      {"document with a corrupt zlib stream",
       [&] {
         RawRecord r = doc;
         r.fileSize = 50;
         return r;
       }(),
       std::string("x\x9c") + std::string(30, '\xAB')},
  };
  // Each broken document must fail extraction while writing at most 1 MiB to the destination,
  // whatever size its record claims.
  for (size_t i = 0; i < extracts.size(); ++i) {
    SCOPED_TRACE(extracts[i].name);
    fs::path d = TempDir("hostile/extract" + std::to_string(i));
    WriteOne(d / "a", extracts[i].record, extracts[i].stored);
    TPackageBase p;
    ASSERT_EQ(p.Open((d / "a").string(), false), pkOK);
    TMemoryStream out;
    EXPECT_EQ(p.ExtractDocument(1, out), pkReadFailed);
    EXPECT_LE(out.Size(), 1 << 20);
  }

  // Entries out of offset order are put in order before a gap is searched, so a new entry
  // never lands on bytes in use.
  {
    fs::path d = TempDir("hostile/order");
    // Records are written second-first: entry 2 at offset a.size() holding b, entry 1 at offset 0
    // holding a. File sizes 18 and 14 are the lengths of the two texts.
    RawRecord first = doc, second = doc;
    std::string a = z("first passage text"), b = z("second passage");
    second.fileID = 2;
    second.name = "y";
    second.offset = uint32_t(a.size());
    second.stored = uint32_t(b.size());
    second.fileSize = 14;
    first.stored = uint32_t(a.size());
    first.fileSize = 18;
    WritePair(d / "a", RecordBytes(second) + RecordBytes(first), 2, a + b);
    TPackageBase p;
    ASSERT_EQ(p.Open((d / "a").string(), false), pkOK);
    // After opening, the items are sorted by offset, so FileID 1 comes first even though its
    // record was written second.
    EXPECT_EQ(p.GetItem(0)->FileID, 1u);
    // The new entry gets FileID 100 from the index header, not one past the highest FileID, 2.
    EXPECT_GE(p.NextFileID, 100u);
    TMemoryStream c("third");
    int id = p.AddFile(c, "third", false, 0);
    ASSERT_EQ(id, 100);
    // The two entries fill the area back to back with no gap, so the new entry starts at a.size()
    // + b.size(), and entry 2 then still extracts intact.
    EXPECT_EQ(p.GetItem(p.IndexOfFileID(100))->DataOffset, a.size() + b.size());
    TMemoryStream out;
    ASSERT_EQ(p.ExtractDocument(2, out), pkOK);
    EXPECT_EQ(out.Data(), "second passage");
  }
}
