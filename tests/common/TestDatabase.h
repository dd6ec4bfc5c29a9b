#pragma once
// A temporary question-bank database for one test: made with isql-fb through the embedded
// engine from tools/schema.sql plus the test's own SQL, removed again when the object goes.
// Header-only, so every test executable can use it. Needs ZP_SOURCE_DIR (set by zp_tests).
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "ToolOutput.h"

class TTestDatabase {
 public:
  // schema false: an empty database (only CREATE DATABASE, then extraSql).
  explicit TTestDatabase(const std::string& name, const std::string& extraSql = "",
                         bool schema = true) {
    static std::atomic<int> counter{0};
    dir_ = std::filesystem::temp_directory_path() /
           ("zp_db_" + name + "_" + std::to_string(getpid()) + "_" + std::to_string(counter++));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / (name + ".fdb")).string();
    std::string sql = "SET SQL DIALECT 3;\nSET NAMES WIN1252;\n";
    sql += "CREATE DATABASE '" + path_ + "' PAGE_SIZE 8192 DEFAULT CHARACTER SET WIN1252;\n";
    if (schema) sql += "INPUT '" + SchemaPath() + "';\n";
    sql += "SET BAIL ON;\n" + extraSql + "\nCOMMIT;\n";
    RunIsql(sql, /*connect=*/false);
  }
  ~TTestDatabase() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  TTestDatabase(const TTestDatabase&) = delete;
  TTestDatabase& operator=(const TTestDatabase&) = delete;

  const std::string& Path() const { return path_; }
  const std::filesystem::path& Dir() const { return dir_; }

  // Runs SQL (isql-fb script text, WIN1252 bytes) against the database and returns what isql-fb
  // printed; throws std::runtime_error with that output when isql-fb fails.
  std::string Isql(const std::string& sql) const { return RunIsql(sql, /*connect=*/true); }

  static std::string SchemaPath() { return std::string(ZP_SOURCE_DIR) + "/tools/schema.sql"; }
  static bool HaveIsql() { return access("/usr/bin/isql-fb", X_OK) == 0; }

 private:
  std::string RunIsql(const std::string& sql, bool connect) const {
    static std::atomic<int> scripts{0};
    const auto script = dir_ / ("script" + std::to_string(scripts++) + ".sql");
    {
      std::ofstream out(script, std::ios::binary);
      out << "SET BAIL ON;\nSET NAMES WIN1252;\n";
      if (connect) out << "CONNECT '" << path_ << "';\n";
      out << sql << "\n";
    }
    const auto [status, output] =
        RunTool("/usr/bin/isql-fb -user SYSDBA -q -ch WIN1252 -i '" + script.string() + "'");
    if (status != 0)
      throw std::runtime_error("isql-fb failed on " + script.string() + ":\n" + output);
    return output;
  }

  std::filesystem::path dir_;
  std::string path_;
};
