#pragma once
// What the print hub hands on to the next step of a printout: the print options for one
// exercise, or the question list for the picked exercises. The windows of those steps implement
// TPrintSteps; until they exist, TPrintStepsNotBuilt says so.
#include <cstdint>
#include <string>
#include <vector>

#include "ExerciseModels.h"

class QWidget;

// Quick print: the exercise's questions in their order, its grade and "subject exercise".
struct TQuickPrintRequest {
  std::vector<int32_t> QuestionIDs;
  // Quick print: the exercise's "MarkAlloc" text, which marks its questions without own marks;
  // empty for the default (the question list has stored every default it shows).
  std::string MarkAlloc;
  int32_t GradeID = 0;
  std::string SubjectText;
};

// Customise: the picked exercises in list order; subject and grade of the first one.
struct TCustomiseRequest {
  std::vector<int32_t> ExerciseIDs;
  std::vector<TPickedExercise> Exercises;
  std::string SubjectText;
  int32_t GradeID = 0;
};

class TPrintSteps {
 public:
  virtual ~TPrintSteps() = default;
  // Shows the print-options dialog modally.
  virtual void ShowPrintOptions(QWidget* owner, const TQuickPrintRequest& request) = 0;
  // Shows the question list modally.
  virtual void ShowQuestionList(QWidget* owner, const TCustomiseRequest& request) = 0;
};

class TPrintStepsNotBuilt : public TPrintSteps {
 public:
  void ShowPrintOptions(QWidget* owner, const TQuickPrintRequest& request) override;
  void ShowQuestionList(QWidget* owner, const TCustomiseRequest& request) override;
};

// The steps the hub uses: TPrintStepsNotBuilt unless something else was installed.
TPrintSteps& PrintSteps();
// Installs steps (nullptr: the default again); returns the previous ones.
TPrintSteps* SetPrintSteps(TPrintSteps* steps);
