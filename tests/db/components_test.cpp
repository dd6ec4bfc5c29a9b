// The database components against real databases made by isql-fb with the embedded engine.
#include <gtest/gtest.h>

#include <string>

#include "ClientLibrary.h"
#include "IBBlob.h"
#include "IBDatabase.h"
#include "IBSQL.h"
#include "TestDatabase.h"

namespace {

// A connection and a transaction on a fresh database.
struct TConnection {
  // Opens the connection before binding it as the transaction's default database and starting the
  // transaction, so each test gets one active transaction ready for statements.
  explicit TConnection(const std::string& path, const std::string& charset = "WIN1252") {
    db.DatabaseName = path;
    db.Params.Add("user_name=SYSDBA");
    db.Params.Add("lc_ctype=" + charset);
    db.Open();
    tr.SetDefaultDatabase(&db);
    tr.StartTransaction();
  }
  TIBDatabase db;
  TIBTransaction tr;
};

// Runs one select and returns the first row's column 0 as text.
std::string FirstString(TConnection& c, const std::string& sql) {
  TIBSQL q(&c.db, &c.tr);
  q.SQL.Add(sql);
  q.ExecQuery();
  // An empty result gives the marker "<no row>" instead of reading field 0.
  return q.Eof() ? "<no row>" : q.Fields(0).AsString();
}

// Row 1 fills every column with values whose text forms the type test checks by hand. Row 2 sets
// only the NOT NULL Id, leaving every other column NULL for the null test.
const char* kTypes = R"(
CREATE TABLE T (
  "Id" INTEGER NOT NULL,
  "S" SMALLINT, "I" INTEGER, "B" BIGINT, "N2" NUMERIC(9,2), "N4" NUMERIC(18,4),
  "D" DOUBLE PRECISION, "F" FLOAT, "C" CHAR(5), "V" VARCHAR(20), "Dt" DATE, "Ts" TIMESTAMP,
  "Bo" BOOLEAN, "Tx" BLOB SUB_TYPE 1, "Bin" BLOB SUB_TYPE 0);
INSERT INTO T VALUES (1, -123, 2147483647, 9000000000, 12.35, -0.0005, 2.5, 0.25, 'ab', 'xyz ',
  '2024-02-29', '2024-02-29 13:45:07', TRUE, 'blob text', NULL);
INSERT INTO T ("Id") VALUES (2);
)";

}  // namespace

TEST(IBComponents, EachColumnTypeThroughEachGetter) {
  TTestDatabase bank("types", kTypes, false);
  TConnection c(bank.Path());
  TIBSQL q(&c.db, &c.tr);
  q.SQL.Add("SELECT * FROM T WHERE \"Id\" = 1");
  q.ExecQuery();
  ASSERT_FALSE(q.Eof());
  struct Case {
    const char* column;
    const char* text;
    double number;
  };
  // Text forms and numeric values worked out by hand from the INSERT above.
  const Case cases[] = {
      {"S", "-123", -123},
      {"I", "2147483647", 2147483647},
      {"B", "9000000000", 9e9},
      {"N2", "12.35", 12.35},
      {"N4", "-0.0005", -0.0005},
      {"D", "2.5", 2.5},
      {"F", "0.25", 0.25},
      {"C", "ab   ", 0},
      {"V", "xyz ", 0},
      {"Dt", "2024-02-29", 0},
      {"Ts", "2024-02-29 13:45:07", 0},
      {"Bo", "true", 1},
      {"Tx", "blob text", 0},
  };
  // A number of 0 marks a column whose numeric reading goes unchecked, so only the non-zero cases
  // call AsDouble.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.column);
    const TIBField f = q.FieldByName(k.column);
    EXPECT_FALSE(f.IsNull());
    // CHAR(5) comes back padded to five characters, while VARCHAR keeps its stored trailing space.
    EXPECT_EQ(f.AsString(), k.text);
    if (k.number != 0) {
      EXPECT_DOUBLE_EQ(f.AsDouble(), k.number);
    }
  }
  // Integer getters round scaled values and refuse what does not fit or is not a number.
  EXPECT_EQ(q.FieldByName("S").AsInteger(), -123);
  EXPECT_EQ(q.FieldByName("I").AsInteger(), 2147483647);
  EXPECT_EQ(q.FieldByName("B").AsInt64(), 9000000000LL);
  // 9000000000 exceeds the int32 range, so AsInteger refuses it while AsInt64 returns it.
  EXPECT_THROW(q.FieldByName("B").AsInteger(), EIBClientError);
  EXPECT_EQ(q.FieldByName("N2").AsInteger(), 12);
  EXPECT_EQ(q.FieldByName("D").AsInteger(), 3);  // 2.5 rounds away from zero
  EXPECT_EQ(q.FieldByName("Bo").AsInteger(), 1);
  // Text that is not a number throws. AsQuad takes only blob ids: the INTEGER column throws, while
  // the text blob gives a non-zero id.
  EXPECT_THROW(q.FieldByName("V").AsInteger(), EIBClientError);
  EXPECT_THROW(q.FieldByName("I").AsQuad(), EIBClientError);
  EXPECT_NE(q.FieldByName("Tx").AsQuad(), 0u);
  // Fields by index follow the select list; names match without regard to case.
  EXPECT_EQ(q.Fields(1).Name(), "S");
  EXPECT_EQ(q.FieldByName("tx").AsString(), "blob text");
  EXPECT_THROW(q.FieldByName("Missing"), EIBClientError);
  // A missing name and an index past the field count both raise EIBClientError.
  EXPECT_THROW(q.Fields(99), EIBClientError);
  // The WHERE clause matched a single row, so one Next reaches the end.
  q.Next();
  EXPECT_TRUE(q.Eof());
}

TEST(IBComponents, NullColumnsReadAsNeutralValues) {
  TTestDatabase bank("nulls", kTypes, false);
  TConnection c(bank.Path());
  TIBSQL q(&c.db, &c.tr);
  q.SQL.Add("SELECT * FROM T WHERE \"Id\" = 2");
  q.ExecQuery();
  ASSERT_FALSE(q.Eof());
  // Starting at 1 skips Id, the only column the INSERT set and the only one declared NOT NULL.
  for (int i = 1; i < q.FieldCount(); ++i) {
    const TIBField f = q.Fields(i);
    SCOPED_TRACE(f.Name());
    EXPECT_TRUE(f.IsNull());
    // A NULL reads as 0 through AsInteger and AsQuad and as the empty string through AsString,
    // without throwing.
    EXPECT_EQ(f.AsInteger(), 0);
    EXPECT_EQ(f.AsString(), "");
    EXPECT_EQ(f.AsQuad(), 0u);
  }
  EXPECT_FALSE(q.Fields(0).IsNull());
}

TEST(IBComponents, LargeBlobRoundTripsThroughParameterAndStream) {
  TTestDatabase bank("blob", "CREATE TABLE B (\"Id\" INTEGER, \"Data\" BLOB SUB_TYPE 0);", false);
  std::string content;
  // 70000 bytes cover two full 32 KiB segments and part of a third. The i / 251 term keeps the
  // pattern from repeating every 256 bytes.
  for (int i = 0; i < 70000; ++i) content += char((i * 7 + i / 251) & 0xFF);
  uint64_t id = 0;
  {
    TConnection c(bank.Path());
    TIBBlobStream out(&c.db, &c.tr, TBlobStreamMode::bmWrite);
    out.WriteBytes(content);
    out.Finalize();
    TIBSQL q(&c.db, &c.tr);
    q.SQL.Add("INSERT INTO B (\"Id\", \"Data\") VALUES (1, :\"Data\")");
    q.ParamByName("Data").SetAsQuad(out.BlobID());
    q.ExecQuery();
    q.SQL.Clear();
    // A string value goes straight into a blob parameter, and the lookup finds the unquoted :Data
    // under the name DATA.
    q.SQL.Add("INSERT INTO B (\"Id\", \"Data\") VALUES (2, :Data)");
    q.ParamByName("DATA").SetAsString(content.substr(0, 100));  // text into a blob parameter
    q.ExecQuery();
    c.tr.Commit();
  }
  // isql-fb sees the stored length and bytes at the edges of the 32 KiB segments.
  const std::string out = bank.Isql(
      "SELECT OCTET_LENGTH(\"Data\"), ASCII_VAL(SUBSTRING(\"Data\" FROM 32769 FOR 1)), "
      "ASCII_VAL(SUBSTRING(\"Data\" FROM 70000 FOR 1)) FROM B WHERE \"Id\" = 1;");
  // SQL SUBSTRING counts from 1, so position 32769 is content[32768], the first byte of the second
  // 32 KiB segment. The check only looks for that byte's decimal value anywhere in the output.
  EXPECT_NE(out.find("70000"), std::string::npos) << out;
  EXPECT_NE(out.find(std::to_string((unsigned char)content[32768])), std::string::npos) << out;
  TConnection c(bank.Path());
  TIBSQL q(&c.db, &c.tr);
  q.SQL.Add("SELECT \"Data\" FROM B ORDER BY \"Id\"");
  q.ExecQuery();
  // ORDER BY Id puts the 70000-byte blob first and the 100-byte text second.
  id = q.Fields(0).AsQuad();
  EXPECT_EQ(IBBlobSize(c.db, c.tr, id), 70000);
  TIBBlobStream in(&c.db, &c.tr, TBlobStreamMode::bmRead);
  in.SetBlobID(id);
  EXPECT_EQ(in.Size(), 70000);
  EXPECT_TRUE(in.ReadAll() == content);
  q.Next();
  EXPECT_TRUE(q.Fields(0).AsString() == content.substr(0, 100));
}

// A blob is read whole and no further, whatever its length against the client's segment and
// read sizes: ours written in 32 KiB segments, and the engine's own made by SQL.
TEST(IBComponents, BlobsOfEveryLengthReadWhole) {
  TTestDatabase bank("blobsizes", "CREATE TABLE B (\"Id\" INTEGER, \"Data\" BLOB SUB_TYPE 0);",
                     false);
  // The sizes sit at 0, at 1, and on either side of 32 KiB and 64 KiB, plus one spanning seven
  // segments. Reads therefore end exactly on, just before and just after segment boundaries.
  const size_t sizes[] = {0, 1, 255, 32767, 32768, 32769, 65535, 65536, 65537, 200003};
  auto bytes = [](size_t n, int seed) {
    std::string s(n, '\0');
    // The seed, which is the case index, makes each blob's bytes differ, so a read that returns
    // another row's blob fails.
    for (size_t i = 0; i < n; ++i) s[i] = char((i * 31 + i / 7 + size_t(seed)) & 0xFF);
    return s;
  };
  TConnection c(bank.Path());
  TIBSQL insert(&c.db, &c.tr);
  insert.SQL.Add("INSERT INTO B VALUES (:Id, :Data)");
  for (size_t k = 0; k < std::size(sizes); ++k) {
    insert.ParamByName("Id").SetAsInteger(int32_t(k));
    insert.ParamByName("Data").SetAsQuad(IBWriteBlob(c.db, c.tr, bytes(sizes[k], int(k))));
    insert.ExecQuery();
  }
  // The engine's own blobs: each of them with four bytes more.
  TIBSQL made(&c.db, &c.tr);
  // Each copy gets Id + 100 and four extra bytes, so the read loop recovers the size index as Id %
  // 100 and expects 20 rows in all.
  made.SQL.Add("INSERT INTO B SELECT \"Id\" + 100, \"Data\" || 'tail' FROM B");
  made.ExecQuery();
  c.tr.Commit();
  c.tr.StartTransaction();
  TIBSQL q(&c.db, &c.tr);
  q.SQL.Add("SELECT \"Id\", \"Data\", OCTET_LENGTH(\"Data\") FROM B ORDER BY \"Id\"");
  int rows = 0;
  for (q.ExecQuery(); !q.Eof(); q.Next(), ++rows) {
    const int id = q.Fields(0).AsInteger();
    const size_t k = size_t(id % 100);
    // For example, row 103 has k = 3 and holds 32767 seeded bytes plus "tail", 32771 bytes in all.
    const std::string expected = bytes(sizes[k], int(k)) + (id >= 100 ? "tail" : "");
    SCOPED_TRACE("row " + std::to_string(id) + ", " + std::to_string(expected.size()) + " bytes");
    // The same expected length and bytes are checked three ways: the engine's OCTET_LENGTH,
    // IBReadBlob, and a read stream's Size and ReadAll.
    EXPECT_EQ(q.Fields(2).AsInt64(), int64_t(expected.size()));
    EXPECT_TRUE(IBReadBlob(c.db, c.tr, q.Fields(1).AsQuad()) == expected);
    TIBBlobStream stream(&c.db, &c.tr, TBlobStreamMode::bmRead);
    stream.SetBlobID(q.Fields(1).AsQuad());
    EXPECT_EQ(stream.Size(), int64_t(expected.size()));
    EXPECT_TRUE(stream.ReadAll() == expected);
  }
  EXPECT_EQ(rows, int(2 * std::size(sizes)));
}

TEST(IBComponents, UserTextNeverChangesTheStatement) {
  TTestDatabase bank("quote",
                     "CREATE TABLE P (\"Name\" VARCHAR(40));"
                     "INSERT INTO P VALUES ('O''Brien'); INSERT INTO P VALUES ('Smith');",
                     false);
  TConnection c(bank.Path());
  struct Case {
    const char* name;
    const char* typed;
    int rows;
  };
  // Each text runs once spliced in as a quoted literal and once bound as a parameter, and both
  // must count the same rows. "' OR '1'='1" finds none because it stays one literal value.
  const Case cases[] = {
      {"apostrophe", "O'Brien", 1},
      {"injection", "' OR '1'='1", 0},
      {"comment", "x' --", 0},
      {"plain", "Smith", 1},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // QuotedSQLString wraps the text in apostrophes and doubles the ones inside, so "O'Brien"
    // becomes 'O''Brien'.
    EXPECT_EQ(QuotedSQLString(k.typed).front(), '\'');
    for (int viaParameter = 0; viaParameter < 2; ++viaParameter) {
      TIBSQL q(&c.db, &c.tr);
      q.SQL.Add("SELECT COUNT(*) FROM P");
      if (viaParameter) {
        q.SQL.Add("WHERE \"Name\" = :Name");
        q.ParamByName("Name").SetAsString(k.typed);
      } else {
        q.SQL.Add("WHERE \"Name\" = " + QuotedSQLString(k.typed));
      }
      q.ExecQuery();
      EXPECT_EQ(q.Fields(0).AsInteger(), k.rows);
    }
  }
  EXPECT_EQ(QuotedSQLString("O'Brien"), "'O''Brien'");
  EXPECT_EQ(QuotedSQLString(""), "''");
}

TEST(IBComponents, Win1252TextRoundTripsAndIsStoredAsThoseCharacters) {
  TTestDatabase bank("win1252", "CREATE TABLE W (\"Id\" INTEGER, \"V\" VARCHAR(20));", false);
  // The text is eight characters: c, a, f, é, space, €, space and 5. Each is one byte in WIN1252,
  // which CHAR_LENGTH confirms below.
  const std::string text = "caf\xE9 \x80 5";  // "café € 5" in WIN1252
  {
    TConnection c(bank.Path());
    TIBSQL q(&c.db, &c.tr);
    q.SQL.Add("INSERT INTO W VALUES (1, :V)");
    q.ParamByName("V").SetAsString(text);
    q.ExecQuery();
    q.SQL.Clear();
    q.SQL.Add("INSERT INTO W VALUES (2, " + QuotedSQLString(text) + ")");
    q.ExecQuery();
    c.tr.Commit();
  }
  // isql-fb, asked for UTF-8, shows the characters themselves.
  const std::string shown = bank.Isql("SET NAMES UTF8; CONNECT '" + bank.Path() +
                                      "'; SELECT \"V\" FROM W ORDER BY \"Id\";");
  // Finding the UTF-8 forms of é and € shows the stored values were taken as WIN1252 characters
  // and converted for a UTF-8 client.
  EXPECT_NE(shown.find("caf\xC3\xA9 \xE2\x82\xAC 5"), std::string::npos) << shown;
  TConnection c(bank.Path());
  TIBSQL q(&c.db, &c.tr);
  q.SQL.Add("SELECT \"V\", CHAR_LENGTH(\"V\") FROM W ORDER BY \"Id\"");
  q.ExecQuery();
  // Both the parameter row and the literal row must come back byte for byte as sent.
  for (int row = 0; row < 2; ++row, q.Next()) {
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(q.Fields(0).AsString(), text);
    EXPECT_EQ(q.Fields(1).AsInteger(), 8);
  }
}

TEST(IBComponents, CommitRetainingMakesRowsVisibleAndKeepsTheTransaction) {
  TTestDatabase bank("retain", "CREATE TABLE R (\"Id\" INTEGER);", false);
  TConnection writer(bank.Path());
  TConnection reader(bank.Path());
  // Counting through the separate reader connection shows only what the writer has committed.
  auto count = [&] { return FirstString(reader, "SELECT COUNT(*) FROM R"); };
  TIBSQL insert(&writer.db, &writer.tr);
  insert.SQL.Add("INSERT INTO R VALUES (:Id)");
  insert.ParamByName("Id").SetAsInteger(1);
  insert.ExecQuery();
  EXPECT_EQ(count(), "0");
  writer.tr.CommitRetaining();
  // CommitRetaining commits the first row yet leaves the writer's transaction active, so the
  // prepared insert runs again without restarting it.
  EXPECT_TRUE(writer.tr.Active());
  EXPECT_EQ(count(), "1");
  insert.ParamByName("Id").SetAsInteger(2);
  insert.ExecQuery();          // the same prepared statement, still in the retained transaction
  writer.tr.SetActive(false);  // inactive = rolled back
  EXPECT_FALSE(writer.tr.Active());
  // The second row was rolled back with the transaction, so the count stays at 1.
  EXPECT_EQ(count(), "1");
}

TEST(IBComponents, CloseRunsBeforeDisconnectThenRollsBackTheRest) {
  TTestDatabase bank("close", "CREATE TABLE R (\"Id\" INTEGER);", false);
  {
    TConnection c(bank.Path());
    TIBTransaction second(&c.db);
    second.StartTransaction();
    TIBSQL q(&c.db, &second);
    q.SQL.Add("INSERT INTO R VALUES (7)");
    q.ExecQuery();
    TIBSQL open(&c.db, &c.tr);
    open.SQL.Add("SELECT * FROM RDB$DATABASE");
    open.ExecQuery();
    std::vector<int> seen;
    // The handler sees both transactions still active, so it runs before Close rolls anything
    // back. Committing second inside it is what lets row 7 survive, as isql-fb confirms after the
    // scope ends.
    c.db.BeforeDisconnect = [&](TIBDatabase& db) {
      for (int i = 0; i < db.TransactionCount(); ++i) seen.push_back(db.Transactions(i)->Active());
      second.Commit();
    };
    c.db.Close();
    EXPECT_EQ(seen, (std::vector<int>{1, 1}));
    // The transaction still active, c.tr, ends inactive, and the open select's cursor is closed.
    EXPECT_FALSE(c.tr.Active());
    EXPECT_FALSE(open.IsOpen());
  }
  EXPECT_NE(bank.Isql("SELECT \"Id\" FROM R;").find("7"), std::string::npos);
}

TEST(IBComponents, NamedParametersAndStatementCounter) {
  TTestDatabase bank("params", "CREATE TABLE P (\"A\" INTEGER, \"B\" VARCHAR(10));", false);
  TConnection c(bank.Path());
  TIBSQL q(&c.db, &c.tr);
  // The quoted ':A is text' is a string literal, not a parameter, so one parameter is counted and
  // the literal is stored as written. The lookup by "a" shows that names match without regard to
  // case.
  q.SQL.Add("INSERT INTO P (\"A\", \"B\") VALUES (:A, ':A is text')");
  q.ParamByName("a").SetAsInteger(5);
  EXPECT_EQ(q.ParamCount(), 1);
  const int64_t before = IBStatementsExecuted();
  q.ExecQuery();
  q.SQL.Clear();
  // Both uses of :A share one parameter, and the name after -- sits inside a comment, so
  // ParamByName refuses it below. With A = 5, only the first condition matches the stored row.
  q.SQL.Add("SELECT COUNT(*) FROM P WHERE \"A\" = :A OR \"A\" + 1 = :A -- :NotAParameter");
  q.ParamByName("A").SetAsInteger(5);
  q.ExecQuery();
  EXPECT_EQ(q.Fields(0).AsInteger(), 1);
  // Two executions, the insert and the count, move the counter by exactly 2.
  EXPECT_EQ(IBStatementsExecuted() - before, 2);
  EXPECT_THROW(q.ParamByName("NotAParameter"), EIBClientError);
  q.SQL.Clear();
  q.SQL.Add("SELECT \"B\" FROM P WHERE \"A\" = :A");  // unset parameter: NULL, no row
  q.ExecQuery();
  EXPECT_TRUE(q.Eof());
  EXPECT_EQ(FirstString(c, "SELECT \"B\" FROM P"), ":A is text");
}

TEST(IBComponents, FailuresCarryTheServersMessage) {
  TTestDatabase bank("errors", "CREATE TABLE P (\"A\" INTEGER);", false);
  TIBDatabase missing;
  missing.DatabaseName = bank.Dir().string() + "/absent.fdb";
  missing.Params.Add("user_name=SYSDBA");
  try {
    missing.Open();
    FAIL() << "opened a missing file";
  } catch (const EIBError& e) {
    EXPECT_NE(std::string(e.what()).find("absent.fdb"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(missing.Connected());

  TConnection c(bank.Path());
  TIBSQL q(&c.db, &c.tr);
  q.SQL.Add("SELECT * FROM NoSuchTable");
  try {
    q.ExecQuery();
    FAIL() << "ran a select on a missing table";
  } catch (const EIBError& e) {
    EXPECT_NE(std::string(e.what()).find("NOSUCHTABLE"), std::string::npos) << e.what();
    // The server's message names the table in upper case, and the SQL code -204 comes through the
    // exception.
    EXPECT_EQ(e.SQLCode(), -204);
  }
  TIBTransaction idle(&c.db);
  TIBSQL noTransaction(&c.db, &idle);
  noTransaction.SQL.Add("SELECT * FROM P");
  // A transaction that was never started is refused with a client error.
  EXPECT_THROW(noTransaction.ExecQuery(), EIBClientError);
}

TEST(IBComponents, ParameterBlockRefusesWhatItCannotCarry) {
  TTestDatabase bank("dpb", "", false);
  struct Case {
    const char* name;
    std::string line;
  };
  // Each bad line makes Open throw a client error without connecting: a value longer than 255
  // bytes, a name the block does not know, or a non-number for a numeric option.
  const Case cases[] = {
      {"value over 255 bytes", "password=" + std::string(256, 'x')},
      {"unknown name", "favourite_colour=blue"},
      {"number expected", "num_buffers=many"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    TIBDatabase db;
    db.DatabaseName = bank.Path();
    db.Params.Add("user_name=SYSDBA");
    db.Params.Add(k.line);
    EXPECT_THROW(db.Open(), EIBClientError);
    EXPECT_FALSE(db.Connected());
  }
  TIBDatabase db;  // exactly 255 bytes still goes through
  db.DatabaseName = bank.Path();
  db.Params.Add("user_name=SYSDBA");
  db.Params.Add("password=" + std::string(255, 'x'));
  db.Open();
  EXPECT_TRUE(db.Connected());
}

TEST(IBComponents, DescriptorLengthFollowsThe64BitLayout) {
  // LP64 layout worked out by hand: XSQLVAR is 4 shorts, 2 pointers and 4 (length, 32-byte
  // name) pairs = 8 + 16 + 136 = 160 bytes; XSQLDA's header is 24 bytes before the first one.
  EXPECT_EQ(XSQLDALength(1), 184u);
  // Each further XSQLVAR adds 160 bytes: 24 + 2 × 160 = 344 and 24 + 10 × 160 = 1624, while the
  // 32-bit formula gives 9 × 152 + 172 = 1540.
  EXPECT_EQ(XSQLDALength(2), 344u);
  EXPECT_EQ(XSQLDALength(10), 1624u);
  EXPECT_GT(XSQLDALength(10), size_t((10 - 1) * 152 + 172));  // the 32-bit formula is too short
}

TEST(IBComponents, StatementsOutlivingTheirConnectionAndTransactionAreSafe) {
  TTestDatabase bank("lifetime", "", false);
  // The statement is declared outside the block so that it outlives the connection and transaction
  // made inside it.
  TIBSQL q;
  {
    TConnection c(bank.Path());
    q.SetDatabase(&c.db);
    q.SetTransaction(&c.tr);
    q.SQL.Add("SELECT 1 FROM RDB$DATABASE");
    q.ExecQuery();
    EXPECT_TRUE(q.IsOpen());
  }  // the transaction and the connection go first (an active transaction commits)
  // Destroying them clears the statement's links and closes it, and running the statement
  // afterwards throws a client error.
  EXPECT_EQ(q.Database(), nullptr);
  EXPECT_EQ(q.Transaction(), nullptr);
  EXPECT_FALSE(q.IsOpen());
  EXPECT_THROW(q.ExecQuery(), EIBClientError);
}

TEST(IBComponents, ProceduresAndReturningGiveOneRowAndDatasetQueriesRead) {
  TTestDatabase bank("procedure", "");  // the full schema: generator and GLOBAL_FILEID_GEN
  TConnection c(bank.Path());
  int32_t previous = 0;
  // Each run of the procedure returns exactly one row, and consecutive runs give consecutive
  // FileIDs.
  for (int i = 0; i < 2; ++i) {
    TIBSQL q(&c.db, &c.tr);
    q.SQL.Add("EXECUTE PROCEDURE GLOBAL_FILEID_GEN");
    q.ExecQuery();
    ASSERT_FALSE(q.Eof());
    const int32_t id = q.FieldByName("FileID").AsInteger();
    if (i) {
      EXPECT_EQ(id, previous + 1);
    }
    previous = id;
    q.Next();
    EXPECT_TRUE(q.Eof());
  }
  TIBSQL insert(&c.db, &c.tr);
  // RETURNING gives the insert one result row, so Fields(0) reads 4 × 10 = 40 straight after
  // ExecQuery.
  insert.SQL.Add("INSERT INTO Languages VALUES (:N, :Name) RETURNING \"LanguageNumber\" * 10");
  insert.ParamByName("N").SetAsInteger(4);
  insert.ParamByName("Name").SetAsString("Deutsch");
  insert.ExecQuery();
  EXPECT_EQ(insert.Fields(0).AsInteger(), 40);
  TIBQuery query(&c.db, &c.tr);
  query.SQL.Add("SELECT \"LanguageName\" FROM Languages WHERE \"LanguageNumber\" = :\"Number\"");
  // The query is prepared before its parameter is looked up by the quoted name Number.
  query.Prepare();
  query.ParamByName("Number").SetAsInteger(4);
  query.Open();
  EXPECT_TRUE(query.Active());
  EXPECT_EQ(query.FieldByName("LanguageName").AsString(), "Deutsch");
  query.Close();
  EXPECT_FALSE(query.Active());
}
