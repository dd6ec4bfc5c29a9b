// The same components through a real Firebird 3 server on 127.0.0.1, started for the test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "DataModule.h"
#include "IBDatabase.h"
#include "IBSQL.h"
#include "KVConfig.h"
#include "SilencingProxy.h"
#include "TestDatabase.h"
#include "TestFirebirdServer.h"
#include "ZLib.h"
#include "uTBase64.h"

namespace {

class RemoteServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!TTestFirebirdServer::Available()) return;
    server_ = std::make_unique<TTestFirebirdServer>(
        std::map<std::string, std::string>{{"ZEPHLIN_STAFF", "Staff'Pass1"}});
    bank_ = std::make_unique<TTestDatabase>(
        "remote",
        "INSERT INTO Languages VALUES (1, 'English');"
        "INSERT INTO AdminUsers VALUES (1, 'ANN', 'pw', 0, 'Ann');");
  }
  static void TearDownTestSuite() {
    bank_.reset();
    server_.reset();
  }
  void SetUp() override {
    if (!server_) GTEST_SKIP() << "firebird3.0-server is not installed (/usr/sbin/firebird)";
  }
  static void Configure(TIBDatabase& db, const std::string& password) {
    db.DatabaseName = server_->DatabaseName(bank_->Path());
    db.Params.Add("user_name=Zephlin_Staff");
    db.Params.Add("password=" + password);
    db.Params.Add("sql_role_name=STAFFROLE");
    db.Params.Add("lc_ctype=WIN1252");
  }
  static std::unique_ptr<TTestFirebirdServer> server_;
  static std::unique_ptr<TTestDatabase> bank_;
};
std::unique_ptr<TTestFirebirdServer> RemoteServer::server_;
std::unique_ptr<TTestDatabase> RemoteServer::bank_;

// A machine hive whose settings packet names a bank on a test server, with the data module's
// messages collected; everything is put back when it goes.
class TServerSettings {
 public:
  TServerSettings(int port, const std::string& bank, const std::string& password)
      : dir_(std::filesystem::temp_directory_path() /
             ("zp_remote_settings_" + std::to_string(getpid()))) {
    std::filesystem::create_directories(dir_);
    setenv("ZEPHLIN_MACHINE_HIVE", (dir_ / "machine.reg").c_str(), 1);
    DataModuleUi.ShowError = [this](const std::string& m) { Messages.push_back(m); };
    DataModuleUi.Terminate = [] {};
    Write(port, bank, password);
  }
  ~TServerSettings() {
    DataModuleUi = {};
    unsetenv("ZEPHLIN_MACHINE_HIVE");
    std::filesystem::remove_all(dir_);
  }
  void Write(int port, const std::string& bank, const std::string& password) {
    std::string config;
    TBase64().Encode(ZCompress("ServerName=127.0.0.1\r\nServerPort=" + std::to_string(port) +
                               "\r\nDBFile=" + bank + "\r\nStaffPass=" + password + "\r\n"),
                     config);
    std::ofstream(dir_ / "machine.reg") << "[SOFTWARE\\Venquill\\KVZephlin]\n@=\"" << dir_.string()
                                        << "\"\n\"Config\"=\"" << config << "\"\n";
    Loaded = LoadRegistrySettings();
  }
  bool Loaded = false;
  std::vector<std::string> Messages;

 private:
  std::filesystem::path dir_;
};

}  // namespace

TEST_F(RemoteServer, StaffUserReadsThroughTcpWithItsRole) {
  TIBDatabase db;
  Configure(db, "Staff'Pass1");
  db.Open();
  TIBTransaction tr(&db);
  tr.StartTransaction();
  TIBSQL q(&db, &tr);
  q.SQL.Add("SELECT CURRENT_USER, CURRENT_ROLE, RDB$GET_CONTEXT('SYSTEM', 'NETWORK_PROTOCOL'),");
  q.SQL.Add("(SELECT \"LanguageName\" FROM Languages), (SELECT \"Version\" FROM Options)");
  q.SQL.Add("FROM RDB$DATABASE");
  q.ExecQuery();
  EXPECT_EQ(q.Fields(0).AsString().substr(0, 13), "ZEPHLIN_STAFF");
  EXPECT_EQ(q.Fields(1).AsString().substr(0, 9), "STAFFROLE");
  EXPECT_EQ(q.Fields(2).AsString().substr(0, 3), "TCP");
  EXPECT_EQ(q.Fields(3).AsString(), "English");
  EXPECT_EQ(q.Fields(4).AsInteger(), 262);
  // The role may not write the staff table: the server's refusal comes back as the message.
  TIBSQL write(&db, &tr);
  write.SQL.Add("DELETE FROM AdminUsers");
  try {
    write.ExecQuery();
    FAIL() << "the staff role deleted logins";
  } catch (const EIBError& e) {
    EXPECT_NE(std::string(e.what()).find("ADMINUSERS"), std::string::npos) << e.what();
  }
  tr.Rollback();
}

TEST_F(RemoteServer, DataModuleConnectsThroughTheServerNamedInThePacket) {
  TServerSettings settings(server_->Port(), bank_->Path(), "Staff'Pass1");
  for (const std::string password : {"Staff'Pass1", "wrong"}) {
    SCOPED_TRACE(password);
    settings.Write(server_->Port(), bank_->Path(), password);
    ASSERT_TRUE(settings.Loaded);
    TdmDataModule dm;
    EXPECT_EQ(dm.ibdCourse.DatabaseName, server_->DatabaseName(bank_->Path()));
    if (password == "wrong") {
      EXPECT_FALSE(dm.IsConnected());
      ASSERT_EQ(settings.Messages.size(), 1u);
      EXPECT_EQ(settings.Messages[0].rfind("Unable to connect to the database.\n", 0), 0u);
      continue;
    }
    ASSERT_TRUE(dm.IsConnected()) << settings.Messages.front();
    EXPECT_EQ(dm.GetDatabaseVersion(), 262);
    dm.LoadLanguages(true);
    EXPECT_EQ(dm.GetLanguages(), (TStringObjectList{{"English", 1}}));
  }
}

TEST_F(RemoteServer, RefusedLoginAndStoppedServerAreErrorsNotCrashes) {
  TIBDatabase wrong;
  Configure(wrong, "not the password");
  try {
    wrong.Open();
    FAIL() << "a wrong password was accepted";
  } catch (const EIBError& e) {
    EXPECT_NE(std::string(e.what()).find("password"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(wrong.Connected());
  const std::string name = server_->DatabaseName(bank_->Path());
  server_.reset();  // the server stops
  TIBDatabase stopped;
  stopped.DatabaseName = name;
  stopped.Params.Add("user_name=Zephlin_Staff");
  stopped.Params.Add("password=Staff'Pass1");
  EXPECT_THROW(stopped.Open(), EIBError);
  EXPECT_FALSE(stopped.Connected());
}

// Each of these stops or pauses a server of its own.
class LostServer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TTestFirebirdServer::Available()) GTEST_SKIP() << "firebird3.0-server is not installed";
    server_ = std::make_unique<TTestFirebirdServer>(
        std::map<std::string, std::string>{{"ZEPHLIN_STAFF", "Staff'Pass1"}});
    bank_ = std::make_unique<TTestDatabase>("lost", "INSERT INTO Languages VALUES (1, 'English');");
  }
  void Configure(TIBDatabase& db) {
    db.DatabaseName = server_->DatabaseName(bank_->Path());
    db.Params.Add("user_name=Zephlin_Staff");
    db.Params.Add("password=Staff'Pass1");
    db.Params.Add("sql_role_name=STAFFROLE");
    db.Params.Add("lc_ctype=WIN1252");
  }
  std::unique_ptr<TTestFirebirdServer> server_;
  std::unique_ptr<TTestDatabase> bank_;
};

TEST_F(LostServer, WindowsCloseAfterTheServerWentAway) {
  TIBDatabase db;
  Configure(db);
  db.Open();
  auto window =
      std::make_unique<TIBTransaction>(&db);  // a window's transaction, committed on close
  window->StartTransaction();
  TIBTransaction other(&db);
  other.StartTransaction();
  {
    TIBSQL q(&db, window.get());
    q.SQL.Add("SELECT \"LanguageName\" FROM Languages");
    q.ExecQuery();
    EXPECT_EQ(q.Fields(0).AsString(), "English");
  }
  server_->Kill();

  // Closing the window ends its transaction; the error stays inside, the program goes on.
  window.reset();
  EXPECT_EQ(db.TransactionCount(), 1);
  // A commit in view of the user fails with the connection's message and leaves nothing active.
  try {
    other.Commit();
    FAIL() << "a commit on a lost connection succeeded";
  } catch (const EIBError& e) {
    EXPECT_FALSE(std::string(e.what()).empty());
  }
  EXPECT_FALSE(other.Active());
  EXPECT_THROW(other.StartTransaction(), EIBError);
  // The connection closes (its handler's failure reported), and closes only once.
  int handlerCalls = 0;
  db.BeforeDisconnect = [&](TIBDatabase&) {
    ++handlerCalls;
    throw EIBError("handler failed", 0, 0);
  };
  EXPECT_THROW(db.Close(), EIBError);
  EXPECT_FALSE(db.Connected());
  db.Close();
  EXPECT_EQ(handlerCalls, 1);
}

TEST_F(LostServer, DataModuleGoesAfterTheServerWithoutCallingBackIntoItself) {
  TServerSettings settings(server_->Port(), bank_->Path(), "Staff'Pass1");
  ASSERT_TRUE(settings.Loaded);
  TdmDataModule dm;
  ASSERT_TRUE(dm.IsConnected()) << settings.Messages.front();
  dm.LoadLanguages(false);
  TIBTransaction window(&dm.ibdCourse);
  window.StartTransaction();
  dm.ibDefTrans.StartTransaction();
  server_->Kill();
  // The window's transaction ends, then the module, whose handler's commit fails.
}

TEST_F(LostServer, PausedServerFailsTheLoginWithinSeconds) {
  TServerSettings settings(server_->Port(), bank_->Path(), "Staff'Pass1");
  ASSERT_TRUE(settings.Loaded);
  // The server takes the connection (the system does) but answers nothing.
  server_->Pause();
  const auto start = std::chrono::steady_clock::now();
  {
    TdmDataModule dm;
    EXPECT_FALSE(dm.IsConnected());
  }
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_LE(waited, std::chrono::seconds(kConnectTimeoutSeconds + 5));
  ASSERT_EQ(settings.Messages.size(), 1u);
  EXPECT_EQ(settings.Messages[0].rfind("Unable to connect to the database.\n", 0), 0u)
      << settings.Messages[0];
  server_->Resume();
}

TEST_F(LostServer, PausedServerAfterLoginFailsEveryCallWithinItsLimit) {
  TIBDatabase db;
  Configure(db);
  db.CallTimeoutSeconds = 2;  // the program's 25 s, shortened for the test
  db.Open();
  TIBTransaction tr(&db);
  tr.StartTransaction();
  TIBSQL q(&db, &tr);
  q.SQL.Add("SELECT \"LanguageName\" FROM Languages");
  q.ExecQuery();
  ASSERT_EQ(q.Fields(0).AsString(), "English");
  q.Close();

  // The server stops answering without closing the connection: each call returns within its
  // limit with the client's lost-connection message, and the program goes on.
  server_->Pause();
  auto within = [](const char* what, const std::function<void()>& call) {
    SCOPED_TRACE(what);
    const auto start = std::chrono::steady_clock::now();
    std::string message;
    try {
      call();
    } catch (const EIBError& e) {
      message = e.what();
    }
    EXPECT_LE(std::chrono::steady_clock::now() - start, std::chrono::seconds(2 + 3));
    return message;
  };
  const std::string read = within("a read", [&] { q.ExecQuery(); });
  EXPECT_FALSE(read.empty()) << "a read against a paused server reported success";
  EXPECT_NE(read.find("connection"), std::string::npos) << read;
  const std::string commit = within("a commit", [&] { tr.Commit(); });
  EXPECT_FALSE(commit.empty());
  EXPECT_FALSE(tr.Active());
  within("the close", [&] { db.Close(); });
  EXPECT_FALSE(db.Connected());
  server_->Resume();

  // Once the server answers again, a new connection works.
  TIBDatabase again;
  Configure(again);
  again.Open();
  TIBTransaction t2(&again);
  TIBSQL q2(&again, &t2);
  q2.SQL.Add("SELECT \"LanguageName\" FROM Languages");
  t2.StartTransaction();
  q2.ExecQuery();
  EXPECT_EQ(q2.Fields(0).AsString(), "English");
  q2.Close();
  t2.Commit();
}

// How long after its limit a login that the server leaves waiting may take to fail: the
// attempt is cancelled at the limit and left behind a second later at worst.
constexpr auto kWindDown = std::chrono::seconds(2);

// Opens db with a connect_timeout of limit seconds and checks that it returns within the
// limit and its wind-down; the error's message, empty when it connected.
static std::string OpenWithin(TIBDatabase& db, int limit) {
  db.Params.Add("connect_timeout=" + std::to_string(limit));
  const auto start = std::chrono::steady_clock::now();
  std::string message;
  try {
    db.Open();
  } catch (const EIBError& e) {
    message = e.what();
  }
  EXPECT_LE(std::chrono::steady_clock::now() - start, std::chrono::seconds(limit) + kWindDown);
  return message;
}

// A server that goes silent after each step of the login handshake (this client and server
// take four answers: the accepted protocol, the authentication, the wire encryption and the
// attach): the attach fails within its limit with the client's message. One that goes silent
// right after the login leaves the first call to the watchdog, and passing every answer the
// same relay lets the work through.
TEST_F(LostServer, LoginAgainstAServerThatGoesSilentEndsWithinItsLimit) {
  constexpr int kLimit = 2;  // the program's 10 s, shortened for the test
  for (const int answers : {0, 1, 2, 3, 4, 1000}) {
    SCOPED_TRACE("answers passed: " + std::to_string(answers));
    TSilencingProxy proxy(server_->Port(), answers);
    TIBDatabase db;
    Configure(db);
    db.DatabaseName = "127.0.0.1/" + std::to_string(proxy.Port()) + ":" + bank_->Path();
    db.CallTimeoutSeconds = kLimit;
    const std::string message = OpenWithin(db, kLimit);
    EXPECT_LE(proxy.Passed(), answers);
    if (answers < 4) {
      EXPECT_FALSE(db.Connected());
      EXPECT_NE(message.find("connection"), std::string::npos) << message;
      continue;
    }
    ASSERT_TRUE(db.Connected()) << message;
    TIBTransaction tr(&db);
    const auto start = std::chrono::steady_clock::now();
    std::string failure;
    try {
      tr.StartTransaction();
      TIBSQL q(&db, &tr);
      q.SQL.Add("SELECT \"LanguageName\" FROM Languages");
      q.ExecQuery();
      EXPECT_EQ(q.Fields(0).AsString(), "English");
    } catch (const EIBError& e) {
      failure = e.what();
    }
    EXPECT_LE(std::chrono::steady_clock::now() - start, std::chrono::seconds(kLimit + 3));
    if (answers == 4)
      EXPECT_NE(failure.find("connection"), std::string::npos) << failure;
    else
      EXPECT_EQ(failure, "");
  }
}

// The server stops (SIGSTOP) while the login is under way: the login ends within its limit,
// whichever step it had reached.
TEST_F(LostServer, ServerPausedDuringTheLoginEndsItWithinItsLimit) {
  constexpr int kLimit = 2;
  for (const int delayMs : {10, 15, 20}) {
    SCOPED_TRACE("paused after " + std::to_string(delayMs) + " ms");
    TIBDatabase db;
    Configure(db);
    std::thread pause([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
      server_->Pause();
    });
    const std::string message = OpenWithin(db, kLimit);
    pause.join();
    EXPECT_NE(db.Connected(), !message.empty()) << message;
    server_->Resume();
  }
}
