// The data module against real databases: settings from the registry hive or the settings file,
// connection, version, languages, the category store and the commit at disconnect.
#include "DataModule.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "ClientLibrary.h"
#include "ClientLoader.h"
#include "IBSQL.h"
#include "KVConfig.h"
#include "TestDatabase.h"
#include "ZLib.h"
#include "uTBase64.h"

namespace fs = std::filesystem;

namespace {

std::string Packet(const std::string& dbFile, const std::string& server = "") {
  std::string text;
  TBase64().Encode(ZCompress("ServerName=" + server + "\r\nServerPort=\r\nDBFile=" + dbFile +
                             "\r\nStaffPass=secret\r\nUserPass=\r\n"),
                   text);
  return text;
}

// An install folder with the machine hive that names it; the settings file is optional.
class DataModule : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the folder name keeps parallel test processes apart, and remove_all first
    // clears anything a crashed earlier run left behind.
    dir_ = fs::temp_directory_path() / ("zp_dm_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "install");
    // The machine hive is named through the environment, so it must be set before Settings calls
    // LoadRegistrySettings.
    setenv("ZEPHLIN_MACHINE_HIVE", (dir_ / "machine.reg").c_str(), 1);
    // Recording the hooks' calls lets the tests assert each message's text and count the terminate
    // requests.
    DataModuleUi.ShowError = [this](const std::string& m) { messages_.push_back(m); };
    DataModuleUi.Terminate = [this] { ++terminated_; };
  }
  void TearDown() override {
    // Resets the hooks so later tests never call into this fixture's destroyed members.
    DataModuleUi = {};
    unsetenv("ZEPHLIN_MACHINE_HIVE");
    fs::remove_all(dir_);
  }
  // Writes a hive whose default value is the install folder, adding a Config value only when
  // config is non-empty. A non-empty file argument also writes the settings file. The globals are
  // then reloaded, so each call replaces what the last one loaded. A failed ASSERT returns only
  // from this helper.
  void Settings(const std::string& config, const std::string& file = "") {
    std::ofstream(dir_ / "machine.reg")
        << "[SOFTWARE\\Venquill\\KVZephlin]\n@=\"" << (dir_ / "install").string() << "\"\n"
        << (config.empty() ? "" : "\"Config\"=\"" + config + "\"\n");
    // Each ofstream is a temporary that is closed at the end of its statement, before
    // LoadRegistrySettings reads the file.
    if (!file.empty()) std::ofstream(dir_ / "install" / "KVZConfig.cfg") << file;
    ASSERT_TRUE(LoadRegistrySettings());
  }
  fs::path dir_;
  // Every message the data module showed, in order, kept across all the cases of a test.
  std::vector<std::string> messages_;
  int terminated_ = 0;
};

// Seed data: two languages both named English, with ids 1 and 3, and Afrikaans as 2, inserted out
// of id order so the load shows the sort. It also adds grade 8, named by string 800, category 11
// under that grade, and question 1 with zero marks, which the commit test updates.
const char* kBank = R"(
INSERT INTO Languages VALUES (2, 'Afrikaans');
INSERT INTO Languages VALUES (1, 'English');
INSERT INTO Languages VALUES (3, 'English');
INSERT INTO Strings VALUES (800, 1, 'Grade 8');
INSERT INTO GradeDef VALUES (8, 800, 0);
INSERT INTO Categories VALUES (11, 8, 0, 'Maths', 0, 1, 0, NULL);
INSERT INTO Questions ("QuestionID", "Type", "MarkAllocation") VALUES (1, 5, 0);
)";

}  // namespace

TEST_F(DataModule, ConnectsAsStaffAndLoadsLanguagesAndCategories) {
  TTestDatabase bank("dm", kBank);
  Settings(Packet(bank.Path()));
  TdmDataModule dm;
  // Streaming the first message means a failed connect shows why it failed.
  ASSERT_TRUE(dm.IsConnected()) << (messages_.empty() ? "" : messages_[0]);
  EXPECT_EQ(dm.ibdCourse.DatabaseName, bank.Path());
  // The exact text pins both the contents and the order of the parameters: staff user and role,
  // the packet's StaffPass and the timeout constant.
  EXPECT_EQ(dm.ibdCourse.Params.Text(),
            "user_name=Zephlin_Staff\r\npassword=secret\r\nsql_role_name=STAFFROLE\r\n"
            "lc_ctype=WIN1252\r\nconnect_timeout=" +
                std::to_string(kConnectTimeoutSeconds));
  EXPECT_EQ(dm.GetDatabaseVersion(), 262);
  // Called with true here; the checks that follow also find the category store loaded.
  dm.LoadLanguages(true);
  // Ascending number; equal names each keep their own number.
  EXPECT_EQ(dm.GetLanguages(),
            (TStringObjectList{{"English", 1}, {"Afrikaans", 2}, {"English", 3}}));
  EXPECT_TRUE(dm.GetCategories()->Loaded);
  EXPECT_EQ(dm.GetCategories()->GetGradeName(8), "Grade 8");
  EXPECT_EQ(dm.GetCategories()->FindCategory(11)->CategoryName, "Maths");
  // Loading must leave the default transaction inactive; the test starts it itself below.
  EXPECT_FALSE(dm.ibDefTrans.Active());
  TIBSQL who(&dm.ibdCourse, &dm.ibDefTrans);
  dm.ibDefTrans.StartTransaction();
  who.SQL.Add("SELECT CURRENT_USER, CURRENT_ROLE FROM RDB$DATABASE");
  who.ExecQuery();
  // Only a prefix as long as the name is compared, so any padding after it cannot fail the check.
  EXPECT_EQ(who.Fields(0).AsString().substr(0, 13), "ZEPHLIN_STAFF");
  EXPECT_EQ(who.Fields(1).AsString().substr(0, 9), "STAFFROLE");
  EXPECT_TRUE(messages_.empty());
}

// Each iteration opens a fresh module, so the version is read again after every change.
TEST_F(DataModule, VersionIsTheOptionsValueOrZero) {
  TTestDatabase bank("version", "");
  Settings(Packet(bank.Path()));
  struct Case {
    const char* name;
    const char* sql;
    int version;
  };
  const Case cases[] = {
      {"261", "UPDATE Options SET \"Version\" = 261;", 261},
      {"262", "UPDATE Options SET \"Version\" = 262;", 262},
      {"263", "UPDATE Options SET \"Version\" = 263;", 263},
      {"no row", "DELETE FROM Options;", 0},
      {"no table", "DROP TABLE Options;", 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // Changes accumulate across iterations: "no table" drops the table after "no row" has emptied
    // it.
    bank.Isql(k.sql);
    TdmDataModule dm;
    ASSERT_TRUE(dm.IsConnected());
    EXPECT_EQ(dm.GetDatabaseVersion(), k.version);
    // Reading the version leaves the default transaction inactive, even when the query fails
    // because the table is gone.
    EXPECT_FALSE(dm.ibDefTrans.Active());
  }
}

TEST_F(DataModule, RegistryValueWinsAndTheFileIsTheFallback) {
  TTestDatabase bank("settings", kBank);
  const std::string good = Packet(bank.Path());
  // Names a file that does not exist, so any case that connects proves this packet was not the one
  // used.
  const std::string missing = Packet((dir_ / "absent.fdb").string());
  struct Case {
    const char* name;
    std::string config, file;
    bool connected;
  };
  // A Config value that decodes is used and the file is ignored. A value that fails to decode, or
  // no value at all, makes the module read the settings file. The last case shows that a line
  // break inside the file's Base64 is tolerated.
  const Case cases[] = {
      {"value wins over the file", good, missing, true},
      {"bad value: the file", "not base64 !!", good, true},
      {"no value: the file", "", good, true},
      {"file holds a line-broken packet", "", good.substr(0, 10) + "\r\n" + good.substr(10), true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Settings(k.config, k.file);
    TdmDataModule dm;
    EXPECT_EQ(dm.IsConnected(), k.connected);
    // The streamed message is evaluated only when the check fails, that is, only when a message
    // exists.
    EXPECT_TRUE(messages_.empty()) << messages_.front();
  }
}

TEST_F(DataModule, BadSettingsAndRefusedConnectionsAreReported) {
  Settings("bm90IGEgemxpYiBzdHJlYW0=", "garbage");  // Base64, but not a zlib stream
  {
    TdmDataModule dm;
    EXPECT_FALSE(dm.IsConnected());
  }
  // The bad Config falls back to the file, which also fails, so a single message covers both
  // sources.
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0],
            "Invalid database connection settings.\nPlease run the Client Setup again.");
  EXPECT_EQ(terminated_, 1);

  // The file still holds "garbage", but Config now decodes and takes precedence, so the failure is
  // the missing database.
  Settings(Packet((dir_ / "absent.fdb").string()));
  {
    TdmDataModule dm;
    EXPECT_FALSE(dm.IsConnected());
    EXPECT_EQ(dm.GetDatabaseVersion(), 0);  // no connection: 0, no exception
  }
  ASSERT_EQ(messages_.size(), 2u);
  // rfind with position 0 tests that the message starts with the prefix. The path must then appear
  // somewhere in the message.
  EXPECT_EQ(messages_[1].rfind("Unable to connect to the database.\n", 0), 0u) << messages_[1];
  EXPECT_NE(messages_[1].find("absent.fdb"), std::string::npos) << messages_[1];
  // Each failure requests termination once; the count runs across both parts.
  EXPECT_EQ(terminated_, 2);
}

TEST_F(DataModule, FreeingItCommitsEveryActiveTransaction) {
  TTestDatabase bank("commit", kBank);
  Settings(Packet(bank.Path()));
  auto dm = std::make_unique<TdmDataModule>();
  ASSERT_TRUE(dm->IsConnected());
  // A transaction the module does not own, started on the module's database.
  TIBTransaction window(&dm->ibdCourse);  // a window's own transaction, still active at exit
  window.StartTransaction();
  TIBSQL update(&dm->ibdCourse, &window);
  update.SQL.Add("UPDATE Questions SET \"MarkAllocation\" = 7 WHERE \"QuestionID\" = 1");
  update.ExecQuery();
  // The module's own transaction is active as well, so destruction must deal with both.
  dm->ibDefTrans.StartTransaction();
  dm.reset();
  // After the module is destroyed, the window's transaction is inactive and detached from the
  // database.
  EXPECT_FALSE(window.Active());
  EXPECT_EQ(window.DefaultDatabase(), nullptr);
  // A separate isql run sees mark 7, so the window's update was committed rather than rolled back.
  EXPECT_NE(bank.Isql("SELECT 'marks=' || \"MarkAllocation\" FROM Questions;").find("marks=7"),
            std::string::npos);
}

TEST_F(DataModule, EmptyLanguageTableGivesAnEmptyList) {
  TTestDatabase bank("nolang", "");
  Settings(Packet(bank.Path()));
  TdmDataModule dm;
  dm.LoadLanguages(false);
  EXPECT_TRUE(dm.GetLanguages().empty());
  EXPECT_FALSE(dm.GetCategories()->Loaded);
}

TEST_F(DataModule, LoaderReadsTheInstallFolderFromTheSettingsKey) {
  Settings("");
  // The loader's key and value are globals. They are saved here and put back at the end so that
  // later tests see the originals.
  const std::string savedKey = ClientRegistryKey, savedValue = ClientRegistryValue;
  // An empty value name reads the key's default value, here the install folder. A missing key or
  // value gives "".
  EXPECT_EQ(RegistryClientRoot(kSettingsKey, ""), (dir_ / "install").string());
  EXPECT_EQ(RegistryClientRoot("SOFTWARE\\Nobody", ""), "");
  EXPECT_EQ(RegistryClientRoot(kSettingsKey, "NoSuchValue"), "");
  ConfigureClientLoader();
  EXPECT_EQ(ClientRegistryKey, kSettingsKey);
  EXPECT_EQ(ClientRegistryValue, "");
  // The install folder has no client library: the system's search applies.
  EXPECT_EQ(GetClientRootDir(), "");
  // Once bin holds a file with the client library's name, the root becomes that folder with a
  // trailing slash. The file's contents never matter, because nothing loads it here.
  fs::create_directories(dir_ / "install" / "bin");
  std::ofstream(dir_ / "install" / "bin" / ClientLibraryName) << "not loaded here";
  EXPECT_EQ(GetClientRootDir(), (dir_ / "install" / "bin").string() + "/");
  SetClientRootReader(nullptr);
  ClientRegistryKey = savedKey;
  ClientRegistryValue = savedValue;
}

TEST_F(DataModule, BankOpenInAnotherProgramIsSaidInWords) {
  TTestDatabase bank("inuse", kBank);
  Settings(Packet(bank.Path()));
  // Another program (isql-fb, on the embedded engine as a second copy of this program would
  // be) holds the bank open while the data module connects.
  const fs::path out = dir_ / "other.txt";
  // Opened for writing, so the test feeds the other process's input. Its output and errors go to a
  // file, so the test can tell when it has actually opened the bank.
  FILE* other = popen(("/usr/bin/isql-fb -q -user ZEPHLIN_STAFF '" + bank.Path() + "' > '" +
                       out.string() + "' 2>&1")
                          .c_str(),
                      "w");
  ASSERT_NE(other, nullptr);
  // The query is sent and flushed, but the input stays open, so the process keeps the bank open
  // until pclose.
  fputs("SELECT 'held' FROM RDB$DATABASE;\n", other);
  fflush(other);
  // Polls up to 200 times at 50 ms, about 10 seconds in all, for "held" in the output. If it never
  // appears, the test goes on anyway.
  for (int i = 0; i < 200; ++i) {
    std::ifstream in(out);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    if (text.find("held") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  {
    // While the bank is held, the connect must fail with the general prefix followed by
    // kBankInUseMessage on its own line.
    TdmDataModule dm;
    EXPECT_FALSE(dm.IsConnected());
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(
        messages_[0].rfind(
            std::string("Unable to connect to the database.\n") + kBankInUseMessage + "\n", 0),
        0u)
        << messages_[0];
  }
  // Closing the pipe ends the other process's input, and pclose waits for it to exit, which
  // releases the bank.
  pclose(other);  // the other program ends
  messages_.clear();
  // With the other process gone, a fresh connect succeeds.
  TdmDataModule dm;
  EXPECT_TRUE(dm.IsConnected()) << (messages_.empty() ? "" : messages_[0]);
}
