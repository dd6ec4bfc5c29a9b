#pragma once
// The question list: every question of the picked exercises, to pick, reorder and send to the
// print options; printing stores the default marks of picked questions that had none.
#include <QDialog>
#include <QImage>
#include <QStandardItemModel>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <unordered_map>

#include "ExerciseModels.h"
#include "QuestionListData.h"
#include "QuestionListModel.h"
#include "ui_TfZephlinQList.h"

class QMenu;
class QAction;

// The narrowest an attachment pane gets.
constexpr int kAttachmentPaneMinimum = 150;

class TfZephlinQList : public QDialog, public Ui::TfZephlinQList {
  Q_OBJECT
 public:
  // exercises: the picked exercises in picked order (the rows of lvExList).
  TfZephlinQList(QWidget* owner, TQuestionListReader& reader,
                 const std::vector<TPickedExercise>& exercises);
  ~TfZephlinQList() override;

  std::vector<int32_t> ExerciseIDs;
  std::string SubjectText;
  int32_t GradeID = 0;

  TQuestionListModel& Questions() { return questions_; }
  QStandardItemModel& ExList() { return exList_; }
  int32_t CurrentQuestionID() const { return CurrentQuestionID_; }
  int PickedCount() const { return PickedCount_; }
  const QImage& Picture() const { return Picture_; }
  bool PickedOnly() const { return SavedFullList_.has_value(); }
  // Rows whose marks are defaults not yet stored, by row key.
  const std::set<int>& DefaultMarkItems() const { return DefaultMarkItems_; }
  void SetRandomSeed(uint32_t seed) { random_.seed(seed); }
  // Selects exactly these rows (as the user would) and makes the first current.
  void SelectRows(const std::vector<int>& rows);
  std::vector<int> SelectedRows() const;

  QMenu* pmMarking = nullptr;
  QMenu* pmExercise = nullptr;
  QAction* MarkSelected1 = nullptr;
  QAction* UnmarkSelected1 = nullptr;
  QAction* InvertMarkedStatesonSelectedQuestions1 = nullptr;
  QAction* SelectAllQuestions1 = nullptr;
  QAction* miSelectExQs = nullptr;

  void FormCreate();
  void FormShow();
  void LoadQuestions();
  void UpdatePickedCount();
  void ShowQuestionText();
  void ShowAttachments();
  void lvQuestionsChange();
  void lvQuestionsSelectItem();
  void pcQDetailsChange();
  void lvQuestionsDblClick();
  void lvQuestionsContextPopup(const QPoint& pos);
  void MarkSelected1Click();
  void UnmarkSelected1Click();
  void InvertMarkedStatesonSelectedQuestions1Click();
  void SelectAllQuestions1Click();
  void lvExListContextPopup(const QPoint& pos);
  void miSelectExQsClick();
  void btnQUpClick();
  void btnQDownClick();
  void btnRandomizeClick();
  void cbPickedOnlyClick();
  void btnPrintClick();
  void btnCloseClick();

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool LoadGraphic(int32_t fileID);
  bool LoadDocument(int32_t fileID);
  void FitGraphic();
  void Move(bool up);
  // Exchanges two rows; in picked-only mode also their places in the saved full list.
  void SwapItems(int a, int b);
  void SetMarked(int mode);  // 0 uncheck, 1 check, 2 invert
  void ApplySelection(const std::vector<bool>& selected);

  TQuestionListReader& reader_;
  QStandardItemModel exList_;
  TQuestionListModel questions_;
  std::mt19937 random_;
  int32_t CurrentQuestionID_ = 0;
  int32_t ShownQuestionID_ = -1;
  int32_t ShownAttachmentsID_ = -1;
  int DocumentPaneWidth_ = 0;
  QImage Picture_;
  std::optional<std::vector<TQuestionRow>> SavedFullList_;
  // Where each row key stands in SavedFullList_, so an exchange there costs no search.
  std::unordered_map<int, size_t> SavedPositions_;
  int PickedCount_ = 0;
  std::set<int> DefaultMarkItems_;
  bool Loading_ = false;
  bool Loaded_ = false;
  bool Reordering_ = false;  // handlers detached while rows are exchanged
};
