#pragma once
// Run-time binding of the Firebird client library: it is loaded by name on first need, from the
// install folder that the registry names (its bin/ before its root), else through the system's
// library search, and every entry point the components use is bound by name.
#include <cstddef>
#include <functional>
#include <string>

// File name of the client library; the program keeps the default.
extern std::string ClientLibraryName;
// Key under HKEY_LOCAL_MACHINE and value name that give the install root (empty value name: the
// key's default value).
extern std::string ClientRegistryKey;
extern std::string ClientRegistryValue;

// Reads the install root from the registry: (key, value name) -> the root, or empty when the key
// or value is missing. The data layer installs the registry-backed reader; tests install their own.
using TClientRootReader = std::function<std::string(const std::string&, const std::string&)>;
void SetClientRootReader(TClientRootReader reader);

// The folder to load the library from, with a trailing slash: root/bin/ when the library is
// there, else root/ when it is there, else empty (the system's search applies).
std::string GetClientRootDir();
// Sets FIREBIRD to the folder part of path (up to and including its last slash).
void SetFirebirdEnvironment(const std::string& path);

// Loads and binds. A library that lacks a required entry point is unloaded again and the
// failure raised (EIBClientError, code 2); the next attempt starts afresh.
void LoadClientLibrary();
// Loads unless loaded; true when a library is bound.
bool TryClientLoad();
// TryClientLoad, raising EIBClientError code 1 "Firebird client library not found." when false.
void CheckClientLoaded();
// 6 when the library has isc_rollback_retaining, else 5.
int GetClientVersion();
// Unloads the library; the next use loads it again.
void FreeClientLibrary();
bool IsClientLoaded();

// Byte length of an XSQLDA descriptor with n variables, from this build's real layout.
size_t XSQLDALength(int n);
