/*
 * Runs start-up in a fixed order through a TStartupHost, returning a TStartupFailure status at the
 * first step that fails. It keeps the images holder, the main window and a flag for the data
 * module it creates. A guard holds the splash, so every early return frees it and clears its
 * global pointer. The destructor undoes start-up in reverse: the main window, then the data module
 * (only when the flag says one is held), then the images holder.
 */
#include "KVZPrint.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "Cursors.h"
#include "Dialogs.h"
#include "Images.h"
#include "ZephlinMainForm.h"
#include "ZephlinStaffSplash.h"

namespace {

// Frees the splash on every way out of start-up.
struct TSplashGuard {
  std::unique_ptr<TfrmZepStaffSplash> splash;
  ~TSplashGuard() { Free(); }
  // Resetting the global as well leaves no pointer to the freed splash for code that reads
  // frmZepStaffSplash.
  void Free() {
    splash.reset();
    frmZepStaffSplash = nullptr;
  }
};

}  // namespace

TKVZProgram::TKVZProgram(TStartupHost& host) : host_(host) {}

TKVZProgram::~TKVZProgram() {
  mainForm_.reset();
  if (dataModule_) host_.FreeDataModule();
  // The global is cleared only while it still names this program's holder, so a holder installed
  // elsewhere stays.
  if (frmImages == images_.get()) frmImages = nullptr;
  images_.reset();
}

int TKVZProgram::Run(bool runMessageLoop) {
  // Registered first: the cursor paths loaded below point into the resources.
  InitProgramResources();
  if (!host_.CheckScreenResolution()) return sfScreen;

  try {
    host_.CheckClientLoaded();
  } catch (const std::exception& error) {
    Dialogs::ShowException(error);
    return sfClientLibrary;
  }

  if (!host_.LoadRegistrySettings()) {
    Dialogs::MessageBox(nullptr,
                        QStringLiteral("Error reading configuration information. Please "
                                       "re-install."),
                        QStringLiteral("ERROR"), TMsgDlgType::mtError);
    return sfSettings;
  }

  std::srand(unsigned(std::time(nullptr)));
  host_.RegisterPreviewClass();

  TSplashGuard guard;
  guard.splash = std::make_unique<TfrmZepStaffSplash>();
  frmZepStaffSplash = guard.splash.get();
  guard.splash->show();
  guard.splash->ShowMessage(QStringLiteral("Initialising..."));

  std::string message;
  if (!host_.CheckSystemRequirements(message)) {
    HideSplashForMessage();
    Dialogs::MessageBox(nullptr, QString::fromStdString(message), QStringLiteral("Zephlin Print"),
                        TMsgDlgType::mtError);
    return sfSystem;
  }

  Cursors::LoadScreenCursor(Cursors::crDraggable, QStringLiteral(":/cursors/draggable.png"), 1, 1);
  Cursors::LoadScreenCursor(Cursors::crDragging, QStringLiteral(":/cursors/dragging.png"), 1, 1);

  // The holder and its global are set before the main window is built, so windows created from
  // here on find frmImages non-null.
  images_ = std::make_unique<TfrmImages>();
  frmImages = images_.get();
  QApplication::setApplicationName(QStringLiteral("Zephlin Print"));
  QApplication::setApplicationDisplayName(QStringLiteral("Zephlin Print"));
  mainForm_ = std::make_unique<TfrmMainKVZForm>();
  frmMainKVZForm = mainForm_.get();

  guard.splash->ShowMessage(QStringLiteral("Connecting..."));
  dataModule_ = host_.CreateDataModule();
  if (!dataModule_) return sfConnection;

  try {
    if (host_.GetDatabaseVersion() != kRequiredDatabaseVersion) {
      HideSplashForMessage();
      Dialogs::MessageBox(nullptr,
                          QStringLiteral("The database version doesn't match the one required "
                                         "for this version of the program.\nPlease run the "
                                         "server installer again."),
                          QStringLiteral("Zephlin Print"), TMsgDlgType::mtError);
      host_.FreeDataModule();
      // The flag is cleared once the module is freed, so the destructor does not free it a second
      // time.
      dataModule_ = false;
      return sfDatabaseVersion;
    }
    guard.splash->ShowMessage(QStringLiteral("Loading..."));
    host_.LoadLanguages();
  } catch (...) {
    host_.FreeDataModule();
    dataModule_ = false;
    throw;
  }

  // The splash goes before the main window shows; the guard's destructor then has nothing left to
  // free.
  guard.Free();
  mainForm_->show();
  // Without the loop, 0 is returned with the main window shown and still owned by this object.
  if (!runMessageLoop) return 0;
  // The loop ends when the main window closes. A quit asked for before it runs (the splash's
  // painting lets the window system's events through) would end it at once, before the main
  // window was ever seen.
  QCoreApplication::removePostedEvents(qApp, QEvent::Quit);
  const int result = QApplication::exec();
  if (mainForm_->isVisible())
    std::fprintf(stderr, "Zephlin Print: the message loop ended with the main window open.\n");
  return result;
}
