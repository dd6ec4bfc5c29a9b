#pragma once
// The rows of the question list, and ordering, moving and shuffling as plain operations over
// them. Text is WIN1252 as stored and converted only for display.
#include <QAbstractTableModel>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

struct TQuestionRow {
  int Key = 0;  // load position: tells apart the rows of a question listed under two exercises
  int32_t QuestionID = 0;
  int ExerciseRow = 0;      // 0-based row of its exercise in the picked-exercise list
  std::string ExerciseNum;  // that row's caption
  int32_t Type = 0;
  std::string TypeName;
  std::string StemDigest;
  std::string AnswerDigest;
  int32_t Marks = 0;
  bool Checked = false;
};

// The list order: exercise position, then type, then QuestionID.
bool QuestionRowLess(const TQuestionRow& a, const TQuestionRow& b);

// Moves every selected block one place up (or down) by exchanging neighbours through swap; a
// block at the edge stays. selected follows the exchanges.
void MoveSelected(std::vector<bool>& selected, bool up, const std::function<void(int, int)>& swap);
// n exchanges between two rows chosen independently and uniformly (equal ones exchange nothing).
void ShuffleRows(int count, std::mt19937& random, const std::function<void(int, int)>& swap);

// "(1 Question Picked)", "(3 Questions Picked - Total Marks: 7)", ...
std::string PickedCountText(int count, int64_t totalMarks);

// Columns: "Picked?", "From Ex #", "Question Type", "Stem", "Answer", "Marks".
class TQuestionListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  using QAbstractTableModel::QAbstractTableModel;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  int Count() const { return int(rows_.size()); }
  const TQuestionRow& Row(int i) const { return rows_[size_t(i)]; }
  const std::vector<TQuestionRow>& Rows() const { return rows_; }
  void SetRows(std::vector<TQuestionRow> rows);
  void SetChecked(int i, bool checked);
  // Exchanges two rows (contents and check states).
  void Swap(int a, int b);
  // Changes between BeginUpdate and EndUpdate (they nest) reach the views as one dataChanged
  // over the rows they touched and one PicksChanged: a view lays out its whole list on each
  // change, so a change per row made picking or shuffling thousands of rows quadratic.
  void BeginUpdate();
  void EndUpdate();
  // Check boxes shown (off in picked-only mode).
  void SetCheckable(bool on);
  bool Checkable() const { return checkable_; }

 signals:
  // Check states changed: once per change, or once per update however many rows it checked.
  void PicksChanged();

 private:
  void Changed(int first, int last, int lastColumn, bool picks);

  std::vector<TQuestionRow> rows_;
  bool checkable_ = true;
  int updating_ = 0;
  // What an update has changed so far: rows first..last (first < 0: none), columns to
  // lastColumn, and whether any check state.
  int first_ = -1, last_ = -1, lastColumn_ = 0;
  bool picks_ = false;
};
