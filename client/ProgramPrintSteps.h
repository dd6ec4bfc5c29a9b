#pragma once
// The print steps of the program: the question list and the print options over the data
// module's connection, each window on a transaction of its own.
#include "PrintSteps.h"

class TIBDatabase;
class TdmDataModule;

class TProgramPrintSteps : public TPrintSteps {
 public:
  TProgramPrintSteps(TIBDatabase& database, const TdmDataModule* dataModule)
      : database_(database), dataModule_(dataModule) {}
  void ShowPrintOptions(QWidget* owner, const TQuickPrintRequest& request) override;
  void ShowQuestionList(QWidget* owner, const TCustomiseRequest& request) override;

 private:
  TIBDatabase& database_;
  const TdmDataModule* dataModule_;
};
