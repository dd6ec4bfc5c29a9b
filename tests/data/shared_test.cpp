/*
 * Unit tests for shared text, number, stream and file-system helpers, each comparing a helper's
 * output with results worked out by hand. The file-system tests work in a folder under the
 * temporary directory named with the process id, and remove it at the end. The documents-folder
 * test first points HOME and XDG_CONFIG_HOME at that folder.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "MarkAllocation.h"
#include "SharedUtils.h"
#include "Streams.h"

namespace fs = std::filesystem;

TEST(MarkAllocation, ParsesMarksAndSwitches) {
  struct Case {
    const char* text;
    std::array<int32_t, 4> marks;
    bool perBlankShare, marksPerBlank;
  };
  // Upper-case P sets PerBlankShare and upper-case O clears MarksPerBlank wherever they stand, yet
  // each still fills an item slot, so "P,4,x,-7" reads the P as mark 0. Non-numbers and values
  // past int32 read as 0, and in "5O" the O still clears MarksPerBlank.
  const std::vector<Case> cases = {
      {"2,4,3,2,P", {2, 4, 3, 2}, true, true},
      {"1,1", {1, 1, 0, 0}, false, true},
      {"", {0, 0, 0, 0}, false, true},
      {"2,4,3,2,p,o", {2, 4, 3, 2}, false, true},  // lower case counts for nothing
      {"2,4,3,2,O", {2, 4, 3, 2}, false, false},
      {"2,4,3,2,P,O", {2, 4, 3, 2}, true, false},
      {"P,4,x,-7", {0, 4, 0, -7}, true, true},  // letters anywhere; not a number is 0
      {"2 4 3 2", {2, 4, 3, 2}, false, true},   // spaces separate outside quotes
      {"\"2\",\"4 5\",3", {2, 0, 3, 0}, false, true},
      {"1,,3,4", {1, 0, 3, 4}, false, true},
      {"+5,99999999999,5O,7", {5, 0, 0, 7}, false, false},
      {"2,4,3,2,5,6,P", {2, 4, 3, 2}, true, true},  // items past the fourth are ignored
  };
  for (const Case& c : cases) {
    TMarkAllocationContainer m(c.text);
    EXPECT_EQ(m.Marks, c.marks) << c.text;
    EXPECT_EQ(m.PerBlankShare, c.perBlankShare) << c.text;
    EXPECT_EQ(m.MarksPerBlank, c.marksPerBlank) << c.text;
  }
  // With the default allocation, types 1 to 4 give the items 2, 4, 3 and 2, and any other type,
  // including 0, 5 and -1, gives 0.
  TMarkAllocationContainer m(kDefaultMarkAllocation);
  const std::vector<std::pair<int, int>> marks = {{0, 0}, {1, 2}, {2, 4}, {3, 3},
                                                  {4, 2}, {5, 0}, {-1, 0}};
  for (const auto& [type, mark] : marks) EXPECT_EQ(m.GetMark(type), mark) << type;
}

// Only parsing matters, not the value: "0,0,0,0" keeps its own text, while "a,b,c,d,4" falls back
// because its only number is the fifth item.
TEST(MarkAllocation, AnExerciseWithoutReadableAllocationUsesTheDefault) {
  // Any mark read from the first four items keeps the exercise's own text.
  for (const char* own : {"1,2,2,2,O", "0,0,0,0", "x,3", "+5,99999999999,5O,7", " 4 "})
    EXPECT_EQ(ExerciseMarkAllocation(own), own) << "'" << own << "'";
  // None (empty, blank) or no mark in it: the default.
  for (const char* none : {"", " ", "\t \r\n", "x", "P", "O,P", "a,b,c,d,4", ",,,", "1.5,2x"})
    EXPECT_EQ(ExerciseMarkAllocation(none), kDefaultMarkAllocation) << "'" << none << "'";
}

TEST(SharedUtils, ReplaceLineBreaks) {
  // A CR LF pair and a lone CR each become one replacement, and a lone LF stays. Only a final
  // break is dropped: "a\r\r" gives "a|" but "a\r\rb" gives "a||b".
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"one\r\ntwo\r", "/ ", "one/ two"},
      {"\r\n", "/ ", ""},
      {"\r\n\r\n", "/ ", "/ "},
      {"a\rb\r\nc", ", ", "a, b, c"},
      {"a\nb", "/ ", "a\nb"},  // a line feed alone is kept
      {"a\r\n\nb", "|", "a|\nb"},
      {"a\r\rb", "|", "a||b"},
      {"a\r\r", "|", "a|"},
      {"no breaks", "/ ", "no breaks"},
      {"", "/ ", ""},
      // A replacement holding a carriage return is inserted once, not replaced again.
      {"a\rb\rc", "\r", "a\rb\rc"},
      {"a\r\nb", "x\r\ny", "ax\r\nyb"},
  };
  for (const auto& [text, replacement, expected] : cases)
    EXPECT_EQ(ReplaceLineBreaks(text, replacement), expected) << text;
}

TEST(SharedUtils, StripFileNameChars) {
  EXPECT_EQ(StripFileNameChars("Test: Term 1? Maths"), "Test Term 1 Maths");
  EXPECT_EQ(StripFileNameChars("a\"b*c/d:e<f>g?h\\i|j"), "abcdefghij");
  // The explicit length keeps the embedded NUL inside the string, so tab, control, high and NUL
  // bytes are all shown to pass through unchanged.
  const std::string kept = std::string("tab\there\x01\xe9\0end", 15);
  EXPECT_EQ(StripFileNameChars(kept), kept);
}

TEST(SharedUtils, IndexToLetter) {
  // The letters count in bijective base 26: 0 to 25 are A to Z, and 27 is A followed by 27 % 26 =
  // 1, which is B. The two-letter names end at 701, ZZ.
  const std::vector<std::pair<int, std::string>> cases = {
      {0, "A"},   {1, "B"},   {25, "Z"},   {26, "AA"},   {27, "AB"},
      {51, "AZ"}, {52, "BA"}, {701, "ZZ"}, {702, "AAA"}, {-1, ""}};
  for (const auto& [index, letters] : cases) EXPECT_EQ(IndexToLetter(index), letters) << index;
  EXPECT_EQ(IndexToLetter(INT32_MAX), "FXSHRXX");
}

TEST(SharedUtils, SwapRedBlueGuidAndStreams) {
  // Bytes 0 and 2 swap while bytes 1 and 3 stay, so 0x44 and 0x22 trade places in 0x11223344.
  EXPECT_EQ(SwapRedBlue(0x11223344u), 0x11443322u);
  EXPECT_EQ(SwapRedBlue(SwapRedBlue(0xA1B2C3D4u)), 0xA1B2C3D4u);
  EXPECT_EQ(SwapRedBlue(0x000000FFu), 0x00FF0000u);

  TGUID a{}, b{};
  a.D4[7] = b.D4[7] = 7;
  EXPECT_TRUE(SameGUID(a, b));
  b.D1 = 1;
  EXPECT_FALSE(SameGUID(a, b));

  TMemoryStream source("source bytes"), dest("dest:");
  source.SetPosition(6);
  dest.SetPosition(5);
  // The whole source is copied from its start despite its position of 6, landing at dest's
  // position 5, and both streams end rewound to 0.
  CopyStreamRewind(source, dest);
  EXPECT_EQ(dest.Data(), "dest:source bytes");
  EXPECT_EQ(source.Position(), 0);
  EXPECT_EQ(dest.Position(), 0);
}

TEST(SharedUtils, IsDirectory) {
  const fs::path dir = fs::temp_directory_path() / ("zp_isdir_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  WriteFileBytes((dir / "f").string(), "x");
  EXPECT_TRUE(IsDirectory(dir.string()));
  EXPECT_TRUE(IsDirectory(dir.string() + "/"));
  EXPECT_FALSE(IsDirectory((dir / "f").string()));
  EXPECT_FALSE(IsDirectory((dir / "none").string()));
  EXPECT_FALSE(IsDirectory(""));
  fs::remove_all(dir);
}

TEST(SharedUtils, DocumentsFolderFromUserDirs) {
  const fs::path home = fs::temp_directory_path() / ("zp_home_" + std::to_string(::getpid()));
  fs::remove_all(home);
  fs::create_directories(home / ".config");
  const char* oldHome = getenv("HOME");
  const std::string savedHome = oldHome ? oldHome : "";
  setenv("HOME", home.c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  const std::string dirs = (home / ".config" / "user-dirs.dirs").string();

  EXPECT_EQ(GetSpecialFolderPath(CSIDL_PERSONAL), home.string() + "/Documents") << "no file";
  // $HOME expands only when a slash follows it, so "$HOMEX/a" falls back, as a relative path or an
  // unterminated quote does. A trailing slash is trimmed and escaped quotes are unescaped, while
  // comments, other keys and leading spaces are skipped.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", home.string() + "/Dokumente"},
      {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desk\"\n  XDG_DOCUMENTS_DIR=\"/srv/docs/\"\n",
       "/srv/docs"},
      {"XDG_DOCUMENTS_DIR=\"relative/path\"\n", home.string() + "/Documents"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\"\"\n", home.string() + "/My \"Docs\""},
      {"XDG_DOCUMENTS_DIR=\"$HOMEX/a\"\n", home.string() + "/Documents"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/unterminated\n", home.string() + "/Documents"},
  };
  for (const auto& [text, expected] : cases) {
    WriteFileBytes(dirs, text);
    EXPECT_EQ(GetSpecialFolderPath(CSIDL_PERSONAL), expected) << text;
  }
  // XDG_CONFIG_HOME moves the file.
  fs::create_directories(home / "cfg");
  WriteFileBytes((home / "cfg" / "user-dirs.dirs").string(), "XDG_DOCUMENTS_DIR=\"/elsewhere\"\n");
  setenv("XDG_CONFIG_HOME", (home / "cfg").c_str(), 1);
  EXPECT_EQ(GetSpecialFolderPath(CSIDL_PERSONAL), "/elsewhere");
  // A path longer than 260 characters comes back whole.
  const std::string longPath = "/" + std::string(300, 'p');
  WriteFileBytes((home / "cfg" / "user-dirs.dirs").string(),
                 "XDG_DOCUMENTS_DIR=\"" + longPath + "\"\n");
  EXPECT_EQ(GetSpecialFolderPath(CSIDL_PERSONAL), longPath);
  EXPECT_EQ(GetSpecialFolderPath(0x1234), "") << "a folder number the shell does not know";

  unsetenv("XDG_CONFIG_HOME");
  setenv("HOME", savedHome.c_str(), 1);
  fs::remove_all(home);
}
