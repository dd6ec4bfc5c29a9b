#pragma once
// Private state of the database components, shared by the sources of platform/db.
#include <set>
#include <string>
#include <vector>

#include "../IBDatabase.h"
#include "../IBSQL.h"
#include "FbApi.h"

struct TIBDatabase::Impl {
  isc_db_handle handle = 0;
  std::string charset = "NONE";
  std::vector<TIBTransaction*> transactions;  // attached, in attach order
  std::set<TIBSQL*> statements;               // bound to this connection
  // The raw handle; raises when not connected.
  isc_db_handle* Handle(const char* what);
};

struct TIBTransaction::Impl {
  TIBDatabase* database = nullptr;
  isc_tr_handle handle = 0;
  std::set<TIBSQL*> statements;  // bound to this transaction
  isc_tr_handle* Handle(const char* what);
};

// Handles the statement needs from its owners; raise EIBClientError when they are missing.
isc_db_handle* DatabaseHandle(TIBDatabase* database, const char* what);
isc_tr_handle* TransactionHandle(TIBTransaction* transaction, const char* what);
