/*
 * Keeps one process-wide client state (the dlopen handle, the table of bound entry points and the
 * version) and fills it on first need. FbApi and GetClientVersion go through CheckClientLoaded,
 * which calls LoadClientLibrary: it asks the installed root reader for a folder, opens the library
 * there or by bare name, and binds every entry point into a local table that replaces the state
 * only once binding has succeeded. FreeClientLibrary clears all three, so the next use loads
 * again.
 */
#include "ClientLibrary.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>

#include "IBError.h"
#include "private/FbApi.h"

// Read at each load, so a change applies to the next one.
std::string ClientLibraryName = "libfbclient.so.2";
std::string ClientRegistryKey = "SOFTWARE\\Firebird Project\\Firebird Server\\Instances";
std::string ClientRegistryValue = "DefaultInstance";

namespace {

struct TDlCloser {
  void operator()(void* handle) const { dlclose(handle); }
};
using TLibraryHandle = std::unique_ptr<void, TDlCloser>;

struct TClientState {
  // A non-null library is the loaded flag every check tests; api and version are set together with
  // it.
  TLibraryHandle library;
  TFbApi api;
  int version = 0;
  TClientRootReader rootReader;
};

// Never destroyed: unloading the client while the process exits races its own threads.
TClientState& State() {
  static TClientState* state = new TClientState;
  return *state;
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Stand-ins for the version-6 entry points of a version-5 client: each raises with its own name.
template <const char* Name, typename F>
struct TVersion6StandIn;
// The partial specialization unpacks the pointer type, so Call has the slot's exact signature and
// can be stored in it.
template <const char* Name, typename R, typename... A>
struct TVersion6StandIn<Name, R (*)(A...)> {
  static R Call(A...) {
    throw EIBClientError(ibxeVersion6,
                         std::string(Name) +
                             " is an InterBase 6 function. Please upgrade to InterBase 6 to use "
                             "this functonality");
  }
};

// Each name gets a constexpr char array, which can serve as the Name template argument.
#define ZP_FB_NAME(name) constexpr char k_##name[] = #name;
ZP_FB_NAME(isc_rollback_retaining)
ZP_FB_V6(ZP_FB_NAME)
#undef ZP_FB_NAME

template <typename F>
bool Bind(void* library, const char* name, F& slot) {
  void* p = dlsym(library, name);
  // A missing symbol leaves the slot null.
  slot = reinterpret_cast<F>(p);
  return p != nullptr;
}

void BindAll(void* library, TFbApi& api, int& version) {
  auto require = [&](const char* name, auto& slot) {
    if (!Bind(library, name, slot))
      throw EIBClientError(ibxeEntryPoint, "Firebird client library " + ClientLibraryName +
                                               ": entry point \"" + name + "\" not found.");
  };
#define ZP_FB_REQUIRE(name) require(#name, api.name);
  // ZP_FB_REQUIRED applies require to each required name; the first one missing throws.
  ZP_FB_REQUIRED(ZP_FB_REQUIRE)
  if (Bind(library, "isc_rollback_retaining", api.isc_rollback_retaining)) {
    version = 6;
    ZP_FB_V6(ZP_FB_REQUIRE)
  } else {
    version = 5;
    api.isc_rollback_retaining =
        &TVersion6StandIn<k_isc_rollback_retaining, decltype(api.isc_rollback_retaining)>::Call;
#define ZP_FB_STANDIN(name) api.name = &TVersion6StandIn<k_##name, decltype(api.name)>::Call;
    ZP_FB_V6(ZP_FB_STANDIN)
#undef ZP_FB_STANDIN
  }
#undef ZP_FB_REQUIRE
  // These two may stay null; users such as the watchdog check fb_cancel_operation before calling
  // it.
  Bind(library, "fb_interpret", api.fb_interpret);
  Bind(library, "fb_cancel_operation", api.fb_cancel_operation);
}

}  // namespace

void SetClientRootReader(TClientRootReader reader) {
  State().rootReader = std::move(reader);
}

std::string GetClientRootDir() {
  auto& state = State();
  // Without an installed reader the result is empty, leaving the system's library search.
  if (!state.rootReader) return {};
  std::string root;
  try {
    root = state.rootReader(ClientRegistryKey, ClientRegistryValue);
  } catch (...) {
    return {};  // an unreadable key is no error: the system's search applies
  }
  if (root.empty()) return {};
  // A root of "/opt/fb" becomes "/opt/fb/"; then "/opt/fb/bin/" plus the library name is tried
  // before "/opt/fb/" plus it.
  if (root.back() != '/') root += '/';
  if (IsRegularFile(root + "bin/" + ClientLibraryName)) return root + "bin/";
  if (IsRegularFile(root + ClientLibraryName)) return root;
  return {};
}

void SetFirebirdEnvironment(const std::string& path) {
  const auto slash = path.find_last_of('/');
  // A path without a slash leaves FIREBIRD untouched; "/opt/fb/bin/lib.so" sets it to
  // "/opt/fb/bin/".
  if (slash == std::string::npos) return;
  ::setenv("FIREBIRD", path.substr(0, slash + 1).c_str(), 1);
}

void LoadClientLibrary() {
  auto& state = State();
  const std::string root = GetClientRootDir();
  // FIREBIRD only names a folder we actually load from; a bare name leaves it alone.
  std::string path = root + ClientLibraryName;
  if (!root.empty() && IsRegularFile(path)) SetFirebirdEnvironment(path);
  // With an empty root the path is the bare name and dlopen searches the system paths; RTLD_NOW
  // resolves every symbol at load time.
  TLibraryHandle library(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
  // A missing library is not raised here; CheckClientLoaded does that.
  if (!library) return;
  TFbApi api;
  int version = 0;
  BindAll(library.get(), api, version);  // raises; the handle is released on the way out
  state.api = api;
  state.version = version;
  state.library = std::move(library);
}

bool TryClientLoad() {
  if (!State().library) LoadClientLibrary();
  return State().library != nullptr;
}

bool IsClientLoaded() {
  return State().library != nullptr;
}

void CheckClientLoaded() {
  if (!TryClientLoad())
    throw EIBClientError(ibxeClientNotLoaded, "Firebird client library not found.");
}

int GetClientVersion() {
  CheckClientLoaded();
  return State().version;
}

void FreeClientLibrary() {
  auto& state = State();
  // The table is cleared before the library is closed, so no slot is left pointing into an
  // unloaded library.
  state.api = TFbApi{};
  state.version = 0;
  state.library.reset();
}

size_t XSQLDALength(int n) {
  // An n below 1 counts as 1, so 0 or a negative count still gives a one-variable length.
  return XSQLDA_LENGTH(n < 1 ? 1 : n);
}

const TFbApi& FbApi() {
  CheckClientLoaded();
  return State().api;
}
