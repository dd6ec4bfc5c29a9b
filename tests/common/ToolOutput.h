#pragma once
// Runs an outside tool (qpdf, pdffonts, python with fontTools) for a test and returns what it
// printed on standard output, with its exit status.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

struct TToolResult {
  int status = -1;
  std::string out;
};

inline TToolResult RunTool(const std::string& command) {
  TToolResult r;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

inline bool HaveTool(const std::string& path) {
  return access(path.c_str(), X_OK) == 0;
}

// A fresh folder for one test's files under the system's temporary folder.
inline std::filesystem::path TestTempDir(const std::string& name) {
  auto dir =
      std::filesystem::temp_directory_path() / ("zp_" + name + "_" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}
