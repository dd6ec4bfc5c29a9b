#include "PackageUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>

#include "AtomicFile.h"
#include "Encoding.h"
#include "ZLib.h"

namespace {

constexpr int kStoredLevel = 9;
// A zlib stream cannot inflate to more than about 1032 times its own length; a size claimed
// beyond that cannot be true, and is refused before anything is allocated for it.
constexpr uint64_t kMaxInflateRatio = 1032;
bool InflatePlausible(uint64_t stored, uint64_t produced) {
  return produced <= stored * kMaxInflateRatio + 64;
}

// After the expected bytes the zlib stream must end, checksum included: a stream cut short or
// longer than its entry says is damaged. (The decompressor refuses output past its cap.)
void ExpectStreamEnd(TStream& z) {
  char extra;
  if (z.Read(&extra, 1) != 0) throw EZLibError("inflate: data: longer than the entry says");
}

// Whether stored bytes are the entry's own, where the index that places them is not to be
// trusted: a zlib stream that gives exactly FileSize bytes and ends with its checksum, or the
// start of a JPEG's own bytes.
bool StoredBytesIntact(const TPackageIDXItem& e, std::string_view bytes) {
  if (bytes.size() != e.StoredSize) return false;
  if (e.StoredSize == 0) return e.FileSize == 0;
  if (e.FileType == ftGraphic && e.SubType == gsJPEG)
    return e.FileSize == e.StoredSize && bytes.size() >= 3 && uint8_t(bytes[0]) == 0xFF &&
           uint8_t(bytes[1]) == 0xD8 && uint8_t(bytes[2]) == 0xFF;
  if (!InflatePlausible(e.StoredSize, e.FileSize)) return false;
  try {
    TReadOnlyMemoryStream in(bytes);
    TZDecompressionStream z(in, int64_t(e.FileSize));
    char buf[65536];
    for (uint64_t left = e.FileSize; left > 0;) {
      const int64_t n = int64_t(std::min<uint64_t>(left, sizeof buf));
      z.ReadBuffer(buf, n);
      left -= uint64_t(n);
    }
    ExpectStreamEnd(z);
    return true;
  } catch (const Exception&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// The stored bytes of an entry as the data file holds them; nothing when they lie past its end
// or do not read.
std::optional<std::string> StoredBytesAt(TStream& data, const TPackageIDXItem& e) {
  try {
    const uint64_t start = 8 + uint64_t(e.DataOffset);
    if (start + e.StoredSize > uint64_t(data.Size())) return std::nullopt;
    std::string bytes(e.StoredSize, '\0');
    data.SetPosition(int64_t(start));
    data.ReadBuffer(bytes.data(), int64_t(bytes.size()));
    return bytes;
  } catch (const EStreamError&) {
    return std::nullopt;
  }
}

std::string DataMagicBytes() {
  std::string b;
  PutU32LE(b, kPackageDataMagic);
  return b;
}

std::string ExtensionOf(const std::string& path) {
  size_t dot = path.find_last_of('.');
  size_t sep = path.find_last_of("/\\");
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return "";
  return path.substr(dot);
}

std::string WithoutExtension(const std::string& path) {
  std::string ext = ExtensionOf(path);
  return path.substr(0, path.size() - ext.size());
}

std::string ChangeFileExt(const std::string& path, const std::string& ext) {
  return WithoutExtension(path) + ext;
}

bool SameTextAscii(const std::string& a, const std::string& b) {
  return AsciiUpperCase(a) == AsciiUpperCase(b);
}

// A package file's presence: only a regular file is one, and "could not tell" stays apart
// from "absent" so that nothing is made or removed on a failed look.
TPresence FilePresence(const std::string& path) {
  const TPresence p = PathPresence(path);
  return p == TPresence::Present && !FileExists(path) ? TPresence::Absent : p;
}

// The partner file of a kind-1 pair: lower-case extension first, then upper case. Empty when
// neither is there; unsure is set when one of them could not be looked at.
std::string PartnerFile(const std::string& path, const char* ext, bool& unsure) {
  unsure = false;
  for (const std::string& name :
       {ChangeFileExt(path, ext), ChangeFileExt(path, AsciiUpperCase(ext))}) {
    const TPresence p = FilePresence(name);
    if (p == TPresence::Present) return name;
    unsure |= p == TPresence::Unknown;
  }
  return std::string();
}

int64_t FileSizeOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return int64_t(st.st_size);
}

void RemoveIfPresent(const std::string& path) {
  ::unlink(path.c_str());
}

void PutColour3(std::string& out, uint32_t c) {
  out += char(c & 0xFF);
  out += char((c >> 8) & 0xFF);
  out += char((c >> 16) & 0xFF);
}

uint32_t ReadColour3(TByteReader& r) {
  uint32_t b0 = r.U8(), b1 = r.U8(), b2 = r.U8();
  return b0 | (b1 << 8) | (b2 << 16);
}

// A lock on a whole file held by one open file description: the operations open and close
// the data file freely without dropping it, and two descriptions exclude each other whether
// they belong to two programs or to one. Waits up to waitMs; answers the descriptor, or -1 with
// busy set when another holder kept the file that long.
// With create, a missing file is made (empty) first.
int LockFile(const std::string& path, bool exclusive, int waitMs, bool& busy, bool create = false) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(waitMs, 0));
  busy = false;
  for (;;) {
    const int fd = ::open(
        path.c_str(), (exclusive ? O_RDWR : O_RDONLY) | (create ? O_CREAT : 0) | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    struct flock range {};
    range.l_type = exclusive ? F_WRLCK : F_RDLCK;
    range.l_whence = SEEK_SET;
    while (::fcntl(fd, F_OFD_SETLK, &range) != 0) {
      if ((errno != EAGAIN && errno != EACCES) || Clock::now() >= deadline) {
        busy = errno == EAGAIN || errno == EACCES;
        ::close(fd);
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A pack may have put another file under the name meanwhile: the lock that counts is the
    // one on the file there now.
    struct stat held {
    }, named{};
    if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0) {
      if (held.st_ino == named.st_ino && held.st_dev == named.st_dev) return fd;
    } else if (errno != ENOENT) {
      ::close(fd);  // the name could not be looked at: no lock can be known to count
      return -1;
    }
    ::close(fd);
  }
}

// Readers of a kind-1 package hold a shared lock while they read, so that no writer changes
// the files under them.
class TReadLock {
 public:
  TReadLock(const std::string& path, bool wanted, int waitMs) {
    if (!wanted) return;
    bool busy;
    fd_ = LockFile(path, false, waitMs, busy);
    if (busy) rc_ = pkInUse;  // a missing file is left to the read to report
  }
  ~TReadLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  TReadLock(const TReadLock&) = delete;
  TReadLock& operator=(const TReadLock&) = delete;
  int Result() const { return rc_; }

 private:
  int fd_ = -1;
  int rc_ = pkOK;
};

TColor SwapRedBlue(uint32_t c) {
  return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

}  // namespace

std::string CompressContent(TStream& content, uint32_t& consumed) {
  TMemoryStream out;
  content.SetPosition(0);
  uint64_t total = 0;
  {
    TZCompressionStream z(out, kStoredLevel);
    char buf[65536];
    for (;;) {
      int64_t n = content.Read(buf, sizeof buf);
      if (n <= 0) break;
      z.WriteBuffer(buf, n);
      total += uint64_t(n);
      if (total > UINT32_MAX) throw EWriteError("package: content longer than 4 GiB");
    }
    z.Finish();
  }
  consumed = uint32_t(total);
  return std::move(out.Data());
}

// --- entries ---

std::unique_ptr<TPackageIDXItem> TPackageIDXItem::CreateFrom() const {
  return std::make_unique<TPackageIDXItem>(*this);
}

void TPackageIDXItem::Guard(bool allowed, const char* property, const char* types) const {
  if (!allowed)
    throw Exception(std::string("Property ") + property + " only available for type " + types +
                    ".");
}

void TPackageIDXItem::SetFlags(uint8_t value) {
  Flags = value;
}
void TPackageIDXItem::SetName(const std::string& value) {
  Name = value;
}
void TPackageIDXItem::SetCaption(const std::string& value) {
  Caption = value;
}
void TPackageIDXItem::SetTransColour(uint32_t value) {
  Guard(FileType == ftGraphic, "TRANSCOLOUR", "GRAPHIC");
  TransColour = value;
}
void TPackageIDXItem::SetTransparent(bool value) {
  Guard(FileType == ftGraphic, "TRANSPARENT", "GRAPHIC");
  Transparent = value;
}
void TPackageIDXItem::SetBGColour(uint32_t value) {
  Guard(FileType == ftDocument, "BGCOLOUR", "DOCUMENT");
  TransColour = value;
}
void TPackageIDXItem::SetUseBGColour(bool value) {
  Guard(FileType == ftDocument, "USEBGCOLOUR", "DOCUMENT");
  Transparent = value;
}

uint16_t TPackageIDXItem::GetWidth() const {
  Guard(FileType == ftGraphic, "WIDTH", "GRAPHIC");
  return DimW;
}
uint16_t TPackageIDXItem::GetHeight() const {
  Guard(FileType == ftGraphic, "HEIGHT", "GRAPHIC");
  return DimH;
}
uint8_t TPackageIDXItem::GetBitDepth() const {
  Guard(FileType == ftGraphic || FileType == ftSound, "BITDEPTH", "GRAPHIC and SOUND");
  return BitDepth;
}
bool TPackageIDXItem::GetTransparent() const {
  Guard(FileType == ftGraphic, "TRANSPARENT", "GRAPHIC");
  return Transparent;
}
uint32_t TPackageIDXItem::GetTransColour() const {
  Guard(FileType == ftGraphic, "TRANSCOLOUR", "GRAPHIC");
  return TransColour;
}

bool TPackageIDXItem::ReadFromStream(TByteReader& r) {
  try {
    FileID = r.U32LE();
    StoredSize = r.U32LE();
    DataOffset = r.U32LE();
    FileSize = r.U32LE();
    GID = *GUIDFromBytes(r.Bytes(16));
    FileType = r.U8();
    Flags = r.U8();
    SubType = r.U32LE();
    if (FileType > ftDocument) return false;
    Name = std::string(r.Bytes(r.U8()));
    Caption = std::string(r.Bytes(r.U8()));
    switch (FileType) {
      case ftGraphic:
        DimW = r.U16LE();
        DimH = r.U16LE();
        BitDepth = r.U8();
        Transparent = r.U8() != 0;
        TransColour = ReadColour3(r);
        break;
      case ftSound:
        DimH = r.U16LE();
        DimW = r.U8();
        BitDepth = r.U8();
        break;
      case ftDocument:
        Transparent = r.U8() != 0;
        TransColour = ReadColour3(r);
        break;
      default:
        break;
    }
    return true;
  } catch (const EReadError&) {
    return false;
  }
}

bool TPackageIDXItem::WriteToStream(std::string& out) const {
  if (FileType > ftDocument || Name.size() > 255 || Caption.size() > 255) return false;
  PutU32LE(out, FileID);
  PutU32LE(out, StoredSize);
  PutU32LE(out, DataOffset);
  PutU32LE(out, FileSize);
  out += GUIDToBytes(GID);
  PutU8(out, FileType);
  PutU8(out, Flags);
  PutU32LE(out, SubType);
  PutU8(out, uint8_t(Name.size()));
  out += Name;
  PutU8(out, uint8_t(Caption.size()));
  out += Caption;
  switch (FileType) {
    case ftGraphic:
      PutU16LE(out, DimW);
      PutU16LE(out, DimH);
      PutU8(out, BitDepth);
      PutU8(out, Transparent ? 1 : 0);
      PutColour3(out, TransColour);
      break;
    case ftSound:
      PutU16LE(out, DimH);
      PutU8(out, uint8_t(DimW));
      PutU8(out, BitDepth);
      break;
    case ftDocument:
      PutU8(out, Transparent ? 1 : 0);
      PutColour3(out, TransColour);
      break;
    default:
      break;
  }
  return true;
}

// --- package: identification, index ---

std::unique_ptr<TPackageIDXItem> TPackageBase::NewItem() const {
  return std::make_unique<TPackageIDXItem>();
}

TPackageIDXItem* TPackageBase::GetItem(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return Items[size_t(index)].get();
}

int TPackageBase::IndexOfItem(const TPackageIDXItem* item) const {
  for (size_t i = 0; i < Items.size(); ++i)
    if (Items[i].get() == item) return int(i);
  return -1;
}

std::string TPackageBase::PackageFolderOf(const std::string& name) {
  size_t last = name.find_last_of('\\');
  if (last == std::string::npos) return "";
  while (last > 0 && name[last - 1] == '\\') --last;
  return name.substr(0, last);
}

std::string TPackageBase::FileNamePart(const std::string& name) {
  size_t last = name.find_last_of("\\:");
  return last == std::string::npos ? name : name.substr(last + 1);
}

int TPackageBase::IdentifyByMagic(const std::string& path) {
  std::string head(4, '\0');
  try {
    TFileStream f(path, fmOpenRead);
    if (f.Read(head.data(), 4) != 4) return pkUnknownKind;
  } catch (const EStreamError&) {
    return pkOpenFailed;
  }
  uint32_t magic = TByteReader(head).U32LE();
  std::string ext = ExtensionOf(path);
  bool unsure = false;
  if (magic == kPackageIndexMagic && SameTextAscii(ext, ".epi")) {
    std::string data = PartnerFile(path, ".epd", unsure);
    if (data.empty()) return unsure ? pkOpenFailed : pkUnknownKind;
    Kind = 1;
    IndexFileName = path;
    DataFileName = data;
    Name = WithoutExtension(path);
    return pkOK;
  }
  if (magic == kPackageDataMagic && SameTextAscii(ext, ".epd")) {
    std::string index = PartnerFile(path, ".epi", unsure);
    if (index.empty()) return unsure ? pkOpenFailed : pkUnknownKind;
    Kind = 1;
    IndexFileName = index;
    DataFileName = path;
    Name = WithoutExtension(path);
    return pkOK;
  }
  int kind = magic == kPackageSingleMagic      ? 2
             : magic == kPackageKind3Magic     ? 3
             : magic == kPackageContainerMagic ? 4
                                               : 0;
  if (kind == 0) return pkUnknownKind;
  Kind = kind;
  IndexFileName = DataFileName = Name = path;
  return pkOK;
}

int TPackageBase::IdentifyFiles(const std::string& name) {
  // A file that could not be looked at is not taken for a missing one: the caller would make
  // a new package over the one that is there.
  const TPresence whole = FilePresence(name);
  if (whole == TPresence::Unknown) return pkOpenFailed;
  if (whole == TPresence::Present) {
    const int rc = IdentifyByMagic(name);
    if (rc == pkOK || rc == pkOpenFailed) return rc;
  }
  const TPresence emp = FilePresence(name + ".emp");
  const TPresence ecp = emp == TPresence::Absent ? FilePresence(name + ".ecp") : TPresence::Absent;
  const TPresence epi = FilePresence(name + ".epi");
  const TPresence epd = FilePresence(name + ".epd");
  if (emp == TPresence::Present) {
    Kind = 4;
    IndexFileName = DataFileName = name + ".emp";
  } else if (emp == TPresence::Unknown) {
    return pkOpenFailed;
  } else if (ecp == TPresence::Present) {
    Kind = 2;
    IndexFileName = DataFileName = name + ".ecp";
  } else if (ecp == TPresence::Unknown || epi == TPresence::Unknown || epd == TPresence::Unknown) {
    return pkOpenFailed;
  } else if (epi == TPresence::Present && epd == TPresence::Present) {
    Kind = 1;
    IndexFileName = name + ".epi";
    DataFileName = name + ".epd";
  } else {
    return pkNotFound;
  }
  Name = name;
  return pkOK;
}

int TPackageBase::ReadIndex(std::string_view file) {
  Items.clear();
  TByteReader r(file, IndexFileName);
  TPackageItems items;
  try {
    uint32_t magic = r.U32LE();
    switch (Kind) {
      case 1:
        if (magic != kPackageIndexMagic) return pkBadMagic;
        DataBase = 8;
        NextFileID = r.U32LE();
        break;
      case 2:
        if (magic != kPackageSingleMagic) return pkBadMagic;
        DataBase = r.U32LE();
        break;
      case 4: {
        if (magic != kPackageContainerMagic) return pkBadMagic;
        r.Seek(r.U32LE());
        bool found = false;
        while (!r.AtEnd()) {
          uint8_t tag = r.U8();
          uint32_t length = r.U32LE();
          if (length < 5) return pkReadFailed;  // would never move on
          if (tag == kContainerIndexTag) {
            DataBase = r.U32LE();
            found = true;
            break;
          }
          r.Skip(length - 5);
        }
        if (!found) return pkOK;  // a container without an index holds nothing
        break;
      }
      default:
        return pkUnknownKind;
    }
    uint32_t count = r.U32LE();
    // Every record takes at least 40 bytes; a count beyond what is there is refused before
    // anything is made for it.
    if (count > r.Remaining() / 40) return pkReadFailed;
    for (uint32_t i = 0; i < count; ++i) {
      auto item = NewItem();
      if (!item->ReadFromStream(r)) return pkReadFailed;
      items.push_back(std::move(item));
    }
  } catch (const EReadError&) {
    return pkReadFailed;
  }

  // An entry that reaches past the end of a data file cut short is not refused here: reading
  // its bytes fails on its own and every other entry stays readable.
  if (Kind == 1) {
    if (FileSizeOf(DataFileName) < 0) return pkOpenFailed;
    // Placement assumes offset order; an index written otherwise is put in order here.
    std::stable_sort(items.begin(), items.end(),
                     [](const auto& a, const auto& b) { return a->DataOffset < b->DataOffset; });
    // Numbering must not hand out a FileID that an entry already holds.
    for (const auto& item : items)
      if (item->FileID >= NextFileID && item->FileID != UINT32_MAX) NextFileID = item->FileID + 1;
  }
  Items = std::move(items);
  return pkOK;
}

int TPackageBase::Open(const std::string& name, bool createIfMissing) {
  if (Opened) return pkAlreadyOpen;
  int rc = IdentifyFiles(name);
  if (rc == pkNotFound && createIfMissing) {
    Kind = 1;
    Name = SameTextAscii(ExtensionOf(name), ".epi") ? WithoutExtension(name) : name;
    // Another program may be making the same package: what it completed is kept.
    rc = MakeFiles(false);
  }
  if (rc != pkOK) return rc;
  std::optional<TWriteGuard> guard;
  if (Kind == 1 && KeepsFiles()) {
    // What a killed program left: a half-done pack, temporaries.
    guard.emplace(*this);
    if (guard->Result() != pkOK) {
      // Files this program may not change are read as they are, unless a pack is pending:
      // its index and data do not belong together until it is finished.
      if (guard->Locked() || guard->Result() != pkOpenFailed) return guard->Result();
      if (PathPresence(IndexFileName + ".packing") != TPresence::Absent) return pkOpenFailed;
      guard.reset();
    }
  }
  rc = ReadIndexFile();
  // A damaged data-file header over intact entries is written again at once, so that reads
  // do not refuse them; one that fails is tried again by the next change.
  if (rc == pkOK && guard) {
    try {
      TFileStream data(DataFileName, fmOpenReadWrite);
      std::string head;
      ReadDataHeader(data, head);
    } catch (const EStreamError&) {
    }
  }
  // A package whose index did not read is not left open with part of it.
  if (rc == pkOK)
    Opened = true;
  else
    Items.clear();
  return rc;
}

int TPackageBase::ReloadIndex() {
  if (Kind != 1) return pkOK;
  return ReadIndexFile();
}

int TPackageBase::ReadIndexFile() {
  TReadLock lock(DataFileName, Kind == 1 && KeepsFiles() && lockDepth_ == 0, LockWaitMs);
  if (lock.Result() != pkOK) return lock.Result();
  std::string bytes;
  try {
    bytes = ReadFileBytes(IndexFileName);
  } catch (const EStreamError&) {
    return pkOpenFailed;
  }
  int rc = ReadIndex(bytes);
  // A damaged index of an editable pair is read from what is on disk instead of refused.
  if (rc == pkReadFailed && Kind == 1 && KeepsFiles()) rc = RecoverIndex(bytes);
  if (rc == pkOK) RememberIndexFile();
  return rc;
}

namespace {

// What is left of an index that does not read whole.
struct TIndexRemains {
  bool header = false;  // NextFileID was read
  uint32_t nextFileID = 0;
  TPackageItems whole;
  std::unique_ptr<TPackageIDXItem> cut;  // fixed fields and name; caption and tail unknown
};

}  // namespace

int TPackageBase::RecoverIndex(std::string_view file) {
  // Records are read while they read whole, whatever the count says (it may be the damage).
  auto remains = [this](std::string_view bytes) {
    TIndexRemains out;
    TByteReader r(bytes, IndexFileName);
    try {
      r.U32LE();
      out.nextFileID = r.U32LE();
      out.header = true;
      r.U32LE();
      while (!r.AtEnd()) {
        const size_t at = r.Offset();
        auto item = NewItem();
        if (item->ReadFromStream(r)) {
          out.whole.push_back(std::move(item));
          continue;
        }
        TByteReader rest(bytes.substr(at));
        item = NewItem();
        item->FileID = rest.U32LE();
        item->StoredSize = rest.U32LE();
        item->DataOffset = rest.U32LE();
        item->FileSize = rest.U32LE();
        item->GID = *GUIDFromBytes(rest.Bytes(16));
        item->FileType = rest.U8();
        item->Flags = rest.U8();
        item->SubType = rest.U32LE();
        if (item->FileType > ftDocument) break;
        item->Name = std::string(rest.Bytes(rest.U8()));
        item->Caption = FileNamePart(item->Name);  // as an add makes it
        out.cut = std::move(item);
        break;
      }
    } catch (const EReadError&) {
    }
    return out;
  };
  if (file.size() >= 4 && TByteReader(file).U32LE() != kPackageIndexMagic) return pkBadMagic;
  TIndexRemains current = remains(file);

  // The backup is the index before the last change: evidence of what the damage took. One that
  // could not be looked at is not passed over, or the next save would replace it.
  TIndexRemains backup;
  try {
    if (std::optional<std::string> bytes = ReadFileIfPresent(ChangeFileExt(IndexFileName, ".ep~")))
      if (bytes->size() >= 4 && TByteReader(*bytes).U32LE() == kPackageIndexMagic)
        backup = remains(*bytes);
  } catch (const EStreamError&) {
    return pkOpenFailed;
  }

  std::unique_ptr<TFileStream> data;
  try {
    data = std::make_unique<TFileStream>(DataFileName, fmOpenRead);
  } catch (const EFOpenError&) {
    return pkOpenFailed;
  }
  TPackageItems kept;
  auto take = [&](std::unique_ptr<TPackageIDXItem> e) {
    if (!e) return;
    const uint64_t start = e->DataOffset, end = start + e->StoredSize;
    for (const auto& k : kept) {
      if (k->FileID == e->FileID) return;
      if (e->StoredSize && k->StoredSize && start < uint64_t(k->DataOffset) + k->StoredSize &&
          k->DataOffset < end)
        return;
    }
    std::optional<std::string> bytes = StoredBytesAt(*data, *e);
    if (bytes && StoredBytesIntact(*e, *bytes)) kept.push_back(std::move(e));
  };
  for (auto& e : current.whole) take(std::move(e));
  if (current.cut) {
    // The record the damage is in gets its tail from the backup's record of the same bytes; a
    // picture without one is kept only when it is a JPEG, whose size its own bytes tell.
    TPackageIDXItem& cut = *current.cut;
    auto twin = std::find_if(backup.whole.begin(), backup.whole.end(), [&](const auto& b) {
      return b->FileID == cut.FileID && b->DataOffset == cut.DataOffset &&
             b->StoredSize == cut.StoredSize && b->FileType == cut.FileType &&
             b->SubType == cut.SubType;
    });
    bool usable = true;
    if (twin != backup.whole.end()) {
      cut.Caption = (*twin)->Caption;
      cut.DimW = (*twin)->DimW;
      cut.DimH = (*twin)->DimH;
      cut.BitDepth = (*twin)->BitDepth;
      cut.Transparent = (*twin)->Transparent;
      cut.TransColour = (*twin)->TransColour;
    } else if (cut.FileType == ftGraphic) {
      usable = false;
      std::optional<std::string> bytes = StoredBytesAt(*data, cut);
      if (cut.SubType == gsJPEG && bytes) {
        try {
          TJPEGImage jpeg;
          jpeg.LoadFromBytes(*bytes);
          cut.DimW = uint16_t(jpeg.Width());
          cut.DimH = uint16_t(jpeg.Height());
          cut.BitDepth = jpeg.IsGrayscale() ? 8 : 24;
          usable = jpeg.Width() > 0 && jpeg.Height() > 0;
        } catch (const Exception&) {
        }
      }
    }
    if (usable) take(std::move(current.cut));
  }
  for (auto& e : backup.whole) take(std::move(e));

  std::stable_sort(kept.begin(), kept.end(),
                   [](const auto& a, const auto& b) { return a->DataOffset < b->DataOffset; });
  // Without its own header, the index was one change past its backup: one add at most, whose
  // FileID (lost with its record) questions may still name, so it is not handed out again.
  NextFileID = current.header ? current.nextFileID : backup.header ? backup.nextFileID + 1 : 1;
  NextFileID = std::max(NextFileID, backup.header ? backup.nextFileID : 1u);
  for (const auto& item : kept)
    if (item->FileID >= NextFileID && item->FileID != UINT32_MAX) NextFileID = item->FileID + 1;
  DataBase = 8;
  Items = std::move(kept);
  return pkOK;
}

bool TPackageBase::ReadDataHeader(TStream& data, std::string& head) const {
  head.assign(8, '\0');
  const int64_t got = data.Read(head.data(), 8);
  if (got < 0) throw EReadError(DataFileName + ": the header does not read");
  head.resize(size_t(got));
  if (got == 8 && head.compare(0, 4, DataMagicBytes()) == 0) return true;
  // A damaged header (a creation that stopped before it was whole, a damaged magic) over
  // entries that may be intact: written again when the file is this package's.
  if (!DataHeaderRepairable(data, head)) return false;
  head = DataMagicBytes();
  PutU32LE(head, uint32_t(std::clamp<int64_t>(data.Size(), 8, UINT32_MAX)));
  data.SetPosition(0);
  data.WriteBytes(head);
  return true;
}

bool TPackageBase::DataHeaderRepairable(TStream& data, std::string_view head) const {
  if (Kind != 1) return false;  // the single-file kinds are never written
  try {
    if (data.Size() < 8) return true;
  } catch (const EStreamError&) {
    return false;
  }
  bool anyBytes = false;
  for (const auto& item : Items) {
    if (item->StoredSize == 0) continue;
    anyBytes = true;
    std::optional<std::string> bytes = StoredBytesAt(data, *item);
    if (bytes && StoredBytesIntact(*item, *bytes)) return true;
  }
  if (anyBytes || head.size() < 4) return false;
  const std::string magic = DataMagicBytes();
  int differ = 0;
  for (size_t i = 0; i < 4; ++i) differ += head[i] != magic[i];
  return differ <= 1;
}

namespace {
bool StampOf(const std::string& path, uint64_t (&out)[4]) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  out[0] = uint64_t(st.st_dev);
  out[1] = uint64_t(st.st_ino);
  out[2] = uint64_t(st.st_size);
  out[3] = uint64_t(st.st_mtim.tv_sec) * 1000000000u + uint64_t(st.st_mtim.tv_nsec);
  return true;
}
}  // namespace

void TPackageBase::RememberIndexFile() {
  uint64_t v[4];
  indexStamp_ = StampOf(IndexFileName, v) ? TFileStamp{v[0], v[1], v[2], v[3]} : TFileStamp{};
}

int TPackageBase::RefreshIndex() {
  uint64_t v[4];
  if (!StampOf(IndexFileName, v)) return pkOpenFailed;
  if (TFileStamp{v[0], v[1], v[2], v[3]} == indexStamp_) return pkOK;
  TPackageItems old = std::move(Items);
  const uint32_t oldNext = NextFileID;
  int rc = ReadIndexFile();
  if (rc != pkOK) {
    Items = std::move(old);
    NextFileID = oldNext;
    return rc;
  }
  // Callers may hold entries: one that keeps its FileID keeps its object with the new values.
  for (auto& item : Items) {
    auto same = std::find_if(old.begin(), old.end(),
                             [&](const auto& o) { return o && o->FileID == item->FileID; });
    if (same == old.end()) continue;
    static_cast<TPackageIDXItem&>(**same) = static_cast<const TPackageIDXItem&>(*item);
    item = std::move(*same);
  }
  for (auto& o : old)
    if (o) retired_.push_back(std::move(o));
  return pkOK;
}

int TPackageBase::RecoverPack() {
  const std::string packingIndex = IndexFileName + ".packing";
  const std::string packingData = DataFileName + ".packing";
  for (const std::string& f : {IndexFileName, DataFileName, packingIndex, packingData})
    RemoveStaleTemporaries(f);
  RemoveIfPresent(IndexFileName + ".saving");  // what earlier versions used as the temporary
  // The packed index is written last and the packed data is never removed while it exists:
  // without it the pack was not decided and the old pair is whole; with it the packed data is
  // whole too (under its own name, or already the data file) and the pack is carried through.
  // A look that failed decides nothing: the files stay as they are for the next attempt.
  const TPresence decided = PathPresence(packingIndex);
  if (decided == TPresence::Unknown) return pkOpenFailed;
  if (decided == TPresence::Absent) {
    RemoveIfPresent(packingData);
    return pkOK;
  }
  const TPresence packed = PathPresence(packingData);
  if (packed == TPresence::Unknown) return pkOpenFailed;
  bool unsynced = false;
  if (packed == TPresence::Present && !RenameLocked(packingData, DataFileName, unsynced))
    return pkWriteFailed;
  try {
    RenameDurably(packingIndex, IndexFileName);
  } catch (const ESyncError&) {
    unsynced = true;
  } catch (const EStreamError&) {
    return pkWriteFailed;
  }
  return unsynced ? pkWriteFailed : pkOK;
}

bool TPackageBase::RenameLocked(const std::string& packed, const std::string& dataFile,
                                bool& unsynced) {
  // The packed data file is locked before it takes the data file's name, so that no other
  // program gets in between; its lock then is the write lock.
  bool busy;
  const int fd = LockFile(packed, true, 0, busy);
  try {
    RenameDurably(packed, dataFile);
  } catch (const ESyncError&) {
    unsynced = true;  // renamed all the same
  } catch (const EStreamError&) {
    if (fd >= 0) ::close(fd);
    return false;
  }
  if (fd >= 0) {
    ::close(lockFd_);
    lockFd_ = fd;
  }
  return true;
}

TPackageBase::TWriteGuard::TWriteGuard(TPackageBase& package) : package_(package) {
  if (package.Kind != 1 || !package.KeepsFiles()) return;
  if (package.lockDepth_ > 0) {
    ++package.lockDepth_;
    counted_ = true;
    return;
  }
  bool busy;
  package.lockFd_ = LockFile(package.DataFileName, true, package.LockWaitMs, busy);
  if (package.lockFd_ < 0) {
    rc_ = busy ? pkInUse : pkOpenFailed;
    return;
  }
  ++package.lockDepth_;
  counted_ = outermost_ = locked_ = true;
  rc_ = package.RecoverPack();
  if (rc_ == pkOK && package.Opened) rc_ = package.RefreshIndex();
}

TPackageBase::TReadScope::TReadScope(TPackageBase& package) : package_(package) {
  if (package.Kind != 1 || !package.KeepsFiles() || !package.Opened || package.lockDepth_ > 0 ||
      package.readDepth_ > 0)
    return;
  for (int attempt = 0; attempt < 2; ++attempt) {
    bool busy;
    fd_ = LockFile(package.DataFileName, false, package.LockWaitMs, busy);
    if (busy) {
      rc_ = pkInUse;
      return;
    }
    // (A data file that cannot be opened is left to the read to report.)
    const TPresence pending = PathPresence(package.IndexFileName + ".packing");
    if (pending == TPresence::Absent) {
      ++package.readDepth_;
      counted_ = true;
      rc_ = package.RefreshIndex();
      return;
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (pending == TPresence::Unknown) {
      rc_ = pkOpenFailed;
      return;
    }
    // Only a writer may finish the pack; the index is read again with it.
    TWriteGuard guard(package);
    if (guard.Result() != pkOK) {
      rc_ = guard.Result();
      return;
    }
  }
  rc_ = pkInUse;  // another pack was left half-done meanwhile
}

TPackageBase::TReadScope::~TReadScope() {
  if (counted_) --package_.readDepth_;
  if (fd_ >= 0) ::close(fd_);
}

TPackageBase::TWriteGuard::~TWriteGuard() {
  if (!counted_) return;
  --package_.lockDepth_;
  if (outermost_) {
    ::close(package_.lockFd_);
    package_.lockFd_ = -1;
    package_.retired_.clear();
  }
}

int TPackageBase::CreateNew() {
  if (Kind != 1) return pkNotEditable;
  return MakeFiles(true);
}

namespace {
std::string EmptyIndexBytes() {
  std::string bytes;
  PutU32LE(bytes, kPackageIndexMagic);
  PutU32LE(bytes, 1);  // NextFileID
  PutU32LE(bytes, 0);
  return bytes;
}
}  // namespace

int TPackageBase::MakeFiles(bool fresh) {
  IndexFileName = Name + ".epi";
  DataFileName = Name + ".epd";
  Items.clear();
  NextFileID = 1;
  DataBase = 8;
  // The data file is made (when missing) and locked first, so that programs making or changing
  // the same package take turns and none removes what another has just written.
  bool busy;
  const int fd = LockFile(DataFileName, true, LockWaitMs, busy, true);
  if (fd < 0) return busy ? pkInUse : pkCreateFailed;
  struct TClose {
    int fd;
    ~TClose() { ::close(fd); }
  } closer{fd};
  try {
    char head[8];
    const ssize_t got = ::pread(fd, head, 8, 0);
    if (got < 0) return pkReadFailed;  // what is there is unknown: it is not made again
    const bool dataWhole =
        got == 8 && TByteReader(std::string_view(head, 4)).U32LE() == kPackageDataMagic;
    bool indexWhole = false;
    if (!fresh) {
      // Absent is the only answer that lets an empty index take the name.
      if (std::optional<std::string> index = ReadFileIfPresent(IndexFileName)) {
        const int rc = ReadIndex(*index);
        Items.clear();
        NextFileID = 1;
        if (rc == pkOpenFailed) return rc;
        // A damaged index is read from what is on disk by the open, not replaced by an empty one.
        indexWhole = rc == pkOK || rc == pkReadFailed;
      }
    }
    if (!fresh && dataWhole && indexWhole) return pkOK;  // another program made it meanwhile
    RemoveStaleTemporaries(IndexFileName);
    if (fresh) RemoveIfPresent(Name + ".ep~");
    // The empty index goes first: beside it any data file is a gap.
    if (fresh || !indexWhole) WriteFileAtomically(IndexFileName, EmptyIndexBytes());
    if (fresh || got < 8) {
      // The header before the cut: stopped in between, the length field is below the size,
      // which the next change puts right.
      std::string header;
      PutU32LE(header, kPackageDataMagic);
      PutU32LE(header, 8);
      if (::pwrite(fd, header.data(), header.size(), 0) != ssize_t(header.size()) ||
          ::ftruncate(fd, 8) != 0 || ::fsync(fd) != 0)
        throw EWriteError(DataFileName + ": " + std::strerror(errno));
    } else if (!dataWhole) {
      // Only the magic was damaged: the bytes after it stay (as gaps beside a new index).
      const std::string magic = DataMagicBytes();
      if (::pwrite(fd, magic.data(), magic.size(), 0) != ssize_t(magic.size()) || ::fsync(fd) != 0)
        throw EWriteError(DataFileName + ": " + std::strerror(errno));
    }
  } catch (const ESyncError&) {
    // The files are in place; only the folder's sync failed.
    return pkWriteFailed;
  } catch (const EFOpenError&) {
    return pkCreateFailed;
  } catch (const EStreamError&) {
    return pkWriteFailed;
  }
  RememberIndexFile();
  return pkOK;
}

int TPackageBase::SaveIndexTo(const std::string& path, const TPackageItems& items,
                              bool keepBackup) {
  std::string bytes;
  PutU32LE(bytes, kPackageIndexMagic);
  PutU32LE(bytes, NextFileID);
  PutU32LE(bytes, uint32_t(items.size()));
  for (const auto& item : items)
    if (!item->WriteToStream(bytes)) return pkWriteFailed;
  // The new index is complete on disk before it takes the old one's name, so a failure at any
  // step leaves a readable index in place (and no temporary).
  indexReplaced_ = false;
  try {
    TAtomicFile out(path);
    out.Stream().WriteBytes(bytes);
    const TPresence previous = keepBackup ? FilePresence(path) : TPresence::Absent;
    if (previous == TPresence::Unknown)
      throw EFOpenError("Cannot open file \"" + path + "\". " + std::strerror(errno));
    if (previous == TPresence::Present) {
      std::string backup = ChangeFileExt(path, ".ep~");
      RemoveIfPresent(backup);
      if (::link(path.c_str(), backup.c_str()) != 0) WriteFileBytes(backup, ReadFileBytes(path));
    }
    out.Commit();
  } catch (const ESyncError&) {
    indexReplaced_ = true;  // the new index is the index; only its sync failed
    return pkWriteFailed;
  } catch (const EStreamError&) {
    return pkWriteFailed;
  }
  indexReplaced_ = true;
  return pkOK;
}

int TPackageBase::SaveIndex() {
  if (Kind != 1) return pkNotEditable;
  TWriteGuard guard(*this);
  if (guard.Result() != pkOK) return guard.Result();
  int rc = SaveIndexTo(IndexFileName, Items, true);
  if (indexReplaced_) RememberIndexFile();
  return rc;
}

// --- lookups and lists ---

int TPackageBase::IndexOfFileID(uint32_t fileID) {
  for (size_t i = 0; i < Items.size(); ++i)
    if (Items[i]->FileID == fileID) return int(i);
  return -1;
}

int TPackageBase::IndexOfGID(const TGUID& gid) {
  for (size_t i = 0; i < Items.size(); ++i)
    if (Items[i]->GID == gid) return int(i);
  return -1;
}

int TPackageBase::IndexOfName(const std::string& name, int fileType) {
  for (size_t i = 0; i < Items.size(); ++i)
    if (Items[i]->Name == name && (fileType < 0 || Items[i]->FileType == fileType)) return int(i);
  return -1;
}

int TPackageBase::IndexOfNameCI(const std::string& name, int fileType) {
  // WIN1252 upper case, as the database's UPPER compares the same names.
  std::string upper = Win1252UpperCase(name);
  for (size_t i = 0; i < Items.size(); ++i)
    if ((fileType < 0 || Items[i]->FileType == fileType) &&
        Win1252UpperCase(Items[i]->Name) == upper)
      return int(i);
  return -1;
}

std::string TPackageBase::NameOfFileID(uint32_t fileID) {
  int i = IndexOfFileID(fileID);
  return i < 0 ? std::string() : Items[size_t(i)]->Name;
}

void TPackageBase::ListFiles(TPackageList& list, int fileType, bool) {
  list.clear();
  for (const auto& item : Items)
    if (fileType < 0 || item->FileType == fileType) list.push_back({item->Name, item->FileID});
}

void TPackageBase::ListFolder(const std::string& folder, TPackageList& list, int fileType, bool) {
  list.clear();
  for (const auto& item : Items) {
    if (fileType >= 0 && item->FileType != fileType) continue;
    if (item->Name.compare(0, folder.size(), folder) != 0) continue;
    std::string rest = item->Name.substr(folder.size());
    if (rest.find('\\') == std::string::npos) list.push_back({rest, item->FileID});
  }
}

void TPackageBase::ListFolders(std::vector<std::string>& list, int fileType) {
  list.clear();
  std::vector<std::pair<std::string, std::string>> keyed;  // upper case, as found
  for (const auto& item : Items) {
    if (fileType >= 0 && item->FileType != fileType) continue;
    size_t last = item->Name.find_last_of('\\');
    if (last == std::string::npos) continue;
    std::string folder = item->Name.substr(0, last);
    keyed.emplace_back(Win1252UpperCase(folder), folder);
  }
  // A sorted list without duplicates, compared case-blind; the first spelling stays.
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 0; i < keyed.size(); ++i)
    if (i == 0 || keyed[i].first != keyed[i - 1].first) list.push_back(keyed[i].second);
}

int TPackageBase::LoadAll() {
  return pkOK;
}

// --- stored bytes ---

int TPackageBase::OpenDataStream(int index, std::unique_ptr<TStream>& stream) {
  const TPackageIDXItem* item = GetItem(index);
  if (!item) return pkNoFileID;
  TReadScope scope(*this);
  if (scope.Result() != pkOK) return scope.Result();
  // Read again, the index may no longer hold the entry; one that kept its FileID kept its object.
  if (IndexOfItem(item) < 0) return pkNoFileID;
  try {
    std::unique_ptr<TFileStream> f;
    try {
      f = std::make_unique<TFileStream>(DataFileName, fmOpenRead);
    } catch (const EFOpenError&) {
      return pkOpenFailed;
    }
    uint32_t magic;
    char head[4];
    f->ReadBuffer(head, 4);
    magic = TByteReader(std::string_view(head, 4)).U32LE();
    uint32_t expected = Kind == 1   ? kPackageDataMagic
                        : Kind == 2 ? kPackageSingleMagic
                        : Kind == 3 ? kPackageKind3Magic
                                    : magic;
    if (magic != expected) return pkBadMagic;
    uint64_t start = uint64_t(DataBase) + item->DataOffset;
    if (start + item->StoredSize > uint64_t(f->Size())) return pkReadFailed;
    auto out = std::make_unique<TMemoryStream>();
    out->Data().resize(item->StoredSize);
    f->SetPosition(int64_t(start));
    f->ReadBuffer(out->Data().data(), item->StoredSize);
    stream = std::move(out);
    return pkOK;
  } catch (const EStreamError&) {
    return pkReadFailed;
  }
}

int TPackageBase::OpenDataStreamByID(uint32_t fileID, std::unique_ptr<TStream>& stream) {
  TReadScope scope(*this);
  if (scope.Result() != pkOK) return scope.Result();
  int i = IndexOfFileID(fileID);
  if (i < 0) return pkNoFileID;
  return OpenDataStream(i, stream);
}

int TPackageBase::FindGap(uint32_t size, uint32_t& dataOffset) const {
  // First fit. Ends are tracked as a running maximum so that overlapping entries of a damaged
  // index never make a gap appear where bytes are in use.
  uint64_t end = 0;
  for (size_t i = 0; i < Items.size(); ++i) {
    uint64_t start = Items[i]->DataOffset;
    if (start >= end && start - end >= size) {
      dataOffset = uint32_t(end);
      return int(i);
    }
    end = std::max<uint64_t>(end, start + Items[i]->StoredSize);
  }
  if (end + size > UINT32_MAX) return -1;
  dataOffset = uint32_t(end);
  return int(Items.size());
}

int TPackageBase::StoreEntry(std::unique_ptr<TPackageIDXItem> entry, std::string_view stored,
                             TPackageIDXItem* supersedes) {
  if (stored.size() > UINT32_MAX) return pkWriteFailed;
  int rc = pkOK;
  int index = -1;
  const uint32_t savedNext = NextFileID;
  try {
    std::unique_ptr<TFileStream> f;
    try {
      f = std::make_unique<TFileStream>(DataFileName, fmOpenReadWrite);
    } catch (const EFOpenError&) {
      return pkOpenFailed;
    }
    std::string head;
    if (!ReadDataHeader(*f, head)) return pkBadMagic;
    TByteReader hr(head);
    uint32_t magic = hr.U32LE(), length = hr.U32LE();
    if (magic != kPackageDataMagic) return pkBadMagic;
    if (int64_t(length) != f->Size()) {
      // A writer stopped between its bytes and the length field (or a file cut short): the
      // index says where the entries are, and the field is set to the size as it is.
      if (f->Size() > int64_t(UINT32_MAX)) return pkBadMagic;
      std::string lengthField;
      PutU32LE(lengthField, uint32_t(f->Size()));
      f->SetPosition(4);
      f->WriteBytes(lengthField);
    }

    uint32_t offset = 0;
    index = FindGap(uint32_t(stored.size()), offset);
    if (index < 0) return pkWriteFailed;
    if (entry->FileID == 0) {
      if (NextFileID == 0 || NextFileID > uint32_t(INT32_MAX)) return pkWriteFailed;
      entry->FileID = NextFileID++;
    } else if (entry->FileID >= NextFileID && entry->FileID < uint32_t(INT32_MAX)) {
      NextFileID = entry->FileID + 1;
    }
    entry->DataOffset = offset;
    entry->StoredSize = uint32_t(stored.size());

    const int64_t before = f->Size();
    try {
      f->SetPosition(8 + int64_t(offset));
      f->WriteBytes(stored);
      int64_t size = f->Size();
      if (size > int64_t(UINT32_MAX)) throw EWriteError(DataFileName + ": longer than 4 GiB");
      std::string lengthField;
      PutU32LE(lengthField, uint32_t(size));
      f->SetPosition(4);
      f->WriteBytes(lengthField);
      f->Flush();
    } catch (const EStreamError&) {
      // Bytes appended by a write that failed (a full disk) are cut off again, so the file
      // matches its length field and the next write is not refused.
      try {
        if (f->Size() > before) {
          f->SetSize(before);
          std::string lengthField;
          PutU32LE(lengthField, uint32_t(before));
          f->SetPosition(4);
          f->WriteBytes(lengthField);
        }
      } catch (const EStreamError&) {
      }
      throw;
    }
  } catch (const EReadError&) {
    rc = pkReadFailed;
  } catch (const EStreamError&) {
    rc = pkWriteFailed;
  }
  if (rc != pkOK) {
    NextFileID = savedNext;
    return rc;
  }

  // The old entry leaves the index only with the save of the new one.
  std::unique_ptr<TPackageIDXItem> old;
  int oldIndex = supersedes ? IndexOfItem(supersedes) : -1;
  if (oldIndex >= 0) {
    old = std::move(Items[size_t(oldIndex)]);
    Items.erase(Items.begin() + oldIndex);
    if (oldIndex < index) --index;
  }
  TPackageIDXItem* placed = entry.get();
  Items.insert(Items.begin() + index, std::move(entry));
  rc = SaveIndex();
  if (rc != pkOK && !indexReplaced_) {
    Items.erase(Items.begin() + index);
    if (old) Items.insert(Items.begin() + oldIndex, std::move(old));
    NextFileID = savedNext;
    return rc;
  }
  uint32_t fileID = placed->FileID;
  if (old) {
    // Keep the object that callers may hold; it takes the new values.
    static_cast<TPackageIDXItem&>(*old) = static_cast<const TPackageIDXItem&>(*placed);
    Items[size_t(index)] = std::move(old);
  }
  // A saved index whose folder sync failed is in place all the same: the entry stays, and the
  // failure is reported.
  return rc != pkOK ? rc : int(fileID);
}

int TPackageBase::WriteItemData(TStream* content, std::unique_ptr<TPackageIDXItem> entry,
                                TPackageIDXItem* supersedes) {
  TWriteGuard guard(*this);
  if (guard.Result() != pkOK) return guard.Result();
  std::string stored;
  uint32_t consumed = 0;
  try {
    if (content && content->Size() > 0) stored = CompressContent(*content, consumed);
  } catch (const EStreamError&) {
    return pkReadFailed;
  }
  entry->FileSize = consumed;
  return StoreEntry(std::move(entry), stored, supersedes);
}

// --- pictures ---

int TPackageBase::FillGraphicEntry(const TGraphic& graphic, TPackageIDXItem& entry) {
  entry.FileType = ftGraphic;
  int w = graphic.Width(), h = graphic.Height();
  int failure = pkEncodeFailed;
  if (auto* jpeg = dynamic_cast<const TJPEGImage*>(&graphic)) {
    entry.SubType = gsJPEG;
    entry.BitDepth = jpeg->IsGrayscale() ? 8 : 24;
    failure = pkJPEGSaveFailed;
  } else if (auto* bmp = dynamic_cast<const TBitmap*>(&graphic)) {
    entry.SubType = gsBitmap;
    entry.BitDepth = BitsPerPixel(bmp->PixelFormat()) <= 8 ? 8 : 24;
  } else if (auto* mf = dynamic_cast<const TMetafile*>(&graphic)) {
    entry.SubType = mf->Enhanced() ? gsEnhancedMetafile : gsWindowsMetafile;
    entry.BitDepth = 24;
    entry.TransColour = 0xFFFFFF;
    entry.Transparent = false;
    TRect f = mf->Frame();
    w = MulDiv(f.Right - f.Left + 1, 96, 2540);
    h = MulDiv(f.Bottom - f.Top + 1, 96, 2540);
  } else {
    return pkUnsupportedPicture;
  }
  // The index holds 16-bit sizes; a picture that does not fit is refused, not cut.
  if (w <= 0 || h <= 0 || w > 0xFFFF || h > 0xFFFF) return failure;
  entry.DimW = uint16_t(w);
  entry.DimH = uint16_t(h);
  return pkOK;
}

int TPackageBase::EncodeGraphic(const TGraphic& graphic, TPackageIDXItem& entry,
                                std::string& stored) {
  int rc = FillGraphicEntry(graphic, entry);
  if (rc != pkOK) return rc;
  try {
    if (auto* jpeg = dynamic_cast<const TJPEGImage*>(&graphic)) {
      if (jpeg->Bytes().empty() || jpeg->Bytes().size() > UINT32_MAX) return pkJPEGSaveFailed;
      stored = jpeg->Bytes();
      entry.FileSize = uint32_t(stored.size());
    } else if (auto* bmp = dynamic_cast<const TBitmap*>(&graphic)) {
      const TBitmap* src = bmp;
      TBitmap converted;
      TPixelFormat want = entry.BitDepth == 8 ? TPixelFormat::pf8bit : TPixelFormat::pf24bit;
      if (bmp->PixelFormat() != want) {
        converted = *bmp;
        converted.SetPixelFormat(want);
        src = &converted;
      }
      size_t rowLength = size_t(src->Width()) * (entry.BitDepth / 8);
      uint64_t total = (entry.BitDepth == 8 ? 768 : 0) + uint64_t(rowLength) * src->Height();
      if (total > UINT32_MAX) return pkEncodeFailed;
      TMemoryStream out;
      {
        TZCompressionStream z(out, kStoredLevel);
        if (entry.BitDepth == 8) {
          std::string palette(768, '\0');  // entries past the bitmap's own palette stay zero
          for (size_t i = 0; i < src->Palette().size() && i < 256; ++i) {
            TColor c = src->Palette()[i];
            palette[3 * i] = char(ColorRed(c));
            palette[3 * i + 1] = char(ColorGreen(c));
            palette[3 * i + 2] = char(ColorBlue(c));
          }
          z.WriteBytes(palette);
        }
        for (int y = 0; y < src->Height(); ++y) z.WriteBuffer(src->ScanLine(y), int64_t(rowLength));
        z.Finish();
      }
      stored = std::move(out.Data());
      entry.FileSize = uint32_t(total);
    } else if (auto* mf = dynamic_cast<const TMetafile*>(&graphic)) {
      if (mf->Bytes().size() > UINT32_MAX) return pkEncodeFailed;
      TMemoryStream out;
      {
        TZCompressionStream z(out, kStoredLevel);
        z.WriteBytes(mf->Bytes());
        z.Finish();
      }
      stored = std::move(out.Data());
      entry.FileSize = uint32_t(mf->Bytes().size());
    }
  } catch (const Exception&) {
    return pkEncodeFailed;
  } catch (const std::bad_alloc&) {
    return pkEncodeFailed;
  }
  if (stored.size() > UINT32_MAX) return pkEncodeFailed;
  entry.StoredSize = uint32_t(stored.size());
  return pkOK;
}

int TPackageBase::WriteGraphicData(const TGraphic& graphic, TPackageIDXItem& entry) {
  TWriteGuard guard(*this);
  if (guard.Result() != pkOK) return guard.Result();
  std::string stored;
  int rc = EncodeGraphic(graphic, entry, stored);
  if (rc != pkOK) return rc;
  return StoreEntry(entry.CreateFrom(), stored, nullptr);
}

int TPackageBase::AddGraphicEx(const TGraphic& graphic, const std::string& name, uint32_t fileID,
                               const TGUID* gid, bool flag) {
  TWriteGuard guard(*this);
  if (guard.Result() != pkOK) return guard.Result();
  if (IndexOfName(name, ftGraphic) >= 0) return pkNameExists;
  if (name.size() > 255) return pkWriteFailed;
  auto entry = NewItem();
  entry->FileID = fileID;
  entry->Name = name;
  entry->Caption = FileNamePart(name);
  entry->Flags = flag ? 1 : 0;
  entry->GID = fileID != 0 && gid ? *gid : NewGID();
  std::string stored;
  int rc = EncodeGraphic(graphic, *entry, stored);
  if (rc != pkOK) return rc;
  return StoreEntry(std::move(entry), stored, nullptr);
}

int TPackageBase::AddGraphic(const TGraphic& graphic, const std::string& name, bool flag) {
  if (Kind != 1) return pkNotEditable;
  TWriteGuard guard(*this);
  if (guard.Result() != pkOK) return guard.Result();
  return AddGraphicEx(graphic, name, 0, nullptr, flag);
}

int TPackageBase::ReplaceGraphic(const TGraphic& graphic, const std::string& name, uint32_t fileID,
                                 bool flag) {
  if (Kind != 1) return pkNotEditable;
  TWriteGuard guard(*this);
  if (guard.Result() != pkOK) return guard.Result();
  int i = IndexOfFileID(fileID);
  if (i < 0) return pkNoFileID;
  TPackageIDXItem* old = Items[size_t(i)].get();
  if (old->FileType != ftGraphic) return pkWrongFileType;
  int same = IndexOfName(name, ftGraphic);
  if (same >= 0 && Items[size_t(same)].get() != old) return pkNameExists;
  if (name.size() > 255) return pkWriteFailed;
  auto entry = NewItem();
  entry->FileID = fileID;
  entry->GID = old->GID;
  entry->Name = name;
  entry->Caption = FileNamePart(name);
  entry->Flags = flag ? 1 : 0;
  std::string stored;
  int rc = EncodeGraphic(graphic, *entry, stored);
  if (rc != pkOK) return rc;
  return StoreEntry(std::move(entry), stored, old);
}

int TPackageBase::ReadGraphic(TStream& stored, const TPackageIDXItem& entry, TPicture& holder) {
  if (entry.FileType != ftGraphic) return pkWrongFileType;
  switch (entry.SubType) {
    case gsBitmap: {
      if (entry.BitDepth != 8 && entry.BitDepth != 24) return pkUnsupportedPicture;
      if (entry.DimW == 0 || entry.DimH == 0) return pkDecodeFailed;
      size_t rowLength = size_t(entry.DimW) * (entry.BitDepth / 8);
      uint64_t expected = (entry.BitDepth == 8 ? 768 : 0) + uint64_t(rowLength) * entry.DimH;
      // The stored size must be the one the picture's size gives, and its bytes must be able
      // to hold it, before the bitmap is made.
      if (entry.FileSize != expected || !InflatePlausible(entry.StoredSize, expected))
        return pkDecodeFailed;
      try {
        auto bmp = std::make_unique<TBitmap>(
            entry.DimW, entry.DimH,
            entry.BitDepth == 8 ? TPixelFormat::pf8bit : TPixelFormat::pf24bit);
        TZDecompressionStream z(stored, int64_t(expected));
        if (entry.BitDepth == 8) {
          uint8_t palette[768];
          z.ReadBuffer(palette, sizeof palette);
          bmp->Palette().resize(256);
          for (size_t i = 0; i < 256; ++i)
            bmp->Palette()[i] = RGBColor(palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]);
        }
        for (int y = 0; y < entry.DimH; ++y) z.ReadBuffer(bmp->ScanLine(y), int64_t(rowLength));
        ExpectStreamEnd(z);
        // A stored value above 0xFFFFFF names no colour: the picture is drawn whole.
        if (entry.Transparent && entry.TransColour <= 0xFFFFFF) {
          bmp->Transparent = true;
          bmp->TransparentColor = SwapRedBlue(entry.TransColour);
        }
        holder.SetGraphic(std::move(bmp));
      } catch (const Exception&) {
        return pkDecodeFailed;
      } catch (const std::bad_alloc&) {
        return pkDecodeFailed;
      }
      return pkOK;
    }
    case gsJPEG: {
      try {
        std::string bytes(entry.StoredSize, '\0');
        stored.ReadBuffer(bytes.data(), int64_t(bytes.size()));
        TJPEGImage jpeg;
        jpeg.LoadFromBytes(std::move(bytes));
        jpeg.Grayscale = false;
        holder.SetGraphic(std::make_unique<TBitmap>(jpeg.Decode()));
      } catch (const Exception&) {
        return pkJPEGDecodeFailed;
      } catch (const std::bad_alloc&) {
        return pkJPEGDecodeFailed;
      }
      return pkOK;
    }
    case gsWindowsMetafile:
    case gsEnhancedMetafile: {
      if (entry.FileSize > uint64_t(kMaxPictureBytes) ||
          !InflatePlausible(entry.StoredSize, entry.FileSize))
        return pkDecodeFailed;
      std::string bytes(entry.FileSize, '\0');
      try {
        TZDecompressionStream z(stored, int64_t(entry.FileSize));
        z.ReadBuffer(bytes.data(), int64_t(bytes.size()));
        ExpectStreamEnd(z);
      } catch (const Exception&) {
        return pkDecodeFailed;
      }
      try {
        auto mf = std::make_unique<TMetafile>();
        mf->LoadFromBytes(std::move(bytes));
        if (mf->Enhanced() != (entry.SubType == gsEnhancedMetafile)) return pkWriteFailed;
        mf->SetWidth(entry.DimW);
        mf->SetHeight(entry.DimH);
        holder.SetGraphic(std::move(mf));
      } catch (const Exception&) {
        return pkWriteFailed;
      }
      return pkOK;
    }
    default:
      return pkUnsupportedPicture;
  }
}

int TPackageBase::LoadGraphic(uint32_t fileID, TPicture& holder) {
  TReadScope scope(*this);
  if (scope.Result() != pkOK) return scope.Result();
  int i = IndexOfFileID(fileID);
  if (i < 0) return pkNoFileID;
  std::unique_ptr<TStream> stream;
  int rc = OpenDataStream(i, stream);
  if (rc != pkOK) return rc;
  return ReadGraphic(*stream, *Items[size_t(i)], holder);
}

bool TPackageBase::GetPalette(uint32_t fileID, std::array<TColor, 256>& palette) {
  TReadScope scope(*this);
  if (scope.Result() != pkOK) return false;
  int i = IndexOfFileID(fileID);
  if (i < 0) return false;
  const TPackageIDXItem& e = *Items[size_t(i)];
  if (e.FileType != ftGraphic || e.SubType != gsBitmap || e.BitDepth != 8) return false;
  std::unique_ptr<TStream> stream;
  if (OpenDataStream(i, stream) != pkOK) return false;
  try {
    TZDecompressionStream z(*stream, 768);
    uint8_t bytes[768];
    z.ReadBuffer(bytes, sizeof bytes);
    for (size_t k = 0; k < 256; ++k)
      palette[k] = RGBColor(bytes[3 * k], bytes[3 * k + 1], bytes[3 * k + 2]);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

// --- documents, sounds, files ---

int TPackageBase::AddContent(TStream& content, const std::string& name, bool flag, uint32_t subType,
                             uint8_t fileType) {
  if (Kind != 1) return pkNotEditable;
  TWriteGuard guard(*this);
  if (guard.Result() != pkOK) return guard.Result();
  if (IndexOfName(name, fileType) >= 0) return pkNameExists;
  if (name.size() > 255) return pkWriteFailed;
  auto entry = NewItem();
  entry->FileType = fileType;
  entry->SubType = subType;
  entry->Flags = flag ? 1 : 0;
  entry->Name = name;
  entry->Caption = FileNamePart(name);
  entry->GID = NewGID();
  return WriteItemData(&content, std::move(entry), nullptr);
}

int TPackageBase::UpdateContent(uint32_t fileID, TStream& content, uint8_t fileType) {
  if (Kind != 1) return pkNotEditable;
  TWriteGuard guard(*this);
  if (guard.Result() != pkOK) return guard.Result();
  int i = IndexOfFileID(fileID);
  if (i < 0) return pkNoFileID;
  TPackageIDXItem* old = Items[size_t(i)].get();
  if (old->FileType != fileType) return pkWrongFileType;
  int rc = WriteItemData(&content, old->CreateFrom(), old);
  return rc < 0 ? rc : pkOK;
}

int TPackageBase::ExtractContent(uint32_t fileID, TStream& dest, uint8_t fileType) {
  TReadScope scope(*this);
  if (scope.Result() != pkOK) return scope.Result();
  int i = IndexOfFileID(fileID);
  if (i < 0) return pkNoFileID;
  const TPackageIDXItem& e = *Items[size_t(i)];
  if (e.FileType != fileType) return pkWrongFileType;
  try {
    if (e.FileSize == 0) {
      dest.SetSize(0);
      return pkOK;
    }
  } catch (const EStreamError&) {
    return pkReadFailed;
  }
  if (!InflatePlausible(e.StoredSize, e.FileSize)) return pkReadFailed;
  std::unique_ptr<TStream> stream;
  int rc = OpenDataStream(i, stream);
  if (rc != pkOK) return rc;
  try {
    TZDecompressionStream z(*stream, int64_t(e.FileSize));
    char buf[65536];
    uint64_t left = e.FileSize;
    while (left > 0) {
      int64_t n = int64_t(std::min<uint64_t>(left, sizeof buf));
      z.ReadBuffer(buf, n);
      dest.WriteBuffer(buf, n);
      left -= uint64_t(n);
    }
    ExpectStreamEnd(z);
  } catch (const EStreamError&) {
    return pkReadFailed;
  }
  return pkOK;
}

int TPackageBase::AddDocument(TStream& content, const std::string& name, bool flag,
                              uint32_t subType) {
  return AddContent(content, name, flag, subType, ftDocument);
}
int TPackageBase::UpdateDocument(uint32_t fileID, TStream& content) {
  return UpdateContent(fileID, content, ftDocument);
}
int TPackageBase::ExtractDocument(uint32_t fileID, TStream& dest) {
  return ExtractContent(fileID, dest, ftDocument);
}
int TPackageBase::AddSound(TStream& content, const std::string& name, bool flag) {
  return AddContent(content, name, flag, 0, ftSound);
}
int TPackageBase::UpdateSound(uint32_t fileID, TStream& content) {
  return UpdateContent(fileID, content, ftSound);
}
int TPackageBase::ExtractSound(uint32_t fileID, TStream& dest) {
  return ExtractContent(fileID, dest, ftSound);
}
int TPackageBase::AddFile(TStream& content, const std::string& name, bool flag, uint32_t subType) {
  return AddContent(content, name, flag, subType, ftFile);
}
int TPackageBase::UpdateFile(uint32_t fileID, TStream& content) {
  return UpdateContent(fileID, content, ftFile);
}
int TPackageBase::ExtractFile(uint32_t fileID, TStream& dest) {
  return ExtractContent(fileID, dest, ftFile);
}

int TPackageBase::ReplaceSound(TStream& content, const std::string& name, uint32_t fileID,
                               bool flag) {
  if (Kind != 1) return pkNotEditable;
  TWriteGuard guard(*this);
  if (guard.Result() != pkOK) return guard.Result();
  int i = IndexOfFileID(fileID);
  if (i < 0) return pkNoFileID;
  TPackageIDXItem* old = Items[size_t(i)].get();
  if (old->FileType != ftSound) return pkWrongFileType;
  int same = IndexOfName(name, ftSound);
  if (same >= 0 && Items[size_t(same)].get() != old) return pkNameExists;
  if (name.size() > 255) return pkWriteFailed;
  auto entry = NewItem();
  entry->FileType = ftSound;
  entry->FileID = fileID;
  entry->GID = old->GID;
  entry->SubType = 0;
  entry->Flags = flag ? 1 : 0;
  entry->Name = name;
  entry->Caption = FileNamePart(name);
  return WriteItemData(&content, std::move(entry), old);
}

int TPackageBase::DeleteFile(uint32_t fileID) {
  if (Kind != 1) return pkNotEditable;
  TWriteGuard guard(*this);
  if (guard.Result() != pkOK) return guard.Result();
  int i = IndexOfFileID(fileID);
  if (i < 0) return pkNoFileID;
  auto removed = std::move(Items[size_t(i)]);
  Items.erase(Items.begin() + i);
  int rc = SaveIndex();
  if (rc != pkOK && !indexReplaced_)
    Items.insert(Items.begin() + i, std::move(removed));  // still on disk
  return rc;
}

int TPackageBase::Pack() {
  if (Kind != 1) return pkNotEditable;
  TWriteGuard guard(*this);
  if (guard.Result() != pkOK) return guard.Result();
  TPackageItems packed;
  uint64_t total = 0;
  for (const auto& item : Items) {
    auto copy = item->CreateFrom();
    copy->DataOffset = uint32_t(total);
    total += item->StoredSize;
    if (total + 8 > UINT32_MAX) return pkWriteFailed;
    packed.push_back(std::move(copy));
  }
  // The packed data and then the packed index are written whole under their ".packing" names;
  // the packed index is the point of decision. Before it a killed pack leaves the old pair, and
  // the next change or open removes the leftovers; after it the next one renames what is left.
  // A rename that took place stands even when the folder's sync after it failed: the pack goes
  // on from there and reports the failure at the end.
  const std::string packingIndex = IndexFileName + ".packing";
  const std::string packingData = DataFileName + ".packing";
  RemoveIfPresent(packingIndex);
  try {
    TAtomicFile out(packingData);
    std::string head;
    PutU32LE(head, kPackageDataMagic);
    PutU32LE(head, uint32_t(total + 8));
    out.Stream().WriteBytes(head);
    for (int i = 0; i < Count(); ++i) {
      std::unique_ptr<TStream> stream;
      int rc = OpenDataStream(i, stream);
      if (rc != pkOK) return rc;
      out.Stream().CopyFrom(*stream, 0);
    }
    out.Commit();
  } catch (const EStreamError&) {
    RemoveIfPresent(packingData);  // not decided yet
    return pkWriteFailed;
  }
  PackStepDone(TPackStep::DataWritten);
  bool unsynced = false;
  int rc = SaveIndexTo(packingIndex, packed, false);
  if (rc != pkOK) {
    if (!indexReplaced_) {
      RemoveIfPresent(packingData);
      return rc;
    }
    unsynced = true;
  }
  PackStepDone(TPackStep::IndexWritten);
  if (!RenameLocked(packingData, DataFileName, unsynced)) {
    // Undone only when the packed index is gone: the packed data must outlive it.
    if (::unlink(packingIndex.c_str()) == 0 || errno == ENOENT) RemoveIfPresent(packingData);
    return pkWriteFailed;
  }
  // The data file is the packed one now, and so are the entries; a failing rename of the index
  // leaves the packed index for the next change or open to put in place.
  Items = std::move(packed);
  PackStepDone(TPackStep::DataRenamed);
  try {
    RenameDurably(packingIndex, IndexFileName);
  } catch (const ESyncError&) {
    unsynced = true;
  } catch (const EStreamError&) {
    return pkWriteFailed;
  }
  RememberIndexFile();
  PackStepDone(TPackStep::IndexRenamed);
  return unsynced ? pkWriteFailed : pkOK;
}
