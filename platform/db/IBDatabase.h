#pragma once
// Connection and transaction components over the Firebird client API. Handles stay inside the
// sources; these classes only hold a pointer to their private state.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "IBError.h"

class TIBDatabase;
class TIBTransaction;
class TIBSQL;

// A small ordered list of text lines (SQL text, connection and transaction parameters).
class TStringLines {
 public:
  void Clear() {
    lines_.clear();
    Changed();
  }
  void Add(std::string line) {
    lines_.push_back(std::move(line));
    Changed();
  }
  int Count() const { return int(lines_.size()); }
  const std::string& operator[](int i) const { return lines_.at(size_t(i)); }
  // The lines joined by line breaks.
  std::string Text() const;
  void SetText(const std::string& text);  // splits at line breaks
  // The value of the first "name=value" line whose name matches without regard to case.
  std::string Value(const std::string& name) const;
  std::function<void()> OnChange;

 private:
  void Changed() {
    if (OnChange) OnChange();
  }
  std::vector<std::string> lines_;
};

enum TTransactionAction { taRollback, taCommit, taRollbackRetaining, taCommitRetaining };

class TIBDatabase {
 public:
  TIBDatabase();
  ~TIBDatabase();  // closes; active transactions are ended first (see Close)
  TIBDatabase(const TIBDatabase&) = delete;
  TIBDatabase& operator=(const TIBDatabase&) = delete;

  // The file (embedded engine), "host:file" or "host/port:file".
  std::string DatabaseName;
  // "name=value" lines turned into the connection's parameter block: user_name, password,
  // sql_role_name, lc_ctype, and the other isc_dpb_ names the client knows.
  TStringLines Params;
  bool LoginPrompt = false;  // there is no interactive login; kept for the callers that set it
  int SQLDialect = 3;
  TIBTransaction* DefaultTransaction = nullptr;
  // The longest a call on a connection to a server may wait for the server's answer; then the
  // connection is closed and the call fails with the lost-connection error.
  int CallTimeoutSeconds = 25;
  // Runs before the connection closes, while its transactions are still usable.
  std::function<void(TIBDatabase&)> BeforeDisconnect;

  // Attaches; raises EIBError with the server's message. On a server the whole attach, the
  // login handshake included, is bounded by connect_timeout (when Params give it, else by
  // CallTimeoutSeconds): a server that stops answering part-way fails it with the client's
  // network error.
  void Open();
  // BeforeDisconnect, then every transaction still active is rolled back, statements are
  // released and the connection detached.
  void Close();
  bool Connected() const;
  void SetConnected(bool value) { value ? Open() : Close(); }

  int TransactionCount() const;
  TIBTransaction* Transactions(int i) const;
  // The character set the connection was opened with (lc_ctype), "NONE" when none was given.
  std::string CharacterSet() const;

  struct Impl;
  Impl& impl() const { return *impl_; }

 private:
  friend class TIBTransaction;
  std::unique_ptr<Impl> impl_;
};

class TIBTransaction {
 public:
  TIBTransaction();
  explicit TIBTransaction(TIBDatabase* database);
  // An active transaction ends with its DefaultAction (the retaining forms as their hard forms).
  ~TIBTransaction();
  TIBTransaction(const TIBTransaction&) = delete;
  TIBTransaction& operator=(const TIBTransaction&) = delete;

  TIBDatabase* DefaultDatabase() const;
  void SetDefaultDatabase(TIBDatabase* database);
  TTransactionAction DefaultAction = taCommit;
  // Transaction parameters (isc_tpb_ names without the prefix, one a line). Empty: read committed
  // with record versions, write, no wait, so a long-lived window transaction sees new rows and
  // a lock conflict fails at once instead of freezing the window.
  TStringLines Params;

  bool Active() const;
  // true: start; false while active: roll back.
  void SetActive(bool value);
  void StartTransaction();
  void Commit();
  void CommitRetaining();
  void Rollback();
  void RollbackRetaining();  // raises EIBClientError code 3 on a version-5 client

  struct Impl;
  Impl& impl() const { return *impl_; }

 private:
  friend class TIBDatabase;
  void End(TTransactionAction action);
  std::unique_ptr<Impl> impl_;
};
