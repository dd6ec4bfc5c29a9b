// The same components through a real Firebird 3 server on 127.0.0.1, started for the test.
#include <gtest/gtest.h>

#include <memory>

#include "IBDatabase.h"
#include "IBSQL.h"
#include "TestDatabase.h"
#include "TestFirebirdServer.h"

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
