#pragma once
// A link between libcups and the test's scheduler that the test controls: it takes over the
// scheduler's socket path (the scheduler's own socket moves aside while it runs), passes every
// connection through, can slow what clients send, and can cut a connection once it has carried
// a given number of bytes towards the scheduler: closed, as a link that breaks, or silently
// (nothing passes either way any more, nothing is closed), as a network that drops a link's
// packets. New connections keep working after a cut.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

class TCupsLinkProxy {
 public:
  TCupsLinkProxy() = default;
  ~TCupsLinkProxy() { Stop(); }
  TCupsLinkProxy(const TCupsLinkProxy&) = delete;
  TCupsLinkProxy& operator=(const TCupsLinkProxy&) = delete;

  // Stands in at socketPath, the scheduler's listening socket; false when that fails.
  bool Start(const std::string& socketPath) {
    path_ = socketPath;
    moved_ = socketPath + ".scheduler";
    if (std::rename(path_.c_str(), moved_.c_str()) != 0) return false;
    listen_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = Address(path_);
    if (listen_ < 0 || bind(listen_, reinterpret_cast<const sockaddr*>(&address),
                            sizeof address) != 0 ||
        listen(listen_, 16) != 0) {
      Stop();
      return false;
    }
    running_ = true;
    thread_ = std::thread([this] { Run(); });
    return true;
  }

  // Gives the scheduler its socket back; open connections end.
  void Stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
    for (TPair& p : pairs_) Close(p);
    pairs_.clear();
    if (listen_ >= 0) {
      close(listen_);
      listen_ = -1;
      unlink(path_.c_str());
    }
    if (!moved_.empty()) {
      std::rename(moved_.c_str(), path_.c_str());
      moved_.clear();
    }
  }

  // A connection that has carried more than bytes towards the scheduler is cut, closed or
  // silently; 0: none is.
  void CutAfter(size_t bytes, bool silently = false) {
    cutAfter_ = bytes;
    silently_ = silently;
  }
  // What clients send reaches the scheduler at this many bytes a second; 0: as fast as it comes.
  void Throttle(size_t bytesPerSecond) { rate_ = bytesPerSecond; }
  // The most one connection has carried towards the scheduler since the start or the last
  // ForgetUploads().
  size_t LargestUpload() const { return largest_; }
  void ForgetUploads() { largest_ = 0; }
  int Cuts() const { return cuts_; }
  // Connections taken so far.
  int Connections() const { return connections_; }

 private:
  struct TPair {
    int client = -1, server = -1;
    size_t up = 0;
    double budget = 0;
    bool frozen = false;  // cut silently
  };

  static sockaddr_un Address(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
  }
  static void Close(TPair& p) {
    if (p.client >= 0) close(p.client);
    if (p.server >= 0) close(p.server);
    p.client = p.server = -1;
  }
  static bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
      const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
      if (n <= 0) return false;
      data += n;
      size -= size_t(n);
    }
    return true;
  }

  void Accept() {
    const int client = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    const int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = Address(moved_);
    if (server < 0 ||
        connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      close(client);
      if (server >= 0) close(server);
      return;
    }
    pairs_.push_back({client, server});
    ++connections_;
  }

  void Run() {
    auto last = std::chrono::steady_clock::now();
    char buffer[16384];
    while (running_) {
      const auto now = std::chrono::steady_clock::now();
      const double seconds = std::chrono::duration<double>(now - last).count();
      last = now;
      std::vector<pollfd> fds{{listen_, POLLIN, 0}};
      for (TPair& p : pairs_) {
        p.budget = std::min(p.budget + seconds * double(rate_), double(sizeof buffer));
        const bool mayRead = rate_ == 0 || p.budget >= 1;
        fds.push_back({p.frozen ? -1 : p.client, short(mayRead ? POLLIN : 0), 0});
        fds.push_back({p.frozen ? -1 : p.server, POLLIN, 0});
      }
      if (poll(fds.data(), fds.size(), 10) < 0) continue;
      for (size_t i = 0; i < pairs_.size(); ++i) {
        TPair& p = pairs_[i];
        const pollfd& from = fds[1 + 2 * i];
        const pollfd& to = fds[2 + 2 * i];
        if (from.revents & (POLLIN | POLLHUP | POLLERR)) {
          size_t want = sizeof buffer;
          if (rate_ > 0) want = std::min(want, size_t(p.budget));
          const size_t cutAfter = cutAfter_;
          if (cutAfter > 0) want = std::min(want, cutAfter + 1 - std::min(p.up, cutAfter));
          const ssize_t n = want > 0 ? read(p.client, buffer, want) : 0;
          if (n <= 0 || !WriteAll(p.server, buffer, size_t(n))) {
            Close(p);
            continue;
          }
          p.up += size_t(n);
          p.budget -= double(n);
          largest_ = std::max(largest_.load(), p.up);
          if (cutAfter_ > 0 && p.up > cutAfter_) {
            ++cuts_;
            if (silently_)
              p.frozen = true;
            else
              Close(p);
            continue;
          }
        }
        if (to.revents & (POLLIN | POLLHUP | POLLERR)) {
          const ssize_t n = read(p.server, buffer, sizeof buffer);
          if (n <= 0 || !WriteAll(p.client, buffer, size_t(n))) Close(p);
        }
      }
      std::erase_if(pairs_, [](const TPair& p) { return p.client < 0; });
      if (fds[0].revents & POLLIN) Accept();
    }
  }

  std::string path_, moved_;
  int listen_ = -1;
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<size_t> cutAfter_{0}, rate_{0}, largest_{0};
  std::atomic<bool> silently_{false};
  std::atomic<int> cuts_{0}, connections_{0};
  std::vector<TPair> pairs_;
};
