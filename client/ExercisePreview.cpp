/*
 * Keeps the preview the print options call: a pointer set by SetExercisePreview, or, while that
 * pointer is null, a static TExercisePreviewNotBuilt that tells the user no preview exists.
 */
#include "ExercisePreview.h"

#include "Dialogs.h"

namespace {
TExercisePreviewNotBuilt g_notBuilt;
// Not owned here: an installed preview must outlive its installation.
TExercisePreview* g_preview = nullptr;
}  // namespace

void TExercisePreviewNotBuilt::Preview(QWidget* owner, TExerciseReportRequest& report) {
  Dialogs::MessageBox(owner,
                      QStringLiteral("The print preview is not built yet, so the printout of %1 "
                                     "cannot be shown in this version.")
                          .arg(report.QuestionCount == 1
                                   ? QStringLiteral("1 question")
                                   : QStringLiteral("%1 questions").arg(report.QuestionCount)),
                      QStringLiteral("Print Preview"), TMsgDlgType::mtInformation);
}

TExercisePreview& ExercisePreview() {
  return g_preview ? *g_preview : g_notBuilt;
}

TExercisePreview* SetExercisePreview(TExercisePreview* preview) {
  TExercisePreview* previous = g_preview;
  g_preview = preview;
  return previous;
}
