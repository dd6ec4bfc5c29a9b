#include "IBDatabase.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>

#include "ClientLibrary.h"
#include "Encoding.h"
#include "IBSQL.h"
#include "private/Impl.h"

// ---- TStringLines ----------------------------------------------------------------------------

std::string TStringLines::Text() const {
  std::string text;
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (i) text += "\r\n";
    text += lines_[i];
  }
  return text;
}

void TStringLines::SetText(const std::string& text) {
  lines_.clear();
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) {
      if (start < text.size()) lines_.push_back(text.substr(start));
      break;
    }
    lines_.push_back(text.substr(start, end - start));
    start = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
  }
  Changed();
}

std::string TStringLines::Value(const std::string& name) const {
  const std::string key = AsciiLowerCase(name);
  for (const auto& line : lines_) {
    const auto eq = line.find('=');
    if (eq != std::string::npos && AsciiLowerCase(line.substr(0, eq)) == key)
      return line.substr(eq + 1);
  }
  return {};
}

// ---- errors ----------------------------------------------------------------------------------

void RaiseIBError(const ISC_STATUS* status, const std::string& context) {
  const auto& api = FbApi();
  std::string message;
  char buffer[1024];
  const ISC_STATUS* vector = status;
  for (;;) {
    ISC_LONG n = 0;
    if (api.fb_interpret) {
      n = api.fb_interpret(buffer, sizeof buffer, &vector);
    } else {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
      ISC_STATUS* v = const_cast<ISC_STATUS*>(vector);
      n = api.isc_interprete(buffer, &v);
      vector = v;
#pragma GCC diagnostic pop
    }
    if (n <= 0) break;
    if (!message.empty()) message += "\n";
    message.append(buffer, strnlen(buffer, sizeof buffer));
  }
  if (message.empty()) message = context + " failed";
  const int sqlCode = int(api.isc_sqlcode(status));
  throw EIBError(message, sqlCode, status[1]);
}

static bool HasCode(const ISC_STATUS* status, ISC_STATUS code) {
  for (const ISC_STATUS* v = status; v[0] != isc_arg_end;) {
    if (v[0] == isc_arg_gds && v[1] == code) return true;
    v += v[0] == isc_arg_cstring ? 3 : 2;  // a counted string carries a length and a pointer
  }
  return false;
}

isc_db_handle* TIBDatabase::Impl::Handle(const char* what) {
  if (!handle) throw EIBClientError(ibxeUsage, std::string(what) + ": database not open");
  return &handle;
}

isc_tr_handle* TIBTransaction::Impl::Handle(const char* what) {
  if (!handle) throw EIBClientError(ibxeUsage, std::string(what) + ": transaction not active");
  return &handle;
}

isc_db_handle* DatabaseHandle(TIBDatabase* database, const char* what) {
  if (!database) throw EIBClientError(ibxeUsage, std::string(what) + ": no database");
  return database->impl().Handle(what);
}

isc_tr_handle* TransactionHandle(TIBTransaction* transaction, const char* what) {
  if (!transaction) throw EIBClientError(ibxeUsage, std::string(what) + ": no transaction");
  return transaction->impl().Handle(what);
}

// ---- TIBDatabase -----------------------------------------------------------------------------

namespace {

const std::map<std::string, int>& DpbCodes() {
  static const std::map<std::string, int> codes = {
      {"user_name", isc_dpb_user_name},
      {"password", isc_dpb_password},
      {"sql_role_name", isc_dpb_sql_role_name},
      {"lc_ctype", isc_dpb_lc_ctype},
      {"lc_messages", isc_dpb_lc_messages},
      {"num_buffers", isc_dpb_num_buffers},
      {"connect_timeout", isc_dpb_connect_timeout},
      {"sql_dialect", isc_dpb_sql_dialect},
      {"no_garbage_collect", isc_dpb_no_garbage_collect},
      {"force_write", isc_dpb_force_write},
      {"no_db_triggers", isc_dpb_no_db_triggers},
  };
  return codes;
}

// Numeric parameters are sent as a 4-byte little-endian integer, text ones as their bytes.
bool IsNumericDpb(int code) {
  return code == isc_dpb_num_buffers || code == isc_dpb_connect_timeout ||
         code == isc_dpb_sql_dialect || code == isc_dpb_no_garbage_collect ||
         code == isc_dpb_force_write || code == isc_dpb_no_db_triggers;
}

}  // namespace

// The parameter block of the connection; a value longer than its one length byte is refused
// rather than wrapped into a different parameter.
std::string BuildDPB(const TStringLines& params) {
  std::string dpb(1, char(isc_dpb_version1));
  for (int i = 0; i < params.Count(); ++i) {
    const std::string& line = params[i];
    if (line.empty()) continue;
    const auto eq = line.find('=');
    std::string name = AsciiLowerCase(line.substr(0, eq));
    if (name.rfind("isc_dpb_", 0) == 0) name = name.substr(8);
    const std::string value = eq == std::string::npos ? std::string() : line.substr(eq + 1);
    const auto it = DpbCodes().find(name);
    if (it == DpbCodes().end())
      throw EIBClientError(ibxeUsage, "Unknown database parameter \"" + name + "\"");
    dpb += char(it->second);
    if (IsNumericDpb(it->second)) {
      char* end = nullptr;
      const long n = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0')
        throw EIBClientError(ibxeUsage, "Database parameter \"" + name + "\" needs a number");
      dpb += char(4);
      for (int b = 0; b < 4; ++b) dpb += char((uint32_t(n) >> (8 * b)) & 0xFF);
    } else {
      if (value.size() > 255)
        throw EIBClientError(ibxeUsage,
                             "Database parameter \"" + name + "\" is longer than 255 bytes");
      dpb += char(value.size());
      dpb += value;
    }
  }
  return dpb;
}

TIBDatabase::TIBDatabase() : impl_(std::make_unique<Impl>()) {}

TIBDatabase::~TIBDatabase() {
  try {
    Close();
  } catch (...) {
    // a failing detach must not escape a destructor; the handle is dropped below
  }
  for (auto* transaction : impl_->transactions) transaction->impl().database = nullptr;
  for (auto* sql : std::set<TIBSQL*>(impl_->statements)) sql->SetDatabase(nullptr);
}

bool TIBDatabase::Connected() const {
  return impl_->handle != 0;
}

std::string TIBDatabase::CharacterSet() const {
  return impl_->charset;
}

namespace {

// Attaches through the client; raises EIBError with the server's message.
isc_db_handle Attach(const std::string& name, const std::string& dpb) {
  const auto& api = FbApi();
  ISC_STATUS_ARRAY status{};
  isc_db_handle handle = 0;
  if (api.isc_attach_database(status, short(name.size()), name.c_str(), &handle, short(dpb.size()),
                              dpb.data()) != 0) {
    // The engine reports a file held by another program's engine as an I/O error with the
    // conflict second; the conflict is what callers can act on.
    if (HasCode(status, isc_already_opened) || HasCode(status, isc_instance_conflict)) {
      try {
        RaiseIBError(status, "attach " + name);
      } catch (const EIBError& e) {
        throw EIBError(e.what(), e.SQLCode(), ibeDatabaseInUse);
      }
    }
    RaiseIBError(status, "attach " + name);
  }
  return handle;
}

}  // namespace

void TIBDatabase::Open() {
  if (Connected()) return;
  FbApi();  // a missing client library is reported before anything else
  const std::string dpb = BuildDPB(Params);
  // "host:file" and "host/port:file" name a server; a plain path is the embedded engine's.
  const bool remote = DatabaseName.find(':') != std::string::npos;
  isc_db_handle handle = 0;
  if (remote) {
    const std::string timeout = Params.Value("connect_timeout");
    const int seconds = timeout.empty() ? CallTimeoutSeconds : std::atoi(timeout.c_str());
    const std::string name = DatabaseName;
    handle = seconds > 0 ? BoundedAttach([name, dpb] { return Attach(name, dpb); }, seconds, name)
                         : Attach(name, dpb);
  } else {
    handle = Attach(DatabaseName, dpb);
  }
  impl_->handle = handle;
  impl_->remote = remote;
  const std::string charset = Params.Value("lc_ctype");
  impl_->charset = charset.empty() ? "NONE" : AsciiUpperCase(charset);
}

void TIBDatabase::Close() {
  if (!Connected()) return;
  // A handler that fails (a commit on a lost connection) does not keep the connection open:
  // the close goes on and the handler's error is raised at the end.
  std::exception_ptr handlerError;
  if (BeforeDisconnect) {
    try {
      BeforeDisconnect(*this);
    } catch (...) {
      handlerError = std::current_exception();
    }
  }
  // Whatever is still active was not committed by its owner: roll it back. One that cannot be
  // rolled back ends with the detach all the same.
  for (auto* transaction : std::vector<TIBTransaction*>(impl_->transactions)) {
    if (transaction->Active()) {
      try {
        transaction->Rollback();
      } catch (...) {
      }
      transaction->impl().handle = 0;
    }
  }
  for (auto* sql : std::set<TIBSQL*>(impl_->statements)) {
    try {
      sql->FreeHandle();
    } catch (...) {
    }
  }
  ISC_STATUS_ARRAY status{};
  const auto& api = FbApi();
  TBoundedCall bounded(this);
  isc_db_handle handle = impl_->handle;
  impl_->handle = 0;
  if (api.isc_detach_database(status, &handle) != 0 && !handlerError)
    RaiseIBError(status, "detach");
  if (handlerError) std::rethrow_exception(handlerError);
}

int TIBDatabase::TransactionCount() const {
  return int(impl_->transactions.size());
}

TIBTransaction* TIBDatabase::Transactions(int i) const {
  return impl_->transactions.at(size_t(i));
}

// ---- TIBTransaction --------------------------------------------------------------------------

namespace {

// Error codes of a connection that no longer reaches its server.
bool ConnectionLost(const ISC_STATUS* status) {
  switch (status[1]) {
    case isc_network_error:
    case isc_net_read_err:
    case isc_net_write_err:
    case isc_lost_db_connection:
    case isc_conn_lost:
    case isc_shutdown:
    case isc_att_shutdown:
    case isc_bad_db_handle:
      return true;
    default:
      return false;
  }
}

}  // namespace

TIBTransaction::TIBTransaction() : impl_(std::make_unique<Impl>()) {}

TIBTransaction::TIBTransaction(TIBDatabase* database) : TIBTransaction() {
  SetDefaultDatabase(database);
}

TIBTransaction::~TIBTransaction() {
  try {
    if (Active()) {
      End(DefaultAction == taCommit || DefaultAction == taCommitRetaining ? taCommit : taRollback);
    }
  } catch (...) {
  }
  // Nothing may throw from here: a transaction the server cannot end (its connection is gone)
  // is rolled back if it still can be and dropped otherwise.
  if (Active()) {
    try {
      End(taRollback);
    } catch (...) {
    }
    impl_->handle = 0;
  }
  for (auto* sql : std::set<TIBSQL*>(impl_->statements)) sql->SetTransaction(nullptr);
  SetDefaultDatabase(nullptr);
}

TIBDatabase* TIBTransaction::DefaultDatabase() const {
  return impl_->database;
}

void TIBTransaction::SetDefaultDatabase(TIBDatabase* database) {
  if (database == impl_->database) return;
  if (Active())
    throw EIBClientError(ibxeUsage, "Cannot change the database of an active transaction");
  if (impl_->database) {
    auto& list = impl_->database->impl().transactions;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
  impl_->database = database;
  if (database) database->impl().transactions.push_back(this);
}

bool TIBTransaction::Active() const {
  return impl_->handle != 0;
}

void TIBTransaction::SetActive(bool value) {
  if (value && !Active()) StartTransaction();
  if (!value && Active()) Rollback();
}

namespace {

const std::map<std::string, int>& TpbCodes() {
  static const std::map<std::string, int> codes = {
      {"consistency", isc_tpb_consistency},
      {"concurrency", isc_tpb_concurrency},
      {"read_committed", isc_tpb_read_committed},
      {"rec_version", isc_tpb_rec_version},
      {"no_rec_version", isc_tpb_no_rec_version},
      {"wait", isc_tpb_wait},
      {"nowait", isc_tpb_nowait},
      {"read", isc_tpb_read},
      {"write", isc_tpb_write},
  };
  return codes;
}

}  // namespace

void TIBTransaction::StartTransaction() {
  if (Active()) throw EIBClientError(ibxeUsage, "Transaction is already active");
  isc_db_handle* db = DatabaseHandle(impl_->database, "start transaction");
  std::string tpb(1, char(isc_tpb_version3));
  if (Params.Count() == 0) {
    tpb += char(isc_tpb_write);
    tpb += char(isc_tpb_read_committed);
    tpb += char(isc_tpb_rec_version);
    tpb += char(isc_tpb_nowait);
  }
  for (int i = 0; i < Params.Count(); ++i) {
    std::string name = AsciiLowerCase(Params[i]);
    if (name.rfind("isc_tpb_", 0) == 0) name = name.substr(8);
    const auto it = TpbCodes().find(name);
    if (it == TpbCodes().end())
      throw EIBClientError(ibxeUsage, "Unknown transaction parameter \"" + name + "\"");
    tpb += char(it->second);
  }
  // The client's transaction-existence block: one per database of the transaction.
  struct {
    isc_db_handle* database;
    int tpbLength;
    const char* tpb;
  } teb{db, int(tpb.size()), tpb.data()};
  ISC_STATUS_ARRAY status{};
  isc_tr_handle handle = 0;
  TBoundedCall bounded(impl_->database);
  if (FbApi().isc_start_multiple(status, &handle, 1, &teb) != 0)
    RaiseIBError(status, "start transaction");
  impl_->handle = handle;
}

void TIBTransaction::End(TTransactionAction action) {
  const auto& api = FbApi();
  isc_tr_handle* handle = impl_->Handle("end transaction");
  const bool hard = action == taCommit || action == taRollback;
  if (hard) {
    // Cursors die with the transaction; close them while the server still knows them.
    for (auto* sql : std::set<TIBSQL*>(impl_->statements)) {
      try {
        if (sql->IsOpen()) sql->Close();
      } catch (...) {
      }
    }
  }
  ISC_STATUS_ARRAY status{};
  ISC_STATUS result = 0;
  TBoundedCall bounded(impl_->database);
  switch (action) {
    case taCommit:
      result = api.isc_commit_transaction(status, handle);
      break;
    case taRollback:
      result = api.isc_rollback_transaction(status, handle);
      break;
    case taCommitRetaining:
      result = api.isc_commit_retaining(status, handle);
      break;
    case taRollbackRetaining:
      result = api.isc_rollback_retaining(status, handle);
      break;
  }
  if (result != 0) {
    // On a lost connection the transaction is gone with it; the handle would only make every
    // later use fail the same way and keep the transaction looking active.
    if (ConnectionLost(status)) *handle = 0;
    RaiseIBError(status, "end transaction");
  }
  if (hard) *handle = 0;
}

void TIBTransaction::Commit() {
  End(taCommit);
}
void TIBTransaction::CommitRetaining() {
  End(taCommitRetaining);
}
void TIBTransaction::Rollback() {
  End(taRollback);
}
void TIBTransaction::RollbackRetaining() {
  End(taRollbackRetaining);
}
