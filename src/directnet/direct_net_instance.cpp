// The default clock and socket factory of direct netplay (see direct_net_instance.h).
#include "directnet/direct_net_instance.h"

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace net {

uint64_t SteadyDirectNetClock::NowNs() const {
  // Nanoseconds since the steady clock's epoch; it never goes backwards.
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

DirectNetClock& DefaultDirectNetClock() {
  static SteadyDirectNetClock clock;
  return clock;
}

int SystemSocketFactory::OpenBound(int type, uint16_t port) {
  // SOCK_CLOEXEC keeps the descriptor from passing into a process started by exec.
  const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return kSocketCreateFailed;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = BindAddress();
  a.sin_port = htons(port);
  // On a bind failure the socket is closed here, so the caller never holds it.
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof(a)) != 0) {
    ::close(fd);
    return kSocketBindFailed;
  }
  return fd;
}

int SystemSocketFactory::OpenUnbound(int type) {
  const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  return fd < 0 ? kSocketCreateFailed : fd;
}

void SystemSocketFactory::Release(int fd) {
  // Negative values, such as the failure codes, are ignored.
  if (fd >= 0) ::close(fd);
}

SocketFactory& DefaultSocketFactory() {
  static SystemSocketFactory factory;
  return factory;
}

}  // namespace net
