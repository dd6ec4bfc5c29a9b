// The real program on the demo bank: start it under a virtual X server, log in as a staff
// member of the bank through the accessibility bus, and read the grades the hub lists.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string RunCommand(const std::string& command, int* status) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return output;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  *status = pclose(pipe);
  return output;
}

// Values of one column from isql-fb's list output ("NAME   value" lines).
std::vector<std::string> IsqlColumn(const std::string& database, const std::string& select,
                                    const std::string& column) {
  const fs::path script = fs::path(database).parent_path() / (column + ".sql");
  {
    FILE* f = std::fopen(script.c_str(), "w");
    std::fprintf(f, "SET LIST ON;\nCONNECT '%s';\n%s\n", database.c_str(), select.c_str());
    std::fclose(f);
  }
  int status = 0;
  const std::string out = RunCommand(
      "/usr/bin/isql-fb -user SYSDBA -q -ch WIN1252 -i '" + script.string() + "' 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
  std::vector<std::string> values;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(column, 0) != 0) continue;
    const size_t value = line.find_first_not_of(' ', column.size());
    values.push_back(value == std::string::npos ? "" : line.substr(value));
  }
  return values;
}

bool Executable(const std::string& path) {
  return access(path.c_str(), X_OK) == 0;
}

class TTempDir {
 public:
  TTempDir() {
    path_ = fs::temp_directory_path() / ("zp_program_" + std::to_string(getpid()));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TTempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

// The programs and scripts these tests run.
const std::string kProgram = std::string(ZP_BINARY_DIR) + "/client/zephlin-print";
const std::string kBuilder = std::string(ZP_BINARY_DIR) + "/tools/zephlin-demo-bank";
const std::string kXvfb = std::string(ZP_SOURCE_DIR) + "/tests/common/with-xvfb.sh";

}  // namespace

TEST(RealProgram, DemoStaffLoginListsTheBanksGrades) {
  const std::string& program = kProgram;
  const std::string& builder = kBuilder;
  const std::string driver = std::string(ZP_TEST_DIR) + "/drive_login.py";
  const std::string& xvfb = kXvfb;
  if (!Executable(builder)) GTEST_SKIP() << "the demo bank builder is not part of this build";
  if (!Executable(program)) GTEST_SKIP() << "the program is not part of this build yet";
  for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/dbus-run-session",
                           "/usr/libexec/at-spi-bus-launcher", "/usr/bin/isql-fb"})
    if (!Executable(tool)) GTEST_SKIP() << tool << " is not installed";
  int status = 0;
  RunCommand("/usr/bin/python3 -c 'import pyatspi' 2>&1", &status);
  if (status != 0) GTEST_SKIP() << "python3-pyatspi is not installed";

  TTempDir temp;
  const fs::path demo = temp.Path() / "demo";
  const std::string built =
      RunCommand("'" + builder + "' --out '" + demo.string() + "' 2>&1", &status);
  ASSERT_EQ(status, 0) << built;
  const std::string database = (demo / "zephlin-demo.fdb").string();

  // What the bank holds, read by isql-fb rather than by the program.
  std::vector<std::string> expected =
      IsqlColumn(database,
                 "SELECT S.\"Value\" AS GRADE_NAME FROM GradeDef GD INNER JOIN Strings S ON "
                 "GD.\"StringID\" = S.\"StringID\" AND S.\"LanguageNumber\" = 1;",
                 "GRADE_NAME");
  ASSERT_FALSE(expected.empty());
  const auto logon =
      IsqlColumn(database, "SELECT FIRST 1 \"Logon\" AS STAFF_LOGON FROM AdminUsers ORDER BY 1;",
                 "STAFF_LOGON");
  const auto password = IsqlColumn(
      database, "SELECT FIRST 1 \"Password\" AS STAFF_PASSWORD FROM AdminUsers ORDER BY \"Logon\";",
      "STAFF_PASSWORD");
  ASSERT_EQ(logon.size(), 1u);
  ASSERT_EQ(password.size(), 1u);

  const std::string command = "cd '" + temp.Path().string() + "' && ZEPHLIN_MACHINE_HIVE='" +
                              (demo / "machine.hive").string() + "' XDG_CONFIG_HOME='" +
                              temp.Path().string() + "' '" + xvfb +
                              "' dbus-run-session -- /usr/bin/python3 '" + driver + "' '" +
                              program + "' '" + logon[0] + "' '" + password[0] + "' 2>&1";
  // The X server or the accessibility bus of a loaded machine can fail before the program runs
  // ("could not connect to display"); that is the desktop, not the program, so try once more.
  std::string out = RunCommand(command, &status);
  if (out.find("could not connect to display") != std::string::npos ||
      out.find("accessibility bus") != std::string::npos)
    out = RunCommand(command, &status);
  std::vector<std::string> shown;
  bool exited = false;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("grade: ", 0) == 0) shown.push_back(line.substr(7));
    if (line == "exit: 0") exited = true;
  }
  std::sort(expected.begin(), expected.end());
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown, expected) << out;
  EXPECT_TRUE(exited) << out;
}

// A logout (SIGTERM) or Ctrl+C in a terminal (SIGINT) ends the program at once with success,
// its database closed: the embedded engine's own handlers would only stop the engine.
TEST(RealProgram, EndsCleanlyOnSigtermAndSigint) {
  const std::string script = std::string(ZP_TEST_DIR) + "/end_on_signal.sh";
  if (!Executable(kBuilder) || !Executable(kProgram)) GTEST_SKIP() << "not part of this build";
  for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/isql-fb"})
    if (!Executable(tool)) GTEST_SKIP() << tool << " is not installed";
  TTempDir temp;
  const fs::path demo = temp.Path() / "demo";
  int status = 0;
  const std::string built =
      RunCommand("'" + kBuilder + "' --out '" + demo.string() + "' 2>&1", &status);
  ASSERT_EQ(status, 0) << built;
  const std::string database = (demo / "zephlin-demo.fdb").string();
  for (const char* signal : {"TERM", "INT"}) {
    SCOPED_TRACE(signal);
    const std::string command = "cd '" + temp.Path().string() + "' && ZEPHLIN_MACHINE_HIVE='" +
                                (demo / "machine.hive").string() + "' XDG_CONFIG_HOME='" +
                                temp.Path().string() + "' '" + kXvfb + "' '" + script + "' '" +
                                kProgram + "' '" + database + "' " + signal + " 2>&1";
    const std::string out = RunCommand(command, &status);
    EXPECT_NE(out.find("exit: 0\n"), std::string::npos) << out;
    int seconds = 99;
    if (const size_t at = out.find("seconds: "); at != std::string::npos)
      seconds = std::stoi(out.substr(at + 9));
    EXPECT_LE(seconds, 5) << out;
    // The database file is free again: an attach of its own succeeds.
    EXPECT_NE(out.find("ATTACHED"), std::string::npos) << out;
    EXPECT_EQ(out.find("Statement failed"), std::string::npos) << out;
  }
}

// Fifty starts in a row under a window manager: each shows the main window (and then ends on
// SIGTERM saying so); none ends in silence after the splash.
TEST(RealProgram, EveryStartShowsTheMainWindow) {
  const std::string loop = std::string(ZP_TEST_DIR) + "/start_loop.sh";
  const std::string wm = std::string(ZP_SOURCE_DIR) + "/tests/common/with-openbox.sh";
  if (!Executable(kBuilder) || !Executable(kProgram)) GTEST_SKIP() << "not part of this build";
  for (const char* tool :
       {"/usr/bin/Xvfb", "/usr/bin/openbox", "/usr/bin/xprop", "/usr/bin/xwininfo"})
    if (!Executable(tool)) GTEST_SKIP() << tool << " is not installed";
  TTempDir temp;
  const fs::path demo = temp.Path() / "demo";
  int status = 0;
  const std::string built =
      RunCommand("'" + kBuilder + "' --small --out '" + demo.string() + "' 2>&1", &status);
  ASSERT_EQ(status, 0) << built;
  const int starts = 50;
  const std::string command = "cd '" + temp.Path().string() + "' && ZEPHLIN_MACHINE_HIVE='" +
                              (demo / "machine.hive").string() + "' XDG_CONFIG_HOME='" +
                              temp.Path().string() + "' QT_QPA_PLATFORM=xcb '" + kXvfb + "' '" +
                              wm + "' '" + loop + "' '" + kProgram + "' " + std::to_string(starts) +
                              " 2>&1";
  const std::string out = RunCommand(command, &status);
  EXPECT_NE(out.find("shown: " + std::to_string(starts) + " of " + std::to_string(starts)),
            std::string::npos)
      << out;
}
