#pragma once
// The print steps of the program: the question list and the print options over the data
// module's connection, each window on a transaction of its own.
#include "PrintSteps.h"
#include "StringObjectList.h"

class TIBDatabase;

class TProgramPrintSteps : public TPrintSteps {
 public:
  // languages: the data module's language list, which lives as long as the program.
  TProgramPrintSteps(TIBDatabase& database, const std::vector<TStringObject>* languages)
      : database_(database), languages_(languages) {}
  void ShowPrintOptions(QWidget* owner, const TQuickPrintRequest& request) override;
  void ShowQuestionList(QWidget* owner, const TCustomiseRequest& request) override;

 private:
  TIBDatabase& database_;
  const std::vector<TStringObject>* languages_;
};
