// vantorel-lobbyd as a child process of a test, in its own process group: started with the given
// options, its READY line read from fd 3 (pass "--ready-fd", "3"), and killed with its group at
// the end when still running.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "support/give_up.h"

namespace vt::test {

// A child in its own process group; killed with its group if still running at the end.
struct LobbydChild {
  pid_t pid = -1;
  std::string ready;
  // `wrapper`: a command that runs the service in its own process (as `prlimit --nofile=256 --`).
  explicit LobbydChild(std::vector<std::string> args, std::vector<std::string> wrapper = {}) {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    pid = ::fork();
    if (pid == 0) {
      ::setpgid(0, 0);
      ::dup2(fds[1], 3);  // dup2 clears close-on-exec on the copy
      std::vector<char*> argv;
      std::string exe = std::string(VT_BINARY_DIR) + "/vantorel-lobbyd";
      for (auto& w : wrapper) argv.push_back(w.data());
      argv.push_back(exe.data());
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execvp(argv[0], argv.data());
      ::_exit(127);
    }
    ::setpgid(pid, pid);
    ::close(fds[1]);
    pollfd p{fds[0], POLLIN, 0};
    char buf[128];
    // A give-up limit only: the service's first start makes its certificate and database, which on
    // a machine loaded to several times its cores took more than 10 s.
    while (::poll(&p, 1, 120000) > 0) {
      const ssize_t n = ::read(fds[0], buf, sizeof(buf));
      if (n <= 0) break;
      ready.append(buf, static_cast<size_t>(n));
      if (ready.find('\n') != std::string::npos) break;
    }
    ::close(fds[0]);
  }
  // The exit status, or -1 when it did not end: once it used no processor time and had no thread
  // waiting for a core for `timeoutMs` (a service the machine starves is waiting for one), or at
  // the last resort.
  int wait(int timeoutMs) {
    int code = -1;
    if (pid <= 0) return code;
    vt::test::WaitWhileProgressing(
        [&] {
          int status = 0;
          if (::waitpid(pid, &status, WNOHANG) != pid) return false;
          pid = -1;
          code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
          return true;
        },
        [&] { return vt::test::ProgressOf(pid); }, std::chrono::milliseconds(timeoutMs));
    return code;
  }
  ~LobbydChild() {
    if (pid > 0) {
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }

  // The TCP port of the READY line ("READY tcp=P udp=Q"), 0 when there is none.
  uint16_t tcpPort() const {
    const size_t at = ready.find("tcp=");
    return at == std::string::npos ? 0 : static_cast<uint16_t>(std::stoul(ready.substr(at + 4)));
  }
};

}  // namespace vt::test
