#pragma once
// The main window: a centred login panel until a staff member logs in, then the print hub.
#include <QWidget>

#include "ui_TfrmMainKVZForm.h"

class TfZepExPrintHub;
class QShortcut;

class TfrmMainKVZForm : public QWidget, public Ui::TfrmMainKVZForm {
  Q_OBJECT
 public:
  explicit TfrmMainKVZForm(QWidget* parent = nullptr);
  ~TfrmMainKVZForm() override;

  bool LoggedIn() const { return LoggedIn_; }

  void FormCreate();
  void FormShow();
  void FormResize();
  void bLoginClick();
  void bExitClick();
  void bCancelClick();

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  bool LoggedIn_ = false;
  QShortcut* escape_ = nullptr;
};

// The main window once start-up created it; nullptr otherwise.
extern TfrmMainKVZForm* frmMainKVZForm;
// The print hub docked in the main window; nullptr until a login succeeds.
extern TfZepExPrintHub* PrintHub;
