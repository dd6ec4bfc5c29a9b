#pragma once
// A print scheduler of the test's own: cupsd with a private configuration folder, socket, spool
// and logs, so tests print for real and never reach the machine's printers. Its queues are
// colour PDF printers whose backend (a small script in the private server folder) files every job
// it gets as "<queue>-<job id>.pdf" in the output folder: the document exactly as the program
// sent it, with "<queue>-<job id>.job" beside it: the copies and the job's options as the
// scheduler handed them to the backend. The test
// process finds the scheduler through CUPS_SERVER, which must be set before its first print
// call (the print system remembers the server): Start() does that, once per process.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ToolOutput.h"

extern char** environ;

class TTestCupsServer {
 public:
  TTestCupsServer() = default;
  ~TTestCupsServer() { Stop(); }
  TTestCupsServer(const TTestCupsServer&) = delete;
  TTestCupsServer& operator=(const TTestCupsServer&) = delete;

  static bool Available() { return HaveTool("/usr/sbin/cupsd") && HaveTool("/usr/sbin/lpadmin"); }

  // Starts the scheduler without queues; false (with Error()) when it does not come up.
  bool Start() {
    namespace fs = std::filesystem;
    char pattern[] = "/tmp/zp_cups_XXXXXX";
    if (!mkdtemp(pattern)) return Fail("no temporary folder");
    dir_ = pattern;
    for (const char* sub : {"bin/backend", "spool", "tmp", "cache", "state", "log", "out", "ppd"})
      fs::create_directories(dir_ / sub);
    // The scheduler's helpers from the system, the backend of our own.
    for (const fs::directory_entry& e : fs::directory_iterator("/usr/lib/cups"))
      if (e.path().filename() != "backend")
        fs::create_symlink(e.path(), dir_ / "bin" / e.path().filename());
    const fs::path backend = dir_ / "bin" / "backend" / "zptest";
    std::ofstream(backend)
        << "#!/bin/sh\n"
           "[ $# -eq 0 ] && { echo 'direct zptest \"Unknown\" \"Test\"'; exit 0; }\n"
           "out=${DEVICE_URI#zptest:}\n"
           "printf 'copies=%s %s\\n' \"$4\" \"$5\" > \"$out/$PRINTER-$1.job\"\n"
           "if [ $# -ge 6 ]; then cp \"$6\" \"$out/$PRINTER-$1.tmp\";\n"
           "else cat > \"$out/$PRINTER-$1.tmp\"; fi\n"
           "mv \"$out/$PRINTER-$1.tmp\" \"$out/$PRINTER-$1.pdf\"\n";
    // Backends the scheduler runs as root must not be open to others.
    chmod(backend.c_str(), 0700);
    // The queues' printers; a two-sided one can also print on both sides.
    std::ofstream(dir_ / "zptest.ppd") << Ppd();
    std::ofstream(dir_ / "zptest-duplex.ppd")
        << Ppd()
        << "*OpenUI *Duplex/2-Sided: PickOne\n*DefaultDuplex: None\n*Duplex None/Off: \"\"\n"
           "*Duplex DuplexNoTumble/Long Edge: \"\"\n*Duplex DuplexTumble/Short Edge: \"\"\n"
           "*CloseUI: *Duplex\n";
    chmod((dir_ / "out").c_str(), 0777);
    const std::string d = dir_.string();
    std::ofstream(dir_ / "cupsd.conf") << "Listen " << Socket() << "\n"
                                       << "LogLevel warn\nBrowsing Off\nWebInterface No\n"
                                          "DefaultAuthType None\n"
                                          "<Location />\n  Order allow,deny\n  Allow all\n"
                                          "</Location>\n";
    std::ofstream(dir_ / "cups-files.conf")
        << "ServerRoot " << d << "\nRequestRoot " << d << "/spool\nTempDir " << d
        << "/tmp\nCacheDir " << d << "/cache\nStateDir " << d << "/state\nServerBin " << d
        << "/bin\nDataDir /usr/share/cups\nAccessLog " << d << "/log/access_log\nErrorLog " << d
        << "/log/error_log\nPageLog " << d << "/log/page_log\nSandboxing Relaxed\n";
    const std::string conf = (dir_ / "cupsd.conf").string();
    const std::string files = (dir_ / "cups-files.conf").string();
    const char* argv[] = {"/usr/sbin/cupsd", "-f",   "-c", conf.c_str(), "-s",
                          files.c_str(),     nullptr};
    if (posix_spawn(&pid_, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
      return Fail("cupsd did not start");
    setenv("CUPS_SERVER", Socket().c_str(), 1);
    for (int i = 0; i < 100; ++i) {
      if (Run("lpstat -r").out.find("is running") != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return Fail("the scheduler did not answer: " + Log());
  }

  // A queue that files its jobs in the output folder; the first one added is the default.
  bool AddQueue(const std::string& name, bool twoSided = false) {
    const std::string ppd = twoSided ? "zptest-duplex.ppd" : "zptest.ppd";
    const TToolResult r = Run("lpadmin -p '" + name + "' -E -v 'zptest:" + (dir_ / "out").string() +
                              "' -P '" + (dir_ / ppd).string() + "'");
    if (r.status != 0) return Fail("lpadmin: " + r.out);
    if (queues_++ == 0 && Run("lpadmin -d '" + name + "'").status != 0)
      return Fail("no default queue");
    return true;
  }

  // Back to no queue and no job, for the next test of the same process (the print system keeps
  // the first scheduler it found, so a process keeps one).
  void Reset() {
    const std::string names = Run("lpstat -e").out;
    size_t start = 0;
    while (start < names.size()) {
      size_t end = names.find('\n', start);
      if (end == std::string::npos) end = names.size();
      const std::string name = names.substr(start, end - start);
      if (!name.empty() && name.find(' ') == std::string::npos) Run("lpadmin -x '" + name + "'");
      start = end + 1;
    }
    queues_ = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir_ / "out"))
      std::filesystem::remove_all(e.path());
  }

  // The document a queue received, waiting up to timeout for it; empty when none came.
  std::filesystem::path WaitForJob(const std::string& queue,
                                   std::chrono::seconds timeout = std::chrono::seconds(30)) const {
    const auto end = std::chrono::steady_clock::now() + timeout;
    do {
      for (const auto& e : std::filesystem::directory_iterator(dir_ / "out")) {
        const std::string name = e.path().filename().string();
        if (name.rfind(queue + "-", 0) == 0 && e.path().extension() == ".pdf") return e.path();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < end);
    return {};
  }
  // Runs one of the scheduler's commands (cupsreject, cupsenable, lpstat ...) on it.
  TToolResult Command(const std::string& command) const { return Run(command); }
  // What the backend was handed with a filed job: "copies=N" and the job's options.
  static std::string JobOptions(const std::filesystem::path& pdf) {
    std::filesystem::path job = pdf;
    std::ifstream in(job.replace_extension(".job"));
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Every document filed so far.
  std::vector<std::string> Jobs() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_ / "out"))
      if (e.path().extension() == ".pdf") names.push_back(e.path().filename().string());
    return names;
  }

  // Stops the scheduler where it stands (SIGSTOP) and lets it go on (SIGCONT): connections
  // are still taken in by the system, but nothing answers them.
  void Pause() { kill(pid_, SIGSTOP); }
  void Resume() { kill(pid_, SIGCONT); }

  std::string Socket() const { return (dir_ / "cups.sock").string(); }
  const std::filesystem::path& Folder() const { return dir_; }
  const std::string& Error() const { return error_; }
  std::string Log() const {
    std::ifstream in(dir_ / "log" / "error_log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGCONT);
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
      pid_ = -1;
    }
    if (!dir_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(dir_, ec);
      dir_.clear();
    }
  }

 private:
  // A colour printer of A4 and Letter paper that takes PDF as it is.
  static std::string Ppd() {
    return std::string(
        "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n"
        "*LanguageVersion: English\n*LanguageEncoding: ISOLatin1\n*PCFileName: \"ZPTEST.PPD\"\n"
        "*Manufacturer: \"Test\"\n*Product: \"(Test)\"\n*ModelName: \"Test PDF\"\n"
        "*ShortNickName: \"Test PDF\"\n*NickName: \"Test PDF\"\n*PSVersion: \"(3010.000) 0\"\n"
        "*LanguageLevel: \"3\"\n*ColorDevice: True\n*DefaultColorSpace: RGB\n"
        "*FileSystem: False\n*Throughput: \"1\"\n*LandscapeOrientation: Plus90\n"
        "*TTRasterizer: Type42\n"
        "*cupsFilter2: \"application/pdf application/vnd.cups-pdf 0 -\"\n"
        "*OpenUI *PageSize/Media Size: PickOne\n*DefaultPageSize: A4\n"
        "*PageSize A4/A4: \"\"\n*PageSize Letter/Letter: \"\"\n*CloseUI: *PageSize\n"
        "*DefaultImageableArea: A4\n*ImageableArea A4: \"0 0 595 842\"\n"
        "*ImageableArea Letter: \"0 0 612 792\"\n*DefaultPaperDimension: A4\n"
        "*PaperDimension A4: \"595 842\"\n*PaperDimension Letter: \"612 792\"\n"
        "*OpenUI *ColorModel/Color Mode: PickOne\n*DefaultColorModel: RGB\n"
        "*ColorModel RGB/Color: \"\"\n*ColorModel Gray/Grayscale: \"\"\n"
        "*CloseUI: *ColorModel\n");
  }
  TToolResult Run(const std::string& command) const {
    return RunTool("CUPS_SERVER='" + Socket() + "' " + command + " 2>&1");
  }
  bool Fail(std::string why) {
    error_ = std::move(why);
    return false;
  }

  std::filesystem::path dir_;
  pid_t pid_ = -1;
  int queues_ = 0;
  std::string error_;
};
