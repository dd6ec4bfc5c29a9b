// Printout strings: the per-language tables, the proxy's language switching, and the database
// proxy with its exact statement.
#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>

#include "IBSQL.h"
#include "StringUtils.h"
#include "StringsPrintouts.h"
#include "TestDatabase.h"

TEST(StringsLanguage, SortsOnceAndFindsByBinarySearch) {
  TStringsLanguage table(1);
  EXPECT_TRUE(table.IsEmpty());
  // Extreme IDs: a comparison by subtraction would overflow and misorder these.
  const int32_t ids[] = {5, INT_MAX, -3, INT_MIN, 170, 0};
  for (int32_t id : ids) table.AddString(id, "v" + std::to_string(id));
  EXPECT_FALSE(table.Sorted);
  for (int32_t id : ids) EXPECT_EQ(table.GetString(id), "v" + std::to_string(id));
  EXPECT_TRUE(table.Sorted);
  EXPECT_EQ(table.Strings.front().Object, INT_MIN);
  EXPECT_EQ(table.Strings.back().Object, INT_MAX);
  EXPECT_EQ(table.GetString(60), "");
  table.AddString(1, "one");
  EXPECT_FALSE(table.Sorted);
  EXPECT_EQ(table.GetString(1), "one");
  table.Clear();
  EXPECT_TRUE(table.IsEmpty());
  EXPECT_EQ(table.GetString(1), "");
}

namespace {

// A proxy whose loader fills from a fixed table, counts its calls and can be told to fail.
class TFixedProxy : public TStringProxy {
 public:
  int loads = 0;
  bool fail = false;

 protected:
  void LoadLanguage(int32_t n) override {
    ++loads;
    if (fail) throw std::runtime_error("no database");
    if (n == 3) return;  // a language without strings
    Current->AddString(100, "Title " + std::to_string(n));
  }
};

}  // namespace

TEST(StringProxy, LanguagesLoadOnceAndFailuresDoNotStick) {
  TFixedProxy proxy;
  EXPECT_EQ(proxy.GetString(100), "");  // no language yet: empty, no crash
  proxy.SetLanguage(1);
  proxy.SetLanguage(2);
  proxy.SetLanguage(1);
  EXPECT_EQ(proxy.GetString(100), "Title 1");
  EXPECT_EQ(proxy.loads, 2);
  proxy.SetLanguage(3);
  proxy.SetLanguage(1);
  proxy.SetLanguage(3);  // still empty: asked again
  EXPECT_EQ(proxy.loads, 4);
  EXPECT_EQ(proxy.GetString(100), "");

  proxy.fail = true;
  EXPECT_THROW(proxy.SetLanguage(4), std::runtime_error);
  EXPECT_EQ(proxy.GetString(100), "");
  proxy.fail = false;
  proxy.SetLanguage(4);  // tried again, not taken as loaded
  EXPECT_EQ(proxy.GetString(100), "Title 4");
  proxy.ClearLanguages();
  EXPECT_EQ(proxy.GetString(100), "");
  EXPECT_TRUE(proxy.Languages.empty());
}

TEST(PrintoutStrings, StatementIsExactlyTheRangesQuery) {
  TKVStringProxy_Printout proxy;
  const std::string head =
      "SELECT \"StringID\", \"LanguageNumber\", \"Value\" FROM Strings WHERE ( (\"StringID\" "
      "BETWEEN 20 AND 52) OR (\"StringID\" BETWEEN 100 AND 170) OR (\"StringID\" BETWEEN 300 "
      "AND 477) )";
  proxy.LoadingLanguage = 0;
  EXPECT_EQ(proxy.GetSQL(), head + " ORDER BY \"LanguageNumber\"");
  proxy.LoadingLanguage = 2;
  EXPECT_EQ(proxy.GetSQL(), head + " AND \"LanguageNumber\" = 2 ORDER BY \"LanguageNumber\"");
}

namespace {

// Strings at each edge of the three ranges, in two languages (plus a third with none in range).
std::string EdgeRows() {
  std::string sql;
  for (int lang : {1, 2})
    for (int id : {19, 20, 52, 53, 99, 100, 170, 171, 299, 300, 477, 478})
      sql += "INSERT INTO Strings VALUES (" + std::to_string(id) + ", " + std::to_string(lang) +
             ", 'L" + std::to_string(lang) + "-" + std::to_string(id) + "');\n";
  sql += "INSERT INTO Strings VALUES (60, 3, 'out of range');\n";
  sql += "INSERT INTO Strings VALUES (140, 2, 'Waar \xE9\x80');\n";  // WIN1252 é €
  return sql;
}

}  // namespace

TEST(PrintoutStrings, LoadsTheRangesWithOneQueryPerNewLanguage) {
  TTestDatabase bank("strings", EdgeRows());
  TIBDatabase db;
  db.DatabaseName = bank.Path();
  db.Params.Add("user_name=Zephlin_Staff");
  db.Params.Add("sql_role_name=STAFFROLE");
  db.Params.Add("lc_ctype=WIN1252");
  TIBTransaction tr(&db);
  TKVStringProxy_Printout proxy(&db, &tr);
  EXPECT_THROW(proxy.SetLanguage(1), EIBError);  // not connected: the load fails ...
  EXPECT_FALSE(proxy.Loading);                   // ... and does not stay "loading"
  db.Open();
  const int64_t start = IBStatementsExecuted();
  proxy.SetLanguage(1);
  EXPECT_EQ(IBStatementsExecuted() - start, 1);
  for (int id : {20, 52, 100, 170, 300, 477})
    EXPECT_EQ(proxy.GetString(id), "L1-" + std::to_string(id));
  for (int id : {19, 53, 99, 171, 299, 478}) EXPECT_EQ(proxy.GetString(id), "") << id;
  proxy.SetLanguage(2);
  proxy.SetLanguage(1);
  proxy.SetLanguage(2);
  EXPECT_EQ(IBStatementsExecuted() - start, 2);
  const std::string twoValues = proxy.GetString(140);  // two rows with 140: either may answer
  EXPECT_TRUE(twoValues == "L2-140" || twoValues == "Waar \xE9\x80") << twoValues;
  proxy.SetLanguage(3);  // nothing in range: empty, and asked again each time
  proxy.SetLanguage(1);
  proxy.SetLanguage(3);
  EXPECT_EQ(IBStatementsExecuted() - start, 4);
  EXPECT_EQ(proxy.GetString(60), "");
  EXPECT_TRUE(tr.Active());  // left to its owner
  tr.Commit();
}
