// The watchdog behind TBoundedCall: one thread for the process, started with the first bounded
// call, sleeping until the earliest deadline of the calls in progress.
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "ClientLibrary.h"
#include "private/Impl.h"

namespace {

using Clock = std::chrono::steady_clock;

class TWatchdog {
 public:
  uint64_t Watch(isc_db_handle handle, int seconds) {
    std::lock_guard lock(mutex_);
    if (!started_) {
      std::thread([this] { Run(); }).detach();
      started_ = true;
    }
    const uint64_t id = next_++;
    calls_[id] = {handle, Clock::now() + std::chrono::seconds(seconds)};
    wake_.notify_one();
    return id;
  }
  void Done(uint64_t id) {
    std::lock_guard lock(mutex_);
    calls_.erase(id);
  }

 private:
  struct TCall {
    isc_db_handle handle;
    Clock::time_point deadline;
  };

  void Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (calls_.empty()) {
        wake_.wait(lock);
        continue;
      }
      Clock::time_point soonest = Clock::time_point::max();
      for (const auto& [id, call] : calls_) soonest = std::min(soonest, call.deadline);
      if (soonest > Clock::now()) {
        wake_.wait_until(lock, soonest);
        continue;
      }
      for (auto it = calls_.begin(); it != calls_.end();) {
        if (it->second.deadline > Clock::now()) {
          ++it;
          continue;
        }
        isc_db_handle handle = it->second.handle;
        it = calls_.erase(it);
        // The call's thread waits for the server; closing the client side of its connection
        // wakes it with a network error.
        lock.unlock();
        if (auto cancel = FbApi().fb_cancel_operation) {
          ISC_STATUS_ARRAY status{};
          cancel(status, &handle, fb_cancel_abort);
        }
        lock.lock();
        it = calls_.begin();
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<uint64_t, TCall> calls_;
  uint64_t next_ = 1;
  bool started_ = false;
};

// Never destroyed: the thread may still wait on it while the program ends.
TWatchdog& Watchdog() {
  static TWatchdog* watchdog = new TWatchdog;
  return *watchdog;
}

}  // namespace

TBoundedCall::TBoundedCall(TIBDatabase* database) {
  if (!database || !database->impl().remote || !database->impl().handle) return;
  if (!FbApi().fb_cancel_operation || database->CallTimeoutSeconds <= 0) return;
  id_ = Watchdog().Watch(database->impl().handle, database->CallTimeoutSeconds);
}

TBoundedCall::~TBoundedCall() {
  if (id_) Watchdog().Done(id_);
}
