// The rich-text view paints a document where its layout puts it: the text's ink inside the
// line box the layout gives, in the run's colour, and nothing outside the area.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cmath>

#include "RichLayout.h"
#include "RichTextView.h"
#include "RtfReader.h"

namespace {

struct TInk {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  int red = 0;
};

TInk InkOf(const QImage& image) {
  TInk ink;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      if (p == qRgb(255, 255, 255)) continue;
      ink.left = std::min(ink.left, x);
      ink.right = std::max(ink.right, x);
      ink.top = std::min(ink.top, y);
      ink.bottom = std::max(ink.bottom, y);
      if (qRed(p) > 150 && qGreen(p) < 100 && qBlue(p) < 100) ++ink.red;
    }
  return ink;
}

TEST(RichTextView, PaintsWhereTheLayoutSays) {
  const TRichDocument doc = ReadRtf(
      "{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\colortbl ;\\red220\\green0\\blue0;}"
      "\\f0\\fs24 Hello \\cf1 red\\cf0\\par}");
  QImage image(400, 100, QImage::Format_RGB32);
  image.fill(Qt::white);
  const QRect area(40, 30, 300, 60);
  {
    QPainter painter(&image);
    TRichTextView::Paint(painter, doc, area, 96);
  }
  const TInk ink = InkOf(image);
  ASSERT_GE(ink.right, 0) << "nothing drawn";
  // One line, 96 pixels per inch: 15 twips a pixel.
  const auto lines = LayoutParagraph(doc, 0, 300 * 15);
  ASSERT_EQ(lines.size(), 1u);
  const double width = lines[0].width / 15.0, height = lines[0].height / 15.0;
  EXPECT_GE(ink.left, area.left());
  EXPECT_LE(ink.left, area.left() + 2);
  EXPECT_LE(ink.right, area.left() + std::ceil(width) + 1);
  EXPECT_GE(ink.right, area.left() + width - 4);
  EXPECT_GE(ink.top, area.top());
  EXPECT_LE(ink.bottom, area.top() + std::ceil(height));
  EXPECT_GT(ink.red, 10) << "the coloured run is not red";
}

TEST(RichTextView, TextThatDoesNotFitIsNotDrawn) {
  const TRichDocument doc = ReadRtf("{\\rtf1\\fs24 first\\par second\\par third}");
  QImage image(300, 100, QImage::Format_RGB32);
  image.fill(Qt::white);
  const auto first = LayoutParagraph(doc, 0, 200 * 15);
  const int oneLine = int(first[0].height / 15);  // whole pixels of the first line
  {
    QPainter painter(&image);
    TRichTextView::Paint(painter, doc, QRect(10, 10, 200, oneLine + 1), 96);
  }
  const TInk ink = InkOf(image);
  ASSERT_GE(ink.right, 0);
  EXPECT_LE(ink.bottom, 10 + oneLine + 1);
}

}  // namespace
