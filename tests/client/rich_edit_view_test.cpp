// The rich-edit control on screen, as it is drawn: pictures where the layout puts them, the
// link cursor and click, scrolling, selection, typing and the control's events.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <fstream>
#include <sstream>

#include "RichEditView.h"
#include "RichTextPane.h"
#include "RichTextView.h"
#include "RtfReader.h"
#include "Streams.h"

namespace {

void Load(TRichEditView& view, const std::string& rtf) {
  TReadOnlyMemoryStream stream(rtf);
  view.Control().Lines().LoadFromStream(stream);
  view.Refresh();
}

std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(ZP_SOURCE_DIR) + "/tests/fixtures/rtf/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

QImage Rendered(TRichEditView& view) {
  return view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

bool Near(QRgb pixel, QColor want) {
  return std::abs(qRed(pixel) - want.red()) < 40 && std::abs(qGreen(pixel) - want.green()) < 40 &&
         std::abs(qBlue(pixel) - want.blue()) < 40;
}

}  // namespace

// A stem's pictures (one inline, one a drawing shape) are painted in the window where the
// layout puts them, as they print.
TEST(RichEditView, PicturesArePaintedWhereTheLayoutPutsThem) {
  TRichEditView view;
  view.Control().SetReadOnly(true);
  view.resize(600, 300);
  Load(view, Fixture("writer/pictures.rtf"));
  view.show();
  const QImage image = Rendered(view);
  const QRect red = view.ObjectRect(0), blue = view.ObjectRect(1);
  ASSERT_TRUE(red.isValid());
  ASSERT_TRUE(blue.isValid());
  EXPECT_GT(red.width(), 20);
  EXPECT_TRUE(Near(image.pixel(red.center()), Qt::red)) << red.x() << "," << red.y();
  EXPECT_TRUE(Near(image.pixel(blue.center()), Qt::blue));
  // Right of the inline picture the text goes on, on the background.
  EXPECT_FALSE(Near(image.pixel(red.right() + 3, red.center().y()), Qt::red));
  // The second picture starts its paragraph, below the first line.
  EXPECT_GT(blue.top(), red.bottom());
  EXPECT_LT(blue.left(), red.left());
}

// Over a link the cursor is the hand and a click reports the link; elsewhere the text cursor.
TEST(RichEditView, LinksShowTheirCursorAndReportClicks) {
  TRichEditView view;
  view.Control().SetReadOnly(true);
  view.Control().SetAutoURLDetect(adExtended);
  view.resize(500, 120);
  Load(view, "{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f0\\fs24 see http://example.org/a now}");
  view.show();
  std::u16string clicked, moved;
  view.Control().OnURLClick = [&](TCustomRichEditEx&, const std::u16string& url) { clicked = url; };
  view.Control().OnURLMove = [&](TCustomRichEditEx&, const std::u16string& url) { moved = url; };
  const QPoint onLink = view.CharRect(8).center(), onWord = view.CharRect(1).center();
  QTest::mouseMove(view.viewport(), onLink);
  EXPECT_EQ(view.viewport()->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(moved, u"http://example.org/a");
  QTest::mouseMove(view.viewport(), onWord);
  EXPECT_EQ(view.viewport()->cursor().shape(), Qt::IBeamCursor);
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, onWord);
  EXPECT_TRUE(clicked.empty());
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, onLink);
  EXPECT_EQ(clicked, u"http://example.org/a");
  // The link is drawn in the link colour (blue), the plain word is not.
  const QImage image = Rendered(view);
  auto blueIn = [&](QRect r) {
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x)
        if (qBlue(image.pixel(x, y)) > 150 && qRed(image.pixel(x, y)) < 100) return true;
    return false;
  };
  EXPECT_TRUE(blueIn(view.CharRect(10)));
  EXPECT_FALSE(blueIn(view.CharRect(0)));
}

// A text taller than the window scrolls: the bar covers it, the lines in view follow the bar,
// and the caret moved to the end brings the end into view.
TEST(RichEditView, ScrollingFollowsTheBarAndTheCaret) {
  TRichEditView view;
  view.Control().ScrollBars = TScrollStyle::ssVertical;
  view.ApplyProperties();
  view.resize(300, 120);
  std::string rtf = "{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 ";
  for (int i = 0; i < 60; ++i) rtf += "Line " + std::to_string(i) + "\\par ";
  Load(view, rtf + "Last}");
  view.show();
  QScrollBar* bar = view.verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->maximum(), view.ContentHeight() - view.viewport()->height());
  const int top = view.PositionAt(QPoint(2, 2));
  bar->setValue(bar->maximum() / 2);
  const int middle = view.PositionAt(QPoint(2, 2));
  EXPECT_GT(middle, top + 100);
  // What is drawn at the window's top is the line the bar shows there: its text is dark.
  const QImage image = Rendered(view);
  const QRect line = view.CharRect(middle);
  bool ink = false;
  for (int x = line.left(); x < line.left() + 40; ++x)
    for (int y = line.top(); y <= line.bottom() && y < image.height(); ++y)
      if (y >= 0 && qGray(image.pixel(x, y)) < 100) ink = true;
  EXPECT_TRUE(ink);
  view.setFocus();
  QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(view.Control().SelStart(), view.Control().GetTextLength());
  EXPECT_EQ(bar->value(), bar->maximum());
}

// Typing goes through the key events: a handler may drop a key or a character; read-only
// windows take no text; Return asks for more height; a mouse drag selects and paints the
// selection.
TEST(RichEditView, TypingSelectionAndEvents) {
  TRichEditView view;
  view.resize(300, 100);
  Load(view, "{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 }");
  view.show();
  view.setFocus();
  std::vector<uint16_t> downs;
  view.Control().OnKeyDown = [&](TCustomRichEditEx&, uint16_t& key, TShiftState) {
    downs.push_back(key);
    if (key == 'Q') key = 0;  // taken by the handler
  };
  view.Control().OnKeyPress = [](TCustomRichEditEx&, char16_t& c) {
    if (c == u'x') c = 0;
  };
  std::vector<TRect> requests;
  view.Control().OnResizeRequest = [&](TCustomRichEditEx&, const TRect& r) {
    requests.push_back(r);
  };
  QTest::keyClicks(&view, "abxqc");
  EXPECT_EQ(view.toPlainText(), "abc");
  EXPECT_EQ(downs.size(), 5u);
  EXPECT_EQ(downs[0], 'A');
  QTest::keyClick(&view, Qt::Key_Return);
  QTest::keyClicks(&view, "d");
  EXPECT_EQ(view.toPlainText(), "abc\nd");
  ASSERT_GE(requests.size(), 2u);
  EXPECT_GT(requests.back().Bottom, requests.front().Bottom);
  QTest::keyClick(&view, Qt::Key_Backspace);
  EXPECT_EQ(view.toPlainText(), "abc\n");
  // Tabs move the focus on unless the control wants them.
  QTest::keyClick(&view, Qt::Key_Tab);
  EXPECT_EQ(view.toPlainText(), "abc\n");
  view.Control().WantTabs = true;
  view.setFocus();
  QTest::keyClick(&view, Qt::Key_Tab);
  EXPECT_EQ(view.toPlainText(), "abc\n\t");

  view.Control().SetReadOnly(true);
  QTest::keyClicks(&view, "zz");
  EXPECT_EQ(view.toPlainText(), "abc\n\t");

  // Drag over "abc": selected and painted behind the text.
  int downsAt = 0;
  view.Control().OnMouseDown = [&](TCustomRichEditEx&, TMouseButton b, TShiftState, int, int) {
    if (b == mbLeft) ++downsAt;
  };
  const QPoint from = view.CharRect(0).topLeft() + QPoint(0, 3);
  const QPoint to = view.CharRect(2).topRight() + QPoint(1, 3);
  QTest::mousePress(view.viewport(), Qt::LeftButton, {}, from);
  QTest::mouseMove(view.viewport(), to);
  QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, to);
  EXPECT_EQ(downsAt, 1);
  EXPECT_EQ(view.Control().SelStart(), 0);
  EXPECT_EQ(view.Control().SelLength(), 3);
  // Shown also without the focus when the control does not hide its selection.
  view.Control().HideSelection = false;
  const QImage image = Rendered(view);
  const QRgb background = image.pixel(view.viewport()->width() - 2, 2);
  const QRect b = view.CharRect(1);
  EXPECT_NE(image.pixel(b.left(), b.top() + 1), background);
}

// The question list's panes show a stem's pictures as they print, after the stem's text and
// before the lines added after it.
TEST(RichEditView, PaneShowsTheStemsPictures) {
  TRichEditView pane;
  SetUpPane(&pane);
  pane.resize(600, 300);
  ShowPaneText(&pane, {TTextPiece{true, Fixture("writer/pictures.rtf")},
                       TTextPiece{false, "Option 1:"}, TTextPiece{true, "plain stored text"}});
  pane.show();
  EXPECT_EQ(pane.toPlainText(),
            "Look at the picture  inline.\nA picture anchored to this paragraph.\n"
            "Text after the pictures.\nOption 1:\nplain stored text");
  EXPECT_TRUE(pane.Control().ReadOnly());
  const QImage image = Rendered(pane);
  ASSERT_TRUE(pane.ObjectRect(1).isValid());
  EXPECT_TRUE(Near(image.pixel(pane.ObjectRect(0).center()), Qt::red));
  EXPECT_TRUE(Near(image.pixel(pane.ObjectRect(1).center()), Qt::blue));
  // The pane's paper colour around the text.
  EXPECT_TRUE(Near(image.pixel(pane.viewport()->width() - 3, pane.viewport()->height() - 3),
                   QColor(0xEE, 0xE8, 0xE0)));
  // Plain text in place of it, and nothing at all.
  pane.setPlainText(QStringLiteral("Question not found"));
  EXPECT_EQ(pane.toPlainText(), "Question not found");
  EXPECT_TRUE(pane.Control().Document().Objects().empty());
  pane.clear();
  EXPECT_EQ(pane.toPlainText(), "");
}

// Chinese, Japanese and Korean show in the pane in their own glyphs, in a face their documents
// name and in one without them: each character inks its cell, and no two cells alike (a face
// without the script shows one box for all of them, or nothing).
TEST(RichEditView, PaneShowsCjkInItsGlyphs) {
  TRichEditView pane;
  SetUpPane(&pane);
  pane.resize(600, 200);
  const std::u16string chars = u"\u4e2d\u6587\u65e5\u3072\u3089\ud55c\uad6d";
  std::string rtf;
  for (char16_t c : chars) rtf += "\\u" + std::to_string(int16_t(c)) + "?";
  ShowPaneText(&pane, {TTextPiece{true, "{\\rtf1\\ansi{\\fonttbl{\\f0\\fnil\\fcharset134 SimSun;}"
                                        "{\\f1 Arial;}}\\f0\\fs40 " +
                                            rtf + "\\par\\f1 " + rtf + "\\par}"}});
  pane.show();
  ASSERT_EQ(pane.toPlainText().toStdU16String(), chars + u"\n" + chars);
  const QImage image = Rendered(pane);
  const QRgb paper = image.pixel(pane.viewport()->width() - 3, pane.viewport()->height() - 3);
  for (int line = 0; line < 2; ++line) {
    SCOPED_TRACE(line == 0 ? "SimSun" : "Arial");
    std::vector<QImage> cells;
    for (int i = 0; i < int(chars.size()); ++i) {
      const QRect cell = pane.CharRect(line * int(chars.size() + 1) + i);
      ASSERT_TRUE(cell.isValid() && cell.width() > 8) << i;
      cells.push_back(image.copy(cell));
      int ink = 0;
      for (int y = 0; y < cell.height(); ++y)
        for (int x = 0; x < cell.width(); ++x) ink += cells.back().pixel(x, y) != paper;
      EXPECT_GT(ink, cell.width() * cell.height() / 20) << "character " << i << " is blank";
    }
    for (size_t i = 0; i < cells.size(); ++i)
      for (size_t j = i + 1; j < cells.size(); ++j)
        if (cells[i].size() == cells[j].size())
          EXPECT_FALSE(cells[i] == cells[j]) << "characters " << i << " and " << j << " drawn alike";
  }
}

// An embedded object shows its result picture in the window; selected, it offers its verbs as
// the context menu, and choosing one runs that verb; without an object the usual menu (none).
TEST(RichEditView, ObjectsAreDrawnAndOfferTheirVerbs) {
  struct TServer : TOleObject {
    std::vector<int32_t> done;
    bool Verb(size_t index, TOleVerb& verb) override {
      static const TOleVerb verbs[] = {{0, u"&Edit", 0, OLEVERBATTRIB_ONCONTAINERMENU},
                                       {1, u"&Open", 0, OLEVERBATTRIB_ONCONTAINERMENU}};
      if (index >= 2) return false;
      verb = verbs[index];
      return true;
    }
    HRESULT DoVerb(int32_t verb, const TRect&) override {
      done.push_back(verb);
      return S_OK;
    }
    void Close() override {}
  };
  auto server = std::make_shared<TServer>();
  TRichEditView view;
  view.Control().SetIncludeOLE(true);
  view.Control().ObjectServer = [&](const TRichObject&) { return server; };
  view.resize(400, 200);
  Load(view,
       "{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 A{\\object\\objemb\\objw900\\objh600"
       "{\\*\\objclass Equation.3}{\\*\\objdata 0102}{\\result{\\pict\\pngblip\\picwgoal900"
       "\\pichgoal600 89504e470d0a1a0a0000000d4948445200000004000000040802000000269309290000"
       "001049444154789c63f8cfc000470cc47100ae930ff1d05f239e0000000049454e44ae426082}}}B}");
  view.show();
  const QRect object = view.ObjectRect(0);
  ASSERT_TRUE(object.isValid());
  EXPECT_NEAR(object.width(), 900 * view.logicalDpiX() / 1440, 1);
  EXPECT_TRUE(Near(Rendered(view).pixel(object.center()), Qt::red));

  EXPECT_EQ(view.BuildContextMenu(), nullptr);  // no object selected, no usual menu
  view.Control().Select(1, 1);
  QMenu* menu = view.BuildContextMenu();
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->actions().size(), 2);
  EXPECT_EQ(menu->actions()[0]->text(), "&Edit");
  EXPECT_TRUE(menu->actions()[0]->font().bold());  // verb 0 is the default
  menu->actions()[1]->trigger();
  EXPECT_EQ(server->done, std::vector<int32_t>{1});
}

namespace {

std::u16string Text(TRichEditView& view) {
  return view.Control().GetTextW();
}

}  // namespace

// The caret, deleting and selecting step over whole characters: a pair of surrogates, a letter
// with its combining mark; Ctrl+Left/Right go by words; a double-click takes the word without
// the punctuation around it.
TEST(RichEditView, CaretStepsOverWholeCharactersAndWords) {
  TRichEditView view;
  view.resize(500, 120);
  Load(view, "{\\rtf1{\\fonttbl{\\f0 DejaVu Sans;}}\\f0\\fs24 a\\u-10179?\\u-8704?b e\\u769?x}");
  view.show();
  view.setFocus();
  ASSERT_EQ(Text(view), u"a\U0001F600b e\u0301x");
  view.Control().Select(1, 0);
  QTest::keyClick(&view, Qt::Key_Right);
  EXPECT_EQ(view.Control().SelStart(), 3);  // past both halves of the pair
  QTest::keyClick(&view, Qt::Key_Left, Qt::ShiftModifier);
  EXPECT_EQ(view.Control().SelStart(), 1);
  EXPECT_EQ(view.Control().SelLength(), 2);
  view.Control().Select(3, 0);
  QTest::keyClick(&view, Qt::Key_Backspace);
  EXPECT_EQ(Text(view), u"ab e\u0301x");  // the emoji whole, no lone half left
  view.Control().Select(3, 0);
  QTest::keyClick(&view, Qt::Key_Right);
  EXPECT_EQ(view.Control().SelStart(), 5);  // the letter with its accent
  view.Control().Select(3, 0);
  QTest::keyClick(&view, Qt::Key_Delete);
  EXPECT_EQ(Text(view), u"ab x");

  Load(view, "{\\rtf1\\fs24 one two, (and line, more)\\par next}");
  view.Control().Select(0, 0);
  std::vector<int> stops;
  for (int i = 0; i < 6; ++i) {
    QTest::keyClick(&view, Qt::Key_Right, Qt::ControlModifier);
    stops.push_back(view.Control().SelStart());
  }
  EXPECT_EQ(stops, (std::vector<int>{4, 10, 14, 20, 25, 26}));  // the paragraph's end, the next
  QTest::keyClick(&view, Qt::Key_Left, Qt::ControlModifier);
  EXPECT_EQ(view.Control().SelStart(), 25);
  QTest::keyClick(&view, Qt::Key_Left, Qt::ControlModifier);
  EXPECT_EQ(view.Control().SelStart(), 20);

  for (int at : {11, 16}) {  // "and" after "(", "line" before ","
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, view.CharRect(at).center());
    EXPECT_EQ(view.Control().SelTextW(), at == 11 ? u"and" : u"line");
  }
}

// Copy puts plain text with a line feed between paragraphs on the clipboard, and the rich text
// beside it as RTF and HTML; undo and redo (Ctrl+Z, Ctrl+Y, Ctrl+Shift+Z) take typing back
// as one step and deletions one by one.
TEST(RichEditView, ClipboardAndUndo) {
  TRichEditView view;
  view.resize(500, 120);
  Load(view, "{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 first {\\b bold}\\par second}");
  view.show();
  view.setFocus();
  view.Control().SelectAll();
  QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
  const QMimeData* data = QApplication::clipboard()->mimeData();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->text(), QStringLiteral("first bold\nsecond"));
  const QByteArray rtf = data->data(QStringLiteral("text/rtf"));
  ASSERT_TRUE(rtf.startsWith("{\\rtf1"));
  const TRichDocument pasted = ReadRtf(rtf.toStdString());
  EXPECT_EQ(pasted.Text(), u"first bold\rsecond");
  EXPECT_TRUE(pasted.FormatAt(7).IsBold());
  EXPECT_TRUE(data->html().contains(QStringLiteral("font-weight:bold\">bold")));
  EXPECT_TRUE(data->html().contains(QStringLiteral("second")));

  const std::u16string before = Text(view);
  view.Control().Select(5, 0);
  QTest::keyClicks(&view, "xyz");
  EXPECT_EQ(Text(view), u"firstxyz bold\rsecond");
  QTest::keyClick(&view, Qt::Key_Backspace);
  EXPECT_EQ(Text(view), u"firstxy bold\rsecond");
  QTest::keyClick(&view, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Text(view), u"firstxyz bold\rsecond");
  QTest::keyClick(&view, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Text(view), before);
  EXPECT_EQ(view.Control().SelStart(), 5);
  QTest::keyClick(&view, Qt::Key_Y, Qt::ControlModifier);
  EXPECT_EQ(Text(view), u"firstxyz bold\rsecond");
  QTest::keyClick(&view, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(Text(view), u"firstxy bold\rsecond");
  // The formatting comes back with the text.
  view.Control().SelectAll();
  QTest::keyClick(&view, Qt::Key_Delete);
  QTest::keyClick(&view, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(view.Control().Document().FormatAt(9).IsBold());
}

// A hyperlink field's text is a link to its target, with the link cursor, whatever the URL
// detection; a click reports the target.
TEST(RichEditView, HyperlinkFieldsAreClickable) {
  TRichEditView view;
  view.Control().SetReadOnly(true);
  view.resize(500, 120);
  Load(view,
       "{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f0\\fs24 Visit {\\field{\\*\\fldinst HYPERLINK "
       "\"https://example.org/page\"}{\\fldrslt the link}} now.}");
  view.show();
  std::u16string clicked;
  view.Control().OnURLClick = [&](TCustomRichEditEx&, const std::u16string& url) { clicked = url; };
  const QPoint onLink = view.CharRect(8).center();
  QTest::mouseMove(view.viewport(), onLink);
  EXPECT_EQ(view.viewport()->cursor().shape(), Qt::PointingHandCursor);
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.CharRect(1).center());
  EXPECT_TRUE(clicked.empty());
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, onLink);
  EXPECT_EQ(clicked, u"https://example.org/page");
}

// A table wider than the window keeps its width and scrolls sideways; each cell's text stays in
// its cell.
TEST(RichEditView, WideTablesScrollSideways) {
  TRichEditView view;
  view.resize(300, 150);
  Load(view,
       "{\\rtf1\\fs20\\trowd\\cellx6000\\cellx9000 \\pard\\intbl left cell\\cell"
       "\\pard\\intbl right cell\\cell\\row}");
  view.show();
  EXPECT_GT(view.horizontalScrollBar()->maximum(), 0);
  // The text stands off the left edge, as drawn.
  const QImage image = Rendered(view);
  const QRgb background = image.pixel(image.width() - 1, image.height() - 1);
  int inkLeft = image.width();
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) != background) inkLeft = std::min(inkLeft, x);
  EXPECT_GE(inkLeft, 3);
  EXPECT_GE(view.CharRect(0).left(), 3);
  const QRect right = view.CharRect(10);
  EXPECT_GT(right.left(), view.viewport()->width());  // past the window, not squeezed into it
  view.horizontalScrollBar()->setValue(view.horizontalScrollBar()->maximum());
  EXPECT_LT(view.CharRect(10).left(), right.left());
}

// In a table Home and End go to the start and end of the caret's line in its cell, where the
// caret is then drawn: not to the row's first or last cell.
TEST(RichEditView, HomeAndEndStayInTheirCell) {
  TRichEditView view;
  view.resize(500, 150);
  Load(view,
       "{\\rtf1\\fs24\\trowd\\cellx2500\\cellx5000\\cellx7500 \\pard\\intbl first\\cell"
       "\\pard\\intbl second cell\\cell\\pard\\intbl third\\cell\\row\\pard after}");
  view.show();
  view.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
  view.setFocus();
  ASSERT_EQ(Text(view), u"first\rsecond cell\rthird\rafter");
  // A full-height black column where the caret stands.
  auto caretAt = [&](int position) {
    const QImage image = Rendered(view);
    const QRect r = view.CharRect(position);
    int dark = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
      dark += qGray(image.pixel(r.left(), y)) < 60 ? 1 : 0;
    return dark == r.height();
  };
  struct TCase {
    int from;
    Qt::Key key;
    int to;
  } cases[] = {
      {9, Qt::Key_Home, 6},  {9, Qt::Key_End, 17}, {20, Qt::Key_Home, 18},
      {18, Qt::Key_End, 23}, {2, Qt::Key_End, 5},  {26, Qt::Key_Home, 24},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.from);
    view.Control().Select(c.from, 0);
    QTest::keyClick(&view, c.key);
    EXPECT_EQ(view.Control().SelStart(), c.to);
    EXPECT_TRUE(caretAt(c.to));
    const int rowEdge = c.key == Qt::Key_Home ? 0 : 23;  // where the row starts or ends
    if (c.to != rowEdge) {
      EXPECT_FALSE(caretAt(rowEdge));
    }
  }
  // Shift extends within the cell.
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.CharRect(9).topLeft() + QPoint(0, 4));
  QTest::keyClick(&view, Qt::Key_End, Qt::ShiftModifier);
  EXPECT_EQ(view.Control().SelTextW(), u"ond cell");
}

namespace {

// A 24-bit DIB of width x height pixels: the left half one colour, the right half another.
std::string HalvesDib(int width, int height, QColor left, QColor right) {
  std::string dib;
  auto put = [&](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) dib.push_back(char((v >> (8 * i)) & 0xFF));
  };
  const int stride = (width * 3 + 3) & ~3;
  put(40, 4), put(uint32_t(width), 4), put(uint32_t(height), 4), put(1, 2), put(24, 2);
  put(0, 4), put(uint32_t(stride * height), 4), put(2835, 4), put(2835, 4), put(0, 4), put(0, 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const QColor c = x < width / 2 ? left : right;
      put(uint32_t(c.blue()), 1), put(uint32_t(c.green()), 1), put(uint32_t(c.red()), 1);
    }
    put(0, stride - width * 3);
  }
  return dib;
}

}  // namespace

// A picture larger than it is shown is drawn at the size shown, and drawn anew when its bytes
// or its size change (what a window keeps between paints never shows a picture that was).
TEST(RichEditView, PicturesRepaintAsTheyAreNow) {
  TRichEditView view;
  view.Control().SetReadOnly(true);
  view.resize(400, 200);
  const std::string dib = HalvesDib(600, 300, Qt::red, Qt::blue);
  std::string hex;
  for (char c : dib) hex += QByteArray(1, c).toHex().toStdString();
  // 1500 x 750 twips: 100 x 50 pixels at 96 dpi.
  Load(view, "{\\rtf1 A{\\pict\\dibitmap0\\picwgoal1500\\pichgoal750 " + hex + "}B}");
  view.show();
  auto colours = [&](QColor left, QColor right) {
    const QImage image = Rendered(view);
    const QRect r = view.ObjectRect(0);
    const int y = r.center().y();
    return r.width() > 40 && Near(image.pixel(r.left() + r.width() / 4, y), left) &&
           Near(image.pixel(r.right() - r.width() / 4, y), right) &&
           !Near(image.pixel(r.right() + 3, y), right);
  };
  EXPECT_TRUE(colours(Qt::red, Qt::blue));
  view.viewport()->repaint();
  EXPECT_TRUE(colours(Qt::red, Qt::blue));

  // The same size of bytes, other pixels.
  TRichDocument& doc = view.Control().Document();
  doc.Objects()[0].picture = HalvesDib(600, 300, Qt::green, Qt::red);
  view.Refresh();
  EXPECT_TRUE(colours(Qt::green, Qt::red));

  // Shown twice as wide: the right half reaches where the picture did not.
  const QRect before = view.ObjectRect(0);
  doc.Objects()[0].widthTwips *= 2;
  view.Refresh();
  EXPECT_GT(view.ObjectRect(0).width(), before.width() * 3 / 2);
  EXPECT_TRUE(colours(Qt::green, Qt::red));
}

namespace {

// Where the window puts every character, and what it shows, against a window that lays the
// same document out afresh.
void ExpectSameAsFreshLayout(TRichEditView& view, const std::string& step) {
  SCOPED_TRACE(step);
  TRichEditView fresh;
  fresh.resize(view.size());
  fresh.Control().Document() = view.Control().Document();
  fresh.show();
  fresh.Refresh();
  ASSERT_EQ(view.ContentHeight(), fresh.ContentHeight());
  view.verticalScrollBar()->setValue(0);
  view.horizontalScrollBar()->setValue(0);
  const int length = view.Control().GetTextLength();
  int differ = 0;
  for (int at = 0; at <= length; ++at)
    if (view.CharRect(at) != fresh.CharRect(at) && differ++ < 3)
      ADD_FAILURE() << "character " << at;
  // As drawn, without caret or selection.
  const int start = view.Control().SelStart(), selected = view.Control().SelLength();
  view.Control().Select(0, 0);
  view.clearFocus();
  EXPECT_TRUE(Rendered(view) == Rendered(fresh));
  view.setFocus();
  view.Control().Select(start, selected);
}

}  // namespace

// Typing, line breaks, deletions, pastes and format changes lay the window out again only from
// the changed paragraph on, and it looks and measures as a fresh layout of the same text does,
// in tables too.
TEST(RichEditView, EditsLayOutOnlyWhatTheyChange) {
  TRichEditView view;
  view.resize(420, 900);
  std::string rtf = "{\\rtf1{\\fonttbl{\\f0 DejaVu Sans;}}\\f0\\fs20 ";
  for (int i = 0; i < 6; ++i)
    rtf += "Paragraph " + std::to_string(i) +
           " has words enough to wrap over two lines of this narrow window.\\par ";
  rtf += "\\trowd\\cellx2000\\cellx4000 \\pard\\intbl one\\cell\\pard\\intbl two words\\cell\\row";
  rtf += "\\trowd\\cellx2000\\cellx4000 \\pard\\intbl three\\cell\\pard\\intbl four\\cell\\row";
  rtf += "\\pard After the table.\\par Last.}";
  Load(view, rtf);
  view.show();
  view.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
  view.setFocus();
  const std::u16string text = Text(view);
  auto at = [&](const std::u16string& what) { return int(Text(view).find(what)); };
  ASSERT_EQ(at(u"Paragraph 2"), int(text.find(u"Paragraph 2")));

  view.Control().Select(at(u"Paragraph 2") + 10, 0);
  QTest::keyClicks(&view, "and more ");
  EXPECT_LE(view.ParagraphsLaidOut(), 2u);
  ExpectSameAsFreshLayout(view, "typing");

  view.Control().Select(at(u"Paragraph 3") + 9, 0);
  QTest::keyClick(&view, Qt::Key_Return);
  EXPECT_LE(view.ParagraphsLaidOut(), 3u);
  ExpectSameAsFreshLayout(view, "a paragraph split");

  view.Control().Select(at(u"Paragraph 5"), 0);
  QTest::keyClick(&view, Qt::Key_Backspace);
  EXPECT_LE(view.ParagraphsLaidOut(), 2u);
  ExpectSameAsFreshLayout(view, "paragraphs joined");

  view.Control().Select(at(u"two words") + 3, 0);
  QTest::keyClicks(&view, " and a cell that grows taller");
  EXPECT_LE(view.ParagraphsLaidOut(), 3u);
  ExpectSameAsFreshLayout(view, "typing in a cell");

  view.Control().Select(at(u"four"), 0);
  QTest::keyClick(&view, Qt::Key_Return);
  ExpectSameAsFreshLayout(view, "a new paragraph in a cell");

  QApplication::clipboard()->setText(QStringLiteral("pasted\nover\nthree lines"));
  view.Control().Select(at(u"Paragraph 1"), 4);
  QTest::keyClick(&view, Qt::Key_V, Qt::ControlModifier);
  ExpectSameAsFreshLayout(view, "a paste");

  view.Control().Select(at(u"Paragraph 0") + 3, at(u"one") + 1 - (at(u"Paragraph 0") + 3));
  QTest::keyClick(&view, Qt::Key_Delete);
  ExpectSameAsFreshLayout(view, "a deletion into the table");

  view.Control().Select(at(u"After"), 5);
  view.Control().SelAttributesEx().SetSize(28);
  view.Refresh();
  EXPECT_LE(view.ParagraphsLaidOut(), 2u);
  ExpectSameAsFreshLayout(view, "a larger size");

  for (int undo = 0; undo < 4; ++undo) QTest::keyClick(&view, Qt::Key_Z, Qt::ControlModifier);
  ExpectSameAsFreshLayout(view, "undone");
  view.Control().Select(Text(view).size(), 0);
  QTest::keyClicks(&view, " end");
  ExpectSameAsFreshLayout(view, "typing at the end");
}

// In a long text a keystroke lays out its own paragraph, not the text.
TEST(RichEditView, ALongTextTypesWithoutLayingItAllOut) {
  TRichEditView view;
  view.resize(420, 300);
  std::string rtf = "{\\rtf1\\fs20 ";
  for (int i = 0; i < 3000; ++i) rtf += "Line " + std::to_string(i) + " of a long text.\\par ";
  Load(view, rtf + "}");
  view.show();
  view.setFocus();
  EXPECT_GE(view.ParagraphsLaidOut(), 3000u);
  const int length = view.Control().GetTextLength();
  const QRect last = view.CharRect(length);
  view.Control().Select(int(Text(view).find(u"Line 1500 ")) + 5, 0);
  QTest::keyClicks(&view, "x");
  EXPECT_EQ(view.ParagraphsLaidOut(), 1u);
  QTest::keyClick(&view, Qt::Key_Return);
  EXPECT_LE(view.ParagraphsLaidOut(), 2u);
  // The text below moved by one line and one character more.
  view.verticalScrollBar()->setValue(0);
  const QRect moved = view.CharRect(length + 2);
  EXPECT_EQ(moved.left(), last.left());
  EXPECT_GT(moved.top(), last.top());
  ExpectSameAsFreshLayout(view, "a long text");

  // Several edits between two layouts: the paragraphs of all of them.
  const int near = int(Text(view).find(u"Line 2000 "));
  view.Control().Select(near, 0);
  view.Control().ReplaceSelW(u"two\rnew ");
  view.Control().Select(int(Text(view).find(u"Line 1990 ")), 8);
  view.Control().ReplaceSelW(u"");
  view.Control().Select(int(Text(view).find(u"Line 2010 ")), 0);
  view.Control().ReplaceSelW(u"last\r");
  view.Refresh();
  EXPECT_LE(view.ParagraphsLaidOut(), 25u);
  ExpectSameAsFreshLayout(view, "edits between layouts");
}

// The height the view asks for follows the text and the width it is asked about (it is kept
// between the layout's questions, never past a change).
TEST(RichTextView, HeightFollowsTheTextAndTheWidth) {
  TRichDocument doc = ReadRtf("{\\rtf1\\fs24 a few words of text}");
  TRichTextView view;
  view.SetDocument(&doc);
  const int wide = view.heightForWidth(400);
  EXPECT_GT(wide, 0);
  EXPECT_EQ(view.heightForWidth(400), wide);
  EXPECT_GT(view.heightForWidth(40), wide * 2);  // a word a line
  EXPECT_EQ(view.heightForWidth(400), wide);
  doc.Replace(doc.Length(), doc.Length(), u"\rand a second paragraph");
  EXPECT_GT(view.heightForWidth(400), wide * 3 / 2);
  TRichDocument other = ReadRtf("{\\rtf1\\fs24 x}");
  view.SetDocument(&other);
  EXPECT_EQ(view.heightForWidth(400), wide);
}
