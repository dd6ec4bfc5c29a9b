/*
 * Opens a saved PDF with xdg-open without making xdg-open or the viewer a child of this process.
 * Open returns null with no message when the opt-out variable is set, and it warns when xdg-open
 * is missing. Otherwise it spawns a shell that puts a subshell in the background and reaps that
 * shell at once. The read end of a status pipe then goes to a new TViewerLaunch, parented to the
 * application. The object gathers the digits the subshell writes; at end of file it warns of any
 * failure, emits Ended and deletes itself later.
 */
#include "ViewerLaunch.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <cerrno>
#include <cstdlib>

#include "Dialogs.h"

// The spawned shell gets the program's own environment through this, so xdg-open sees the
// desktop's variables.
extern char** environ;

namespace {

void TellNotOpened(const std::string& path, const QString& why) {
  Dialogs::MessageDlg(QStringLiteral("The PDF file was saved as \"%1\", but it could not be "
                                     "opened: %2.")
                          .arg(QString::fromStdString(path), why),
                      TMsgDlgType::mtWarning, mbOK);
}

}  // namespace

TViewerLaunch* TViewerLaunch::Open(const std::string& path) {
  // Any value, even an empty one, turns launching off, and no message is shown.
  if (std::getenv("ZP_NO_AUTOLAUNCH")) return nullptr;
  if (QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty()) {
    TellNotOpened(path, QStringLiteral("xdg-open (the package xdg-utils) is not installed"));
    return nullptr;
  }
  int status[2];
  // O_CLOEXEC keeps both ends out of the shell; only the dup2 copy on descriptor 3 survives exec,
  // and that is how the subshell reaches the write end.
  if (pipe2(status, O_CLOEXEC) != 0) return nullptr;
  // A shell starts a subshell in the background and ends at once, so xdg-open and the viewer
  // are not our children and nothing is forked from a process that may have threads. The
  // subshell writes xdg-open's status to descriptor 3, the pipe.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, status[1], 3);
  // The path goes in as $1 rather than being spliced into the script, so quotes or spaces in it
  // need no escaping.
  const char* argv[] = {"/bin/sh", "-c",
                        "(xdg-open \"$1\" >/dev/null 2>&1 </dev/null; echo $? >&3) &", "sh",
                        path.c_str(), nullptr};
  pid_t shell;
  const int spawned =
      posix_spawn(&shell, "/bin/sh", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end must be closed, or the read end would never see end of file
  // once the subshell is gone.
  close(status[1]);
  if (spawned != 0) {
    close(status[0]);
    TellNotOpened(path, QStringLiteral("no shell could be started"));
    return nullptr;
  }
  int ended = 0;
  // Reaps the shell, which exits as soon as it has backgrounded the subshell; a wait cut short by
  // a signal is retried.
  while (waitpid(shell, &ended, 0) < 0 && errno == EINTR) {
  }
  // The read end now belongs to the object, whose destructor closes it.
  return new TViewerLaunch(path, status[0]);
}

TViewerLaunch::TViewerLaunch(std::string path, int statusFd)
    : QObject(QCoreApplication::instance()), path_(std::move(path)), fd_(statusFd) {
  // The notifier fires both for data and for end of file; ReadStatus tells them apart by what read
  // returns.
  notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &TViewerLaunch::ReadStatus);
}

TViewerLaunch::~TViewerLaunch() {
  close(fd_);
}

void TViewerLaunch::ReadStatus() {
  char buffer[16];
  const ssize_t n = read(fd_, buffer, sizeof buffer);
  // A spurious wakeup changes nothing and leaves the rest to the next activation.
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (n > 0) {
    status_.append(buffer, size_t(n));
    return;
  }
  // The subshell has gone: its status, or none when it was killed.
  notifier_->setEnabled(false);
  // atoi stops at the newline echo writes, so "3\n" gives 3; no digits at all gives -1.
  const int code = status_.empty() ? -1 : std::atoi(status_.c_str());
  // Neither 0 nor -1 is reported; statuses 3 and 4 get the wording about a missing handler.
  if (code > 0)
    TellNotOpened(path_, code == 3 || code == 4
                             ? QStringLiteral("no program to open PDF files was found "
                                              "(xdg-open ended with status %1)")
                                   .arg(code)
                             : QStringLiteral("xdg-open ended with status %1").arg(code));
  emit Ended(code);
  // Deletion is deferred because this runs inside the object's own notifier slot.
  deleteLater();
}
