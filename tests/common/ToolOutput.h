#pragma once
// Runs an outside tool (qpdf, poppler, python with fontTools, isql-fb) for a test and returns
// what it printed with its exit status.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

struct TToolResult {
  int status = -1;
  std::string out;  // stdout and stderr together, or stdout alone from RunToolStdout
};

namespace tooloutput_detail {
inline TToolResult Run(const std::string& command) {
  TToolResult r;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}
}  // namespace tooloutput_detail

inline TToolResult RunTool(const std::string& command) {
  return tooloutput_detail::Run(command + " 2>&1");
}

// For output read as data: only standard output is captured; standard error goes to the test's.
inline TToolResult RunToolStdout(const std::string& command) {
  return tooloutput_detail::Run(command);
}

// A path ("/usr/bin/iconv") must be executable; a bare name ("qpdf") is looked up in PATH.
inline bool HaveTool(const std::string& tool) {
  if (tool.find('/') != std::string::npos) return access(tool.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "/usr/bin:/bin";
  while (!dirs.empty()) {
    const size_t colon = dirs.find(':');
    const std::string_view dir = dirs.substr(0, colon);
    const std::string candidate = std::string(dir.empty() ? "." : dir) + "/" + tool;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return false;
}

// One shell word, whatever the text holds.
inline std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'')
      q += "'\\''";
    else
      q += c;
  }
  return q + "'";
}

// How many pixels of two pictures differ by more than the fuzz (ImageMagick compare). compare
// exits 1 when they differ and writes the count on stderr; any other answer is no number, and
// std::stod throws rather than letting a failed comparison read as 0.
inline double DifferingPixels(const std::string& a, const std::string& b, int fuzzPercent) {
  const TToolResult r = RunTool("compare -metric AE -fuzz " + std::to_string(fuzzPercent) + "% " +
                                Quote(a) + " " + Quote(b) + " null: 2>&1");
  return std::stod(r.out);
}

// A fresh folder for one test's files under the system's temporary folder, left for inspection.
inline std::filesystem::path TestTempDir(const std::string& name) {
  auto dir =
      std::filesystem::temp_directory_path() / ("zp_" + name + "_" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// A fresh folder per test, removed at the end.
class TTempDir {
 public:
  TTempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zp_test_XXXXXX").string();
    if (mkdtemp(tmpl.data())) path_ = tmpl;
  }
  ~TTempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;
  const std::filesystem::path& Path() const { return path_; }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};
