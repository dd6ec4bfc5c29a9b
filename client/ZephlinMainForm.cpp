/*
 * Runs the application's main window. The constructor sets the window colour, centres the window
 * and connects the buttons, Enter and Escape, then FormCreate hides the main panel so only the
 * login controls show. bLoginClick checks both edits, asks the staff data to log the user in and,
 * on success, shows the main panel, turns Escape off and docks a new print hub in it. The hub is
 * published through the global PrintHub. FormShow and FormResize keep the login controls centred
 * until login; afterwards only the main panel follows the window size.
 */
#include "ZephlinMainForm.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QShortcut>
#include <QShowEvent>

#include "Dialogs.h"
#include "Encoding.h"
#include "Exception.h"
#include "Images.h"
#include "PaperListView.h"
#include "StaffData.h"
#include "ZephlinExPrintHub.h"

// The destructor clears each of these pointers, but only while it still refers to this window or a
// hub inside it.
TfrmMainKVZForm* frmMainKVZForm = nullptr;
TfZepExPrintHub* PrintHub = nullptr;

namespace {
// Converts an edit's UTF-16 text to the Windows-1252 byte string that the login check receives.
std::string EditText(const QString& text) {
  return Utf16ToWin1252(
      std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size())));
}
}  // namespace

TfrmMainKVZForm::TfrmMainKVZForm(QWidget* parent) : QWidget(parent) {
  InitProgramResources();
  setupUi(this);
  QPalette p = palette();
  p.setColor(QPalette::Window, QColor(0x58, 0x59, 0x5B));  // 5986648 as RGB
  setPalette(p);
  // Centres the window in the primary screen's free area; with no screen it stays where it was
  // created.
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  connect(bLogin, &QPushButton::clicked, this, &TfrmMainKVZForm::bLoginClick);
  connect(bCancel, &QPushButton::clicked, this, &TfrmMainKVZForm::bCancelClick);
  connect(bExit, &QPushButton::clicked, this, &TfrmMainKVZForm::bExitClick);
  // Enter in either edit logs in (the default button); Escape cancels while the panel shows.
  connect(edUser, &QLineEdit::returnPressed, this, &TfrmMainKVZForm::bLoginClick);
  connect(edPassword, &QLineEdit::returnPressed, this, &TfrmMainKVZForm::bLoginClick);
  // The shortcut is kept in a member so that a successful login can disable it; from then on
  // Escape no longer closes the window.
  escape_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(escape_, &QShortcut::activated, this, &TfrmMainKVZForm::bCancelClick);
  FormCreate();
}

TfrmMainKVZForm::~TfrmMainKVZForm() {
  if (frmMainKVZForm == this) frmMainKVZForm = nullptr;
  // The hub pointer is dropped only while the hub still has a parent and its top-level window is
  // this one, so a hub living elsewhere keeps the global.
  if (PrintHub && PrintHub->parent() && PrintHub->window() == this) PrintHub = nullptr;
}

void TfrmMainKVZForm::FormCreate() {
  lblWelcome->setText(QStringLiteral("Welcome to Zephlin Print."));
  setWindowTitle(QStringLiteral("Zephlin Print"));
  gbExercises->setTitle(QStringLiteral("Print a Test"));
  imIconPrint->show();

  // Resets the login state, so no hub is known and the main panel stays hidden until bLoginClick
  // admits a user.
  PrintHub = nullptr;
  LoggedIn_ = false;
  pnlMain->hide();

  // frmImages may be null, and then the label keeps what setupUi gave it; otherwise a white pixmap
  // of the label's size gets the paper drawn over it.
  if (frmImages) {
    // The panel's background: the shared paper, tiled over the panel.
    QPixmap background(imBackground->size());
    background.fill(Qt::white);
    QPainter painter(&background);
    PaperBackgroundDraw(painter, background.rect(), 0, frmImages->Paper());
    painter.end();
    imBackground->setPixmap(background);
  }
  pnlLoginControls->show();
}

void TfrmMainKVZForm::FormShow() {
  // After login the login controls are hidden, so neither re-centring them nor focusing the user
  // edit applies.
  if (LoggedIn_) return;
  FormResize();
  edUser->setFocus();
}

void TfrmMainKVZForm::FormResize() {
  // The main panel follows the client area in both states, even while hidden, so it is already
  // sized when login shows it.
  pnlMain->setGeometry(rect());
  if (LoggedIn_) return;
  // Integer division truncates toward zero, as the panel's placement wants.
  pnlLoginControls->move((width() - pnlLoginControls->width()) / 2,
                         (height() - pnlLoginControls->height()) / 2);
}

void TfrmMainKVZForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Spontaneous shows come from the window system, such as restoring a minimised window; only
  // shows the program asks for re-centre the controls and refocus the user edit.
  if (!event->spontaneous()) FormShow();
}

void TfrmMainKVZForm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  FormResize();
}

void TfrmMainKVZForm::bLoginClick() {
  // Enter in the edits can still arrive after login, so a second login is ignored.
  if (LoggedIn_) return;
  if (edUser->text().isEmpty()) {
    Dialogs::MessageBox(this, QStringLiteral("Please type in your staff user name."),
                        QStringLiteral("Login"), TMsgDlgType::mtWarning);
    edUser->setFocus();
    return;
  }
  if (edPassword->text().isEmpty()) {
    Dialogs::MessageBox(this, QStringLiteral("Please type in your password."),
                        QStringLiteral("Login"), TMsgDlgType::mtWarning);
    edPassword->setFocus();
    return;
  }
  // Only a to z are upper-cased; the password is compared exactly as typed.
  const std::string logon = AsciiUpperCase(EditText(edUser->text()));
  const std::string password = EditText(edPassword->text());
  bool admitted = false;
  // A missing connection or any exception from Login is shown to the user and leaves the form as
  // it was, ready for another try.
  try {
    TStaffData* data = StaffData();
    if (!data) throw Exception("The database is not connected.");
    admitted = data->Login(logon, password);
  } catch (const std::exception& error) {
    Dialogs::ShowException(error);
    return;
  }
  if (!admitted) {
    Dialogs::MessageBox(this, QStringLiteral("Unknown user or password."), QStringLiteral("Login"),
                        TMsgDlgType::mtError);
    // Only the password is cleared, so the user name stays for the retry.
    edPassword->clear();
    edPassword->setFocus();
    return;
  }
  LoggedIn_ = true;
  escape_->setEnabled(false);
  pnlMain->show();
  pnlMain->setGeometry(rect());
  // The hub gets the same staff data the login used, and pnlEx's layout sizes it from then on.
  PrintHub = new TfZepExPrintHub(this, *StaffData());
  pnlEx->layout()->addWidget(PrintHub);
  PrintHub->show();
  pnlLoginControls->hide();
}

void TfrmMainKVZForm::bExitClick() {
  close();
}

// Cancel, like Exit and Escape before login, closes the window.
void TfrmMainKVZForm::bCancelClick() {
  close();
}
