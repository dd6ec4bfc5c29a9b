#pragma once
// Media packages: named stores of pictures, sounds, documents and plain files that questions
// refer to by FileID. TPackageBase keeps a package in files (four kinds, of which kind 1, the
// ".epi" index with its ".epd" data file, can be changed); the database packages of
// PackageUtils_ib keep the same entries and stored bytes in a table. Operations answer 0, a
// FileID (adds) or a negative result code; only the typed property guard of an entry throws.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ByteReader.h"
#include "Graphics.h"
#include "Guid.h"
#include "Streams.h"

// Result codes of the package operations.
enum : int {
  pkOK = 0,
  pkNotFound = -1,
  pkUnknownKind = -2,
  pkOpenFailed = -3,
  pkBadMagic = -4,
  pkReadFailed = -5,
  pkNotEditable = -6,
  pkWriteFailed = -7,
  pkCreateFailed = -8,
  pkNoFileID = -9,
  pkUnsupportedPicture = -10,
  pkJPEGDecodeFailed = -11,
  pkAlreadyOpen = -12,
  pkNameExists = -13,
  pkEncodeFailed = -14,
  pkDecodeFailed = -15,
  pkJPEGSaveFailed = -16,
  pkWrongFileType = -18,
  pkResetFailed = -19,
  // Another program is changing the package and did not finish within the package's wait.
  pkInUse = -20,
};

// FileType values.
enum : uint8_t { ftFile = 0, ftGraphic = 1, ftSound = 2, ftDocument = 3 };
// GRAPHIC SubType values.
enum : uint32_t { gsBitmap = 1, gsJPEG = 2, gsWindowsMetafile = 3, gsEnhancedMetafile = 4 };

// Package file magics (the 32-bit little-endian value at offset 0).
constexpr uint32_t kPackageIndexMagic = 0xE0E4F12E;      // kind 1 ".epi"
constexpr uint32_t kPackageDataMagic = 0xDBF0F12E;       // kind 1 ".epd"
constexpr uint32_t kPackageSingleMagic = 0xC089F12E;     // kind 2 ".ecp"
constexpr uint32_t kPackageKind3Magic = 0x5217F12E;      // kind 3, recognised only
constexpr uint32_t kPackageContainerMagic = 0x30D1F12E;  // kind 4 ".emp"
constexpr uint8_t kContainerIndexTag = 0xD1;

// One stored file of a package.
class TPackageIDXItem {
 public:
  TPackageIDXItem() = default;
  virtual ~TPackageIDXItem() = default;
  // A copy of every field (the class's own fields included).
  virtual std::unique_ptr<TPackageIDXItem> CreateFrom() const;

  uint32_t FileID = 0;
  uint32_t SubType = 0;
  uint32_t StoredSize = 0;
  uint32_t FileSize = 0;
  uint32_t DataOffset = 0;
  uint16_t DimW = 0;
  uint16_t DimH = 0;
  uint8_t BitDepth = 0;
  uint8_t Flags = 0;
  uint8_t FileType = 0;
  uint32_t TransColour = 0;  // 0x00RRGGBB; BGColour of a DOCUMENT
  bool Transparent = false;  // UseBGColour of a DOCUMENT
  std::string Name;          // WIN1252; folders separated by a backslash
  std::string Caption;
  TGUID GID;

  virtual void SetFlags(uint8_t value);
  virtual void SetName(const std::string& value);
  virtual void SetCaption(const std::string& value);
  virtual void SetTransColour(uint32_t value);
  virtual void SetTransparent(bool value);
  virtual void SetBGColour(uint32_t value);
  virtual void SetUseBGColour(bool value);

  // Guarded readers: Exception "Property WIDTH only available for type GRAPHIC." and the like.
  uint16_t GetWidth() const;
  uint16_t GetHeight() const;
  uint8_t GetBitDepth() const;
  bool GetTransparent() const;
  uint32_t GetTransColour() const;

  // One index record. Reading answers false for a FileType above 3 or a record cut short.
  virtual bool ReadFromStream(TByteReader& reader);
  // Appends one index record; false for a FileType above 3 or a text longer than 255 bytes.
  virtual bool WriteToStream(std::string& out) const;

 protected:
  void Guard(bool allowed, const char* property, const char* types) const;
};

using TPackageItems = std::vector<std::unique_ptr<TPackageIDXItem>>;

// A name with its FileID, as the listing operations give them.
struct TPackageListEntry {
  std::string Name;
  uint32_t FileID = 0;
};
using TPackageList = std::vector<TPackageListEntry>;

class TPackageBase {
 public:
  TPackageBase() = default;
  virtual ~TPackageBase() = default;
  TPackageBase(const TPackageBase&) = delete;
  TPackageBase& operator=(const TPackageBase&) = delete;

  std::string Name;
  std::string IndexFileName;
  std::string DataFileName;
  uint32_t NextFileID = 0;
  uint32_t DataBase = 0;
  int Kind = 0;
  bool Opened = false;

  int Count() const { return int(Items.size()); }
  virtual TPackageIDXItem* GetItem(int index) const;

  virtual int IdentifyFiles(const std::string& name);
  // Reads the index from the whole bytes of the index file (the package file for kinds 2-4).
  virtual int ReadIndex(std::string_view file);
  virtual int CreateNew();
  // A stream over exactly the entry's stored bytes, positioned at the first.
  virtual int OpenDataStream(int index, std::unique_ptr<TStream>& stream);
  virtual int AddGraphicEx(const TGraphic& graphic, const std::string& name, uint32_t fileID,
                           const TGUID* gid, bool flag);
  virtual int ReadGraphic(TStream& stored, const TPackageIDXItem& entry, TPicture& holder);
  // Compresses content (may be null, read from its start) and stores it for entry, which is
  // new (numbered when its FileID is 0) or a copy of supersedes, an entry of Items that keeps
  // its old bytes in use until the new entry is saved and comes back on every failure.
  // Answers the FileID or a negative code.
  virtual int WriteItemData(TStream* content, std::unique_ptr<TPackageIDXItem> entry,
                            TPackageIDXItem* supersedes = nullptr);
  virtual int Open(const std::string& name, bool createIfMissing);
  virtual int ReloadIndex();
  virtual int SaveIndex();
  int OpenDataStreamByID(uint32_t fileID, std::unique_ptr<TStream>& stream);
  virtual int DeleteFile(uint32_t fileID);
  virtual int IndexOfFileID(uint32_t fileID);
  virtual int IndexOfGID(const TGUID& gid);
  // fileType < 0 matches every type.
  virtual int IndexOfName(const std::string& name, int fileType);
  virtual int IndexOfNameCI(const std::string& name, int fileType);
  virtual std::string NameOfFileID(uint32_t fileID);
  virtual void ListFiles(TPackageList& list, int fileType, bool loadRows);
  virtual void ListFolder(const std::string& folder, TPackageList& list, int fileType,
                          bool loadRows);
  virtual void ListFolders(std::vector<std::string>& list, int fileType);
  virtual int LoadAll();
  virtual int AddGraphic(const TGraphic& graphic, const std::string& name, bool flag);
  virtual int ReplaceGraphic(const TGraphic& graphic, const std::string& name, uint32_t fileID,
                             bool flag);
  virtual int LoadGraphic(uint32_t fileID, TPicture& holder);
  virtual bool GetPalette(uint32_t fileID, std::array<TColor, 256>& palette);
  virtual int AddDocument(TStream& content, const std::string& name, bool flag, uint32_t subType);
  virtual int UpdateDocument(uint32_t fileID, TStream& content);
  virtual int ExtractDocument(uint32_t fileID, TStream& dest);
  virtual int AddSound(TStream& content, const std::string& name, bool flag);
  virtual int ReplaceSound(TStream& content, const std::string& name, uint32_t fileID, bool flag);
  virtual int UpdateSound(uint32_t fileID, TStream& content);
  virtual int ExtractSound(uint32_t fileID, TStream& dest);
  virtual int AddFile(TStream& content, const std::string& name, bool flag, uint32_t subType);
  virtual int UpdateFile(uint32_t fileID, TStream& content);
  virtual int ExtractFile(uint32_t fileID, TStream& dest);
  virtual int Pack();

  // How long a change waits for another program's change of the same kind-1 package to end
  // before it answers pkInUse.
  int LockWaitMs = 3000;

  int IdentifyByMagic(const std::string& path);
  // First-fit place for size bytes among Items (in DataOffset order): the list index to insert
  // at; DataOffset receives the offset.
  int FindGap(uint32_t size, uint32_t& dataOffset) const;
  int WriteGraphicData(const TGraphic& graphic, TPackageIDXItem& entry);
  static std::string PackageFolderOf(const std::string& name);
  // The text after the last backslash or colon.
  static std::string FileNamePart(const std::string& name);

 protected:
  // The class of the entries the package makes.
  virtual std::unique_ptr<TPackageIDXItem> NewItem() const;
  // Identity of a new entry; tests replace it to get fixed bytes.
  virtual TGUID NewGID() { return CreateGUID(); }

  // Encodes a picture into its stored bytes and fills the entry's SubType, BitDepth, DimW,
  // DimH, FileSize and StoredSize: -10, -14 or -16 on failure.
  int EncodeGraphic(const TGraphic& graphic, TPackageIDXItem& entry, std::string& stored);
  // Fills a new picture entry as the add operations do (everything but the stored bytes).
  int FillGraphicEntry(const TGraphic& graphic, TPackageIDXItem& entry);
  // Places stored bytes in the data file for entry and saves the index. supersedes (an entry
  // of Items, or null) is the entry the new one replaces; it stays in place until the index
  // is saved and comes back on every failure. Takes the entry on success.
  int StoreEntry(std::unique_ptr<TPackageIDXItem> entry, std::string_view stored,
                 TPackageIDXItem* supersedes);
  int AddContent(TStream& content, const std::string& name, bool flag, uint32_t subType,
                 uint8_t fileType);
  int UpdateContent(uint32_t fileID, TStream& content, uint8_t fileType);
  int ExtractContent(uint32_t fileID, TStream& dest, uint8_t fileType);
  int IndexOfItem(const TPackageIDXItem* item) const;
  // Reads a kind-1 index that does not read whole from what is on disk: its whole records,
  // the record the damage is in when its fixed fields and name are whole, and the records of
  // the backup (".ep~") that the rest leaves room for, each kept only when the data file holds
  // its own bytes at its place. pkBadMagic for a file that is no index.
  int RecoverIndex(std::string_view file);
  // Whether a data file whose header is damaged (cut short, its magic hit) is this package's
  // all the same, so that writing the header again loses nothing: it is too short to hold any
  // entry's bytes, or an entry of the index finds its own bytes in it, or (with no entry to
  // show it) one byte of its magic alone differs. head holds what the header holds.
  bool DataHeaderRepairable(TStream& data, std::string_view head) const;
  // Reads the data file's 8-byte header into head, writing it again first when it is damaged
  // and DataHeaderRepairable; false when it is damaged and not. EReadError when it does not read.
  bool ReadDataHeader(TStream& data, std::string& head) const;
  // Writes an index file through a temporary file renamed over it; keepBackup first keeps the
  // previous index as ".ep~".
  int SaveIndexTo(const std::string& path, const TPackageItems& items, bool keepBackup);

  TPackageItems Items;

  // Kind-1 files are shared with other programs. Every changing operation holds a guard: the
  // outermost one locks the data file against other writers (waiting up to LockWaitMs),
  // finishes or undoes a pack that a killed program left, and reads the index again when
  // another program changed it, so numbering and placement start from what is on disk.
  class TWriteGuard {
   public:
    explicit TWriteGuard(TPackageBase& package);
    ~TWriteGuard();
    TWriteGuard(const TWriteGuard&) = delete;
    TWriteGuard& operator=(const TWriteGuard&) = delete;
    int Result() const { return rc_; }
    // Whether this guard took the write lock itself (false inside another guard and when the
    // lock could not be had).
    bool Locked() const { return locked_; }

   private:
    TPackageBase& package_;
    int rc_ = pkOK;
    bool counted_ = false;
    bool outermost_ = false;
    bool locked_ = false;
  };
  // Reads of kind-1 files hold a shared lock on the data file from the look at the index to
  // the last byte read. When another program changed the index (a pack moves every entry), it
  // is read again first, and a pack another program left half-done is finished, so that no
  // read goes by offsets of an index that is no longer the one on disk. Entries that keep their
  // FileID keep their objects; a read whose index cannot be read again is refused.
  class TReadScope {
   public:
    explicit TReadScope(TPackageBase& package);
    ~TReadScope();
    TReadScope(const TReadScope&) = delete;
    TReadScope& operator=(const TReadScope&) = delete;
    int Result() const { return rc_; }

   private:
    TPackageBase& package_;
    int fd_ = -1;
    int rc_ = pkOK;
    bool counted_ = false;
  };
  // False for packages that keep their entries elsewhere than in the kind-1 files.
  virtual bool KeepsFiles() const { return true; }
  // The steps of Pack, for tests that stop a program at each of them.
  enum class TPackStep { DataWritten, IndexWritten, DataRenamed, IndexRenamed };
  virtual void PackStepDone(TPackStep) {}

 private:
  // Finishes a pack whose packed index was written (so the pack was decided) and removes the
  // leftovers of one that was not; removes stale temporaries. Runs under the write lock.
  int RecoverPack();
  // Renames the packed data file over the data file and makes its lock the write lock. False
  // when the rename did not take place; unsynced is set when only the folder's sync failed.
  bool RenameLocked(const std::string& packed, const std::string& dataFile, bool& unsynced);
  // Makes the empty pair under the data file's lock; fresh empties a pair that is there, else
  // what another program completed is kept.
  int MakeFiles(bool fresh);
  // Reads the index again when the file is not the one last read or written here; entries
  // that keep their FileID keep their objects.
  int RefreshIndex();
  void RememberIndexFile();
  int ReadIndexFile();

  // Whether the last SaveIndexTo put its index in place (also when it then reported failure).
  bool indexReplaced_ = false;
  int lockFd_ = -1;
  int lockDepth_ = 0;
  int readDepth_ = 0;
  struct TFileStamp {
    uint64_t Device = 0, Inode = 0, Size = 0, ModifiedNs = 0;
    bool operator==(const TFileStamp&) const = default;
  } indexStamp_;
  TPackageItems retired_;  // objects callers may still hold during the current change
};

// Compresses stream content from its start as one zlib stream at level 9; consumed receives the
// number of content bytes.
std::string CompressContent(TStream& content, uint32_t& consumed);
