/*
 * Keeps the installed TPrintSteps in a file-level pointer and falls back to a static
 * TPrintStepsNotBuilt, whose methods only show an information box.
 */
#include "PrintSteps.h"

#include "Dialogs.h"

namespace {
TPrintStepsNotBuilt g_notBuilt;
TPrintSteps* g_steps = nullptr;
}  // namespace

void TPrintStepsNotBuilt::ShowPrintOptions(QWidget* owner, const TQuickPrintRequest& request) {
  Dialogs::MessageBox(
      owner,
      QStringLiteral("The print-options step is not built yet, so %1 cannot be "
                     "printed in this version.")
          .arg(request.QuestionIDs.size() == 1
                   ? QStringLiteral("1 question")
                   : QStringLiteral("%1 questions").arg(request.QuestionIDs.size())),
      QStringLiteral("Print Options"), TMsgDlgType::mtInformation);
}

void TPrintStepsNotBuilt::ShowQuestionList(QWidget* owner, const TCustomiseRequest& request) {
  Dialogs::MessageBox(owner,
                      QStringLiteral("The question list is not built yet, so the %1 picked "
                                     "exercise(s) cannot be customised in this version.")
                          .arg(request.ExerciseIDs.size()),
                      QStringLiteral("Question List"), TMsgDlgType::mtInformation);
}

TPrintSteps& PrintSteps() {
  return g_steps ? *g_steps : g_notBuilt;
}

// The steps are not owned here; the caller keeps them alive while installed.
TPrintSteps* SetPrintSteps(TPrintSteps* steps) {
  TPrintSteps* previous = g_steps;
  g_steps = steps;
  return previous;
}
