// Every write-type system call of the package writer and the hive writer fails in turn, once by
// killing the writer at it and once by an I/O error that the writer must report and survive;
// then every call that looks whether a file is there (stat, an open for reading) fails in turn
// with an I/O error, which must never be taken for an absent file. Each time the files are
// opened again in this process: everything the writer reported as done is there, what failed
// is there either whole or not at all, and one more write works.
// ZP_FAULT_LONG=1 runs a longer script on the disk's own file system instead of memory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "ChildProcess.h"
#include "FaultShim.h"
#include "KilledPackage.h"
#include "PackageUtils.h"
#include "Registry.h"

namespace fs = std::filesystem;

namespace {

bool LongRun() {
  const char* v = std::getenv("ZP_FAULT_LONG");
  return v && *v && *v != '0';
}

fs::path WorkDir(const std::string& name) {
  // Memory is quick and syncs cost nothing there; the long run uses the disk as users do.
  const fs::path root =
      LongRun() || !fs::is_directory("/dev/shm") ? fs::temp_directory_path() : fs::path("/dev/shm");
  fs::path d = root / ("zp_faults_" + std::to_string(::getpid())) / name;
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

// The writer's log of what it began and what each step answered, written past the shim (a
// raw system call) so that logging is no fault point, and line by line so a kill keeps it.
class TAckLog {
 public:
  explicit TAckLog(const fs::path& path)
      : fd_(int(
            ::syscall(SYS_openat, AT_FDCWD, path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600))) {}
  ~TAckLog() { ::close(fd_); }
  void Line(const std::string& text) const {
    const std::string line = text + "\n";
    ::syscall(SYS_write, fd_, line.data(), line.size());
  }

 private:
  int fd_;
};

std::vector<std::vector<std::string>> ReadLog(const fs::path& path) {
  std::vector<std::vector<std::string>> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    lines.push_back(w);
  }
  return lines;
}

std::string Content(int tag) {
  // Entries of several sizes, some that compress and some that do not.
  std::string s(size_t(200 + (tag * 733) % 3000), '\0');
  uint32_t seed = uint32_t(tag) * 2654435761u;
  for (size_t i = 0; i < s.size(); ++i) {
    seed = seed * 1103515245u + 12345u;
    s[i] = tag % 2 ? char(seed >> 16) : char('a' + (i / 7 + tag) % 26);
  }
  return s;
}

// The steps of one writer's session.
struct TStep {
  enum Kind { Add, Update, Delete, Pack } kind;
  int target;  // the tag of the entry an update or delete is for
  int tag;     // the content an add or update writes
};

std::vector<TStep> PackageSteps() {
  std::vector<TStep> steps = {{TStep::Add, 0, 1},    {TStep::Add, 0, 2},    {TStep::Add, 0, 3},
                              {TStep::Update, 2, 4}, {TStep::Delete, 1, 0}, {TStep::Add, 0, 5},
                              {TStep::Pack, 0, 0},   {TStep::Update, 3, 6}, {TStep::Delete, 5, 0},
                              {TStep::Add, 0, 7}};
  if (LongRun())
    for (int round = 0; round < 4; ++round) {
      const int t = 10 + 10 * round;
      steps.insert(steps.end(), {{TStep::Add, 0, t},
                                 {TStep::Add, 0, t + 1},
                                 {TStep::Update, t, t + 2},
                                 {TStep::Delete, t + 1, 0},
                                 {TStep::Add, 0, t + 3},
                                 {TStep::Pack, 0, 0},
                                 {TStep::Update, 7, t + 4}});
    }
  return steps;
}

// The package writer: logs "B <step>" before and "E <answer>" after each step.
void PackageWriter(const std::string& base, const TAckLog& log) {
  TPackageBase p;
  p.LockWaitMs = 0;
  log.Line("B open");
  int rc = p.Open(base, true);
  log.Line("E " + std::to_string(rc));
  if (rc != pkOK) {
    // A program told so tries again later.
    log.Line("B open");
    rc = p.Open(base, true);
    log.Line("E " + std::to_string(rc));
    if (rc != pkOK) return;
  }
  std::map<int, int> ids;  // tag of an add -> its FileID
  for (const TStep& s : PackageSteps()) {
    const int id = s.target && ids.count(s.target) ? ids[s.target] : 0;
    if (s.kind != TStep::Add && s.kind != TStep::Pack && !id) continue;  // its add failed
    TMemoryStream content(Content(s.tag));
    switch (s.kind) {
      case TStep::Add:
        log.Line("B add " + std::to_string(s.tag));
        rc = p.AddDocument(content, "doc" + std::to_string(s.tag) + ".rtf", false, 0);
        if (rc > 0) ids[s.tag] = rc;
        break;
      case TStep::Update:
        log.Line("B update " + std::to_string(id) + " " + std::to_string(s.tag));
        rc = p.UpdateDocument(uint32_t(id), content);
        break;
      case TStep::Delete:
        log.Line("B delete " + std::to_string(id));
        rc = p.DeleteFile(uint32_t(id));
        break;
      case TStep::Pack:
        log.Line("B pack");
        rc = p.Pack();
        break;
    }
    log.Line("E " + std::to_string(rc));
  }
}

// What may be on disk after the writer's log: per FileID the contents it may hold (-1: absent),
// and the contents of adds that failed or were cut off (on disk under a FileID the log lacks).
struct TPackageModel {
  std::map<uint32_t, std::set<int>> allowed;
  std::set<int> unacknowledged;
};

TPackageModel ModelOf(const std::vector<std::vector<std::string>>& log) {
  TPackageModel m;
  for (size_t i = 0; i < log.size(); ++i) {
    const auto& b = log[i];
    if (b.empty() || b[0] != "B") continue;
    const bool ended = i + 1 < log.size() && !log[i + 1].empty() && log[i + 1][0] == "E";
    const int rc = ended ? std::stoi(log[i + 1][1]) : -1000;
    if (b[1] == "add") {
      if (rc > 0)
        m.allowed[uint32_t(rc)] = {std::stoi(b[2])};
      else
        m.unacknowledged.insert(std::stoi(b[2]));
    } else if (b[1] == "update") {
      auto& a = m.allowed[uint32_t(std::stoi(b[2]))];
      if (rc == pkOK) a.clear();
      a.insert(std::stoi(b[3]));
    } else if (b[1] == "delete") {
      auto& a = m.allowed[uint32_t(std::stoi(b[2]))];
      if (rc == pkOK) a.clear();
      a.insert(-1);
    }
  }
  return m;
}

std::string Extract(TPackageBase& p, uint32_t id) {
  TMemoryStream out;
  const int rc = p.ExtractDocument(id, out);
  return rc == pkOK ? out.Data() : "error " + std::to_string(rc);
}

// Checks the package after one fault; returns what is wrong, empty when nothing is.
std::string CheckPackage(const std::string& base, const TPackageModel& m) {
  std::ostringstream bad;
  TPackageBase p;
  const int opened = p.Open(base, true);
  if (opened != pkOK) return "open answers " + std::to_string(opened);
  std::set<uint32_t> seen;
  for (int i = 0; i < p.Count(); ++i) {
    const uint32_t id = p.GetItem(i)->FileID;
    if (!seen.insert(id).second) bad << "FileID " << id << " twice; ";
    const std::string got = Extract(p, id);
    auto known = m.allowed.find(id);
    bool fits = false;
    if (known != m.allowed.end()) {
      for (int tag : known->second) fits |= tag >= 0 && got == Content(tag);
    } else {
      for (int tag : m.unacknowledged) fits |= got == Content(tag);
    }
    if (!fits) bad << "entry " << id << " holds what no step wrote (" << got.substr(0, 20) << "); ";
  }
  for (const auto& [id, tags] : m.allowed)
    if (!tags.count(-1) && !seen.count(id)) bad << "acknowledged entry " << id << " lost; ";
  // One more write, read back here and by a program that opens the package afresh.
  TMemoryStream more("one more");
  const int id = p.AddDocument(more, "after.rtf", false, 0);
  if (id <= 0) return bad.str() + "the next add answers " + std::to_string(id);
  TPackageBase again;
  if (again.Open(base, false) != pkOK || Extract(again, uint32_t(id)) != "one more")
    bad << "the next add does not read back; ";
  return bad.str();
}

// The hive writer: values written, changed and deleted under one key.
void HiveWriter(const TAckLog& log) {
  const std::string key = "SOFTWARE\\Venquill\\KVZephlin";
  TRegistry reg(HKEY_CURRENT_USER);
  log.Line("B open");
  bool opened = reg.OpenKey(key, true);
  log.Line(std::string("E ") + (opened ? "0" : "-1"));
  if (!opened) {
    log.Line("B open");
    opened = reg.OpenKey(key, true);
    log.Line(std::string("E ") + (opened ? "0" : "-1"));
    if (!opened) return;
  }
  const int rounds = LongRun() ? 6 : 2;
  for (int r = 0; r < rounds; ++r)
    for (int v = 0; v < 3; ++v) {
      const std::string name = "V" + std::to_string(v);
      const std::string value = std::to_string(r * 10 + v);
      log.Line("B set " + name + " " + value);
      int rc = 0;
      try {
        reg.WriteString(name, value);
      } catch (const ERegistryException&) {
        rc = -1;
      }
      log.Line("E " + std::to_string(rc));
      if (v == 1) {
        log.Line("B delete V0");
        log.Line(std::string("E ") + (reg.DeleteValue("V0") ? "0" : "-1"));
      }
    }
}

std::string CheckHive(const std::vector<std::vector<std::string>>& log) {
  // Per value the texts it may hold ("" for absent).
  std::map<std::string, std::set<std::string>> allowed;
  for (size_t i = 0; i < log.size(); ++i) {
    const auto& b = log[i];
    if (b.empty() || b[0] != "B" || b[1] == "open") continue;
    const bool ok = i + 1 < log.size() && log[i + 1].size() > 1 && log[i + 1][1] == "0";
    const std::string& name = b[2];
    auto& a = allowed.try_emplace(name, std::set<std::string>{""}).first->second;
    if (ok) a.clear();
    a.insert(b[1] == "set" ? b[3] : std::string());
  }
  std::ostringstream bad;
  const std::string key = "SOFTWARE\\Venquill\\KVZephlin";
  THive hive;
  try {
    hive = THive::Parse(ReadFileBytes(UserHivePath()));
  } catch (const std::exception& e) {
    if (fs::exists(UserHivePath())) bad << "the hive is not sound: " << e.what() << "; ";
  }
  const TRegKey* k = hive.FindKey(key);
  for (const auto& [name, texts] : allowed) {
    const TRegValue* v = k ? k->Find(name) : nullptr;
    const std::string got = v ? v->Data : std::string();
    if (!texts.count(got)) bad << name << " holds \"" << got << "\"; ";
  }
  TRegistry reg(HKEY_CURRENT_USER);
  try {
    if (!reg.OpenKey(key, true)) return bad.str() + "the key does not open";
    reg.WriteString("After", "one more");
    TRegistry again(HKEY_CURRENT_USER);
    if (!again.OpenKeyReadOnly(key) || again.ReadString("After") != "one more")
      bad << "the next write does not read back; ";
  } catch (const std::exception& e) {
    bad << "the next write fails: " << e.what() << "; ";
  }
  return bad.str();
}

// Runs body in a child with the shim armed on the given classes of call; answers the number of
// calls it counted.
long RunArmed(int kinds, int mode, long at, const std::function<void()>& body) {
  const TChildResult r = RunInChild([&] {
    FaultSelect(kinds);
    FaultArm(mode, at);
    body();
    const long calls = FaultCalls();
    FaultOff();
    return std::to_string(calls) + " " + (FaultHitKind() ? FaultHitKind() : "-");
  });
  if (mode == kFaultKill && r.signal == SIGKILL) return -1;
  EXPECT_EQ(r.signal, 0) << "writer died at call " << at;
  return std::atol(r.out.c_str());
}

// Fails every call of the chosen classes from the first to the last the session makes, in each
// chosen way, and checks each. A kill at a look is no different from a kill at the write after
// it, so looks fail by an error only.
void EveryFaultPoint(const std::string& name, const std::function<void(const fs::path&)>& prepare,
                     const std::function<void(const fs::path&, const TAckLog&)>& writer,
                     const std::function<std::string(const fs::path&)>& check,
                     int kinds = kFaultWrites) {
  const fs::path countDir = WorkDir(name + "_count");
  prepare(countDir);
  const long calls =
      RunArmed(kinds, kFaultCount, 0, [&] { writer(countDir, TAckLog(countDir / "log")); });
  ASSERT_GT(calls, 10) << "the session makes hardly any such calls: is the shim in place?";
  // The unfaulted session itself must pass the check.
  EXPECT_EQ(check(countDir), "");
  const std::vector<int> modes = kinds == kFaultLooks ? std::vector<int>{kFaultError}
                                                      : std::vector<int>{kFaultKill, kFaultError};
  int problems = 0;
  for (int mode : modes)
    for (long at = 1; at <= calls && problems < 10; ++at) {
      const fs::path dir = WorkDir(name + "_" + std::to_string(mode) + "_" + std::to_string(at));
      prepare(dir);
      RunArmed(kinds, mode, at, [&] { writer(dir, TAckLog(dir / "log")); });
      const std::string wrong = check(dir);
      if (!wrong.empty()) ++problems;
      EXPECT_EQ(wrong, "") << (mode == kFaultKill ? "killed" : "error") << " at "
                           << (kinds == kFaultLooks ? "look " : "call ") << at << " of " << calls;
      fs::remove_all(dir);
    }
}

// A package with entries from before, so that the first steps change a real one; entry 1 is
// never touched by the session and must be there after every fault.
void PrepareOldPackage(const std::string& base) {
  TPackageBase p;
  ASSERT_EQ(p.Open(base, true), pkOK);
  TMemoryStream old(Content(100));
  ASSERT_EQ(p.AddDocument(old, "old.rtf", false, 0), 1);
}

void PackageSession(const std::string& name, int kinds) {
  auto base = [](const fs::path& dir) { return (dir / "pk").string(); };
  EveryFaultPoint(
      name, [&](const fs::path& dir) { PrepareOldPackage(base(dir)); },
      [&](const fs::path& dir, const TAckLog& log) { PackageWriter(base(dir), log); },
      [&](const fs::path& dir) {
        TPackageModel m = ModelOf(ReadLog(dir / "log"));
        m.allowed[1] = {100};
        return CheckPackage(base(dir), m);
      },
      kinds);
}

void NewPackageSession(const std::string& name, int kinds) {
  // The same session on a package that does not exist yet: its creation fails in turn too.
  auto base = [](const fs::path& dir) { return (dir / "new").string(); };
  EveryFaultPoint(
      name, [](const fs::path&) {},
      [&](const fs::path& dir, const TAckLog& log) { PackageWriter(base(dir), log); },
      [&](const fs::path& dir) { return CheckPackage(base(dir), ModelOf(ReadLog(dir / "log"))); },
      kinds);
}


void HiveSession(const std::string& name, int kinds) {
  EveryFaultPoint(
      name,
      [](const fs::path& dir) {
        setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        TRegistry reg(HKEY_CURRENT_USER);
        ASSERT_TRUE(reg.OpenKey("SOFTWARE\\Venquill\\KVZephlin", true));
        reg.WriteString("V1", "before");
        reg.WriteString("V2", "before");
        reg.WriteString("Kept", "before");  // the session never writes it
      },
      [](const fs::path&, const TAckLog& log) { HiveWriter(log); },
      [](const fs::path& dir) {
        std::vector<std::vector<std::string>> log = {{"B", "set", "V1", "before"},   {"E", "0"},
                                                     {"B", "set", "V2", "before"},   {"E", "0"},
                                                     {"B", "set", "Kept", "before"}, {"E", "0"}};
        for (auto& line : ReadLog(dir / "log")) log.push_back(line);
        return CheckHive(log);
      },
      kinds);
  unsetenv("XDG_CONFIG_HOME");
}

}  // namespace

TEST(FaultInjection, PackageWriterSurvivesEveryFailedWriteCall) {
  PackageSession("package", kFaultWrites);
}

TEST(FaultInjection, PackageWriterTakesNoFailedLookForAnAbsentFile) {
  PackageSession("package_looks", kFaultLooks);
}

TEST(FaultInjection, NewPackageSurvivesEveryFailedWriteCall) {
  NewPackageSession("newpackage", kFaultWrites);
}

TEST(FaultInjection, NewPackageTakesNoFailedLookForAnAbsentFile) {
  NewPackageSession("newpackage_looks", kFaultLooks);
}

TEST(FaultInjection, HiveWriterSurvivesEveryFailedWriteCall) {
  HiveSession("hive", kFaultWrites);
}

TEST(FaultInjection, HiveWriterTakesNoFailedLookForAnAbsentFile) {
  HiveSession("hive_looks", kFaultLooks);
}

TEST(FaultInjection, PendingPackSurvivesEveryFailedLook) {
  // A pack killed before and after its data took the data file's name leaves the pair for the
  // next program to finish; that program's looks fail in turn.
  using S = TKilledPackage::TPackStep;
  for (S step : {S::IndexWritten, S::DataRenamed}) {
    SCOPED_TRACE(step == S::IndexWritten ? "killed before the data's rename"
                                         : "killed before the index's rename");
    auto base = [](const fs::path& dir) { return (dir / "pk").string(); };
    const std::string name = "pending_" + std::to_string(int(step));
    EveryFaultPoint(
        name,
        [&](const fs::path& dir) {
          PrepareOldPackage(base(dir));
          {
            TPackageBase p;
            ASSERT_EQ(p.Open(base(dir), false), pkOK);
            TMemoryStream gone(Content(101)), kept(Content(102));
            ASSERT_EQ(p.AddDocument(gone, "gone.rtf", false, 0), 2);
            ASSERT_EQ(p.AddDocument(kept, "kept.rtf", false, 0), 3);
            ASSERT_EQ(p.DeleteFile(2), pkOK);  // a gap for the pack to close
          }
          const TChildResult r = RunInChild([&] {
            TKilledPackage p(step);
            if (p.Open(base(dir), false) == pkOK) p.Pack();
            return std::string("not killed");
          });
          ASSERT_EQ(r.signal, SIGKILL);
          ASSERT_TRUE(fs::exists(base(dir) + ".epi.packing"));
        },
        [&](const fs::path& dir, const TAckLog& log) { PackageWriter(base(dir), log); },
        [&](const fs::path& dir) {
          TPackageModel m = ModelOf(ReadLog(dir / "log"));
          m.allowed[1] = {100};
          m.allowed[3] = {102};
          return CheckPackage(base(dir), m);
        },
        kFaultLooks);
  }
}
