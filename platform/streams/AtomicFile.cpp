#include "AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace {

constexpr std::string_view kTempMark = ".tmp";
constexpr size_t kRandomChars = 6;
// The longest name a folder entry may have (NAME_MAX on Linux file systems).
constexpr size_t kMaxName = 255;

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Reason(int err) {
  return std::strerror(err);
}

// The mode a new file gets from open(..., 0666): the process's umask read without changing it.
mode_t NewFileMode() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Umask:", 0) == 0)
      return 0666 & ~mode_t(std::strtoul(line.c_str() + 6, nullptr, 8));
  return 0644;
}

// The part of a target's name its temporaries start with: the whole name, or as much of it as
// leaves room for the mark and the random characters, cut between two UTF-8 characters.
std::string_view TempStem(std::string_view base) {
  const size_t room = kMaxName - kTempMark.size() - kRandomChars;
  if (base.size() <= room) return base;
  size_t cut = room;
  while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) --cut;
  return base.substr(0, cut);
}

// A temporary a writer is busy with carries a lock for as long as the writer lives; one without
// a lock belongs to nobody.
bool IsTempName(std::string_view name, std::string_view target) {
  const std::string_view base = TempStem(target);
  if (name.size() <= base.size() + kTempMark.size() || name.substr(0, base.size()) != base ||
      name.substr(base.size(), kTempMark.size()) != kTempMark)
    return false;
  for (char c : name.substr(base.size() + kTempMark.size()))
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

}  // namespace

std::string FollowLinks(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0) {
      // Only an absent end is known to be no link; replacing a link that could not be read
      // would put a file in the place of the link.
      if (errno == ENOENT) return current;
      throw EFOpenError("Cannot open file \"" + path + "\". " + Reason(errno));
    }
    if (!S_ISLNK(st.st_mode)) return current;
    std::string link(size_t(st.st_size > 0 ? st.st_size : 256) + 1, '\0');
    const ssize_t n = ::readlink(current.c_str(), link.data(), link.size());
    if (n < 0) throw EFOpenError("Cannot open file \"" + path + "\". " + Reason(errno));
    if (n == 0 || size_t(n) >= link.size()) return current;
    link.resize(size_t(n));
    current = link[0] == '/' ? link : FolderOf(current) + "/" + link;
  }
  return path;
}

void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw ESyncError("Cannot sync folder \"" + folder + "\". " + Reason(errno));
  const int rc = ::fsync(fd);
  const int err = errno;
  ::close(fd);
  // Some file systems cannot sync a folder at all; they have nothing to lose by it either.
  if (rc != 0 && err != EINVAL && err != ENOTSUP)
    throw ESyncError("Cannot sync folder \"" + folder + "\". " + Reason(err));
}

void RenameDurably(const std::string& from, const std::string& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0)
    throw EWriteError("Cannot write file \"" + to + "\". " + Reason(errno));
  SyncFolder(FolderOf(to));
}

TAtomicFile::TAtomicFile(const std::string& target) : target_(FollowLinks(target)) {
  struct stat st {};
  mode_t mode;
  if (::stat(target_.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode))
      throw EFOpenError("Cannot create file \"" + target + "\". It is not a regular file");
    mode = st.st_mode & 07777;
  } else if (errno == ENOENT) {
    mode = NewFileMode();
  } else {
    // A file that is there keeps its mode; one that cannot be looked at is not replaced.
    throw EFOpenError("Cannot create file \"" + target + "\". " + Reason(errno));
  }
  // A cleaner may take the name between mkstemp and flock; the file it unlinked is no use then.
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string name = FolderOf(target_) + "/" + std::string(TempStem(BaseOf(target_))) +
                       std::string(kTempMark) + std::string(kRandomChars, 'X');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) throw EFOpenError("Cannot create file \"" + target + "\". " + Reason(errno));
    struct stat own {};
    if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &own) == 0 && own.st_nlink > 0) {
      ::fchmod(fd, mode);
      temp_ = name;
      stream_ = std::make_unique<TFileStream>(fd, target);
      return;
    }
    ::close(fd);
  }
  throw EFOpenError("Cannot create file \"" + target + "\". The temporary file kept vanishing");
}

TAtomicFile::~TAtomicFile() {
  Discard();
}

void TAtomicFile::Discard() {
  if (done_) return;
  done_ = true;
  stream_.reset();
  ::unlink(temp_.c_str());
}

void TAtomicFile::Commit() {
  if (done_) throw EWriteError("Cannot write file \"" + target_ + "\". It was already finished");
  try {
    if (::fsync(stream_->Handle()) != 0)
      throw EWriteError("Cannot write file \"" + target_ + "\". " + Reason(errno));
    if (std::rename(temp_.c_str(), target_.c_str()) != 0)
      throw EWriteError("Cannot write file \"" + target_ + "\". " + Reason(errno));
  } catch (...) {
    Discard();
    throw;
  }
  done_ = true;
  stream_.reset();
  // The new content is in place; only its survival of a power loss is still at stake.
  SyncFolder(FolderOf(target_));
}

void WriteFileAtomically(const std::string& target, std::string_view bytes) {
  TAtomicFile out(target);
  out.Stream().WriteBytes(bytes);
  out.Commit();
}

int RemoveStaleTemporaries(const std::string& target) {
  std::string resolved;
  try {
    resolved = FollowLinks(target);
  } catch (const EStreamError&) {
    return 0;  // the temporaries are found again by a later call
  }
  const std::string folder = FolderOf(resolved), base = BaseOf(resolved);
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return 0;
  int removed = 0;
  while (dirent* entry = ::readdir(dir)) {
    if (!IsTempName(entry->d_name, base)) continue;
    const std::string path = folder + "/" + entry->d_name;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held {
    }, named{};
    // Only a regular file nobody holds, and only if the name still leads to the file locked.
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::lstat(path.c_str(), &named) == 0 && named.st_ino == held.st_ino &&
        named.st_dev == held.st_dev && ::unlink(path.c_str()) == 0)
      ++removed;
    ::close(fd);
  }
  ::closedir(dir);
  return removed;
}
