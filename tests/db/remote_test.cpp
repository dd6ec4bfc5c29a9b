// The same components through a real Firebird 3 server on 127.0.0.1, started for the test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "DataModule.h"
#include "IBDatabase.h"
#include "IBSQL.h"
#include "KVConfig.h"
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
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("zp_remote_dm_" + std::to_string(getpid()));
  fs::create_directories(dir);
  setenv("ZEPHLIN_MACHINE_HIVE", (dir / "machine.reg").c_str(), 1);
  std::vector<std::string> messages;
  DataModuleUi.ShowError = [&](const std::string& m) { messages.push_back(m); };
  DataModuleUi.Terminate = [] {};
  for (const std::string password : {"Staff'Pass1", "wrong"}) {
    SCOPED_TRACE(password);
    std::string config;
    TBase64().Encode(
        ZCompress("ServerName=127.0.0.1\r\nServerPort=" + std::to_string(server_->Port()) +
                  "\r\nDBFile=" + bank_->Path() + "\r\nStaffPass=" + password + "\r\n"),
        config);
    std::ofstream(dir / "machine.reg") << "[SOFTWARE\\Venquill\\KVZephlin]\n@=\"" << dir.string()
                                       << "\"\n\"Config\"=\"" << config << "\"\n";
    ASSERT_TRUE(LoadRegistrySettings());
    TdmDataModule dm;
    EXPECT_EQ(dm.ibdCourse.DatabaseName, server_->DatabaseName(bank_->Path()));
    if (password == "wrong") {
      EXPECT_FALSE(dm.IsConnected());
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_EQ(messages[0].rfind("Unable to connect to the database.\n", 0), 0u);
      continue;
    }
    ASSERT_TRUE(dm.IsConnected()) << messages.front();
    EXPECT_EQ(dm.GetDatabaseVersion(), 262);
    dm.LoadLanguages(true);
    EXPECT_EQ(dm.GetLanguages(), (TStringObjectList{{"English", 1}}));
  }
  DataModuleUi = {};
  unsetenv("ZEPHLIN_MACHINE_HIVE");
  fs::remove_all(dir);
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
