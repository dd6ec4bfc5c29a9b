#pragma once
// The string proxy over the table Strings: a language is loaded by one query.
#include <string>

#include "IBDatabase.h"
#include "StringUtils.h"

class TIBStringProxy : public TStringProxy {
 public:
  TIBStringProxy() = default;
  TIBStringProxy(TIBDatabase* database, TIBTransaction* transaction)
      : Database(database), Transaction(transaction) {}

  TIBDatabase* Database = nullptr;  // set by the owner before the first SetLanguage
  TIBTransaction* Transaction = nullptr;
  bool Loading = false;  // a load is running (nested SetLanguage calls must not load again)

  // The query that loads LoadingLanguage (or all languages when it is 0 or less); rows must give
  // "StringID", "LanguageNumber" and "Value".
  virtual std::string GetSQL() = 0;

 protected:
  // Runs GetSQL and files each row under its language. The transaction is started when needed
  // and left to its owner to commit.
  void LoadLanguage(int32_t n) override;
};
