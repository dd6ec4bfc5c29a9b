#pragma once
// What the login and the print hub read from the question bank, over the data module's
// connection. Text is WIN1252 bytes as stored.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ExerciseModels.h"

struct TNamedNumber {
  std::string Name;
  int32_t Number = 0;
};

// The print hub's own read transaction and statement on the data module's connection.
class THubReader {
 public:
  virtual ~THubReader() = default;
  // The exercises of a subject that can be printed (TestMode 1 or 5), by upper-cased name.
  // Starts the transaction; it stays active.
  virtual std::vector<TExerciseRow> Exercises(int32_t categoryID) = 0;
  // The question keys of an exercise in QNum order; starts the transaction when not active.
  virtual std::vector<int32_t> QuestionIDs(int32_t exerciseID) = 0;
  // Commits the transaction when it is active.
  virtual void CommitIfActive() = 0;
};

class TStaffData {
 public:
  virtual ~TStaffData() = default;
  // Whether AdminUsers holds this logon (compared as given) with this password.
  virtual bool Login(const std::string& logon, const std::string& password) = 0;
  // The grades of the category store: names with grade numbers, in the store's order.
  virtual std::vector<TNamedNumber> GradeList() = 0;
  // The subjects (root categories of type 1) of a grade: names with CategoryIDs.
  virtual std::vector<TNamedNumber> Subjects(int32_t gradeNumber) = 0;
  virtual std::unique_ptr<THubReader> OpenHubReader() = 0;
};

// The program's staff data, set once the data module is connected; nullptr before.
TStaffData* StaffData();
void SetStaffData(TStaffData* data);
