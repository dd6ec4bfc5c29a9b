#pragma once
// The component through which a program makes a PDF file: it owns the engine and every
// collection of PDF objects, carries the document-wide options and runs the life of one file:
// BeginDoc, NewPage / CurrentPage, EndDoc or Abort.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "PDFAnnotations.h"
#include "PDFEngine.h"
#include "PDFNames.h"
#include "PDFOutline.h"
#include "PDFTypes.h"
#include "Streams.h"

class TPDFFonts;
class TPDFFontBridge;
class TPDFPage;
class TPDFPages;
class TPDFImages;
class TPDFForms;
class TPDFGStates;

enum TPageLayout { plSinglePage, plOneColumn, plTwoColumnLeft, plTwoColumnRight };
enum TPageMode { pmUseNone, pmUseOutlines, pmUseThumbs, pmFullScreen };
enum TViewerPreference {
  vpHideToolBar,
  vpHideMenuBar,
  vpHideWindowUI,
  vpFitWindow,
  vpCenterWindow
};

// A set of viewer preferences, one bit per member.
class TViewerPreferences {
 public:
  TViewerPreferences() = default;
  TViewerPreferences(std::initializer_list<TViewerPreference> members) {
    for (auto m : members) bits_ |= uint8_t(1u << m);
  }
  bool Contains(TViewerPreference m) const { return bits_ & (1u << m); }
  bool Empty() const { return bits_ == 0; }

 private:
  uint8_t bits_ = 0;
};

// The document information dictionary.
struct TPDFDocInfo {
  std::string Author = "Windows 9x/NT/2000/XP/Vista User";
  std::chrono::system_clock::time_point CreationDate = std::chrono::system_clock::now();
  std::string Creator = "zrPDFLib Application";
  std::string Keywords = "zrPDFLib";
  std::string Producer = "zrPDFLib 4.x (Zephlin Print)";
  std::string Subject = "None";
  std::string Title = "No Title";
};

class TPDFDocument {
 public:
  TPDFDocument();
  ~TPDFDocument();
  TPDFDocument(const TPDFDocument&) = delete;
  TPDFDocument& operator=(const TPDFDocument&) = delete;

  // Opens the output, writes the header and starts the first page.
  // "Generation PDF file in progress" while a document is being generated.
  void BeginDoc();
  // Starts a new page; with OnePass the page that was current is written at once.
  void NewPage();
  TPDFPage& CurrentPage();
  // Writes what is left, the catalog, the cross-reference table and the trailer. A failure
  // aborts the document (the partial file is deleted) and the exception goes on. The file is
  // not synced: whoever makes it durable syncs it once (the export's atomic commit does).
  void EndDoc();
  // Drops the document in progress and deletes the partial file it was writing; a file it
  // did not create (or finished) stays.
  void Abort();

  bool Printing() const { return printing_; }
  bool Aborted() const { return aborted_; }

  const std::string& FileName() const { return fileName_; }
  void SetFileName(const std::string& name);
  bool OnePass() const { return onePass_; }
  void SetOnePass(bool value);
  const TPDFSecurityOptions& Security() const { return security_; }
  void SetSecurity(const TPDFSecurityOptions& options);
  int JPEGQuality() const { return jpegQuality_; }
  void SetJPEGQuality(int quality);
  TCompressionType Compression() const { return engine_->Compression; }
  void SetCompression(TCompressionType value) { engine_->Compression = value; }
  int Resolution() const { return engine_->Resolution; }
  void SetResolution(int value);
  bool EmulateStandardFont() const { return emulateStandardFont_; }
  void SetEmulateStandardFont(bool value);
  bool AutoCreateURL() const;
  void SetAutoCreateURL(bool value);
  TPDFEMFParseOptions& EMFOptions();
  const TPDFDocInfo& DocumentInfo() const { return info_; }
  // Copies everything but the producer.
  void SetDocumentInfo(const TPDFDocInfo& info);
  TPDFDocInfo& DocumentInfoRef() { return info_; }

  bool AutoLaunch = false;
  TPageLayout PageLayout = plSinglePage;
  TPageMode PageMode = pmUseNone;
  TViewerPreferences ViewerPreferences;
  // When set, the file is built in memory and copied here at EndDoc (not owned).
  TStream* OutputStream = nullptr;
  // Run when the file is opened (owned by Actions()).
  TPDFAction* OpenAction = nullptr;
  // Opens a finished file with the desktop's PDF handler; tests replace it.
  std::function<void(const std::string&)> Launcher;

  TPDFEngine& Engine() { return *engine_; }
  TPDFFonts& Fonts();
  TPDFPages& Pages() { return *pages_; }
  TPDFImages& Images() { return *images_; }
  TPDFActions& Actions() { return *actions_; }
  TPDFOutlines& Outlines() { return *outlines_; }
  TPDFAcroForms& AcroForms() { return *acroForms_; }
  TPDFForms& Forms() { return *forms_; }
  TPDFGStates& GStates() { return *gstates_; }
  TPDFNames& Names() { return *names_; }

 private:
  void CheckIdle() const;
  void ClearCollections();
  void SaveInfo(int id);
  void SaveCatalog(int id);

  std::unique_ptr<TPDFEngine> engine_;
  std::unique_ptr<TPDFFontBridge> canvasFonts_;
  std::unique_ptr<TPDFImages> images_;
  std::unique_ptr<TPDFActions> actions_;
  std::unique_ptr<TPDFPages> pages_;
  std::unique_ptr<TPDFOutlines> outlines_;
  std::unique_ptr<TPDFAcroForms> acroForms_;
  std::unique_ptr<TPDFForms> forms_;
  std::unique_ptr<TPDFGStates> gstates_;
  std::unique_ptr<TPDFNames> names_;
  std::unique_ptr<TStream> output_;
  struct TFileIdentity {
    uint64_t Device;
    uint64_t Inode;
  };
  // The file BeginDoc created, while its document is in progress.
  std::optional<TFileIdentity> created_;
  TPDFSecurityOptions security_;
  TPDFDocInfo info_;
  std::string fileName_;
  int jpegQuality_ = 80;
  bool onePass_ = false;
  bool printing_ = false;
  bool aborted_ = false;
  bool emulateStandardFont_ = false;
};

// Opens a file with the desktop's handler (xdg-open), detached; failures are ignored. Does
// nothing when the environment variable ZP_NO_AUTOLAUNCH is set.
void LaunchWithDesktop(const std::string& path);
