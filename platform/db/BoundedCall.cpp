// The watchdog behind TBoundedCall: one thread for the process, started with the first bounded
// call, sleeping until the earliest deadline of the calls in progress.
#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <set>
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

// ---- bounded attach --------------------------------------------------------------------------

namespace {

// The inodes of the process's open sockets, by descriptor.
std::map<int, ino_t> OpenSockets() {
  std::map<int, ino_t> sockets;
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return sockets;
  while (const dirent* entry = readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    struct stat st {};
    if (*entry->d_name == '\0' || *end != '\0' || fstat(int(fd), &st) != 0 || !S_ISSOCK(st.st_mode))
      continue;
    sockets[int(fd)] = st.st_ino;
  }
  closedir(dir);
  return sockets;
}

// Shuts down every TCP connection (made or being made) the process opened since before was
// taken: a client waiting on one wakes with a network error. The client gives no other way to
// stop an attach, which has no handle the watchdog could cancel.
void ShutDownSocketsOpenedSince(const std::map<int, ino_t>& before) {
  std::set<ino_t> old;
  for (const auto& [fd, inode] : before) old.insert(inode);
  for (const auto& [fd, inode] : OpenSockets()) {
    if (old.count(inode)) continue;
    int domain = 0, type = 0, listening = 0;
    socklen_t len = sizeof domain;
    if (getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &len) != 0) continue;
    len = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0) continue;
    len = sizeof listening;
    if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) != 0) continue;
    if ((domain == AF_INET || domain == AF_INET6) && type == SOCK_STREAM && !listening)
      shutdown(fd, SHUT_RDWR);
  }
}

// What the attaching thread and the caller share; the thread keeps it alive when the caller
// has given up.
struct TAttachState {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  bool abandoned = false;
  isc_db_handle handle = 0;
  std::exception_ptr error;
};

}  // namespace

isc_db_handle BoundedAttach(const std::function<isc_db_handle()>& attach, int seconds,
                            const std::string& what) {
  auto state = std::make_shared<TAttachState>();
  const auto sockets = OpenSockets();
  std::thread([state, attach] {
    isc_db_handle handle = 0;
    std::exception_ptr error;
    try {
      handle = attach();
    } catch (...) {
      error = std::current_exception();
    }
    std::lock_guard lock(state->mutex);
    if (state->abandoned) {
      // Nobody waits for this connection any more: it must not stay open on the server.
      if (handle) {
        ISC_STATUS_ARRAY status{};
        FbApi().isc_detach_database(status, &handle);
      }
      return;
    }
    state->handle = handle;
    state->error = error;
    state->finished = true;
    state->done.notify_all();
  }).detach();

  std::unique_lock lock(state->mutex);
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  if (!state->done.wait_until(lock, deadline, [&] { return state->finished; })) {
    ShutDownSocketsOpenedSince(sockets);
    // The client answers a shut-down connection at once; one still busy elsewhere (a name
    // lookup) is left to finish on its own.
    if (!state->done.wait_for(lock, std::chrono::seconds(kAttachGraceSeconds),
                              [&] { return state->finished; })) {
      state->abandoned = true;
      throw EIBError("Unable to complete network request to " + what + ": no answer within " +
                         std::to_string(seconds) + " seconds.",
                     -902, isc_network_error);
    }
  }
  if (state->error) std::rethrow_exception(state->error);
  return state->handle;
}
