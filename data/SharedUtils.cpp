/*
 * Small path, text and value helpers. GetSpecialFolderPath resolves the documents folder from the
 * user-dirs file and falls back to a Documents folder under the home folder.
 */
#include "SharedUtils.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "Streams.h"

bool SameGUID(const TGUID& a, const TGUID& b) {
  return GUIDToBytes(a) == GUIDToBytes(b);  // all 16 bytes
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string IncludeTrailingPathDelimiter(const std::string& path) {
  if (path.empty() || path.back() == '/') return path;
  return path + "/";
}

void CopyStreamRewind(TStream& source, TStream& dest) {
  dest.CopyFrom(source, 0);
  source.SetPosition(0);
  dest.SetPosition(0);
}

namespace {

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  // An empty HOME counts as unset; the password entry comes next, and "/" is the last resort.
  if (home && *home) return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

// XDG_DOCUMENTS_DIR from the user-dirs file: "$HOME/..." or an absolute path, in double quotes.
std::string UserDirsDocuments(const std::string& home) {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored, as is an unset one.
  std::string config = xdg && *xdg == '/' ? std::string(xdg) : home + "/.config";
  std::string text;
  try {
    text = ReadFileBytes(config + "/user-dirs.dirs");
  } catch (const Exception&) {
    return std::string();
  }
  std::string found;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    start = end + 1;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    constexpr std::string_view kKey = "XDG_DOCUMENTS_DIR=";
    if (line.substr(0, kKey.size()) != kKey) continue;
    line.remove_prefix(kKey.size());
    if (line.empty() || line.front() != '"') continue;
    std::string value;
    bool closed = false;
    for (size_t i = 1; i < line.size(); ++i) {
      // A backslash takes the next character as it is, so \" does not close the value; a backslash
      // as the last character is kept as written.
      if (line[i] == '\\' && i + 1 < line.size()) {
        value += line[++i];
      } else if (line[i] == '"') {
        closed = true;
        break;
      } else {
        value += line[i];
      }
    }
    if (!closed) continue;
    // "$HOME" must stand alone or be followed by "/", so "$HOMEX/a" is refused. For example, with
    // home "/home/u", "$HOME/Docs/" becomes "/home/u/Docs" once the trailing slashes are trimmed.
    if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/'))
      value = home + value.substr(5);
    else if (value.empty() || value.front() != '/')
      continue;  // only $HOME-relative and absolute paths are valid
    while (value.size() > 1 && value.back() == '/') value.pop_back();
    found = value;  // the last valid line wins, as the shell would have it
  }
  return found;
}

}  // namespace

std::string GetSpecialFolderPath(int folder) {
  if (folder == CSIDL_PROFILE) return HomeFolder();
  if (folder != CSIDL_PERSONAL) return std::string();
  std::string home = HomeFolder();
  std::string documents = UserDirsDocuments(home);
  if (!documents.empty()) return documents;
  // A home of "/" gives "/Documents" rather than "//Documents".
  return (home == "/" ? std::string() : home) + "/Documents";
}

std::string StripFileNameChars(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (!std::strchr("\"*/:<>?\\|", c) || c == '\0') out += c;
  return out;
}

std::string ReplaceLineBreaks(std::string_view text, std::string_view replacement) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out += text[i];
      continue;
    }
    // CR LF counts as one break: the LF is skipped here.
    if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    // A break that ends the text gets no replacement. For example, "a\r\nb\r" becomes "a", the
    // replacement, then "b".
    if (i + 1 < text.size()) out += replacement;
  }
  return out;
}

uint32_t SwapRedBlue(uint32_t v) {
  // For example, 0x00112233 becomes 0x00332211: the upper byte and the second byte stay in place.
  return (v & 0xFF00FF00u) | ((v & 0xFFu) << 16) | ((v >> 16) & 0xFFu);
}

std::string IndexToLetter(int index) {
  if (index < 0) return std::string();
  std::string out;
  // Kept in 64 bits, so INT_MAX + 1 cannot overflow.
  int64_t n = int64_t(index) + 1;
  while (n > 0) {
    --n;
    // Letters are counted from 1 (bijective base 26), so n is decremented first. For example,
    // index 27 gives n = 28, then 27 % 26 = 1 gives "B", then n = 1 gives "A", so the result is
    // "AB".
    out.insert(out.begin(), char('A' + n % 26));
    n /= 26;
  }
  return out;
}
