#pragma once
// Fails one system call of this process on purpose: the n-th write-type call (write, pwrite,
// fsync, fdatasync, rename, renameat, ftruncate, unlink, an open that may create a file,
// mkstemp), or with kFaultLooks selected the n-th call that looks whether a file is there
// (stat, lstat, fstatat, statx, an open that cannot create). The test executable defines these
// functions itself, so they stand in front of the C library's for every caller in the process;
// unarmed they pass straight through.
#ifdef __cplusplus
extern "C" {
#endif

enum { kFaultOff = 0, kFaultCount = 1, kFaultKill = 2, kFaultError = 3 };
enum { kFaultWrites = 1, kFaultLooks = 2 };

// Which classes of call are counted and failed (kFaultWrites unless chosen).
void FaultSelect(int kinds);

// kFaultCount counts calls only; kFaultKill ends the process with SIGKILL at call `at` (before
// it is made); kFaultError makes call `at` fail with EIO and lets the others through.
void FaultArm(int mode, long at);
void FaultOff(void);
// Calls counted since the last FaultArm.
long FaultCalls(void);
// The kind of call that was failed ("rename", "fsync", ...), or 0 when none was.
const char* FaultHitKind(void);

#ifdef __cplusplus
}
#endif
