/*
 * In-memory staff data for tests. The test fills the public maps directly, and readers opened from
 * it read exercises and question IDs from the same maps. Each reader query adds to its counter and
 * marks a transaction open; CommitIfActive counts a commit only when one is open and then closes
 * it. Login records every attempt, whether or not it succeeds.
 */
#pragma once
// Staff data held in memory, for the window tests that need no database; counts its queries.
#include <map>

#include "StaffData.h"

struct TMemoryExercise {
  TExerciseRow row;
  std::vector<int32_t> questionIDs;
};

class TMemoryStaffData : public TStaffData {
 public:
  std::map<std::string, std::string> users;  // logon -> password
  std::vector<TNamedNumber> grades;
  std::map<int32_t, std::vector<TNamedNumber>> subjects;      // grade -> subjects
  std::map<int32_t, std::vector<TMemoryExercise>> exercises;  // category -> exercises
  int exerciseQueries = 0;
  int questionQueries = 0;
  int commits = 0;
  bool transactionActive = false;
  std::vector<std::pair<std::string, std::string>> logins;

  bool Login(const std::string& logon, const std::string& password) override {
    logins.emplace_back(logon, password);
    const auto it = users.find(logon);
    return it != users.end() && it->second == password;
  }
  std::vector<TNamedNumber> GradeList() override { return grades; }
  // operator[] adds an empty entry for an unknown grade, which then returns an empty list.
  std::vector<TNamedNumber> Subjects(int32_t grade) override { return subjects[grade]; }
  std::unique_ptr<THubReader> OpenHubReader() override;
};

class TMemoryHubReader : public THubReader {
 public:
  // The reader keeps a reference, so the data must outlive it.
  explicit TMemoryHubReader(TMemoryStaffData& data) : data_(data) {}
  std::vector<TExerciseRow> Exercises(int32_t categoryID) override {
    ++data_.exerciseQueries;
    data_.transactionActive = true;
    std::vector<TExerciseRow> rows;
    // An unknown category also adds an empty entry and yields no rows.
    for (const TMemoryExercise& e : data_.exercises[categoryID]) rows.push_back(e.row);
    return rows;
  }
  std::vector<int32_t> QuestionIDs(int32_t exerciseID) override {
    ++data_.questionQueries;
    data_.transactionActive = true;
    // All categories are searched and the first exercise with that ID wins. An unknown ID returns
    // an empty list but is still counted and still opens a transaction.
    for (const auto& [category, list] : data_.exercises)
      for (const TMemoryExercise& e : list)
        if (e.row.ExerciseID == exerciseID) return e.questionIDs;
    return {};
  }
  void CommitIfActive() override {
    if (data_.transactionActive) ++data_.commits;
    data_.transactionActive = false;
  }

 private:
  TMemoryStaffData& data_;
};

// Each call makes a new reader, and all of them share this object's counters.
inline std::unique_ptr<THubReader> TMemoryStaffData::OpenHubReader() {
  return std::make_unique<TMemoryHubReader>(*this);
}
