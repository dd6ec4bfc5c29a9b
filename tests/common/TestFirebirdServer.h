/*
 * Starts a private Firebird server for one test and tears it down again. The constructor runs
 * Create, which builds a root folder under the temporary directory from links and copies of the
 * installed library files and a copy of the system security database. Create then writes
 * configuration naming that copy and a free loopback port, adds the users through isql-fb and
 * calls Start. Start spawns the server with its environment pointed into the root and waits until
 * the port accepts connections. Stop, run by the destructor and after a failed construction, ends
 * the process and removes the root.
 */
#pragma once
// A private Firebird 3 server for one test process: its own root folder (configuration, security
// database with the test's users, lock folder), listening on 127.0.0.1 at a free port, stopped
// and removed when the object goes. Needs the firebird3.0-server package (/usr/sbin/firebird).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

class TTestFirebirdServer {
 public:
  static constexpr const char* kServer = "/usr/sbin/firebird";
  static constexpr const char* kSecurityDb = "/var/lib/firebird/3.0/system/security3.fdb";
  static constexpr const char* kLibRoot = "/usr/lib/x86_64-linux-gnu/firebird/3.0";

  // Checked before constructing: Create copies kSecurityDb and runs isql-fb, and Start spawns
  // kServer, so a missing one makes the constructor throw.
  static bool Available() {
    return access(kServer, X_OK) == 0 && access(kSecurityDb, R_OK) == 0 &&
           access("/usr/bin/isql-fb", X_OK) == 0;
  }

  // users: name -> password, created in the server's own security database.
  explicit TTestFirebirdServer(const std::map<std::string, std::string>& users) {
    // The destructor does not run when a constructor throws, so Stop here kills any process Create
    // already spawned and removes its root folder.
    try {
      Create(users);
    } catch (...) {
      Stop();
      throw;
    }
  }

  ~TTestFirebirdServer() { Stop(); }
  TTestFirebirdServer(const TTestFirebirdServer&) = delete;
  TTestFirebirdServer& operator=(const TTestFirebirdServer&) = delete;

  int Port() const { return port_; }
  // The server stops answering without closing its connections (SIGSTOP), and goes on again.
  void Pause() { kill(pid_, SIGSTOP); }
  void Resume() { kill(pid_, SIGCONT); }
  // The server goes away, as a crashed or stopped server does, while clients are connected.
  void Kill() {
    // pid_ is reset after reaping, so the later Stop sends no signal and only removes the root
    // folder.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = 0;
    }
  }
  // The connection string of a database file on this server.
  std::string DatabaseName(const std::string& file) const {
    return "127.0.0.1/" + std::to_string(port_) + ":" + file;
  }

 private:
  void Create(const std::map<std::string, std::string>& users) {
    namespace fs = std::filesystem;
    // The process id and this counter keep the roots of several servers apart, within one process
    // and across parallel test processes.
    static int counter = 0;
    root_ = fs::temp_directory_path() /
            ("zp_fbserver_" + std::to_string(getpid()) + "_" + std::to_string(counter++));
    // A leftover folder of the same name from an earlier process is removed first, so the copies
    // below do not meet existing files.
    fs::remove_all(root_);
    fs::create_directories(root_ / "lock");
    for (const char* item : {"plugins", "lib", "UDF", "firebird.msg", "plugins.conf"})
      fs::create_symlink(fs::path(kLibRoot) / item, root_ / item);
    // The character sets: the server resolves its intl module under its own root and does not
    // follow a linked intl folder, so the module and its configuration are copied.
    fs::create_directories(root_ / "intl");
    for (const char* item : {"libfbintl.so", "fbintl.conf"})
      fs::copy_file(fs::path(kLibRoot) / "intl" / item, root_ / "intl" / item);
    fs::copy_file(kSecurityDb, root_ / "security3.fdb");
    // The kernel picks the number by binding port 0 on loopback; it is written into firebird.conf
    // as RemoteServicePort and used by Listening and DatabaseName.
    port_ = FreePort();
    // Its own security database: users made here never reach the system's.
    std::ofstream(root_ / "firebird.conf")
        << "RemoteServicePort = " << port_ << "\nRemoteBindAddress = 127.0.0.1\n"
        << "SecurityDatabase = " << (root_ / "security3.fdb").string() << "\n";
    std::ofstream(root_ / "databases.conf")
        << "security.db = " << (root_ / "security3.fdb").string() << "\n";
    std::string sql;
    for (const auto& [name, password] : users) {
      // Single quotes are doubled for the SQL string literal, e.g. the password it's becomes
      // 'it''s'.
      std::string quoted;
      for (char c : password) quoted += c == '\'' ? std::string("''") : std::string(1, c);
      sql += "CREATE OR ALTER USER " + name + " PASSWORD '" + quoted + "';\n";
    }
    sql += "COMMIT;\n";
    std::ofstream(root_ / "users.sql") << sql;
    // The users go straight into the copied security database through isql-fb before the server
    // starts, with the same three FIREBIRD variables the server will get.
    const std::string command = Environment() + " /usr/bin/isql-fb -user SYSDBA -q -i '" +
                                (root_ / "users.sql").string() + "' '" +
                                (root_ / "security3.fdb").string() + "' 2>&1";
    if (std::system(command.c_str()) != 0)
      throw std::runtime_error("cannot create the test server's users");
    Start();
  }

  void Stop() {
    if (pid_ > 0) {
      // SIGCONT comes first so that a server left stopped by Pause can act on the SIGTERM.
      kill(pid_, SIGCONT);
      kill(pid_, SIGTERM);
      // Up to 40 polls 50 ms apart, about two seconds, for a clean exit before SIGKILL.
      for (int i = 0; i < 40; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
          pid_ = 0;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
      }
    }
    std::error_code ec;
    // root_ is still empty when Create threw before setting it, and then nothing is removed.
    if (!root_.empty()) std::filesystem::remove_all(root_, ec);
  }

  // Shell variable assignments put in front of std::system commands; Start builds the same three
  // variables into the spawned environment itself.
  std::string Environment() const {
    return "FIREBIRD='" + root_.string() + "' FIREBIRD_LOCK='" + (root_ / "lock").string() +
           "' FIREBIRD_TMP='" + root_.string() + "'";
  }

  // getsockname reads back the port the kernel chose for port 0, in network byte order, hence
  // ntohs.
  static int FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      if (fd >= 0) close(fd);
      throw std::runtime_error("no free port for the test server");
    }
    close(fd);
    return ntohs(addr.sin_port);
  }

  // A successful TCP connect means the server is accepting; the socket is closed at once.
  bool Listening() const {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(uint16_t(port_));
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
  }

  void Start() {
    std::vector<std::string> env;
    // Inherited variables starting with FIREBIRD are dropped, so only the three set below, all
    // naming this root, reach the server.
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      if (entry.rfind("FIREBIRD", 0) != 0) env.push_back(entry);
    }
    env.push_back("FIREBIRD=" + root_.string());
    env.push_back("FIREBIRD_LOCK=" + (root_ / "lock").string());
    env.push_back("FIREBIRD_TMP=" + root_.string());
    std::vector<char*> envp;
    // envp points into the strings of env, which stay alive until posix_spawn has returned.
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(kServer), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = (root_ / "server.log").string();
    // Descriptor 1 is opened on server.log and duplicated to 2, so both of the server's outputs
    // land in the log the error message names.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int rc = posix_spawn(&pid_, kServer, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start the test server");
    // Up to 200 polls 50 ms apart, about ten seconds; a server that exits in the meantime is
    // reaped and reported without waiting out the loop.
    for (int i = 0; i < 200; ++i) {
      if (Listening()) return;
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = 0;
        throw std::runtime_error("the test server stopped at once; see " + log);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    throw std::runtime_error("the test server does not listen on port " + std::to_string(port_));
  }

  std::filesystem::path root_;
  int port_ = 0;
  // 0 means there is no child to signal; Kill and the waits that reap the child set it back to 0.
  pid_t pid_ = 0;
};
