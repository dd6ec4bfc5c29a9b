#pragma once
// Replacing a file whole, so that a kill, a power loss or a full disk leaves either the old file
// or the new one and never a part of one. The bytes go to a temporary file beside the target
// ("<target>.tmp" and six more characters, the target's name shortened when that would pass the
// file system's limit on a name); Commit syncs it, renames it over the target and syncs the
// folder so the rename itself survives a power loss. Any failure before the rename removes the
// temporary; errors name the target, which is the file the user knows.
//
//   TAtomicFile out(path);
//   out.Stream().WriteBytes(bytes);
//   out.Commit();  // without it, the destructor removes the temporary and the target stays
#include <string>
#include <string_view>

#include "Streams.h"

// A rename (or other change of a folder's entries) took place, but the folder's sync that makes
// it survive a power loss failed. The change is in place and must not be undone: callers report
// the failure and carry on from the new state.
class ESyncError : public EWriteError {
 public:
  using EWriteError::EWriteError;
};

class TAtomicFile {
 public:
  // Creates the temporary. A symbolic link is followed: the file it names is replaced and the
  // link stays. A target that exists but is no regular file (a folder, a device, a FIFO) is
  // refused with EFOpenError, as is a folder where the temporary cannot be created.
  explicit TAtomicFile(const std::string& target);
  ~TAtomicFile();
  TAtomicFile(const TAtomicFile&) = delete;
  TAtomicFile& operator=(const TAtomicFile&) = delete;

  // The temporary; its errors name the target.
  TFileStream& Stream() { return *stream_; }
  // The file that Commit replaces, with links followed.
  const std::string& Target() const { return target_; }
  const std::string& TempName() const { return temp_; }
  // Syncs the temporary, renames it over the target and syncs the folder. Throws EWriteError
  // naming the target; the temporary is gone then and the target is as it was. Throws
  // ESyncError when only the folder's sync failed: the target holds the new content then.
  void Commit();
  // Drops the temporary; the target stays as it was. The destructor does this too.
  void Discard();

 private:
  std::string target_;
  std::string temp_;
  std::unique_ptr<TFileStream> stream_;
  bool done_ = false;
};

// Writes bytes as the target's whole new content through a TAtomicFile.
void WriteFileAtomically(const std::string& target, std::string_view bytes);

// Removes temporaries of the target that a killed or failed writer left ("<target>.tmp..."); a
// temporary that a live writer still holds stays. Returns how many were removed.
int RemoveStaleTemporaries(const std::string& target);

// rename() followed by a sync of the folder, so a power loss keeps the new name. Throws
// EWriteError naming `to` when the rename failed, ESyncError when only the sync did.
void RenameDurably(const std::string& from, const std::string& to);

// Syncs a folder's entries (file creations, renames, removals). Throws ESyncError.
void SyncFolder(const std::string& folder);

// The path a chain of symbolic links ends at (the path itself when it is no link or the chain is
// too long); the end need not exist. EFOpenError when a link of the chain could not be looked at
// (other than being absent).
std::string FollowLinks(const std::string& path);
