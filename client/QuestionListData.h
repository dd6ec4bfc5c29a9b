#pragma once
// What the question list and the print options read from (and the one thing they write to) the
// question bank, behind small interfaces so that tests can count and fake the queries. Text is
// WIN1252 bytes as stored.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "StaffData.h"
#include "StringObjectList.h"

class TStringProxy;
class TPicture;

// One question as the list and the print options read it.
struct TQuestionRecord {
  int32_t QuestionID = 0;
  int32_t Type = 0;
  std::string StemData;  // the packed record
  int32_t ExerciseID = 0;
  int32_t MarkAllocation = 0;
  int32_t GraphicID = 0;
  int32_t DocID = 0;
};

// The question list's transaction on the data module's connection.
class TQuestionListReader {
 public:
  virtual ~TQuestionListReader() = default;
  // Every question of the exercises, once per exercise it belongs to (any order).
  virtual std::vector<TQuestionRecord> Questions(const std::vector<int32_t>& exerciseIDs) = 0;
  // One question (no ExerciseID), or nothing when there is no such row.
  virtual std::optional<TQuestionRecord> Question(int32_t questionID) = 0;
  // Stores the marks of questions (QuestionID, marks) in one transaction through one prepared
  // statement and commits keeping the transaction; a failure rolls all of them back and is
  // answered false.
  virtual bool SaveMarkAllocations(const std::vector<std::pair<int32_t, int32_t>>& marks) = 0;
  // The question's graphic and document FileIDs (0 and 0 when there is no such question).
  virtual std::pair<int32_t, int32_t> Attachments(int32_t questionID) = 0;
  // A picture of the resource pool; false when it cannot be read.
  virtual bool LoadGraphic(int32_t fileID, TPicture& picture) = 0;
  // A text passage of the resource pool (its stored rich text); false when it cannot be read.
  virtual bool LoadDocument(int32_t fileID, std::string& text) = 0;
};

// The print options' transaction: languages, printout strings, grade names and questions.
class TPrintOptionsReader {
 public:
  virtual ~TPrintOptionsReader() = default;
  // The data module's language list: names with language numbers.
  virtual std::vector<TNamedNumber> Languages() = 0;
  // Makes a language current for the strings and the grade names.
  virtual void SetLanguage(int32_t language) = 0;
  // A printout string in the current language; empty when absent.
  virtual std::string GetString(int32_t stringID) = 0;
  // A grade's name in the current language; empty when there is no such grade.
  virtual std::string GradeName(int32_t gradeID) = 0;
  virtual std::optional<TQuestionRecord> Question(int32_t questionID) = 0;
  // The questions of ids in their order (an id twice, twice; nothing for a missing one), read
  // in as few statements as the bank allows.
  virtual std::vector<std::optional<TQuestionRecord>> Questions(const std::vector<int32_t>& ids) {
    std::vector<std::optional<TQuestionRecord>> out;
    out.reserve(ids.size());
    for (int32_t id : ids) out.push_back(Question(id));
    return out;
  }
  // The string proxy the report borrows (may be nullptr where there is none).
  virtual TStringProxy* Strings() = 0;
};

class TIBDatabase;

std::unique_ptr<TQuestionListReader> MakeIBQuestionListReader(TIBDatabase& database);
// languages: the data module's language list (nullptr: none); strings and grades are read on
// the reader's own transaction.
std::unique_ptr<TPrintOptionsReader> MakeIBPrintOptionsReader(
    TIBDatabase& database, const std::vector<TStringObject>* languages);
