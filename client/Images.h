#pragma once
// The picture holder: pictures several windows share, loaded once at start-up.
#include <QPixmap>
#include <QWidget>

#include "ui_TfrmImages.h"

class TfrmImages : public QWidget, public Ui::TfrmImages {
  Q_OBJECT
 public:
  explicit TfrmImages(QWidget* parent = nullptr);
  // The paper that list views tile behind their rows and the login panel shows.
  QPixmap Paper() const { return imgPaper->pixmap(); }
  // The dark paper that windows with white captions lie on.
  QPixmap DarkPaper() const { return imgDarkPaper->pixmap(); }
};

// Created by start-up, lives until the program ends; nullptr before.
extern TfrmImages* frmImages;

// The dark paper of frmImages, or read from the resources when no holder exists yet (a window
// shown on its own); the same picture either way.
QPixmap SharedDarkPaper();

// Makes the program's pictures, cursors and forms' resources reachable (they live in a static
// library, so nothing would pull them in otherwise). Safe to call more than once.
void InitProgramResources();
