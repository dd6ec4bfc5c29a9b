#pragma once
// The print server's queues, asked on a thread of its own so that a server that does not
// answer (stopped, or behind a connection that went quiet) never holds the window: the window
// waits a few seconds at most, painting and acting on a termination signal meanwhile, and is
// then told that the server did not answer.
#include <chrono>
#include <string>
#include <vector>

// How long the window waits for the print server's answer.
inline constexpr std::chrono::milliseconds kPrintServerWait{3000};

// The message for a print server that did not answer in time.
inline constexpr const char* kPrintServerSilent = "The print server does not answer.";

struct TPrintQueue {
  std::string Name;
  bool TwoSided = false;  // the queue's printer has a duplex unit
};

struct TPrintQueues {
  // False: no answer came within the wait (nothing else below is known).
  bool Answered = false;
  std::vector<TPrintQueue> Queues;
  std::string Default;  // the default queue; empty when there is none
  // Answered, but not with the queues: the server cannot be reached, or refused the question.
  std::string Error;
  bool Has(const std::string& name) const;
  const TPrintQueue* Find(const std::string& name) const;
};

// Asks the print server (libcups' choice: CUPS_SERVER, client.conf, the local scheduler) for its
// queues and waits up to wait for the answer, dispatching the calling thread's events (but no
// user input) when it has an event loop. While an earlier question still hangs no new one is
// sent: the answer is at once "not answered".
TPrintQueues AskPrintQueues(std::chrono::milliseconds wait = kPrintServerWait);
