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
};

// Created by start-up, lives until the program ends; nullptr before.
extern TfrmImages* frmImages;

// Makes the program's pictures, cursors and forms' resources reachable (they live in a static
// library, so nothing would pull them in otherwise). Safe to call more than once.
void InitProgramResources();
