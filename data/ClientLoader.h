#pragma once
// Wires the client-library loader (platform/db) to the program's registry key: the install
// folder is the key's default value under HKEY_LOCAL_MACHINE.
#include <string>

// The install root read from HKEY_LOCAL_MACHINE key/value (empty value name: the default value);
// empty when the key or value is missing or unreadable.
std::string RegistryClientRoot(const std::string& key, const std::string& value);
// Makes the loader look in the install folder named by the settings key (its bin/ first) before
// the system's library search; the main block calls it before LoadClientLibrary.
void ConfigureClientLoader();
