// What the peer-object fuzz targets share: a socket factory on 127.0.0.1 that sends nowhere else
// and closes its TCP sockets with a reset (thousands of connections a second leave no ports in
// TIME_WAIT), a host or client peer object connected to a socket this process holds, and a
// reader that checks every control message the peer sends.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "directnet/direct_net_instance.h"
#include "directnet/net_control_codec.h"
#include "directnet/net_peer.h"

namespace vt_fuzz {

class LoopbackFactory : public net::SystemSocketFactory {
 public:
  void Release(int fd) override { CloseWithReset(fd); }
  bool AllowDestination(const sockaddr_in& to) override { return (ntohl(to.sin_addr.s_addr) >> 24) == 127; }

  static void CloseWithReset(int fd) {
    if (fd < 0) return;
    const linger abort{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
    ::close(fd);
  }

 protected:
  uint32_t BindAddress() const override { return htonl(INADDR_LOOPBACK); }
};

inline sockaddr_in LoopbackAddress(uint16_t port, uint32_t hostOrderAddress = INADDR_LOOPBACK) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(hostOrderAddress);
  a.sin_port = htons(port);
  return a;
}

inline uint16_t LocalPort(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof(a);
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  return ntohs(a.sin_port);
}

// A socket of `type` bound on 127.0.0.1 with a port the system chooses, non-blocking.
inline int BindLoopback(int type) {
  const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) __builtin_trap();
  const sockaddr_in a = LoopbackAddress(0);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof(a)) != 0) __builtin_trap();
  return fd;
}

// Connects `peer` (a fresh host when ownSide is 0, a client when 1) to a socket of this process
// and returns that socket (non-blocking). `listener` is a TCP socket listening on 127.0.0.1,
// used by the client side only. Traps when the connection does not come up.
inline int ConnectPeer(net::CWSServerClient& peer, int32_t ownSide, int listener) {
  peer.Open();
  int far = -1;
  if (ownSide == 0) {
    if (peer.OpenListenSocket(0) != 0 || peer.Listen() != 0) __builtin_trap();
    far = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in to = LoopbackAddress(peer.ListenPort());
    if (far < 0 || ::connect(far, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) != 0) __builtin_trap();
    for (int i = 0; i < 100000 && peer.ConnectionWord() != net::kConnectionUp; ++i) peer.Poll();
    peer.CloseListenSocket();
  } else {
    if (peer.OpenClientSocket() != 0) __builtin_trap();
    const int r = peer.ConnectToHost("127.0.0.1", LocalPort(listener));
    if (r != 0 && r != net::kPeerConnectPending) __builtin_trap();
    pollfd p{listener, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) __builtin_trap();
    far = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    for (int i = 0; i < 100000 && peer.ConnectionWord() != net::kConnectionUp; ++i) peer.Poll();
  }
  if (far < 0 || peer.ConnectionWord() != net::kConnectionUp) __builtin_trap();
  ::fcntl(far, F_SETFL, ::fcntl(far, F_GETFL, 0) | O_NONBLOCK);
  // Each write goes out at once, as the game's own sockets send: with Nagle's rule a small write
  // waited for the acknowledgement of the one before (the peer's delayed acknowledgement, up to
  // 40 ms), and the target polled the peer all that while.
  const int one = 1;
  ::setsockopt(far, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  return far;
}

// Reads what the peer sent on its control connection: every message must be whole and well
// formed for the receiving side (the other one). Returns the codes read.
class SentControlReader {
 public:
  void Reset(int32_t receiverSide) {
    buffer_.Reset();
    buffer_.SetOwnSide(receiverSide);
  }
  void Drain(int fd, std::vector<int32_t>* codes) {
    for (;;) {
      const std::span<uint8_t> room = buffer_.FreeSpace();
      if (room.empty()) __builtin_trap();  // no whole message waits here: there is always room
      const ssize_t n = ::recv(fd, room.data(), room.size(), MSG_DONTWAIT);
      if (n <= 0) break;
      buffer_.Commit(static_cast<size_t>(n));
      net::ControlMessage m;
      net::ControlProtocolError error = net::ControlProtocolError::kNone;
      net::ControlReceiveBuffer::Result r;
      while ((r = buffer_.Next(&m, &error)) == net::ControlReceiveBuffer::Result::kMessage)
        codes->push_back(m.code);
      if (r == net::ControlReceiveBuffer::Result::kProtocolError) __builtin_trap();
    }
  }

 private:
  net::ControlReceiveBuffer buffer_;
};

}  // namespace vt_fuzz
