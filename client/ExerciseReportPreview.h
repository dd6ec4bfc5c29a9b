#pragma once
// The preview step of the print options: the exercise report filled from the request, shown in
// the registered preview window on the data module's connection. The program installs it with
// SetExercisePreview(&ExerciseReportPreview()) once the data module exists.
#include "ExercisePreview.h"

class TExerciseReportPreview : public TExercisePreview {
 public:
  void Preview(QWidget* owner, TExerciseReportRequest& report) override;
};

TExerciseReportPreview& ExerciseReportPreview();
