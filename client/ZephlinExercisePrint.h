#pragma once
// The print-options dialog: language, title, description, printout type, ordering and addendum
// options for one printout of a list of questions, and the preview of it. The dialog stays open
// for further previews until it is closed.
#include <QDialog>
#include <QPixmap>
#include <string>
#include <vector>

#include "ExercisePreview.h"
#include "QuestionListData.h"
#include "ui_TfZepExPrintOptions.h"

class TfZepExPrintOptions : public QDialog, public Ui::TfZepExPrintOptions {
  Q_OBJECT
 public:
  TfZepExPrintOptions(QWidget* owner, TPrintOptionsReader& reader);
  ~TfZepExPrintOptions() override;

  std::vector<int32_t> QuestionIDs;
  std::string SubjectText;  // WIN1252
  int32_t GradeID = 0;
  // The exercise's own allocation for questions without own marks; empty: the default.
  std::string MarkAlloc;

  int32_t PrintType() const { return PrintType_; }

  void FormCreate();
  void FormShow();
  void LanguageComboBoxChange();
  void rbTypeClick(int tag);
  void rbAutoTitleClick();
  void rbCustomTitleClick();
  void rbAutoSubjectClick();
  void rbCustomSubjectClick();
  void UpdateAutoTitle();
  void UpdateAutoSubject();
  void UpdateControls();
  void cbAddendaTogetherClick();
  void UpdateOrderControls();
  void sbtnUpClick();
  void sbtnDownClick();
  void sbtnResetClick();
  void UpdateGraphicNameExample();
  void UpdateTextNameExample();
  void btnPrintSetupClick();
  void btnCloseClick();
  void btnPrintClick();
  // Fills the report request from the options and the questions (builds the print order).
  void PrepareReport(TExerciseReportRequest& report);

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TPrintOptionsReader& reader_;
  int32_t PrintType_ = 0;
  bool Shown_ = false;
  QPixmap Paper_;  // the dark paper that imBackground tiles over the whole client area

  void LayBackground();
  void LightCaptionsOnPaper();
};

// A printout string with its "%d" and "%s" filled in order ("%%" is a percent sign).
std::string FormatPrintoutString(const std::string& format, const std::vector<std::string>& args);
