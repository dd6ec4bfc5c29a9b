/*
 * Holds one caption table per language, sorted on first lookup and searched by binary search.
 * TStringProxy finds or creates the table for a language and has LoadLanguage fill it when it is
 * empty.
 */
#include "StringUtils.h"

#include <algorithm>

void TStringsLanguage::AddString(int32_t stringID, const std::string& value) {
  Strings.push_back({value, stringID});
  Sorted = false;
}

void TStringsLanguage::Clear() {
  Strings.clear();
  Sorted = false;
}

void TStringsLanguage::Sort() {
  // The sort is stable on StringID, which GetString's binary search needs; AddString sets Sorted
  // to false again.
  std::stable_sort(
      Strings.begin(), Strings.end(),
      [](const TStringObject& a, const TStringObject& b) { return a.Object < b.Object; });
  Sorted = true;
}

std::string TStringsLanguage::GetString(int32_t stringID) {
  if (!Sorted) Sort();
  // An empty list gives high = -1, so the loop is skipped and empty text is returned.
  int low = 0, high = int(Strings.size()) - 1;
  while (low <= high) {
    const int mid = low + (high - low) / 2;
    const int32_t key = Strings[size_t(mid)].Object;
    if (key == stringID) return Strings[size_t(mid)].Text;
    if (stringID > key) {
      low = mid + 1;
    } else {
      high = mid - 1;
    }
  }
  return {};
}

TStringsLanguage* TStringProxy::FindOrCreateLanguage(int32_t n) {
  if (Current && Current->LanguageNumber == n) return Current;
  for (const auto& table : Languages)
    if (table->LanguageNumber == n) return table.get();
  Languages.push_back(std::make_unique<TStringsLanguage>(n));
  return Languages.back().get();
}

void TStringProxy::SetLanguage(int32_t n) {
  // The test uses LanguageNumber, not Current's number. A null Current forces a fresh lookup.
  if (Current && n == LanguageNumber) return;
  LanguageNumber = n;
  Current = FindOrCreateLanguage(n);
  if (Current->IsEmpty()) {
    try {
      LoadLanguage(n);
    } catch (...) {
      Current = nullptr;
      throw;
    }
    // The load moves Current while it fills tables.
    LanguageNumber = n;
    // A load for n <= 0 may clear Languages, so the pointer found before the load could be freed;
    // it is looked up again.
    Current = FindOrCreateLanguage(n);
  }
}

std::string TStringProxy::GetString(int32_t stringID) {
  return Current ? Current->GetString(stringID) : std::string();
}

void TStringProxy::ClearLanguages() {
  Current = nullptr;
  Languages.clear();
}
