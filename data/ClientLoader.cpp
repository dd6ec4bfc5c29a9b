/*
 * Points the client-library loader at the install folder named in the settings key's default
 * value. Any failure to read it gives an empty root instead of an exception.
 */
#include "ClientLoader.h"

#include "ClientLibrary.h"
#include "KVConfig.h"
#include "RegTools.h"
#include "Registry.h"

std::string RegistryClientRoot(const std::string& key, const std::string& value) {
  try {
    TRegistry reg(HKEY_LOCAL_MACHINE);
    if (!reg.OpenKeyReadOnly(key)) return {};
    return RegReadStringDef(reg, value, "");
  } catch (...) {
    return {};
  }
}

void ConfigureClientLoader() {
  ClientRegistryKey = kSettingsKey;
  ClientRegistryValue = "";
  SetClientRootReader(&RegistryClientRoot);
}
