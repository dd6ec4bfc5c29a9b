/*
 * Checks that TAtomicFile writes into a temporary beside the target and replaces the target only
 * at Commit, keeping the target's mode. An object destroyed without Commit leaves the old file and
 * removes its temporary. WriteFileAtomically is run in a child process to check its failure path,
 * and is also checked through a symbolic link. Fifos, devices, folders and missing folders are
 * refused. RemoveStaleTemporaries removes a killed writer's leftovers but not a live writer's file
 * or names that only look similar. Names lists the folder after each step, so any stray file shows
 * up.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "AtomicFile.h"
#include "ChildProcess.h"
#include "ToolOutput.h"

namespace fs = std::filesystem;

namespace {
// Every name in the folder, so a test sees any temporary left behind.
std::vector<std::string> Names(const fs::path& dir) {
  // Sorting makes the listing comparable to a fixed vector whatever order the directory yields.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}
}  // namespace

TEST(AtomicFile, CommitReplacesWholeAndKeepsTheMode) {
  TTempDir dir;
  const std::string path = dir.File("user.reg");
  WriteFileBytes(path, "old");
  ::chmod(path.c_str(), 0600);
  {
    TAtomicFile out(path);
    out.Stream().WriteBytes("new content");
    EXPECT_EQ(ReadFileBytes(path), "old") << "the target changes only at Commit";
    // Two names means the temporary lives in the same folder as the target.
    EXPECT_EQ(Names(dir.Path()).size(), 2u);
    out.Commit();
  }
  EXPECT_EQ(ReadFileBytes(path), "new content");
  // The replacement keeps the target's 0600 permissions instead of taking new-file defaults.
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms(0600));
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"user.reg"});

  {
    // No Commit here, so the destructor must discard "half" and its temporary.
    TAtomicFile abandoned(path);
    abandoned.Stream().WriteBytes("half");
  }
  EXPECT_EQ(ReadFileBytes(path), "new content");
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"user.reg"}) << "temporary left behind";
}

TEST(AtomicFile, FullDiskNamesTheTargetAndLeavesNoTemporary) {
  TTempDir dir;
  const std::string path = dir.File("out.pdf");
  WriteFileBytes(path, "the old file");
  // The write runs in a child process; a zero status with "exception: " in its output means the
  // failure surfaced as an exception the child reported.
  const TChildResult r = RunInChild(
      [&] {
        WriteFileAtomically(path, std::string(100000, 'x'));
        return std::string("written");
      },
      4096);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("exception: "), std::string::npos) << r.out;
  // The message must name the target path and never the ".tmp" temporary.
  EXPECT_NE(r.out.find(path + ":"), std::string::npos) << "error should name the target: " << r.out;
  EXPECT_EQ(r.out.find(".tmp"), std::string::npos) << "error names the temporary: " << r.out;
  EXPECT_EQ(ReadFileBytes(path), "the old file");
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"out.pdf"});
}

TEST(AtomicFile, LinksAreFollowedAndOtherFilesRefused) {
  TTempDir dir;
  const std::string real = dir.File("real.reg"), link = dir.File("link.reg");
  WriteFileBytes(real, "old");
  // The link target is relative, so it resolves inside the same folder.
  fs::create_symlink("real.reg", link);
  // Writing through the link replaces the file it points to, and the link itself stays a link.
  WriteFileAtomically(link, "through the link");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadFileBytes(real), "through the link");

  const std::string fifo = dir.File("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::string path;
  } cases[] = {{"fifo", fifo},
               {"device", "/dev/null"},
               {"folder", dir.Path().string()},
               {"missing folder", dir.File("none/out.pdf")}};
  // Each path must be refused when the object is built, with EFOpenError naming that path, and the
  // refused fifo and device must still be what they were afterwards.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      TAtomicFile out(c.path);
      ADD_FAILURE() << "accepted " << c.path;
    } catch (const EFOpenError& e) {
      EXPECT_NE(std::string(e.what()).find(c.path), std::string::npos) << e.what();
    }
  }
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"link.reg", "pipe", "real.reg"}));
}

TEST(AtomicFile, StaleTemporariesOfAKilledWriterAreRemovedLiveOnesKept) {
  TTempDir dir;
  const std::string path = dir.File("user.reg");
  WriteFileBytes(path, "old");
  // The child dies by SIGKILL mid-write, so no destructor runs and its temporary stays behind.
  const TChildResult killed = RunInChild([&] {
    TAtomicFile out(path);
    out.Stream().WriteBytes("half of it");
    ::raise(SIGKILL);
    return std::string();
  });
  EXPECT_EQ(killed.signal, SIGKILL);
  ASSERT_EQ(Names(dir.Path()).size(), 2u) << "the killed writer's temporary";
  // An older writer's name, and names that only look alike.
  WriteFileBytes(dir.File("user.reg.tmp4242"), "");
  for (const char* other : {"user.reg.tmp.bak", "user.reg.tmp", "xuser.reg.tmp123", "user.reg2"})
    WriteFileBytes(dir.File(other), "keep");

  TAtomicFile live(path);
  // Exactly two are removed, the killed writer's file and "user.reg.tmp4242". The live writer's
  // temporary stays, and so do names without digits after ".tmp", with text after them, or with
  // another prefix.
  EXPECT_EQ(RemoveStaleTemporaries(path), 2);
  EXPECT_TRUE(fs::exists(live.TempName())) << "a live writer's temporary was removed";
  live.Stream().WriteBytes("new");
  live.Commit();
  EXPECT_EQ(ReadFileBytes(path), "new");
  EXPECT_EQ(Names(dir.Path()),
            (std::vector<std::string>{"user.reg", "user.reg.tmp", "user.reg.tmp.bak", "user.reg2",
                                      "xuser.reg.tmp123"}));
}
