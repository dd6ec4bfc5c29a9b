#pragma once
// Small operations shared across the program: text clean-up for file names and list cells, a
// letter for an index, the documents folder, GUID comparison, a directory test, a stream copy
// and a colour byte swap.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "Guid.h"
#include "Streams.h"

// Shell folder numbers GetSpecialFolderPath knows.
constexpr int CSIDL_PERSONAL = 5;    // the user's documents folder
constexpr int CSIDL_PROFILE = 0x28;  // the user's home folder

bool SameGUID(const TGUID& a, const TGUID& b);
// True when the path names an existing directory (symbolic links followed).
bool IsDirectory(const std::string& path);
// The path with a trailing "/" added when missing (an empty path stays empty).
std::string IncludeTrailingPathDelimiter(const std::string& path);
// Copies the whole source, from its start, into dest at dest's position; then both streams
// stand at position 0.
void CopyStreamRewind(TStream& source, TStream& dest);
// The path of a shell folder, or empty when the number is unknown. The documents folder is
// XDG_DOCUMENTS_DIR of the user-dirs file ($XDG_CONFIG_HOME/user-dirs.dirs), else ~/Documents.
std::string GetSpecialFolderPath(int folder);
// The text without the characters a file name cannot hold: " * / : < > ? \ |
std::string StripFileNameChars(std::string_view text);
// Each line break (CR, or CR LF) becomes the replacement, except a break at the very end, which
// is only removed. A line feed without a carriage return is kept. One pass: a replacement may
// itself hold line breaks.
std::string ReplaceLineBreaks(std::string_view text, std::string_view replacement);
// Exchanges the lowest and the third-lowest byte (red and blue of a colour value).
uint32_t SwapRedBlue(uint32_t value);
// "A" for 0 up to "Z" for 25, then "AA", "AB" ... as spreadsheet columns; empty when negative.
std::string IndexToLetter(int index);
