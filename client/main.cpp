// Zephlin Print: start-up, then the message loop until the main window closes.
#include <QApplication>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "Dialogs.h"
#include "KVZPrint.h"
#include "ProgramHost.h"
#include "Termination.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationDisplayName(QStringLiteral("Zephlin Print"));
  TProgramHost host;
  // A logout or Ctrl+C ends the program from wherever it is, modal dialogs included: the session
  // is rolled back and closed, and the process ends with success at once, so no window code
  // runs on without its connection.
  TTerminationWatch termination([&host](int signal) {
    // Said on the terminal, so that a program that ended without a window says why.
    std::fprintf(stderr, "Zephlin Print: ended by %s.\n",
                 signal == SIGINT ? "SIGINT (Ctrl+C)" : "SIGTERM");
    RunTerminationCleanups();
    host.RollBackAndDisconnect();
    std::fflush(nullptr);
    std::_Exit(0);
  });
  host.AfterConnect = [&termination] { termination.Install(); };
  TKVZProgram program(host);
  try {
    return program.Run(true);
  } catch (const std::exception& error) {
    // A failure while the database loads ends the program as a fatal error.
    Dialogs::ShowException(error);
    return sfException;
  }
}
