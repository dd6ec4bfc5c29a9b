/*
 * Shows message, input, file and printer-setup dialogs. When a TDialogAnswerer is installed, each
 * request goes to it instead and no window opens. Each entry point checks g_answerer first, builds
 * a TDialogRequest and maps the answer onto its own return values; otherwise it runs the Qt
 * dialog. kButtons ties the library's button flags, Qt's standard buttons and the modal results
 * together, and its order decides which offered button counts as first. TScriptedAnswerer installs
 * itself for its lifetime, records every request and replays queued answers.
 */
#include "Dialogs.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "PrinterSetup.h"

namespace {

// A null value means real dialogs are shown. It is set only through Dialogs::SetAnswerer.
TDialogAnswerer* g_answerer = nullptr;

QString TypeCaption(TMsgDlgType type) {
  switch (type) {
    case TMsgDlgType::mtWarning:
      return QStringLiteral("Warning");
    case TMsgDlgType::mtError:
      return QStringLiteral("Error");
    case TMsgDlgType::mtInformation:
      return QStringLiteral("Information");
    case TMsgDlgType::mtConfirmation:
      return QStringLiteral("Confirm");
    case TMsgDlgType::mtCustom:
      break;
  }
  // mtCustom and any value not listed fall back to the application's display name.
  return QApplication::applicationDisplayName();
}

QMessageBox::Icon TypeIcon(TMsgDlgType type) {
  switch (type) {
    case TMsgDlgType::mtWarning:
      return QMessageBox::Warning;
    case TMsgDlgType::mtError:
      return QMessageBox::Critical;
    case TMsgDlgType::mtInformation:
      return QMessageBox::Information;
    case TMsgDlgType::mtConfirmation:
      return QMessageBox::Question;
    case TMsgDlgType::mtCustom:
      break;
  }
  return QMessageBox::NoIcon;
}

struct ButtonMap {
  unsigned button;
  QMessageBox::StandardButton qt;
  int result;
};
// The order matters: Yes comes before OK, so FirstButtonResult prefers mrYes when both are
// offered.
constexpr ButtonMap kButtons[] = {
    {mbYes, QMessageBox::Yes, mrYes},
    {mbNo, QMessageBox::No, mrNo},
    {mbOK, QMessageBox::Ok, mrOk},
    {mbCancel, QMessageBox::Cancel, mrCancel},
    {mbAbort, QMessageBox::Abort, mrAbort},
    {mbRetry, QMessageBox::Retry, mrRetry},
    {mbIgnore, QMessageBox::Ignore, mrIgnore},
};

// Example: mbOK|mbCancel gives mrOk. A mask with no known flag also gives mrOk.
int FirstButtonResult(unsigned buttons) {
  for (const ButtonMap& b : kButtons)
    if (buttons & b.button) return b.result;
  return mrOk;
}

// The width a window needs for its title bar to show caption whole: window managers draw titles
// bold and often larger than the text of the window, beside an icon and three buttons.
int TitleRoom(const QString& caption) {
  QFont title = QApplication::font();
  title.setBold(true);
  title.setPointSizeF(title.pointSizeF() * 1.2);
  // The 150 pixels leave room beside the bold, enlarged text for the title bar's icon and buttons.
  return QFontMetrics(title).horizontalAdvance(caption) + 150;
}

TDialogAnswer Ask(const TDialogRequest& request) {
  // Every caller checks g_answerer before getting here.
  return g_answerer->Answer(request);
}

bool Accepted(const TDialogAnswer& answer) {
  // Any other result counts as acceptance, such as mrOk, mrYes, mrRetry or mrIgnore.
  return answer.result != mrCancel && answer.result != mrNone && answer.result != mrNo;
}

}  // namespace

// The previous answerer is kept and restored on destruction, so nested answerers must be destroyed
// in reverse order.
TScriptedAnswerer::TScriptedAnswerer() : previous_(Dialogs::SetAnswerer(this)) {}

TScriptedAnswerer::~TScriptedAnswerer() {
  Dialogs::SetAnswerer(previous_);
}

TDialogAnswer TScriptedAnswerer::Answer(const TDialogRequest& request) {
  requests_.push_back(request);
  // Queued answers are used first in, first out. Without one, a message gets the first offered
  // button's result and any request gets its own starting value back.
  if (!answers_.empty()) {
    TDialogAnswer answer = std::move(answers_.front());
    answers_.pop_front();
    return answer;
  }
  TDialogAnswer answer;
  if (request.kind == TDialogRequest::Kind::Message)
    answer.result = FirstButtonResult(request.buttons);
  answer.value = request.value;
  return answer;
}

namespace Dialogs {

TDialogAnswerer* Answerer() {
  return g_answerer;
}

TDialogAnswerer* SetAnswerer(TDialogAnswerer* answerer) {
  TDialogAnswerer* previous = g_answerer;
  g_answerer = answerer;
  return previous;
}

int MessageBox(QWidget* owner, const QString& text, const QString& caption, TMsgDlgType type,
               unsigned buttons) {
  if (g_answerer) {
    TDialogRequest request;
    request.kind = TDialogRequest::Kind::Message;
    request.owner = owner;
    request.caption = caption;
    request.text = text;
    request.type = type;
    request.buttons = buttons;
    return Ask(request).result;
  }
  QMessageBox box(TypeIcon(type), caption, text, QMessageBox::NoButton, owner);
  for (const ButtonMap& b : kButtons)
    if (buttons & b.button) box.addButton(b.qt);
  // With no known button flag an OK button is added, so the box can still be closed.
  if (!(buttons & (mbOK | mbYes | mbNo | mbCancel | mbAbort | mbRetry | mbIgnore)))
    box.addButton(QMessageBox::Ok);
  // A message box sizes itself to its text; a spacer across it keeps its caption readable.
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
    grid->addItem(
        new QSpacerItem(TitleRoom(caption), 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
        grid->rowCount(), 0, 1, grid->columnCount());
  // exec returns the standard button that was pressed, which the loop maps back through kButtons.
  const auto pressed = static_cast<QMessageBox::StandardButton>(box.exec());
  for (const ButtonMap& b : kButtons)
    if (b.qt == pressed) return b.result;
  // Closed with Escape or the title bar: the refusal offered (Cancel, else No), else the only
  // answer there is; never a Yes that was not pressed.
  if (buttons & mbCancel) return mrCancel;
  if (buttons & mbNo) return mrNo;
  return FirstButtonResult(buttons);
}

int MessageDlg(const QString& text, TMsgDlgType type, unsigned buttons) {
  // The caption comes from the message type; the owner is whatever window is active.
  return MessageBox(QApplication::activeWindow(), text, TypeCaption(type), type, buttons);
}

void ShowException(const std::exception& error) {
  MessageBox(QApplication::activeWindow(), QString::fromUtf8(error.what()),
             QApplication::applicationDisplayName(), TMsgDlgType::mtError, mbOK);
}

bool InputQuery(QWidget* owner, const QString& caption, const QString& prompt, QString& value) {
  if (g_answerer) {
    TDialogRequest request;
    request.kind = TDialogRequest::Kind::Input;
    request.owner = owner;
    request.caption = caption;
    request.text = prompt;
    request.value = value;
    const TDialogAnswer answer = Ask(request);
    // On refusal, value is left as it was.
    if (!Accepted(answer)) return false;
    value = answer.value;
    return true;
  }
  QInputDialog dialog(owner);
  dialog.setWindowTitle(caption);
  dialog.setLabelText(prompt);
  dialog.setTextValue(value);
  // The caption can carry what the user needs to know (a page range): wide enough for the
  // title bar to show it whole beside its buttons. The box sizes itself to its layout, so the
  // width goes to the edit that fills it.
  if (auto* edit = dialog.findChild<QLineEdit*>()) edit->setMinimumWidth(TitleRoom(caption) - 40);
  if (dialog.exec() != QDialog::Accepted) return false;
  value = dialog.textValue();
  return true;
}

static bool FileDialog(TDialogRequest::Kind kind, QWidget* owner, const QString& caption,
                       const QString& filter, QString& path, const QString& defaultSuffix = {}) {
  if (g_answerer) {
    TDialogRequest request;
    request.kind = kind;
    request.owner = owner;
    request.caption = caption;
    // The starting path goes both as the text and as the value, so a scripted answer with no queue
    // echoes it back.
    request.text = path;
    request.value = path;
    request.filter = filter;
    request.suffix = defaultSuffix;
    const TDialogAnswer answer = Ask(request);
    // An empty path counts as a refusal even when the answer is accepted.
    if (!Accepted(answer) || answer.value.isEmpty()) return false;
    path = answer.value;
    return true;
  }
  const bool save = kind == TDialogRequest::Kind::SaveFile;
  QFileDialog dialog(owner, caption, path, filter);
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // Open mode accepts only an existing file; save mode accepts any name.
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  // The suffix is added inside the dialog, before its overwrite check.
  dialog.setDefaultSuffix(defaultSuffix);
  // The starting path, if any, is preselected in the dialog.
  if (!path.isEmpty()) dialog.selectFile(path);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  path = dialog.selectedFiles().first();
  return true;
}

bool SaveFileDialog(QWidget* owner, const QString& caption, const QString& filter, QString& path,
                    const QString& defaultSuffix) {
  return FileDialog(TDialogRequest::Kind::SaveFile, owner, caption, filter, path, defaultSuffix);
}

bool OpenFileDialog(QWidget* owner, const QString& caption, const QString& filter, QString& path) {
  return FileDialog(TDialogRequest::Kind::OpenFile, owner, caption, filter, path);
}

bool PrinterSetupDialog(QWidget* owner, TPrintSettings& settings,
                        const std::vector<TQueueChoice>& queues, int pageCount) {
  if (g_answerer) {
    TDialogRequest request;
    request.kind = TDialogRequest::Kind::PrinterSetup;
    request.owner = owner;
    request.caption = QStringLiteral("Print Setup");
    // A to-file setting offers an empty value; otherwise the current queue is offered.
    request.value = settings.ToFile ? QString() : settings.Queue;
    for (const TQueueChoice& q : queues) request.choices.push_back(q.Name);
    const TDialogAnswer answer = Ask(request);
    if (!Accepted(answer)) return false;
    // The answer names the queue chosen, or a file path ("/...") to print to.
    if (answer.value.startsWith(QLatin1Char('/'))) {
      settings.ToFile = true;
    } else if (!answer.value.isEmpty()) {
      settings.ToFile = false;
      settings.Queue = answer.value;
    }
    return true;
  }
  TPrinterSetupForm dialog(owner, settings, queues, pageCount);
  if (dialog.exec() != QDialog::Accepted) return false;
  // Settings change only after the form is accepted.
  dialog.Apply(settings);
  return true;
}

}  // namespace Dialogs
