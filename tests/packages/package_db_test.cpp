// Database packages and the resource pool on embedded databases the tests build with isql-fb.
#include "IBSQL.h"
#include "PackageFixtures.h"
#include "PackageUtils_ib.h"
#include "TestDatabase.h"

namespace {

struct TConnection {
  explicit TConnection(const std::string& path) {
    db.DatabaseName = path;
    db.Params.Add("user_name=SYSDBA");
    db.Params.Add("lc_ctype=WIN1252");
    db.Open();
    // The transaction is bound to the attachment but not started. A package attached with manage
    // set to true starts and commits it itself, while the sparse reader below starts it by hand.
    tr.SetDefaultDatabase(&db);
  }
  TIBDatabase db;
  TIBTransaction tr;
};

// Points a package at a connection's database and transaction. The manage flag decides whether the
// package starts and commits the transaction around each operation (true) or leaves that to the
// caller (false), as the Active() checks in the tests show.
template <class P>
void Attach(P& p, TConnection& c, bool manage) {
  p.Database = &c.db;
  p.Transaction = &c.tr;
  p.ManageTransaction = manage;
}

// Rows of a query on its own transaction, fields joined by spaces, rows by newlines (the
// embedded engine lets no second process in while the test holds the database).
std::string Rows(TIBDatabase& db, const std::string& sql) {
  // A separate transaction on the same attachment sees rows that a package has committed, and it
  // leaves the connection's own transaction as it was. For example, fields 1001 and [maps] give
  // the line "1001 [maps]\n", with no space before the first field.
  TIBTransaction t(&db);
  t.StartTransaction();
  TIBSQL q(&db, &t);
  q.SQL.Add(sql);
  q.ExecQuery();
  std::string out;
  for (; !q.Eof(); q.Next()) {
    for (int i = 0; i < q.FieldCount(); ++i) out += (i ? " " : "") + q.Fields(i).AsString();
    out += "\n";
  }
  t.Commit();
  return out;
}

// Same pattern as Rows, without reading a result: one statement on its own transaction, committed
// so that packages opened later see the change.
void Exec(TIBDatabase& db, const std::string& sql) {
  TIBTransaction t(&db);
  t.StartTransaction();
  TIBSQL q(&db, &t);
  q.SQL.Add(sql);
  q.ExecQuery();
  t.Commit();
}

// Statements the block runs.
template <class F>
int64_t Statements(F&& f) {
  // Works by the difference of a global counter, so every statement run by anything inside f is
  // counted, nested helper queries included.
  int64_t before = IBStatementsExecuted();
  f();
  return IBStatementsExecuted() - before;
}

}  // namespace

TEST(ResourcePool, WritePathAndSparseReading) {
  if (!TTestDatabase::HaveIsql()) GTEST_SKIP() << "isql-fb is absent";
  // The generator starts at 1000, so the first FileID handed out is 1001, which tells
  // generator-issued IDs apart from row positions.
  TTestDatabase bank("pool", "SET GENERATOR GlobalFileIDGen TO 1000;");
  TConnection writerConnection(bank.Path());
  TIBPackage writer;
  Attach(writer, writerConnection, true);
  ASSERT_EQ(writer.Open("RESOURCEPOOL", false), pkOK);
  EXPECT_EQ(writer.Count(), 0);

  TBitmap bmp8 = RawBitmap(Fixture("bmp8.raw"));
  ASSERT_EQ(writer.AddGraphic(bmp8, "maps\\europe.bmp", false), 1001)
      << "FileIDs come from the database's generator";
  ASSERT_EQ(writer.AddGraphic(JpegFixture("gray.jpg"), "photo.jpg", true), 1002);
  TMemoryStream passage(Fixture("doc1.rtf"));
  // The apostrophes in the name exercise quoting in the statement that inserts the row.
  ASSERT_EQ(writer.AddDocument(passage, "texts\\O'Brien's Nile.rtf", false, 0), 1003);
  // \xE9 is é in WIN1252, the client character set that TConnection sets, so the name and the
  // content each carry it as a single byte.
  TMemoryStream accented(std::string("{\\rtf1 caf\xE9}"));
  ASSERT_EQ(writer.AddDocument(accented, "texts\\Caf\xE9.rtf", false, 0), 1004);
  EXPECT_EQ(writer.GetItem(writer.IndexOfFileID(1002))->BitDepth, 24)
      << "a JPEG row always gets BitDepth 24";
  // The same name a second time is refused with pkNameExists, and no row is added.
  EXPECT_EQ(writer.AddDocument(passage, "texts\\O'Brien's Nile.rtf", false, 0), pkNameExists);
  EXPECT_EQ(writer.AddDocument(passage, std::string(151, 'n'), false, 0), pkWriteFailed)
      << "a name longer than the column is refused before the write";

  // Folder is wrapped in brackets so that an empty folder shows as [] instead of vanishing in the
  // space-joined output.
  std::string rows = Rows(writerConnection.db,
                          "SELECT \"FileID\", '[' || \"Folder\" || ']', \"Transparent\", \"GID\" "
                          "FROM RESOURCEPOOL ORDER BY 1");
  EXPECT_NE(rows.find("1001 [maps]"), std::string::npos) << rows;
  EXPECT_NE(rows.find("1002 []"), std::string::npos) << "no backslash, empty folder: " << rows;
  EXPECT_NE(rows.find("1003 [texts]"), std::string::npos) << rows;
  // The stored GID, in the text form GUIDToString gives, must match the GID held in the writer's
  // index.
  EXPECT_NE(rows.find(GUIDToString(writer.GetItem(0)->GID)), std::string::npos) << rows;

  // The printing client's reader: sparse, on a transaction it keeps itself.
  TConnection c(bank.Path());
  // The reader is attached with manage set to false below, so its transaction must be started here
  // and stays the caller's to end.
  c.tr.StartTransaction();
  TSparseIBPackage pool;
  Attach(pool, c, false);
  // A lower-case name is accepted, and Name comes back in upper case.
  ASSERT_EQ(pool.Open("resourcepool", false), pkOK);
  EXPECT_EQ(pool.Name, "RESOURCEPOOL");
  EXPECT_EQ(pool.Count(), 0) << "opening a sparse package loads no row";
  // A second Open on an open package returns pkAlreadyOpen instead of reopening.
  EXPECT_EQ(pool.Open("resourcepool", false), pkAlreadyOpen);

  TPicture pic;
  EXPECT_EQ(Statements([&] { EXPECT_EQ(pool.LoadGraphic(1001, pic), pkOK); }), 2)
      << "one one-row query and one stored-bytes query";
  ASSERT_TRUE(pic.Bitmap());
  EXPECT_EQ(pic.Bitmap()->Palette(), bmp8.Palette());
  // 40 bytes per scan line are compared: the 8-bit fixture is 40 pixels wide, as checked below, at
  // one byte per pixel.
  for (int y = 0; y < bmp8.Height(); ++y)
    ASSERT_EQ(0, std::memcmp(pic.Bitmap()->ScanLine(y), bmp8.ScanLine(y), 40));
  const TPackageIDXItem* e = pool.GetItem(pool.IndexOfFileID(1001));
  EXPECT_EQ(e->GetWidth(), 40);
  EXPECT_EQ(e->GetHeight(), 12);
  EXPECT_EQ(e->Caption, "europe.bmp");
  // The reader's size for the stored bytes agrees with what the writer recorded.
  EXPECT_EQ(e->StoredSize, writer.GetItem(writer.IndexOfFileID(1001))->StoredSize);
  // An entry already in memory is found with no statement.
  EXPECT_EQ(Statements([&] { EXPECT_GE(pool.IndexOfFileID(1001), 0); }), 0);
  // An unknown FileID costs one lookup query and returns pkNoFileID.
  EXPECT_EQ(Statements([&] { EXPECT_EQ(pool.LoadGraphic(4242, pic), pkNoFileID); }), 1);
  EXPECT_EQ(pool.Count(), 1) << "a missing row adds no entry";

  // The gray JPEG decodes to a picture 33 pixels wide.
  ASSERT_EQ(pool.LoadGraphic(1002, pic), pkOK);
  EXPECT_EQ(pic.Width(), 33);
  TMemoryStream doc;
  // Document bytes come back exactly as they were written.
  ASSERT_EQ(pool.ExtractDocument(1003, doc), pkOK);
  EXPECT_EQ(doc.Data(), Fixture("doc1.rtf"));

  // Names: quotes are doubled in the statement; case-blind search in WIN1252 on both sides.
  EXPECT_EQ(pool.IndexOfName("texts\\O'Brien's Nile.rtf", ftDocument), pool.IndexOfFileID(1003));
  EXPECT_EQ(Statements([&] {
              EXPECT_EQ(pool.IndexOfNameCI("TEXTS\\O'BRIEN'S NILE.RTF", ftDocument),
                        pool.IndexOfFileID(1003));
            }),
            0)
      << "an entry already loaded is found without a query";
  // Row 1004 has not been touched by this reader, so the match of É (\xC9) against the stored é is
  // made by the query.
  int cafe = pool.IndexOfNameCI("texts\\CAF\xC9.RTF", ftDocument);
  ASSERT_GE(cafe, 0) << "server UPPER and our upper case agree on é";
  EXPECT_EQ(pool.GetItem(cafe)->FileID, 1004u);
  // IndexOfName matches case-sensitively, so the lower-case form finds nothing and gives -1.
  EXPECT_EQ(pool.IndexOfName("texts\\o'brien's nile.rtf", ftDocument), -1);
  EXPECT_EQ(pool.NameOfFileID(1002), "photo.jpg");
  // A GID lookup lands on the same index position as the FileID lookup.
  EXPECT_EQ(pool.IndexOfGID(writer.GetItem(writer.IndexOfFileID(1002))->GID),
            pool.IndexOfFileID(1002));

  // Lists from the table.
  std::vector<std::string> folders;
  // Only folders of the given type are listed: "maps" holds graphics, so documents give just
  // "texts".
  pool.ListFolders(folders, ftDocument);
  EXPECT_EQ(folders, std::vector<std::string>{"texts"});
  TPackageList list;
  // The folder name ends in a backslash. The last argument, false, lists the folder without
  // loading its rows into the index, so the repeat below still costs a query.
  pool.ListFolder("texts\\", list, ftDocument, false);
  EXPECT_EQ(list.size(), 2u);
  TPackageList again;
  EXPECT_EQ(Statements([&] { pool.ListFolder("texts\\", again, ftDocument, false); }), 1)
      << "a folder listed without loading its rows is not served from memory";
  EXPECT_EQ(again.size(), 2u);
  TPackageList files;
  // Both graphics are listed, 1001 in maps and 1002 with an empty folder.
  pool.ListFiles(files, ftGraphic, true);
  EXPECT_EQ(files.size(), 2u);

  std::array<TColor, 256> palette{};
  // GetPalette fills the 256 entries from the 8-bit picture's stored palette.
  ASSERT_TRUE(pool.GetPalette(1001, palette));
  EXPECT_EQ(std::vector<TColor>(palette.begin(), palette.end()), bmp8.Palette());
  TPackageList loaded, cached;
  // With true, the folder's rows are loaded, so listing it again is served from memory.
  pool.ListFolder("maps\\", loaded, ftGraphic, true);
  EXPECT_EQ(Statements([&] { pool.ListFolder("maps\\", cached, ftGraphic, true); }), 0)
      << "a folder whose rows were loaded is listed from memory";
  ASSERT_EQ(cached.size(), 1u);
  EXPECT_EQ(cached[0].Name, "europe.bmp");
  EXPECT_TRUE(c.tr.Active()) << "the caller's transaction is left to the caller";

  // After LoadAll no lookup makes a query.
  ASSERT_EQ(pool.LoadAll(), pkOK);
  // LoadAll sets FullyLoaded once all four rows are in the index.
  EXPECT_TRUE(pool.FullyLoaded);
  EXPECT_EQ(pool.Count(), 4);
  EXPECT_EQ(Statements([&] {
              EXPECT_GE(pool.IndexOfFileID(1004), 0);
              // A missing FileID is answered without a query because a fully loaded index is
              // complete.
              EXPECT_EQ(pool.IndexOfFileID(999), -1);
              EXPECT_EQ(pool.IndexOfName("nothing", -1), -1);
            }),
            0);
}

TEST(DatabasePackage, CreateChangeReplaceDeleteAndDamagedRows) {
  if (!TTestDatabase::HaveIsql()) GTEST_SKIP() << "isql-fb is absent";
  TTestDatabase bank("pack");
  TConnection c(bank.Path());
  TIBPackage p;
  Attach(p, c, true);
  std::vector<bool> busy;
  // Records each busy flag so that every operation can be checked for a true before it and a false
  // after it.
  p.OnBusy = [&](bool b) { busy.push_back(b); };
  // IBTableExists counts only user tables: system tables and views both give false.
  EXPECT_FALSE(IBTableExists("RDB$RELATIONS", c.db, c.tr)) << "system tables do not count";
  Exec(c.db, "CREATE VIEW POOLVIEW AS SELECT * FROM RESOURCEPOOL");
  EXPECT_FALSE(IBTableExists("POOLVIEW", c.db, c.tr)) << "views do not count";
  EXPECT_TRUE(IBTableExists("RESOURCEPOOL", c.db, c.tr));
  // The quote in the name must not break the lookup, and a table that does not exist gives false.
  EXPECT_FALSE(IBTableExists("O'NO", c.db, c.tr));
  // The lookups ran on c.tr; committing it leaves the transaction inactive for the managed
  // package.
  c.tr.Commit();
  // Without the create flag, a missing package gives pkNotFound and the package stays closed.
  EXPECT_EQ(p.Open("mypack", false), pkNotFound);
  EXPECT_FALSE(p.Opened);
  ASSERT_EQ(p.Open("mypack", true), pkOK);
  std::string objects =
      Rows(c.db,
           "SELECT TRIM(RDB$TRIGGER_NAME) FROM RDB$TRIGGERS WHERE RDB$RELATION_NAME = 'MYPACK'") +
      Rows(c.db, "SELECT TRIM(RDB$INDEX_NAME) FROM RDB$INDICES WHERE RDB$RELATION_NAME = 'MYPACK'");
  // With create set, the table comes with a FileID trigger and mixed-case indexes, which appear in
  // RDB$INDICES exactly as named.
  for (const char* name : {"GETNEXTMYPACKFILEIDGEN", "MYPACK_Name", "MYPACK_GID", "MYPACK_Folder"})
    EXPECT_NE(objects.find(name), std::string::npos) << name << " in " << objects;

  TMemoryStream v1("first"), v2("second version"), s("sound bytes");
  busy.clear();
  int doc = p.AddDocument(v1, "a\\doc.rtf", false, 0);
  ASSERT_GT(doc, 0);
  EXPECT_EQ(busy, (std::vector<bool>{true, false})) << "busy before and after the operation";
  EXPECT_FALSE(c.tr.Active()) << "a managed transaction is committed after each operation";
  int snd = p.AddSound(s, "ding.wav", false);
  ASSERT_GT(snd, 0);
  int pic = p.AddGraphic(RawBitmap(Fixture("bmp24.raw")), "pic.bmp", false);
  ASSERT_GT(pic, 0);
  // A metafile graphic makes the fourth row of the package.
  ASSERT_GT(p.AddGraphic(MetafileFixture("frame.emf"), "other.emf", false), 0);

  // UpdateDocument replaces a document's bytes under the same FileID.
  EXPECT_EQ(p.UpdateDocument(uint32_t(doc), v2), pkOK);
  TMemoryStream out;
  ASSERT_EQ(p.ExtractDocument(uint32_t(doc), out), pkOK);
  EXPECT_EQ(out.Data(), "second version");

  TGUID gid = p.GetItem(p.IndexOfFileID(uint32_t(pic)))->GID;
  // Replacing under a name that another row already uses is refused with pkNameExists.
  EXPECT_EQ(p.ReplaceGraphic(RawBitmap(Fixture("bmp8.raw")), "other.emf", uint32_t(pic), false),
            pkNameExists);
  // A replace under a new name returns the same FileID. The entry keeps its GID and takes its
  // BitDepth and Caption from the new picture and name, the caption being the part after the last
  // backslash.
  EXPECT_EQ(p.ReplaceGraphic(RawBitmap(Fixture("bmp8.raw")), "maps\\pic8.bmp", uint32_t(pic), true),
            pic);
  const TPackageIDXItem* e = p.GetItem(p.IndexOfFileID(uint32_t(pic)));
  EXPECT_EQ(e->GID, gid);
  EXPECT_EQ(e->BitDepth, 8);
  EXPECT_EQ(e->Caption, "pic8.bmp");
  TPicture picture;
  ASSERT_EQ(p.LoadGraphic(uint32_t(pic), picture), pkOK);
  EXPECT_EQ(picture.Width(), 40);

  // A setter writes the entry's properties to its row.
  p.GetItem(p.IndexOfFileID(uint32_t(snd)))->SetCaption("Ding!");
  // The setter has already written the row, and Rows reads it on a separate transaction.
  EXPECT_EQ(Rows(c.db, "SELECT \"Caption\" FROM MYPACK WHERE \"FileID\" = " + std::to_string(snd)),
            "Ding!\n");
  TPackageIDXItem* pe = p.GetItem(p.IndexOfFileID(uint32_t(pic)));
  // 200 characters overflow the column, so the setter throws and Name keeps its old value.
  EXPECT_THROW(pe->SetName(std::string(200, 'x')), Exception) << "longer than the column";
  EXPECT_EQ(pe->Name, "maps\\pic8.bmp") << "a change the row did not take is undone";

  // Reloading reads the rows and writes none back.
  int64_t before = IBStatementsExecuted();
  // Reloading costs exactly one statement: the rows are selected, and no update is issued.
  ASSERT_EQ(p.ReloadIndex(), pkOK);
  EXPECT_EQ(IBStatementsExecuted() - before, 1);
  EXPECT_EQ(p.Count(), 4);
  EXPECT_EQ(p.GetItem(p.IndexOfFileID(uint32_t(snd)))->Caption, "Ding!");

  ASSERT_EQ(p.DeleteFile(uint32_t(snd)), pkOK);
  EXPECT_EQ(p.IndexOfFileID(uint32_t(snd)), -1);
  // A second delete of the same FileID gives pkNoFileID.
  EXPECT_EQ(p.DeleteFile(uint32_t(snd)), pkNoFileID);
  // Pack is refused on a database package with pkNotEditable.
  EXPECT_EQ(p.Pack(), pkNotEditable);

  // Damaged rows: a picture whose size does not match its data, a FileType beyond 3.
  Exec(c.db, "UPDATE MYPACK SET \"FileSize\" = 7 WHERE \"FileID\" = " + std::to_string(pic));
  TIBPackage q;
  Attach(q, c, true);
  ASSERT_EQ(q.Open("MYPACK", false), pkOK);
  EXPECT_EQ(q.LoadGraphic(uint32_t(pic), picture), pkDecodeFailed);
  Exec(c.db, "UPDATE MYPACK SET \"FileType\" = 9 WHERE \"FileID\" = " + std::to_string(doc));
  TIBPackage r;
  Attach(r, c, true);
  // A full open fails on the single bad FileType with pkReadFailed and leaves the package closed.
  EXPECT_EQ(r.Open("MYPACK", false), pkReadFailed);
  EXPECT_FALSE(r.Opened);
  TSparseIBPackage sparse;
  Attach(sparse, c, true);
  // The sparse open loads no rows, so it succeeds; the damaged row is then skipped when looked up,
  // while the picture row still loads.
  ASSERT_EQ(sparse.Open("MYPACK", false), pkOK);
  EXPECT_EQ(sparse.IndexOfFileID(uint32_t(doc)), -1) << "a damaged row is not loaded";
  EXPECT_GE(sparse.IndexOfFileID(uint32_t(pic)), 0);

  // Creating an existing package drops and re-makes its table, empty (on a connection that is
  // the table's only user: a drop waits for no one).
  c.db.Close();
  TConnection c2(bank.Path());
  TIBPackage fresh;
  Attach(fresh, c2, true);
  fresh.Name = "MYPACK";
  // CreateNew on an existing name drops and rebuilds the table: it comes back empty, with exactly
  // three MYPACK_ indexes.
  ASSERT_EQ(fresh.CreateNew(), pkOK);
  EXPECT_EQ(Rows(c2.db, "SELECT COUNT(*) FROM MYPACK"), "0\n");
  EXPECT_EQ(Rows(c2.db,
                 "SELECT COUNT(*) FROM RDB$INDICES WHERE RDB$RELATION_NAME = 'MYPACK' AND "
                 "RDB$INDEX_NAME STARTING WITH 'MYPACK_'"),
            "3\n");
}

TEST(ResourcePool, StoredTransColourAboveAColourHidesNeitherPictureNorPool) {
  if (!TTestDatabase::HaveIsql()) GTEST_SKIP() << "isql-fb is absent";
  // The generator starts at 0, so the two graphics get FileIDs 1 and 2.
  TTestDatabase bank("transcolour", "SET GENERATOR GlobalFileIDGen TO 0;");
  TConnection c(bank.Path());
  {
    // The writer is scoped, so it is gone before the raw updates below.
    TIBPackage writer;
    Attach(writer, c, true);
    ASSERT_EQ(writer.Open("RESOURCEPOOL", false), pkOK);
    ASSERT_EQ(writer.AddGraphic(RawBitmap(Fixture("bmp24.raw")), "a.bmp", false), 1);
    ASSERT_EQ(writer.AddGraphic(RawBitmap(Fixture("bmp24.raw")), "b.bmp", false), 2);
  }
  // Values other programs may have stored in the INTEGER column: above 0xFFFFFF, negative.
  Exec(c.db,
       "UPDATE RESOURCEPOOL SET \"Transparent\" = 'T', \"TransColour\" = 16777216 WHERE "
       "\"FileID\" = 1");
  Exec(c.db,
       "UPDATE RESOURCEPOOL SET \"Transparent\" = 'T', \"TransColour\" = -1 WHERE \"FileID\" = 2");
  const TBitmap drawn = RawBitmap(Fixture("bmp24.raw"));
  // Each row pairs a FileID with the unsigned value expected in TransColour: 16777216 is
  // 0x1000000, and -1 read as a 32-bit unsigned value is 0xFFFFFFFF.
  struct Row {
    uint32_t fileID, stored;
  } rows[] = {{1, 0x1000000u}, {2, 0xFFFFFFFFu}};

  TIBPackage whole;
  Attach(whole, c, true);
  // A full open must accept rows whose colour lies outside the 24-bit range.
  ASSERT_EQ(whole.Open("RESOURCEPOOL", false), pkOK) << "the pool was refused";
  ASSERT_EQ(whole.Count(), 2);
  TSparseIBPackage sparse;
  Attach(sparse, c, true);
  ASSERT_EQ(sparse.Open("RESOURCEPOOL", false), pkOK);
  // The same checks run on both kinds of package through the base class.
  for (TPackageBase* p : {static_cast<TPackageBase*>(&whole), static_cast<TPackageBase*>(&sparse)})
    for (const Row& row : rows) {
      SCOPED_TRACE(row.fileID);
      TPicture pic;
      ASSERT_EQ(p->LoadGraphic(row.fileID, pic), pkOK);
      // TransColour holds the stored integer bit for bit rather than clamped.
      EXPECT_EQ(p->GetItem(p->IndexOfFileID(row.fileID))->TransColour, row.stored);
      ASSERT_TRUE(pic.Bitmap());
      EXPECT_FALSE(pic.Bitmap()->Transparent) << "no colour may make pixels transparent";
      // Three bytes per pixel of the 24-bit fixture are compared over the first scan line.
      EXPECT_EQ(0, std::memcmp(pic.Bitmap()->ScanLine(0), drawn.ScanLine(0), 3 * drawn.Width()));
    }
  // A change of another property writes the stored value back as it was read.
  whole.GetItem(whole.IndexOfFileID(2))->SetCaption("b");
  // After the caption setter rewrites row 2, TransColour still reads -1, so the unsigned value in
  // memory went back as the same signed integer.
  EXPECT_EQ(Rows(c.db, "SELECT \"TransColour\" FROM RESOURCEPOOL WHERE \"FileID\" = 2"), "-1\n");
}
