#pragma once
// Questions of one exercise held in memory, for the question-list windows that need no
// database: no attachments, and every mark write succeeds.
#include <string>
#include <vector>

#include "ExerciseModels.h"
#include "QuestionListData.h"

// The picked exercise the questions belong to, as the hub hands it on.
inline TPickedExercise WaterExercise() {
  TPickedExercise ex;
  ex.GradeName = "Grade 8";
  ex.GradeNumber = 8;
  ex.ExerciseID = 11;
  ex.SubjectName = "Natural Sciences";
  ex.ExName = "Water";
  ex.MarkAlloc = "2,4,3,2,P";
  return ex;
}

class TMemoryQuestions : public TQuestionListReader {
 public:
  // Adds a question of exercise 11 from its packed record.
  TMemoryQuestions& Add(int32_t id, int32_t type, std::string packed) {
    TQuestionRecord r;
    r.QuestionID = id;
    r.Type = type;
    r.StemData = std::move(packed);
    r.ExerciseID = 11;
    records_.push_back(std::move(r));
    return *this;
  }
  std::vector<TQuestionRecord> Questions(const std::vector<int32_t>&) override { return records_; }
  std::optional<TQuestionRecord> Question(int32_t id) override {
    for (const TQuestionRecord& r : records_)
      if (r.QuestionID == id) return r;
    return std::nullopt;
  }
  bool SaveMarkAllocations(const std::vector<std::pair<int32_t, int32_t>>&) override {
    return true;
  }
  std::pair<int32_t, int32_t> Attachments(int32_t) override { return {0, 0}; }
  bool LoadGraphic(int32_t, TPicture&) override { return false; }
  bool LoadDocument(int32_t, std::string&) override { return false; }

 private:
  std::vector<TQuestionRecord> records_;
};
