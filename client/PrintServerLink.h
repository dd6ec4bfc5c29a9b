#pragma once
// One connection to the print server whose every wait is bounded: a server that stops answering
// (stopped, or a link gone quiet) fails the call in hand once nothing has moved for the bound,
// and the owner can end a call at once from another thread.
#include <cups/http.h>

#include <atomic>
#include <chrono>
#include <string>

class TPrintServerLink {
 public:
  // stall: how long a call may see nothing move before it fails; stop, when given, ends the call
  // in hand once it is set.
  explicit TPrintServerLink(std::chrono::milliseconds stall,
                            const std::atomic<bool>* stop = nullptr);
  ~TPrintServerLink();
  TPrintServerLink(const TPrintServerLink&) = delete;
  TPrintServerLink& operator=(const TPrintServerLink&) = delete;

  // Connects to libcups' server; false with Error() when it cannot be reached.
  bool Open();
  http_t* Http() const { return http_; }
  // Something moved (a piece of the document went out): the stall is counted from now.
  void Moved() { ++moves_; }
  // A call failed because nothing moved for the bound.
  bool TimedOut() const { return timedOut_; }
  const std::string& Error() const { return error_; }
  // text, naming the server.
  std::string Describe(const std::string& text) const;

 private:
  static int OnWait(http_t* http, void* self);

  const std::chrono::milliseconds stall_;
  const std::atomic<bool>* stop_;
  http_t* http_ = nullptr;
  std::string server_;
  std::string error_;
  std::atomic<bool> timedOut_{false};
  std::atomic<unsigned> moves_{0};
  unsigned seenMoves_ = 0;
  std::chrono::steady_clock::time_point stillSince_;
};
