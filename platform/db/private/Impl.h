#pragma once
// Private state of the database components, shared by the sources of platform/db.
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "../IBDatabase.h"
#include "../IBSQL.h"
#include "FbApi.h"

struct TIBDatabase::Impl {
  isc_db_handle handle = 0;
  bool remote = false;  // on a server (not the embedded engine)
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

// Bounds the client calls made while it lives on a connection to a server: when they have not
// returned within the connection's CallTimeoutSeconds, a watchdog thread closes the
// connection's client side (fb_cancel_abort) and the call in progress returns with the client's
// lost-connection error. A server that stops answering (paused, or behind a network that drops
// packets) thus cannot hold the program. Does nothing for the embedded engine.
class TBoundedCall {
 public:
  explicit TBoundedCall(TIBDatabase* database);
  ~TBoundedCall();
  TBoundedCall(const TBoundedCall&) = delete;
  TBoundedCall& operator=(const TBoundedCall&) = delete;

 private:
  uint64_t id_ = 0;
};

// How long a bounded attach that was cancelled may take to return before it is left behind.
constexpr int kAttachGraceSeconds = 1;

// Runs attach (which raises on failure) on a thread of its own and waits at most seconds for
// it: a server that takes the connection and then stops answering part-way through the
// handshake would otherwise hold the caller for good (the client's connect timeout covers only
// the TCP connect, and there is no handle yet for the watchdog). When time is up, the TCP
// connections opened meanwhile are shut down, so the client returns with its own network
// error; an attach that does not return even then is left behind (detaching whatever it
// opens later) and EIBError names what (the connection string) with the time waited.
isc_db_handle BoundedAttach(const std::function<isc_db_handle()>& attach, int seconds,
                            const std::string& what);

// Handles the statement needs from its owners; raise EIBClientError when they are missing.
isc_db_handle* DatabaseHandle(TIBDatabase* database, const char* what);
isc_tr_handle* TransactionHandle(TIBTransaction* transaction, const char* what);
