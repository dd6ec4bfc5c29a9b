#pragma once
// The print hub: choose a grade, a subject and its exercises; quick-print one exercise or pick up
// to 100 and customise the printout from them.
#include <QWidget>

class QAction;
class QMenu;
#include <memory>

#include "ExerciseModels.h"
#include "StaffData.h"
#include "ui_TfZepExPrintHub.h"

class TfZepExPrintHub : public QWidget, public Ui::TfZepExPrintHub {
  Q_OBJECT
 public:
  TfZepExPrintHub(QWidget* owner, TStaffData& data);
  ~TfZepExPrintHub() override;

  // The exercise list's pop-up menu: picking without a mouse.
  QMenu* pmExList = nullptr;
  QAction* miPickExercise = nullptr;
  QAction* miUnpickExercise = nullptr;

  TExerciseListModel& ExList() { return exList_; }
  TPickedExerciseModel& PickedEx() { return pickedEx_; }
  int32_t CurrentCategoryID() const { return CurrentCategoryID_; }
  // The selected exercise list row, or -1.
  int SelectedExercise() const;
  int SelectedPicked() const;
  void SelectExercise(int row);
  void SelectPicked(int row);

  void FormCreate();
  void FormShow();
  void LoadGrades();
  void LoadSubjects();
  void LoadExercises();
  void lbGradeClick();
  void lbSubjectsClick();
  void lvExListSelectItem();
  void UpdateButtons();
  void lvExListDblClick();
  void lvExListContextPopup(const QPoint& pos);
  // Checks (or unchecks) the selected exercise, picking it (or dropping it).
  void SetSelectedPicked(bool picked);
  void lvExListChange(int row, bool checked);
  void lvPickedExKeyDown(int key);
  void bQListClick();
  void bQuickPrintClick();
  // The height the picked-exercise panel may take when dragged to newSize.
  int splitMainCanResize(int newSize) const;
  void pnlExercisesResize();

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SetCustomiseHeight(int height);
  // Widens the grade and subject column to its longest name (it never narrows again).
  void FitCategoryColumn();

  TStaffData& data_;
  std::unique_ptr<THubReader> ibTrans_;
  TExerciseListModel exList_;
  TPickedExerciseModel pickedEx_;
  bool FirstShow_ = true;
  int32_t CurrentCategoryID_ = 0;
  bool Loading_ = false;
};

// The smallest height kept between the top of the exercise area and the splitter.
constexpr int kExerciseListReserve = 240;
// The clamp of the splitter: the new height of the lower panel that keeps the reserve above.
int ClampCustomiseHeight(int clientHeight, int splitterHeight, int newSize);
