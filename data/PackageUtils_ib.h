#pragma once
// Media packages kept in the database: one table per package, one row per entry, the entry's
// stored bytes in the blob column "Data". TIBPackage loads every row when it opens;
// TSparseIBPackage loads rows only when they are asked for, which is how the printing client
// reads the resource pool "RESOURCEPOOL".
#include <functional>
#include <string>
#include <vector>

#include "IBDatabase.h"
#include "PackageUtils.h"

class TIBSQL;

// True when a user table (not a view, not a system table) of that name exists; false when none
// does or anything fails. Starts the transaction when it is not active.
bool IBTableExists(const std::string& tableName, TIBDatabase& database,
                   TIBTransaction& transaction);

class TIBPackageIDXItem : public TPackageIDXItem {
 public:
  std::unique_ptr<TPackageIDXItem> CreateFrom() const override;

  // Changes made through the setters are reported to OnChange while AutoUpdate is set. A
  // change that OnChange cannot store (it throws) is undone and the exception passed on.
  bool AutoUpdate = true;
  std::function<void(TIBPackageIDXItem&)> OnChange;

  void SetFlags(uint8_t value) override;
  void SetName(const std::string& value) override;
  void SetCaption(const std::string& value) override;
  void SetTransColour(uint32_t value) override;
  void SetTransparent(bool value) override;
  void SetBGColour(uint32_t value) override;
  void SetUseBGColour(bool value) override;

 private:
  template <class T>
  void Change(T& field, const T& value);
};

// Result-column positions of the package columns, looked up once per query.
struct TIBIDXItemLoadMap {
  int BitDepth = -1, Caption = -1, Data = -1, DimW = -1, DimH = -1, FileID = -1, FileSize = -1,
      FileType = -1, Flags = -1, GID = -1, Name = -1, SubType = -1, TransColour = -1,
      Transparent = -1;
  bool Loaded = false;
};

class TIBPackage : public TPackageBase {
 public:
  TIBPackage();

  TIBDatabase* Database = nullptr;
  TIBTransaction* Transaction = nullptr;
  std::function<void(bool busy)> OnBusy;
  bool ManageTransaction = true;

  int CreateNew() override;
  int OpenDataStream(int index, std::unique_ptr<TStream>& stream) override;
  int AddGraphicEx(const TGraphic& graphic, const std::string& name, uint32_t fileID,
                   const TGUID* gid, bool flag) override;
  int WriteItemData(TStream* content, std::unique_ptr<TPackageIDXItem> entry,
                    TPackageIDXItem* supersedes = nullptr) override;
  int Open(const std::string& name, bool createIfMissing) override;
  int ReloadIndex() override;
  int SaveIndex() override { return pkOK; }  // rows are written at once
  int DeleteFile(uint32_t fileID) override;
  int ReplaceGraphic(const TGraphic& graphic, const std::string& name, uint32_t fileID,
                     bool flag) override;
  int LoadGraphic(uint32_t fileID, TPicture& holder) override;
  // File operations have no use on a table.
  int Pack() override { return pkNotEditable; }
  int IdentifyFiles(const std::string&) override { return pkNotFound; }

  // Stores the changed properties of an entry; throws when the row cannot be written.
  void ItemChanged(TIBPackageIDXItem& entry);

 protected:
  bool KeepsFiles() const override { return false; }
  std::unique_ptr<TPackageIDXItem> NewItem() const override;
  // One operation that reaches the database: busy events, the transaction when it is managed
  // here, and every failure turned into failureCode.
  int Guarded(int failureCode, const std::function<int()>& body);
  // The same for operations that pass database failures on.
  void GuardedOrThrow(const std::function<void()>& body);
  std::unique_ptr<TIBSQL> NewQuery();
  // Fills an entry from the current row (throws on values that do not fit an entry).
  void LoadFromSQL(TIBPackageIDXItem& entry, TIBSQL& query, TIBIDXItemLoadMap& map);
  std::unique_ptr<TIBPackageIDXItem> EntryFromRow(TIBSQL& query, TIBIDXItemLoadMap& map);
  uint32_t NewFileID();
  // Encodes the picture for a new or replacing entry and checks it fits the columns.
  int BuildGraphicData(const TGraphic& graphic, TPackageIDXItem& entry, std::string& stored);
  std::string Table() const { return "\"" + Name + "\""; }
  int ReadIndexRows();
};

class TSparseIBPackage : public TIBPackage {
 public:
  std::vector<std::string> FolderCache;  // folder text + '\x01' + FileType, sorted
  bool FullyLoaded = false;

  int ReloadIndex() override;
  int IndexOfFileID(uint32_t fileID) override;
  int IndexOfGID(const TGUID& gid) override;
  int IndexOfName(const std::string& name, int fileType) override;
  int IndexOfNameCI(const std::string& name, int fileType) override;
  std::string NameOfFileID(uint32_t fileID) override;
  void ListFiles(TPackageList& list, int fileType, bool loadRows) override;
  void ListFolder(const std::string& folder, TPackageList& list, int fileType,
                  bool loadRows) override;
  void ListFolders(std::vector<std::string>& list, int fileType) override;
  int LoadAll() override;
  // Loads one row by FileID (when not 0), else by GID (when given), else by name (exact or
  // case-blind, with the FileType when it is 0 or more): its list index, or -1.
  int LoadOne(uint32_t fileID, const TGUID* gid, bool exact, int fileType, const std::string& name);
};
