#pragma once
// A recorded page played as the preview shows it: through the Qt canvas onto white paper of
// width x height pixels.
#include <QImage>
#include <QPainter>
#include <string>

#include "EmfReader.h"
#include "QtCanvas.h"

inline QImage PlayedPage(const std::string& page, int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  DrawEmfPage(painter, TEmfFile(page), QRectF(0, 0, width, height));
  return image;
}
