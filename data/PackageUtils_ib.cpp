/*
 * Keeps media packages in a database table named after the package instead of in package files.
 * TIBPackage reads the table's rows into Items and runs each statement through Guarded or
 * GuardedOrThrow, which start the transaction when it is inactive and, when ManageTransaction is
 * set, commit on success and roll back on failure. Entries made by NewItem report their setter
 * changes to ItemChanged, which writes the row back; a failed write puts the field back. Adds and
 * replacements build the whole entry first and change Items only after the row is written.
 * TSparseIBPackage loads rows only on demand: lookups that miss Items fetch one row, and listings
 * query the table until LoadAll reads every row.
 */
#include "PackageUtils_ib.h"

#include <algorithm>
#include <cstdio>

#include "Encoding.h"
#include "IBBlob.h"
#include "IBSQL.h"
#include "ZLib.h"

namespace {

// Column sizes of a package table; values that do not fit are refused before the write.
constexpr size_t kNameChars = 150, kCaptionChars = 250, kFolderChars = 150;
// DimW and DimH go into SMALLINT columns, so a width of 40000 is refused even though the uint16_t
// field can hold it.
constexpr uint32_t kSmallIntMax = 32767;

// Checks every value the writes store against the table's column limits, with the folder taken
// from Name by PackageFolderOf; a FileSize or SubType above INT32_MAX would not fit the INTEGER
// columns.
bool FitsColumns(const TPackageIDXItem& e) {
  return e.Name.size() <= kNameChars && e.Caption.size() <= kCaptionChars &&
         TPackageBase::PackageFolderOf(e.Name).size() <= kFolderChars && e.DimW <= kSmallIntMax &&
         e.DimH <= kSmallIntMax && e.FileSize <= uint32_t(INT32_MAX) &&
         e.SubType <= uint32_t(INT32_MAX);
}

// Values placed directly into statement text, rather than bound as parameters, pass through here.
std::string Quoted(const std::string& text) {
  return QuotedSQLString(text);
}

// Numbers placed directly into statement text, as in WHERE "FileID" = 42.
std::string Decimal(int64_t n) {
  return std::to_string(n);
}

}  // namespace

// Counts only user tables that are not views. Any exception answers false, so a database error
// reads the same as a missing table. An inactive transaction is started and left active.
bool IBTableExists(const std::string& tableName, TIBDatabase& database,
                   TIBTransaction& transaction) {
  try {
    if (!transaction.Active()) transaction.StartTransaction();
    TIBSQL q(&database, &transaction);
    q.SQL.Add("SELECT RDB$RELATION_ID FROM RDB$RELATIONS");
    q.SQL.Add("WHERE RDB$SYSTEM_FLAG = 0 AND RDB$VIEW_BLR IS NULL AND RDB$RELATION_NAME = " +
              Quoted(tableName));
    q.ExecQuery();
    return !q.Eof();
  } catch (const std::exception&) {
    return false;
  }
}

// --- entries ---

std::unique_ptr<TPackageIDXItem> TIBPackageIDXItem::CreateFrom() const {
  // Copy-constructs the derived class, so the copy also keeps the fields that TIBPackageIDXItem
  // adds to the base.
  return std::make_unique<TIBPackageIDXItem>(*this);
}

// Does nothing when the value is unchanged. Otherwise the callback sees the new value already in
// the field; if the callback throws, the old value is put back before the exception goes on, so
// the entry keeps matching its row.
template <class T>
void TIBPackageIDXItem::Change(T& field, const T& value) {
  if (field == value) return;
  T old = field;
  field = value;
  if (AutoUpdate && OnChange) {
    try {
      OnChange(*this);
    } catch (...) {
      field = old;  // the row still holds the old value
      throw;
    }
  }
}

void TIBPackageIDXItem::SetFlags(uint8_t value) {
  Change(Flags, value);
}
void TIBPackageIDXItem::SetName(const std::string& value) {
  Change(Name, value);
}
void TIBPackageIDXItem::SetCaption(const std::string& value) {
  Change(Caption, value);
}
void TIBPackageIDXItem::SetTransColour(uint32_t value) {
  Change(TransColour, value);
}
void TIBPackageIDXItem::SetTransparent(bool value) {
  Change(Transparent, value);
}
// Background colour and its use share TransColour and Transparent with the picture properties, so
// they write the same columns.
void TIBPackageIDXItem::SetBGColour(uint32_t value) {
  Change(TransColour, value);
}
void TIBPackageIDXItem::SetUseBGColour(bool value) {
  Change(Transparent, value);
}

// --- package ---

TIBPackage::TIBPackage() {
  // The database package reports the kind that the header marks as changeable.
  Kind = 1;
}

// Each entry holds a plain pointer to this package, so its callback works only while the package
// lives. The const_cast lets a const factory wire up writes that change the package.
std::unique_ptr<TPackageIDXItem> TIBPackage::NewItem() const {
  auto item = std::make_unique<TIBPackageIDXItem>();
  auto* self = const_cast<TIBPackage*>(this);
  item->OnChange = [self](TIBPackageIDXItem& e) { self->ItemChanged(e); };
  return item;
}

// Throws instead of answering a code; Guarded turns the exception into its failure code.
std::unique_ptr<TIBSQL> TIBPackage::NewQuery() {
  if (!Database || !Transaction) throw Exception("package " + Name + ": no database");
  return std::make_unique<TIBSQL>(Database, Transaction);
}

// A result of 0 or more (pkOK or a FileID such as 17) commits, and a negative one rolls back, but
// only when ManageTransaction is set; otherwise the caller decides. Any std::exception rolls back
// and answers failureCode. OnBusy(false) runs on both paths.
int TIBPackage::Guarded(int failureCode, const std::function<int()>& body) {
  if (OnBusy) OnBusy(true);
  int rc;
  try {
    if (!Transaction) throw Exception("package " + Name + ": no transaction");
    // A transaction the caller keeps is expected active; one that is not is started rather
    // than failing every statement.
    if (!Transaction->Active()) Transaction->StartTransaction();
    rc = body();
    if (ManageTransaction) {
      if (rc >= 0)
        Transaction->Commit();
      else
        Transaction->Rollback();
    }
  } catch (const std::exception&) {
    try {
      if (ManageTransaction && Transaction && Transaction->Active()) Transaction->Rollback();
    } catch (const std::exception&) {
    }
    rc = failureCode;
  }
  if (OnBusy) OnBusy(false);
  return rc;
}

// Same transaction handling as Guarded for bodies that have no result code: after the rollback and
// OnBusy(false), the exception goes on to the caller.
void TIBPackage::GuardedOrThrow(const std::function<void()>& body) {
  if (OnBusy) OnBusy(true);
  try {
    if (!Transaction) throw Exception("package " + Name + ": no transaction");
    if (!Transaction->Active()) Transaction->StartTransaction();
    body();
    if (ManageTransaction) Transaction->Commit();
  } catch (...) {
    try {
      if (ManageTransaction && Transaction && Transaction->Active()) Transaction->Rollback();
    } catch (const std::exception&) {
    }
    if (OnBusy) OnBusy(false);
    throw;
  }
  if (OnBusy) OnBusy(false);
}

// Column positions are looked up once per query and kept in map for the rows that follow. A
// missing column (index below 0) gives 0 or empty text. A value out of range throws, so within
// Guarded one bad row fails the whole read.
void TIBPackage::LoadFromSQL(TIBPackageIDXItem& e, TIBSQL& q, TIBIDXItemLoadMap& map) {
  if (!map.Loaded) {
    map.BitDepth = q.FieldIndex("BitDepth");
    map.Caption = q.FieldIndex("Caption");
    map.Data = q.FieldIndex("Data");
    map.DimW = q.FieldIndex("DimW");
    map.DimH = q.FieldIndex("DimH");
    map.FileID = q.FieldIndex("FileID");
    map.FileSize = q.FieldIndex("FileSize");
    map.FileType = q.FieldIndex("FileType");
    map.Flags = q.FieldIndex("Flags");
    map.GID = q.FieldIndex("GID");
    map.Name = q.FieldIndex("Name");
    map.SubType = q.FieldIndex("SubType");
    map.TransColour = q.FieldIndex("TransColour");
    map.Transparent = q.FieldIndex("Transparent");
    map.Loaded = true;
  }
  // A row's values are checked against the entry's fields, never cut to fit.
  auto number = [&](int column, int64_t low, int64_t high, const char* what) -> int64_t {
    if (column < 0) return 0;
    int64_t v = q.Fields(column).AsInt64();
    if (v < low || v > high)
      throw Exception("package " + Name + ": " + what + " " + std::to_string(v) + " out of range");
    return v;
  };
  // FileID 0 is refused because the writes treat 0 as a new, unnumbered entry.
  e.FileID = uint32_t(number(map.FileID, 1, INT32_MAX, "FileID"));
  e.FileSize = uint32_t(number(map.FileSize, 0, INT32_MAX, "FileSize"));
  e.FileType = uint8_t(number(map.FileType, 0, 3, "FileType"));
  e.SubType = uint32_t(number(map.SubType, 0, INT32_MAX, "SubType"));
  e.DimW = uint16_t(number(map.DimW, 0, 0xFFFF, "DimW"));
  e.DimH = uint16_t(number(map.DimH, 0, 0xFFFF, "DimH"));
  e.BitDepth = uint8_t(number(map.BitDepth, 0, 255, "BitDepth"));
  e.Flags = uint8_t(number(map.Flags, 0, 255, "Flags"));
  // The column is a 32-bit integer; what it holds is kept as it stands, colour or not.
  e.TransColour = uint32_t(int32_t(number(map.TransColour, INT32_MIN, INT32_MAX, "TransColour")));
  e.StoredSize = 0;
  // The stored bytes live in the blob, so StoredSize is the blob's size (0 for a null blob) and
  // DataOffset has no meaning.
  if (map.Data >= 0 && !q.Fields(map.Data).IsNull()) {
    int32_t size = IBBlobSize(*Database, *Transaction, q.Fields(map.Data).AsQuad());
    if (size < 0) throw Exception("package " + Name + ": negative blob size");
    e.StoredSize = uint32_t(size);
  }
  e.DataOffset = 0;
  // The BOOL column is read as text; only "T" counts as true.
  e.Transparent = map.Transparent >= 0 && q.Fields(map.Transparent).AsString() == "T";
  e.Name = map.Name >= 0 ? q.Fields(map.Name).AsString() : std::string();
  e.Caption = map.Caption >= 0 ? q.Fields(map.Caption).AsString() : std::string();
  // A missing or unparsable GID leaves a default-constructed TGUID.
  auto gid = map.GID >= 0 ? StringToGUID(q.Fields(map.GID).AsString()) : std::nullopt;
  e.GID = gid ? *gid : TGUID{};
}

// Made through NewItem so the entry carries the change callback; the static_cast relies on NewItem
// always making a TIBPackageIDXItem.
std::unique_ptr<TIBPackageIDXItem> TIBPackage::EntryFromRow(TIBSQL& q, TIBIDXItemLoadMap& map) {
  std::unique_ptr<TPackageIDXItem> made = NewItem();
  std::unique_ptr<TIBPackageIDXItem> e(static_cast<TIBPackageIDXItem*>(made.release()));
  LoadFromSQL(*e, q, map);  // fields are set directly: loading writes nothing back
  return e;
}

uint32_t TIBPackage::NewFileID() {
  auto q = NewQuery();
  q->SQL.Add("EXECUTE PROCEDURE GLOBAL_FILEID_GEN");
  q->ExecQuery();
  if (q->Eof()) throw Exception("GLOBAL_FILEID_GEN gave no row");
  int64_t id = q->Fields(0).AsInt64();
  if (id <= 0 || id > INT32_MAX) throw Exception("GLOBAL_FILEID_GEN gave " + std::to_string(id));
  return uint32_t(id);
}

// Opens an existing table, or creates it when createIfMissing is set, and then reads every row
// into Items.
int TIBPackage::Open(const std::string& name, bool createIfMissing) {
  if (Opened) return pkAlreadyOpen;
  // The name is a quoted identifier in every statement; one holding a quote cannot be one.
  if (name.empty() || name.find('"') != std::string::npos) return pkNotFound;
  if (!Database || !Transaction) return pkNotFound;
  // Every statement quotes the name, so upper-casing makes "pics" and "PICS" refer to the same
  // table.
  Name = AsciiUpperCase(name);
  int rc;
  if (IBTableExists(Name, *Database, *Transaction)) {
    rc = ReloadIndex();
  } else if (createIfMissing) {
    rc = CreateNew();
    if (rc != pkOK) return rc;
    rc = ReloadIndex();
  } else {
    return pkNotFound;
  }
  Opened = rc == pkOK;  // a package whose index failed to load is not left open
  return rc;
}

// An existing table is dropped and made again empty. The trigger numbers a row whose insert leaves
// FileID null; the writes here always give one.
int TIBPackage::CreateNew() {
  const std::string t = Name;
  // Only EIBError is swallowed, and only for statements marked mayFail.
  auto run = [&](std::initializer_list<std::string> lines, bool mayFail) {
    auto q = NewQuery();
    q->ParamCheck = false;
    for (const auto& l : lines) q->SQL.Add(l);
    try {
      q->ExecQuery();
    } catch (const EIBError&) {
      if (!mayFail) throw;
    }
  };
  return Guarded(pkCreateFailed, [&] {
    if (IBTableExists(Name, *Database, *Transaction)) {
      // DROP TABLE takes its indexes with it; a missing index must not block the re-creation.
      run({"DROP INDEX \"" + t + "_Name\""}, true);
      run({"DROP INDEX \"" + t + "_GID\""}, true);
      run({"DROP INDEX \"" + t + "_Folder\""}, true);
      run({"DROP TABLE \"" + t + "\""}, false);
      // A table of the same name can be made only once the drop is committed.
      Transaction->CommitRetaining();
    }
    run({"CREATE TABLE \"" + t + "\" (",
         "\"FileID\" INTEGER NOT NULL, \"DimW\" SMALLINT, \"DimH\" SMALLINT, \"BitDepth\" "
         "SMALLINT, \"Flags\" SMALLINT, \"FileSize\" INTEGER, \"FileType\" SMALLINT,",
         "\"SubType\" INTEGER, \"TransColour\" INTEGER, \"Transparent\" BOOL, \"Name\" "
         "VARCHAR(150), \"Caption\" VARCHAR(250), \"Folder\" VARCHAR(150), \"GID\" GUID,",
         "\"Data\" BLOB SUB_TYPE 0 SEGMENT SIZE 256, PRIMARY KEY (\"FileID\") );"},
        false);
    run({"CREATE TRIGGER \"GETNEXT" + t + "FILEIDGEN\" FOR \"" + t + "\"",
         "ACTIVE BEFORE INSERT POSITION 0 AS BEGIN", "IF (NEW.\"FileID\" IS NULL) THEN",
         "NEW.\"FileID\" = GEN_ID(GlobalFileIDGen, 1);", "END"},
        false);
    // A name can appear once per FileType, which the add and replace operations also check through
    // IndexOfName before writing.
    run({"CREATE UNIQUE INDEX \"" + t + "_Name\" ON \"" + t + "\"(\"Name\", \"FileType\")"}, false);
    run({"CREATE INDEX \"" + t + "_GID\" ON \"" + t + "\"(\"GID\")"}, false);
    // Serves the ListFolder query, which selects by FileType and Folder.
    run({"CREATE INDEX \"" + t + "_Folder\" ON \"" + t + "\"(\"FileType\", \"Folder\")"}, false);
    // Rows can go into the new table only once its definition is committed.
    if (!ManageTransaction) Transaction->CommitRetaining();
    return pkOK;
  });
}

// Rows are collected apart, so a failed read leaves Items as it was; the one map serves every row
// of the query.
int TIBPackage::ReadIndexRows() {
  TPackageItems rows;
  int rc = Guarded(pkReadFailed, [&] {
    auto q = NewQuery();
    q->SQL.Add("SELECT * FROM " + Table());
    q->ExecQuery();
    TIBIDXItemLoadMap map;
    for (; !q->Eof(); q->Next()) rows.push_back(EntryFromRow(*q, map));
    return pkOK;
  });
  if (rc == pkOK) Items = std::move(rows);
  return rc;
}

// Committing first lets the new transaction see rows that others have committed since. Items is
// emptied before the read, so a failed read leaves an empty index.
int TIBPackage::ReloadIndex() {
  if (ManageTransaction && Transaction && Transaction->Active()) {
    try {
      Transaction->Commit();  // read the rows fresh
    } catch (const std::exception&) {
      return pkReadFailed;
    }
  }
  Items.clear();
  return ReadIndexRows();
}

// Reads the whole blob into a memory stream. A row deleted since the index was read answers
// pkNoFileID, and a null blob gives an empty stream.
int TIBPackage::OpenDataStream(int index, std::unique_ptr<TStream>& stream) {
  const TPackageIDXItem* item = GetItem(index);
  if (!item) return pkNoFileID;
  const uint32_t fileID = item->FileID;
  std::string bytes;
  int rc = Guarded(pkReadFailed, [&] {
    auto q = NewQuery();
    q->SQL.Add("SELECT \"Data\" FROM " + Table() + " WHERE \"FileID\" = " + Decimal(fileID));
    q->ExecQuery();
    if (q->Eof()) return int(pkNoFileID);
    if (!q->Fields(0).IsNull()) bytes = IBReadBlob(*Database, *Transaction, q->Fields(0).AsQuad());
    return int(pkOK);
  });
  if (rc == pkOK) stream = std::make_unique<TMemoryStream>(std::move(bytes));
  return rc;
}

int TIBPackage::LoadGraphic(uint32_t fileID, TPicture& holder) {
  int i = IndexOfFileID(fileID);
  if (i < 0) return pkNoFileID;
  std::unique_ptr<TStream> stream;
  int rc = OpenDataStream(i, stream);
  if (rc != pkOK) return rc;
  TPackageIDXItem& e = *Items[size_t(i)];
  // The blob is what was read; its length stands for StoredSize in the plausibility checks.
  TPackageIDXItem view = e;
  // The plausibility checks take the blob length, capped at UINT32_MAX, in place of the StoredSize
  // recorded in the index.
  view.StoredSize = uint32_t(std::min<int64_t>(stream->Size(), UINT32_MAX));
  return ReadGraphic(*stream, view, holder);
}

// Null or empty content stores an empty blob with FileSize 0. The column limits are checked before
// anything is written. FileID 0 inserts a row under a new number; any other FileID updates that
// row. This path writes neither DimW, DimH, BitDepth, TransColour nor Transparent, and an update
// leaves FileType as it is.
int TIBPackage::WriteItemData(TStream* content, std::unique_ptr<TPackageIDXItem> entry,
                              TPackageIDXItem* supersedes) {
  std::string stored;
  uint32_t consumed = 0;
  try {
    if (content && content->Size() > 0) stored = CompressContent(*content, consumed);
  } catch (const EStreamError&) {
    return pkReadFailed;
  }
  entry->FileSize = consumed;
  entry->StoredSize = uint32_t(stored.size());
  entry->DataOffset = 0;
  // A Name of 151 characters, for example, answers pkWriteFailed without touching the database.
  if (!FitsColumns(*entry) || stored.size() > uint32_t(INT32_MAX)) return pkWriteFailed;
  TPackageIDXItem& e = *entry;
  int rc = Guarded(pkWriteFailed, [&] {
    uint64_t blob = IBWriteBlob(*Database, *Transaction, stored);
    auto q = NewQuery();
    if (e.FileID == 0) {
      e.FileID = NewFileID();
      q->SQL.Add("INSERT INTO " + Table() + " (\"FileID\", \"Flags\", \"FileSize\",");
      q->SQL.Add(
          "\"FileType\", \"SubType\", \"Name\", \"Caption\", \"Folder\", \"GID\", \"Data\")");
      q->SQL.Add("VALUES (:\"FileID\", :\"Flags\", :\"FileSize\",");
      q->SQL.Add(
          ":\"FileType\", :\"SubType\", :\"Name\", :\"Caption\", :\"Folder\", :\"GID\", "
          ":\"Data\")");
      q->ParamByName("FileID").SetAsInt64(e.FileID);
      q->ParamByName("FileType").SetAsInteger(e.FileType);
    } else {
      q->SQL.Add("UPDATE " + Table() +
                 " SET \"Flags\" = :\"Flags\", \"FileSize\" = :\"FileSize\",");
      q->SQL.Add(
          "\"SubType\" = :\"SubType\", \"Name\" = :\"Name\", \"Caption\" = :\"Caption\", "
          "\"Folder\" = :\"Folder\", \"GID\" = :\"GID\",");
      q->SQL.Add("\"Data\" = :\"Data\"");
      q->SQL.Add("WHERE \"FileID\" = " + Decimal(e.FileID));
    }
    q->ParamByName("SubType").SetAsInt64(e.SubType);
    q->ParamByName("Flags").SetAsInteger(e.Flags);
    q->ParamByName("FileSize").SetAsInt64(e.FileSize);
    q->ParamByName("Name").SetAsString(e.Name);
    q->ParamByName("Caption").SetAsString(e.Caption);
    q->ParamByName("Folder").SetAsString(PackageFolderOf(e.Name));
    q->ParamByName("GID").SetAsString(GUIDToString(e.GID));
    q->ParamByName("Data").SetAsQuad(blob);
    q->ExecQuery();
    return int(e.FileID);
  });
  // Every number NewFileID gives is at least 1, so 0 or less can only be a failure code.
  if (rc <= 0) return rc;
  // Only the base part is assigned, so supersedes keeps its own object, which callers may hold,
  // and its change callback.
  if (supersedes)
    static_cast<TPackageIDXItem&>(*supersedes) = static_cast<const TPackageIDXItem&>(e);
  else
    Items.push_back(std::move(entry));
  return rc;
}

// Encodes the picture and checks it against the columns before any transaction is opened, so an
// encoding failure changes nothing.
int TIBPackage::BuildGraphicData(const TGraphic& graphic, TPackageIDXItem& entry,
                                 std::string& stored) {
  int rc = EncodeGraphic(graphic, entry, stored);
  if (rc != pkOK) return rc;
  // A JPEG is recorded as 24-bit whatever depth the encoder reported.
  if (entry.SubType == gsJPEG) entry.BitDepth = 24;  // shown in colour, stored as colour
  entry.DataOffset = 0;
  if (!FitsColumns(entry) || stored.size() > uint32_t(INT32_MAX)) return pkWriteFailed;
  return pkOK;
}

// A nonzero fileID is used as given (with gid when one is passed); otherwise a new number and a
// new GID are drawn.
int TIBPackage::AddGraphicEx(const TGraphic& graphic, const std::string& name, uint32_t fileID,
                             const TGUID* gid, bool flag) {
  if (IndexOfName(name, ftGraphic) >= 0) return pkNameExists;
  auto entry = NewItem();
  TPackageIDXItem& e = *entry;
  e.Name = name;
  e.Caption = FileNamePart(name);
  e.Flags = flag ? 1 : 0;
  e.GID = fileID != 0 && gid ? *gid : NewGID();
  std::string stored;
  int rc = BuildGraphicData(graphic, e, stored);
  if (rc != pkOK) return rc;
  rc = Guarded(pkWriteFailed, [&] {
    e.FileID = fileID != 0 ? fileID : NewFileID();
    char numbers[160];
    // Eight numbers of at most 11 characters each, plus their separators, need about 104 bytes,
    // well within 160. An exception from the guarded readers becomes pkWriteFailed.
    std::snprintf(numbers, sizeof numbers, "%d, %d, %d, %d, %d, %d, %d, %d,", int(e.FileID),
                  int(e.GetWidth()), int(e.GetHeight()), int(e.GetBitDepth()), int(e.Flags),
                  int(e.FileType), int(e.SubType), int(e.GetTransColour()));
    auto q = NewQuery();
    q->SQL.Add("INSERT INTO " + Table() + " (");
    q->SQL.Add(
        "\"FileID\", \"DimW\", \"DimH\", \"BitDepth\", \"Flags\", \"FileType\", \"SubType\",");
    q->SQL.Add(
        "\"TransColour\", \"Transparent\", \"Name\", \"Caption\", \"Folder\", \"GID\", "
        "\"FileSize\", \"Data\") VALUES (");
    q->SQL.Add(numbers);
    // Written as 'T' or 'F', the same text LoadFromSQL tests for.
    q->SQL.Add(e.Transparent ? "'T', " : "'F', ");
    q->SQL.Add(Quoted(e.Name) + ", " + Quoted(e.Caption) + ", " + Quoted(PackageFolderOf(e.Name)) +
               ", '" + GUIDToString(e.GID) + "', :\"FileSize\", :\"Data\")");
    q->ParamByName("FileSize").SetAsInt64(e.FileSize);
    // The blob is written inside the transaction, so a rollback discards it with the row.
    q->ParamByName("Data").SetAsQuad(IBWriteBlob(*Database, *Transaction, stored));
    q->ExecQuery();
    return int(e.FileID);
  });
  if (rc > 0) Items.push_back(std::move(entry));  // a failed entry is freed, never listed
  return rc;
}

// A name already held by another FileID answers pkNameExists. The replacement keeps the FileID and
// GID of the old entry and is built apart from it.
int TIBPackage::ReplaceGraphic(const TGraphic& graphic, const std::string& name, uint32_t fileID,
                               bool flag) {
  int same = IndexOfName(name, ftGraphic);
  if (same >= 0 && Items[size_t(same)]->FileID != fileID) return pkNameExists;
  int i = IndexOfFileID(fileID);
  if (i < 0) return pkNoFileID;
  TPackageIDXItem* old = Items[size_t(i)].get();
  if (old->FileType != ftGraphic) return pkWrongFileType;
  auto entry = NewItem();
  TPackageIDXItem& e = *entry;
  e.FileID = fileID;
  e.GID = old->GID;
  e.Name = name;
  e.Caption = FileNamePart(name);
  e.Flags = flag ? 1 : 0;
  std::string stored;
  int rc = BuildGraphicData(graphic, e, stored);
  if (rc != pkOK) return rc;
  rc = Guarded(pkWriteFailed, [&] {
    auto q = NewQuery();
    q->SQL.Add("UPDATE " + Table() +
               " SET \"DimW\" = :\"DimW\", \"DimH\" = :\"DimH\", "
               "\"BitDepth\" = :\"BitDepth\", \"SubType\" = :\"SubType\",");
    q->SQL.Add(
        "\"Flags\" = :\"Flags\", \"TransColour\" = :\"TransColour\", \"Transparent\" = "
        ":\"Transparent\", \"Name\" = :\"Name\",");
    q->SQL.Add(
        "\"Caption\" = :\"Caption\", \"Folder\" = :\"Folder\", \"GID\" = :\"GID\", "
        "\"FileSize\" = :\"FileSize\", \"Data\" = :\"Data\"");
    q->SQL.Add("WHERE \"FileID\" = " + Decimal(fileID));
    q->ParamByName("DimW").SetAsInteger(e.DimW);
    q->ParamByName("DimH").SetAsInteger(e.DimH);
    q->ParamByName("BitDepth").SetAsInteger(e.BitDepth);
    q->ParamByName("Flags").SetAsInteger(e.Flags);
    q->ParamByName("SubType").SetAsInt64(e.SubType);
    // Cast to signed so a colour such as 0xFFFFFFFF fits the INTEGER column as -1, the reverse of
    // the cast in LoadFromSQL.
    q->ParamByName("TransColour").SetAsInt64(int32_t(e.TransColour));
    q->ParamByName("Transparent").SetAsString(e.Transparent ? "T" : "F");
    q->ParamByName("Name").SetAsString(e.Name);
    q->ParamByName("Caption").SetAsString(e.Caption);
    q->ParamByName("Folder").SetAsString(PackageFolderOf(e.Name));
    q->ParamByName("GID").SetAsString(GUIDToString(e.GID));
    q->ParamByName("FileSize").SetAsInt64(e.FileSize);
    q->ParamByName("Data").SetAsQuad(IBWriteBlob(*Database, *Transaction, stored));
    q->ExecQuery();
    return int(fileID);
  });
  // The entry object callers hold takes the new values only once the row has them.
  if (rc > 0) static_cast<TPackageIDXItem&>(*old) = static_cast<const TPackageIDXItem&>(e);
  return rc;
}

// The entry leaves Items only after the DELETE succeeds. In the sparse package, IndexOfFileID may
// load the row first.
int TIBPackage::DeleteFile(uint32_t fileID) {
  int i = IndexOfFileID(fileID);
  if (i < 0) return pkNoFileID;
  int rc = Guarded(pkWriteFailed, [&] {
    auto q = NewQuery();
    q->SQL.Add("DELETE FROM " + Table() + " WHERE \"FileID\" = " + Decimal(fileID));
    q->ExecQuery();
    return int(pkOK);
  });
  if (rc == pkOK) Items.erase(Items.begin() + i);
  return rc;
}

// Throwing makes Change put the field back. Only the fields the setters change are written, plus
// Folder, which follows from Name.
void TIBPackage::ItemChanged(TIBPackageIDXItem& e) {
  if (!FitsColumns(e)) throw Exception("package " + Name + ": entry values do not fit the table");
  int rc = Guarded(pkWriteFailed, [&] {
    auto q = NewQuery();
    q->SQL.Add("UPDATE " + Table() + " SET");
    q->SQL.Add(
        "\"Flags\" = :\"Flags\", \"TransColour\" = :\"TransColour\", \"Transparent\" = "
        ":\"Transparent\", \"Name\" = :\"Name\",");
    q->SQL.Add("\"Caption\" = :\"Caption\", \"Folder\" = :\"Folder\" WHERE \"FileID\" = " +
               Decimal(e.FileID));
    q->ParamByName("Flags").SetAsInteger(e.Flags);
    q->ParamByName("TransColour").SetAsInt64(int32_t(e.TransColour));
    q->ParamByName("Transparent").SetAsString(e.Transparent ? "T" : "F");
    q->ParamByName("Name").SetAsString(e.Name);
    q->ParamByName("Caption").SetAsString(e.Caption);
    q->ParamByName("Folder").SetAsString(PackageFolderOf(e.Name));
    q->ExecQuery();
    return int(pkOK);
  });
  if (rc != pkOK)
    throw Exception("package " + Name + ": entry " + std::to_string(e.FileID) +
                    " could not be updated");
}

// --- sparse ---

int TSparseIBPackage::ReloadIndex() {
  try {
    if (ManageTransaction && Transaction && Transaction->Active()) Transaction->Commit();
    if (ManageTransaction && Transaction) Transaction->StartTransaction();
  } catch (const std::exception&) {
    return pkResetFailed;
  }
  Items.clear();
  FolderCache.clear();
  FullyLoaded = false;
  return pkOK;
}

// After a full read, lookups and listings use Items alone.
int TSparseIBPackage::LoadAll() {
  int rc = TIBPackage::ReloadIndex();
  FullyLoaded = rc == pkOK;
  return rc;
}

// Answers -1 when every row is already loaded, since a miss in Items is then final. The lookup key
// is FileID when nonzero, else the GID when one is given, else the name. A row already in Items,
// such as one found earlier by another key, answers its existing index instead of being added
// twice.
int TSparseIBPackage::LoadOne(uint32_t fileID, const TGUID* gid, bool exact, int fileType,
                              const std::string& name) {
  if (FullyLoaded) return -1;
  std::unique_ptr<TIBPackageIDXItem> entry;
  int rc = Guarded(-1, [&] {
    auto q = NewQuery();
    q->SQL.Add("SELECT * FROM " + Table() + " WHERE");
    if (fileID != 0) {
      q->SQL.Add("\"FileID\" = " + Decimal(fileID));
    } else if (gid) {
      q->SQL.Add("\"GID\" = '" + GUIDToString(*gid) + "'");
    } else {
      // Case-blind: the server's UPPER on both sides, so that WIN1252 letters compare alike.
      q->SQL.Add(exact ? "\"Name\" = " + Quoted(name)
                       : "UPPER(\"Name\") = UPPER(" + Quoted(name) + ")");
      // The FileType filter applies only to lookups by name.
      if (fileType >= 0) q->SQL.Add("AND \"FileType\" = " + Decimal(fileType));
    }
    q->ExecQuery();
    if (q->Eof()) return -1;
    TIBIDXItemLoadMap map;
    entry = EntryFromRow(*q, map);
    return 0;
  });
  if (rc < 0 || !entry) return -1;
  int known = TPackageBase::IndexOfFileID(entry->FileID);
  if (known >= 0) return known;
  Items.push_back(std::move(entry));
  return Count() - 1;
}

// FileID 0 is never queried, since no stored row has it.
int TSparseIBPackage::IndexOfFileID(uint32_t fileID) {
  int i = TPackageBase::IndexOfFileID(fileID);
  if (i >= 0 || fileID == 0) return i;
  return LoadOne(fileID, nullptr, true, -1, "");
}

int TSparseIBPackage::IndexOfGID(const TGUID& gid) {
  int i = TPackageBase::IndexOfGID(gid);
  return i >= 0 ? i : LoadOne(0, &gid, true, -1, "");
}

int TSparseIBPackage::IndexOfName(const std::string& name, int fileType) {
  int i = TPackageBase::IndexOfName(name, fileType);
  return i >= 0 ? i : LoadOne(0, nullptr, true, fileType, name);
}

int TSparseIBPackage::IndexOfNameCI(const std::string& name, int fileType) {
  int i = TPackageBase::IndexOfNameCI(name, fileType);
  return i >= 0 ? i : LoadOne(0, nullptr, false, fileType, name);
}

std::string TSparseIBPackage::NameOfFileID(uint32_t fileID) {
  int i = IndexOfFileID(fileID);
  return i < 0 ? std::string() : Items[size_t(i)]->Name;
}

// Appends to list without clearing it. With loadRows, rows not yet in Items are kept there as
// well.
void TSparseIBPackage::ListFiles(TPackageList& list, int fileType, bool loadRows) {
  if (FullyLoaded) return TPackageBase::ListFiles(list, fileType, loadRows);
  GuardedOrThrow([&] {
    auto q = NewQuery();
    q->SQL.Add(loadRows ? "SELECT *" : "SELECT \"FileID\", \"Name\"");
    q->SQL.Add("FROM " + Table() + " WHERE \"FileType\" = " + Decimal(fileType));
    q->ExecQuery();
    TIBIDXItemLoadMap map;
    for (; !q->Eof(); q->Next()) {
      uint32_t id = uint32_t(q->FieldByName("FileID").AsInt64());
      list.push_back({q->FieldByName("Name").AsString(), id});
      if (loadRows && TPackageBase::IndexOfFileID(id) < 0) Items.push_back(EntryFromRow(*q, map));
    }
  });
}

void TSparseIBPackage::ListFolder(const std::string& folder, TPackageList& list, int fileType,
                                  bool loadRows) {
  // The cache is per folder and FileType, and holds a folder only once its rows are loaded:
  // the in-memory listing is complete only then.
  const std::string key = folder + '\x01' + std::to_string(fileType);
  // binary_search needs FolderCache sorted; the upper_bound insert below keeps it sorted.
  if (FullyLoaded || std::binary_search(FolderCache.begin(), FolderCache.end(), key))
    return TPackageBase::ListFolder(folder, list, fileType, loadRows);
  // The query compares without trailing backslashes: the folder "Maps\" queries Folder = 'Maps'.
  std::string column = folder;
  while (!column.empty() && column.back() == '\\') column.pop_back();
  GuardedOrThrow([&] {
    auto q = NewQuery();
    q->SQL.Add(loadRows ? "SELECT *" : "SELECT \"FileID\", \"Name\"");
    q->SQL.Add("FROM " + Table() + " WHERE \"FileType\" = " + Decimal(fileType));
    q->SQL.Add("AND \"Folder\" = " + Quoted(column));
    q->ExecQuery();
    TIBIDXItemLoadMap map;
    for (; !q->Eof(); q->Next()) {
      uint32_t id = uint32_t(q->FieldByName("FileID").AsInt64());
      std::string name = q->FieldByName("Name").AsString();
      // Listed names are relative to the folder: "Maps\a.bmp" is listed as "a.bmp". A row whose
      // name does not start with folder is not listed but is still loaded.
      if (name.compare(0, folder.size(), folder) == 0)
        list.push_back({name.substr(folder.size()), id});
      if (loadRows && TPackageBase::IndexOfFileID(id) < 0) Items.push_back(EntryFromRow(*q, map));
    }
  });
  // Only a listing that loaded its rows is cached, because only then does Items hold the whole
  // folder.
  if (loadRows)
    FolderCache.insert(std::upper_bound(FolderCache.begin(), FolderCache.end(), key), key);
}

// Unlike ListFiles, this clears list first; DISTINCT gives each folder once.
void TSparseIBPackage::ListFolders(std::vector<std::string>& list, int fileType) {
  if (FullyLoaded) return TPackageBase::ListFolders(list, fileType);
  list.clear();
  GuardedOrThrow([&] {
    auto q = NewQuery();
    q->SQL.Add("SELECT DISTINCT \"Folder\"");
    q->SQL.Add("FROM " + Table() + " WHERE \"FileType\" = " + Decimal(fileType));
    q->ExecQuery();
    for (; !q->Eof(); q->Next()) list.push_back(q->Fields(0).AsString());
  });
}
