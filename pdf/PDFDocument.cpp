/*
 * Runs the life of one PDF file. BeginDoc clears every collection, restarts object numbering, sets
 * up encryption, opens the output (a memory stream when OutputStream is set, otherwise the named
 * file, whose identity it records) and writes the header and first page. NewPage adds pages, and
 * with one-pass writes the page just left. EndDoc writes the info dictionary, the remaining pages,
 * the encryption dictionary, each manager, the catalog and the cross-reference table and trailer,
 * then copies a memory build to OutputStream and may launch a viewer. Abort clears everything and
 * removes only the partial file that BeginDoc created; printing_ and created_ carry this state
 * between the calls.
 */
#include "PDFDocument.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "Exception.h"
#include "PDFFontBridge.h"
#include "PDFImages.h"
#include "PDFMisc.h"
#include "PDFPages.h"

extern char** environ;

namespace {
const char kInProgress[] = "Generation PDF file in progress";
const char kNotActivated[] = "Generation PDF file not activated";

// Formats a time as D:YYYYMMDDHHmmSS followed by the local UTC offset. For example, tm_gmtoff of
// -18000 seconds gives offset -300 minutes and magnitude 300, so the date ends in -05'00'.
std::string PdfDate(std::chrono::system_clock::time_point t) {
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  // Local time with its offset from UTC: a date without one is read as UTC.
  const long offset = tm.tm_gmtoff / 60;
  const long magnitude = offset < 0 ? -offset : offset;
  char buf[64];
  std::snprintf(buf, sizeof buf, "D:%04d%02d%02d%02d%02d%02d%c%02ld'%02ld'", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, offset < 0 ? '-' : '+',
                magnitude / 60, magnitude % 60);
  return buf;
}
}  // namespace

void LaunchWithDesktop(const std::string& path) {
  // Test runs and headless machines switch the viewer off for the whole process.
  if (std::getenv("ZP_NO_AUTOLAUNCH")) return;
  // A shell starts xdg-open in the background and ends at once, so the viewer is not our
  // child, leaves no zombie, and nothing is forked from a process that may have threads.
  const char* argv[] = {"/bin/sh", "-c",         "xdg-open \"$1\" >/dev/null 2>&1 </dev/null &",
                        "sh",      path.c_str(), nullptr};
  // The path reaches the shell as $1, with "sh" as $0, so xdg-open gets it as one quoted argument
  // and the shell never reads it as command text.
  pid_t shell;
  if (posix_spawn(&shell, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
    return;
  int status = 0;
  // Reaps the short-lived shell and retries only when the wait is interrupted by a signal; any
  // other error ends the loop.
  while (waitpid(shell, &status, 0) < 0 && errno == EINTR) {
  }
}

// pages_ takes pointers to canvasFonts_, images_ and actions_. They are declared before it, so
// they are built before it and destroyed after it.
TPDFDocument::TPDFDocument()
    : engine_(std::make_unique<TPDFEngine>()),
      canvasFonts_(std::make_unique<TPDFFontBridge>(engine_.get())),
      images_(std::make_unique<TPDFImages>(engine_.get())),
      actions_(std::make_unique<TPDFActions>(engine_.get())),
      pages_(std::make_unique<TPDFPages>(engine_.get(), canvasFonts_.get(), images_.get(),
                                         actions_.get())),
      outlines_(std::make_unique<TPDFOutlines>(engine_.get())),
      acroForms_(std::make_unique<TPDFAcroForms>(engine_.get())),
      forms_(std::make_unique<TPDFForms>(engine_.get())),
      gstates_(std::make_unique<TPDFGStates>(engine_.get())),
      names_(std::make_unique<TPDFNames>(engine_.get())) {
  Launcher = LaunchWithDesktop;
  engine_->Resolution = 72;
  engine_->Compression = ctFlate;
}

TPDFDocument::~TPDFDocument() {
  // A document freed half-way must not leave a truncated file behind.
  if (printing_) Abort();
}

// Guards the settings that BeginDoc reads (file name, one-pass, security) so they cannot change
// under a document in progress.
void TPDFDocument::CheckIdle() const {
  if (printing_) throw Exception(kInProgress);
}

void TPDFDocument::SetFileName(const std::string& name) {
  CheckIdle();
  fileName_ = name;
}

void TPDFDocument::SetOnePass(bool value) {
  CheckIdle();
  onePass_ = value;
}

void TPDFDocument::SetSecurity(const TPDFSecurityOptions& options) {
  CheckIdle();
  security_ = options;
}

void TPDFDocument::SetJPEGQuality(int quality) {
  // The quality may change mid-document and reaches the image collection at once. When idle it is
  // only stored, and BeginDoc applies it.
  jpegQuality_ = quality;
  if (printing_) images_->JPEGQuality = quality;
}

void TPDFDocument::SetResolution(int value) {
  if (value <= 0) throw Exception("Resolution must be positive");
  engine_->Resolution = value;
}

void TPDFDocument::SetEmulateStandardFont(bool value) {
  emulateStandardFont_ = value;
  canvasFonts_->SetEmulateStandardFont(value);
}

TPDFFonts& TPDFDocument::Fonts() {
  return canvasFonts_->Fonts();
}

bool TPDFDocument::AutoCreateURL() const {
  return pages_->AutoCreateURL;
}
void TPDFDocument::SetAutoCreateURL(bool value) {
  pages_->AutoCreateURL = value;
}
TPDFEMFParseOptions& TPDFDocument::EMFOptions() {
  return pages_->EMFOptions();
}

void TPDFDocument::SetDocumentInfo(const TPDFDocInfo& info) {
  // Saved and restored around the copy, so the producer survives any info the caller passes in.
  std::string producer = info_.Producer;
  info_ = info;
  info_.Producer = producer;
}

void TPDFDocument::ClearCollections() {
  // Every manager is emptied, and the font bridge drops its own cache before its manager. The
  // stream is then detached from the engine before output_ is released, which closes the file.
  engine_->ClearManager(*forms_);
  engine_->ClearManager(*pages_);
  engine_->ClearManager(*images_);
  canvasFonts_->Clear();
  engine_->ClearManager(canvasFonts_->Manager());
  engine_->ClearManager(*actions_);
  engine_->ClearManager(*outlines_);
  engine_->ClearManager(*acroForms_);
  engine_->ClearManager(*gstates_);
  engine_->ClearManager(*names_);
  // OpenAction points into the actions collection cleared above, so it is reset too.
  OpenAction = nullptr;
  engine_->DropStream();
  output_.reset();
}

void TPDFDocument::BeginDoc() {
  CheckIdle();
  ClearCollections();
  // Every file numbers its objects from 1.
  engine_->Reset();
  engine_->InitSecurity(security_.State, security_.Permissions, fileName_, security_.OwnerPassword,
                        security_.UserPassword);
  created_.reset();
  if (OutputStream) {
    output_ = std::make_unique<TMemoryStream>();
  } else {
    output_ = std::make_unique<TFileStream>(fileName_, fmCreate);
    // Remember which file this is, so that Abort removes it and nothing that later took its
    // name; only a regular file is ever removed.
    struct stat st {};
    // The file is checked right after creation. Its device and inode let Abort later tell it apart
    // from any other file that comes to carry the same name.
    if (::stat(fileName_.c_str(), &st) == 0 && S_ISREG(st.st_mode))
      created_ = TFileIdentity{st.st_dev, st.st_ino};
  }
  // Any failure once the output exists goes through Abort, which removes the partial file and
  // resets printing_ before the exception moves on.
  try {
    engine_->SetStream(output_.get());
    // The header argument follows the security state: 2 for 128-bit AES, 1 for 128-bit RC4, 0
    // otherwise.
    engine_->SaveHeader(security_.State == ss128AES ? 2 : security_.State == ss128RC4 ? 1 : 0);
    printing_ = true;
    aborted_ = false;
    pages_->AddPage();
    images_->JPEGQuality = jpegQuality_;
  } catch (...) {
    Abort();
    throw;
  }
}

void TPDFDocument::NewPage() {
  if (!printing_) throw Exception(kNotActivated);
  // Taken before AddPage so that one-pass mode writes the page being left. A negative index means
  // there was no page yet.
  int previous = pages_->CurrentIndex();
  pages_->AddPage();
  if (onePass_ && previous >= 0) pages_->SavePage(previous);
}

TPDFPage& TPDFDocument::CurrentPage() {
  if (!printing_ || !pages_->CurrentPage()) throw Exception(kNotActivated);
  return *pages_->CurrentPage();
}

void TPDFDocument::SaveInfo(int id) {
  engine_->StartObj(id);
  auto line = [&](const char* key, const std::string& value) {
    // Each value is encoded as a PDF text string, then encrypted with this object's number.
    engine_->SaveToStream(std::string(key) + engine_->CryptString(PDFTextString(value), id));
  };
  line("/Creator ", info_.Creator);
  line("/CreationDate ", PdfDate(info_.CreationDate));
  line("/Producer ", info_.Producer);
  line("/Author ", info_.Author);
  line("/Title ", info_.Title);
  line("/Subject ", info_.Subject);
  line("/Keywords ", info_.Keywords);
  engine_->CloseObj();
}

void TPDFDocument::SaveCatalog(int id) {
  static const char* const kLayout[] = {"/PageLayout /SinglePage", "/PageLayout /OneColumn",
                                        "/PageLayout /TwoColumnLeft",
                                        "/PageLayout /TwoColumnRight"};
  static const char* const kMode[] = {"/PageMode /UseNone", "/PageMode /UseOutlines",
                                      "/PageMode /UseThumbs", "/PageMode /FullScreen"};
  engine_->StartObj(id);
  engine_->SaveToStream("/Type /Catalog");
  engine_->SaveToStream("/Pages " + RefStr(pages_->GetID()));
  // The table is indexed by the enum value, so PageLayout must be one of the four layouts; kMode
  // below works the same way for PageMode.
  engine_->SaveToStream(kLayout[PageLayout]);
  if (!ViewerPreferences.Empty()) {
    engine_->SaveToStream("/ViewerPreferences <<");
    static const char* const kPrefs[] = {"/HideToolbar true", "/HideMenubar true",
                                         "/HideWindowUI true", "/FitWindow true",
                                         "/CenterWindow true"};
    // Relies on the preferences running 0 to 4 in the same order as kPrefs.
    for (int i = vpHideToolBar; i <= vpCenterWindow; ++i)
      if (ViewerPreferences.Contains(TViewerPreference(i))) engine_->SaveToStream(kPrefs[i]);
    engine_->SaveToStream(">>");
  }
  engine_->SaveToStream(kMode[PageMode]);
  if (outlines_->GetCount() != 0) engine_->SaveToStream("/Outlines " + RefStr(outlines_->GetID()));
  if (names_->GetCount() != 0) engine_->SaveToStream("/Names " + RefStr(names_->GetID()));
  if (acroForms_->GetCount() > 0) engine_->SaveToStream("/AcroForm " + RefStr(acroForms_->GetID()));
  if (OpenAction) engine_->SaveToStream("/OpenAction " + RefStr(OpenAction->GetID()));
  engine_->CloseObj();
}

void TPDFDocument::EndDoc() {
  if (!printing_) return;  // nothing open: nothing to write
  try {
    // The info object is numbered and written first, and its number is later handed to the
    // trailer.
    int info = engine_->GetNextID();
    SaveInfo(info);
    int current = pages_->CurrentIndex();
    pages_->ClosePage();
    // In one-pass mode NewPage has already written every earlier page, so only the current page is
    // left to write.
    if (onePass_) {
      if (current >= 0) pages_->SavePage(current);
    } else {
      for (int i = 0; i < pages_->GetCount(); ++i) pages_->SavePage(i);
    }
    int encrypt = 0;
    if (security_.State != ssNone) {
      encrypt = engine_->GetNextID();
      SaveEncryptDictionary(*engine_, encrypt);
    }
    engine_->SaveManager(*pages_);
    engine_->SaveManager(canvasFonts_->Manager());
    engine_->SaveManager(*outlines_);
    engine_->SaveManager(*names_);
    engine_->SaveManager(*acroForms_);
    engine_->SaveManager(*actions_);
    engine_->SaveManager(*gstates_);
    engine_->SaveManager(*forms_);
    int catalog = engine_->GetNextID();
    SaveCatalog(catalog);
    engine_->SaveXRefAndTrailer(catalog, info, engine_->GetFileID(), encrypt);
    if (OutputStream) {
      // BeginDoc built a memory stream whenever OutputStream was set, and this cast depends on
      // that.
      auto* memory = static_cast<TMemoryStream*>(output_.get());
      OutputStream->WriteBytes(memory->Data());
    }
  } catch (...) {
    Abort();
    throw;
  }
  ClearCollections();
  // The finished file is the user's now; a later Abort leaves it alone.
  created_.reset();
  printing_ = false;
  aborted_ = false;
  if (!OutputStream && AutoLaunch && Launcher) {
    try {
      Launcher(fileName_);
    } catch (...) {
      // The file is written; a viewer that cannot start is not a failure of the export.
    }
  }
}

void TPDFDocument::Abort() {
  try {
    ClearCollections();
  } catch (...) {
    // Dropping the document must not fail; the stream is released either way.
    output_.reset();
  }
  // Only the partial file of the document in progress goes: never a file that was there
  // before, a finished export, or a device or pipe that carries the name.
  if (created_) {
    struct stat st {};
    // lstat does not follow a symbolic link. Only a regular file with the recorded device and
    // inode is unlinked.
    if (::lstat(fileName_.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        st.st_dev == created_->Device && st.st_ino == created_->Inode)
      ::unlink(fileName_.c_str());
    created_.reset();
  }
  // Both flags are set even when clearing failed, so the document always ends idle and marked
  // aborted.
  aborted_ = true;
  printing_ = false;
}
