#pragma once
// Failures of the database components: EIBError carries the server's message, its SQL code and
// Firebird error code; EIBClientError is raised by the components themselves (no client library,
// a missing entry point, a field that does not exist, a value that does not convert).
#include <cstdint>
#include <string>

#include "Exception.h"

class EIBError : public Exception {
 public:
  EIBError(const std::string& message, int sqlCode = 0, int64_t ibErrorCode = 0)
      : Exception(message), sqlCode_(sqlCode), ibErrorCode_(ibErrorCode) {}
  int SQLCode() const { return sqlCode_; }
  int64_t IBErrorCode() const { return ibErrorCode_; }

 private:
  int sqlCode_;
  int64_t ibErrorCode_;
};

// The Firebird error code (isc_already_opened) of a database file that another program's
// embedded engine holds open: EIBError::IBErrorCode of such a failed Open.
constexpr int64_t ibeDatabaseInUse = 335545107;

// Error codes of EIBClientError.
enum : int {
  ibxeClientNotLoaded = 1,  // "Firebird client library not found."
  ibxeEntryPoint = 2,       // the library lacks a required entry point
  ibxeVersion6 = 3,         // a version-6 function called on a version-5 client
  ibxeUsage = 4,            // a component used wrongly (not connected, no transaction, ...)
  ibxeConversion = 5,       // a value that does not fit the asked type
  ibxeNotFound = 6,         // a field or parameter name that does not exist
};

class EIBClientError : public EIBError {
 public:
  EIBClientError(int errorCode, const std::string& message)
      : EIBError(message), errorCode_(errorCode) {}
  int ErrorCode() const { return errorCode_; }

 private:
  int errorCode_;
};
