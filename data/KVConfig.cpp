/*
 * Reads the program's settings key under HKEY_LOCAL_MACHINE into process-wide globals, and
 * resolves folder settings against the install folder read there.
 */
#include "KVConfig.h"

#include "RegTools.h"
#include "SharedUtils.h"

std::string InstallFolder;
std::string ConfigText;
bool ShowQuestionIDsEnabled = false;

bool LoadRegistrySettings() {
  // Reset before any read, so it is false on every failing path.
  ShowQuestionIDsEnabled = false;
  try {
    TRegistry reg(HKEY_LOCAL_MACHINE);
    if (!reg.OpenKeyReadOnly(kSettingsKey)) return false;
    std::string folder = RegReadStringDef(reg, "", "");
    if (folder.empty() || !IsDirectory(folder)) return false;
    // Stored with a trailing delimiter, so file names such as KVZConfig.cfg can be appended
    // directly.
    InstallFolder = IncludeTrailingPathDelimiter(folder);
    ConfigText = RegReadStringDef(reg, "Config", "");
    return true;
  } catch (...) {
    return false;
  }
}

std::string ReadFolderSetting(const std::string& valueName, const std::string& defaultSubfolder,
                              bool addDelimiter) {
  std::string value;
  TRegistry reg(HKEY_LOCAL_MACHINE);
  if (reg.OpenKeyReadOnly(kSettingsKey)) value = RegReadStringDef(reg, valueName, "");
  // Falls back on InstallFolder, so LoadRegistrySettings needs to have run first.
  if (value.empty()) value = InstallFolder + defaultSubfolder;
  return addDelimiter ? IncludeTrailingPathDelimiter(value) : value;
}
