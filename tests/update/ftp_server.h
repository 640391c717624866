// A loopback FTP server process for tests (tests/update/ftp_server.py run by the system's
// Python, which has pyftpdlib), and a port on which nothing listens.
#pragma once

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#ifndef GWQ_FTP_SERVER_SCRIPT
#error "GWQ_FTP_SERVER_SCRIPT names tests/update/ftp_server.py"
#endif

extern char** environ;

namespace ftptest {

class FtpServer {
 public:
  // mode: serve, noanon, endless or silent (see ftp_server.py); root: the served directory.
  FtpServer(const std::string& mode, const std::string& root) {
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string python = "/usr/bin/python3", script = GWQ_FTP_SERVER_SCRIPT;
    char* argv[] = {python.data(), script.data(), const_cast<char*>(mode.c_str()), const_cast<char*>(root.c_str()),
                    nullptr};
    if (posix_spawn(&pid_, python.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    port_ = ReadPort(out[0]);
    close(out[0]);
  }
  ~FtpServer() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  FtpServer(const FtpServer&) = delete;
  FtpServer& operator=(const FtpServer&) = delete;

  // 0 when the server did not start.
  int port() const { return port_; }

 private:
  static int ReadPort(int fd) {
    std::string line;
    pollfd p = {fd, POLLIN, 0};
    while (line.find('\n') == std::string::npos && poll(&p, 1, 10000) == 1) {
      char buffer[64];
      ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      line.append(buffer, std::size_t(n));
    }
    return std::atoi(line.c_str());
  }

  pid_t pid_ = -1;
  int port_ = 0;
};

// A loopback port that was free a moment ago: connections to it are refused.
inline int UnusedPort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  close(s);
  return ntohs(address.sin_port);
}

// system.ini lines that point host at the loopback port and keep the time-outs short.
// extraHosts: more lines of the hosts table.
inline std::string FtpSettings(const std::string& host, int port, long connectMs = 1000, long transferMs = 3000,
                               const std::string& extraHosts = {}) {
  return "[modules]\navailable = FTPAPI\n[hosts]\n" + host + " = 127.0.0.1:" + std::to_string(port) + "\n" +
         extraHosts + "[ftp]\nconnect_timeout_ms = " + std::to_string(connectMs) +
         "\ntransfer_timeout_ms = " + std::to_string(transferMs) + "\n";
}

}  // namespace ftptest
