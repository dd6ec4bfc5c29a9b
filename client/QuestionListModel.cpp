/*
 * Holds the question rows for a six-column table view and provides free helpers that reorder rows
 * through a swap the caller passes in. Check-state edits and swaps all go through Changed. Changed
 * either emits at once or, between BeginUpdate and EndUpdate, widens one pending range, so a batch
 * ends in a single dataChanged and at most one PicksChanged.
 */
#include "QuestionListModel.h"

#include <tuple>

#include "ExerciseModels.h"

bool QuestionRowLess(const TQuestionRow& a, const TQuestionRow& b) {
  // Lexicographic through std::tie: exercise row first, with ties broken by type and then
  // QuestionID.
  return std::tie(a.ExerciseRow, a.Type, a.QuestionID) <
         std::tie(b.ExerciseRow, b.Type, b.QuestionID);
}

void MoveSelected(std::vector<bool>& selected, bool up, const std::function<void(int, int)>& swap) {
  const int n = int(selected.size());
  // Swaps the caller's rows and the selection flags together, so each flag keeps following its
  // row.
  auto exchange = [&](int i) {
    swap(i, i + 1);
    const bool t = selected[size_t(i)];
    selected[size_t(i)] = selected[size_t(i + 1)];
    selected[size_t(i + 1)] = t;
  };
  if (up) {
    // Going up, each unselected row directly above a selected one is swapped once, so a selected
    // block moves up one place; a block already at row 0 has no unselected row above it and stays.
    // Example: flags 0,1,1,0 become 1,1,0,0 through swaps (0,1) and (1,2).
    for (int i = 0; i <= n - 2; ++i)
      if (!selected[size_t(i)] && selected[size_t(i + 1)]) exchange(i);
  } else {
    // The downward pass scans from the bottom for the mirrored reason, so each block moves exactly
    // one step and is not swept further.
    for (int i = n - 2; i >= 0; --i)
      if (selected[size_t(i)] && !selected[size_t(i + 1)]) exchange(i);
  }
}

void ShuffleRows(int count, std::mt19937& random, const std::function<void(int, int)>& swap) {
  if (count <= 0) return;
  std::uniform_int_distribution<int> pick(0, count - 1);
  // Makes count random pairs rather than a Fisher-Yates pass. Pairs that coincide are skipped, so
  // fewer than count exchanges can happen.
  for (int k = 0; k < count; ++k) {
    const int a = pick(random);
    const int b = pick(random);
    if (a != b) swap(a, b);
  }
}

std::string PickedCountText(int count, int64_t totalMarks) {
  // Marks appear only when something is picked. For example, count 3 with 7 marks gives "(3
  // Questions Picked - Total Marks: 7)", and count 0 gives "(0 Questions Picked)".
  const std::string suffix = count > 0 ? " - Total Marks: " + std::to_string(totalMarks) : "";
  if (count == 1) return "(1 Question Picked" + suffix + ")";
  return "(" + std::to_string(count) + " Questions Picked" + suffix + ")";
}

int TQuestionListModel::rowCount(const QModelIndex& parent) const {
  // A flat table: a valid parent index has no children.
  return parent.isValid() ? 0 : int(rows_.size());
}

int TQuestionListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : 6;
}

QVariant TQuestionListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= int(rows_.size())) return {};
  const TQuestionRow& r = rows_[size_t(index.row())];
  // The check box exists only while the model is checkable; otherwise column 0 shows only the Yes
  // or No text.
  if (role == Qt::CheckStateRole && index.column() == 0 && checkable_)
    return r.Checked ? Qt::Checked : Qt::Unchecked;
  // The question id is available under UserRole for every column.
  if (role == Qt::UserRole) return r.QuestionID;
  if (role != Qt::DisplayRole) return {};
  switch (index.column()) {
    case 0:
      return r.Checked ? QStringLiteral("Yes") : QStringLiteral("No");
    case 1:
      return DbText(r.ExerciseNum);
    case 2:
      return DbText(r.TypeName);
    case 3:
      return DbText(r.StemDigest);
    case 4:
      return DbText(r.AnswerDigest);
    case 5:
      return QString::number(r.Marks);
  }
  return {};
}

QVariant TQuestionListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  static const char* const kHeaders[] = {"Picked?", "From Ex #", "Question Type",
                                         "Stem",    "Answer",    "Marks"};
  // Sections outside 0..5 give an empty variant, not an out-of-range read.
  return section >= 0 && section < 6 ? QString::fromLatin1(kHeaders[section]) : QVariant();
}

Qt::ItemFlags TQuestionListModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = QAbstractTableModel::flags(index);
  if (index.column() == 0 && checkable_) f |= Qt::ItemIsUserCheckable;
  return f;
}

bool TQuestionListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::CheckStateRole || index.column() != 0 || !checkable_) return false;
  // Goes through SetChecked, so clicks in the view are batched and raise PicksChanged like
  // programmatic changes.
  SetChecked(index.row(), value.toInt() == Qt::Checked);
  return true;
}

void TQuestionListModel::SetRows(std::vector<TQuestionRow> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  first_ = last_ = -1;  // the reset tells the views of every row
  endResetModel();
}

void TQuestionListModel::SetChecked(int i, bool checked) {
  // at() throws on a row index out of range.
  TQuestionRow& r = rows_.at(size_t(i));
  // Setting the same state emits nothing.
  if (r.Checked == checked) return;
  r.Checked = checked;
  Changed(i, i, 0, true);
}

void TQuestionListModel::Swap(int a, int b) {
  if (a == b) return;
  std::swap(rows_.at(size_t(a)), rows_.at(size_t(b)));
  // Covers all columns, 0 to 5, because whole rows moved. The picks flag is false because check
  // states move with their rows.
  Changed(std::min(a, b), std::max(a, b), 5, false);
}

void TQuestionListModel::BeginUpdate() {
  ++updating_;
}

void TQuestionListModel::EndUpdate() {
  // An EndUpdate without a matching BeginUpdate is ignored, and only the outermost EndUpdate
  // flushes.
  if (updating_ == 0 || --updating_ > 0) return;
  // The pending state is copied and cleared before emitting, so a slot that starts its own update
  // begins with nothing pending.
  const int first = first_, last = last_, lastColumn = lastColumn_;
  const bool picks = picks_;
  first_ = last_ = -1;
  lastColumn_ = 0;
  picks_ = false;
  if (first >= 0) emit dataChanged(index(first, 0), index(last, lastColumn));
  if (picks) emit PicksChanged();
}

void TQuestionListModel::Changed(int first, int last, int lastColumn, bool picks) {
  if (updating_ > 0) {
    // first_ < 0 means nothing is pending yet, so the first change sets the start of the range.
    first_ = first_ < 0 ? first : std::min(first_, first);
    last_ = std::max(last_, last);
    lastColumn_ = std::max(lastColumn_, lastColumn);
    picks_ = picks_ || picks;
    return;
  }
  emit dataChanged(index(first, 0), index(last, lastColumn));
  if (picks) emit PicksChanged();
}

void TQuestionListModel::SetCheckable(bool on) {
  if (checkable_ == on) return;
  checkable_ = on;
  // Only column 0 changes appearance when check boxes are switched, and an empty model emits
  // nothing.
  if (!rows_.empty()) emit dataChanged(index(0, 0), index(int(rows_.size()) - 1, 0));
}
