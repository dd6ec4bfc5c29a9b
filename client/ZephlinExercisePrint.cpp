/*
 * A print-options dialog that turns question IDs, a grade and a subject into an exercise report
 * request and previews it. The reader supplies the languages, printout strings by number and
 * question records; choosing a language refreshes the automatic title and subject and the naming
 * examples. PrintType_ is 0 or 1 for the question sheet with or without answer space, 2 for
 * rbAnswerSheet and 3 for rbMemo, and it decides which options are enabled. Each item of the
 * question type order list keeps its starting position in UserRole, so Reset can restore it and
 * the report can take it as the type order.
 */
#include "ZephlinExercisePrint.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QShowEvent>
#include <QTimer>
#include <QToolButton>

#include "ClickGuard.h"
#include "Dialogs.h"
#include "Encoding.h"
#include "ExerciseModels.h"
#include "Images.h"
#include "KVConfig.h"
#include "PaperListView.h"
#include "QRPrinter.h"
#include "QuestionDigest.h"

namespace {

// The title and description belong to this printout alone and are never stored: they print
// as typed, whatever the script.
std::string Typed(const QString& text) {
  // The edit text goes in as its UTF-8 bytes, with no DbText conversion.
  return text.toStdString();
}

}  // namespace

// Puts args, in order, in place of each %d or %s, writes %% as one %, and copies any other % and a
// trailing lone % unchanged. Example: ("No. %d: %s", {"1", "Caption"}) gives "No. 1: Caption". A
// placeholder left over after the args run out vanishes, and extra args are ignored.
std::string FormatPrintoutString(const std::string& format, const std::vector<std::string>& args) {
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%' || i + 1 >= format.size()) {
      out += format[i];
      continue;
    }
    const char kind = format[i + 1];
    if (kind == '%') {
      out += '%';
      ++i;
    } else if (kind == 'd' || kind == 's') {
      if (next < args.size()) out += args[next++];
      ++i;
    } else {
      // With an unknown kind the % is kept, and the character after it is copied on the next pass.
      out += format[i];
    }
  }
  return out;
}

TfZepExPrintOptions::TfZepExPrintOptions(QWidget* owner, TPrintOptionsReader& reader)
    : QDialog(owner), reader_(reader) {
  setupUi(this);
  QPalette p = palette();
  p.setColor(QPalette::Window, QColor(0xEE, 0xE8, 0xE0));  // 14739438
  setPalette(p);
  setAutoFillBackground(true);
  LightCaptionsOnPaper();
  // The background label must not take clicks and has to sit below every other child;
  // LayBackground lowers it again after each redraw.
  imBackground->setAttribute(Qt::WA_TransparentForMouseEvents);
  imBackground->lower();

  connect(LanguageComboBox, &QComboBox::activated, this,
          &TfZepExPrintOptions::LanguageComboBoxChange);
  // The tags are 0, 2 and 3; the answer-space box also goes through tag 0, so rbTypeClick can
  // choose between 0 and 1.
  connect(rbQSheet, &QRadioButton::clicked, this, [this] { rbTypeClick(0); });
  connect(rbAnswerSheet, &QRadioButton::clicked, this, [this] { rbTypeClick(2); });
  connect(rbMemo, &QRadioButton::clicked, this, [this] { rbTypeClick(3); });
  connect(cbQSheetAnswerSpace, &QCheckBox::clicked, this, [this] { rbTypeClick(0); });
  connect(rbAutoTitle, &QRadioButton::clicked, this, &TfZepExPrintOptions::rbAutoTitleClick);
  connect(rbCustomTitle, &QRadioButton::clicked, this, &TfZepExPrintOptions::rbCustomTitleClick);
  connect(rbAutoSubject, &QRadioButton::clicked, this, &TfZepExPrintOptions::rbAutoSubjectClick);
  connect(rbCustomSubject, &QRadioButton::clicked, this,
          &TfZepExPrintOptions::rbCustomSubjectClick);
  connect(cbAddendaTogether, &QCheckBox::clicked, this,
          &TfZepExPrintOptions::cbAddendaTogetherClick);
  connect(rbQOrderFixed, &QRadioButton::clicked, this, &TfZepExPrintOptions::UpdateOrderControls);
  connect(rbQOrderType, &QRadioButton::clicked, this, &TfZepExPrintOptions::UpdateOrderControls);
  connect(QTypeOrderListBox, &QListWidget::itemSelectionChanged, this,
          &TfZepExPrintOptions::UpdateOrderControls);
  connect(sbtnUp, &QToolButton::clicked, this, &TfZepExPrintOptions::sbtnUpClick);
  connect(sbtnDown, &QToolButton::clicked, this, &TfZepExPrintOptions::sbtnDownClick);
  connect(sbtnReset, &QToolButton::clicked, this, &TfZepExPrintOptions::sbtnResetClick);
  for (QCheckBox* box : {cbGraphicNumbering, cbGraphicNaming})
    connect(box, &QCheckBox::clicked, this, &TfZepExPrintOptions::UpdateGraphicNameExample);
  for (QCheckBox* box : {cbTextNumbering, cbTextNaming})
    connect(box, &QCheckBox::clicked, this, &TfZepExPrintOptions::UpdateTextNameExample);
  connect(btnPrintSetup, &QPushButton::clicked, this, &TfZepExPrintOptions::btnPrintSetupClick);
  connect(btnClose, &QPushButton::clicked, this, &TfZepExPrintOptions::btnCloseClick);
  connect(btnPrint, &QPushButton::clicked, this, &TfZepExPrintOptions::btnPrintClick);
  // Ctrl+Up, Ctrl+Down and focus changes of the order list are handled in eventFilter.
  QTypeOrderListBox->installEventFilter(this);
  // Each set of radio buttons is a group of its own. Left to themselves, the title's buttons,
  // which lie on the dialog itself, would count every radio button below the dialog as theirs
  // and take the other sets out of the Tab order once they had the focus.
  for (std::initializer_list<QRadioButton*> set :
       {std::initializer_list<QRadioButton*>{rbAutoTitle, rbCustomTitle},
        {rbAutoSubject, rbCustomSubject},
        {rbQSheet, rbAnswerSheet, rbMemo},
        {rbQOrderFixed, rbQOrderType}}) {
    auto* group = new QButtonGroup(this);
    for (QRadioButton* button : set) group->addButton(button);
  }
  new TClickGuard(this);
  FormCreate();
}

TfZepExPrintOptions::~TfZepExPrintOptions() = default;

void TfZepExPrintOptions::FormCreate() {
  for (int i = 0; i < QTypeOrderListBox->count(); ++i)
    QTypeOrderListBox->item(i)->setData(Qt::UserRole, i + 1);
  // The question ID box is shown only when this flag is set, and PrepareReport checks the flag
  // again.
  cbShowQuestionIDs->setVisible(ShowQuestionIDsEnabled);
  PrintType_ = 0;
  Paper_ = SharedDarkPaper();
  LayBackground();
}

void TfZepExPrintOptions::LightCaptionsOnPaper() {
  // Captions lie on the dark paper, so they are light; the fields keep their white ground and
  // dark text. Each caption gets its own colours: a style sheet naming widget kinds would also
  // reach every message box and dialog opened from here. The text colour of check boxes and
  // radio buttons stays dark, as it marks a checked box on its white square.
  QPalette light = palette();
  // Disabled captions get grey instead of white.
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
    light.setColor(group, QPalette::WindowText, Qt::white);
  light.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0xB4, 0xB4, 0xB4));
  QStringList boxes;
  for (QWidget* w : findChildren<QWidget*>()) {
    if (w == imBackground) continue;
    // Group boxes are styled by object name in one style sheet rather than by palette.
    if (qobject_cast<QGroupBox*>(w)) {
      boxes << QStringLiteral("QGroupBox#") + w->objectName();
    } else if (qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w)) {
      // Push and tool buttons keep their own look; only labels, check boxes and radio buttons get
      // the light palette.
      if (qobject_cast<QToolButton*>(w) || qobject_cast<QPushButton*>(w)) continue;
      w->setPalette(light);
      if (qobject_cast<QLabel*>(w)) {
        QFont bold = w->font();
        bold.setBold(true);
        w->setFont(bold);
      }
    }
  }
  // A group box draws its title in the text colour, which its fields would inherit as a palette.
  setStyleSheet(
      boxes.join(QStringLiteral(", ")) + QStringLiteral(" { color: white; font-weight: bold; } ") +
      boxes.join(QStringLiteral(":disabled, ")) + QStringLiteral(":disabled { color: #B4B4B4; }"));
}

void TfZepExPrintOptions::LayBackground() {
  // A pixmap the size of the dialog is filled with the window colour, and the paper is drawn over
  // it.
  QPixmap sheet(size());
  sheet.fill(palette().color(QPalette::Window));
  {
    QPainter painter(&sheet);
    PaperBackgroundDraw(painter, sheet.rect(), 0, Paper_);
  }
  imBackground->setGeometry(rect());
  imBackground->setPixmap(sheet);
  imBackground->lower();
}

void TfZepExPrintOptions::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // Redrawn at every resize, so the background always covers the whole dialog.
  LayBackground();
}

void TfZepExPrintOptions::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Only the first show by the program loads the languages; later shows keep the user's choices.
  if (!event->spontaneous() && !Shown_) {
    Shown_ = true;
    FormShow();
  }
}

bool TfZepExPrintOptions::eventFilter(QObject* watched, QEvent* event) {
  if (watched == QTypeOrderListBox) {
    if (event->type() == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(event);
      if (key->modifiers() & Qt::ControlModifier) {
        if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
          (key->key() == Qt::Key_Up ? sbtnUp : sbtnDown)->click();
          return true;
        }
      }
    } else if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
      // The buttons follow the list's focus once the focus change is complete.
      QTimer::singleShot(0, this, &TfZepExPrintOptions::UpdateOrderControls);
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TfZepExPrintOptions::FormShow() {
  try {
    // The first entry of the language list is not a printout language.
    std::vector<TNamedNumber> languages = reader_.Languages();
    LanguageComboBox->clear();
    // Each entry's number goes along as item data for SetLanguage.
    for (size_t i = 1; i < languages.size(); ++i)
      LanguageComboBox->addItem(DbText(languages[i].Name), languages[i].Number);
    if (LanguageComboBox->count() > 0) LanguageComboBox->setCurrentIndex(0);
    // Called by hand because setCurrentIndex does not emit activated; it sets the reader's
    // language before any string is read.
    LanguageComboBoxChange();
    UpdateControls();
  } catch (const std::exception& error) {
    Dialogs::ShowException(error);
    // The reject is queued because FormShow runs inside showEvent.
    QTimer::singleShot(0, this, &QDialog::reject);
  }
}

void TfZepExPrintOptions::LanguageComboBoxChange() {
  if (LanguageComboBox->currentIndex() >= 0)
    reader_.SetLanguage(LanguageComboBox->currentData().toInt());
  UpdateAutoTitle();
  UpdateAutoSubject();
  UpdateGraphicNameExample();
  UpdateTextNameExample();
}

void TfZepExPrintOptions::rbTypeClick(int tag) {
  PrintType_ = tag;
  // The box acts for the question sheet; the other types keep their own numbers.
  if (tag == 0 && !rbQSheet->isChecked())
    PrintType_ = rbAnswerSheet->isChecked() ? 2 : rbMemo->isChecked() ? 3 : 0;
  // Example: a box click while rbMemo is checked keeps 3; a box click with rbQSheet checked and
  // the box off gives 1.
  if (PrintType_ == 0 && !cbQSheetAnswerSpace->isChecked()) PrintType_ = 1;
  UpdateAutoTitle();
  UpdateControls();
}

void TfZepExPrintOptions::rbAutoTitleClick() {
  // Made read-only rather than disabled, so the automatic text stays readable.
  TitleEdit->setReadOnly(true);
  UpdateAutoTitle();
}

void TfZepExPrintOptions::rbCustomTitleClick() {
  TitleEdit->setReadOnly(false);
  TitleEdit->setFocus();
}

void TfZepExPrintOptions::rbAutoSubjectClick() {
  SubjectEdit->setReadOnly(true);
  UpdateAutoSubject();
}

void TfZepExPrintOptions::rbCustomSubjectClick() {
  SubjectEdit->setReadOnly(false);
  SubjectEdit->setFocus();
}

void TfZepExPrintOptions::UpdateAutoTitle() {
  if (rbAutoTitle->isChecked()) {
    // The title string is chosen by 100 plus the print type, so each of the four types has its
    // own.
    TitleEdit->setText(DbText(reader_.GetString(100 + PrintType_)));
    TitleEdit->setCursorPosition(0);  // a text longer than the box shows its start
  }
}

void TfZepExPrintOptions::UpdateAutoSubject() {
  if (rbAutoSubject->isChecked()) {
    // The reader's name for GradeID and the passed subject text, joined by a space.
    SubjectEdit->setText(DbText(reader_.GradeName(GradeID) + " " + SubjectText));
    SubjectEdit->setCursorPosition(0);  // a text longer than the box shows its start
  }
}

void TfZepExPrintOptions::UpdateControls() {
  // Types 0 and 1 are the question sheet, with and without answer space.
  const bool sheet = PrintType_ == 0 || PrintType_ == 1;
  cbDontPrintAddendum->setEnabled(sheet);
  cbAddendaTogether->setEnabled(true);
  rbQOrderFixed->setEnabled(true);
  rbQOrderType->setEnabled(true);
  // Page numbers and new pages for addenda apply only to a sheet whose addenda are not printed
  // together.
  cbAddendaPageNumbers->setEnabled(sheet && !cbAddendaTogether->isChecked());
  cbNewPages->setEnabled(sheet && !cbAddendaTogether->isChecked());
  UpdateOrderControls();
  for (QCheckBox* box : {cbGraphicNumbering, cbGraphicNaming, cbTextNumbering, cbTextNaming})
    box->setEnabled(sheet);
  // Explanations belong to the memo type alone.
  cbMemoExplanations->setEnabled(PrintType_ == 3);
  cbQSheetAnswerSpace->setEnabled(sheet);
}

void TfZepExPrintOptions::cbAddendaTogetherClick() {
  // The same rule as in UpdateControls, applied when only this box has changed.
  const bool on = (PrintType_ == 0 || PrintType_ == 1) && !cbAddendaTogether->isChecked();
  cbAddendaPageNumbers->setEnabled(on);
  cbNewPages->setEnabled(on);
}

void TfZepExPrintOptions::UpdateOrderControls() {
  if (rbQOrderFixed->isChecked()) {
    for (QWidget* w :
         std::initializer_list<QWidget*>{QTypeOrderListBox, sbtnUp, sbtnDown, sbtnReset})
      w->setEnabled(false);
    return;
  }
  QTypeOrderListBox->setEnabled(true);
  sbtnReset->setEnabled(true);
  const int index = QTypeOrderListBox->currentRow();
  // Up and Down need the list to have the focus and its current item to be selected; eventFilter
  // refreshes this on focus moves.
  const bool active =
      QTypeOrderListBox->hasFocus() && index >= 0 && QTypeOrderListBox->item(index)->isSelected();
  sbtnUp->setEnabled(active && index >= 1);
  // Down stops at row 4, which takes the list as five rows long, matching the at most five rows
  // PrepareReport reads.
  sbtnDown->setEnabled(active && index < 4);
}

void TfZepExPrintOptions::sbtnUpClick() {
  // This check also covers the keyboard path through eventFilter.
  if (!sbtnUp->isEnabled()) return;
  const int index = QTypeOrderListBox->currentRow();
  // Taking the item out and inserting it again moves it one row; making it current again keeps the
  // selection on it.
  QListWidgetItem* item = QTypeOrderListBox->takeItem(index);
  QTypeOrderListBox->insertItem(index - 1, item);
  QTypeOrderListBox->setCurrentItem(item);
  UpdateOrderControls();
}

void TfZepExPrintOptions::sbtnDownClick() {
  if (!sbtnDown->isEnabled()) return;
  const int index = QTypeOrderListBox->currentRow();
  QListWidgetItem* item = QTypeOrderListBox->takeItem(index);
  QTypeOrderListBox->insertItem(index + 1, item);
  QTypeOrderListBox->setCurrentItem(item);
  UpdateOrderControls();
}

void TfZepExPrintOptions::sbtnResetClick() {
  // The selection is cleared first, so the buttons are off before the items move.
  QTypeOrderListBox->clearSelection();
  QTypeOrderListBox->setCurrentRow(-1);
  UpdateOrderControls();
  std::vector<QListWidgetItem*> items;
  while (QTypeOrderListBox->count() > 0) items.push_back(QTypeOrderListBox->takeItem(0));
  // Sorting by the stored starting positions restores the order set in FormCreate.
  std::sort(items.begin(), items.end(), [](QListWidgetItem* a, QListWidgetItem* b) {
    return a->data(Qt::UserRole).toInt() < b->data(Qt::UserRole).toInt();
  });
  // No item is current afterwards, so Up and Down stay off until the user chooses one.
  for (QListWidgetItem* item : items) QTypeOrderListBox->addItem(item);
}

void TfZepExPrintOptions::UpdateGraphicNameExample() {
  const bool numbering = cbGraphicNumbering->isChecked(), naming = cbGraphicNaming->isChecked();
  std::string text = "<no name>";
  // The two-argument format gets a sample number and caption, the one-argument format just the
  // number, both through FormatPrintoutString.
  if (numbering && naming)
    text = FormatPrintoutString(reader_.GetString(153), {"1", "Caption"});
  else if (numbering)
    text = FormatPrintoutString(reader_.GetString(152), {"1"});
  else if (naming)
    text = "Caption";
  GraphicNameExample->setText(DbText(text));
}

void TfZepExPrintOptions::UpdateTextNameExample() {
  const bool numbering = cbTextNumbering->isChecked(), naming = cbTextNaming->isChecked();
  std::string text = "<no name>";
  if (numbering && naming)
    text = FormatPrintoutString(reader_.GetString(155), {"1", "Caption"});
  else if (numbering)
    text = FormatPrintoutString(reader_.GetString(154), {"1"});
  else if (naming)
    text = "Caption";
  TextNameExample->setText(DbText(text));
}

void TfZepExPrintOptions::btnPrintSetupClick() {
  // The session's printer, which the preview prints on: the choice made here is the one used.
  const std::shared_ptr<TQRPrinterDevice> device = QRPrinterDevice();
  // A missing device and one that is not installed are both reported, but only a device that
  // exists supplies its own reason.
  if (!device || !device->Installed()) {
    const std::string why = device ? device->Unavailable() : "There is no printer installed.";
    Dialogs::MessageDlg(QString::fromStdString(why), TMsgDlgType::mtError, mbOK);
    return;
  }
  device->Setup(0);
}

void TfZepExPrintOptions::btnCloseClick() {
  // Close accepts the dialog rather than cancelling it.
  accept();
}

void TfZepExPrintOptions::btnPrintClick() {
  // The owner's window, or the dialog itself when it has no owner.
  QWidget* top = parentWidget() ? parentWidget()->window() : this;
  // Both windows are disabled while the preview runs, so neither takes input in the meantime.
  top->setEnabled(false);
  setEnabled(false);
  try {
    TExerciseReportRequest report;
    // The PDF name is the subject, a dash and the title, as typed.
    report.PdfName = Typed(SubjectEdit->text()) + " - " + Typed(TitleEdit->text());
    PrepareReport(report);
    ExercisePreview().Preview(this, report);
  } catch (const std::exception& error) {
    Dialogs::ShowException(error);
  }
  // The report is gone with the request; the windows come back in every case.
  setEnabled(true);
  top->setEnabled(true);
  // After the preview, the dialog is brought back to the front.
  raise();
  activateWindow();
}

void TfZepExPrintOptions::PrepareReport(TExerciseReportRequest& report) {
  // The request carries the whole string table alongside the typed title and subject.
  report.Strings = reader_.Strings();
  report.Title = Typed(TitleEdit->text());
  report.Subject = Typed(SubjectEdit->text());
  report.AnswerSpaceNote = reader_.GetString(167);
  report.Mode = PrintType_;
  report.DontPrintAddendum = cbDontPrintAddendum->isChecked();
  report.ShowCategories = false;
  // Explanations are included only for the memo type, even when the box stayed checked.
  report.IncludeExplanations = cbMemoExplanations->isChecked() && PrintType_ == 3;
  // Default marks from the exercise's mark allocation, passed to PrintMarks for every question.
  report.MarkDefaults =
      std::make_unique<TMarkAllocationContainer>(ExerciseMarkAllocation(MarkAlloc));
  report.QuestionCount = 0;
  int64_t total = 0;
  report.RootOrder = std::make_unique<TQuestionPrintOrder>();
  for (std::optional<TQuestionRecord>& q : reader_.Questions(QuestionIDs)) {
    // A question deleted since it was picked has nothing to print.
    if (!q) continue;
    // Each question's printed marks are added to a 64-bit total through AddMarks.
    total =
        AddMarks(total, PrintMarks(q->Type, q->StemData, q->MarkAllocation, *report.MarkDefaults));
    report.RootOrder->Add(q->QuestionID, q->GraphicID, q->Type, q->DocID);
    // The stem data is moved only after PrintMarks has read it.
    report.PackedStems.emplace(q->QuestionID, std::move(q->StemData));
    // Counts only the questions found, not the IDs asked for.
    ++report.QuestionCount;
  }
  report.TotalMarks = total;
  report.AddendaTogether = cbAddendaTogether->isChecked();
  report.AddendaPageNumbers = cbAddendaPageNumbers->isChecked();
  report.NewPages = cbNewPages->isChecked();
  report.TextNaming = cbTextNaming->isChecked();
  report.GraphicNaming = cbGraphicNaming->isChecked();
  report.TextNumbering = cbTextNumbering->isChecked();
  report.GraphicNumbering = cbGraphicNumbering->isChecked();
  report.ShowQuestionIDs = ShowQuestionIDsEnabled && cbShowQuestionIDs->isChecked();
  // The first five rows give TypeOrder, each entry as that row's starting position.
  for (int i = 0; i < 5 && i < QTypeOrderListBox->count(); ++i)
    report.TypeOrder[size_t(i)] = uint8_t(QTypeOrderListBox->item(i)->data(Qt::UserRole).toInt());
  // The order is built only after every question has been added, by type when that radio button is
  // on and with addenda grouped when they print together.
  report.RootOrder->Build(rbQOrderType->isChecked(), cbAddendaTogether->isChecked(),
                          report.TypeOrder);
  report.AddendumNames.clear();
  // Addenda are named in built order, "Addendum 1" upward, each paired with the ID the built order
  // gives.
  for (int32_t i = 0; i < report.RootOrder->GetAddendumCount(); ++i)
    report.AddendumNames.push_back(
        {"Addendum " + std::to_string(i + 1), report.RootOrder->GetAddendumID(i)});
}
