#pragma once
// The program's exception classes: every failure carries a message text.
#include <stdexcept>
#include <string>

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
};

// Stream failures: short reads, failed writes, bad seeks, corrupt compressed data.
class EStreamError : public Exception {
 public:
  using Exception::Exception;
};
class EReadError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EFOpenError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
// zlib failures, with zlib's own text.
class EZLibError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
