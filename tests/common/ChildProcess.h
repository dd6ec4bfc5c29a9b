#pragma once
// Runs a piece of a test in a forked child, for what only another process can show: a writer
// killed half-way, a full disk (a file-size limit of the child's own), two writers at once.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

struct TChildResult {
  int status = -1;  // exit status, or -1 when killed by a signal
  int signal = 0;   // the signal that ended the child
  std::string out;  // what the body returned (written back through a pipe)
};

class TChild {
 public:
  // Starts body in a child. fileSizeLimit > 0 limits the size of every file the child writes, so
  // a write past it fails with EFBIG as a full disk fails with ENOSPC.
  explicit TChild(const std::function<std::string()>& body, long fileSizeLimit = 0) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      if (fileSizeLimit > 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{rlim_t(fileSizeLimit), rlim_t(fileSizeLimit)};
        setrlimit(RLIMIT_FSIZE, &limit);
      }
      std::string out;
      try {
        out = body();
      } catch (const std::exception& e) {
        out = std::string("exception: ") + e.what();
      }
      for (size_t done = 0; done < out.size();) {
        const ssize_t n = write(fds[1], out.data() + done, out.size() - done);
        if (n <= 0) break;
        done += size_t(n);
      }
      _exit(0);  // no atexit handlers or test-framework teardown in the child
    }
    close(fds[1]);
    fd_ = fds[0];
  }
  ~TChild() {
    if (pid_ > 0 && !waited_) {
      kill(pid_, SIGKILL);
      Wait();
    }
  }
  TChild(const TChild&) = delete;
  TChild& operator=(const TChild&) = delete;

  pid_t Pid() const { return pid_; }

  TChildResult Wait() {
    TChildResult r;
    char buf[4096];
    ssize_t n;
    while (fd_ >= 0 && (n = read(fd_, buf, sizeof buf)) > 0) r.out.append(buf, size_t(n));
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    int st = 0;
    if (pid_ > 0 && waitpid(pid_, &st, 0) == pid_) {
      if (WIFEXITED(st)) r.status = WEXITSTATUS(st);
      if (WIFSIGNALED(st)) r.signal = WTERMSIG(st);
    }
    waited_ = true;
    return r;
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  bool waited_ = false;
};

inline TChildResult RunInChild(const std::function<std::string()>& body, long fileSizeLimit = 0) {
  return TChild(body, fileSizeLimit).Wait();
}
