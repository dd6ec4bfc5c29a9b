/*
 * Two flat table models back the exercise list and the picked list. Each holds a vector of rows
 * whose text stays as WIN1252 bytes; DbText converts a cell only when a view asks for it. The
 * exercise list keeps a check flag per row, which setData and SetChecked both change, and
 * SetChecked signals only a real change. PickExercise and UnpickExercise change the picked list
 * through IndexOf, Append and RemoveAt, which announce each insertion or removal to attached
 * views.
 */
#include "ExerciseModels.h"

#include "Encoding.h"

// Converts the bytes to UTF-16 and builds the QString from that buffer with its explicit length,
// so no terminator is needed.
QString DbText(const std::string& win1252) {
  const std::u16string wide = Win1252ToUtf16(win1252);
  return QString::fromUtf16(wide.data(), qsizetype(wide.size()));
}

// --- exercise list

int TExerciseListModel::rowCount(const QModelIndex& parent) const {
  // A valid parent would be a child of some row, and a flat table has none: only the invisible
  // root has rows.
  return parent.isValid() ? 0 : int(rows_.size());
}

int TExerciseListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : 3;
}

QVariant TExerciseListModel::data(const QModelIndex& index, int role) const {
  // A row past the end, asked for by a view that has not caught up with a change, gives an empty
  // value instead of reading outside rows_.
  if (!index.isValid() || index.row() >= int(rows_.size())) return {};
  const Entry& e = rows_[size_t(index.row())];
  if (role == Qt::DisplayRole) {
    switch (index.column()) {
      case 0:
        return e.checked ? QStringLiteral("Yes") : QStringLiteral("No");
      case 1:
        return DbText(e.row.ExName);
      case 2:
        return DbText(e.row.QuestionCount);
    }
  }
  // Column 0 answers both roles from the same flag, so one dataChanged on that cell refreshes both
  // the caption and the check box.
  if (role == Qt::CheckStateRole && index.column() == 0)
    return e.checked ? Qt::Checked : Qt::Unchecked;
  // The exercise ID comes back for every column, so a caller can read it from whichever cell was
  // clicked.
  if (role == Qt::UserRole) return e.row.ExerciseID;
  return {};
}

QVariant TExerciseListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  static const char* const kTitles[] = {"Picked?", "Name", "Total Q's"};
  // Sections outside 0 to 2 give an empty value rather than indexing past kTitles.
  return section >= 0 && section < 3 ? QString::fromLatin1(kTitles[section]) : QVariant();
}

Qt::ItemFlags TExerciseListModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = QAbstractTableModel::flags(index);
  if (index.isValid() && index.column() == 0) f |= Qt::ItemIsUserCheckable;
  return f;
}

bool TExerciseListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || role != Qt::CheckStateRole || index.column() != 0) return false;
  // Only a value equal to Qt::Checked checks the row; Qt::PartiallyChecked or anything else
  // unchecks it. True is returned even when the flag did not change.
  SetChecked(index.row(), value.toInt() == Qt::Checked);
  return true;
}

void TExerciseListModel::Clear() {
  beginResetModel();
  rows_.clear();
  endResetModel();
}

void TExerciseListModel::Append(const TExerciseRow& row, bool checked) {
  const int at = int(rows_.size());
  beginInsertRows({}, at, at);
  rows_.push_back({row, checked});
  endInsertRows();
}

void TExerciseListModel::SetChecked(int i, bool checked) {
  // Out-of-range rows and unchanged flags return here, so checking an already checked row emits
  // nothing and ItemChecked fires once per real change.
  if (i < 0 || i >= int(rows_.size()) || rows_[size_t(i)].checked == checked) return;
  rows_[size_t(i)].checked = checked;
  emit dataChanged(index(i, 0), index(i, 0));
  // The flag is already stored here, so a handler of ItemChecked that reads Checked(i) sees the
  // new value.
  emit ItemChecked(i, checked);
}

int TExerciseListModel::IndexOf(int32_t exerciseID) const {
  // Linear search; the first row with the ID wins.
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].row.ExerciseID == exerciseID) return int(i);
  return -1;
}

// --- picked exercises

int TPickedExerciseModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(rows_.size());
}

int TPickedExerciseModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : 4;
}

QVariant TPickedExerciseModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= int(rows_.size())) return {};
  const TPickedExercise& r = rows_[size_t(index.row())];
  if (role == Qt::DisplayRole) {
    switch (index.column()) {
      case 0:
        return DbText(r.GradeName);
      case 1:
        return DbText(r.SubjectName);
      case 2:
        return DbText(r.ExName);
      case 3:
        return DbText(r.QuestionCount);
    }
  }
  if (role == Qt::UserRole) return r.ExerciseID;
  return {};
}

QVariant TPickedExerciseModel::headerData(int section, Qt::Orientation orientation,
                                          int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  static const char* const kTitles[] = {"Grade", "Subject", "Name", "Total Q's"};
  return section >= 0 && section < 4 ? QString::fromLatin1(kTitles[section]) : QVariant();
}

int TPickedExerciseModel::IndexOf(int32_t exerciseID) const {
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].ExerciseID == exerciseID) return int(i);
  return -1;
}

void TPickedExerciseModel::Append(const TPickedExercise& row) {
  const int at = int(rows_.size());
  beginInsertRows({}, at, at);
  rows_.push_back(row);
  endInsertRows();
}

void TPickedExerciseModel::RemoveAt(int i) {
  if (i < 0 || i >= int(rows_.size())) return;
  beginRemoveRows({}, i, i);
  rows_.erase(rows_.begin() + i);
  endRemoveRows();
}

TPickResult PickExercise(TPickedExerciseModel& picked, const TPickedExercise& exercise) {
  // The duplicate test comes before the limit: with 100 picked, picking one of them again reports
  // AlreadyPicked, and only a new 101st exercise gets LimitReached.
  if (picked.IndexOf(exercise.ExerciseID) >= 0) return TPickResult::AlreadyPicked;
  if (picked.Count() >= kMaxPickedExercises) return TPickResult::LimitReached;
  picked.Append(exercise);
  return TPickResult::Added;
}

bool UnpickExercise(TPickedExerciseModel& picked, int32_t exerciseID) {
  const int i = picked.IndexOf(exerciseID);
  // -1 from IndexOf means nothing to remove, and the model is left untouched.
  if (i < 0) return false;
  picked.RemoveAt(i);
  return true;
}
