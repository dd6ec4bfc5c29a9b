#pragma once
// A relay for tests in front of a TCP server on 127.0.0.1 (the test Firebird server).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <stdexcept>
#include <vector>

// A relay in front of a server that passes on everything the client sends but only the first
// `answers` pieces the server sends back; then it keeps every connection open and passes
// nothing more, as a server that goes silent part-way through the login handshake. It runs in
// a process of its own, so that its sockets are not the test process's: what the client does
// to its own connection is all the client sees.
class TSilencingProxy {
 public:
  TSilencingProxy(int serverPort, int answers) : serverPort_(serverPort), answers_(answers) {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = Loopback(0);
    socklen_t len = sizeof addr;
    void* shared = mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (listen_ < 0 || bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listen_, 8) != 0 ||
        getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || shared == MAP_FAILED)
      throw std::runtime_error("cannot start the proxy");
    passed_ = new (shared) std::atomic<int>(0);
    port_ = ntohs(addr.sin_port);
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);  // it goes with the test, however that ends
      Run();
      _exit(0);
    }
    close(listen_);
    if (pid_ < 0) throw std::runtime_error("cannot start the proxy");
  }
  ~TSilencingProxy() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    munmap(passed_, sizeof(std::atomic<int>));
  }
  TSilencingProxy(const TSilencingProxy&) = delete;
  TSilencingProxy& operator=(const TSilencingProxy&) = delete;

  int Port() const { return port_; }
  // The pieces of the server's answers the clients got, over all connections.
  int Passed() const { return *passed_; }

 private:
  struct TLink {
    int client, server, left;
    bool serverOpen = true;
  };
  static sockaddr_in Loopback(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(uint16_t(port));
    return addr;
  }
  void Run() {
    char buffer[65536];
    for (;;) {
      std::vector<pollfd> fds{{listen_, POLLIN, 0}};
      for (const TLink& link : links_) {
        fds.push_back({link.client, POLLIN, 0});
        fds.push_back({link.serverOpen ? link.server : -1, POLLIN, 0});
      }
      if (poll(fds.data(), fds.size(), -1) < 0) continue;
      const size_t polled = links_.size();  // a link accepted now is polled from the next round
      if (fds[0].revents & POLLIN) {
        const int client = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr = Loopback(serverPort_);
        if (client >= 0 && server >= 0 &&
            connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
          links_.push_back({client, server, answers_});
        } else {
          if (client >= 0) close(client);
          if (server >= 0) close(server);
        }
      }
      for (size_t i = 0; i < polled; ++i) {
        TLink& link = links_[i];
        if (link.client < 0) continue;
        if (fds[1 + 2 * i].revents) {
          const ssize_t n = read(link.client, buffer, sizeof buffer);
          if (n <= 0) {  // the client gave up: the connection goes
            close(link.client), close(link.server);
            link.client = link.server = -1;
            continue;
          }
          [[maybe_unused]] const ssize_t w = write(link.server, buffer, size_t(n));
        }
        if (fds[2 + 2 * i].revents) {
          const ssize_t n = read(link.server, buffer, sizeof buffer);
          if (n > 0 && link.left > 0) {
            --link.left;
            ++*passed_;
            [[maybe_unused]] const ssize_t w = write(link.client, buffer, size_t(n));
          } else if (n <= 0 && link.left > 0) {  // the server closed, and says so
            close(link.client), close(link.server);
            link.client = link.server = -1;
          } else if (n <= 0) {
            link.serverOpen = false;  // silent: the client is not told
          }
        }
      }
      // Closed links are dropped once no descriptor of theirs is polled any more.
      links_.erase(std::remove_if(links_.begin(), links_.end(),
                                  [](const TLink& link) { return link.client < 0; }),
                   links_.end());
    }
  }

  const int serverPort_, answers_;
  int listen_ = -1, port_ = 0;
  pid_t pid_ = -1;
  std::atomic<int>* passed_ = nullptr;  // shared with the relay's process
  std::vector<TLink> links_;            // the relay's process's own
};
