#include "Images.h"

#include <QDir>

TfrmImages* frmImages = nullptr;

TfrmImages::TfrmImages(QWidget* parent) : QWidget(parent) {
  InitProgramResources();
  setupUi(this);
}

void InitProgramResources() {
  static const bool done = [] {
    Q_INIT_RESOURCE(zephlin);
    return true;
  }();
  (void)done;
}
