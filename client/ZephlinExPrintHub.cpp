/*
 * A hub where the user chooses a grade, then one of its subjects, then exercises of that subject.
 * From there one exercise can be quick-printed, or picked exercises gathered into a customised
 * question list. Selecting a grade reloads the subjects, and selecting a subject reloads the
 * exercises through the hub reader. Ticking an exercise row adds it to, or drops it from, the
 * picked model, and each pick keeps the grade and subject it came from. CurrentCategoryID_ records
 * whose exercises are shown, so reselecting that subject keeps ticks and selection; Loading_ mutes
 * tick notifications while the list fills.
 */
#include "ZephlinExPrintHub.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>
#include <QShowEvent>
#include <algorithm>

#include "Cursors.h"
#include "Dialogs.h"
#include "PrintSteps.h"

namespace {

// The second item role, holding the stored name bytes; Qt::UserRole itself holds the number.
constexpr int kRawNameRole = Qt::UserRole + 1;

// A list box entry: its shown text, its number, and the name as stored.
void AddEntry(QListWidget* list, const TNamedNumber& entry) {
  // The shown text goes through DbText, but the raw name is kept too, so picks and print requests
  // carry the name exactly as stored.
  auto* item = new QListWidgetItem(DbText(entry.Name), list);
  item->setData(Qt::UserRole, entry.Number);
  item->setData(kRawNameRole, QByteArray::fromStdString(entry.Name));
}

QListWidgetItem* Selected(const QListWidget* list) {
  const QList<QListWidgetItem*> items = list->selectedItems();
  // Both lists are single-selection, so the first selected item is the only one.
  return items.isEmpty() ? nullptr : items.first();
}

int32_t Number(const QListWidgetItem* item) {
  return item->data(Qt::UserRole).toInt();
}
std::string RawName(const QListWidgetItem* item) {
  return item->data(kRawNameRole).toByteArray().toStdString();
}

void ReportError(const std::exception& error) {
  Dialogs::ShowException(error);
}

}  // namespace

// Example: client 600, handle 5, drag to 400: 600 - 405 = 195 is below 240, so 600 - 5 - 240 = 355
// is returned. When the client is shorter than the reserve plus the handle the result goes
// negative, and SetCustomiseHeight raises it to the panel's minimum.
int ClampCustomiseHeight(int clientHeight, int splitterHeight, int newSize) {
  if (clientHeight - (newSize + splitterHeight) < kExerciseListReserve)
    return clientHeight - splitterHeight - kExerciseListReserve;
  return newSize;
}

TfZepExPrintHub::TfZepExPrintHub(QWidget* owner, TStaffData& data)
    : QWidget(owner), data_(data), ibTrans_(data.OpenHubReader()) {
  setupUi(this);
  QPalette p = palette();
  p.setColor(QPalette::Window, QColor(0x58, 0x59, 0x5B));  // 5986648
  setPalette(p);
  setAutoFillBackground(true);
  for (QListWidget* list : {lbGrade, lbSubjects}) {
    QPalette lp = list->palette();
    lp.setColor(QPalette::Base, QColor(0xEE, 0xE8, 0xE0));  // 14739438
    list->setPalette(lp);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
  }

  lvExList->setModel(&exList_);
  lvPickedEx->setModel(&pickedEx_);
  lvExList->header()->setSectionsClickable(false);
  lvExList->SetColumnWidths({55, 340, 60}, {1});
  lvPickedEx->SetColumnWidths({55, 125, 240, 60}, {1, 2});

  connect(lbGrade, &QListWidget::itemSelectionChanged, this, &TfZepExPrintHub::lbGradeClick);
  connect(lbSubjects, &QListWidget::itemSelectionChanged, this, &TfZepExPrintHub::lbSubjectsClick);
  connect(lvExList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &TfZepExPrintHub::lvExListSelectItem);
  connect(lvPickedEx->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &TfZepExPrintHub::UpdateButtons);
  connect(lvExList, &QAbstractItemView::doubleClicked, this, &TfZepExPrintHub::lvExListDblClick);
  pmExList = new QMenu(this);
  miPickExercise = pmExList->addAction(QStringLiteral("&Pick Selected Exercise"));
  miUnpickExercise = pmExList->addAction(QStringLiteral("&Un-pick Selected Exercise"));
  connect(miPickExercise, &QAction::triggered, this, [this] { SetSelectedPicked(true); });
  connect(miUnpickExercise, &QAction::triggered, this, [this] { SetSelectedPicked(false); });
  lvExList->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(lvExList, &QWidget::customContextMenuRequested, this,
          &TfZepExPrintHub::lvExListContextPopup);
  connect(&exList_, &TExerciseListModel::ItemChecked, this, &TfZepExPrintHub::lvExListChange);
  connect(bQList, &QPushButton::clicked, this, &TfZepExPrintHub::bQListClick);
  connect(bQuickPrint, &QPushButton::clicked, this, &TfZepExPrintHub::bQuickPrintClick);
  // After a drag, the lower panel is pulled back whenever it would leave less than the reserve
  // above the splitter.
  connect(splitMain, &QSplitter::splitterMoved, this, [this] {
    const int clamped = splitMainCanResize(pnlExCustomise->height());
    if (clamped != pnlExCustomise->height()) SetCustomiseHeight(clamped);
  });
  // The filter handles Delete on the picked list, Space and Enter on the exercise list, and
  // resizes of the exercise panel.
  lvPickedEx->installEventFilter(this);
  lvExList->installEventFilter(this);
  pnlExercises->installEventFilter(this);
  FormCreate();
}

TfZepExPrintHub::~TfZepExPrintHub() = default;

void TfZepExPrintHub::FormCreate() {
  // Makes the first show load the grades.
  FirstShow_ = true;
  Loading_ = false;
  UpdateButtons();
}

void TfZepExPrintHub::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Only shows caused by the program reload the lists; spontaneous ones from the window system,
  // such as a restore, do not.
  if (!event->spontaneous()) FormShow();
}

bool TfZepExPrintHub::eventFilter(QObject* watched, QEvent* event) {
  if (watched == lvPickedEx && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Delete) {
      // The key is eaten, so the view does not act on Delete itself.
      lvPickedExKeyDown(key);
      return true;
    }
  } else if (watched == lvExList && event->type() == QEvent::KeyPress) {
    // Space and Enter tick the selected exercise as a double click does.
    const auto* key = static_cast<QKeyEvent*>(event);
    // Keypad Enter arrives with KeypadModifier, so both modifier states are accepted; with Shift
    // or Ctrl held, the view keeps its own handling.
    if (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier) {
      if (key->key() == Qt::Key_Space || key->key() == Qt::Key_Return ||
          key->key() == Qt::Key_Enter) {
        // The row the keyboard is on counts as chosen, though no key has selected it yet.
        if (SelectedExercise() < 0 && lvExList->currentIndex().isValid())
          SelectExercise(lvExList->currentIndex().row());
        lvExListDblClick();
        return true;
      }
    }
  } else if (watched == pnlExercises && event->type() == QEvent::Resize) {
    pnlExercisesResize();
  }
  return QWidget::eventFilter(watched, event);
}

void TfZepExPrintHub::FormShow() {
  try {
    // The reader is committed on every show; grades load only on the first show, subjects on each
    // one.
    ibTrans_->CommitIfActive();
    if (FirstShow_) {
      FirstShow_ = false;
      // A value no loaded subject is expected to carry, so the first subject selection fills the
      // exercise list.
      CurrentCategoryID_ = -1;
      LoadGrades();
    }
    LoadSubjects();
  } catch (const std::exception& error) {
    ReportError(error);
  }
}

void TfZepExPrintHub::LoadGrades() {
  // Blocking signals keeps the clear and the refill from firing lbGradeClick partway through.
  const QSignalBlocker block(lbGrade);
  lbGrade->clear();
  for (const TNamedNumber& grade : data_.GradeList()) AddEntry(lbGrade, grade);
  FitCategoryColumn();
}

void TfZepExPrintHub::FitCategoryColumn() {
  int widest = 0;
  for (const QListWidget* list : {lbGrade, lbSubjects})
    for (int i = 0; i < list->count(); ++i)
      widest = std::max(widest, list->visualItemRect(list->item(i)).left() * 2 +
                                    list->fontMetrics().horizontalAdvance(list->item(i)->text()));
  // The frame, a scroll bar when the list is long, and a little air.
  const int width =
      widest + 2 * lbGrade->frameWidth() + lbGrade->verticalScrollBar()->sizeHint().width() + 8;
  // Both lists get the same width and only ever grow, so a later grade with shorter names leaves
  // them wide.
  for (QListWidget* list : {lbGrade, lbSubjects})
    if (width > list->maximumWidth()) {
      list->setMaximumWidth(width);
      list->setMinimumWidth(width);
    }
}

void TfZepExPrintHub::LoadSubjects() {
  // The subject is remembered by its text, so a subject of the same name under a newly chosen
  // grade stays selected.
  const QListWidgetItem* current = Selected(lbSubjects);
  const QString remembered = current ? current->text() : QString();
  {
    // With signals blocked, neither the clear nor setCurrentRow fires lbSubjectsClick;
    // LoadExercises runs once, explicitly, below.
    const QSignalBlocker block(lbSubjects);
    lbSubjects->clear();
    if (const QListWidgetItem* grade = Selected(lbGrade)) {
      for (const TNamedNumber& subject : data_.Subjects(Number(grade)))
        AddEntry(lbSubjects, subject);
      FitCategoryColumn();
      if (!remembered.isEmpty()) {
        for (int i = 0; i < lbSubjects->count(); ++i)
          if (lbSubjects->item(i)->text() == remembered) {
            // In single-selection mode, making the row current also selects it, and Selected then
            // finds it.
            lbSubjects->setCurrentRow(i);
            break;
          }
      }
    }
  }
  LoadExercises();
}

int TfZepExPrintHub::SelectedExercise() const {
  const QModelIndexList rows = lvExList->selectionModel()->selectedRows();
  // Gives -1 unless exactly one row is selected; an empty selection and a multi-row one both count
  // as none.
  return rows.size() == 1 ? rows.first().row() : -1;
}

int TfZepExPrintHub::SelectedPicked() const {
  const QModelIndexList rows = lvPickedEx->selectionModel()->selectedRows();
  // Unlike SelectedExercise, any non-empty selection gives its first row.
  return rows.isEmpty() ? -1 : rows.first().row();
}

void TfZepExPrintHub::SelectExercise(int row) {
  // Any row out of range, -1 included, clears the selection instead.
  if (row < 0 || row >= exList_.rowCount()) {
    lvExList->selectionModel()->clearSelection();
    return;
  }
  const QModelIndex index = exList_.index(row, 0);
  lvExList->selectionModel()->select(
      index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  // NoUpdate moves the keyboard's current row without touching the selection just made.
  lvExList->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
  lvExList->scrollTo(index);
}

void TfZepExPrintHub::SelectPicked(int row) {
  const QModelIndex index = pickedEx_.index(row, 0);
  lvPickedEx->selectionModel()->select(
      index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  lvPickedEx->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
}

void TfZepExPrintHub::LoadExercises() {
  const QListWidgetItem* grade = Selected(lbGrade);
  const QListWidgetItem* subject = Selected(lbSubjects);
  // Without both a grade and a subject the list empties, and the cache drops to 0 so the next
  // subject selection reloads.
  if (!grade || !subject) {
    exList_.Clear();
    CurrentCategoryID_ = 0;
    UpdateButtons();
    return;
  }
  const int selected = SelectedExercise();
  // The selected exercise is remembered by ID, because row numbers change when the list refills.
  const int32_t rememberedID = selected >= 0 ? exList_.Row(selected).ExerciseID : 0;
  const int32_t categoryID = Number(subject);
  // When the subject is the one already shown, the rows and their ticks stay, and only the
  // selection is restored.
  if (categoryID != CurrentCategoryID_) {
    CurrentCategoryID_ = categoryID;
    exList_.Clear();
    TWaitCursor wait;
    Loading_ = true;
    lvExList->setUpdatesEnabled(false);
    try {
      for (const TExerciseRow& row : ibTrans_->Exercises(categoryID))
        exList_.Append(row, pickedEx_.IndexOf(row.ExerciseID) >= 0);
    } catch (...) {
      lvExList->setUpdatesEnabled(true);
      Loading_ = false;
      CurrentCategoryID_ = 0;  // so that choosing the subject again retries
      throw;
    }
    lvExList->setUpdatesEnabled(true);
    Loading_ = false;
  }
  // An ID of 0 means nothing was remembered; a negative index from IndexOf clears the selection.
  SelectExercise(rememberedID ? exList_.IndexOf(rememberedID) : -1);
  UpdateButtons();
}

void TfZepExPrintHub::lbGradeClick() {
  try {
    LoadSubjects();
  } catch (const std::exception& error) {
    ReportError(error);
  }
}

void TfZepExPrintHub::lbSubjectsClick() {
  try {
    LoadExercises();
  } catch (const std::exception& error) {
    ReportError(error);
  }
}

void TfZepExPrintHub::lvExListSelectItem() {
  UpdateButtons();
}

void TfZepExPrintHub::UpdateButtons() {
  // Quick print needs exactly one selected exercise, and the question list needs at least one
  // pick.
  bQuickPrint->setEnabled(SelectedExercise() >= 0);
  bQList->setEnabled(pickedEx_.Count() > 0);
}

void TfZepExPrintHub::lvExListDblClick() {
  const int row = SelectedExercise();
  if (row < 0) return;
  // The picking itself happens in lvExListChange, which is connected to the model's ItemChecked
  // signal.
  exList_.SetChecked(row, !exList_.Checked(row));
}

void TfZepExPrintHub::lvExListContextPopup(const QPoint& pos) {
  const int row = SelectedExercise();
  if (row < 0) return;
  // Only the action that would change the row's state is enabled.
  miPickExercise->setEnabled(!exList_.Checked(row));
  miUnpickExercise->setEnabled(exList_.Checked(row));
  pmExList->popup(lvExList->viewport()->mapToGlobal(pos));
}

void TfZepExPrintHub::SetSelectedPicked(bool picked) {
  const int row = SelectedExercise();
  if (row >= 0) exList_.SetChecked(row, picked);
}

void TfZepExPrintHub::lvExListChange(int row, bool checked) {
  // Ticks set while the list fills mirror existing picks and must not pick again.
  if (Loading_) return;
  const TExerciseRow& exercise = exList_.Row(row);
  if (!checked) {
    UnpickExercise(pickedEx_, exercise.ExerciseID);
    UpdateButtons();
    return;
  }
  // The pick copies the grade and subject selected now, the ones whose exercises are listed.
  const QListWidgetItem* grade = Selected(lbGrade);
  const QListWidgetItem* subject = Selected(lbSubjects);
  TPickedExercise pick;
  if (grade) {
    pick.GradeName = RawName(grade);
    pick.GradeNumber = Number(grade);
  }
  if (subject) pick.SubjectName = RawName(subject);
  pick.ExerciseID = exercise.ExerciseID;
  pick.ExName = exercise.ExName;
  pick.QuestionCount = exercise.QuestionCount;
  pick.MarkAlloc = exercise.MarkAlloc;
  switch (PickExercise(pickedEx_, pick)) {
    case TPickResult::Added:
      UpdateButtons();
      break;
    case TPickResult::AlreadyPicked:
      break;
    case TPickResult::LimitReached:
      Dialogs::MessageDlg(
          QStringLiteral("You may not pick more than %1 exercises.").arg(kMaxPickedExercises),
          TMsgDlgType::mtWarning, mbOK);
      // The tick is taken back, so the list agrees with the picked model.
      exList_.SetChecked(row, false);
      break;
  }
}

void TfZepExPrintHub::lvPickedExKeyDown(int key) {
  if (key != Qt::Key_Delete) return;
  const int row = SelectedPicked();
  if (row < 0) return;
  const int32_t exerciseID = pickedEx_.Row(row).ExerciseID;
  // The exercise is also unticked in the shown list when it is there; a pick from another subject
  // is simply absent and needs nothing.
  pickedEx_.RemoveAt(row);
  const int shown = exList_.IndexOf(exerciseID);
  if (shown >= 0) exList_.SetChecked(shown, false);
  UpdateButtons();
}

void TfZepExPrintHub::bQListClick() {
  if (pickedEx_.Count() == 0) return;
  TCustomiseRequest request;
  for (const TPickedExercise& row : pickedEx_.Rows()) {
    request.ExerciseIDs.push_back(row.ExerciseID);
    request.Exercises.push_back(row);
  }
  // The subject text and grade come from the first pick alone, even when the picks span several
  // subjects.
  request.SubjectText = pickedEx_.Row(0).SubjectName;
  request.GradeID = pickedEx_.Row(0).GradeNumber;
  PrintSteps().ShowQuestionList(this, request);
}

void TfZepExPrintHub::bQuickPrintClick() {
  const int row = SelectedExercise();
  if (row < 0) return;
  TQuickPrintRequest request;
  try {
    // Loading the question IDs is the only step here that can fail; when it does, no dialog opens.
    request.QuestionIDs = ibTrans_->QuestionIDs(exList_.Row(row).ExerciseID);
  } catch (const std::exception& error) {
    ReportError(error);
    return;
  }
  const QListWidgetItem* grade = Selected(lbGrade);
  const QListWidgetItem* subject = Selected(lbSubjects);
  request.GradeID = grade ? Number(grade) : 0;
  request.MarkAlloc = exList_.Row(row).MarkAlloc;
  // Subject name and exercise name are joined by a space; with no subject, the text starts with
  // that space.
  request.SubjectText =
      (subject ? RawName(subject) : std::string()) + " " + exList_.Row(row).ExName;
  PrintSteps().ShowPrintOptions(this, request);
}

int TfZepExPrintHub::splitMainCanResize(int newSize) const {
  // The height available inside the exercise panel's frame.
  return ClampCustomiseHeight(pnlExercises->contentsRect().height(), splitMain->handleWidth(),
                              newSize);
}

void TfZepExPrintHub::pnlExercisesResize() {
  const int client = pnlExercises->contentsRect().height();
  const int splitter = splitMain->handleWidth();
  // Example: client 500, handle 5, lower panel 300: 500 - 240 = 260 is below 305, so the panel
  // becomes 500 - 5 - 240 = 255.
  if (client - kExerciseListReserve < pnlExCustomise->height() + splitter)
    SetCustomiseHeight(client - splitter - kExerciseListReserve);
}

void TfZepExPrintHub::SetCustomiseHeight(int height) {
  // The two panes share the splitter's height less the handle; the lower one gets height, at least
  // its minimum, and the upper one the rest.
  const int total = splitMain->height() - splitMain->handleWidth();
  if (height < pnlExCustomise->minimumHeight()) height = pnlExCustomise->minimumHeight();
  splitMain->setSizes({total - height, height});
}
