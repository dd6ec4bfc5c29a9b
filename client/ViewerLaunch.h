#pragma once
// Opens a finished PDF file in the desktop's viewer for PDF files (xdg-open) and says so when it
// cannot: xdg-open missing (xdg-utils not installed) at once, xdg-open failing (no viewer for
// the type, a broken handler) once it ends. The viewer is no child of the program's, so it
// outlives it; the program learns xdg-open's end through a pipe.
#include <QObject>
#include <string>

class QSocketNotifier;

class TViewerLaunch : public QObject {
  Q_OBJECT
 public:
  // Starts xdg-open on path; null when none could start (the failure already told) or the
  // environment variable ZP_NO_AUTOLAUNCH is set. The object goes once xdg-open has ended.
  static TViewerLaunch* Open(const std::string& path);

 signals:
  // xdg-open ended with status (after any message about it).
  void Ended(int status);

 private:
  TViewerLaunch(std::string path, int statusFd);
  ~TViewerLaunch() override;
  void ReadStatus();

  std::string path_;
  int fd_;
  std::string status_;
  QSocketNotifier* notifier_;
};
