// The dialog facade's scripted answers, the splash, and the paper behind the list views.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "Dialogs.h"
#include "PrinterSetup.h"
#include "Images.h"
#include "PaperListView.h"
#include "ZephlinStaffSplash.h"

// Each pushed answer is used by the next dialog call, whatever its kind. mrNo answers the message
// box, mrOk with text fills the input, and mrCancel makes the save dialog return false and leave
// the path as given.
TEST(DialogFacade, ScriptedAnswersInOrderThenDefaults) {
  TScriptedAnswerer answers;
  answers.Push({mrNo, {}});
  answers.Push({mrOk, QStringLiteral("typed")});
  answers.Push({mrCancel, {}});
  EXPECT_EQ(Dialogs::MessageBox(nullptr, "Save?", "Q", TMsgDlgType::mtConfirmation, mbYes | mbNo),
            mrNo);
  QString value = "start";
  EXPECT_TRUE(Dialogs::InputQuery(nullptr, "Title", "Prompt", value));
  EXPECT_EQ(value, "typed");
  QString path = "/tmp/a.pdf";
  EXPECT_FALSE(Dialogs::SaveFileDialog(nullptr, "Save", "PDF (*.pdf)", path));
  EXPECT_EQ(path, "/tmp/a.pdf");
  // With the queue empty: the first button offered, the input's default, the proposed file.
  EXPECT_EQ(Dialogs::MessageBox(nullptr, "x", "y", TMsgDlgType::mtWarning, mbYes | mbNo), mrYes);
  EXPECT_EQ(Dialogs::MessageDlg("careful", TMsgDlgType::mtWarning, mbOK), mrOk);
  EXPECT_TRUE(Dialogs::SaveFileDialog(nullptr, "Save", "PDF (*.pdf)", path));
  TPrintSettings printer;
  EXPECT_TRUE(Dialogs::PrinterSetupDialog(nullptr, printer, {}));
  // There are seven requests: the six message, input and save calls plus the printer setup,
  // recorded in call order whether they were answered from the queue or by default. The input's
  // request holds the value from before the answer replaced it, and MessageDlg, given no caption,
  // is captioned from its type.
  ASSERT_EQ(answers.Requests().size(), 7u);
  EXPECT_EQ(answers.Requests()[0].buttons, unsigned(mbYes | mbNo));
  EXPECT_EQ(answers.Requests()[1].kind, TDialogRequest::Kind::Input);
  EXPECT_EQ(answers.Requests()[1].value, "start");
  EXPECT_EQ(answers.Requests()[4].caption, "Warning");
  EXPECT_EQ(answers.Requests()[6].kind, TDialogRequest::Kind::PrinterSetup);
}

// Constructing an answerer makes it the one dialogs go to, and destroying it puts back the one
// before, so answerers nest like a stack. ShowException reaches the current one as an error box
// carrying the exception's message.
TEST(DialogFacade, AnswerersNestAndRestore) {
  EXPECT_EQ(Dialogs::Answerer(), nullptr);
  {
    TScriptedAnswerer outer;
    {
      TScriptedAnswerer inner;
      Dialogs::MessageDlg("to inner", TMsgDlgType::mtInformation);
      EXPECT_EQ(inner.Requests().size(), 1u);
      EXPECT_EQ(Dialogs::Answerer(), &inner);
    }
    EXPECT_EQ(Dialogs::Answerer(), &outer);
    Dialogs::ShowException(std::runtime_error("boom"));
    ASSERT_EQ(outer.Requests().size(), 1u);
    EXPECT_EQ(outer.Requests()[0].text, "boom");
    EXPECT_EQ(outer.Requests()[0].type, TMsgDlgType::mtError);
  }
  EXPECT_EQ(Dialogs::Answerer(), nullptr);
}

TEST(Splash, FormAndTexts) {
  TfrmZepStaffSplash splash;
  splash.show();
  EXPECT_EQ(splash.size(), QSize(300, 201));
  EXPECT_EQ(splash.windowTitle(), "Venquill KV Staff");
  EXPECT_TRUE(splash.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(splash.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(splash.lblVersion->text(), "v. 2.0");
  EXPECT_FALSE(splash.Image1->pixmap().isNull());
  // ShowMessage writes into lblMessage, the label whose text the start-up tests read as the
  // splash's progress.
  splash.ShowMessage("Connecting...");
  EXPECT_EQ(splash.lblMessage->text(), "Connecting...");
  EXPECT_TRUE(splash.lblMessage->font().bold());
}

TEST(PaperBackground, TilesScrollWithTheRows) {
  // A 4x3 tile: red top row, white below; drawn on a 10x10 area shifted up by 4 pixels, the
  // red rows fall at y = 2 (4 - 4 + ... : tiles start at -4, -1, 2, 5, 8).
  QPixmap tile(4, 3);
  tile.fill(Qt::white);
  {
    QPainter p(&tile);
    p.fillRect(0, 0, 4, 1, Qt::red);
  }
  QImage canvas(10, 10, QImage::Format_RGB32);
  canvas.fill(Qt::black);
  {
    QPainter p(&canvas);
    PaperBackgroundDraw(p, canvas.rect(), 4, tile);
  }
  // Every pixel is checked, so any part of the area the tiles left uncovered would still be black
  // and fail.
  for (int y = 0; y < 10; ++y) {
    const bool red = (y == 2 || y == 5 || y == 8);
    for (int x = 0; x < 10; ++x)
      ASSERT_EQ(QColor(canvas.pixel(x, y)), red ? QColor(Qt::red) : QColor(Qt::white))
          << x << "," << y;
  }
}
