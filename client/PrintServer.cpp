/*
 * Asks the print server for its queues on a detached thread and waits a bounded time for the
 * answer. AskPrintQueues creates a shared TQuestion and records it in gPending, then starts a
 * thread that runs Ask, stores the answer and signals completion. Meanwhile the caller either
 * spins a nested event loop (on the window thread) or waits on the condition variable. Ask lists
 * the destinations over a bounded TPrintServerLink, then ReadTwoSided asks in one further request
 * which of them support two-sided printing.
 */
#include "PrintServer.h"

#include <cups/cups.h>
#include <sys/socket.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "PrintServerLink.h"

bool TPrintQueues::Has(const std::string& name) const {
  return Find(name) != nullptr;
}

const TPrintQueue* TPrintQueues::Find(const std::string& name) const {
  for (const TPrintQueue& q : Queues)
    if (q.Name == name) return &q;
  return nullptr;
}

namespace {

// Shared through shared_ptr by the asking thread and the waiter, so a waiter that gives up leaves
// the detached thread a live object to fill in later.
struct TQuestion {
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  TPrintQueues answer;
};

// The question still out, if one is: a server that does not answer holds its thread for up to
// the link's own bound, and no second thread is sent after it.
std::mutex gPendingMutex;
std::shared_ptr<TQuestion> gPending;

// The queues with a duplex unit: one CUPS-Get-Printers question for all of them.
void ReadTwoSided(http_t* http, TPrintQueues& answer) {
  ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
  static const char* const kWanted[] = {"printer-name", "sides-supported"};
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr,
                kWanted);
  ipp_t* response = cupsDoRequest(http, request, "/");
  if (!response) return;
  std::string name;
  bool twoSided = false;
  // Applies the flag gathered for one printer to the queue of that name, then resets both for the
  // next printer.
  auto flush = [&] {
    for (TPrintQueue& q : answer.Queues)
      if (q.Name == name) q.TwoSided = twoSided;
    name.clear();
    twoSided = false;
  };
  for (ipp_attribute_t* a = ippFirstAttribute(response); a; a = ippNextAttribute(response)) {
    const char* attr = ippGetName(a);
    if (!attr) {  // a group separator: one printer ends
      flush();
      continue;
    }
    if (std::strcmp(attr, "printer-name") == 0 && ippGetString(a, 0, nullptr)) {
      name = ippGetString(a, 0, nullptr);
    } else if (std::strcmp(attr, "sides-supported") == 0) {
      // Matching the first 9 characters accepts both "two-sided-long-edge" and
      // "two-sided-short-edge".
      for (int i = 0; i < ippGetCount(a); ++i)
        if (const char* side = ippGetString(a, i, nullptr);
            side && std::strncmp(side, "two-sided", 9) == 0)
          twoSided = true;
    }
  }
  // The last printer has no separator after it, so its values are applied here.
  flush();
  ippDelete(response);
}

TPrintQueues Ask() {
  TPrintQueues answer;
  TPrintServerLink link(kPrintServerWait);
  if (!link.Open()) {
    answer.Answered = !link.TimedOut();
    answer.Error = link.Error();
    return answer;
  }
  cups_dest_t* dests = nullptr;
  const int count = cupsGetDests2(link.Http(), &dests);
  // Answered stays false, so a timeout is reported as no answer, not as an empty list.
  if (link.TimedOut()) {
    cupsFreeDests(count, dests);
    return answer;
  }
  const ipp_status_t status = cupsLastError();
  // NOT_FOUND with no destinations is a server without queues, which is answered with an empty
  // list and no Error.
  if (count == 0 && status > IPP_STATUS_OK_CONFLICTING && status != IPP_STATUS_ERROR_NOT_FOUND) {
    answer.Answered = true;
    answer.Error = link.Describe(cupsLastErrorString());
    return answer;
  }
  for (int i = 0; i < count; ++i) {
    // Instances are option sets of a queue, not queues of their own.
    if (dests[i].instance) continue;
    answer.Queues.push_back({dests[i].name, false});
    if (dests[i].is_default) answer.Default = dests[i].name;
  }
  cupsFreeDests(count, dests);
  if (!answer.Queues.empty()) ReadTwoSided(link.Http(), answer);
  // A timeout during the sides request also counts as no answer, even though Queues is already
  // filled.
  answer.Answered = !link.TimedOut();
  return answer;
}

bool OnWindowThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

}  // namespace

TPrintQueues AskPrintQueues(std::chrono::milliseconds wait) {
  std::shared_ptr<TQuestion> question;
  {
    std::lock_guard lock(gPendingMutex);
    if (gPending) {
      std::lock_guard ended(gPending->mutex);
      // A question still hanging makes this call return at once with Answered false.
      if (!gPending->done) return {};
    }
    // A finished earlier question is replaced; its thread already holds its own shared_ptr.
    gPending = question = std::make_shared<TQuestion>();
  }
  std::thread([question] {
    TPrintQueues answer = Ask();
    std::lock_guard lock(question->mutex);
    question->answer = std::move(answer);
    question->done = true;
    question->ended.notify_all();
  }).detach();

  auto done = [&] {
    std::lock_guard lock(question->mutex);
    return question->done;
  };
  if (OnWindowThread()) {
    // The window paints and a termination signal is acted on meanwhile; clicks wait.
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
      if (done()) loop.quit();
    });
    QTimer::singleShot(wait, &loop, &QEventLoop::quit);
    poll.start();
    // Checking first avoids waiting for a timer tick when the answer is already in; the 5 ms poll
    // or the wait timer ends the loop.
    if (!done()) loop.exec(QEventLoop::ExcludeUserInputEvents);
  } else {
    std::unique_lock lock(question->mutex);
    question->ended.wait_for(lock, wait, [&] { return question->done; });
  }
  std::lock_guard lock(question->mutex);
  // After a timeout the thread keeps running and gPending still points at it, so later calls
  // return at once until it finishes.
  return question->done ? question->answer : TPrintQueues{};
}
