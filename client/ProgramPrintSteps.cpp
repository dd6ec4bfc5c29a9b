/*
 * Opens the print options and the question list as modal forms, each over a reader made from the
 * database for that call only. The request's fields go into the form before exec, and any
 * std::exception is shown in a dialog instead of being passed on.
 */
#include "ProgramPrintSteps.h"

#include "Dialogs.h"
#include "QuestionListData.h"
#include "ZephlinExercisePrint.h"
#include "ZephlinQList.h"

void TProgramPrintSteps::ShowPrintOptions(QWidget* owner, const TQuickPrintRequest& request) {
  try {
    const std::unique_ptr<TPrintOptionsReader> reader =
        MakeIBPrintOptionsReader(database_, languages_);
    // Declared after the reader, the form is destroyed first, so the reader it holds stays valid
    // for its whole life.
    TfZepExPrintOptions form(owner, *reader);
    form.QuestionIDs = request.QuestionIDs;
    form.SubjectText = request.SubjectText;
    form.GradeID = request.GradeID;
    form.MarkAlloc = request.MarkAlloc;
    form.exec();
  } catch (const std::exception& error) {
    Dialogs::ShowException(error);
  }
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
