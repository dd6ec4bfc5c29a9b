// zephlin-demo-bank: builds the demo question bank and the settings that point the program at
// it.
//
//   zephlin-demo-bank [--out FOLDER] [--small] [--edge] [--schema FILE] [--force]
//
// FOLDER (default "demo") receives zephlin-demo.fdb, KVZConfig.cfg and the machine registry
// hive machine.hive, whose program key names FOLDER as the install folder and carries the same
// settings packet; run the program with ZEPHLIN_MACHINE_HIVE naming that hive. --edge adds the
// edge exercise the tests print (questions at the printout's limits).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <string>

#include "BankWriter.h"
#include "DemoContent.h"
#include "Registry.h"
#include "Settings.h"
#include "Streams.h"

#ifndef ZP_SOURCE_DIR
#define ZP_SOURCE_DIR "."
#endif

namespace fs = std::filesystem;

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: zephlin-demo-bank [--out FOLDER] [--small] [--edge] [--schema FILE] "
               "[--force]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string out = "demo";
  std::string schema = std::string(ZP_SOURCE_DIR) + "/tools/schema.sql";
  bool small = false, force = false, edge = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--out" && i + 1 < argc)
      out = argv[++i];
    else if (arg == "--schema" && i + 1 < argc)
      schema = argv[++i];
    else if (arg == "--small")
      small = true;
    else if (arg == "--force")
      force = true;
    else if (arg == "--edge")
      edge = true;
    else
      return Usage();
  }
  try {
    fs::create_directories(out);
    const fs::path folder = fs::absolute(out).lexically_normal();
    const fs::path database = folder / "zephlin-demo.fdb";
    if (fs::exists(database) && !force) {
      std::fprintf(stderr, "%s exists; use --force to build it again\n", database.c_str());
      return 1;
    }
    if (!fs::exists(schema)) {
      std::fprintf(stderr, "schema not found: %s\n", schema.c_str());
      return 1;
    }
    DemoBank bank = MakeDemoBank(small);
    if (edge) AddEdgeExercise(bank);

    // Built under another name and renamed, so that a failed build never leaves a bank that
    // looks complete.
    const fs::path partial = folder / "zephlin-demo.fdb.partial";
    fs::remove(partial);
    WriteBankDatabase(bank, partial.string(), fs::absolute(schema).string(), folder.string());
    fs::rename(partial, database);

    DemoSettings settings;
    settings.DBFile = database.string();
    settings.StaffPass = "Zephlin";
    settings.UserPass = "Learner";
    settings.InstallDate = DosDateTime(std::time(nullptr));
    const std::string packet = SettingsPacket(settings);
    WriteFileBytes((folder / "KVZConfig.cfg").string(), packet + "\r\n");

    THive hive;
    TRegKey& key = hive.CreateKey("SOFTWARE\\Venquill\\KVZephlin");
    key.Set({"", TRegDataType::rdString, folder.string() + "/", 0});
    key.Set({"Config", TRegDataType::rdString, packet, 0});
    hive.Save((folder / "machine.hive").string());

    std::printf(
        "demo bank: %s (machine hive %s/machine.hive)\n  %zu staff, %zu languages, %zu strings, "
        "%zu "
        "grades, %zu "
        "categories, %zu exercises, %zu questions, %zu resources\n",
        database.c_str(), folder.c_str(), bank.Staff.size(), bank.Languages.size(),
        bank.Strings.size(), bank.Grades.size(), bank.Categories.size(), bank.Exercises.size(),
        bank.Questions.size(), bank.Resources.size());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zephlin-demo-bank: %s\n", e.what());
    return 1;
  }
}
