#pragma once
// The program's own start-up host: the real checks, settings, client library and data module.
#include <functional>
#include <memory>

#include "KVZPrint.h"
#include "SystemChecks.h"

class TdmDataModule;
class TIBStaffData;
class TCategoryLists;
class TProgramPrintSteps;

class TProgramHost : public TStartupHost {
 public:
  TProgramHost();
  ~TProgramHost() override;

  bool CheckScreenResolution() override;
  void CheckClientLoaded() override;
  bool LoadRegistrySettings() override;
  void RegisterPreviewClass() override;
  bool CheckSystemRequirements(std::string& message) override;
  bool CreateDataModule() override;
  int GetDatabaseVersion() override;
  void LoadLanguages() override;
  void FreeDataModule() override;

  TdmDataModule* DataModule() const { return dataModule_.get(); }
  // Runs once the connection is open.
  std::function<void()> AfterConnect;
  // Ends the session at once without saving: every open transaction rolled back, then the
  // connection closed. The windows stay; the caller ends the process.
  void RollBackAndDisconnect();

 private:
  std::unique_ptr<TSystemInfo> system_;
  std::unique_ptr<TdmDataModule> dataModule_;
  std::unique_ptr<TCategoryLists> categories_;
  std::unique_ptr<TIBStaffData> staffData_;
  std::unique_ptr<TProgramPrintSteps> printSteps_;
};
