#pragma once
// The program's start-up: checks, settings, splash, main window, database, languages; then the
// message loop. Every failing step ends the program before the next one runs.
#include <memory>
#include <string>

class QApplication;
class TfrmImages;
class TfrmMainKVZForm;

// The steps of start-up that reach outside the windows: the program's own host does the real
// work; tests put their own in front of the parts they cannot make fail for real.
class TStartupHost {
 public:
  virtual ~TStartupHost() = default;
  virtual bool CheckScreenResolution() = 0;
  // Loads the database client library; throws with the loader's message when it cannot.
  virtual void CheckClientLoaded() = 0;
  virtual bool LoadRegistrySettings() = 0;
  virtual void RegisterPreviewClass() = 0;
  virtual bool CheckSystemRequirements(std::string& message) = 0;
  // Creates the data module and connects; false when not connected (the module has told the
  // user why).
  virtual bool CreateDataModule() = 0;
  virtual int GetDatabaseVersion() = 0;
  // Loads the whole category store in language 1, then the language list.
  virtual void LoadLanguages() = 0;
  virtual void FreeDataModule() = 0;
};

// The database version this program reads.
constexpr int kRequiredDatabaseVersion = 262;

// Owns what start-up creates for the life of the program (the windows and, through the host,
// the data module).
class TKVZProgram {
 public:
  explicit TKVZProgram(TStartupHost& host);
  ~TKVZProgram();
  TKVZProgram(const TKVZProgram&) = delete;
  TKVZProgram& operator=(const TKVZProgram&) = delete;

  // Runs start-up. Returns 0 when every step passed (the main window is then shown), else the
  // non-zero exit status of the failure. With runMessageLoop the message loop runs until the
  // main window closes and its result is returned. Exceptions of the loading steps pass on.
  int Run(bool runMessageLoop);

  TfrmMainKVZForm* MainForm() const { return mainForm_.get(); }

 private:
  TStartupHost& host_;
  std::unique_ptr<TfrmImages> images_;
  std::unique_ptr<TfrmMainKVZForm> mainForm_;
  bool dataModule_ = false;
};

// Exit statuses of start-up failures.
enum TStartupFailure : int {
  sfScreen = 2,
  sfClientLibrary = 3,
  sfSettings = 4,
  sfSystem = 5,
  sfConnection = 6,
  sfDatabaseVersion = 7,
  sfException = 8,
};
