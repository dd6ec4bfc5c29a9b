#pragma once
// The PDF tests' check that a written file is sound, by qpdf; the tools themselves run through
// the common ToolOutput.h.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ToolOutput.h"

namespace pdftest {

// qpdf --check must pass with no warning at all.
inline void ExpectQpdfClean(const std::string& file, const std::string& password = "") {
  if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  std::string pw = password.empty() ? "" : " --password=" + Quote(password);
  TToolResult r = RunTool("qpdf --check" + pw + " " + Quote(file));
  EXPECT_EQ(r.status, 0) << "qpdf --check " << file << ":\n" << r.out;
  EXPECT_EQ(r.out.find("WARNING"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("No syntax or stream encoding errors"), std::string::npos) << r.out;
}

// The message of what f throws; "(no exception)" when it throws nothing.
inline std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no exception)";
}

}  // namespace pdftest
