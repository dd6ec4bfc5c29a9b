// Start-up with the program's own host: the real registry hive, settings packet, client
// library, data module and a bank made by the test.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "DataModule.h"
#include "Dialogs.h"
#include "Exception.h"
#include "KVZPrint.h"
#include "ProgramHost.h"
#include "Readability.h"
#include "SilencingProxy.h"
#include "StaffData.h"
#include "TestDatabase.h"
#include "TestFirebirdServer.h"
#include "ToolOutput.h"
#include "ZephlinExPrintHub.h"
#include "ZephlinMainForm.h"
#include "ZephlinStaffSplash.h"

namespace fs = std::filesystem;

namespace {

// Seed rows for the shared bank. For grade 8 only category 101 is a root of type 1: 102 has parent
// 101 and 103 has type 3. So the hub should list the subject Maths alone for grade 8, and Maths
// should list exercise 11, "Algebra 1".
const char* kBank = R"(
INSERT INTO AdminUsers ("AdminUserID", "Logon", "Password", "AdminLevel") VALUES (1, 'ANNA', 'Secret1', 9);
INSERT INTO Languages ("LanguageNumber", "LanguageName") VALUES (1, 'English');
INSERT INTO Strings ("StringID", "LanguageNumber", "Value") VALUES (1008, 1, 'Grade 8');
INSERT INTO Strings ("StringID", "LanguageNumber", "Value") VALUES (1009, 1, 'Grade 9');
INSERT INTO GradeDef ("GradeNumber", "StringID") VALUES (8, 1008);
INSERT INTO GradeDef ("GradeNumber", "StringID") VALUES (9, 1009);
INSERT INTO Categories ("CategoryID", "GradeNumber", "ParentID", "CategoryName", "CategoryType") VALUES (101, 8, 0, 'Maths', 1);
INSERT INTO Categories ("CategoryID", "GradeNumber", "ParentID", "CategoryName", "CategoryType") VALUES (102, 8, 101, 'Maths\\Algebra', 11);
INSERT INTO Categories ("CategoryID", "GradeNumber", "ParentID", "CategoryName", "CategoryType") VALUES (103, 8, 0, 'Loose notes', 3);
INSERT INTO Categories ("CategoryID", "GradeNumber", "ParentID", "CategoryName", "CategoryType") VALUES (201, 9, 0, 'History', 1);
INSERT INTO Exercises ("ExerciseID", "CategoryID", "ExName", "TestMode") VALUES (11, 101, 'Algebra 1', 1);
)";

// The settings packet: base64 of a zlib stream of Key=Value lines, made by Python.
std::string Packet(const std::string& lines) {
  // The Key=Value lines go to Python as its first argument, inside single quotes. The script
  // writes the base64 text with no line end, so the output can go straight into the hive.
  const std::string command =
      "/usr/bin/python3 -c 'import base64,sys,zlib; "
      "sys.stdout.write(base64.b64encode(zlib.compress(sys.argv[1].encode())).decode())' '" +
      lines + "'";
  // Only the tool's standard output is used here.
  return RunToolStdout(command).out;
}

// One bank serves the whole suite. Each test writes its own hive file into that bank's folder and
// runs the program against it.
class RealStartup : public ::testing::Test {
 public:
  // The bank is made once for the suite. Changes a test makes to it, such as the version updates
  // and the dropped Languages table below, stay for any test that runs after.
  static void SetUpTestSuite() { bank = new TTestDatabase("startup_bank", kBank); }
  static void TearDownTestSuite() {
    delete bank;
    bank = nullptr;
  }
  // The program finds its hive through ZEPHLIN_MACHINE_HIVE. The install folder is created so that
  // the hive's default value names a folder that exists.
  void SetUp() override {
    install = bank->Dir() / "install";
    fs::create_directories(install);
    hive = (bank->Dir() / "machine.hive").string();
    setenv("ZEPHLIN_MACHINE_HIVE", hive.c_str(), 1);
    setenv("XDG_CONFIG_HOME", bank->Dir().c_str(), 1);
  }
  // Only the hive variable is cleared; XDG_CONFIG_HOME stays pointed at the bank's folder.
  void TearDown() override { unsetenv("ZEPHLIN_MACHINE_HIVE"); }

  // Overwrites the hive with one section. Its default value is the install folder with a trailing
  // "/". A "Config" value holding the packet is written only when config is not empty.
  void WriteHive(const std::string& config) {
    std::ofstream out(hive, std::ios::trunc);
    out << "[SOFTWARE\\Venquill\\KVZephlin]\n@=\"" << install.string() << "/\"\n";
    if (!config.empty()) out << "\"Config\"=\"" << config << "\"\n";
  }
  // For example, PointAt("/b/x.fdb") stores the packet of
  // "ServerName=\nDBFile=/b/x.fdb\nStaffPass=Zephlin\n", so the server name is empty.
  void PointAt(const std::string& database) {
    WriteHive(Packet("ServerName=\nDBFile=" + database + "\nStaffPass=Zephlin\n"));
  }

  // True for any top-level splash widget that still exists, whether shown or hidden.
  static bool SplashOnScreen() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (dynamic_cast<TfrmZepStaffSplash*>(w)) return true;
    return false;
  }

  static TTestDatabase* bank;
  fs::path install;
  std::string hive;
  // Records each message box the program asks for, so a test can read the caption, text and type.
  TScriptedAnswerer answers;
};

TTestDatabase* RealStartup::bank = nullptr;

}  // namespace

TEST_F(RealStartup, SettingsThatCannotBeRead) {
  struct Case {
    const char* name;
    std::function<void(RealStartup&)> prepare;
    int status;
    const char* caption;
    const char* text;  // the start of the message
  } cases[] = {
      {"no hive", [](RealStartup& t) { fs::remove(t.hive); }, sfSettings, "ERROR",
       "Error reading configuration information. Please re-install."},
      {"install folder is a file",
       [](RealStartup& t) {
         // The default value names the bank's database file, which is not a folder, and there is
         // no Config line.
         std::ofstream(t.hive) << "[SOFTWARE\\Venquill\\KVZephlin]\n@=\"" << bank->Path() << "\"\n";
       },
       sfSettings, "ERROR", "Error reading configuration information. Please re-install."},
      {"no packet anywhere", [](RealStartup& t) { t.WriteHive("not base64 at all!"); },
       sfConnection, "Error",
       "Invalid database connection settings.\nPlease run the Client Setup again."},
      {"missing database", [](RealStartup& t) { t.PointAt((bank->Dir() / "absent.fdb").string()); },
       sfConnection, "Error", "Unable to connect to the database.\n"},
  };
  // Every case reuses the same hive path; each prepare step removes or rewrites it before the run.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare(*this);
    answers.Clear();
    {
      // Host and program live in this block, so the null check on dmDataModule after it sees the
      // state left once they are destroyed.
      TProgramHost host;
      TKVZProgram program(host);
      EXPECT_EQ(program.Run(false), c.status);
      EXPECT_FALSE(SplashOnScreen());
      if (program.MainForm()) {
        EXPECT_FALSE(program.MainForm()->isVisible());
      }
    }
    EXPECT_EQ(dmDataModule, nullptr);
    // Each unreadable setting must end start-up with exactly one error box.
    ASSERT_EQ(answers.Requests().size(), 1u);
    EXPECT_EQ(answers.Requests()[0].caption, c.caption);
    EXPECT_TRUE(answers.Requests()[0].text.startsWith(c.text))
        << answers.Requests()[0].text.toStdString();
    EXPECT_EQ(answers.Requests()[0].type, TMsgDlgType::mtError);
  }
}

// The bank's server takes the connection and stops answering part-way through the login:
// start-up ends within the README's limit with the real message box, which says the
// connection failed with the client's words, readably.
TEST_F(RealStartup, ServerThatFallsSilentDuringTheLogin) {
  if (!TTestFirebirdServer::Available()) GTEST_SKIP() << "firebird3.0-server is not installed";
  TTestFirebirdServer server(std::map<std::string, std::string>{{"ZEPHLIN_STAFF", "Zephlin"}});
  // The proxy stands between the client and the server's port; the hive below points the client at
  // the proxy's port, not the server's.
  TSilencingProxy proxy(server.Port(), 2);
  WriteHive(Packet("ServerName=127.0.0.1\nServerPort=" + std::to_string(proxy.Port()) +
                   "\nDBFile=" + bank->Path() + "\nStaffPass=Zephlin\n"));
  const auto start = std::chrono::steady_clock::now();
  int status = -1;
  QString caption, text;
  // The first callable runs the program. The second reads the real box, collecting every visible
  // label with "|" after each.
  const bool shown = ShowReal(
      [&] {
        TProgramHost host;
        TKVZProgram program(host);
        status = program.Run(false);
        EXPECT_FALSE(SplashOnScreen());
      },
      [&](QWidget* box) {
        caption = box->windowTitle();
        for (const QLabel* label : box->findChildren<QLabel*>())
          if (label->isVisible()) text += label->text() + "|";
        ExpectReadable(box, "the connection error");
      });
  // The limit is the connect timeout plus 2 s of slack.
  EXPECT_LE(std::chrono::steady_clock::now() - start,
            std::chrono::seconds(kConnectTimeoutSeconds + 2));
  EXPECT_EQ(status, sfConnection);
  EXPECT_EQ(dmDataModule, nullptr);
  ASSERT_TRUE(shown);
  EXPECT_EQ(caption, "Error");
  EXPECT_TRUE(text.contains("Unable to connect to the database.\n")) << text.toStdString();
  EXPECT_TRUE(text.contains("Error reading data from the connection.")) << text.toStdString();
}

TEST_F(RealStartup, VersionThenLoginThenBrokenLanguages) {
  PointAt(bank->Path());

  // Version 261: the version message, the data module freed, the main window never shown.
  bank->Isql("UPDATE Options SET \"Version\" = 261; COMMIT;");
  {
    TProgramHost host;
    TKVZProgram program(host);
    // Version 261 is refused with sfDatabaseVersion; the same bank at 262 starts normally below.
    EXPECT_EQ(program.Run(false), sfDatabaseVersion);
    EXPECT_EQ(dmDataModule, nullptr);
    ASSERT_NE(program.MainForm(), nullptr);
    EXPECT_FALSE(program.MainForm()->isVisible());
    EXPECT_FALSE(SplashOnScreen());
  }
  ASSERT_EQ(answers.Requests().size(), 1u);
  EXPECT_EQ(answers.Requests()[0].caption, "Zephlin Print");
  EXPECT_TRUE(answers.Requests()[0].text.startsWith("The database version doesn't match"));

  // Version 262: the program starts, a staff login reaches the hub with the bank's grades and
  // the subjects of a grade (roots of type 1 only).
  bank->Isql("UPDATE Options SET \"Version\" = 262; COMMIT;");
  answers.Clear();
  {
    TProgramHost host;
    TKVZProgram program(host);
    ASSERT_EQ(program.Run(false), 0);
    ASSERT_NE(dmDataModule, nullptr);
    ASSERT_EQ(dmDataModule->GetLanguages().size(), 1u);
    TfrmMainKVZForm* form = program.MainForm();
    ASSERT_TRUE(form->isVisible());
    // The logon is typed as "anna" against the stored 'ANNA', and the test expects the login to
    // succeed.
    form->edUser->setText("anna");
    form->edPassword->setText("Secret1");
    form->bLoginClick();
    ASSERT_TRUE(form->LoggedIn());
    ASSERT_NE(PrintHub, nullptr);
    ASSERT_EQ(PrintHub->lbGrade->count(), 2);
    EXPECT_EQ(PrintHub->lbGrade->item(0)->text(), "Grade 8");
    EXPECT_EQ(PrintHub->lbGrade->item(1)->text(), "Grade 9");
    // Row 0 is "Grade 8". Of its categories only 101 is a root of type 1, so Maths is the only
    // subject.
    PrintHub->lbGrade->setCurrentRow(0);
    ASSERT_EQ(PrintHub->lbSubjects->count(), 1);
    EXPECT_EQ(PrintHub->lbSubjects->item(0)->text(), "Maths");
    PrintHub->lbSubjects->setCurrentRow(0);
    // Maths holds one exercise, 11 "Algebra 1".
    ASSERT_EQ(PrintHub->ExList().rowCount(), 1);
    EXPECT_EQ(PrintHub->ExList().Row(0).ExName, "Algebra 1");
  }
  // A clean start and login show no message at all.
  EXPECT_TRUE(answers.Requests().empty());
  EXPECT_EQ(dmDataModule, nullptr);

  // Languages that cannot be read: the exception passes on, the data module and splash go.
  bank->Isql("DROP TABLE Languages; COMMIT;");
  {
    TProgramHost host;
    TKVZProgram program(host);
    // With Languages dropped, Run lets the exception out rather than showing a box.
    EXPECT_THROW(program.Run(false), std::exception);
    EXPECT_EQ(dmDataModule, nullptr);
    EXPECT_FALSE(SplashOnScreen());
  }
}
