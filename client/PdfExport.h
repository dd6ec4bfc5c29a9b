#pragma once
// Saving a finished report preview as a PDF file: the proposed name and folder, the save dialog,
// the path remembered per user, and the pages played one by one onto PDF pages.
#include <QString>
#include <cstdint>
#include <functional>
#include <string>

class QWidget;
class TPDFDocument;
class TQRPrinter;

// What the save dialog is set up with.
struct TPdfSaveDialog {
  QString DefaultExt;
  QString InitialDir;
  QString FileName;  // the proposal: the initial folder, a slash and the name with ".pdf"
  QString Filter;
};

// The user's key and value that hold the last exported path.
inline constexpr char kPdfExportKey[] = "SOFTWARE\\Venquill\\KVZephlin";
inline constexpr char kLastExportPdfValue[] = "LastExportPdf";

// The last path chosen, whole; empty when the key or the value cannot be read.
std::string ReadLastExportPdf();
// Stores the path; false when the key cannot be created or the value not written.
[[nodiscard]] bool WriteLastExportPdf(const std::string& path);
// The folder part of a path without trailing slash; the documents folder when it has none.
std::string GetExportFolder(const std::string& path);
// defaultName: UTF-8, stripped here of the characters file names cannot hold.
void SetupPdfSaveDialog(TPdfSaveDialog& dialog, const std::string& defaultName);
// Runs the save dialog; the chosen path (remembered for next time), or empty when cancelled.
std::string GetPdfExportFileName(QWidget* owner, const std::string& defaultName);

// The pages of a printout that go into the file, and what runs after each one is written (a
// print job keeps its window live there).
struct TPdfPageRange {
  int32_t First = 1;
  int32_t Last = 0;  // 0: to the last page
  std::function<void(int32_t written, int32_t count)> AfterPage;
};

// Writes the pages of the printer (every one unless a range says otherwise) into the document's
// FileName. The file appears only when it is complete: a failure leaves the earlier file of that
// name as it was, and the exception goes on. With AutoLaunch the finished file is handed to the
// document's Launcher.
void ExportReportToPdf(TPDFDocument& document, TQRPrinter* printer,
                       const TPdfPageRange& range = {});
