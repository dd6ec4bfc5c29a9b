/*
 * Holds the shared picture holder's global pointer, and the one-time resource registration it and
 * SharedDarkPaper depend on.
 */
#include "Images.h"

#include <QDir>

TfrmImages* frmImages = nullptr;

TfrmImages::TfrmImages(QWidget* parent) : QWidget(parent) {
  InitProgramResources();
  setupUi(this);
}

QPixmap SharedDarkPaper() {
  if (frmImages) return frmImages->DarkPaper();
  InitProgramResources();
  return QPixmap(QStringLiteral(":/pictures/darkpaper.png"));
}

void InitProgramResources() {
  // A static local's initialiser runs once, so repeated calls register the resources only once.
  static const bool done = [] {
    Q_INIT_RESOURCE(zephlin);
    return true;
  }();
  (void)done;
}
