#pragma once
// A print job through the CUPS scheduler: a finished PDF file handed to a queue in pieces,
// with the copies, collation and sides of the job as its attributes. The sending runs on a
// thread of its own, so a window waiting for it stays live however slowly the scheduler takes
// the document. A job that fails or is cancelled on the way is cancelled in the queue (over a
// connection of its own: the one it went on may be the one that broke), so nothing waits there
// half sent.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

enum class TPrintSides { OneSided, LongEdge, ShortEdge };

struct TPrintJobOptions {
  std::string Queue;
  std::string Title;  // UTF-8, the job's name in the queue
  int Copies = 1;
  bool Collate = true;
  TPrintSides Sides = TPrintSides::OneSided;
};

// What the scheduler made of a job.
struct TPrintJobResult {
  int JobId = 0;
  // The failure as the scheduler answered it; empty when the job was taken whole.
  std::string Error;
  // Taken, but the queue is stopped: the job waits there until the queue is started.
  bool QueueStopped = false;
  // The scheduler stopped answering (nothing moved for kJobStall).
  bool TimedOut = false;
  // Ended by Cancel().
  bool Cancelled = false;
  // Made in the queue, failed, and taken out again.
  bool Withdrawn = false;
};

// How long a job's connection may see nothing move before the job fails.
inline constexpr std::chrono::milliseconds kJobStall{15000};

class TPrintJob {
 public:
  // Starts sending the file at once.
  TPrintJob(std::string pdfPath, TPrintJobOptions options);
  // Waits for the sending to end.
  ~TPrintJob();
  // Ends the sending soon (any thread): the job is taken out of the queue, the file stays.
  void Cancel() { cancelled_.store(true); }
  // Cancels and waits for the job to be taken out (bounded by the scheduler's waits).
  void CancelAndWait() {
    Cancel();
    if (thread_.joinable()) thread_.join();
  }
  TPrintJob(const TPrintJob&) = delete;
  TPrintJob& operator=(const TPrintJob&) = delete;

  bool Done() const { return done_.load(); }
  // Bytes of the file sent so far, and the file's size.
  int64_t Sent() const { return sent_.load(); }
  int64_t Size() const { return size_.load(); }
  // Valid once Done().
  const TPrintJobResult& Result() const { return result_; }

 private:
  void Run();

  const std::string path_;
  const TPrintJobOptions options_;
  std::atomic<bool> done_{false};
  std::atomic<bool> cancelled_{false};
  std::atomic<int64_t> sent_{0};
  std::atomic<int64_t> size_{0};
  TPrintJobResult result_;
  std::thread thread_;
};
