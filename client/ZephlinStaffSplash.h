#pragma once
// The splash shown while the program starts.
#include <QWidget>

#include "ui_TfrmZepStaffSplash.h"

class TfrmZepStaffSplash : public QWidget, public Ui::TfrmZepStaffSplash {
  Q_OBJECT
 public:
  explicit TfrmZepStaffSplash(QWidget* parent = nullptr);
  ~TfrmZepStaffSplash() override;
  void FormShow();
  // Shows a progress text and paints it at once (no message loop runs yet).
  void ShowMessage(const QString& text);

 protected:
  void showEvent(QShowEvent* event) override;
};

// The splash while start-up runs; nullptr otherwise.
extern TfrmZepStaffSplash* frmZepStaffSplash;

// Takes the splash off the screen before a start-up message: it stays on top of every window
// and would cover the box. Start-up ends after each such message.
void HideSplashForMessage();
