/*
 * Each reader returns the default when the value is absent, and also when the read throws: catch
 * (...) means no exception from the registry ever leaves these functions.
 */
#include "RegTools.h"

bool RegReadBoolDef(const TRegistry& reg, const std::string& name, bool def) {
  try {
    return reg.ValueExists(name) ? reg.ReadBool(name) : def;
  } catch (...) {
    return def;
  }
}

int32_t RegReadIntegerDef(const TRegistry& reg, const std::string& name, int32_t def) {
  try {
    return reg.ValueExists(name) ? reg.ReadInteger(name) : def;
  } catch (...) {
    return def;
  }
}

std::string RegReadStringDef(const TRegistry& reg, const std::string& name,
                             const std::string& def) {
  try {
    return reg.ValueExists(name) ? reg.ReadString(name) : def;
  } catch (...) {
    return def;
  }
}
