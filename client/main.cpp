// Zephlin Print: start-up, then the message loop until the main window closes.
#include <QApplication>

#include "Dialogs.h"
#include "KVZPrint.h"
#include "ProgramHost.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationDisplayName(QStringLiteral("Zephlin Print"));
  TProgramHost host;
  TKVZProgram program(host);
  try {
    return program.Run(true);
  } catch (const std::exception& error) {
    // A failure while the database loads ends the program as a fatal error.
    Dialogs::ShowException(error);
    return sfException;
  }
}
