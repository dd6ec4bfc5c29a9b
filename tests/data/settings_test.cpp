/*
 * Checks the settings layer. It tests the Base64 codec against standard vectors and its result
 * codes, the config packet parser against generated cases, and the forms of the database path. It
 * also tests reading the machine hive for the install folder, the Config text, typed values and
 * folder settings, and loading a packet from the settings file. SettingsTest gives each test its
 * own folder, named by process and test, and points the machine hive and XDG_CONFIG_HOME into it,
 * so tests never see one another's files.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "Generated.h"
#include "KVConfig.h"
#include "KVConfigPacket.h"
#include "RegTools.h"
#include "Registry.h"
#include "Streams.h"
#include "uTBase64.h"

namespace fs = std::filesystem;

TEST(Base64, Rfc4648Vectors) {
  // RFC 4648, section 10.
  const std::vector<std::pair<std::string, std::string>> vectors = {{"", ""},
                                                                    {"f", "Zg=="},
                                                                    {"fo", "Zm8="},
                                                                    {"foo", "Zm9v"},
                                                                    {"foob", "Zm9vYg=="},
                                                                    {"fooba", "Zm9vYmE="},
                                                                    {"foobar", "Zm9vYmFy"}};
  TBase64 b64;
  for (const auto& [plain, encoded] : vectors) {
    std::string text, bytes;
    // Encode and Decode return 0 on success and write their result into the output string.
    EXPECT_EQ(b64.Encode(plain, text), 0);
    EXPECT_EQ(text, encoded);
    EXPECT_EQ(b64.Decode(encoded, bytes), 0) << encoded;
    EXPECT_EQ(bytes, plain) << encoded;
  }
  // Every byte value, and the two characters beyond the letters and digits.
  std::string all;
  // All 256 byte values. The encoded tail contains both '+' and '/', and decoding gives back every
  // byte unchanged.
  for (int i = 0; i < 256; ++i) all += char(i);
  std::string text, bytes;
  b64.Encode(all, text);
  EXPECT_EQ(text.substr(text.size() - 8), "/P3+/w==");
  EXPECT_EQ(b64.Decode(text, bytes), 0);
  EXPECT_EQ(bytes, all);
}

// Going by the cases' own notes: 2 is an invalid character, 3 a length that is not a multiple of
// four, 4 padding in a group that is not the last, and 5 a third-place "=" followed by a non-"=".
TEST(Base64, DecodeResultCodes) {
  struct Case {
    const char* text;
    bool filter;
    int code;
    const char* bytes;
  };
  const std::vector<Case> cases = {
      {"Zm9v\r\nYmFy\r\n", true, 0, "foobar"},
      {"Z m 9 v", true, 0, "foo"},
      {"Zm9v\r\nYmFy\r\n", false, 2, ""},  // the CR is an invalid character without the filter
      {"Zm9", true, 3, ""},
      {"Zm9vY", true, 3, ""},
      {"Zm9vYmF", true, 3, ""},
      {"Zg==Zm9v", true, 4, ""},  // a group ending in "==" that is not the last
      {"Zm8=Zm9v", true, 4, ""},  // "=" in the fourth place of a group not the last
      {"Zg=A", true, 5, ""},      // third place "=", fourth not
      {"=Zm9", true, 2, ""},      // "=" in the first place
      {"Z=9v", true, 2, ""},      // "=" in the second place
      {"Zm9v!Zm9", false, 2, ""},
      {"", true, 0, ""},
      {"\r\n", true, 0, ""},
  };
  TBase64 b64;
  for (const Case& c : cases) {
    // With the filter on, spaces and line breaks are skipped. With it off, a CR is an invalid
    // character.
    b64.Filter = c.filter;
    // Starts non-empty, so each check also shows that Decode replaces the output, including on
    // failure.
    std::string bytes = "stale";
    EXPECT_EQ(b64.Decode(c.text, bytes), c.code) << c.text;
    EXPECT_EQ(bytes, c.bytes) << c.text;
  }
}

TEST(ConfigPacket, GeneratedPackets) {
  const auto cases = RunGenerator("gen_packets.py");
  ASSERT_GT(cases.size(), 30u) << "the generator gave no cases";
  for (const TGeneratedCase& c : cases) {
    // Each row holds the name, the packet hex, whether it parses, the five fields (text in hex,
    // port in decimal), the install date and the expected database path.
    ASSERT_EQ(c.size(), 10u);
    SCOPED_TRACE(c[0]);
    TKVConfigPacket p;
    // A sentinel value: a parse that fails must leave every field as it was.
    p.DBFile = "unchanged";
    const bool parses = c[2] == "1";
    ASSERT_EQ(p.Parse(FromHex(c[1])), parses);
    if (!parses) {
      EXPECT_EQ(p.DBFile, "unchanged") << "a failed parse changed the fields";
      continue;
    }
    EXPECT_EQ(p.ServerName, FromHex(c[3]));
    EXPECT_EQ(p.ServerPort, std::stoi(c[4]));
    EXPECT_EQ(p.DBFile, FromHex(c[5]));
    EXPECT_EQ(p.StaffPass, FromHex(c[6]));
    EXPECT_EQ(p.UserPass, FromHex(c[7]));
    // InstallDate is a floating value, so it is compared within a tolerance.
    EXPECT_NEAR(p.InstallDate, std::stod(c[8]), 1e-9);
    EXPECT_EQ(p.GetDatabasePath(), FromHex(c[9]));
  }
}

// With no server, the path is DBFile alone, even if a port is set. A server with a port gives
// "server/port:file", and a server with port 0 gives "server:file".
TEST(ConfigPacket, DatabasePathForms) {
  TKVConfigPacket p;
  p.DBFile = "/data/bank.fdb";
  EXPECT_EQ(p.GetDatabasePath(), "/data/bank.fdb");
  p.ServerPort = 3050;
  EXPECT_EQ(p.GetDatabasePath(), "/data/bank.fdb") << "a port without a server is ignored";
  p.ServerName = "srv";
  EXPECT_EQ(p.GetDatabasePath(), "srv/3050:/data/bank.fdb");
  p.ServerPort = 0;
  EXPECT_EQ(p.GetDatabasePath(), "srv:/data/bank.fdb");
}

namespace {

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Including the test name means a folder left behind by one test never affects another.
    dir_ = fs::temp_directory_path() /
           ("zp_settings_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "install");
    machine_ = (dir_ / "machine.reg").string();
    setenv("ZEPHLIN_MACHINE_HIVE", machine_.c_str(), 1);
    // Points per-user configuration lookups inside the test folder as well.
    setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("ZEPHLIN_MACHINE_HIVE");
    unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(dir_);
  }
  // Replaces the whole hive file with the settings key header followed by the given value lines.
  void WriteMachineHive(const std::string& values) {
    WriteFileBytes(machine_, "[SOFTWARE\\Venquill\\KVZephlin]\n" + values);
  }
  fs::path dir_;
  std::string machine_;
};

// A packet made by the generator: "server_without_port" (host:C:\bank.fdb).
std::string GeneratedPacket(const std::string& name) {
  // Runs the generator on every call and returns the first packet with that name, or "" if none
  // matches, which callers check for.
  for (const TGeneratedCase& c : RunGenerator("gen_packets.py"))
    if (c[0] == name) return FromHex(c[1]);
  return std::string();
}

}  // namespace

TEST_F(SettingsTest, LoadRegistrySettingsReadsInstallFolderAndConfig) {
  const std::string install = (dir_ / "install").string();
  WriteMachineHive("@=\"" + install + "\"\n\"Config\"=\"packet text\"\n");
  // Set true beforehand so the check shows that LoadRegistrySettings resets it to false.
  ShowQuestionIDsEnabled = true;
  ASSERT_TRUE(LoadRegistrySettings());
  // The install folder gains a trailing slash. The next part shows that a folder already ending in
  // one gets no second slash.
  EXPECT_EQ(InstallFolder, install + "/");
  EXPECT_EQ(ConfigText, "packet text");
  EXPECT_FALSE(ShowQuestionIDsEnabled);

  WriteMachineHive("@=\"" + install + "/\"\n");
  ASSERT_TRUE(LoadRegistrySettings());
  EXPECT_EQ(InstallFolder, install + "/") << "no second delimiter";
  EXPECT_EQ(ConfigText, "") << "an absent Config is empty";
}

// Every case must make LoadRegistrySettings fail and still reset ShowQuestionIDsEnabled. Success
// needs a string default value that names an existing folder.
TEST_F(SettingsTest, LoadRegistrySettingsFailures) {
  const std::string file = (dir_ / "install" / "a-file").string();
  WriteFileBytes(file, "x");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"no hive file", ""},
      {"no default value", "[SOFTWARE\\Venquill\\KVZephlin]\n\"Config\"=\"p\"\n"},
      {"empty default value", "[SOFTWARE\\Venquill\\KVZephlin]\n@=\"\"\n"},
      {"default names a file", "[SOFTWARE\\Venquill\\KVZephlin]\n@=\"" + file + "\"\n"},
      {"default names nothing", "[SOFTWARE\\Venquill\\KVZephlin]\n@=\"/no/such/folder\"\n"},
      {"default is a DWORD", "[SOFTWARE\\Venquill\\KVZephlin]\n@=dword:1\n"},
      {"other key only", "[SOFTWARE\\Venquill\\Other]\n@=\"" + dir_.string() + "\"\n"},
      {"malformed hive", "[SOFTWARE\\Venquill\\KVZephlin]\n@=\"" + dir_.string() + "\n"},
  };
  for (const auto& [why, hive] : cases) {
    // Removing the hive before each case makes "no hive file" truly have none, and stops any case
    // from inheriting the previous file.
    fs::remove(machine_);
    if (!hive.empty()) WriteFileBytes(machine_, hive);
    ShowQuestionIDsEnabled = true;
    EXPECT_FALSE(LoadRegistrySettings()) << why;
    EXPECT_FALSE(ShowQuestionIDsEnabled) << why;
  }
}

TEST_F(SettingsTest, TypedReadersFallBackToTheirDefaults) {
  WriteMachineHive(
      "@=\"root\"\n\"S\"=\"text\"\n\"I\"=dword:fffffffe\n\"B0\"=dword:0\n\"B1\"=dword:2\n"
      "\"Bin\"=hex:01\n");
  TRegistry reg(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.OpenKeyReadOnly(kSettingsKey));
  EXPECT_EQ(RegReadStringDef(reg, "", "def"), "root");
  EXPECT_EQ(RegReadStringDef(reg, "S", "def"), "text");
  EXPECT_EQ(RegReadStringDef(reg, "Missing", "def"), "def");
  EXPECT_EQ(RegReadStringDef(reg, "I", "def"), "def") << "a DWORD is no string";
  // fffffffe read as a signed 32-bit DWORD gives -2. A string, a binary value or a missing value
  // gives the default, 5.
  EXPECT_EQ(RegReadIntegerDef(reg, "I", 5), -2);
  EXPECT_EQ(RegReadIntegerDef(reg, "S", 5), 5);
  EXPECT_EQ(RegReadIntegerDef(reg, "Bin", 5), 5);
  EXPECT_EQ(RegReadIntegerDef(reg, "Missing", 5), 5);
  EXPECT_FALSE(RegReadBoolDef(reg, "B0", true));
  // B1 holds 2 and reads as true, so any non-zero DWORD counts as true.
  EXPECT_TRUE(RegReadBoolDef(reg, "B1", false));
  EXPECT_TRUE(RegReadBoolDef(reg, "S", true));
  EXPECT_FALSE(RegReadBoolDef(reg, "Missing", false));
  // A registry object with no key opened returns the default.
  TRegistry closed(HKEY_LOCAL_MACHINE);
  EXPECT_EQ(RegReadStringDef(closed, "S", "def"), "def") << "no key open";
}

// The hive is read without LoadRegistrySettings, so it needs no default value here. A non-empty
// value is used as is; otherwise the result is InstallFolder plus the given name. The last
// argument adds a trailing slash only when one is missing.
TEST_F(SettingsTest, ReadFolderSetting) {
  InstallFolder = "/opt/z/";
  WriteMachineHive("\"Pictures\"=\"/srv/pics\"\n\"Empty\"=\"\"\n\"Slashed\"=\"/srv/x/\"\n");
  EXPECT_EQ(ReadFolderSetting("Pictures", "pics", false), "/srv/pics");
  EXPECT_EQ(ReadFolderSetting("Pictures", "pics", true), "/srv/pics/");
  EXPECT_EQ(ReadFolderSetting("Slashed", "pics", true), "/srv/x/");
  EXPECT_EQ(ReadFolderSetting("Empty", "pics", false), "/opt/z/pics");
  EXPECT_EQ(ReadFolderSetting("Missing", "pics", true), "/opt/z/pics/");
  fs::remove(machine_);
  // With the hive gone, every lookup falls back to the install folder.
  EXPECT_EQ(ReadFolderSetting("Pictures", "pics", false), "/opt/z/pics");
}

TEST_F(SettingsTest, PacketFromFile) {
  const std::string packet = GeneratedPacket("server_without_port");
  ASSERT_FALSE(packet.empty());
  const std::string path = (dir_ / "install" / "KVZConfig.cfg").string();
  TKVConfigPacket p;
  // An absent file and a folder both fail to load.
  EXPECT_FALSE(p.LoadFromFile(path)) << "absent file";
  EXPECT_FALSE(p.LoadFromFile((dir_ / "install").string())) << "a folder";
  WriteFileBytes(path, packet + "\r\n");
  ASSERT_TRUE(p.LoadFromFile(path));
  // RawText keeps the file exactly, trailing CR LF included, while the parse still succeeds.
  EXPECT_EQ(p.RawText, packet + "\r\n");
  EXPECT_EQ(p.GetDatabasePath(), "host:C:\\bank.fdb");
  WriteFileBytes(path, "not a packet");
  TKVConfigPacket q;
  EXPECT_FALSE(q.LoadFromFile(path));
  // On a failed parse RawText still holds the text that was read, while the fields stay empty.
  EXPECT_EQ(q.RawText, "not a packet");
  EXPECT_EQ(q.DBFile, "");
}
