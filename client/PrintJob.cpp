#include "PrintJob.h"

#include <cups/cups.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct THttpClose {
  void operator()(http_t* http) const { httpClose(http); }
};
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

  // A connection of this thread's own: the library's default one belongs to the thread that
  // made it.
  const char* server = cupsServer();
  std::unique_ptr<http_t, THttpClose> http(
      httpConnect2(server, ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 30000, nullptr));
  if (!http) {
    result_.Error = std::string("the print scheduler (") + server +
                    ") cannot be reached: " + std::strerror(errno);
    return;
  }

  TJobOptions options;
  options.Add("copies", std::to_string(options_.Copies));
  if (options_.Copies > 1)
    options.Add("multiple-document-handling", options_.Collate
                                                  ? "separate-documents-collated-copies"
                                                  : "separate-documents-uncollated-copies");
  options.Add("sides", SidesValue(options_.Sides));
  const char* queue = options_.Queue.c_str();
  const int job =
      cupsCreateJob(http.get(), queue, options_.Title.c_str(), options.Count(), options.List());
  if (job == 0) {
    result_.Error = LastError();
    return;
  }
  result_.JobId = job;

  if (cupsStartDocument(http.get(), queue, job, options_.Title.c_str(), CUPS_FORMAT_PDF, 1) !=
      HTTP_STATUS_CONTINUE) {
    result_.Error = LastError();
    cupsCancelJob2(http.get(), queue, job, 0);
    return;
  }
  bool sent = true;
  std::string piece(kPiece, '\0');
  for (;;) {
    const size_t n = std::fread(piece.data(), 1, piece.size(), file.get());
    if (n == 0) {
      if (std::ferror(file.get())) {
        result_.Error = "cannot read " + path_;
        sent = false;
      }
      break;
    }
    if (cupsWriteRequestData(http.get(), piece.data(), n) != HTTP_STATUS_CONTINUE) {
      result_.Error = LastError();
      sent = false;
      break;
    }
    sent_.fetch_add(int64_t(n));
  }
  // Finishing reads the scheduler's answer to the document, also after a failed write.
  const ipp_status_t finished = cupsFinishDocument(http.get(), queue);
  if (sent && finished > IPP_STATUS_OK_CONFLICTING) {
    result_.Error = LastError();
    sent = false;
  }
  if (!sent) {
    // Half a document would wait in the queue for ever; the failure is reported instead.
    cupsCancelJob2(http.get(), queue, job, 0);
    return;
  }

  if (cups_dest_t* dest = cupsGetNamedDest(http.get(), queue, nullptr)) {
    const char* state = cupsGetOption("printer-state", dest->num_options, dest->options);
    result_.QueueStopped = state && std::atoi(state) == IPP_PSTATE_STOPPED;
    cupsFreeDests(1, dest);
  }
}
