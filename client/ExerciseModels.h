#pragma once
// The rows of the print hub's two exercise lists, and picking as plain operations over them.
// Text is kept as the database gives it (WIN1252 bytes) and converted only for display.
#include <QAbstractTableModel>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One exercise of the selected subject, as the exercise query returns it.
struct TExerciseRow {
  int32_t ExerciseID = 0;
  std::string ExName;
  std::string QuestionCount;  // decimal text, as shown
  std::string MarkAlloc;      // marks the questions of a quick print; no column
};

// One picked exercise, with the grade and subject selected when it was picked.
struct TPickedExercise {
  std::string GradeName;
  int32_t GradeNumber = 0;
  int32_t ExerciseID = 0;
  std::string SubjectName;
  std::string ExName;
  std::string QuestionCount;
  std::string MarkAlloc;
};

// How many exercises may be picked at once.
constexpr int kMaxPickedExercises = 100;

QString DbText(const std::string& win1252);

// The exercise list: "Picked?" (a check box and "Yes"/"No"), "Name", "Total Q's".
class TExerciseListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  using QAbstractTableModel::QAbstractTableModel;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  void Clear();
  void Append(const TExerciseRow& row, bool checked);
  const TExerciseRow& Row(int i) const { return rows_[size_t(i)].row; }
  bool Checked(int i) const { return rows_[size_t(i)].checked; }
  // Sets a row's check box (and so its caption); emits ItemChecked when it changes.
  void SetChecked(int i, bool checked);
  // The row showing that exercise, or -1.
  int IndexOf(int32_t exerciseID) const;

 signals:
  // A row's check box changed (by the user or by SetChecked).
  void ItemChecked(int row, bool checked);

 private:
  struct Entry {
    TExerciseRow row;
    bool checked = false;
  };
  std::vector<Entry> rows_;
};

// The picked exercises: "Grade", "Subject", "Name", "Total Q's".
class TPickedExerciseModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  using QAbstractTableModel::QAbstractTableModel;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  int Count() const { return int(rows_.size()); }
  const TPickedExercise& Row(int i) const { return rows_[size_t(i)]; }
  const std::vector<TPickedExercise>& Rows() const { return rows_; }
  int IndexOf(int32_t exerciseID) const;
  void Append(const TPickedExercise& row);
  void RemoveAt(int i);

 private:
  std::vector<TPickedExercise> rows_;
};

enum class TPickResult { Added, AlreadyPicked, LimitReached };

// Picks an exercise: nothing when it is already picked; refused at the limit.
TPickResult PickExercise(TPickedExerciseModel& picked, const TPickedExercise& exercise);
// Drops the picked row of that exercise, if any; true when one was removed.
bool UnpickExercise(TPickedExerciseModel& picked, int32_t exerciseID);
