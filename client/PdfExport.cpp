#include "PdfExport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <memory>

#include "AtomicFile.h"
#include "Dialogs.h"
#include "EmfReader.h"
#include "Exception.h"
#include "Graphics.h"
#include "PDFDocument.h"
#include "PDFPages.h"
#include "QRPrinter.h"
#include "Registry.h"
#include "SharedUtils.h"
#include "Streams.h"

namespace {

int ScreenLogPixelsX() {
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const int dpi = int(screen->logicalDotsPerInchX() + 0.5);
    if (dpi > 0) return dpi;
  }
  return 96;
}

// Pixels per inch of a metafile's reference device from its size in pixels and micrometres.
int ReferenceDpi(int32_t pixels, int32_t micrometers, int fallback) {
  if (pixels <= 0 || micrometers <= 0) return fallback;
  return std::max(1, int(std::lround(pixels * 25400.0 / micrometers)));
}

// An error of the partial file told with the name of the file the user chose, which is the
// one they know (and the one that was not written).
[[noreturn]] void RethrowNamingTarget(const std::string& partial, const std::string& target) {
  try {
    throw;
  } catch (const EStreamError& e) {
    std::string message = e.what();
    for (size_t at = message.find(partial); at != std::string::npos;
         at = message.find(partial, at + target.size()))
      message.replace(at, partial.size(), target);
    if (dynamic_cast<const EFOpenError*>(&e)) throw EFOpenError(message);
    throw EWriteError(message);
  }
}

// One report page onto the document's current page.
void WritePage(TPDFDocument& document, const TMetafile& page, int dpi) {
  // The PDF page gets the paper's physical size at the document's resolution.
  const TRect frame = page.Frame();
  TPDFPage& pdfPage = document.CurrentPage();
  pdfPage.SetHeight(MulDiv(frame.Bottom - frame.Top + 1, dpi, 2540));
  pdfPage.SetWidth(MulDiv(frame.Right - frame.Left + 1, dpi, 2540));
  // Pages are recorded at the report printer's resolution, not the screen's: the converter
  // learns it from the page's reference device, so the drawing keeps its place on the paper.
  const TEmfHeader header = TEmfFile(page.Bytes()).Header();
  TPDFEMFParseOptions& options = document.EMFOptions();
  options.LogPixelsX = ReferenceDpi(header.device.cx, header.micrometers.cx, dpi);
  options.LogPixelsY = ReferenceDpi(header.device.cy, header.micrometers.cy, dpi);
  pdfPage.PlayMetaFile(page);
}

}  // namespace

std::string ReadLastExportPdf() {
  try {
    TRegistry registry(HKEY_CURRENT_USER);
    if (!registry.OpenKeyReadOnly(kPdfExportKey)) return {};
    // Read whole: a path cut short would name some other folder.
    return registry.ReadString(kLastExportPdfValue);
  } catch (const std::exception&) {
    return {};
  }
}

bool WriteLastExportPdf(const std::string& path) {
  try {
    TRegistry registry(HKEY_CURRENT_USER);
    if (!registry.OpenKey(kPdfExportKey, true)) return false;
    registry.WriteString(kLastExportPdfValue, path);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::string GetExportFolder(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  std::string folder = slash == std::string::npos ? GetSpecialFolderPath(CSIDL_PERSONAL)
                       : slash == 0               ? std::string("/")
                                                  : path.substr(0, slash);
  // A folder that is not there (no documents folder, or the last export's folder was removed)
  // would leave the dialog in whatever folder the program was started from.
  if (!IsDirectory(folder)) folder = GetSpecialFolderPath(CSIDL_PROFILE);
  return folder;
}

void SetupPdfSaveDialog(TPdfSaveDialog& dialog, const std::string& defaultName) {
  dialog.DefaultExt = QStringLiteral("pdf");
  const std::string folder = GetExportFolder(ReadLastExportPdf());
  dialog.InitialDir = QString::fromStdString(folder);
  std::string name = folder;
  if (name.empty() || name.back() != '/') name += '/';
  name += StripFileNameChars(defaultName) + ".pdf";
  dialog.FileName = QString::fromStdString(name);
  dialog.Filter = QStringLiteral("PDF Files (*.pdf);;All Files (*.*)");
}

std::string GetPdfExportFileName(QWidget* owner, const std::string& defaultName) {
  TPdfSaveDialog dialog;
  SetupPdfSaveDialog(dialog, defaultName);
  const QString caption = QStringLiteral("Save to PDF");
  QString path = dialog.FileName;
  for (;;) {
    if (!Dialogs::SaveFileDialog(owner, caption, dialog.Filter, path, dialog.DefaultExt)) return {};
    if (!QFileInfo(path).suffix().isEmpty()) break;
    // The dialog handed the name back as typed: the file written gets the extension, and an
    // existing one of that name is replaced only when the user says so.
    path += QLatin1Char('.') + dialog.DefaultExt;
    // Only a name known to be free is written without asking; one that could not be looked at
    // may hold a file.
    if (PathPresence(QFile::encodeName(path).toStdString()) == TPresence::Absent) break;
    const QString question = QStringLiteral("%1 already exists.\nDo you want to replace it?")
                                 .arg(QFileInfo(path).fileName());
    if (Dialogs::MessageBox(owner, question, caption, TMsgDlgType::mtWarning, mbYes | mbNo) ==
        mrYes)
      break;
  }
  const std::string chosen = QDir::cleanPath(path).toStdString();
  // Remembering the folder is a convenience: the export goes on when it cannot be stored.
  (void)WriteLastExportPdf(chosen);
  return chosen;
}

void ExportReportToPdf(TPDFDocument& document, TQRPrinter* printer, const TPdfPageRange& range) {
  if (!printer) return;
  const int32_t first = std::max(range.First, 1);
  const int32_t last =
      range.Last > 0 ? std::min(range.Last, printer->PageCount()) : printer->PageCount();
  const std::string target = document.FileName();
  const bool launch = document.AutoLaunch;
  // A generation still open is dropped; a finished file of the name stays until the new one
  // is complete.
  if (document.Printing()) document.Abort();
  // The document is written to a temporary beside the target and renamed over it when complete
  // and synced, so a failed or killed export neither leaves a partial file nor destroys the
  // earlier one. Temporaries an earlier killed export left go first. A target that is no
  // regular file is refused; a link is followed and the file it names replaced.
  RemoveStaleTemporaries(target);
  TAtomicFile partial(target);
  document.SetFileName(partial.TempName());
  document.AutoLaunch = false;
  try {
    document.SetOnePass(true);
    document.EMFOptions().Redraw = true;
    const int dpi = ScreenLogPixelsX();
    document.SetResolution(dpi);
    document.BeginDoc();
    for (int32_t i = first; i <= last; ++i) {
      if (i > first) document.NewPage();
      if (std::unique_ptr<TMetafile> page = printer->GetPage(i)) WritePage(document, *page, dpi);
      if (range.AfterPage) range.AfterPage(i - first + 1, last - first + 1);
    }
    document.EndDoc();
    partial.Commit();
  } catch (...) {
    document.Abort();
    document.SetFileName(target);
    document.AutoLaunch = launch;
    RethrowNamingTarget(partial.TempName(), target);
  }
  document.SetFileName(target);
  document.AutoLaunch = launch;
  if (launch && document.Launcher) {
    try {
      document.Launcher(target);
    } catch (...) {
      // The file is written; a viewer that cannot start is not a failure of the export.
    }
  }
}
