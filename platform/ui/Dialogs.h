#pragma once
// The one door for every modal question the program asks: message boxes, input, file and
// printer dialogs, and the application's exception box. Tests put a scripted answerer in front
// of it, so windows driven by QTest under the offscreen platform never block on a dialog.
#include <QString>
#include <deque>
#include <exception>
#include <vector>

class QWidget;
struct TPrintSettings;
struct TQueueChoice;

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// Buttons of a message box, combinable.
enum TMsgDlgButton : unsigned {
  mbYes = 1u << 0,
  mbNo = 1u << 1,
  mbOK = 1u << 2,
  mbCancel = 1u << 3,
  mbAbort = 1u << 4,
  mbRetry = 1u << 5,
  mbIgnore = 1u << 6,
};

// What a modal window or a message box answered.
enum TModalResult : int {
  mrNone = 0,
  mrOk = 1,
  mrCancel = 2,
  mrAbort = 3,
  mrRetry = 4,
  mrIgnore = 5,
  mrYes = 6,
  mrNo = 7,
};

struct TDialogRequest {
  enum class Kind { Message, Input, SaveFile, OpenFile, PrinterSetup };
  Kind kind = Kind::Message;
  QWidget* owner = nullptr;
  QString caption;
  QString text;  // message text, input prompt, or the starting path of a file dialog
  TMsgDlgType type = TMsgDlgType::mtInformation;
  unsigned buttons = mbOK;
  QString value;   // input default
  QString filter;  // file dialog filter
  QString suffix;  // save dialog: the extension added to a name typed without one
  std::vector<QString> choices;  // printer set-up: the queues offered
};

struct TDialogAnswer {
  int result = mrOk;  // the button pressed; for the other kinds mrOk accepts and mrCancel refuses
  QString value;      // the text typed, the file chosen, or the printer queue chosen (a path
                      // starting with "/": print to that file)
};

class TDialogAnswerer {
 public:
  virtual ~TDialogAnswerer() = default;
  virtual TDialogAnswer Answer(const TDialogRequest& request) = 0;
};

// Puts itself in front of the dialogs for its lifetime (the previous answerer comes back when it
// goes). Records every request; answers from its queue, then with the first button offered
// (OK, Yes, ...) and the input's default.
class TScriptedAnswerer : public TDialogAnswerer {
 public:
  TScriptedAnswerer();
  ~TScriptedAnswerer() override;
  TScriptedAnswerer(const TScriptedAnswerer&) = delete;
  TScriptedAnswerer& operator=(const TScriptedAnswerer&) = delete;

  void Push(TDialogAnswer answer) { answers_.push_back(std::move(answer)); }
  TDialogAnswer Answer(const TDialogRequest& request) override;

  const std::vector<TDialogRequest>& Requests() const { return requests_; }
  void Clear() { requests_.clear(); }

 private:
  std::vector<TDialogRequest> requests_;
  std::deque<TDialogAnswer> answers_;
  TDialogAnswerer* previous_;
};

namespace Dialogs {

// The installed answerer, or nullptr when real dialogs are shown.
TDialogAnswerer* Answerer();
// Installs an answerer (nullptr: real dialogs again); returns the previous one.
TDialogAnswerer* SetAnswerer(TDialogAnswerer* answerer);

// A message box with the given caption, icon and buttons; returns the TModalResult pressed.
int MessageBox(QWidget* owner, const QString& text, const QString& caption, TMsgDlgType type,
               unsigned buttons = mbOK);
// A message dialog captioned with its type's name ("Warning", "Error", ...).
int MessageDlg(const QString& text, TMsgDlgType type, unsigned buttons = mbOK);
// The application's standard box for an exception that nothing else caught: its message,
// captioned with the application title, with the error icon.
void ShowException(const std::exception& error);
// Asks for one line of text; false when cancelled (value unchanged then).
bool InputQuery(QWidget* owner, const QString& caption, const QString& prompt, QString& value);
// Asks for a file to save; path holds the proposal and gets the choice. False when cancelled.
// A name typed without extension gets defaultSuffix (without dot) before the dialog checks it,
// so the overwrite question comes for the file that will be written.
bool SaveFileDialog(QWidget* owner, const QString& caption, const QString& filter, QString& path,
                    const QString& defaultSuffix = {});
bool OpenFileDialog(QWidget* owner, const QString& caption, const QString& filter, QString& path);
// The printer set-up dialog on settings, offering queues (its button says OK: it prints
// nothing); false when cancelled. pageCount: the printout's pages, whose range it offers; 0
// offers none.
bool PrinterSetupDialog(QWidget* owner, TPrintSettings& settings,
                        const std::vector<TQueueChoice>& queues, int pageCount = 0);

}  // namespace Dialogs
