#include "PrintJob.h"

#include <cups/cups.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "PrintServer.h"
#include "PrintServerLink.h"

namespace {

struct TFileClose {
  void operator()(FILE* file) const { std::fclose(file); }
};

class TJobOptions {
 public:
  ~TJobOptions() { cupsFreeOptions(count_, list_); }
  void Add(const char* name, const std::string& value) {
    count_ = cupsAddOption(name, value.c_str(), count_, &list_);
  }
  int Count() const { return count_; }
  cups_option_t* List() const { return list_; }

 private:
  int count_ = 0;
  cups_option_t* list_ = nullptr;
};

const char* SidesValue(TPrintSides sides) {
  switch (sides) {
    case TPrintSides::LongEdge:
      return "two-sided-long-edge";
    case TPrintSides::ShortEdge:
      return "two-sided-short-edge";
    case TPrintSides::OneSided:
      break;
  }
  return "one-sided";
}

// The scheduler's own words for the last request of this thread.
std::string LastError() {
  const char* text = cupsLastErrorString();
  return text && *text ? text : ippErrorString(cupsLastError());
}

constexpr size_t kPiece = 64 * 1024;

}  // namespace

TPrintJob::TPrintJob(std::string pdfPath, TPrintJobOptions options)
    : path_(std::move(pdfPath)), options_(std::move(options)) {
  thread_ = std::thread([this] {
    Run();
    done_.store(true);
  });
}

TPrintJob::~TPrintJob() {
  if (thread_.joinable()) thread_.join();
}

void TPrintJob::Run() {
  std::unique_ptr<FILE, TFileClose> file(std::fopen(path_.c_str(), "rb"));
  if (!file) {
    result_.Error = "cannot read " + path_ + ": " + std::strerror(errno);
    return;
  }
  if (std::fseek(file.get(), 0, SEEK_END) == 0) size_.store(std::ftell(file.get()));
  std::rewind(file.get());

  TPrintServerLink link(kJobStall, &cancelled_);
  // Every failure below reads its words from the link when the link broke or went quiet.
  auto fail = [&](std::string error) {
    result_.TimedOut = link.TimedOut();
    result_.Cancelled = cancelled_.load();
    result_.Error = result_.TimedOut ? std::string(kPrintServerSilent) : std::move(error);
  };
  if (!link.Open()) {
    fail(link.Error());
    return;
  }
  http_t* http = link.Http();

  TJobOptions options;
  options.Add("copies", std::to_string(options_.Copies));
  if (options_.Copies > 1)
    options.Add("multiple-document-handling", options_.Collate
                                                  ? "separate-documents-collated-copies"
                                                  : "separate-documents-uncollated-copies");
  options.Add("sides", SidesValue(options_.Sides));
  const char* queue = options_.Queue.c_str();
  const int job = cupsCreateJob(http, queue, options_.Title.c_str(), options.Count(), options.List());
  if (job == 0) {
    fail(LastError());
    // A job made by a scheduler whose answer never came would wait in the queue: it is the
    // newest of this user's there, but nothing tells it apart for sure, so it is left.
    return;
  }
  result_.JobId = job;

  bool sent = true;
  if (cupsStartDocument(http, queue, job, options_.Title.c_str(), CUPS_FORMAT_PDF, 1) !=
      HTTP_STATUS_CONTINUE) {
    fail(LastError());
    sent = false;
  }
  std::string piece(kPiece, '\0');
  while (sent) {
    if (cancelled_.load()) {
      fail("cancelled");
      sent = false;
      break;
    }
    const size_t n = std::fread(piece.data(), 1, piece.size(), file.get());
    if (n == 0) {
      if (std::ferror(file.get())) {
        fail("cannot read " + path_);
        sent = false;
      }
      break;
    }
    if (cupsWriteRequestData(http, piece.data(), n) != HTTP_STATUS_CONTINUE) {
      fail(LastError());
      sent = false;
      // A scheduler that refused the document mid-way said why before it closed: its answer
      // is read, unless the link went quiet or was cancelled.
      if (!link.TimedOut() && !cancelled_.load() &&
          cupsFinishDocument(http, queue) > IPP_STATUS_OK_CONFLICTING && !link.TimedOut())
        fail(LastError());
      break;
    }
    link.Moved();
    sent_.fetch_add(int64_t(n));
  }
  if (sent) {
    // Finishing reads the scheduler's answer to the document.
    link.Moved();
    const ipp_status_t finished = cupsFinishDocument(http, queue);
    if (finished > IPP_STATUS_OK_CONFLICTING) {
      fail(LastError());
      sent = false;
    }
  }
  if (!sent) {
    // Half a document would wait in the queue for ever. The connection it went on may be the
    // one that failed, so the cancel goes on a fresh one, bounded as every question is.
    TPrintServerLink cancel(kPrintServerWait);
    result_.Withdrawn =
        cancel.Open() && cupsCancelJob2(cancel.Http(), queue, job, 0) <= IPP_STATUS_OK_CONFLICTING;
    return;
  }

  link.Moved();
  if (cups_dest_t* dest = cupsGetNamedDest(http, queue, nullptr)) {
    const char* state = cupsGetOption("printer-state", dest->num_options, dest->options);
    result_.QueueStopped = state && std::atoi(state) == IPP_PSTATE_STOPPED;
    cupsFreeDests(1, dest);
  }
}
