#pragma once
// The staff data over the data module's connection: the login on its default transaction, the
// hub's reads on a transaction of the hub's own, grades and subjects from the category store.
#include "StaffData.h"

class TIBDatabase;
class TIBTransaction;

// The grade and subject lists of the program-wide category store.
class TCategoryLists {
 public:
  virtual ~TCategoryLists() = default;
  virtual std::vector<TNamedNumber> GradeList() = 0;
  virtual std::vector<TNamedNumber> Subjects(int32_t gradeNumber) = 0;
};

class TIBStaffData : public TStaffData {
 public:
  TIBStaffData(TIBDatabase& database, TIBTransaction& defaultTransaction,
               TCategoryLists& categories);
  bool Login(const std::string& logon, const std::string& password) override;
  std::vector<TNamedNumber> GradeList() override { return categories_.GradeList(); }
  std::vector<TNamedNumber> Subjects(int32_t gradeNumber) override {
    return categories_.Subjects(gradeNumber);
  }
  std::unique_ptr<THubReader> OpenHubReader() override;

 private:
  TIBDatabase& database_;
  TIBTransaction& defaultTransaction_;
  TCategoryLists& categories_;
};

// The SQL of the hub's exercise list for one subject.
std::vector<std::string> ExerciseListSql(int32_t categoryID);
