/*
 * Interposes the C library's file calls so a test can fail exactly one of them, chosen by its
 * number in the order they are made. Each wrapper looks up the next definition of its own name on
 * first use, asks HitOf whether this call is the one to fail, and forwards the call otherwise. All
 * wrappers share one set of static state: the mode, the selected classes, the target number, the
 * running count and the kind of call last failed. _GNU_SOURCE comes before every include so that
 * RTLD_NEXT and the 64-bit and statx declarations are visible.
 */
#define _GNU_SOURCE
#include "FaultShim.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

static int g_mode;
// Only write-type calls are counted by default; stat-like calls and opens that cannot create pass
// uncounted until FaultSelect adds kFaultLooks.
static int g_kinds = kFaultWrites;
static long g_at;
static long g_calls;
static const char* g_hit;

void FaultArm(int mode, long at) {
  // The count restarts at each arming, so `at` counts from this point. With at = 3, the first two
  // counted calls pass and the third fails.
  g_calls = 0;
  g_hit = 0;
  g_at = at;
  g_mode = mode;
}
void FaultSelect(int kinds) {
  g_kinds = kinds;
}
void FaultOff(void) {
  g_mode = kFaultOff;
}
long FaultCalls(void) {
  return g_calls;
}
const char* FaultHitKind(void) {
  return g_hit;
}

// True when this call is the one to fail (errno is set then). Calls of a class not selected
// pass uncounted.
static int HitOf(int cls, const char* kind) {
  if (g_mode == kFaultOff || !(g_kinds & cls)) return 0;
  // The count is incremented before the comparison, so numbering starts at 1 and at = 0 never
  // matches. kFaultCount counts calls but never fails one.
  const long n = ++g_calls;
  if (g_mode == kFaultCount || n != g_at) return 0;
  g_hit = kind;
  // SIGKILL is sent before the real call runs, so the killed call never reaches the file system.
  if (g_mode == kFaultKill) kill(getpid(), SIGKILL);
  // Returning -1 with EIO makes the call look like a real I/O failure to its caller.
  errno = EIO;
  return 1;
}
static int Hit(const char* kind) {
  return HitOf(kFaultWrites, kind);
}
static int Look(const char* kind) {
  return HitOf(kFaultLooks, kind);
}

static void* Next(const char* name) {
  void* f = dlsym(RTLD_NEXT, name);
  // Aborts rather than returning, since a wrapper with no real function has nothing to forward to.
  if (!f) abort();
  return f;
}

// Keeps one cached function pointer per wrapper; only the first call pays for the dlsym lookup.
#define REAL(name)                      \
  static __typeof__(&name) real_##name; \
  if (!real_##name) real_##name = (__typeof__(&name))Next(#name)

ssize_t write(int fd, const void* buf, size_t n) {
  REAL(write);
  return Hit("write") ? -1 : real_write(fd, buf, n);
}
ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) {
  REAL(pwrite);
  return Hit("pwrite") ? -1 : real_pwrite(fd, buf, n, at);
}
ssize_t pwrite64(int fd, const void* buf, size_t n, off64_t at) {
  REAL(pwrite64);
  // Shares the kind name "pwrite" with pwrite, so FaultHitKind reports the call family and not the
  // exact entry point.
  return Hit("pwrite") ? -1 : real_pwrite64(fd, buf, n, at);
}
int fsync(int fd) {
  REAL(fsync);
  return Hit("fsync") ? -1 : real_fsync(fd);
}
int fdatasync(int fd) {
  REAL(fdatasync);
  return Hit("fdatasync") ? -1 : real_fdatasync(fd);
}
int rename(const char* from, const char* to) {
  REAL(rename);
  return Hit("rename") ? -1 : real_rename(from, to);
}
int renameat(int fromDir, const char* from, int toDir, const char* to) {
  REAL(renameat);
  return Hit("renameat") ? -1 : real_renameat(fromDir, from, toDir, to);
}
int ftruncate(int fd, off_t length) {
  REAL(ftruncate);
  return Hit("ftruncate") ? -1 : real_ftruncate(fd, length);
}
int ftruncate64(int fd, off64_t length) {
  REAL(ftruncate64);
  return Hit("ftruncate") ? -1 : real_ftruncate64(fd, length);
}
int unlink(const char* path) {
  REAL(unlink);
  return Hit("unlink") ? -1 : real_unlink(path);
}
int unlinkat(int dir, const char* path, int flags) {
  REAL(unlinkat);
  return Hit("unlink") ? -1 : real_unlinkat(dir, path, flags);
}
int mkostemp(char* name, int flags) {
  REAL(mkostemp);
  // Counts as a creating open, the same kind that O_CREAT opens report.
  return Hit("open(O_CREAT)") ? -1 : real_mkostemp(name, flags);
}
int mkstemp(char* name) {
  REAL(mkstemp);
  return Hit("open(O_CREAT)") ? -1 : real_mkstemp(name);
}

// Opens pass their mode on only when they may create a file; the others are looks.
#define OPEN_BODY(call)                  \
  mode_t mode = 0;                       \
  if (flags & (O_CREAT | __O_TMPFILE)) { \
    va_list args;                        \
    va_start(args, flags);               \
    mode = va_arg(args, mode_t);         \
    va_end(args);                        \
    if (Hit("open(O_CREAT)")) return -1; \
  } else if (Look("open")) {             \
    return -1;                           \
  }                                      \
  return call

int open(const char* path, int flags, ...) {
  REAL(open);
  // Reads the mode argument only when the flags say one was passed; otherwise it forwards 0.
  // Creating opens count as writes and all other opens as looks.
  OPEN_BODY(real_open(path, flags, mode));
}
int open64(const char* path, int flags, ...) {
  REAL(open64);
  OPEN_BODY(real_open64(path, flags, mode));
}
int openat(int dir, const char* path, int flags, ...) {
  REAL(openat);
  OPEN_BODY(real_openat(dir, path, flags, mode));
}
int openat64(int dir, const char* path, int flags, ...) {
  REAL(openat64);
  OPEN_BODY(real_openat64(dir, path, flags, mode));
}

// The calls that tell whether a file is there.
int stat(const char* path, struct stat* st) {
  REAL(stat);
  // Every stat variant is a look, so a failure here tests whether the caller mistakes an error for
  // an absent file.
  return Look("stat") ? -1 : real_stat(path, st);
}
int stat64(const char* path, struct stat64* st) {
  REAL(stat64);
  return Look("stat") ? -1 : real_stat64(path, st);
}
int lstat(const char* path, struct stat* st) {
  REAL(lstat);
  return Look("lstat") ? -1 : real_lstat(path, st);
}
int lstat64(const char* path, struct stat64* st) {
  REAL(lstat64);
  return Look("lstat") ? -1 : real_lstat64(path, st);
}
int fstatat(int dir, const char* path, struct stat* st, int flags) {
  REAL(fstatat);
  return Look("fstatat") ? -1 : real_fstatat(dir, path, st, flags);
}
int fstatat64(int dir, const char* path, struct stat64* st, int flags) {
  REAL(fstatat64);
  return Look("fstatat") ? -1 : real_fstatat64(dir, path, st, flags);
}
int statx(int dir, const char* path, int flags, unsigned mask, struct statx* st) {
  REAL(statx);
  return Look("statx") ? -1 : real_statx(dir, path, flags, mask, st);
}
