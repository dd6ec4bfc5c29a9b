/*
 * Holds the connection to the question bank and its default transaction, set up in the constructor
 * and opened with the settings packet in DataModuleCreate. Errors go through DataModuleUi when its
 * callbacks are set. Otherwise they go to standard error and a flag, so the module works before
 * any window exists. Teardown frees the category store before closing, and the BeforeDisconnect
 * hook commits each active transaction on the connection.
 */
#include "DataModule.h"

#include <cstdio>
#include <exception>

#include "IBSQL.h"
#include "KVConfig.h"
#include "KVConfigPacket.h"

namespace {
// Set only by the fallback Terminate and read through DataModuleTerminateRequested.
bool terminateRequested = false;
}

TDataModuleUi DataModuleUi;
TdmDataModule* dmDataModule = nullptr;

bool DataModuleTerminateRequested() {
  return terminateRequested;
}

namespace {

void ShowError(const std::string& message) {
  if (DataModuleUi.ShowError) {
    DataModuleUi.ShowError(message);
  } else {
    std::fprintf(stderr, "%s\n", message.c_str());
  }
}

void Terminate() {
  if (DataModuleUi.Terminate) {
    DataModuleUi.Terminate();
  } else {
    terminateRequested = true;
  }
}

}  // namespace

TdmDataModule::TdmDataModule() {
  // These Params stay only when the settings packet is invalid; otherwise DataModuleCreate
  // replaces them.
  ibdCourse.Params.Add("lc_ctype=WIN1252");
  ibdCourse.LoginPrompt = false;
  ibdCourse.SQLDialect = 3;
  ibdCourse.DefaultTransaction = &ibDefTrans;
  ibdCourse.BeforeDisconnect = [this](TIBDatabase& db) { ibdCourseBeforeDisconnect(db); };
  ibDefTrans.SetDefaultDatabase(&ibdCourse);
  ibDefTrans.DefaultAction = taCommitRetaining;
  DataModuleCreate();
}

void TdmDataModule::DataModuleCreate() {
  Connected = false;
  Languages.clear();
  // Created before the settings are read, so GetCategories returns a store even when connecting
  // fails.
  Categories = std::make_unique<TIBCategories>(&ibdCourse, &ibDefTrans);
  TKVConfigPacket packet;
  // The packet text from the registry comes first; the file in the install folder is read only
  // when that text does not parse.
  if (!packet.Parse(ConfigText) && !packet.LoadFromFile(InstallFolder + "KVZConfig.cfg")) {
    ShowError("Invalid database connection settings.\nPlease run the Client Setup again.");
    Terminate();
    // Connected stays false.
    return;
  }
  ibdCourse.DatabaseName = packet.GetDatabasePath();
  // Cleared so the earlier lc_ctype entry does not appear twice.
  ibdCourse.Params.Clear();
  ibdCourse.Params.Add("user_name=Zephlin_Staff");
  ibdCourse.Params.Add("password=" + packet.StaffPass);
  ibdCourse.Params.Add("sql_role_name=STAFFROLE");
  ibdCourse.Params.Add("lc_ctype=WIN1252");
  // A server that is down or paused fails the login instead of freezing the program.
  ibdCourse.Params.Add("connect_timeout=" + std::to_string(kConnectTimeoutSeconds));
  try {
    ibdCourse.Open();
    Connected = true;
  } catch (const EIBError& e) {
    // The engine's own words for a bank another program holds mean nothing to a teacher.
    ShowError(std::string("Unable to connect to the database.\n") +
              (e.IBErrorCode() == ibeDatabaseInUse ? kBankInUseMessage + std::string("\n") : "") +
              e.what());
    Terminate();
  } catch (const std::exception& e) {
    ShowError(std::string("Unable to connect to the database.\n") + e.what());
    Terminate();
  }
}

TdmDataModule::~TdmDataModule() {
  // The store holds pointers to ibdCourse and ibDefTrans, so it is freed before the connection
  // closes.
  Categories.reset();
  Languages.clear();
  try {
    // A failure here is only written to standard error, because a destructor must not throw.
    ibdCourse.Close();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Closing the database: %s\n", e.what());
  }
  // The connection outlives this body (members go after it): it must not call back into a
  // module that is half gone.
  ibdCourse.BeforeDisconnect = nullptr;
  if (dmDataModule == this) dmDataModule = nullptr;
}

void TdmDataModule::ibdCourseBeforeDisconnect(TIBDatabase& database) {
  // Every transaction gets its commit even when one fails; the first failure is raised after.
  std::exception_ptr first;
  for (int i = 0; i < database.TransactionCount(); ++i) {
    TIBTransaction* transaction = database.Transactions(i);
    try {
      if (transaction->Active()) transaction->Commit();
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

void TdmDataModule::LoadLanguages(bool loadCategories) {
  TIBSQL q(&ibdCourse, &ibDefTrans);
  // A transaction the caller already started is reused, and it is still committed at the end.
  if (!ibDefTrans.Active()) ibDefTrans.StartTransaction();
  if (loadCategories) Categories->LoadAll(1);
  q.SQL.Add("SELECT \"LanguageName\", \"LanguageNumber\" FROM Languages");
  q.SQL.Add("ORDER BY \"LanguageNumber\"");
  q.ExecQuery();
  Languages.clear();
  while (!q.Eof()) {
    Languages.push_back(
        {q.FieldByName("LanguageName").AsString(), q.FieldByName("LanguageNumber").AsInteger()});
    q.Next();
  }
  q.Close();
  // The commit runs only on the normal path; an exception from ExecQuery leaves the transaction as
  // it is.
  if (ibDefTrans.Active()) ibDefTrans.Commit();
}

int TdmDataModule::GetDatabaseVersion() {
  int version = 0;
  {
    TIBSQL q(&ibdCourse, &ibDefTrans);
    q.SQL.Add("SELECT \"Version\" FROM Options");
    try {
      if (!ibDefTrans.Active()) ibDefTrans.StartTransaction();
      q.ExecQuery();
      version = q.Eof() ? 0 : q.Fields(0).AsInteger();
    } catch (const std::exception&) {
      // Any failure of the query reads as version 0, the same as an empty Options table.
      version = 0;
    }
  }
  try {
    // A failing commit is ignored, so the version already read is still returned.
    if (ibDefTrans.Active()) ibDefTrans.Commit();
  } catch (const std::exception&) {
  }
  return version;
}
