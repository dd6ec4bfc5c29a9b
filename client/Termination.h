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
