#include "Registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>
#include <unordered_map>

#include "AtomicFile.h"
#include "Streams.h"

namespace {

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

std::string_view TrimPath(std::string_view path) {
  while (!path.empty() && path.front() == '\\') path.remove_prefix(1);
  while (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  return path;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

const char* kHexDigits = "0123456789abcdef";

std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\x";
          out += kHexDigits[c >> 4];
          out += kHexDigits[c & 15];
        } else {
          out += char(c);
        }
    }
  }
  return out + "\"";
}

// Reads one line of a hive file.
class TLineParser {
 public:
  TLineParser(std::string_view line, const std::string& source, size_t number)
      : s_(line), source_(source), number_(number) {}

  [[noreturn]] void Fail(const std::string& what) const {
    throw ERegistryException(source_ + ": line " + std::to_string(number_) + ": " + what);
  }
  bool AtEnd() const { return p_ >= s_.size(); }
  char Peek() const { return AtEnd() ? '\0' : s_[p_]; }
  void SkipBlanks() {
    while (!AtEnd() && (s_[p_] == ' ' || s_[p_] == '\t')) ++p_;
  }
  void Expect(char c) {
    if (Peek() != c) Fail(std::string("expected '") + c + "'");
    ++p_;
  }
  bool Take(std::string_view word) {
    if (s_.substr(p_, word.size()) != word) return false;
    p_ += word.size();
    return true;
  }
  std::string QuotedString() {
    Expect('"');
    std::string out;
    for (;;) {
      if (AtEnd()) Fail("unterminated string");
      char c = s_[p_++];
      if (c == '"') return out;
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (AtEnd()) Fail("unterminated string");
      char e = s_[p_++];
      switch (e) {
        case '\\':
          out.push_back('\\');
          break;
        case '"':
          out.push_back('"');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'x': {
          int hi = HexDigit(Peek());
          int lo = p_ + 1 < s_.size() ? HexDigit(s_[p_ + 1]) : -1;
          if (hi < 0 || lo < 0) Fail("\\x needs two hexadecimal digits");
          out.push_back(char(hi * 16 + lo));
          p_ += 2;
          break;
        }
        default:
          Fail(std::string("unknown escape \\") + e);
      }
    }
  }
  uint32_t Dword() {
    uint32_t v = 0;
    size_t digits = 0;
    while (HexDigit(Peek()) >= 0) {
      if (++digits > 8) Fail("a dword has at most 8 hexadecimal digits");
      v = v * 16 + uint32_t(HexDigit(s_[p_++]));
    }
    if (digits == 0) Fail("a dword needs hexadecimal digits");
    return v;
  }
  std::string HexBytes() {
    std::string out;
    SkipBlanks();
    if (AtEnd()) return out;
    for (;;) {
      SkipBlanks();
      int hi = HexDigit(Peek());
      int lo = p_ + 1 < s_.size() ? HexDigit(s_[p_ + 1]) : -1;
      if (hi < 0 || lo < 0) Fail("binary data needs bytes of two hexadecimal digits");
      out.push_back(char(hi * 16 + lo));
      p_ += 2;
      SkipBlanks();
      if (AtEnd()) return out;
      Expect(',');
    }
  }
  void ExpectEnd() {
    SkipBlanks();
    if (!AtEnd()) Fail("unexpected text after the value");
  }

 private:
  std::string_view s_;
  const std::string& source_;
  size_t number_;
  size_t p_ = 0;
};

}  // namespace

// --- keys ---

const TRegValue* TRegKey::Find(std::string_view name) const {
  for (const TRegValue& v : Values)
    if (SameName(v.Name, name)) return &v;
  return nullptr;
}

void TRegKey::Set(TRegValue value) {
  for (TRegValue& v : Values)
    if (SameName(v.Name, value.Name)) {
      value.Name = v.Name;  // the name keeps the case it was first written with
      v = std::move(value);
      return;
    }
  Values.push_back(std::move(value));
}

bool TRegKey::Remove(std::string_view name) {
  for (auto it = Values.begin(); it != Values.end(); ++it)
    if (SameName(it->Name, name)) {
      Values.erase(it);
      return true;
    }
  return false;
}

// --- hives ---

namespace {

std::string LowerName(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = Lower(c);
  return out;
}

// Builds a hive line by line with every key and value found through a hash table, so that
// reading takes time in proportion to the hive's size.
class THiveBuilder {
 public:
  explicit THiveBuilder(THive& hive) : hive_(hive) {}
  size_t Key(std::string_view path) {
    auto [it, added] = keys_.try_emplace(LowerName(path), hive_.Keys.size());
    if (added) hive_.Keys.push_back(TRegKey{std::string(path), {}});
    return it->second;
  }
  void Value(size_t key, TRegValue value) {
    std::vector<TRegValue>& values = hive_.Keys[key].Values;
    auto [it, added] =
        values_.try_emplace(std::to_string(key) + '\\' + LowerName(value.Name), values.size());
    if (added) {
      values.push_back(std::move(value));
    } else {
      value.Name = values[it->second].Name;  // the name keeps the case it was first written with
      values[it->second] = std::move(value);
    }
  }

 private:
  THive& hive_;
  std::unordered_map<std::string, size_t> keys_, values_;
};

}  // namespace

THive THive::Parse(std::string_view text, const std::string& source) {
  return ParseLines(text, source, false);
}

THive THive::ParseReadable(std::string_view text, const std::string& source) {
  return ParseLines(text, source, true);
}

namespace {

// The path of a key line "[path]" that one damaged byte keeps from reading: the path lies
// between the first '[' and the first ']' after it. A missing '[' was the line's first byte,
// or a line break when the line stands below two blank lines; a missing ']' was the line's
// last byte, or a line break when a blank line follows. Nothing when too little is left.
std::optional<std::string_view> DamagedKeyPath(std::string_view line, bool openBroken,
                                               bool closeBroken) {
  const size_t open = line.find('[');
  const size_t from = open != std::string_view::npos ? line.find_first_not_of('[', open)
                      : openBroken                   ? 0
                                                     : 1;
  if (from == std::string_view::npos) return std::nullopt;
  const size_t found = line.find(']', from);
  if (open == std::string_view::npos && found == std::string_view::npos) return std::nullopt;
  const size_t close = found != std::string_view::npos ? found
                       : closeBroken                   ? line.size()
                                                       : line.size() - 1;
  if (close <= from) return std::nullopt;
  const size_t to = close;
  if (to <= from) return std::nullopt;
  std::string_view path = line.substr(from, to - from);
  while (!path.empty() && (path.front() == ' ' || path.front() == '\t')) path.remove_prefix(1);
  while (!path.empty() && (path.back() == ' ' || path.back() == '\t')) path.remove_suffix(1);
  path = TrimPath(path);
  if (path.empty()) return std::nullopt;
  return path;
}

bool EndsWithBracket(std::string_view line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  return !line.empty() && line.back() == ']';
}

}  // namespace

THive THive::ParseLines(std::string_view text, const std::string& source, bool skipDamaged) {
  THive hive;
  THiveBuilder builder(hive);
  constexpr size_t kNoKey = size_t(-1);
  size_t key = kNoKey;
  size_t number = 0;
  size_t start = 0;
  // Written hives put one blank line before every key line: a damaged line there is taken for
  // the key line it was, so that the values below it stay with their key instead of being
  // dropped (and erased by the next write) or joined to the key above.
  int blanks = 1;  // blank lines just above (the start counts as one)
  // The line above was a key line that a line break split: this line may hold the rest.
  bool splitKeyAbove = false;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    TLineParser p(line, source, number);
    p.SkipBlanks();
    char first = p.Peek();
    const int blanksAbove = blanks;
    blanks = p.AtEnd() ? blanks + 1 : 0;
    if (p.AtEnd()) continue;
    const bool keyRest = splitKeyAbove;
    splitKeyAbove = false;
    // Whether a damaged line is a key line, and its path when it is.
    auto damagedKey = [&]() -> std::optional<std::string_view> {
      const bool hasOpen = line.find('[') != std::string_view::npos;
      if (!(blanksAbove > 0 || keyRest || (hasOpen && EndsWithBracket(line)))) return std::nullopt;
      const bool blankBelow = start >= text.size() || text[start] == '\n' || text[start] == '\r';
      return DamagedKeyPath(line, blanksAbove > 1 || keyRest, blankBelow);
    };
    if (first == ';' || first == '#') {
      // Written hives hold no comment but the first line: one ending in ']' is a key line
      // whose '[' (or the line break before it) was damaged into a comment mark.
      if (skipDamaged && EndsWithBracket(line))
        if (auto path = damagedKey()) key = builder.Key(*path);
      continue;
    }
    try {
      if (first == '[') {
        // Values under a damaged key line belong to no key that can be named.
        key = kNoKey;
        size_t close = line.rfind(']');
        std::string_view path =
            close == std::string_view::npos
                ? std::string_view()
                : TrimPath(line.substr(line.find('[') + 1, close - line.find('[') - 1));
        if (close == std::string_view::npos) p.Fail("a key needs a closing ']'");
        if (path.empty()) p.Fail("empty key path");
        if (skipDamaged && path.front() == '[') p.Fail("a key path starting with '['");
        for (char c : line.substr(close + 1))
          if (c != ' ' && c != '\t') p.Fail("unexpected text after the key");
        key = builder.Key(path);
        continue;
      }
      if (key == kNoKey) p.Fail("a value before any key");
      TRegValue value;
      if (first == '@')
        p.Expect('@');
      else
        value.Name = p.QuotedString();
      p.SkipBlanks();
      p.Expect('=');
      p.SkipBlanks();
      if (p.Peek() == '"') {
        value.Type = TRegDataType::rdString;
        value.Data = p.QuotedString();
      } else if (p.Take("dword:")) {
        value.Type = TRegDataType::rdInteger;
        value.Dword = p.Dword();
      } else if (p.Take("hex:")) {
        value.Type = TRegDataType::rdBinary;
        value.Data = p.HexBytes();
      } else {
        p.Fail("a value is a quoted string, dword: or hex:");
      }
      p.ExpectEnd();
      builder.Value(key, std::move(value));
    } catch (const ERegistryException&) {
      if (!skipDamaged) throw;
      if (auto path = damagedKey()) {
        key = builder.Key(*path);
      } else if (blanksAbove > 0 && line.find_first_of("[]") != std::string_view::npos) {
        // A key line past reading: its values must not join the key above, and a line break
        // may have put the rest of it on the next line. (A line without brackets is a
        // damaged value line, which passes alone.)
        key = kNoKey;
        splitKeyAbove = true;
      }
    }
  }
  return hive;
}

THive THive::Load(const std::string& path, bool skipDamaged) {
  // Only a hive that is not there is empty: one that could not be read must not become an
  // empty hive that the next write stores over the values it holds.
  std::optional<std::string> text;
  try {
    text = ReadFileIfPresent(path);
  } catch (const Exception& e) {
    throw ERegistryException("hive " + path + ": cannot be read: " + e.Message());
  }
  if (!text) return THive();
  return ParseLines(*text, path, skipDamaged);
}

std::string THive::Format() const {
  std::string out = "; Zephlin registry hive\n";
  for (const TRegKey& key : Keys) {
    out += "\n[" + key.Path + "]\n";
    for (const TRegValue& v : key.Values) {
      out += v.Name.empty() ? std::string("@") : Quote(v.Name);
      out += "=";
      switch (v.Type) {
        case TRegDataType::rdInteger: {
          char buf[16];
          snprintf(buf, sizeof buf, "dword:%08x", v.Dword);
          out += buf;
          break;
        }
        case TRegDataType::rdBinary:
          out += "hex:";
          for (size_t i = 0; i < v.Data.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(v.Data[i]);
            if (i) out += ",";
            out += kHexDigits[c >> 4];
            out += kHexDigits[c & 15];
          }
          break;
        default:
          out += Quote(v.Data);
      }
      out += "\n";
    }
  }
  return out;
}

void THive::Save(const std::string& path) const {
  namespace fs = std::filesystem;
  try {
    fs::path target(path);
    if (target.has_parent_path()) fs::create_directories(target.parent_path());
    WriteFileAtomically(path, Format());
  } catch (const std::exception& e) {
    throw ERegistryException("hive " + path + ": cannot be written: " + e.what());
  }
}

bool THive::KeyExists(std::string_view path) const {
  path = TrimPath(path);
  if (path.empty()) return true;
  for (const TRegKey& key : Keys) {
    if (SameName(key.Path, path)) return true;
    if (key.Path.size() > path.size() && key.Path[path.size()] == '\\' &&
        SameName(std::string_view(key.Path).substr(0, path.size()), path))
      return true;
  }
  return false;
}

const TRegKey* THive::FindKey(std::string_view path) const {
  path = TrimPath(path);
  for (const TRegKey& key : Keys)
    if (SameName(key.Path, path)) return &key;
  return nullptr;
}

TRegKey* THive::FindKey(std::string_view path) {
  return const_cast<TRegKey*>(static_cast<const THive*>(this)->FindKey(path));
}

TRegKey& THive::CreateKey(std::string_view path) {
  if (TRegKey* key = FindKey(path)) return *key;
  Keys.push_back(TRegKey{std::string(TrimPath(path)), {}});
  return Keys.back();
}

// --- hive locations ---

std::string MachineHivePath() {
  const char* env = std::getenv("ZEPHLIN_MACHINE_HIVE");
  if (env && *env) return env;
  return "/etc/zephlin/machine.reg";
}

std::string UserHivePath() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  if (xdg && *xdg == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home && *home ? home : "/") + "/.config";
  }
  return base + "/zephlin/user.reg";
}

std::string HivePath(TRootKey root) {
  return root == HKEY_LOCAL_MACHINE ? MachineHivePath() : UserHivePath();
}

// --- registry ---

namespace {

// How long a write waits for another program's write of the same hive.
constexpr auto kHiveLockWait = std::chrono::milliseconds(3000);

// Programs that change one hive take turns: each holds a lock on the hive's folder from reading
// the hive to storing it. (The hive file itself is replaced whole, so it cannot carry the lock.)
class THiveLock {
 public:
  explicit THiveLock(const std::string& hive) {
    namespace fs = std::filesystem;
    fs::path folder = fs::path(hive).parent_path();
    if (folder.empty()) folder = ".";
    std::error_code ec;
    fs::create_directories(folder, ec);
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0)
      throw ERegistryException("hive " + hive + ": cannot be written: " + std::strerror(errno));
    const auto deadline = std::chrono::steady_clock::now() + kHiveLockWait;
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if ((errno != EWOULDBLOCK && errno != EINTR) ||
          std::chrono::steady_clock::now() >= deadline) {
        ::close(fd_);
        throw ERegistryException("hive " + hive + ": in use by another program");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  ~THiveLock() { ::close(fd_); }
  THiveLock(const THiveLock&) = delete;
  THiveLock& operator=(const THiveLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace

THive TRegistry::LoadHive() const {
  // The program writes the user hive itself; what of it can be read is kept, and the next write
  // stores a sound hive. The machine hive is the administrator's: a fault in it is reported.
  return THive::Load(HivePath(RootKey), RootKey == HKEY_CURRENT_USER);
}

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
  CloseKey();
  if (RootKey == HKEY_LOCAL_MACHINE) return false;
  try {
    std::string file = HivePath(RootKey);
    THiveLock lock(file);
    // A writer killed before its rename left its temporary beside the hive.
    RemoveStaleTemporaries(file);
    THive hive = LoadHive();
    if (const TRegKey* found = hive.FindKey(key)) {
      key_ = *found;
    } else if (hive.KeyExists(key)) {
      key_ = TRegKey{std::string(TrimPath(key)), {}};
    } else {
      if (!canCreate) return false;
      key_ = hive.CreateKey(key);
      hive.Save(file);
    }
  } catch (const Exception&) {
    return false;
  }
  open_ = writable_ = true;
  path_ = key_.Path;
  return true;
}

bool TRegistry::OpenKeyReadOnly(const std::string& key) {
  CloseKey();
  try {
    THive hive = LoadHive();
    if (const TRegKey* found = hive.FindKey(key))
      key_ = *found;
    else if (hive.KeyExists(key))
      key_ = TRegKey{std::string(TrimPath(key)), {}};
    else
      return false;
  } catch (const Exception&) {
    return false;
  }
  open_ = true;
  path_ = key_.Path;
  return true;
}

void TRegistry::CloseKey() {
  open_ = writable_ = false;
  path_.clear();
  key_ = TRegKey();
}

bool TRegistry::KeyExists(const std::string& key) {
  try {
    return LoadHive().KeyExists(key);
  } catch (const Exception&) {
    return false;
  }
}

bool TRegistry::ValueExists(const std::string& name) const {
  return open_ && key_.Find(name) != nullptr;
}

TRegDataType TRegistry::GetDataType(const std::string& name) const {
  const TRegValue* v = open_ ? key_.Find(name) : nullptr;
  return v ? v->Type : TRegDataType::rdUnknown;
}

const TRegValue& TRegistry::Value(const std::string& name, TRegDataType type) const {
  const TRegValue* v = open_ ? key_.Find(name) : nullptr;
  if (!v || v->Type != type) throw ERegistryException("Invalid data type for '" + name + "'");
  return *v;
}

std::string TRegistry::ReadString(const std::string& name) const {
  if (!ValueExists(name)) return std::string();
  const std::string& data = Value(name, TRegDataType::rdString).Data;
  return data.substr(0, data.find('\0'));
}

int32_t TRegistry::ReadInteger(const std::string& name) const {
  return int32_t(Value(name, TRegDataType::rdInteger).Dword);
}

std::string TRegistry::ReadBinaryData(const std::string& name) const {
  return Value(name, TRegDataType::rdBinary).Data;
}

void TRegistry::Store(TRegValue value) {
  if (!open_ || !writable_)
    throw ERegistryException("Failed to set data for '" + value.Name +
                             "': no key is open for writing");
  std::string file = HivePath(RootKey);
  // Read the hive again under the lock so that values stored meanwhile by others are kept.
  THiveLock lock(file);
  THive hive = LoadHive();
  hive.CreateKey(path_).Set(value);
  hive.Save(file);
  key_.Set(std::move(value));
}

void TRegistry::WriteString(const std::string& name, const std::string& value) {
  Store(TRegValue{name, TRegDataType::rdString, value, 0});
}

void TRegistry::WriteInteger(const std::string& name, int32_t value) {
  Store(TRegValue{name, TRegDataType::rdInteger, {}, uint32_t(value)});
}

void TRegistry::WriteBinaryData(const std::string& name, std::string_view data) {
  Store(TRegValue{name, TRegDataType::rdBinary, std::string(data), 0});
}

bool TRegistry::DeleteValue(const std::string& name) {
  if (!open_ || !writable_) return false;
  try {
    std::string file = HivePath(RootKey);
    THiveLock lock(file);
    THive hive = LoadHive();
    TRegKey* key = hive.FindKey(path_);
    if (!key || !key->Remove(name)) return false;
    hive.Save(file);
  } catch (const Exception&) {
    return false;
  }
  key_.Remove(name);
  return true;
}
