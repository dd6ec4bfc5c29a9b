#pragma once
// The registry as files. Each root key is a hive: a small text file of keys and typed values.
//
//   HKEY_LOCAL_MACHINE  $ZEPHLIN_MACHINE_HIVE when set, else /etc/zephlin/machine.reg;
//                       read-only to the program
//   HKEY_CURRENT_USER   $XDG_CONFIG_HOME/zephlin/user.reg (~/.config when XDG_CONFIG_HOME is
//                       unset); written when the program stores a value
//
// Hive file format (UTF-8 text, one entry a line; blank lines and lines starting with ";" or
// "#" are ignored):
//
//   [SOFTWARE\Venquill\KVZephlin]      a key: its full path, parts separated by backslashes
//   @="/opt/zephlin/"                  the key's default value (a string)
//   "Config"="eJzLSM3JyVc..."          a string value
//   "Count"=dword:0000002a             a DWORD, 1 to 8 hexadecimal digits
//   "Blob"=hex:01,ff,2a                binary data, bytes in hexadecimal separated by commas
//
// Inside quotes, \\ \" \r \n \t and \xHH (two hexadecimal digits, any byte) are escapes; every
// other byte stands for itself. Key and value names compare without regard to ASCII case, as
// the Windows registry does. A value belongs to the key named above it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Exception.h"

class ERegistryException : public Exception {
 public:
  using Exception::Exception;
};

enum TRootKey { HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE };

enum class TRegDataType { rdUnknown, rdString, rdInteger, rdBinary };

struct TRegValue {
  std::string Name;  // empty: the key's default value
  TRegDataType Type = TRegDataType::rdString;
  std::string Data;  // string or binary bytes
  uint32_t Dword = 0;
};

struct TRegKey {
  std::string Path;  // as first written, without leading or trailing backslashes
  std::vector<TRegValue> Values;

  const TRegValue* Find(std::string_view name) const;
  // Adds the value or replaces the one of the same name.
  void Set(TRegValue value);
  bool Remove(std::string_view name);
};

// One hive file in memory.
class THive {
 public:
  // Throws ERegistryException naming the source and line of the first malformed entry.
  static THive Parse(std::string_view text, const std::string& source = "hive");
  // Keeps every entry that reads and passes over damaged lines (a hive cut short, say). A
  // damaged line where a key line stands (after a blank line, or holding "[...]" with something
  // in the way) is read as that key, its path taken between the brackets that are left, so the
  // values below it stay under it.
  static THive ParseReadable(std::string_view text, const std::string& source = "hive");
  // An absent file (ENOENT) is an empty hive; one that cannot be opened or read for any other
  // reason throws ERegistryException, and so does a malformed one unless skipDamaged reads it as
  // ParseReadable does.
  static THive Load(const std::string& path, bool skipDamaged = false);
  std::string Format() const;
  // Writes the hive through a temporary file and a rename, creating the folder when needed.
  void Save(const std::string& path) const;

  // True for a key written in the hive and for every key above one.
  bool KeyExists(std::string_view path) const;
  const TRegKey* FindKey(std::string_view path) const;
  TRegKey* FindKey(std::string_view path);
  TRegKey& CreateKey(std::string_view path);

  std::vector<TRegKey> Keys;

 private:
  static THive ParseLines(std::string_view text, const std::string& source, bool skipDamaged);
};

// Paths of the two hive files, from the environment at the time of the call.
std::string MachineHivePath();
std::string UserHivePath();
std::string HivePath(TRootKey root);

// Access to one key of one hive at a time. Reads come from the hive as it was when the key was
// opened; each write is stored in the hive file at once. Programs writing one hive take turns:
// a write locks the hive's folder (waiting up to 3 s for another program), reads the hive again
// and stores it with the one change. The user hive is read as far as it is sound; the next
// write stores it sound again.
class TRegistry {
 public:
  explicit TRegistry(TRootKey root = HKEY_CURRENT_USER) : RootKey(root) {}

  TRootKey RootKey;

  // Opens a key for reading and writing, creating it when asked. HKEY_LOCAL_MACHINE is never
  // opened for writing. False when the key is absent (and not created) or the hive cannot be
  // read or written.
  bool OpenKey(const std::string& key, bool canCreate);
  // Opens an existing key for reading; false when it is absent or the hive cannot be read.
  bool OpenKeyReadOnly(const std::string& key);
  void CloseKey();
  bool KeyExists(const std::string& key);

  bool ValueExists(const std::string& name) const;
  TRegDataType GetDataType(const std::string& name) const;
  // A string value up to its first NUL; empty when absent. ERegistryException when the value is
  // of another type.
  std::string ReadString(const std::string& name) const;
  // ERegistryException when absent or of another type.
  int32_t ReadInteger(const std::string& name) const;
  bool ReadBool(const std::string& name) const { return ReadInteger(name) != 0; }
  std::string ReadBinaryData(const std::string& name) const;

  // ERegistryException when no key is open for writing or the hive cannot be stored.
  void WriteString(const std::string& name, const std::string& value);
  void WriteInteger(const std::string& name, int32_t value);
  void WriteBool(const std::string& name, bool value) { WriteInteger(name, value ? 1 : 0); }
  void WriteBinaryData(const std::string& name, std::string_view data);
  bool DeleteValue(const std::string& name);

  const std::string& CurrentPath() const { return path_; }

 private:
  const TRegValue& Value(const std::string& name, TRegDataType type) const;
  THive LoadHive() const;
  void Store(TRegValue value);

  bool open_ = false;
  bool writable_ = false;
  std::string path_;
  TRegKey key_;  // the open key as read
};
