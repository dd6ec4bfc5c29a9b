// File packages: the four kinds read from the generator's files, identification and opening,
// lookups and listings, the property guard, and the writer compared byte for byte.
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include "PackageFixtures.h"

namespace {

// Formats one index entry as a '|'-separated line in the same field order as reader.txt, so a
// whole listing compares line by line. The colour is written as six uppercase hex digits: 0x102030
// becomes "102030". Transparent is written as 1 or 0. The 8-byte buffer holds six digits and the
// terminator, and snprintf cuts off anything longer.
std::string Line(const TPackageIDXItem& e) {
  char colour[8];
  std::snprintf(colour, sizeof colour, "%06X", unsigned(e.TransColour));
  std::ostringstream s;
  s << e.FileID << '|' << int(e.FileType) << '|' << e.SubType << '|' << int(e.Flags) << '|'
    << e.StoredSize << '|' << e.FileSize << '|' << e.DataOffset << '|' << e.DimW << '|' << e.DimH
    << '|' << int(e.BitDepth) << '|' << (e.Transparent ? 1 : 0) << '|' << colour << '|'
    << GUIDToString(e.GID) << '|' << e.Name << '|' << e.Caption;
  return s.str();
}

// Builds the expected listing from reader.txt, one line per entry, in the order the index holds
// them.
std::vector<std::string> ExpectedLines() {
  std::istringstream in(Fixture("reader.txt"));
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// Copies a generator file into a test folder (packages are opened where they may be changed).
std::string CopyFixture(const fs::path& dir, const std::string& name) {
  // overwrite_existing lets a later call put a file where an earlier copy already stands. The
  // returned path is the copy's, so the generator's fixture itself is never opened.
  fs::copy_file(FixtureDir() / name, dir / name, fs::copy_options::overwrite_existing);
  return (dir / name).string();
}

}  // namespace

// Each of kinds 1, 2 and 4 must list the same entries as reader.txt and return the same document,
// sound, empty file and graphics. reader.epd is copied once before the loop, because a kind 1
// index without its data file is not recognised, as the open test below shows.
TEST(PackageRead, EveryKindReadsTheGeneratorsEntriesAndContent) {
  fs::path dir = TempDir("read");
  CopyFixture(dir, "reader.epd");
  struct Case {
    const char* file;
    int kind;
  } cases[] = {{"reader.epi", 1}, {"reader.ecp", 2}, {"reader.emp", 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TPackageBase p;
    // The second argument is create-if-missing; false requires both files to exist already.
    ASSERT_EQ(p.Open(CopyFixture(dir, c.file), false), pkOK);
    EXPECT_EQ(p.Kind, c.kind);
    std::vector<std::string> got;
    // Count and GetItem walk the entries in index order, which must match reader.txt line for
    // line.
    for (int i = 0; i < p.Count(); ++i) got.push_back(Line(*p.GetItem(i)));
    EXPECT_EQ(got, ExpectedLines());

    TMemoryStream doc, sound, empty;
    EXPECT_EQ(p.ExtractDocument(7, doc), pkOK);
    EXPECT_EQ(doc.Data(), Fixture("doc1.rtf"));
    EXPECT_EQ(p.ExtractSound(12, sound), pkOK);
    EXPECT_EQ(sound.Data(), Fixture("ding.wav"));
    // The destination is filled first, so a size of 0 proves that ExtractFile replaces its
    // contents rather than appending; FileID 13 holds zero bytes.
    empty.WriteBytes("old bytes");
    EXPECT_EQ(p.ExtractFile(13, empty), pkOK);
    EXPECT_EQ(empty.Size(), 0) << "extracting empty content empties the destination";

    TPicture pic;
    ASSERT_EQ(p.LoadGraphic(9, pic), pkOK);
    TBitmap want = RawBitmap(Fixture("bmp8.raw"));
    ASSERT_TRUE(pic.Bitmap());
    EXPECT_EQ(pic.Bitmap()->PixelFormat(), TPixelFormat::pf8bit);
    EXPECT_EQ(pic.Bitmap()->Palette(), want.Palette());
    // Rows are compared one at a time so that a mismatch names its row, and ASSERT stops at the
    // first bad one.
    for (int y = 0; y < want.Height(); ++y)
      ASSERT_EQ(0, std::memcmp(pic.Bitmap()->ScanLine(y), want.ScanLine(y), 40)) << "row " << y;
    EXPECT_TRUE(pic.Bitmap()->Transparent);
    EXPECT_EQ(pic.Bitmap()->TransparentColor, RGBColor(0x10, 0x20, 0x30));
    std::array<TColor, 256> palette{};
    // GetPalette answers true only where a palette is stored: the 8-bit bitmap 9 has one and the
    // JPEG 14 has none.
    ASSERT_TRUE(p.GetPalette(9, palette));
    EXPECT_EQ(std::vector<TColor>(palette.begin(), palette.end()), want.Palette());
    EXPECT_FALSE(p.GetPalette(14, palette)) << "a JPEG has no stored palette";

    // The same TPicture is reused. JPEG 14 comes back as a bitmap, and 15 as an enhanced metafile
    // whose bytes equal frame.emf.
    ASSERT_EQ(p.LoadGraphic(14, pic), pkOK);
    ASSERT_TRUE(pic.Bitmap());
    EXPECT_EQ(pic.Width(), 33);
    ASSERT_EQ(p.LoadGraphic(15, pic), pkOK);
    ASSERT_TRUE(pic.Metafile());
    EXPECT_TRUE(pic.Metafile()->Enhanced());
    EXPECT_EQ(pic.Metafile()->Bytes(), Fixture("frame.emf"));
    EXPECT_EQ(pic.Width(), 96);

    // Read-only kinds refuse every change.
    if (c.kind != 1) {
      TMemoryStream content("x");
      EXPECT_EQ(p.AddDocument(content, "new.rtf", false, 0), pkNotEditable);
      EXPECT_EQ(p.DeleteFile(7), pkNotEditable);
      EXPECT_EQ(p.Pack(), pkNotEditable);
      EXPECT_EQ(p.SaveIndex(), pkNotEditable);
      EXPECT_EQ(p.AddGraphic(RawBitmap(Fixture("bmp24.raw")), "b.bmp", false), pkNotEditable);
      EXPECT_EQ(p.AddGraphicEx(RawBitmap(Fixture("bmp24.raw")), "b.bmp", 0, nullptr, false),
                pkBadMagic)
          << "AddGraphicEx has no kind test; the data-file check refuses";
    }
  }
}

// A container with no index opens as an empty kind 4 package. A kind 3 file is identified, so Kind
// is set to 3, yet Open answers pkUnknownKind and leaves the package unopened.
TEST(PackageRead, ContainerWithoutIndexIsEmptyAndKind3IsRecognisedOnly) {
  fs::path dir = TempDir("kinds");
  TPackageBase empty;
  EXPECT_EQ(empty.Open(CopyFixture(dir, "noindex.emp"), false), pkOK);
  EXPECT_EQ(empty.Kind, 4);
  EXPECT_EQ(empty.Count(), 0);

  TPackageBase k3;
  EXPECT_EQ(k3.Open(CopyFixture(dir, "kind3.pk3"), false), pkUnknownKind);
  EXPECT_EQ(k3.Kind, 3);
  EXPECT_FALSE(k3.Opened);
}

TEST(PackageOpen, IdentificationAndCreateIfMissing) {
  fs::path dir = TempDir("open");
  CopyFixture(dir, "reader.epi");
  CopyFixture(dir, "reader.epd");
  std::string base = (dir / "reader").string();

  {  // by name without extension, by the index path, by the data path
    // The bare base name, the index path and the data path all resolve to the same Name,
    // IndexFileName and DataFileName. A second Open on an opened package answers pkAlreadyOpen.
    for (const std::string& name : {base, base + ".epi", base + ".epd"}) {
      SCOPED_TRACE(name);
      TPackageBase p;
      ASSERT_EQ(p.Open(name, false), pkOK);
      EXPECT_EQ(p.Kind, 1);
      EXPECT_EQ(p.Name, base);
      EXPECT_EQ(p.IndexFileName, base + ".epi");
      EXPECT_EQ(p.DataFileName, base + ".epd");
      EXPECT_EQ(p.Count(), 6);
      EXPECT_EQ(p.Open(name, false), pkAlreadyOpen);
    }
  }
  {  // an index whose data file is missing is not a package; nothing else exists either
    // lonely.epi is a valid index with no .epd beside it, so identification answers pkUnknownKind
    // rather than a kind.
    fs::copy_file(dir / "reader.epi", dir / "lonely.epi");
    TPackageBase p;
    EXPECT_EQ(p.IdentifyByMagic((dir / "lonely.epi").string()), pkUnknownKind);
    // For a missing name, Open answers pkNotFound and IdentifyByMagic answers pkOpenFailed. A file
    // of only two bytes is too short to identify and gives pkUnknownKind.
    EXPECT_EQ(p.Open((dir / "nothing").string(), false), pkNotFound);
    EXPECT_FALSE(p.Opened);
    EXPECT_EQ(p.IdentifyByMagic((dir / "nothing").string()), pkOpenFailed);
    WriteFileBytes((dir / "short.epi").string(), "\x2E\xF1");
    EXPECT_EQ(p.IdentifyByMagic((dir / "short.epi").string()), pkUnknownKind);
  }
  {  // create-if-missing, given with the ".epi" extension
    TPackageBase p;
    // Given "fresh.epi" with create-if-missing, Open strips the extension for Name and writes both
    // new files with exactly the header bytes compared below.
    ASSERT_EQ(p.Open((dir / "fresh.epi").string(), true), pkOK);
    EXPECT_EQ(p.Name, (dir / "fresh").string());
    EXPECT_EQ(Fixture("kind3.pk3").size(), 16u);  // generator ran
    EXPECT_EQ(ReadFileBytes((dir / "fresh.epi").string()),
              std::string("\x2E\xF1\xE4\xE0\x01\0\0\0\0\0\0\0", 12));
    EXPECT_EQ(ReadFileBytes((dir / "fresh.epd").string()),
              std::string("\x2E\xF1\xF0\xDB\x08\0\0\0", 8));
    TMemoryStream content("abc");
    EXPECT_EQ(p.AddFile(content, "a.txt", false, 0), 1) << "the first entry gets FileID 1";
  }
}

TEST(PackageLookup, NamesFoldersAndListings) {
  fs::path dir = TempDir("lookup");
  TTestPackage p;
  ASSERT_EQ(p.Open((dir / "look").string(), true), pkOK);
  TMemoryStream c("content");
  // Document 1 and graphic 2 share one name. The second argument of IndexOfName selects by
  // FileType, with -1 taking any: -1 finds the document, and 1, the type the four AddGraphic
  // entries carry (ListFiles with 1 returns four), finds FileID 2.
  ASSERT_EQ(p.AddDocument(c, "maps\\a.jpg", false, 0), 1);
  ASSERT_EQ(p.AddGraphic(RawBitmap(Fixture("bmp24.raw")), "maps\\a.jpg", false), 2);
  ASSERT_EQ(p.AddGraphic(RawBitmap(Fixture("bmp24.raw")), "maps\\europe\\b.bmp", false), 3);
  ASSERT_EQ(p.AddGraphic(RawBitmap(Fixture("bmp24.raw")), "mapsx.bmp", false), 4);
  ASSERT_EQ(p.AddGraphic(RawBitmap(Fixture("bmp24.raw")), "MAPS\\c.bmp", false), 5);

  EXPECT_EQ(p.IndexOfName("maps\\a.jpg", -1), p.IndexOfFileID(1));
  EXPECT_EQ(p.IndexOfName("maps\\a.jpg", 1), p.IndexOfFileID(2));
  EXPECT_EQ(p.IndexOfName("MAPS\\A.JPG", 1), -1) << "exact search counts case";
  EXPECT_EQ(p.IndexOfNameCI("MAPS\\A.JPG", 1), p.IndexOfFileID(2));
  EXPECT_EQ(p.IndexOfName("maps\\a.jpg", 2), -1);
  EXPECT_EQ(p.IndexOfGID(TestGID(3)), p.IndexOfFileID(3));
  EXPECT_EQ(p.IndexOfGID(TestGID(99)), -1);
  EXPECT_EQ(p.NameOfFileID(3), "maps\\europe\\b.bmp");
  EXPECT_EQ(p.NameOfFileID(42), "");
  // Caption defaults to the part of the name after the last backslash.
  EXPECT_EQ(p.GetItem(p.IndexOfFileID(3))->Caption, "b.bmp");

  TPackageList list;
  // ListFolder matches the raw prefix and returns the rest of the name. With "maps", maps\a.jpg
  // leaves "\a.jpg", which still holds a backslash and is not listed. Each call replaces the
  // list's contents, as the sizes show.
  p.ListFolder("maps", list, 1, false);
  ASSERT_EQ(list.size(), 1u) << "the folder is given with its trailing backslash";
  EXPECT_EQ(list[0].Name, "x.bmp") << "a plain prefix match: mapsx.bmp begins with maps";
  p.ListFolder("maps\\", list, 1, false);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].Name, "a.jpg");
  EXPECT_EQ(list[0].FileID, 2u);
  p.ListFiles(list, 1, false);
  EXPECT_EQ(list.size(), 4u);
  std::vector<std::string> folders;
  p.ListFolders(folders, 1);
  EXPECT_EQ(folders, (std::vector<std::string>{"maps", "maps\\europe"}))
      << "sorted, duplicates compared case-blind, names without a folder give none";
  // PackageFolderOf drops the name and every backslash before it, so three in a row still give
  // "a". A name with no backslash gives "".
  EXPECT_EQ(TPackageBase::PackageFolderOf("a\\b\\c.jpg"), "a\\b");
  EXPECT_EQ(TPackageBase::PackageFolderOf("a\\\\\\c.jpg"), "a");
  EXPECT_EQ(TPackageBase::PackageFolderOf("c.jpg"), "");
  // FileNamePart also cuts at a drive colon.
  EXPECT_EQ(TPackageBase::FileNamePart("c:pic.bmp"), "pic.bmp");
}

// On a sound entry, accessors guarded to graphics or documents throw Exception with the exact
// message shown. BitDepth and Name are open to every type.
TEST(PackageItem, PropertyGuardAndSoundTail) {
  TPackageIDXItem sound;
  sound.FileType = ftSound;
  sound.BitDepth = 16;
  // 0x1FF needs nine bits, so the round trip below shows it cut to 0xFF.
  sound.DimW = 0x1FF;
  struct Case {
    const char* what;
    std::function<void()> call;
    const char* message;  // empty: allowed
  } cases[] = {
      {"width", [&] { sound.GetWidth(); }, "Property WIDTH only available for type GRAPHIC."},
      {"height", [&] { sound.GetHeight(); }, "Property HEIGHT only available for type GRAPHIC."},
      {"bitdepth", [&] { EXPECT_EQ(sound.GetBitDepth(), 16); }, ""},
      {"transparent", [&] { sound.SetTransparent(true); },
       "Property TRANSPARENT only available for type GRAPHIC."},
      {"transcolour", [&] { sound.GetTransColour(); },
       "Property TRANSCOLOUR only available for type GRAPHIC."},
      {"bgcolour", [&] { sound.SetBGColour(1); },
       "Property BGCOLOUR only available for type DOCUMENT."},
      {"usebgcolour", [&] { sound.SetUseBGColour(true); },
       "Property USEBGCOLOUR only available for type DOCUMENT."},
      {"name", [&] { sound.SetName("x"); }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // An empty message marks a call that must not throw.
    if (*c.message == 0) {
      EXPECT_NO_THROW(c.call());
      continue;
    }
    try {
      c.call();
      // Reached only when the guarded call returned normally.
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  // A sound record keeps only the low byte of DimW.
  std::string rec;
  ASSERT_TRUE(sound.WriteToStream(rec));
  TByteReader r(rec);
  TPackageIDXItem back;
  ASSERT_TRUE(back.ReadFromStream(r));
  EXPECT_EQ(back.DimW, 0xFF);
  // WriteToStream reports the unwritable FileType through its return value instead of throwing.
  sound.FileType = 4;
  EXPECT_FALSE(sound.WriteToStream(rec)) << "FileType 4 cannot be written";
}

// Replays a fixed series of adds, one delete and one update. The index, data file and backup must
// then equal the generator's files byte for byte, so any change to record layout, placement or
// FileID assignment fails here.
TEST(PackageWrite, ScenarioMatchesTheGeneratorByteForByte) {
  fs::path dir = TempDir("write");
  TTestPackage p;
  ASSERT_EQ(p.Open((dir / "written").string(), true), pkOK);
  TMemoryStream doc1(Fixture("doc1.rtf")), doc2(Fixture("doc2.rtf")), ding(Fixture("ding.wav")),
      small(Fixture("small.txt")), none;
  ASSERT_EQ(p.AddDocument(doc1, "texts\\intro.rtf", true, 7), 1);
  ASSERT_EQ(p.AddGraphic(RawBitmap(Fixture("bmp8.raw")), "maps\\europe.bmp", false), 2);
  ASSERT_EQ(p.AddGraphic(RawBitmap(Fixture("bmp24.raw")), "maps\\africa.bmp", true), 3);
  ASSERT_EQ(p.AddSound(ding, "sounds\\ding.wav", false), 4);
  ASSERT_EQ(p.AddFile(none, "empty.bin", false, 2), 5);
  // Deleting FileID 2 does not free its number: the next add still gets 6.
  ASSERT_EQ(p.DeleteFile(2), pkOK);
  ASSERT_EQ(p.AddFile(small, "small.txt", false, 0), 6);
  ASSERT_EQ(p.AddGraphic(JpegFixture("gray.jpg"), "photos\\gray.jpg", false), 7);
  ASSERT_EQ(p.AddGraphic(MetafileFixture("frame.emf"), "vector\\frame.emf", false), 8);
  // The update is the last index save, so .ep~ must hold the index as it stood before it.
  ASSERT_EQ(p.UpdateDocument(1, doc2), pkOK);

  EXPECT_EQ(ReadFileBytes((dir / "written.epi").string()), Fixture("written.epi"));
  EXPECT_EQ(ReadFileBytes((dir / "written.epd").string()), Fixture("written.epd"));
  EXPECT_EQ(ReadFileBytes((dir / "written.ep~").string()), Fixture("written.ep~"))
      << "the previous index is kept as the backup";
  // No temporary ".saving" index may remain after a successful save.
  EXPECT_FALSE(fs::exists(dir / "written.epi.saving"));

  const TPackageIDXItem* gray = p.GetItem(p.IndexOfFileID(7));
  EXPECT_EQ(gray->BitDepth, 8) << "a grayscale JPEG is stored with BitDepth 8";
  TPicture pic;
  ASSERT_EQ(p.LoadGraphic(7, pic), pkOK);
  ASSERT_TRUE(pic.Bitmap());
  EXPECT_EQ(pic.Bitmap()->PixelFormat(), TPixelFormat::pf24bit) << "shown in colour";

  // Pack removes the deleted entry's gap, and the files must then match the packed fixtures with
  // no ".packing" temporaries left. Document 1 still reads back as its updated content.
  ASSERT_EQ(p.Pack(), pkOK);
  EXPECT_EQ(ReadFileBytes((dir / "written.epi").string()), Fixture("packed.epi"));
  EXPECT_EQ(ReadFileBytes((dir / "written.epd").string()), Fixture("packed.epd"));
  EXPECT_FALSE(fs::exists(dir / "written.epi.packing"));
  EXPECT_FALSE(fs::exists(dir / "written.epd.packing"));
  TMemoryStream back;
  EXPECT_EQ(p.ExtractDocument(1, back), pkOK);
  EXPECT_EQ(back.Data(), Fixture("doc2.rtf"));

  // A fresh package on the packed files reads the same entries.
  TPackageBase again;
  ASSERT_EQ(again.Open((dir / "written").string(), false), pkOK);
  EXPECT_EQ(again.Count(), p.Count());
  // NextFileID comes from the stored index. Eight ids were handed out, so a fresh open continues
  // at 9 although entry 2 is gone.
  EXPECT_EQ(again.NextFileID, 9u);
}
