#include "ProgramPrintSteps.h"

#include "Dialogs.h"
#include "QuestionListData.h"
#include "ZephlinQList.h"

void TProgramPrintSteps::ShowPrintOptions(QWidget* owner, const TQuickPrintRequest& request) {
  TPrintStepsNotBuilt().ShowPrintOptions(owner, request);
}

void TProgramPrintSteps::ShowQuestionList(QWidget* owner, const TCustomiseRequest& request) {
  try {
    const std::unique_ptr<TQuestionListReader> reader = MakeIBQuestionListReader(database_);
    TfZephlinQList form(owner, *reader, request.Exercises);
    form.SubjectText = request.SubjectText;
    form.GradeID = request.GradeID;
    form.exec();
  } catch (const std::exception& error) {
    Dialogs::ShowException(error);
  }
}
