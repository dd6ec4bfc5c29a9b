#pragma once
// The print steps of the windows recorded instead of opened: what the hub and the question list
// hand to the print options and the question list.
#include <vector>

#include "PrintSteps.h"

class TRecordingSteps : public TPrintSteps {
 public:
  TRecordingSteps() : previous_(SetPrintSteps(this)) {}
  ~TRecordingSteps() override { SetPrintSteps(previous_); }
  TRecordingSteps(const TRecordingSteps&) = delete;
  TRecordingSteps& operator=(const TRecordingSteps&) = delete;
  std::vector<TQuickPrintRequest> quick;
  std::vector<TCustomiseRequest> customise;
  void ShowPrintOptions(QWidget*, const TQuickPrintRequest& r) override { quick.push_back(r); }
  void ShowQuestionList(QWidget*, const TCustomiseRequest& r) override { customise.push_back(r); }

 private:
  TPrintSteps* previous_;
};
