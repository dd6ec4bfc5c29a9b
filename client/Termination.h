#pragma once
// Ends the program cleanly when the system asks it to (SIGTERM from a logout or kill, SIGINT from
// Ctrl+C in a terminal). The signal only wakes the message loop; the work runs there.
#include <QObject>
#include <functional>

class QSocketNotifier;

class TTerminationWatch : public QObject {
 public:
  // onSignal runs on the user-interface thread with the signal's number, once per signal
  // received; nothing else wakes it.
  explicit TTerminationWatch(std::function<void(int signal)> onSignal);
  ~TTerminationWatch() override;
  TTerminationWatch(const TTerminationWatch&) = delete;
  TTerminationWatch& operator=(const TTerminationWatch&) = delete;

  // Takes SIGTERM and SIGINT (again): the embedded database engine puts its own handlers in
  // place when it first attaches, and those only stop the engine, not the program.
  void Install();

 private:
  std::function<void(int)> onSignal_;
  QSocketNotifier* notifier_ = nullptr;
};

// Work that must not be left behind when a termination signal ends the program, which ends
// without unwinding (a temporary copy of a job, a job half sent): registered while it is
// pending, run by RunTerminationCleanups() on the user-interface thread, newest first.
class TTerminationCleanup {
 public:
  explicit TTerminationCleanup(std::function<void()> work);
  ~TTerminationCleanup();
  TTerminationCleanup(const TTerminationCleanup&) = delete;
  TTerminationCleanup& operator=(const TTerminationCleanup&) = delete;

 private:
  unsigned id_;
};
// Runs every pending cleanup once; the signal's handler calls it before the program ends.
void RunTerminationCleanups();
