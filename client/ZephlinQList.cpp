/*
 * Runs a dialog that lists the questions of a set of picked exercises. The user can pick, reorder
 * and shuffle the questions, preview a question's text and attachments, and pass the picked ones
 * on to print. The constructor fills the exercise list, keeping each exercise's ID and marking
 * text on its first cell, and wires the menus and buttons; the first non-spontaneous show then
 * reads all questions once through the reader. Each question row carries a Key that survives swaps
 * and filtering and ties the row to the saved full list and the default-marks set. Reordering_
 * silences the selection handlers while rows or selection are rebuilt, and Loading_ holds back the
 * picked count during bulk check changes.
 */
#include "ZephlinQList.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QShowEvent>
#include <QStyle>
#include <chrono>
#include <set>

#include "ClickGuard.h"
#include "Cursors.h"
#include "Dialogs.h"
#include "EmfReader.h"
#include "Graphics.h"
#include "MarkAllocation.h"
#include "PrintSteps.h"
#include "QtCanvas.h"
#include "QuestionDigest.h"
#include "QuestionUtils.h"
#include "RichTextPane.h"

namespace {

QString Win(const std::string& text) {
  return DbText(text);
}

// The picture as an image to show: bitmaps as they are, JPEG pictures decoded, enhanced
// metafiles played at their display size. Anything else shows nothing.
QImage PictureImage(const TPicture& picture) {
  // Decoding and metafile parsing may throw. Any failure, like an unknown picture kind, yields a
  // null image, which LoadGraphic treats as no graphic.
  try {
    if (const TBitmap* bitmap = picture.Bitmap()) return ToQImage(*bitmap);
    if (const TJPEGImage* jpeg = picture.JPEG()) return ToQImage(jpeg->Decode());
    if (const TMetafile* metafile = picture.Metafile()) {
      // Only enhanced metafiles with a positive size are drawn; the image starts white, so any
      // area the metafile leaves undrawn shows white.
      if (!metafile->Enhanced() || metafile->Width() < 1 || metafile->Height() < 1) return {};
      const TEmfFile file(metafile->Bytes());
      QImage image(metafile->Width(), metafile->Height(), QImage::Format_RGB32);
      image.fill(Qt::white);
      QPainter painter(&image);
      DrawEmfPage(painter, file, QRectF(0, 0, image.width(), image.height()));
      return image;
    }
  } catch (const std::exception&) {
    // A picture that cannot be decoded is not shown.
  }
  return {};
}

}  // namespace

TfZephlinQList::TfZephlinQList(QWidget* owner, TQuestionListReader& reader,
                               const std::vector<TPickedExercise>& exercises)
    : QDialog(owner), reader_(reader) {
  setupUi(this);
  QPalette p = palette();
  p.setColor(QPalette::Window, QColor(0x58, 0x59, 0x5B));  // 5986648
  setPalette(p);
  setAutoFillBackground(true);
  for (TRichEditView* pane : {StemRichEditEx, AnswerRichEditEx, DocumentRichEditEx})
    SetUpPane(pane);

  exList_.setHorizontalHeaderLabels({QStringLiteral("Exercise #"), QStringLiteral("Grade"),
                                     QStringLiteral("Subject"), QStringLiteral("Name")});
  // The shown exercise numbers start at 1. Question rows later refer to an exercise by its row
  // index here (ExerciseRow), not by its ID.
  for (size_t i = 0; i < exercises.size(); ++i) {
    const TPickedExercise& ex = exercises[i];
    QList<QStandardItem*> cells{
        new QStandardItem(QString::number(i + 1)), new QStandardItem(Win(ex.GradeName)),
        new QStandardItem(Win(ex.SubjectName)), new QStandardItem(Win(ex.ExName))};
    // UserRole holds the exercise ID and UserRole + 1 holds the exercise's marking text as raw
    // bytes; LoadQuestions reads both back.
    cells[0]->setData(ex.ExerciseID, Qt::UserRole);
    cells[0]->setData(QByteArray::fromStdString(ex.MarkAlloc), Qt::UserRole + 1);
    exList_.appendRow(cells);
    ExerciseIDs.push_back(ex.ExerciseID);
  }
  lvExList->setModel(&exList_);
  lvExList->SetColumnWidths({65, 60, 175, 300}, {2, 3});

  lvQuestions->setModel(&questions_);
  lvQuestions->SetColumnWidths({55, 60, 85, 250, 150, 50}, {3, 4});

  pmMarking = new QMenu(this);
  MarkSelected1 = pmMarking->addAction(QStringLiteral("&Pick Selected Questions"));
  UnmarkSelected1 = pmMarking->addAction(QStringLiteral("&Un-pick Selected Questions"));
  pmMarking->addSeparator();
  InvertMarkedStatesonSelectedQuestions1 =
      pmMarking->addAction(QStringLiteral("&Invert Picked States on Selected Questions"));
  pmMarking->addSeparator();
  SelectAllQuestions1 = pmMarking->addAction(QStringLiteral("Select All Questions"));
  pmExercise = new QMenu(this);
  miSelectExQs = pmExercise->addAction(QStringLiteral("Select all questions from this exercise"));

  // A pick change in the model refreshes the count, unless Loading_ marks a bulk change that
  // refreshes it once at its end.
  connect(&questions_, &TQuestionListModel::PicksChanged, this, &TfZephlinQList::lvQuestionsChange);
  // Selection and current-row changes both refresh the detail panes, except while Reordering_ is
  // set, so a rebuilt selection does not reload the panes step by step.
  connect(lvQuestions->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    if (!Reordering_) lvQuestionsSelectItem();
  });
  connect(lvQuestions->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
    if (!Reordering_) lvQuestionsSelectItem();
  });
  connect(pcQDetails, &QTabWidget::currentChanged, this, &TfZephlinQList::pcQDetailsChange);
  connect(lvQuestions, &QAbstractItemView::doubleClicked, this,
          &TfZephlinQList::lvQuestionsDblClick);
  connect(lvQuestions, &QWidget::customContextMenuRequested, this,
          &TfZephlinQList::lvQuestionsContextPopup);
  connect(lvExList, &QWidget::customContextMenuRequested, this,
          &TfZephlinQList::lvExListContextPopup);
  connect(MarkSelected1, &QAction::triggered, this, &TfZephlinQList::MarkSelected1Click);
  connect(UnmarkSelected1, &QAction::triggered, this, &TfZephlinQList::UnmarkSelected1Click);
  connect(InvertMarkedStatesonSelectedQuestions1, &QAction::triggered, this,
          &TfZephlinQList::InvertMarkedStatesonSelectedQuestions1Click);
  connect(SelectAllQuestions1, &QAction::triggered, this,
          &TfZephlinQList::SelectAllQuestions1Click);
  connect(miSelectExQs, &QAction::triggered, this, &TfZephlinQList::miSelectExQsClick);
  connect(btnQUp, &QToolButton::clicked, this, &TfZephlinQList::btnQUpClick);
  connect(btnQDown, &QToolButton::clicked, this, &TfZephlinQList::btnQDownClick);
  connect(btnRandomize, &QToolButton::clicked, this, &TfZephlinQList::btnRandomizeClick);
  connect(cbPickedOnly, &QCheckBox::clicked, this, &TfZephlinQList::cbPickedOnlyClick);
  connect(btnPrint, &QPushButton::clicked, this, &TfZephlinQList::btnPrintClick);
  connect(btnClose, &QPushButton::clicked, this, &TfZephlinQList::btnCloseClick);
  sbxGraphic->setAlignment(Qt::AlignCenter);
  pnlGraphic->installEventFilter(this);
  pnlDocument->installEventFilter(this);
  lvQuestions->installEventFilter(this);
  new TClickGuard(this);
  FormCreate();
}

TfZephlinQList::~TfZephlinQList() = default;

bool TfZephlinQList::eventFilter(QObject* watched, QEvent* event) {
  if (watched == lvQuestions && event->type() == QEvent::KeyPress) {
    // Space picks or un-picks the selected questions without a mouse, as the menu's invert
    // does; the list's own Space would only move the selection.
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier) {
      // The row the keyboard is on counts as chosen, though no key has selected it yet.
      if (SelectedRows().empty() && lvQuestions->currentIndex().isValid())
        SelectRows({lvQuestions->currentIndex().row()});
      InvertMarkedStatesonSelectedQuestions1Click();
      return true;
    }
  }
  // The graphic is refitted whenever its pane changes size. The document pane's width is
  // remembered only while both panes share the splitter, so ShowAttachments can restore it later.
  if (event->type() == QEvent::Resize) {
    if (watched == pnlGraphic && pnlGraphic->isVisible()) FitGraphic();
    if (watched == pnlDocument && pnlGraphic->isVisible() && pnlDocument->isVisible())
      DocumentPaneWidth_ = pnlDocument->width();
  }
  return QDialog::eventFilter(watched, event);
}

void TfZephlinQList::FormCreate() {
  // The shuffle generator is seeded from the steady clock's tick count rather than a fixed value.
  random_.seed(uint32_t(std::chrono::steady_clock::now().time_since_epoch().count()));
  CurrentQuestionID_ = 0;
  // -1 differs from the 0 that means no question, so the first ShowQuestionText and
  // ShowAttachments calls clear or load the panes instead of returning early.
  ShownQuestionID_ = -1;
  ShownAttachmentsID_ = -1;
  SavedFullList_.reset();
  SavedPositions_.clear();
  PickedCount_ = 0;
  Loading_ = false;
}

void TfZephlinQList::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Loaded_ keeps later shows from reading the rows again, which would replace the list and its
  // order.
  if (!event->spontaneous() && !Loaded_) FormShow();
}

void TfZephlinQList::FormShow() {
  // The rows are read once, at the first show.
  Loaded_ = true;
  pcQDetails->setCurrentWidget(tsQInfo);
  // The pane's designed width is the starting width that ShowAttachments restores when both
  // attachments show.
  DocumentPaneWidth_ = pnlDocument->width();
  // A failing read is reported here instead of escaping the show event.
  try {
    LoadQuestions();
    CurrentQuestionID_ = 0;
    ShowQuestionText();
    ShowAttachments();
  } catch (const std::exception& error) {
    Dialogs::ShowException(error);
  }
}

void TfZephlinQList::LoadQuestions() {
  DefaultMarkItems_.clear();
  // One call to the reader fetches the questions of every listed exercise.
  const std::vector<TQuestionRecord> records = reader_.Questions(ExerciseIDs);
  Loading_ = true;
  TWaitCursor wait;
  // Each exercise's default marking, parsed once.
  std::vector<TMarkAllocationContainer> defaults;
  for (int i = 0; i < exList_.rowCount(); ++i)
    defaults.emplace_back(ExerciseMarkAllocation(
        exList_.item(i, 0)->data(Qt::UserRole + 1).toByteArray().toStdString()));
  std::vector<TQuestionRow> rows;
  for (const TQuestionRecord& record : records) {
    int exerciseRow = -1;
    // Linear search for the exercise row whose stored ID matches; if IDs repeat, the first row
    // wins.
    for (int i = 0; i < exList_.rowCount() && exerciseRow < 0; ++i)
      if (exList_.item(i, 0)->data(Qt::UserRole).toInt() == record.ExerciseID) exerciseRow = i;
    if (exerciseRow < 0) continue;  // the reader answered an exercise that was not asked for
    TQuestionRow row;
    // Key is the load order before the sort below. It is unique and stays with the question
    // through every later swap and filter.
    row.Key = int(rows.size());
    row.QuestionID = record.QuestionID;
    row.ExerciseRow = exerciseRow;
    row.ExerciseNum = std::to_string(exerciseRow + 1);
    row.Type = record.Type;
    row.TypeName = QuestionTypeName(record.Type);
    const TQuestionDigest digest = DigestQuestion(
        record.Type, record.StemData, record.MarkAllocation, defaults[size_t(exerciseRow)]);
    // A nonzero LoadResult means the stem could not be read: the user is told at once, the row
    // shows the error text, and its marks come from PrintMarks instead of the digest.
    if (digest.LoadResult != 0) {
      const std::string text = QuestionErrorText(digest.LoadResult);
      Dialogs::MessageDlg(Win("Error reading question: " + text), TMsgDlgType::mtError, mbOK);
      row.StemDigest = "Error: " + text;
      // The marks the printout counts for it (types 1-3 need no record, a cloze counts once);
      // stored like any default, so that the printout agrees with the list.
      row.Marks = PrintMarks(record.Type, record.StemData, record.MarkAllocation,
                             defaults[size_t(exerciseRow)]);
      // A question of type 1 to 4 with no allocation of its own (0) is remembered so that its
      // default marks are written back when it is printed.
      if (record.MarkAllocation == 0 && record.Type >= 1 && record.Type <= 4)
        DefaultMarkItems_.insert(row.Key);
    } else {
      row.StemDigest = digest.StemDigest;
      row.AnswerDigest = digest.AnswerDigest;
      row.Marks = digest.Marks;
      if (digest.DefaultMarks) DefaultMarkItems_.insert(row.Key);
    }
    rows.push_back(std::move(row));
  }
  // stable_sort keeps the load order among rows that QuestionRowLess ranks equal.
  std::stable_sort(rows.begin(), rows.end(), QuestionRowLess);
  // Repaints are held off while the model is replaced.
  lvQuestions->setUpdatesEnabled(false);
  questions_.SetRows(std::move(rows));
  lvQuestions->setUpdatesEnabled(true);
  Loading_ = false;
  UpdatePickedCount();
}

// Counts the picked rows and sums their marks through AddMarks into a 64-bit total; PickedCount_
// is what cbPickedOnlyClick checks before filtering.
void TfZephlinQList::UpdatePickedCount() {
  int count = 0;
  int64_t total = 0;
  for (const TQuestionRow& row : questions_.Rows())
    if (row.Checked) {
      ++count;
      total = AddMarks(total, row.Marks);
    }
  lblQCount->setText(QString::fromStdString(PickedCountText(count, total)));
  PickedCount_ = count;
}

void TfZephlinQList::lvQuestionsChange() {
  if (!Loading_) UpdatePickedCount();
}

void TfZephlinQList::lvQuestionsSelectItem() {
  const QModelIndex current = lvQuestions->currentIndex();
  // A current row that is not selected, for example after it was deselected, counts as no
  // question, so the panes clear.
  const bool selected =
      current.isValid() && lvQuestions->selectionModel()->isRowSelected(current.row(), {});
  CurrentQuestionID_ = selected ? questions_.Row(current.row()).QuestionID : 0;
  try {
    // Only the visible tab is loaded; the other one loads when pcQDetailsChange switches to it.
    if (pcQDetails->currentWidget() == tsQInfo)
      ShowQuestionText();
    else
      ShowAttachments();
  } catch (const std::exception& error) {
    Dialogs::ShowException(error);
  }
}

void TfZephlinQList::pcQDetailsChange() {
  try {
    if (pcQDetails->currentWidget() == tsQInfo)
      ShowQuestionText();
    else
      ShowAttachments();
  } catch (const std::exception& error) {
    Dialogs::ShowException(error);
  }
}

void TfZephlinQList::ShowQuestionText() {
  // The pane is left alone when it already shows this question. ShownQuestionID_ is set before the
  // read, so a read that throws is not repeated until the current question changes.
  if (CurrentQuestionID_ == ShownQuestionID_) return;
  ShownQuestionID_ = CurrentQuestionID_;
  if (CurrentQuestionID_ == 0) {
    StemRichEditEx->clear();
    AnswerRichEditEx->clear();
    return;
  }
  const std::optional<TQuestionRecord> record = reader_.Question(CurrentQuestionID_);
  // A question the reader no longer finds shows a note instead of its text.
  if (!record) {
    StemRichEditEx->setPlainText(QStringLiteral("Question not found"));
    AnswerRichEditEx->clear();
    return;
  }
  const TQuestionText text = QuestionDetailText(record->Type, record->StemData);
  // An unreadable stem is reported, but whatever text was recovered is still shown.
  if (text.LoadResult != 0)
    Dialogs::MessageDlg(Win("Error reading question: " + QuestionErrorText(text.LoadResult)),
                        TMsgDlgType::mtError, mbOK);
  ShowPaneText(StemRichEditEx, text.Stem);
  ShowPaneText(AnswerRichEditEx, text.Answer);
}

void TfZephlinQList::ShowAttachments() {
  if (CurrentQuestionID_ == ShownAttachmentsID_) return;
  ShownAttachmentsID_ = CurrentQuestionID_;
  // With no current question both IDs are 0, and LoadGraphic and LoadDocument then just clear
  // their panes and return false.
  const auto [graphicID, docID] =
      CurrentQuestionID_ ? reader_.Attachments(CurrentQuestionID_) : std::make_pair(0, 0);
  const bool graphic = LoadGraphic(graphicID);
  const bool document = LoadDocument(docID);
  // This is read before any pane is shown or hidden below, so it tells whether the splitter
  // already held both panes.
  const bool bothShown = pnlGraphic->isVisible() && pnlDocument->isVisible();
  lblNoAttachments->setVisible(!graphic && !document);
  splitAttachments->setVisible(graphic || document);
  if (graphic && document) {
    // If both panes were already visible, the user's current split is left untouched.
    if (!bothShown) {
      // The document pane keeps its remembered width within the splitter's limits.
      pnlGraphic->show();
      pnlDocument->show();
      const int total = splitAttachments->width() - splitAttachments->handleWidth();
      DocumentPaneWidth_ = std::max(DocumentPaneWidth_, kAttachmentPaneMinimum);
      // For example, if the splitter were 600 wide with a 6-pixel handle and a minimum of 100,
      // total is 594 and a remembered 550 is cut to 494, leaving the graphic 100.
      DocumentPaneWidth_ = std::min(DocumentPaneWidth_, total - kAttachmentPaneMinimum);
      splitAttachments->setSizes({total - DocumentPaneWidth_, DocumentPaneWidth_});
    }
  } else {
    pnlGraphic->setVisible(graphic);
    pnlDocument->setVisible(document);
  }
  // FitGraphic does nothing unless the graphic pane ends up visible.
  FitGraphic();
}

bool TfZephlinQList::LoadGraphic(int32_t fileID) {
  // The pane is cleared first, so a missing or undecodable file leaves it empty and returns false.
  imGraphic->clear();
  Picture_ = QImage();
  if (fileID == 0) return false;
  TPicture picture;
  if (!reader_.LoadGraphic(fileID, picture)) return false;
  Picture_ = PictureImage(picture);
  if (Picture_.isNull()) return false;
  imGraphic->setPixmap(QPixmap::fromImage(Picture_));
  // A new picture starts scrolled to its top.
  sbxGraphic->verticalScrollBar()->setValue(0);
  return true;
}

bool TfZephlinQList::LoadDocument(int32_t fileID) {
  DocumentRichEditEx->clear();
  if (fileID == 0) return false;
  std::string text;
  if (!reader_.LoadDocument(fileID, text)) return false;
  ShowPaneText(DocumentRichEditEx, {TTextPiece{true, text}});
  return true;
}

void TfZephlinQList::FitGraphic() {
  // A width below 1 means no picture is loaded.
  if (!pnlGraphic->isVisible() || Picture_.width() < 1) return;
  // The box centres the image while it fits and scrolls it when it is taller.
  const QSize box = sbxGraphic->viewport()->size();
  if (Picture_.width() <= box.width() && Picture_.height() <= box.height()) {
    imGraphic->resize(Picture_.size());
    return;
  }
  const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  // When the picture does not fit, its width is cut to the viewport minus a scroll bar (never
  // below 1) and its height keeps the picture's proportions. For example, 1000×800 in a 500-wide
  // viewport with a 16-pixel bar gives 484 wide and 484×800/1000 = 387 tall. The int64_t product
  // keeps height×width from overflowing int.
  const int width = std::max(1, std::min(box.width() - scrollBar, Picture_.width()));
  imGraphic->resize(width, int(int64_t(Picture_.height()) * width / Picture_.width()));
}

void TfZephlinQList::lvQuestionsDblClick() {
  // While PickedOnly() holds, picks are frozen here, as in SetMarked and the context menu.
  if (PickedOnly()) return;
  const QModelIndex current = lvQuestions->currentIndex();
  if (!current.isValid() || !lvQuestions->selectionModel()->isRowSelected(current.row(), {}))
    return;
  // Only a current row that is also selected is toggled.
  questions_.SetChecked(current.row(), !questions_.Row(current.row()).Checked);
}

void TfZephlinQList::lvQuestionsContextPopup(const QPoint& pos) {
  // The menu appears only over a selection and outside picked-only mode.
  if (SelectedRows().empty() || PickedOnly()) return;
  pmMarking->popup(lvQuestions->viewport()->mapToGlobal(pos));
}

// Mode 1 picks each selected row, 0 un-picks it and 2 inverts it. Loading_ and the model's
// BeginUpdate/EndUpdate pair hold back the count, which is refreshed once at the end.
void TfZephlinQList::SetMarked(int mode) {
  if (PickedOnly()) return;
  Loading_ = true;
  questions_.BeginUpdate();
  for (int row : SelectedRows())
    questions_.SetChecked(row, mode == 2 ? !questions_.Row(row).Checked : mode == 1);
  questions_.EndUpdate();
  Loading_ = false;
  UpdatePickedCount();
}

void TfZephlinQList::MarkSelected1Click() {
  SetMarked(1);
}
void TfZephlinQList::UnmarkSelected1Click() {
  SetMarked(0);
}
void TfZephlinQList::InvertMarkedStatesonSelectedQuestions1Click() {
  SetMarked(2);
}

void TfZephlinQList::SelectAllQuestions1Click() {
  // Selects every row through SelectRows, which also refreshes the panes.
  std::vector<int> all(size_t(questions_.Count()));
  for (int i = 0; i < questions_.Count(); ++i) all[size_t(i)] = i;
  SelectRows(all);
}

void TfZephlinQList::lvExListContextPopup(const QPoint& pos) {
  if (!lvExList->selectionModel()->hasSelection()) return;
  pmExercise->popup(lvExList->viewport()->mapToGlobal(pos));
}

void TfZephlinQList::miSelectExQsClick() {
  const QModelIndexList picked = lvExList->selectionModel()->selectedRows();
  if (picked.isEmpty()) return;
  // Only the first selected exercise row is used.
  const int exerciseRow = picked.first().row();
  std::vector<int> rows;
  for (int i = 0; i < questions_.Count(); ++i)
    if (questions_.Row(i).ExerciseRow == exerciseRow) rows.push_back(i);
  SelectRows(rows);
  // Scrolls to the topmost selected question.
  if (!rows.empty()) lvQuestions->scrollTo(questions_.index(rows.front(), 0));
}

std::vector<int> TfZephlinQList::SelectedRows() const {
  std::vector<int> rows;
  for (const QModelIndex& index : lvQuestions->selectionModel()->selectedRows())
    rows.push_back(index.row());
  // Sorted ascending, so callers get rows in list order whatever order they were selected in.
  std::sort(rows.begin(), rows.end());
  return rows;
}

void TfZephlinQList::SelectRows(const std::vector<int>& rows) {
  std::vector<bool> selected(size_t(questions_.Count()), false);
  // Rows outside the list are ignored.
  for (int row : rows)
    if (row >= 0 && row < questions_.Count()) selected[size_t(row)] = true;
  {
    // One selection event for the whole change.
    Reordering_ = true;
    ApplySelection(selected);
    Reordering_ = false;
  }
  // Once Reordering_ is cleared, the panes are refreshed once for the new current row.
  lvQuestionsSelectItem();
}

void TfZephlinQList::ApplySelection(const std::vector<bool>& selected) {
  // One range per run of selected rows.
  QItemSelection selection;
  int first = -1;
  for (size_t i = 0; i < selected.size();) {
    if (!selected[i]) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end + 1 < selected.size() && selected[end + 1]) ++end;
    if (first < 0) first = int(i);
    selection.select(questions_.index(int(i), 0), questions_.index(int(end), 5));
    i = end + 1;
  }
  auto* model = lvQuestions->selectionModel();
  model->select(selection, QItemSelectionModel::ClearAndSelect);
  if (first >= 0) model->setCurrentIndex(questions_.index(first, 0), QItemSelectionModel::NoUpdate);
}

void TfZephlinQList::SwapItems(int a, int b) {
  if (a == b) return;
  // In picked-only mode the swap is copied into the saved full list: the two saved slots exchange
  // their rows and SavedPositions_ follows, so clearing the filter keeps the new relative order.
  if (SavedFullList_) {
    const auto ia = SavedPositions_.find(questions_.Row(a).Key);
    const auto ib = SavedPositions_.find(questions_.Row(b).Key);
    if (ia != SavedPositions_.end() && ib != SavedPositions_.end()) {
      std::swap((*SavedFullList_)[ia->second], (*SavedFullList_)[ib->second]);
      std::swap(ia->second, ib->second);
    }
  }
  questions_.Swap(a, b);
}

void TfZephlinQList::Move(bool up) {
  const std::vector<int> rows = SelectedRows();
  if (rows.empty()) return;
  std::vector<bool> selected(size_t(questions_.Count()), false);
  for (int row : rows) selected[size_t(row)] = true;
  const QModelIndex current = lvQuestions->currentIndex();
  // The current row is found again by its Key after the move, because its position may have
  // changed.
  const int currentKey = current.isValid() ? questions_.Row(current.row()).Key : -1;
  // Reordering_ keeps the swaps and the reapplied selection from reloading the panes; the current
  // question is restored below, so no refresh is needed.
  Reordering_ = true;
  lvQuestions->setUpdatesEnabled(false);
  questions_.BeginUpdate();
  MoveSelected(selected, up, [this](int a, int b) { SwapItems(a, b); });
  questions_.EndUpdate();
  ApplySelection(selected);
  for (int i = 0; i < questions_.Count(); ++i)
    if (questions_.Row(i).Key == currentKey)
      lvQuestions->selectionModel()->setCurrentIndex(questions_.index(i, 0),
                                                     QItemSelectionModel::NoUpdate);
  lvQuestions->setUpdatesEnabled(true);
  Reordering_ = false;
}

void TfZephlinQList::btnQUpClick() {
  Move(true);
}
void TfZephlinQList::btnQDownClick() {
  Move(false);
}

void TfZephlinQList::btnRandomizeClick() {
  if (Dialogs::MessageBox(this, QStringLiteral("Do you wish to shuffle the questions?"),
                          QStringLiteral("Randomise Questions"), TMsgDlgType::mtConfirmation,
                          mbYes | mbNo) != mrYes)
    return;
  // Selection and current row travel with their rows.
  std::vector<bool> selected(size_t(questions_.Count()), false);
  for (int row : SelectedRows()) selected[size_t(row)] = true;
  const QModelIndex current = lvQuestions->currentIndex();
  const int currentKey = current.isValid() ? questions_.Row(current.row()).Key : -1;
  Reordering_ = true;
  lvQuestions->setUpdatesEnabled(false);
  questions_.BeginUpdate();
  // Each swap goes through SwapItems, so in picked-only mode the saved full list is shuffled in
  // step with the view.
  ShuffleRows(questions_.Count(), random_, [this, &selected](int a, int b) {
    SwapItems(a, b);
    const bool t = selected[size_t(a)];
    selected[size_t(a)] = selected[size_t(b)];
    selected[size_t(b)] = t;
  });
  questions_.EndUpdate();
  ApplySelection(selected);
  for (int i = 0; i < questions_.Count(); ++i)
    if (questions_.Row(i).Key == currentKey)
      lvQuestions->selectionModel()->setCurrentIndex(questions_.index(i, 0),
                                                     QItemSelectionModel::NoUpdate);
  lvQuestions->setUpdatesEnabled(true);
  Reordering_ = false;
}

void TfZephlinQList::cbPickedOnlyClick() {
  // Turning the filter on needs at least one pick; if PickedOnly() already holds, the box stays
  // checked.
  if (cbPickedOnly->isChecked() && (PickedOnly() || PickedCount_ == 0)) {
    // Nothing picked: the box springs back.
    if (!PickedOnly()) cbPickedOnly->setChecked(false);
    return;
  }
  // Unchecking with no saved list has nothing to restore.
  if (!cbPickedOnly->isChecked() && !SavedFullList_) return;
  // Every selected row that stays in the list stays selected, the current one current.
  std::set<int> selectedKeys;
  for (int row : SelectedRows()) selectedKeys.insert(questions_.Row(row).Key);
  const QModelIndex current = lvQuestions->currentIndex();
  // The current row is kept only when some row was selected; otherwise currentKey is -1 and
  // matches no row.
  const int currentKey =
      current.isValid() && !selectedKeys.empty() ? questions_.Row(current.row()).Key : -1;
  Reordering_ = true;
  if (cbPickedOnly->isChecked()) {
    // The full list is saved with each row's position by Key, so that SwapItems can copy reorders
    // into it while the filter is on. The view then holds only the picked rows, with checkboxes
    // off.
    SavedFullList_ = questions_.Rows();
    SavedPositions_.clear();
    for (size_t i = 0; i < SavedFullList_->size(); ++i)
      SavedPositions_.emplace((*SavedFullList_)[i].Key, i);
    std::vector<TQuestionRow> picked;
    for (const TQuestionRow& row : *SavedFullList_)
      if (row.Checked) picked.push_back(row);
    questions_.SetRows(std::move(picked));
    questions_.SetCheckable(false);
  } else {
    // Restoring moves the saved list back, with any reorder copied into it, and turns checkboxes
    // on again.
    questions_.SetRows(std::move(*SavedFullList_));
    SavedFullList_.reset();
    SavedPositions_.clear();
    questions_.SetCheckable(true);
  }
  // Selection signals caused by replacing the rows were ignored; SelectRows below then refreshes
  // the panes once.
  Reordering_ = false;
  std::vector<int> keep;
  int currentRow = -1;
  for (int i = 0; i < questions_.Count(); ++i) {
    const int key = questions_.Row(i).Key;
    if (selectedKeys.count(key)) keep.push_back(i);
    if (key == currentKey) currentRow = i;
  }
  // Filtering scrolls to the top first; a kept current row, or else the first kept selected row,
  // then takes the view.
  if (cbPickedOnly->isChecked() && questions_.Count() > 0)
    lvQuestions->scrollTo(questions_.index(0, 0));
  SelectRows(keep);
  if (currentRow >= 0) {
    lvQuestions->selectionModel()->setCurrentIndex(questions_.index(currentRow, 0),
                                                   QItemSelectionModel::NoUpdate);
    lvQuestions->scrollTo(questions_.index(currentRow, 0));
  } else if (!keep.empty()) {
    lvQuestions->scrollTo(questions_.index(keep.front(), 0));
  }
}

void TfZephlinQList::btnPrintClick() {
  TQuickPrintRequest request;
  std::vector<std::pair<int32_t, int32_t>> marks;
  std::vector<int> written;
  // The picked question IDs are collected in the list's current order.
  for (const TQuestionRow& row : questions_.Rows()) {
    if (!row.Checked) continue;
    request.QuestionIDs.push_back(row.QuestionID);
    if (DefaultMarkItems_.count(row.Key)) {
      marks.emplace_back(row.QuestionID, row.Marks);
      written.push_back(row.Key);
    }
  }
  // A row's default marks are stored once, all in one transaction; a failed write keeps the rows
  // for the next print.
  if (!marks.empty()) {
    TWaitCursor wait;
    if (reader_.SaveMarkAllocations(marks))
      for (int key : written) DefaultMarkItems_.erase(key);
  }
  // With nothing picked, no marks were written, and the user is asked to pick.
  if (request.QuestionIDs.empty()) {
    Dialogs::MessageBox(this, QStringLiteral("Please pick some questions to print."),
                        QStringLiteral("Question List"), TMsgDlgType::mtWarning, mbOK);
    return;
  }
  // The grade and subject set on this dialog go along with the IDs, and PrintSteps shows the print
  // options for the request.
  request.GradeID = GradeID;
  request.SubjectText = SubjectText;
  PrintSteps().ShowPrintOptions(this, request);
}

void TfZephlinQList::btnCloseClick() {
  // Close only rejects the dialog; printing happens only through btnPrintClick.
  reject();
}
