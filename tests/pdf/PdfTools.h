#pragma once
// Helpers for the PDF tests: temporary files and the real tools (qpdf, poppler) that check them.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace pdftest {

struct TToolResult {
  int Status = -1;
  std::string Output;  // stdout and stderr together
};

inline TToolResult RunTool(const std::string& command) {
  TToolResult r;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.Output.append(buf, n);
  int st = pclose(p);
  r.Status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

inline bool HaveTool(const std::string& name) {
  return RunTool("command -v " + name + " >/dev/null").Status == 0;
}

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

// A fresh folder per test, removed at the end.
class TTempDir {
 public:
  TTempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zp_pdf_XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~TTempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// qpdf --check must pass with no warning at all.
inline void ExpectQpdfClean(const std::string& file, const std::string& password = "") {
  if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  std::string pw = password.empty() ? "" : " --password=" + Quote(password);
  TToolResult r = RunTool("qpdf --check" + pw + " " + Quote(file));
  EXPECT_EQ(r.Status, 0) << "qpdf --check " << file << ":\n" << r.Output;
  EXPECT_EQ(r.Output.find("WARNING"), std::string::npos) << r.Output;
  EXPECT_NE(r.Output.find("No syntax or stream encoding errors"), std::string::npos) << r.Output;
}

}  // namespace pdftest
