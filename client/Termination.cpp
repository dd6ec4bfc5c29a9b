#include "Termination.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <vector>

namespace {

int g_pipe[2] = {-1, -1};  // the handler writes, the message loop reads

struct TCleanup {
  unsigned id;
  std::function<void()> work;
};
std::vector<TCleanup>& Cleanups() {
  static std::vector<TCleanup> cleanups;
  return cleanups;
}

void OnSignal(int signal) {
  const int saved = errno;
  const char byte = char(signal);
  [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

TTerminationWatch::TTerminationWatch(std::function<void(int)> onSignal)
    : onSignal_(std::move(onSignal)) {
  if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] {
    // Only a byte the handler wrote ends the program: a wake-up without one (or a pipe that
    // is gone) must not end a session that nobody asked to end.
    int signal = 0;
    char byte;
    ssize_t n;
    while ((n = ::read(g_pipe[0], &byte, 1)) == 1) signal = static_cast<unsigned char>(byte);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
      notifier_->setEnabled(false);
    if ((signal == SIGTERM || signal == SIGINT) && onSignal_) onSignal_(signal);
  });
  Install();
}

TTerminationWatch::~TTerminationWatch() {
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  ::sigaction(SIGTERM, &standard, nullptr);
  ::sigaction(SIGINT, &standard, nullptr);
}

void TTerminationWatch::Install() {
  if (!notifier_) return;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
}

TTerminationCleanup::TTerminationCleanup(std::function<void()> work) {
  static unsigned next = 0;
  id_ = ++next;
  Cleanups().push_back({id_, std::move(work)});
}

TTerminationCleanup::~TTerminationCleanup() {
  std::vector<TCleanup>& all = Cleanups();
  std::erase_if(all, [this](const TCleanup& c) { return c.id == id_; });
}

void RunTerminationCleanups() {
  // Each runs once: a second signal while they run finds them gone.
  std::vector<TCleanup> pending;
  pending.swap(Cleanups());
  for (auto c = pending.rbegin(); c != pending.rend(); ++c) c->work();
}
