#pragma once
// Typed registry reads that fall back to a default: the default stands when the value is absent
// or cannot be read as that type.
#include <cstdint>
#include <string>

#include "Registry.h"

bool RegReadBoolDef(const TRegistry& reg, const std::string& name, bool def);
int32_t RegReadIntegerDef(const TRegistry& reg, const std::string& name, int32_t def);
// An empty name reads the key's default value.
std::string RegReadStringDef(const TRegistry& reg, const std::string& name, const std::string& def);
