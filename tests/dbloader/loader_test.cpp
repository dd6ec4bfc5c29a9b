// The client-library loader against stand-in libraries built beside this test (fbstub.c):
// where it looks, what it sets, and what a library lacking entry points does. A process of its
// own, so that loading and unloading never touches the real client of the other tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "ClientLibrary.h"
#include "IBDatabase.h"
#include "IBError.h"

namespace fs = std::filesystem;

namespace {

const std::string kStubs = ZP_FBSTUB_DIR;

class Loader : public ::testing::Test {
 protected:
  void SetUp() override {
    FreeClientLibrary();
    savedName_ = ClientLibraryName;
    setenv("FIREBIRD", "/unchanged/", 1);
    dir_ = fs::temp_directory_path() / ("zp_loader_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    FreeClientLibrary();
    ClientLibraryName = savedName_;
    SetClientRootReader(nullptr);
    unsetenv("FIREBIRD");
    fs::remove_all(dir_);
  }
  // An install root whose registry value the reader answers.
  void UseRoot(const std::string& root) {
    SetClientRootReader([root](const std::string& key, const std::string& value) {
      EXPECT_EQ(key, ClientRegistryKey);
      EXPECT_EQ(value, ClientRegistryValue);
      return root;
    });
  }
  void Place(const std::string& stub, const fs::path& where) {
    fs::create_directories(where.parent_path());
    fs::copy_file(kStubs + "/" + stub, where, fs::copy_options::overwrite_existing);
  }
  std::string savedName_;
  fs::path dir_;
};

}  // namespace

TEST_F(Loader, MissingLibraryIsReportedWithCodeOne) {
  ClientLibraryName = "libzp_no_such_client.so.9";
  EXPECT_FALSE(TryClientLoad());
  try {
    CheckClientLoaded();
    FAIL();
  } catch (const EIBClientError& e) {
    EXPECT_EQ(e.ErrorCode(), 1);
    EXPECT_STREQ(e.what(), "Firebird client library not found.");
  }
  EXPECT_STREQ(getenv("FIREBIRD"), "/unchanged/");  // no install folder: left alone
}

TEST_F(Loader, LibraryLackingAnEntryPointIsUnloadedAndNotCounted) {
  ClientLibraryName = kStubs + "/libzp_fbstub_missing.so";
  for (int attempt = 0; attempt < 2; ++attempt) {  // every attempt starts afresh
    try {
      TryClientLoad();
      FAIL() << "a library without isc_dsql_fetch was accepted";
    } catch (const EIBClientError& e) {
      EXPECT_EQ(e.ErrorCode(), 2);
      EXPECT_NE(std::string(e.what()).find("isc_dsql_fetch"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(IsClientLoaded());
  }
  TIBDatabase db;  // and no component gets past the check
  EXPECT_THROW(db.Open(), EIBClientError);
}

TEST_F(Loader, VersionFiveClientGetsStandInsThatNameThemselves) {
  ClientLibraryName = kStubs + "/libzp_fbstub_v5.so";
  ASSERT_TRUE(TryClientLoad());
  EXPECT_EQ(GetClientVersion(), 5);
  TIBDatabase db;
  db.DatabaseName = "stub";
  db.Open();
  TIBTransaction tr(&db);
  tr.StartTransaction();
  EXPECT_NO_THROW(tr.CommitRetaining());  // present in version 5
  try {
    tr.RollbackRetaining();
    FAIL();
  } catch (const EIBClientError& e) {
    EXPECT_EQ(e.ErrorCode(), 3);
    EXPECT_STREQ(e.what(),
                 "isc_rollback_retaining is an InterBase 6 function. Please upgrade to "
                 "InterBase 6 to use this functonality");
  }
  tr.Commit();
  db.Close();
}

TEST_F(Loader, VersionSixClientHasRollbackRetaining) {
  ClientLibraryName = kStubs + "/libzp_fbstub_v6.so";
  ASSERT_TRUE(TryClientLoad());
  EXPECT_EQ(GetClientVersion(), 6);
}

TEST_F(Loader, InstallFolderBinBeforeRootAndFirebirdNamesIt) {
  ClientLibraryName = "libzp_client.so";
  struct Case {
    const char* name;
    bool inBin, inRoot;
    const char* expectedDir;  // relative to the root; nullptr: empty, system search
  };
  const Case cases[] = {
      {"both", true, true, "bin/"},
      {"root only", false, true, ""},
      {"neither", false, false, nullptr},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    FreeClientLibrary();
    setenv("FIREBIRD", "/unchanged/", 1);
    const fs::path root = dir_ / k.name;
    fs::create_directories(root);
    if (k.inBin) Place("libzp_fbstub_v6.so", root / "bin" / ClientLibraryName);
    if (k.inRoot) Place("libzp_fbstub_v5.so", root / ClientLibraryName);
    UseRoot(root.string());  // without a trailing slash: one is added
    const std::string expected = k.expectedDir ? root.string() + "/" + k.expectedDir : "";
    EXPECT_EQ(GetClientRootDir(), expected);
    EXPECT_EQ(TryClientLoad(), k.expectedDir != nullptr);
    EXPECT_STREQ(getenv("FIREBIRD"), k.expectedDir ? expected.c_str() : "/unchanged/");
    if (k.expectedDir) {
      EXPECT_EQ(GetClientVersion(), k.inBin ? 6 : 5);  // which file was loaded
    }
  }
}

TEST_F(Loader, EmptyRegistryValueUsesTheSystemSearch) {
  UseRoot("");
  EXPECT_EQ(GetClientRootDir(), "");
  SetClientRootReader([](const std::string&, const std::string&) -> std::string {
    throw std::runtime_error("registry unreadable");
  });
  EXPECT_EQ(GetClientRootDir(), "");
  ClientLibraryName = "libfbclient.so.2";  // the real client through the system search
  EXPECT_TRUE(TryClientLoad());
  EXPECT_STREQ(getenv("FIREBIRD"), "/unchanged/");
}

TEST(FirebirdEnvironment, FolderPartUpToTheLastSlash) {
  SetFirebirdEnvironment("/opt/zephlin/bin/libfbclient.so.2");
  EXPECT_STREQ(getenv("FIREBIRD"), "/opt/zephlin/bin/");
  unsetenv("FIREBIRD");
}
