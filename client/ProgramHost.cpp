#include "ProgramHost.h"

#include "ClientLibrary.h"
#include "ClientLoader.h"
#include "DataModule.h"
#include "Dialogs.h"
#include "ExerciseReportPreview.h"
#include "KVConfig.h"
#include "ProgramPrintSteps.h"
#include "QRCustPreview.h"
#include "StaffDataIB.h"
#include "ZephlinStaffSplash.h"

namespace {

// The grade and subject lists of the data module's category store.
class TDataModuleCategories : public TCategoryLists {
 public:
  explicit TDataModuleCategories(TdmDataModule& dm) : dm_(dm) {}
  std::vector<TNamedNumber> GradeList() override {
    std::vector<TNamedNumber> grades;
    for (const TStringObject& g : dm_.GetCategories()->GetGradeList())
      grades.push_back({g.Text, g.Object});
    return grades;
  }
  std::vector<TNamedNumber> Subjects(int32_t gradeNumber) override {
    TStringObjectList roots;
    dm_.GetCategories()->ListRootCategories(gradeNumber, &roots, 1);
    std::vector<TNamedNumber> subjects;
    for (const TStringObject& s : roots) subjects.push_back({s.Text, s.Object});
    return subjects;
  }

 private:
  TdmDataModule& dm_;
};

}  // namespace

TProgramHost::TProgramHost() : system_(MakeLinuxSystemInfo()) {
  // The data module's messages are error dialogs; start-up itself ends the program when the
  // module is not connected, so there is nothing more to terminate.
  DataModuleUi.ShowError = [](const std::string& message) {
    HideSplashForMessage();
    Dialogs::MessageDlg(QString::fromStdString(message), TMsgDlgType::mtError, mbOK);
  };
  DataModuleUi.Terminate = [] {};
}

TProgramHost::~TProgramHost() {
  FreeDataModule();
  DataModuleUi = {};
}

bool TProgramHost::CheckScreenResolution() {
  return ::CheckScreenResolution();
}

void TProgramHost::CheckClientLoaded() {
  // The library keeps its platform name; its folder comes from the settings key.
  ConfigureClientLoader();
  ::CheckClientLoaded();
}

bool TProgramHost::LoadRegistrySettings() {
  return ::LoadRegistrySettings();
}

void TProgramHost::RegisterPreviewClass() {
  RegisterKVPreview();
}

bool TProgramHost::CheckSystemRequirements(std::string& message) {
  return ::CheckSystemRequirements(*system_, message);
}

bool TProgramHost::CreateDataModule() {
  dataModule_ = std::make_unique<TdmDataModule>();
  dmDataModule = dataModule_.get();
  if (!dataModule_->IsConnected()) return false;
  categories_ = std::make_unique<TDataModuleCategories>(*dataModule_);
  staffData_ =
      std::make_unique<TIBStaffData>(dataModule_->ibdCourse, dataModule_->ibDefTrans, *categories_);
  SetStaffData(staffData_.get());
  printSteps_ =
      std::make_unique<TProgramPrintSteps>(dataModule_->ibdCourse, &dataModule_->GetLanguages());
  SetPrintSteps(printSteps_.get());
  SetExercisePreview(&ExerciseReportPreview());
  if (AfterConnect) AfterConnect();
  return true;
}

void TProgramHost::RollBackAndDisconnect() {
  if (!dataModule_) return;
  TIBDatabase& db = dataModule_->ibdCourse;
  try {
    for (int i = 0; i < db.TransactionCount(); ++i)
      if (TIBTransaction* t = db.Transactions(i); t && t->Active()) t->Rollback();
  } catch (const std::exception&) {
    // Closing the connection rolls back whatever is left.
  }
  // The usual close commits first; nothing of an interrupted session is kept.
  db.BeforeDisconnect = nullptr;
  try {
    db.Close();
  } catch (const std::exception&) {
    // The process ends next, which the engine sees as a lost client.
  }
}

int TProgramHost::GetDatabaseVersion() {
  return dataModule_->GetDatabaseVersion();
}

void TProgramHost::LoadLanguages() {
  dataModule_->LoadLanguages(true);
}

void TProgramHost::FreeDataModule() {
  if (&ExercisePreview() == &ExerciseReportPreview()) SetExercisePreview(nullptr);
  if (&PrintSteps() == printSteps_.get()) SetPrintSteps(nullptr);
  printSteps_.reset();
  if (StaffData() == staffData_.get()) SetStaffData(nullptr);
  staffData_.reset();
  categories_.reset();
  if (dmDataModule == dataModule_.get()) dmDataModule = nullptr;
  dataModule_.reset();
}
