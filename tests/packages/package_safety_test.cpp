// What a package keeps through a killed program, a full disk and writers in other programs.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "ChildProcess.h"
#include "KilledPackage.h"
#include "PackageFixtures.h"

namespace {

// Content that does not compress, so sizes on disk are known ahead.
std::string Noise(size_t n, uint32_t seed) {
  // A linear congruential sequence: the same n and seed always give the same bytes, so expected
  // content can be made again for comparison. Each byte is bits 16 to 23 of the state.
  std::string s(n, '\0');
  for (char& c : s) {
    seed = seed * 1103515245u + 12345u;
    c = char(seed >> 16);
  }
  return s;
}

// Returns the document's bytes, or "error N" with the return code, so one EXPECT_EQ checks either
// the content or the failure code.
std::string Extract(TPackageBase& p, uint32_t fileID) {
  TMemoryStream out;
  int rc = p.ExtractDocument(fileID, out);
  return rc == pkOK ? out.Data() : "error " + std::to_string(rc);
}

// File names in the folder, used to show that nothing is left beside the package's own three
// files.
std::set<std::string> Names(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// The 32-bit little-endian value at bytes 4 to 7 of the data file, which the tests compare with
// the file's size on disk.
uint32_t LengthField(const std::string& dataFile) {
  return TByteReader(ReadFileBytes(dataFile).substr(4, 4)).U32LE();
}

}  // namespace

// A child process runs Pack under TKilledPackage and is killed at the step given. On reopening,
// entries 1 and 3 must read back, and the data file must be shorter by the deleted entry's stored
// size exactly in the cases marked packed.
TEST(PackageSafety, KilledPackIsFinishedOrUndoneOnOpen) {
  using S = TKilledPackage::TPackStep;
  struct Case {
    const char* name;
    S step;
    bool packed;  // whether the pack was decided before the kill
  } cases[] = {{"packed data written", S::DataWritten, false},
               {"packed index written", S::IndexWritten, true},
               {"data renamed", S::DataRenamed, true},
               {"index renamed", S::IndexRenamed, true}};
  const std::string a = Noise(3000, 1), b = Noise(5000, 2), c = Noise(700, 3);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Each step gets its own folder, named by the step's number.
    const fs::path dir = TempDir(std::string("killed_pack_") + std::to_string(int(k.step)));
    const std::string base = (dir / "pk").string();
    uint64_t gapSize;
    {
      TPackageBase p;
      ASSERT_EQ(p.Open(base, true), pkOK);
      TMemoryStream sa(a), sb(b), sc(c);
      ASSERT_EQ(p.AddDocument(sa, "a.rtf", false, 0), 1);
      ASSERT_EQ(p.AddDocument(sb, "b.rtf", false, 0), 2);
      ASSERT_EQ(p.AddDocument(sc, "c.rtf", false, 0), 3);
      // StoredSize is read before the delete, because the entry leaves the index afterwards.
      gapSize = p.GetItem(p.IndexOfFileID(2))->StoredSize;
      ASSERT_EQ(p.DeleteFile(2), pkOK);
    }
    const uint64_t before = fs::file_size(base + ".epd");
    // The lambda runs in another process. The ASSERT below requires it to die by SIGKILL rather
    // than return, so r.out only shows up in the failure message.
    const TChildResult r = RunInChild([&] {
      TKilledPackage p(k.step);
      if (p.Open(base, false) != pkOK) return std::string("not opened");
      return "pack answered " + std::to_string(p.Pack());
    });
    ASSERT_EQ(r.signal, SIGKILL) << r.out;

    TPackageBase p;
    ASSERT_EQ(p.Open(base, false), pkOK);
    EXPECT_EQ(p.Count(), 2);
    EXPECT_EQ(Extract(p, 1), a);
    EXPECT_EQ(Extract(p, 3), c);
    EXPECT_EQ(fs::file_size(base + ".epd"), k.packed ? before - gapSize : before);
    // Whichever way the pack was resolved, the length field must agree with the real size.
    EXPECT_EQ(LengthField(base + ".epd"), fs::file_size(base + ".epd"));
    EXPECT_EQ(Names(dir), (std::set<std::string>{"pk.epd", "pk.epi", "pk.ep~"}))
        << "leftovers of the killed pack stay behind";
    TMemoryStream sd("after");
    // FileID 4 shows the id counter survived the recovery, since 3 was the highest handed out.
    EXPECT_EQ(p.AddDocument(sd, "d.rtf", false, 0), 4);
  }
}

// After one good add, a child process appends 50,000 bytes while its writes are limited to 20,000
// bytes past the current data file. The add must answer pkWriteFailed, and the index and the set
// of files must be as before.
TEST(PackageSafety, FullDiskCutsTheFailedAppendBack) {
  const fs::path dir = TempDir("full_disk");
  const std::string base = (dir / "fd").string();
  TPackageBase p;
  ASSERT_EQ(p.Open(base, true), pkOK);
  TMemoryStream first(Noise(2000, 7));
  ASSERT_EQ(p.AddDocument(first, "first.rtf", false, 0), 1);
  const std::string dataBefore = ReadFileBytes(base + ".epd");
  const std::string indexBefore = ReadFileBytes(base + ".epi");

  // The disk fills up half-way through the appended bytes.
  const TChildResult r = RunInChild(
      [&] {
        TPackageBase q;
        if (q.Open(base, false) != pkOK) return std::string("not opened");
        TMemoryStream big(Noise(50000, 8));
        return std::to_string(q.AddDocument(big, "big.rtf", false, 0));
      },
      long(dataBefore.size()) + 20000);
  EXPECT_EQ(r.out, std::to_string(pkWriteFailed));
  EXPECT_EQ(ReadFileBytes(base + ".epd"), dataBefore) << "the appended bytes were not cut back";
  EXPECT_EQ(ReadFileBytes(base + ".epi"), indexBefore);
  EXPECT_EQ(Names(dir), (std::set<std::string>{"fd.epd", "fd.epi", "fd.ep~"}));

  // The index fails to save on the full disk: nothing is left beside it either.
  const TChildResult full = RunInChild(
      [&] {
        TPackageBase q;
        if (q.Open(base, false) != pkOK) return std::string("not opened");
        TMemoryStream small("x");
        // A 200-character name enlarges the new index record beyond the 10 bytes of room above the
        // old index's size, while the content is a single byte.
        return std::to_string(q.AddDocument(small, std::string(200, 'n'), false, 0));
      },
      long(indexBefore.size()) + 10);
  EXPECT_EQ(full.out, std::to_string(pkWriteFailed));
  EXPECT_EQ(ReadFileBytes(base + ".epi"), indexBefore);
  EXPECT_EQ(Names(dir), (std::set<std::string>{"fd.epd", "fd.epi", "fd.ep~"}));

  TMemoryStream later("later");
  // p was opened before both children. Its add still gets FileID 2, so neither failed add kept an
  // id.
  EXPECT_EQ(p.AddDocument(later, "later.rtf", false, 0), 2) << "writes go on after the failure";
  EXPECT_EQ(Extract(p, 1), first.Data());
  EXPECT_EQ(Extract(p, 2), "later");
}

// Six processes each open first, pause, then add four documents. Every FileID must be handed out
// once and every entry must read back, so each add must take in the other writers' changes before
// it writes.
TEST(PackageSafety, WritersInSeveralProgramsLoseNothing) {
  const fs::path dir = TempDir("writers");
  const std::string base = (dir / "w").string();
  {
    TPackageBase p;
    ASSERT_EQ(p.Open(base, true), pkOK);
  }
  constexpr int kWriters = 6, kEach = 4;
  std::vector<std::unique_ptr<TChild>> writers;
  for (int w = 0; w < kWriters; ++w)
    writers.push_back(std::make_unique<TChild>([&, w] {
      TPackageBase p;
      // A long lock wait makes writers queue behind each other instead of answering pkInUse.
      p.LockWaitMs = 20000;
      // Every writer opens first, so each one's index is out of date before it writes.
      if (p.Open(base, false) != pkOK) return std::string("not opened");
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      std::string answers;
      for (int i = 0; i < kEach; ++i) {
        TMemoryStream content(Noise(500 + 97 * i, uint32_t(100 * w + i)));
        // Names 100*w+i are unique across writers, since i stays below 4 and w below 6, so each
        // entry can be found by name afterwards.
        answers += std::to_string(p.AddDocument(content, std::to_string(100 * w + i), false, 0));
        answers += ' ';
      }
      return answers;
    }));
  std::set<int> ids;
  for (auto& w : writers) {
    std::string out = w->Wait().out;
    std::istringstream in(out);
    // An answer that is not a positive FileID fails EXPECT_GT, and a repeated one fails the
    // insert.
    for (int id; in >> id;) {
      EXPECT_GT(id, 0) << out;
      EXPECT_TRUE(ids.insert(id).second) << "FileID " << id << " handed out twice";
    }
  }
  EXPECT_EQ(ids.size(), size_t(kWriters * kEach));
  TPackageBase p;
  ASSERT_EQ(p.Open(base, false), pkOK);
  ASSERT_EQ(p.Count(), kWriters * kEach);
  for (int w = 0; w < kWriters; ++w)
    for (int i = 0; i < kEach; ++i) {
      const int at = p.IndexOfName(std::to_string(100 * w + i), ftDocument);
      ASSERT_GE(at, 0) << "entry " << 100 * w + i << " was lost";
      EXPECT_EQ(Extract(p, p.GetItem(at)->FileID), Noise(500 + 97 * i, uint32_t(100 * w + i)));
    }
}

// Another process holds a write lock on the data file for 1.5 s. With a 200 ms wait, an add must
// answer pkInUse within a second and add nothing, and ReloadIndex must also refuse. A 10 s wait
// then succeeds.
TEST(PackageSafety, AWriterThatKeepsTheLockMakesOthersAnswerInUse) {
  const fs::path dir = TempDir("in_use");
  const std::string base = (dir / "u").string();
  TPackageBase p;
  ASSERT_EQ(p.Open(base, true), pkOK);
  const std::string marker = (dir / "locked").string();
  // Another program holds an ordinary write lock on the data file for a while.
  TChild holder([&] {
    const int fd = ::open((base + ".epd").c_str(), O_RDWR);
    // The zero-filled flock has l_start and l_len 0, which POSIX takes as the whole file.
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    // F_SETLKW blocks until the lock is granted.
    if (fd < 0 || ::fcntl(fd, F_SETLKW, &range) != 0) return std::string("no lock");
    // The marker file tells the parent that the lock is held.
    WriteFileBytes(marker, "");
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    return std::string("released");
  });
  // Polls every 5 ms for up to 2000 tries, about 10 s, until the marker appears.
  for (int i = 0; i < 2000 && !fs::exists(marker); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(fs::exists(marker)) << "the other program never took its lock";

  p.LockWaitMs = 200;
  TMemoryStream content("waiting");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(p.AddDocument(content, "a.rtf", false, 0), pkInUse);
  // Finishing in under a second shows the 200 ms wait was kept, not the holder's 1.5 s.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(p.Count(), 0);
  EXPECT_EQ(p.ReloadIndex(), pkInUse) << "a reader must not read under a writer either";

  // A longer wait outlasts the holder.
  p.LockWaitMs = 10000;
  // The 10 s wait outlasts the holder's sleep, and the add gets FileID 1, the first id in the new
  // package.
  EXPECT_EQ(p.AddDocument(content, "a.rtf", false, 0), 1);
  EXPECT_EQ(holder.Wait().out, "released");
  EXPECT_EQ(Extract(p, 1), "waiting");
}

TEST(PackageSafety, ProgramsCreatingOneMissingPackageLoseNothing) {
  // Eight programs open the same missing package with create-if-missing and add at once: each
  // creates it or finds what another made, and no add that answered a FileID is lost.
  constexpr int kPrograms = 8, kEach = 6, kRounds = 6;
  // Every round uses a fresh folder, so each starts with the package missing.
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const fs::path dir = TempDir("create_" + std::to_string(round));
    const std::string base = (dir / "c").string();
    std::vector<std::unique_ptr<TChild>> programs;
    for (int w = 0; w < kPrograms; ++w)
      programs.push_back(std::make_unique<TChild>([&, w] {
        TPackageBase p;
        p.LockWaitMs = 20000;
        const int opened = p.Open(base, true);
        if (opened != pkOK) return "open " + std::to_string(opened);
        std::string answers;
        for (int i = 0; i < kEach; ++i) {
          TMemoryStream content(Noise(300 + 31 * i, uint32_t(100 * w + i)));
          answers += std::to_string(p.AddDocument(content, std::to_string(100 * w + i), false, 0));
          answers += ' ';
        }
        return answers;
      }));
    std::set<int> ids;
    for (auto& program : programs) {
      const std::string out = program->Wait().out;
      std::istringstream in(out);
      for (int id; in >> id;) {
        EXPECT_GT(id, 0) << out;
        EXPECT_TRUE(ids.insert(id).second) << "FileID " << id << " handed out twice";
      }
      // An "open N" answer means a program neither created nor found the package.
      EXPECT_EQ(out.find("open"), std::string::npos) << out;
    }
    EXPECT_EQ(ids.size(), size_t(kPrograms * kEach));
    TPackageBase p;
    ASSERT_EQ(p.Open(base, false), pkOK);
    ASSERT_EQ(p.Count(), kPrograms * kEach);
    for (int w = 0; w < kPrograms; ++w)
      for (int i = 0; i < kEach; ++i) {
        const int at = p.IndexOfName(std::to_string(100 * w + i), ftDocument);
        ASSERT_GE(at, 0) << "entry " << 100 * w + i << " was lost";
        EXPECT_EQ(Extract(p, p.GetItem(at)->FileID), Noise(300 + 31 * i, uint32_t(100 * w + i)));
      }
  }
}

// Cuts the data file at every 37th byte from the start of entry 3 to its end. Entries 1 and 2 must
// still read, entry 3 must answer pkReadFailed, and a later add must read back with the length
// field matching the file.
TEST(PackageSafety, DataFileCutShortFailsOnlyTheDamagedEntry) {
  const fs::path dir = TempDir("cut");
  const std::string base = (dir / "d").string();
  const std::string a = Noise(400, 7), b = Noise(900, 8), c = Noise(1500, 9);
  {
    TPackageBase p;
    ASSERT_EQ(p.Open(base, true), pkOK);
    TMemoryStream sa(a), sb(b), sc(c);
    ASSERT_EQ(p.AddDocument(sa, "a.rtf", false, 0), 1);
    ASSERT_EQ(p.AddDocument(sb, "b.rtf", false, 0), 2);
    ASSERT_EQ(p.AddDocument(sc, "c.rtf", false, 0), 3);
  }
  const std::string data = ReadFileBytes(base + ".epd"), index = ReadFileBytes(base + ".epi");
  uint32_t lastStart;
  {
    TPackageBase p;
    ASSERT_EQ(p.Open(base, false), pkOK);
    // DataOffset counts from after the data file's 8-byte header, so 8 is added to get the entry's
    // position in the file.
    lastStart = 8 + p.GetItem(p.IndexOfFileID(3))->DataOffset;
  }
  // Every cut inside the last entry (and one at its very start).
  for (size_t cut = lastStart; cut < data.size(); cut += 37) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    // Both files are restored from the saved copies in each round, because the add at the end of
    // the round changes them.
    WriteFileBytes(base + ".epd", data.substr(0, cut));
    WriteFileBytes(base + ".epi", index);
    TPackageBase p;
    ASSERT_EQ(p.Open(base, false), pkOK);
    EXPECT_EQ(Extract(p, 1), a);
    EXPECT_EQ(Extract(p, 2), b);
    EXPECT_EQ(Extract(p, 3), "error " + std::to_string(pkReadFailed));
    // The package takes writes again, and the new entry reads back.
    TMemoryStream more("written after the damage");
    const int id = p.AddDocument(more, "more.rtf", false, 0);
    ASSERT_GT(id, 0);
    EXPECT_EQ(Extract(p, uint32_t(id)), "written after the damage");
    EXPECT_EQ(LengthField(base + ".epd"), fs::file_size(base + ".epd"));
  }
}

TEST(PackageSafety, AReaderOpenedBeforeAnotherProgramChangedThePackageReadsWhatIsOnDisk) {
  // The reader keeps the index it opened with while another program deletes a picture and
  // packs (moving every entry), or is killed half-way through the pack, or reuses the space.
  // Every read of the reader must give the entry's own bytes or refuse: a deleted picture must
  // not read back as the picture that moved into its place.
  using S = TKilledPackage::TPackStep;
  const std::string colour = Fixture("colour.jpg"), gray = Fixture("gray.jpg");
  const std::string a = Noise(1200, 21), b = Noise(300, 22), fresh = Noise(900, 23);
  struct Case {
    const char* name;
    bool pack;
    S killedAt;  // IndexRenamed: the pack is not killed
    bool addAfter;
  } cases[] = {{"deleted and packed", true, S::IndexRenamed, false},
               {"pack killed before the index's rename", true, S::DataRenamed, false},
               {"pack killed before the data's rename", true, S::IndexWritten, false},
               {"deleted and the space used again", false, S::IndexRenamed, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const fs::path dir = TempDir("stale_reader");
    const std::string base = (dir / "pk").string();
    {
      TPackageBase p;
      ASSERT_EQ(p.Open(base, true), pkOK);
      TMemoryStream sa(a), sb(b);
      ASSERT_EQ(p.AddGraphic(JpegFixture("colour.jpg"), "colour.jpg", false), 1);
      ASSERT_EQ(p.AddGraphic(JpegFixture("gray.jpg"), "gray.jpg", false), 2);
      ASSERT_EQ(p.AddDocument(sa, "a.rtf", false, 0), 3);
      ASSERT_EQ(p.AddDocument(sb, "b.rtf", false, 0), 4);
    }
    TPackageBase reader;
    // The reader opens before the other process changes anything and never reloads, so its index
    // is stale for every read below.
    ASSERT_EQ(reader.Open(base, false), pkOK);

    const TChildResult other = RunInChild([&] {
      TKilledPackage p(k.killedAt);
      if (p.Open(base, false) != pkOK || p.DeleteFile(1) != pkOK) return std::string("failed");
      if (k.pack) p.Pack();
      if (k.addAfter) {
        TMemoryStream s(fresh);
        return std::to_string(p.AddDocument(s, "fresh.rtf", false, 0));
      }
      return std::string("done");
    });
    // Only the killed cases must end by SIGKILL; in the others the child returns normally.
    if (k.killedAt != S::IndexRenamed) {
      ASSERT_EQ(other.signal, SIGKILL);
    }

    TPicture pic;
    // Entry 1 is deleted on disk; the stale reader must answer pkNoFileID instead of reading
    // whatever now lies at its old offset.
    EXPECT_EQ(reader.LoadGraphic(1, pic), pkNoFileID) << "the deleted picture";
    std::unique_ptr<TStream> stored;
    // OpenDataStreamByID gives the stored bytes, the gray JPEG unchanged, wherever the pack moved
    // them.
    ASSERT_EQ(reader.OpenDataStreamByID(2, stored), pkOK);
    EXPECT_TRUE(stored->ReadAll() == gray) << "the stored bytes of the picture that moved";
    ASSERT_EQ(reader.LoadGraphic(2, pic), pkOK);
    EXPECT_EQ(pic.Width(), 33);
    EXPECT_EQ(Extract(reader, 3), a);
    EXPECT_EQ(Extract(reader, 4), b);
    if (k.addAfter) {
      // other.out is the FileID that the child's add answered.
      EXPECT_EQ(Extract(reader, uint32_t(std::stoi(other.out))), fresh);
    }
    // Nothing is left half-done for the next program.
    EXPECT_FALSE(fs::exists(base + ".epi.packing"));
  }
}

namespace {

// A package whose index and backup differ by its last change, with entries of every kind: the
// stored bytes each FileID may hold (an updated entry either version).
struct TDamageFixture {
  std::string base;
  // For each FileID, every stored byte string it may hold. Entry 4 gets both versions, and deleted
  // entry 1 gets none.
  std::map<uint32_t, std::set<std::string>> allowed;
  uint32_t last = 0;  // added by the last change, into the gap of a deleted entry
};

// Stored bytes of an entry as OpenDataStreamByID gives them, or "error N".
std::string StoredOf(TPackageBase& p, uint32_t id) {
  std::unique_ptr<TStream> s;
  const int rc = p.OpenDataStreamByID(id, s);
  return rc == pkOK ? s->ReadAll() : "error " + std::to_string(rc);
}

TDamageFixture MakeDamageFixture(const fs::path& dir) {
  TDamageFixture f;
  f.base = (dir / "pk").string();
  TPackageBase p;
  EXPECT_EQ(p.Open(f.base, true), pkOK);
  TMemoryStream a(Noise(700, 31)), b(Noise(1500, 32)), s(Noise(400, 33));
  EXPECT_EQ(p.AddDocument(a, "texts\\a.rtf", false, 0), 1);
  EXPECT_EQ(p.AddGraphic(JpegFixture("colour.jpg"), "pics\\colour.jpg", false), 2);
  EXPECT_EQ(p.AddGraphic(RawBitmap(Fixture("bmp24.raw")), "pics\\b.bmp", false), 3);
  EXPECT_EQ(p.AddDocument(b, "texts\\b.rtf", false, 0), 4);
  EXPECT_EQ(p.AddSound(s, "s.wav", false), 5);
  // Stored bytes of entries 2 to 5 are recorded before the update and the delete.
  for (uint32_t id = 2; id <= 5; ++id) f.allowed[id].insert(StoredOf(p, id));
  TMemoryStream b2(Noise(1600, 34));
  EXPECT_EQ(p.UpdateDocument(4, b2), pkOK);
  // The updated version is added beside the old one, so either is accepted.
  f.allowed[4].insert(StoredOf(p, 4));
  EXPECT_EQ(p.DeleteFile(1), pkOK);
  TMemoryStream c(Noise(300, 35));
  f.last = uint32_t(p.AddDocument(c, "texts\\c.rtf", false, 0));
  EXPECT_EQ(f.last, 6u);
  EXPECT_EQ(p.GetItem(0)->FileID, f.last) << "the last add went into the deleted entry's gap";
  f.allowed[f.last].insert(StoredOf(p, f.last));
  return f;
}

// What is wrong with a package opened after damage: an entry holding bytes none of its versions
// had, a FileID twice, or a name on another entry's bytes.
std::string WrongEntries(TPackageBase& p, const TDamageFixture& f) {
  std::ostringstream bad;
  std::set<uint32_t> seen;
  for (int i = 0; i < p.Count(); ++i) {
    const uint32_t id = p.GetItem(i)->FileID;
    if (!seen.insert(id).second) bad << "FileID " << id << " twice; ";
    auto known = f.allowed.find(id);
    // An id with no entry in allowed, such as deleted entry 1, counts as wrong too.
    if (known == f.allowed.end() || !known->second.count(StoredOf(p, id)))
      bad << "entry " << id << " holds bytes it never had; ";
  }
  return bad.str();
}

}  // namespace

// Cuts the index to every length from 0 upward. Each open must succeed with no wrong entries,
// recover 2 to 5, keep 1 deleted, and let the next add take a FileID above the last one.
TEST(PackageDamage, IndexCutAtEveryLengthOpensWithWhatIsOnDisk) {
  const fs::path dir = TempDir("index_cut");
  const TDamageFixture f = MakeDamageFixture(dir);
  const std::string index = ReadFileBytes(f.base + ".epi"), data = ReadFileBytes(f.base + ".epd"),
                    backup = ReadFileBytes(f.base + ".ep~");
  // Where the record of the last add (the first record) ends: cut after it, it is whole.
  TByteReader r(index);
  // 12 is the size of a fresh index with no entries, so the first record starts here.
  r.Seek(12);
  TPackageIDXItem first;
  ASSERT_TRUE(first.ReadFromStream(r));
  const size_t firstEnd = r.Offset();
  for (size_t cut = 0; cut < index.size(); ++cut) {
    SCOPED_TRACE("index cut to " + std::to_string(cut) + " of " + std::to_string(index.size()));
    // All three files are written back every round, because the add at the end of the round
    // changes them.
    WriteFileBytes(f.base + ".epi", index.substr(0, cut));
    WriteFileBytes(f.base + ".epd", data);
    WriteFileBytes(f.base + ".ep~", backup);
    TPackageBase p;
    ASSERT_EQ(p.Open(f.base, false), pkOK);
    EXPECT_EQ(WrongEntries(p, f), "");
    // Every entry the backup also holds, unchanged, comes back from it; the last add comes
    // back when its record is whole.
    for (uint32_t id = 2; id <= 5; ++id) EXPECT_GE(p.IndexOfFileID(id), 0) << "entry " << id;
    if (cut >= firstEnd) {
      EXPECT_GE(p.IndexOfFileID(f.last), 0) << "the last add";
    }
    EXPECT_LT(p.IndexOfFileID(1), 0) << "the deleted entry stays deleted";
    TPicture pic;
    EXPECT_EQ(p.LoadGraphic(3, pic), pkOK);
    EXPECT_EQ(pic.Width(), RawBitmap(Fixture("bmp24.raw")).Width());
    // The next add neither takes a FileID in use nor writes over a recovered entry's bytes.
    TMemoryStream more(Noise(500, 36));
    const int id = p.AddDocument(more, "after.rtf", false, 0);
    // Above f.last (6): no id is reused, even when the cut removed entry 6's record.
    ASSERT_GT(id, int(f.last));
    TPackageBase again;
    ASSERT_EQ(again.Open(f.base, false), pkOK);
    EXPECT_EQ(again.Count(), p.Count());
    EXPECT_EQ(Extract(again, uint32_t(id)), Noise(500, 36));
    // A copy of the fixture that also accepts the new entry's bytes.
    TDamageFixture withNew = f;
    withNew.allowed[uint32_t(id)].insert(StoredOf(again, uint32_t(id)));
    EXPECT_EQ(WrongEntries(again, withNew), "");
  }
}

// Damages the data file's header. Where the file is cut to 0 or 5 bytes, every entry must answer
// pkReadFailed; where only the magic or the length is overwritten, every entry must read as
// before. Each open writes the header again, and a later add must read back with a matching length
// field.
TEST(PackageDamage, DamagedDataHeaderIsWrittenAgainWithoutLosingIntactEntries) {
  struct Case {
    const char* name;
    std::function<std::string(const std::string&)> damage;
    bool entriesIntact;
  } cases[] = {
      {"cut to 0 bytes", [](const std::string&) { return std::string(); }, false},
      {"cut inside its header", [](const std::string& d) { return d.substr(0, 5); }, false},
      {"first magic byte",
       [](std::string d) {
         // Flips every bit of the first byte.
         d[0] = char(d[0] ^ 0xFF);
         return d;
       },
       true},
      {"last magic byte",
       [](std::string d) {
         d[3] = '\0';
         return d;
       },
       true},
      {"whole magic", [](std::string d) { return "XXXX" + d.substr(4); }, true},
      {"magic and length", [](std::string d) { return std::string(8, '\0') + d.substr(8); }, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const fs::path dir = TempDir("data_header");
    const TDamageFixture f = MakeDamageFixture(dir);
    WriteFileBytes(f.base + ".epd", k.damage(ReadFileBytes(f.base + ".epd")));
    TPackageBase p;
    ASSERT_EQ(p.Open(f.base, false), pkOK);
    EXPECT_EQ(TByteReader(ReadFileBytes(f.base + ".epd")).U32LE(), kPackageDataMagic)
        << "the open writes the header again";
    for (const auto& [id, versions] : f.allowed) {
      const std::string got = StoredOf(p, id);
      if (k.entriesIntact) {
        EXPECT_TRUE(versions.count(got)) << "entry " << id << ": " << got.substr(0, 20);
      } else {
        EXPECT_EQ(got, "error " + std::to_string(pkReadFailed)) << "entry " << id;
      }
    }
    TMemoryStream more(Noise(500, 37));
    const int id = p.AddDocument(more, "after.rtf", false, 0);
    ASSERT_GT(id, 0);
    TPackageBase again;
    ASSERT_EQ(again.Open(f.base, false), pkOK);
    EXPECT_EQ(Extract(again, uint32_t(id)), Noise(500, 37));
    EXPECT_EQ(LengthField(f.base + ".epd"), fs::file_size(f.base + ".epd"));
  }

  // A file under the data file's name that holds none of the entries is not the package's: its
  // header is not written over, and changes are refused.
  const fs::path dir = TempDir("data_foreign");
  const TDamageFixture f = MakeDamageFixture(dir);
  // A noise file of the data file's size, holding none of the entries.
  const std::string foreign = Noise(size_t(fs::file_size(f.base + ".epd")), 38);
  WriteFileBytes(f.base + ".epd", foreign);
  TPackageBase p;
  ASSERT_EQ(p.Open(f.base, false), pkOK);
  TMemoryStream more("x");
  // The open still succeeds, but the first change answers pkBadMagic.
  EXPECT_EQ(p.AddDocument(more, "after.rtf", false, 0), pkBadMagic);
  EXPECT_TRUE(ReadFileBytes(f.base + ".epd") == foreign) << "the file is untouched";
}
