#pragma once
// Print options with nothing behind them: a language, a grade name and a string for every
// number, enough for the dialog to show itself and set up the printer.
#include <string>

#include "QuestionListData.h"

class TPlainOptionsReader : public TPrintOptionsReader {
 public:
  std::vector<TNamedNumber> Languages() override { return {{"(all)", 0}, {"English", 2}}; }
  void SetLanguage(int32_t) override {}
  std::string GetString(int32_t id) override { return "Printout " + std::to_string(id); }
  std::string GradeName(int32_t) override { return "Grade 8"; }
  std::optional<TQuestionRecord> Question(int32_t) override { return std::nullopt; }
  TStringProxy* Strings() override { return nullptr; }
};
