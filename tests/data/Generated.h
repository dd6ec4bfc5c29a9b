/*
 * Runs a Python script from the test data folder and turns its standard output into cases, one per
 * line, each a vector of tab-separated fields. FromHex and ToHex convert bytes to and from
 * lowercase hex for fields that carry bytes.
 */
#pragma once
// Cases made by the Python generators beside the tests: one case a line, tab-separated fields.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ToolOutput.h"

using TGeneratedCase = std::vector<std::string>;

// Runs /usr/bin/python3 on tests/data/<script> and splits its output into cases.
inline std::vector<TGeneratedCase> RunGenerator(const std::string& script) {
  std::string command = "/usr/bin/python3 " + std::string(ZP_TEST_DIR) + "/" + script;
  // Only standard output is parsed; the script's error output goes to the test's own and never
  // becomes a field.
  const std::string out = RunToolStdout(command).out;
  std::vector<TGeneratedCase> cases;
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    TGeneratedCase fields;
    size_t f = start;
    for (;;) {
      size_t tab = out.find('\t', f);
      // A tab beyond this line's end belongs to a later line, so the field runs to the line end; a
      // line with no tab gives one field, and a trailing tab gives an empty last field.
      if (tab == std::string::npos || tab > end) {
        fields.push_back(out.substr(f, end - f));
        break;
      }
      fields.push_back(out.substr(f, tab - f));
      f = tab + 1;
    }
    cases.push_back(std::move(fields));
    start = end + 1;
  }
  return cases;
}

inline std::string FromHex(const std::string& hex) {
  std::string out;
  // Digits are read in pairs; an odd last digit is ignored.
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

inline std::string ToHex(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}
