#pragma once
// The category store filled from the database (tables GradeDef, Strings and Categories).
#include <functional>

#include "CatUtils.h"
#include "IBDatabase.h"

class TIBCategories : public TCategories {
 public:
  TIBCategories() = default;
  TIBCategories(TIBDatabase* database, TIBTransaction* transaction)
      : Database(database), Transaction(transaction) {}

  std::string GetDescription(TCategory* category) override;
  // The grades of a language, in grade-number order; only when no grades are loaded yet.
  void LoadGrades(int32_t language) override;
  void LoadAll(int32_t language) override;
  void EnsureGradeLoaded(int32_t gradeNumber, bool force) override;
  virtual void LoadGradeCategories(int gradeIndex);

  TIBDatabase* Database = nullptr;
  TIBTransaction* Transaction = nullptr;
  // Called with true before and false after each database load, when set.
  std::function<void(bool)> OnBusy;
  // The store never commits its transaction; its owner does.
};
