/*
 * Fills the tables from one query. Each row is filed through SetLanguage; while Loading is set,
 * those nested calls find LoadLanguage returning at once instead of loading again.
 */
#include "StringUtils_ib.h"

#include "IBSQL.h"

void TIBStringProxy::LoadLanguage(int32_t n) {
  if (Loading) return;
  Loading = true;
  LoadingLanguage = n;
  // A failed load must not leave the proxy loading for good.
  struct TLoadingReset {
    bool& flag;
    ~TLoadingReset() { flag = false; }
  } reset{Loading};
  if (n > 0) {
    SetLanguage(n);
    if (Current) Current->Clear();
  } else {
    ClearLanguages();
  }
  TIBSQL q(Database, Transaction);
  q.SQL.Add(GetSQL());
  if (Transaction && !Transaction->Active()) Transaction->StartTransaction();
  q.ExecQuery();
  const int id = q.FieldIndex("StringID");
  const int language = q.FieldIndex("LanguageNumber");
  const int value = q.FieldIndex("Value");
  while (!q.Eof()) {
    // Rows come ordered by language, so most of these calls return early.
    SetLanguage(q.Fields(language).AsInteger());
    Current->AddString(q.Fields(id).AsInteger(), q.Fields(value).AsString());
    q.Next();
  }
}
