/*
 * Builds the start-up splash, a frameless, always-on-top window centred on the primary screen
 * whose progress text is painted at once; when the global pointer names this splash, the
 * destructor clears it, so HideSplashForMessage does not reach a destroyed splash.
 */
#include "ZephlinStaffSplash.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

#include "Images.h"

TfrmZepStaffSplash* frmZepStaffSplash = nullptr;

TfrmZepStaffSplash::TfrmZepStaffSplash(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  InitProgramResources();
  setupUi(this);
  // Only the main window's closing ends the program; the splash going never does.
  setAttribute(Qt::WA_QuitOnClose, false);
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->geometry().center() - rect().center());
}

TfrmZepStaffSplash::~TfrmZepStaffSplash() {
  if (frmZepStaffSplash == this) frmZepStaffSplash = nullptr;
}

void TfrmZepStaffSplash::FormShow() {
  lblVersion->setText(QString::asprintf("v. %d.%d", 2, 0));
}

void TfrmZepStaffSplash::showEvent(QShowEvent* event) {
  FormShow();
  QWidget::showEvent(event);
}

void TfrmZepStaffSplash::ShowMessage(const QString& text) {
  lblMessage->setText(text);
  // repaint paints the label synchronously; processEvents then handles pending events other than
  // user input, so the text shows without the user acting on any window.
  lblMessage->repaint();
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void HideSplashForMessage() {
  if (frmZepStaffSplash) frmZepStaffSplash->hide();
}
