// The main window's login panel: its warnings, the user-name and password rules, and the
// docking of the print hub after a login.
#include <gtest/gtest.h>

#include <QTest>

#include "Dialogs.h"
#include "Exception.h"
#include "MemoryStaffData.h"
#include "ZephlinExPrintHub.h"
#include "ZephlinMainForm.h"

namespace {

// Each test gets a fresh in-memory bank installed through SetStaffData and a shown 800x600 main
// form; TearDown destroys the form first and only then unhooks the bank.
class LoginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The second user is stored in lower case, so the upper-cased name the form sends can never
    // match it.
    bank.users = {{"ANNA", "Secret1"}, {"o'neil", "pw"}};
    bank.grades = {{"Grade 8", 8}};
    SetStaffData(&bank);
    form = std::make_unique<TfrmMainKVZForm>();
    form->resize(800, 600);
    form->show();
    QApplication::setActiveWindow(form.get());
  }
  void TearDown() override {
    form.reset();
    SetStaffData(nullptr);
  }
  void Type(const QString& user, const QString& password) {
    form->edUser->setText(user);
    form->edPassword->setText(password);
  }

  // Every dialog the form raises is recorded here, so tests read answers.Requests() for each
  // warning's text, caption, type and owner.
  TScriptedAnswerer answers;
  TMemoryStaffData bank;
  std::unique_ptr<TfrmMainKVZForm> form;
};

}  // namespace

TEST_F(LoginTest, OpensOnTheCentredPanel) {
  EXPECT_FALSE(form->LoggedIn());
  EXPECT_FALSE(form->pnlMain->isVisible());
  EXPECT_TRUE(form->pnlLoginControls->isVisible());
  EXPECT_EQ(form->lblWelcome->text(), "Welcome to Zephlin Print.");
  EXPECT_EQ(form->gbExercises->title(), "Print a Test");
  EXPECT_EQ(form->edUser->maxLength(), 15);
  EXPECT_EQ(form->edPassword->maxLength(), 20);
  EXPECT_EQ(form->edPassword->echoMode(), QLineEdit::Password);
  // (800 - 745) / 2 and (600 - 433) / 2, truncated.
  EXPECT_EQ(form->pnlLoginControls->pos(), QPoint(27, 83));
  // The panel recentres on resize: (900 - 745) / 2 = 77 and (700 - 433) / 2 = 133.
  form->resize(900, 700);
  EXPECT_EQ(form->pnlLoginControls->pos(), QPoint(77, 133));
  // The print hub exists only after a login.
  EXPECT_EQ(PrintHub, nullptr);
}

TEST_F(LoginTest, WarnsAboutEmptyFields) {
  Type("", "x");
  // An empty user name warns before the password is looked at; an empty password then gives the
  // second warning.
  form->bLoginClick();
  Type("anna", "");
  form->bLoginClick();
  ASSERT_EQ(answers.Requests().size(), 2u);
  EXPECT_EQ(answers.Requests()[0].text, "Please type in your staff user name.");
  EXPECT_EQ(answers.Requests()[1].text, "Please type in your password.");
  for (const TDialogRequest& r : answers.Requests()) {
    EXPECT_EQ(r.caption, "Login");
    EXPECT_EQ(r.type, TMsgDlgType::mtWarning);
    EXPECT_EQ(r.owner, form.get());
  }
  EXPECT_TRUE(bank.logins.empty());  // no query for either
}

TEST_F(LoginTest, UserNameIsUpperCasedPasswordIsExact) {
  struct Case {
    const char* user;
    const char* password;
    bool admitted;
  } cases[] = {
      {"anna", "Secret1", true},   {"AnNa", "Secret1", true}, {"anna", "secret1", false},
      {"anna", "Secret1 ", false}, {"o'neil", "pw", false},  // stored in lower case: never matches
  };
  // Each case runs on a new form, so one login's state never carries into the next, while
  // bank.logins collects every case's query in order.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user + std::string(" / ") + c.password);
    answers.Clear();
    auto fresh = std::make_unique<TfrmMainKVZForm>();
    fresh->show();
    fresh->edUser->setText(c.user);
    fresh->edPassword->setText(c.password);
    fresh->bLoginClick();
    EXPECT_EQ(fresh->LoggedIn(), c.admitted);
    // The password reaches the bank exactly as typed, the trailing space included.
    EXPECT_EQ(bank.logins.back().second, c.password);
    if (c.admitted) {
      EXPECT_TRUE(answers.Requests().empty());
      continue;
    }
    ASSERT_EQ(answers.Requests().size(), 1u);
    EXPECT_EQ(answers.Requests()[0].text, "Unknown user or password.");
    EXPECT_EQ(answers.Requests()[0].caption, "Login");
    EXPECT_EQ(answers.Requests()[0].type, TMsgDlgType::mtError);
    // A refused login empties the password box but leaves the user name as typed, not upper-cased.
    EXPECT_TRUE(fresh->edPassword->text().isEmpty());
    EXPECT_EQ(fresh->edUser->text(), c.user);
  }
  // Query 1 is the "AnNa" case and query 4 is "o'neil", both upper-cased before the lookup.
  EXPECT_EQ(bank.logins[1].first, "ANNA");
  EXPECT_EQ(bank.logins[4].first, "O'NEIL");
}

TEST_F(LoginTest, EnterLogsInAndDocksTheHub) {
  form->edUser->setFocus();
  QTest::keyClicks(form->edUser, "anna");
  QTest::keyClicks(form->edPassword, "Secret1");
  // Return in the password box logs in just as the button does.
  QTest::keyClick(form->edPassword, Qt::Key_Return);
  ASSERT_TRUE(form->LoggedIn());
  EXPECT_TRUE(form->pnlMain->isVisible());
  EXPECT_FALSE(form->pnlLoginControls->isVisible());
  ASSERT_NE(PrintHub, nullptr);
  EXPECT_EQ(PrintHub->parentWidget(), form->pnlEx);
  EXPECT_TRUE(PrintHub->isVisible());
  // The hub's grade list holds the one grade set in SetUp.
  EXPECT_EQ(PrintHub->lbGrade->count(), 1);  // the hub loaded on its first show

  // Resizing after login moves nothing of the hidden panel.
  const QPoint panel = form->pnlLoginControls->pos();
  form->resize(1000, 700);
  EXPECT_EQ(form->pnlLoginControls->pos(), panel);
  // After login, the main panel follows the form's size.
  EXPECT_EQ(form->pnlMain->size(), form->size());
}

TEST_F(LoginTest, DatabaseErrorKeepsThePanel) {
  // Login throws, so the exception's message becomes the dialog's text and no login happens.
  class TFailing : public TMemoryStaffData {
    bool Login(const std::string&, const std::string&) override {
      throw Exception("connection lost");
    }
  } failing;
  // Installed after the form was made: the form asks whichever bank is set when the button is
  // clicked.
  SetStaffData(&failing);
  Type("anna", "Secret1");
  form->bLoginClick();
  EXPECT_FALSE(form->LoggedIn());
  ASSERT_EQ(answers.Requests().size(), 1u);
  EXPECT_EQ(answers.Requests()[0].text, "connection lost");
  EXPECT_TRUE(form->pnlLoginControls->isVisible());
}

// Escape in the user box and a click on Cancel each hide the form; it is shown again between the
// two.
TEST_F(LoginTest, EscapeAndCancelCloseTheWindow) {
  QTest::keyClick(form->edUser, Qt::Key_Escape);
  EXPECT_FALSE(form->isVisible());
  form->show();
  QTest::mouseClick(form->bCancel, Qt::LeftButton);
  EXPECT_FALSE(form->isVisible());
}
