#pragma once
// Printout captions by StringID, one table per language, loaded on first use of a language.
// Storage-neutral: LoadLanguage is the replaceable loader (StringUtils_ib.h reads the database).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "StringObjectList.h"

class TStringsLanguage {
 public:
  explicit TStringsLanguage(int32_t languageNumber) : LanguageNumber(languageNumber) {}
  virtual ~TStringsLanguage() = default;

  void AddString(int32_t stringID, const std::string& value);
  void Clear();
  bool IsEmpty() const { return Strings.empty(); }
  // Ascending StringID; equal IDs keep their order.
  void Sort();
  // The value of the ID, or empty text when absent; sorts first when needed.
  std::string GetString(int32_t stringID);

  TStringObjectList Strings;  // text: the value; object: the StringID
  int32_t LanguageNumber = 0;
  bool Sorted = false;
};

class TStringProxy {
 public:
  TStringProxy() = default;
  virtual ~TStringProxy() = default;
  TStringProxy(const TStringProxy&) = delete;
  TStringProxy& operator=(const TStringProxy&) = delete;

  // Makes n current, loading its table when it is empty. A load that fails leaves no language
  // current, so the next SetLanguage tries again.
  void SetLanguage(int32_t n);
  // The text in the current language; empty when no language is set or the ID is absent.
  std::string GetString(int32_t stringID);
  // No current language; every table freed.
  void ClearLanguages();

  int32_t LanguageNumber = 0;
  std::vector<std::unique_ptr<TStringsLanguage>> Languages;
  TStringsLanguage* Current = nullptr;
  int32_t LoadingLanguage = 0;  // the language being loaded; 0 or negative: all

 protected:
  // Fills the table(s) of language n (n <= 0: all). Nothing in this class.
  virtual void LoadLanguage(int32_t n) { (void)n; }
  TStringsLanguage* FindOrCreateLanguage(int32_t n);
};
