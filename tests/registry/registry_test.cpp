/*
 * Tests a registry kept in text hive files: THive parses and formats a .reg-style text of
 * bracketed keys with string, dword and hex values, matching names without regard to case, and
 * TRegistry opens keys in a machine hive that is only read and in a user hive whose every write is
 * stored to its file at once. The fixture points both hive paths into a fresh folder per test
 * through environment variables. Later tests truncate the user hive, damage it byte by byte, write
 * it from many child processes and kill a writer midway, checking that values on intact lines
 * survive and the stored file parses strictly again.
 */
#include "Registry.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <vector>

#include "AtomicFile.h"
#include "ChildProcess.h"
#include "Streams.h"

namespace fs = std::filesystem;

namespace {

// Points both hives into a fresh temporary folder for the test.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep hives of concurrent runs and of different tests apart;
    // removing first clears what a killed earlier run left behind.
    dir_ = fs::temp_directory_path() /
           ("zp_registry_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    machine_ = (dir_ / "machine.reg").string();
    // The user hive then lies at config/zephlin/user.reg below the folder, as
    // HivePathsFollowTheEnvironment shows.
    setenv("ZEPHLIN_MACHINE_HIVE", machine_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("ZEPHLIN_MACHINE_HIVE");
    unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(dir_);
  }
  // Only the folder is created here, so each test starts with neither a machine nor a user hive
  // file.
  fs::path dir_;
  std::string machine_;
};

}  // namespace

TEST(HiveFormat, ParsesEveryKindOfValue) {
  const char* text =
      "; comment\n"
      "# another comment\n"
      "\n"
      "[\\SOFTWARE\\Venquill\\KVZephlin\\]\r\n"
      "@=\"/opt/zephlin/\"\n"
      "  \"Config\" = \"eJzz\\\\x\\\"q\\r\\n\\t\\x00\\xff\"  \n"
      "\"Count\"=dword:0000002A\n"
      "\"Minus\"=dword:ffffffff\n"
      "\"Blob\"=hex:01, ff ,2a\n"
      "\"Empty\"=hex:\n"
      "[Other]\n"
      "\"config\"=\"second key\"\n"
      "[software\\venquill\\kvzephlin]\n"
      "\"COUNT\"=dword:7\n";
  // The text shows what is normalized: comment and blank lines are skipped, a CRLF ending and
  // spaces around a value are accepted, backslashes at both ends of a key path are dropped, and a
  // key written again in another case merges into the first.
  THive hive = THive::Parse(text);
  ASSERT_EQ(hive.Keys.size(), 2u) << "a key named twice (in any case) is one key";
  const TRegKey* key = hive.FindKey("Software\\Venquill\\KVZephlin");
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->Path, "SOFTWARE\\Venquill\\KVZephlin");
  ASSERT_NE(key->Find(""), nullptr);
  EXPECT_EQ(key->Find("")->Data, "/opt/zephlin/");
  // The 13 bytes come from four letters, then each of the escapes for backslash, x kept as a
  // letter, quote, q, CR, LF, tab, NUL and 0xff giving one byte; the explicit length keeps the NUL
  // inside the string.
  EXPECT_EQ(key->Find("CONFIG")->Data, std::string("eJzz\\x\"q\r\n\t\0\xff", 13));
  EXPECT_EQ(key->Find("count")->Type, TRegDataType::rdInteger);
  EXPECT_EQ(key->Find("count")->Dword, 7u) << "the later line wins";
  EXPECT_EQ(key->Find("Count")->Name, "Count") << "the name keeps its first spelling";
  EXPECT_EQ(key->Find("Minus")->Dword, 0xFFFFFFFFu);
  EXPECT_EQ(key->Find("Blob")->Data, "\x01\xff\x2a");
  // hex: with no bytes is an empty binary value, while a trailing comma after a byte is rejected
  // in MalformedLinesNameTheirLine.
  EXPECT_EQ(key->Find("Empty")->Type, TRegDataType::rdBinary);
  EXPECT_EQ(key->Find("Empty")->Data, "");
  EXPECT_EQ(hive.FindKey("other")->Find("Config")->Data, "second key");
  // A prefix of whole path components of a stored key exists; a partial component or a deeper path
  // does not.
  EXPECT_TRUE(hive.KeyExists("SOFTWARE"));
  EXPECT_TRUE(hive.KeyExists("software\\VENQUILL"));
  EXPECT_FALSE(hive.KeyExists("SOFT"));
  EXPECT_FALSE(hive.KeyExists("SOFTWARE\\Venquill\\KVZephlin\\Sub"));

  // Formatting and parsing again gives the same keys and values.
  THive again = THive::Parse(hive.Format());
  ASSERT_EQ(again.Keys.size(), hive.Keys.size());
  EXPECT_EQ(again.Format(), hive.Format());
  EXPECT_EQ(again.FindKey("SOFTWARE\\Venquill\\KVZephlin")->Find("Config")->Data,
            key->Find("Config")->Data);
}

// Each input must throw ERegistryException naming the file given to Parse and the 1-based line;
// the dword case has a blank second line, so blank lines are counted.
TEST(HiveFormat, MalformedLinesNameTheirLine) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\"A\"=\"x\"\n", "line 1: a value before any key"},
      {"[K]\n\"A\"=\"x\n", "line 2: unterminated string"},
      {"[K]\n\"A\"=\"x\\q\"\n", "line 2: unknown escape \\q"},
      {"[K]\n\"A\"=\"\\x4\"\n", "line 2: \\x needs two hexadecimal digits"},
      {"[K]\n\n\"A\"=dword:123456789\n", "line 3: a dword has at most 8"},
      {"[K]\n\"A\"=dword:\n", "line 2: a dword needs hexadecimal digits"},
      {"[K]\n\"A\"=hex:1,2\n", "line 2: binary data needs bytes of two"},
      {"[K]\n\"A\"=hex:01,\n", "line 2: binary data needs bytes of two"},
      {"[K]\n\"A\"=text\n", "line 2: a value is a quoted string"},
      {"[K]\n\"A\"\"x\"\n", "line 2: expected '='"},
      {"[K]\n\"A\"=\"x\" y\n", "line 2: unexpected text after the value"},
      {"[K\n", "line 1: a key needs a closing ']'"},
      {"[\\\\]\n", "line 1: empty key path"},
      {"[K] x\n", "line 1: unexpected text after the key"},
  };
  for (const auto& [text, message] : cases) {
    try {
      THive::Parse(text, "test.reg");
      ADD_FAILURE() << "accepted: " << text;
    } catch (const ERegistryException& e) {
      // Matched as a substring, so a message may go on after the expected words, as the dword one
      // does.
      EXPECT_NE(std::string(e.what()).find("test.reg: " + message), std::string::npos)
          << "for " << text << " got: " << e.what();
    }
  }
}

// The machine hive comes from ZEPHLIN_MACHINE_HIVE or else a fixed path under /etc; the user hive
// lies below an absolute XDG_CONFIG_HOME or else below HOME/.config.
TEST_F(RegistryTest, HivePathsFollowTheEnvironment) {
  EXPECT_EQ(MachineHivePath(), machine_);
  EXPECT_EQ(UserHivePath(), (dir_ / "config" / "zephlin" / "user.reg").string());
  unsetenv("ZEPHLIN_MACHINE_HIVE");
  EXPECT_EQ(MachineHivePath(), "/etc/zephlin/machine.reg");
  unsetenv("XDG_CONFIG_HOME");
  const char* home = getenv("HOME");
  // HOME is saved and put back at the end because TearDown clears only the two variables it set.
  std::string saved = home ? home : "";
  setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(UserHivePath(), "/home/someone/.config/zephlin/user.reg");
  setenv("XDG_CONFIG_HOME", "relative", 1);
  EXPECT_EQ(UserHivePath(), "/home/someone/.config/zephlin/user.reg")
      << "a relative XDG_CONFIG_HOME is ignored, as the XDG rules say";
  setenv("HOME", saved.c_str(), 1);
}

// The machine hive is written as a plain file; even for an existing key TRegistry refuses to open
// it for writing, while reading finds key and value names in any case.
TEST_F(RegistryTest, MachineHiveIsReadOnly) {
  WriteFileBytes(machine_,
                 "[SOFTWARE\\Venquill\\KVZephlin]\n@=\"/opt/z\"\n\"Flag\"=dword:1\n"
                 "\"Bin\"=hex:00,01\n");
  TRegistry reg(HKEY_LOCAL_MACHINE);
  EXPECT_FALSE(reg.OpenKey("SOFTWARE\\Venquill\\KVZephlin", true)) << "opened for writing";
  EXPECT_FALSE(reg.OpenKeyReadOnly("SOFTWARE\\Venquill\\Missing"));
  ASSERT_TRUE(reg.OpenKeyReadOnly("software\\venquill\\kvzephlin"));
  EXPECT_EQ(reg.ReadString(""), "/opt/z");
  // A dword of 1 reads as true.
  EXPECT_TRUE(reg.ReadBool("flag"));
  EXPECT_EQ(reg.ReadBinaryData("Bin"), std::string("\0\1", 2));
  EXPECT_EQ(reg.GetDataType("Bin"), TRegDataType::rdBinary);
  // An absent string reads as empty, but an absent integer and a string read of a dword both
  // throw.
  EXPECT_EQ(reg.ReadString("Absent"), "") << "an absent string reads as empty";
  EXPECT_THROW(reg.ReadInteger("Absent"), ERegistryException);
  EXPECT_THROW(reg.ReadString("Flag"), ERegistryException) << "a DWORD is not a string";
  EXPECT_THROW(reg.WriteString("X", "y"), ERegistryException);
  // Deleting on the machine hive answers false where writing throws.
  EXPECT_FALSE(reg.DeleteValue("Flag"));
  // A key above a written key exists too.
  EXPECT_TRUE(reg.OpenKeyReadOnly("SOFTWARE\\Venquill"));
  // A key that exists only as the parent of a stored key holds no values, not even the default
  // one.
  EXPECT_FALSE(reg.ValueExists(""));
}

// A missing hive and one that fails to parse are both taken as empty: even the whole [SOFTWARE]
// line before the bad value does not make that key exist.
TEST_F(RegistryTest, MalformedOrMissingMachineHiveOpensNothing) {
  TRegistry reg(HKEY_LOCAL_MACHINE);
  EXPECT_FALSE(reg.OpenKeyReadOnly("SOFTWARE")) << "no hive file at all";
  WriteFileBytes(machine_, "[SOFTWARE]\n\"A\"=\"unterminated\n");
  EXPECT_FALSE(reg.OpenKeyReadOnly("SOFTWARE"));
  EXPECT_FALSE(reg.KeyExists("SOFTWARE"));
}

TEST_F(RegistryTest, UserHiveStoresWritesAtOnce) {
  const std::string key = "SOFTWARE\\Venquill\\KVZephlin";
  {
    // This TRegistry is destroyed before again opens the key, so what again reads came from the
    // file.
    TRegistry reg(HKEY_CURRENT_USER);
    EXPECT_FALSE(reg.OpenKey(key, false)) << "absent key opened without creating it";
    ASSERT_TRUE(reg.OpenKey(key, true));
    // A path of any length, stored with a terminating NUL as the export does.
    std::string path = "/home/u/" + std::string(300, 'd') + "/last.pdf";
    // The trailing NUL is dropped on reading: the value reads back as path, 8 + 300 + 9 = 317
    // characters for the two ends and the run of d.
    reg.WriteString("LastExportPdf", path + std::string(1, '\0'));
    reg.WriteInteger("Count", -2);
    reg.WriteBinaryData("Bin", std::string("\0\xff", 2));
    EXPECT_EQ(reg.ReadString("LastExportPdf"), path);
  }
  TRegistry again(HKEY_CURRENT_USER);
  ASSERT_TRUE(again.OpenKeyReadOnly(key));
  EXPECT_EQ(again.ReadString("lastexportpdf").size(), 8u + 300 + 9);
  EXPECT_EQ(again.ReadInteger("Count"), -2);
  EXPECT_EQ(again.ReadBinaryData("Bin"), std::string("\0\xff", 2));

  // Two writers of the same key lose nothing of each other.
  TRegistry a(HKEY_CURRENT_USER), b(HKEY_CURRENT_USER);
  // Both writers open the key before either writes, and neither write may store a copy of the hive
  // that lacks the other's value.
  ASSERT_TRUE(a.OpenKey(key, false));
  ASSERT_TRUE(b.OpenKey(key, false));
  a.WriteString("A", "1");
  b.WriteString("B", "2");
  // The key is opened again so that again reads the hive as stored now.
  ASSERT_TRUE(again.OpenKeyReadOnly(key));
  EXPECT_EQ(again.ReadString("A"), "1");
  EXPECT_EQ(again.ReadString("B"), "2");
  // The value written as A is deleted by the name a, so deleting matches names in any case.
  EXPECT_TRUE(b.DeleteValue("a"));
  ASSERT_TRUE(again.OpenKeyReadOnly(key));
  EXPECT_FALSE(again.ValueExists("A"));
  // The stored file is itself a well-formed hive.
  EXPECT_NO_THROW(THive::Parse(ReadFileBytes(UserHivePath())));
}

TEST_F(RegistryTest, DamagedUserHiveKeepsWhatReadsAndIsWrittenBackSound) {
  const std::string key = "SOFTWARE\\Venquill\\KVZephlin";
  {
    TRegistry reg(HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKey(key, true));
    reg.WriteString("LastExportPdf", "/home/u/\"quoted\"\\a.pdf");
    reg.WriteInteger("Count", 42);
    reg.WriteBinaryData("Bin", std::string("\0\xff", 2));
    ASSERT_TRUE(reg.OpenKey("Other\\Key", true));
    reg.WriteString("X", "y");
  }
  // The intact file and its strict parse are the reference for every truncation below.
  const std::string whole = ReadFileBytes(UserHivePath());
  const THive sound = THive::Parse(whole);
  // Cut at every byte: every value whose line is whole still reads, and the next write stores a
  // hive that is sound again and holds them with the new value.
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    const std::string damaged = whole.substr(0, cut);
    WriteFileBytes(UserHivePath(), damaged);
    // ParseReadable, unlike Parse, accepts the truncated text and keeps what it can read.
    const THive kept = THive::ParseReadable(damaged);
    TRegistry reg(HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKey(key, true));
    for (const TRegKey& k : sound.Keys)
      for (const TRegValue& v : k.Values) {
        // end is the newline closing the value's line, found by searching for the name (or @ for
        // the default value) after the key's header.
        const size_t end = whole.find(
            '\n', whole.find(v.Name.empty() ? "@" : v.Name, whole.find("[" + k.Path + "]")));
        const TRegKey* got = kept.FindKey(k.Path);
        const TRegValue* value = got ? got->Find(v.Name) : nullptr;
        // end <= cut: a line whose text is complete but whose final newline was cut off must still
        // be read.
        if (end <= cut) {
          ASSERT_NE(value, nullptr) << k.Path << " " << v.Name;
          EXPECT_EQ(value->Data, v.Data);
          EXPECT_EQ(value->Dword, v.Dword);
        }
      }
    // The write on the damaged file must store a hive that the strict Parse accepts, holding the
    // new value and every value ParseReadable kept.
    reg.WriteString("New", "value");
    const THive after = THive::Parse(ReadFileBytes(UserHivePath()));
    ASSERT_NE(after.FindKey(key), nullptr);
    EXPECT_EQ(after.FindKey(key)->Find("New")->Data, "value");
    for (const TRegKey& k : kept.Keys)
      for (const TRegValue& v : k.Values) {
        const TRegKey* stored = after.FindKey(k.Path);
        ASSERT_NE(stored, nullptr);
        ASSERT_NE(stored->Find(v.Name), nullptr) << "kept values are written back";
      }
  }
  // A hive that is not text at all still gives way to a sound one.
  WriteFileBytes(UserHivePath(), std::string("\0\x01[\xff\n\"a\"=\x80", 11));
  TRegistry reg(HKEY_CURRENT_USER);
  ASSERT_TRUE(reg.OpenKey(key, true));
  reg.WriteString("A", "x");
  EXPECT_EQ(THive::Parse(ReadFileBytes(UserHivePath())).FindKey(key)->Find("A")->Data, "x");
}

TEST_F(RegistryTest, OneDamagedByteLosesNoValueOnAnotherLine) {
  // A user hive of three keys; value names differ in more than one byte, so no damage turns one
  // into another.
  const std::string key = "SOFTWARE\\Venquill\\KVZephlin";
  {
    TRegistry reg(HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKey(key, true));
    reg.WriteString("LastExportPdf", "/home/u/a.pdf");
    reg.WriteInteger("Count", 42);
    reg.WriteBinaryData("Bin", std::string("\0\xff", 2));
    ASSERT_TRUE(reg.OpenKey("Other\\Key", true));
    reg.WriteString("Xray", "y");
    // String data that looks like a key line must stay a value of its key.
    reg.WriteString("Yankee", "[not a key]");
    ASSERT_TRUE(reg.OpenKey("Third", true));
    reg.WriteString("", "default");
    reg.WriteInteger("Zulu", 7);
  }
  const std::string whole = ReadFileBytes(UserHivePath());
  const THive sound = THive::Parse(whole);

  // Where each line lies; the line break before a line counts as part of it, as a damaged break
  // joins the two lines.
  struct TLine {
    size_t from, to;  // [from, to]: the break before, the text, its own break
  };
  // from is the newline before at (0 on the first line) and to is the newline at or after at; the
  // at == 0 test keeps at - 1 from wrapping round.
  auto lineOf = [&](size_t at) {
    const size_t start = whole.rfind('\n', at == 0 ? 0 : at - 1);
    const size_t from = start == std::string::npos ? 0 : start;
    return TLine{from, whole.find('\n', at)};
  };
  struct TPlaced {
    std::string key;
    const TRegValue* value;
    TLine line;
    TLine keyLine;
  };
  std::vector<TPlaced> placed;
  for (const TRegKey& k : sound.Keys) {
    const size_t keyAt = whole.find("[" + k.Path + "]");
    for (const TRegValue& v : k.Values) {
      // The head starts with a newline so the name is found only at a line start after the key's
      // header; adding 1 moves to the line's first byte.
      const std::string head = v.Name.empty() ? "\n@=" : "\n\"" + v.Name + "\"=";
      placed.push_back({k.Path, &v, lineOf(whole.find(head, keyAt) + 1), lineOf(keyAt)});
    }
  }

  // Every byte gets its lowest bit flipped and is also turned into a newline, or into Q if it
  // already is one, so lines are both split and joined.
  std::vector<std::pair<size_t, char>> damage;
  for (size_t at = 0; at < whole.size(); ++at) {
    const char c = whole[at];
    damage.push_back({at, char(c ^ 0x01)});
    damage.push_back({at, c == '\n' ? 'Q' : '\n'});
    // Key lines and the blank lines before them, in every way a key line can be taken apart.
    const bool nearKey = whole[at] == '[' || whole[lineOf(at).from + 1] == '[' ||
                         (at + 1 < whole.size() && whole[at + 1] == '[');
    if (nearKey)
      for (char sub : {' ', ';', '#', '[', ']', '"', '@', '=', '\xff'})
        if (sub != c) damage.push_back({at, sub});
  }
  for (const auto& [at, sub] : damage) {
    std::string damaged = whole;
    damaged[at] = sub;
    SCOPED_TRACE("byte " + std::to_string(at) + " made " + std::to_string(uint8_t(sub)));
    WriteFileBytes(UserHivePath(), damaged);
    {
      TRegistry reg(HKEY_CURRENT_USER);
      ASSERT_TRUE(reg.OpenKey(key, true));
      reg.WriteString("New", "value");
    }
    // The strict Parse must accept whatever the write stored, whatever the damage.
    const THive after = THive::Parse(ReadFileBytes(UserHivePath()));
    for (const TPlaced& p : placed) {
      // A value whose own line, with its leading break, was hit may be lost.
      if (at >= p.line.from && at <= p.line.to) continue;  // the damage was on its line
      std::vector<std::string> holders;
      // holders lists every key that holds a value of the same name, type, data and dword.
      for (const TRegKey& k : after.Keys)
        if (const TRegValue* v = k.Find(p.value->Name))
          if (v->Type == p.value->Type && v->Data == p.value->Data && v->Dword == p.value->Dword)
            holders.push_back(k.Path);
      ASSERT_FALSE(holders.empty()) << "value \"" << p.value->Name << "\" of " << p.key << " lost";
      // A key whose own name the damage changed keeps its values under that name; otherwise
      // they stay under their own key, and never move under another key of the hive.
      const bool nameDamaged = at > p.keyLine.from + 1 && at < p.keyLine.to - 1;
      if (!nameDamaged) {
        EXPECT_NE(std::find(holders.begin(), holders.end(), p.key), holders.end())
            << "value \"" << p.value->Name << "\" left " << p.key;
      }
      for (const std::string& h : holders) {
        if (h != p.key) {
          // A value may sit in a key absent from the sound hive, such as a renamed one, but never
          // in another of its keys.
          EXPECT_EQ(sound.FindKey(h), nullptr)
              << "value \"" << p.value->Name << "\" of " << p.key << " moved under " << h;
        }
      }
    }
  }
}

// Eight child processes write 20 distinct values each at the same time, for three rounds over the
// same names; afterwards all 160 values must hold the current round. A child returns the messages
// of its failed writes, so any failure shows as output instead of ending it.
TEST_F(RegistryTest, ProgramsWritingOneHiveLoseNothing) {
  const std::string key = "SOFTWARE\\Venquill\\KVZephlin";
  constexpr int kPrograms = 8, kValues = 20;
  for (int round = 0; round < 3; ++round) {
    std::vector<std::unique_ptr<TChild>> programs;
    for (int p = 0; p < kPrograms; ++p)
      programs.push_back(std::make_unique<TChild>([&, p] {
        std::string failed;
        TRegistry reg(HKEY_CURRENT_USER);
        if (!reg.OpenKey(key, true)) return std::string("not opened");
        for (int v = 0; v < kValues; ++v) {
          try {
            reg.WriteString("P" + std::to_string(p) + "V" + std::to_string(v),
                            std::to_string(round));
          } catch (const ERegistryException& e) {
            failed += e.Message() + "\n";
          }
        }
        return failed;
      }));
    for (auto& program : programs) EXPECT_EQ(program->Wait().out, "");
    TRegistry reg(HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKeyReadOnly(key));
    for (int p = 0; p < kPrograms; ++p)
      for (int v = 0; v < kValues; ++v)
        EXPECT_EQ(reg.ReadString("P" + std::to_string(p) + "V" + std::to_string(v)),
                  std::to_string(round))
            << "program " << p << " value " << v << " round " << round;
  }
}

TEST_F(RegistryTest, LargeHiveReadsAndWritesInProportionToItsSize) {
  // 100,000 keys, and one key of 100,000 values: read whole and written to within the time
  // a test may take (a reader that searched every key for each line would take minutes).
  std::string text;
  // The dword digits are v % 10, a single digit whose hexadecimal value equals the decimal one, so
  // V12345 holds 5.
  for (int k = 0; k < 100000; ++k)
    text += "[Many\\K" + std::to_string(k) + "]\n\"V\"=\"" + std::to_string(k) + "\"\n";
  text += "[One]\n";
  for (int v = 0; v < 100000; ++v)
    text += "\"V" + std::to_string(v) + "\"=dword:" + std::to_string(v % 10) + "\n";
  // The fixture makes only the base folder, so the hive's own folder must exist before the file is
  // written directly.
  fs::create_directories(fs::path(UserHivePath()).parent_path());
  WriteFileBytes(UserHivePath(), text);
  const THive hive = THive::Parse(text);
  ASSERT_EQ(hive.Keys.size(), 100001u);
  EXPECT_EQ(hive.FindKey("many\\k99999")->Find("v")->Data, "99999");
  EXPECT_EQ(hive.FindKey("One")->Values.size(), 100000u);
  TRegistry reg(HKEY_CURRENT_USER);
  // The write rewrites the whole file and must keep all 100,001 keys.
  ASSERT_TRUE(reg.OpenKey("Many\\K5", false));
  reg.WriteString("LastExportPdf", "/tmp/a.pdf");
  const THive after = THive::Parse(ReadFileBytes(UserHivePath()));
  EXPECT_EQ(after.Keys.size(), 100001u);
  EXPECT_EQ(after.FindKey("Many\\K5")->Find("LastExportPdf")->Data, "/tmp/a.pdf");
  EXPECT_EQ(after.FindKey("One")->Find("V12345")->Dword, 5u);
}

TEST_F(RegistryTest, FailedOrKilledWriteKeepsTheHiveAndLeavesNoTemporary) {
  const std::string key = "SOFTWARE\\Venquill\\KVZephlin";
  const fs::path folder = fs::path(UserHivePath()).parent_path();
  {
    TRegistry reg(HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKey(key, true));
    reg.WriteString("LastExportPdf", "/home/u/a.pdf");
  }
  const std::string before = ReadFileBytes(UserHivePath());
  auto names = [&] {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename());
    return out;
  };

  // A disk that fills up: the store fails, says which hive, and the hive stays whole.
  const TChildResult full = RunInChild(
      [&] {
        TRegistry reg(HKEY_CURRENT_USER);
        if (!reg.OpenKey(key, false)) return std::string("not opened");
        reg.WriteString("LastExportPdf", std::string(8192, 'p'));
        return std::string("stored");
      },
      long(before.size()) + 100);
  EXPECT_NE(full.out.find("exception: hive " + UserHivePath()), std::string::npos) << full.out;
  // The hive is byte for byte as before and the folder holds no temporary.
  EXPECT_EQ(ReadFileBytes(UserHivePath()), before);
  EXPECT_EQ(names(), std::vector<std::string>{"user.reg"});

  // A writer killed before its rename: the next open cleans up after it.
  const TChildResult killed = RunInChild([&] {
    // Killed before it commits, the atomic file leaves its partial temporary beside the hive,
    // giving two entries in the folder.
    TAtomicFile out(UserHivePath());
    out.Stream().WriteBytes("[half");
    ::raise(SIGKILL);
    return std::string();
  });
  EXPECT_EQ(killed.signal, SIGKILL);
  EXPECT_EQ(names().size(), 2u);
  // Opening the user hive removes the leftover temporary and reads the untouched hive.
  TRegistry reg(HKEY_CURRENT_USER);
  ASSERT_TRUE(reg.OpenKey(key, false));
  EXPECT_EQ(reg.ReadString("LastExportPdf"), "/home/u/a.pdf");
  EXPECT_EQ(names(), std::vector<std::string>{"user.reg"});
}
