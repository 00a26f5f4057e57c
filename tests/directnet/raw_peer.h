// A peer that writes exactly the TCP and UDP bytes a test gives it (byte by byte if asked) and
// keeps what it receives: the other end of a peer object when the test needs bytes no peer
// object would send.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <thread>
#include <vector>

#include "direct_fixtures.h"
#include "directnet/net_control_codec.h"
#include "directnet/net_wire.h"

namespace direct_fixtures {

// Runs pump until cond holds or 60 s of real time passed (a give-up limit); false when it never held.
inline bool PumpUntil(const std::function<void()>& pump, const std::function<bool()>& cond) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < end) {
    if (pump) pump();
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  if (pump) pump();
  return cond();
}

class RawPeer {
 public:
  RawPeer() = default;
  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;
  ~RawPeer() {
    CloseTcp();
    CloseFd(&listen_);
    CloseFd(&udp_);
  }

  // ---- TCP ----

  // A blocking connect to 127.0.0.1:port; the socket is non-blocking afterwards.
  bool Connect(uint16_t port) {
    CloseTcp();
    tcp_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in to = Loopback(port);
    if (tcp_ < 0 || ::connect(tcp_, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) != 0) return false;
    Prepare(tcp_);
    return true;
  }

  // A listening socket on 127.0.0.1 (port chosen by the system).
  uint16_t Listen() {
    CloseFd(&listen_);
    listen_ = LoopbackSockets::Bind(SOCK_STREAM, 0, "127.0.0.1");
    EXPECT_GE(listen_, 0);
    EXPECT_EQ(::listen(listen_, 4), 0);
    return PortOf(listen_);
  }

  // Accepts one waiting connection, pumping the other side meanwhile.
  bool Accept(const std::function<void()>& pump) {
    return PumpUntil(pump, [&] {
      pollfd p{listen_, POLLIN, 0};
      if (::poll(&p, 1, 0) <= 0) return false;
      CloseTcp();
      tcp_ = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (tcp_ < 0) return false;
      Prepare(tcp_);
      return true;
    });
  }

  // Writes bytes whole, or one byte at a time with `between` run after each.
  void Write(std::span<const uint8_t> bytes, bool byteByByte = false,
             const std::function<void()>& between = {}) {
    if (!byteByByte) {
      WriteAll(bytes);
      if (between) between();
      return;
    }
    for (size_t i = 0; i < bytes.size(); ++i) {
      WriteAll(bytes.subspan(i, 1));
      if (between) between();
    }
  }

  // Reads what has arrived without waiting; true when something came.
  bool ReadAvailable() {
    bool any = false;
    for (int i = 0; i < 1024 && tcp_ >= 0; ++i) {
      uint8_t buf[4096];
      const ssize_t n = ::recv(tcp_, buf, sizeof(buf), MSG_DONTWAIT);
      if (n > 0) {
        received_.insert(received_.end(), buf, buf + n);
        any = true;
        continue;
      }
      if (n == 0) eof_ = true;
      if (n < 0 && errno == ECONNRESET) eof_ = true;
      break;
    }
    return any;
  }
  const std::vector<uint8_t>& Received() const { return received_; }
  void ClearReceived() { received_.clear(); }
  bool SawEof() const { return eof_; }

  // The codes of the complete messages received so far (framed by the size table, as the side
  // `asSide` would read them).
  std::vector<int32_t> ReceivedCodes(int32_t asSide = 1) const {
    net::ControlReceiveBuffer framer;
    framer.SetOwnSide(asSide);
    std::vector<int32_t> codes;
    std::span<const uint8_t> rest(received_);
    while (!rest.empty()) {
      const size_t n = framer.Append(rest);
      rest = rest.subspan(n);
      net::ControlMessage m;
      net::ControlProtocolError e;
      while (framer.Next(&m, &e) == net::ControlReceiveBuffer::Result::kMessage) codes.push_back(m.code);
      if (n == 0) break;
    }
    return codes;
  }
  // The value words of the received messages with `code` (codes 2, 33, 34).
  std::vector<int32_t> ReceivedValues(int32_t code) const {
    std::vector<int32_t> values;
    size_t at = 0;
    while (at + 4 <= received_.size()) {
      const int32_t c = net::wire::GetI32(received_, at);
      const size_t size = net::ControlMessageSize(c);
      if (size == 0 || at + size > received_.size()) break;
      if (c == code && size >= 8) values.push_back(net::wire::GetI32(received_, at + 4));
      at += size;
    }
    return values;
  }

  // Closes the connection; with `reset` the other side gets a reset instead of an orderly end.
  void CloseTcp(bool reset = false) {
    if (tcp_ < 0) return;
    if (reset) {
      linger l{1, 0};
      ::setsockopt(tcp_, SOL_SOCKET, SO_LINGER, &l, sizeof(l));
    }
    ::close(tcp_);
    tcp_ = -1;
  }
  bool TcpOpen() const { return tcp_ >= 0; }

  // ---- UDP ----

  // A UDP socket on `address` (127.0.0.1, or 127.0.0.2 for a stranger); its port.
  uint16_t OpenUdp(const char* address = "127.0.0.1") {
    CloseFd(&udp_);
    udp_ = LoopbackSockets::Bind(SOCK_DGRAM, 0, address);
    EXPECT_GE(udp_, 0);
    return PortOf(udp_);
  }
  void SendUdp(std::span<const uint8_t> bytes, uint16_t port) {
    const sockaddr_in to = Loopback(port);
    EXPECT_EQ(
        ::sendto(udp_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to)),
        static_cast<ssize_t>(bytes.size()));
  }
  // One datagram within timeoutMs of real time; false when none came.
  bool ReceiveUdp(std::vector<uint8_t>* out, int timeoutMs, sockaddr_in* from = nullptr) {
    pollfd p{udp_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return false;
    uint8_t buf[2048];
    sockaddr_in src{};
    socklen_t len = sizeof(src);
    const ssize_t n = ::recvfrom(udp_, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&src), &len);
    if (n < 0) return false;
    out->assign(buf, buf + n);
    if (from) *from = src;
    return true;
  }

 private:
  static void Prepare(int fd) {
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  }
  void WriteAll(std::span<const uint8_t> bytes) {
    size_t done = 0;
    for (int i = 0; i < 10000 && done < bytes.size(); ++i) {
      const ssize_t n = ::send(tcp_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n > 0) {
        done += static_cast<size_t>(n);
      } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        break;
      }
    }
    EXPECT_EQ(done, bytes.size()) << "the raw peer could not write its bytes";
  }
  static void CloseFd(int* fd) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }

  int tcp_ = -1;
  int listen_ = -1;
  int udp_ = -1;
  bool eof_ = false;
  std::vector<uint8_t> received_;
};

}  // namespace direct_fixtures
