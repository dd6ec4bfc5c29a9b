#pragma once
// The program's settings from the registry: the install folder and the settings packet text,
// under HKEY_LOCAL_MACHINE "SOFTWARE\Venquill\KVZephlin".
#include <string>

inline const std::string kSettingsKey = "SOFTWARE\\Venquill\\KVZephlin";
// The media package that holds question pictures and text passages.
inline const std::string ResourcePoolTable = "RESOURCEPOOL";

// Set by LoadRegistrySettings.
extern std::string InstallFolder;  // the key's default value, with a trailing path delimiter
extern std::string ConfigText;     // the value "Config", empty when absent
extern bool ShowQuestionIDsEnabled;

// Reads the settings key; false when it cannot be opened or its default value does not name an
// existing folder. Never throws.
bool LoadRegistrySettings();

// The string value of the settings key, or InstallFolder + defaultSubfolder when it is empty or
// absent; with addDelimiter, a trailing path delimiter is added when missing.
std::string ReadFolderSetting(const std::string& valueName, const std::string& defaultSubfolder,
                              bool addDelimiter);
