// A port of 127.0.0.1 that stays the test's while the test lives, for a service that goes away and
// comes back on the same port, or for an address where nobody may answer. A port the system gave a
// port-0 bind is not the test's once the service lets it go: any process's next port-0 bind (a
// client's UDP socket, another test's service) may get it, and the service's start on it fails, or
// a stranger answers at it. This one is outside the range the system picks such ports from
// (/proc/sys/net/ipv4/ip_local_port_range), so no port-0 bind can take it; and the test processes
// that run side by side never pick the same one: each holds a claim on its port, an abstract UNIX
// socket named after it, which the system lets one socket hold at a time and drops with the
// process, however the process ends.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace vt::test {

class ReservedPort {
 public:
  ReservedPort() {
    int first = 32768, last = 60999;  // the system's default, should the file be unreadable
    if (FILE* f = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
      if (std::fscanf(f, "%d %d", &first, &last) != 2) first = 32768, last = 60999;
      std::fclose(f);
    }
    // Just below the range first, away from the low ports that services of the machine use.
    for (int port = first - 1; port >= 1024 && number_ == 0; --port) take(static_cast<uint16_t>(port));
    for (int port = last + 1; port <= 65535 && number_ == 0; ++port) take(static_cast<uint16_t>(port));
  }
  ~ReservedPort() {
    if (claim_ >= 0) ::close(claim_);
  }
  ReservedPort(const ReservedPort&) = delete;
  ReservedPort& operator=(const ReservedPort&) = delete;

  // 0 when every port outside the system's range was taken (or the range covers them all).
  uint16_t number() const { return number_; }
  // "127.0.0.1:<number>".
  std::string address() const { return "127.0.0.1:" + std::to_string(number_); }

 private:
  // Claims `port` and keeps it when nothing holds it for TCP or UDP now.
  void take(uint16_t port) {
    const int claim = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (claim < 0) return;
    sockaddr_un name{};
    name.sun_family = AF_UNIX;
    // Abstract: the name starts with a zero byte, and no file is made.
    const int length = std::snprintf(name.sun_path + 1, sizeof(name.sun_path) - 1, "vt-test-port-%u", port);
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
    if (::bind(claim, reinterpret_cast<sockaddr*>(&name), size) != 0 || !Free(port)) {
      ::close(claim);
      return;
    }
    claim_ = claim;
    number_ = port;
  }
  // True when a TCP listener and a UDP socket could bind the port now, as the service binds them
  // (TCP with SO_REUSEADDR: connections of an earlier user waiting out their close do not count).
  static bool Free(uint16_t port) {
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool free = true;
    for (const int type : {SOCK_STREAM, SOCK_DGRAM}) {
      const int s = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
      const int one = 1;
      if (type == SOCK_STREAM) ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
      free = free && s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&at), sizeof(at)) == 0;
      if (s >= 0) ::close(s);
    }
    return free;
  }

  int claim_ = -1;
  uint16_t number_ = 0;
};

}  // namespace vt::test
