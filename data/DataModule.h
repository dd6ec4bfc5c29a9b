#pragma once
// The data module: the program's one connection to the question bank (ibdCourse), its default
// transaction (ibDefTrans), the language list and the program-wide category store.
#include <functional>
#include <memory>
#include <string>

#include "CatUtils_ib.h"
#include "IBDatabase.h"
#include "StringObjectList.h"

// How the data module reports what the user must see; the client sets both (message box,
// application terminate). By default the text goes to standard error and a flag is set.
struct TDataModuleUi {
  std::function<void(const std::string& message)> ShowError;
  std::function<void()> Terminate;
};
extern TDataModuleUi DataModuleUi;
// True once the data module asked the application to terminate (default Terminate only).
bool DataModuleTerminateRequested();

// How long a login waits for a server that takes the connection but does not answer.
constexpr int kConnectTimeoutSeconds = 10;
// Said when the question bank is open in another copy of the program (or another program) on
// this computer: the embedded engine lets one program at a time use the bank's file.
constexpr char kBankInUseMessage[] =
    "The question bank is open in another program on this computer. Close the other copy of "
    "Zephlin Print (it may be another user's) and try again.";

class TdmDataModule {
 public:
  // Reads the settings packet (registry value, else the settings file) and connects; failures
  // are shown through DataModuleUi and leave the module unconnected.
  TdmDataModule();
  // Frees the category store and languages, then closes the connection, committing every
  // transaction still active on it first.
  virtual ~TdmDataModule();
  TdmDataModule(const TdmDataModule&) = delete;
  TdmDataModule& operator=(const TdmDataModule&) = delete;

  TIBDatabase ibdCourse;
  TIBTransaction ibDefTrans;

  bool IsConnected() const { return Connected; }
  // Refills the language list (ascending LanguageNumber); with loadCategories, the whole
  // category store is loaded for language 1 first.
  void LoadLanguages(bool loadCategories);
  TIBCategories* GetCategories() { return Categories.get(); }
  // The number in Options."Version"; 0 when it cannot be read.
  int GetDatabaseVersion();
  // LanguageName with LanguageNumber.
  const TStringObjectList& GetLanguages() const { return Languages; }

  void ibdCourseBeforeDisconnect(TIBDatabase& database);

 private:
  void DataModuleCreate();

  bool Connected = false;
  std::unique_ptr<TIBCategories> Categories;
  TStringObjectList Languages;
};

// The program's data module; set by the main block.
extern TdmDataModule* dmDataModule;
