/*
 * Fills an exercise report form from the request on the data module's course connection and shows
 * its preview, returning once the window closes.
 */
#include "ExerciseReportPreview.h"

#include "DataModule.h"
#include "QRCustPreview.h"
#include "QRExercise.h"

void TExerciseReportPreview::Preview(QWidget*, TExerciseReportRequest& report) {
  // Checked first, because building the form takes the address of the module's connection.
  if (!dmDataModule) throw Exception("The question bank is not connected.");
  // One report per preview, gone when the window closes.
  TfQRExercise form(&dmDataModule->ibdCourse);
  form.TakeRequest(report);
  // An empty PdfName enables no PDF export.
  if (!report.PdfName.empty()) EnablePdfExport(report.PdfName);
  form.ReportBody.QRPrinter().Title = report.Title;
  form.Preview();
}

TExerciseReportPreview& ExerciseReportPreview() {
  static TExerciseReportPreview preview;
  return preview;
}
