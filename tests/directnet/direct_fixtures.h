// Test fixtures of direct netplay: the manual clock, the loopback socket factory and a matching
// server double pumped by the test thread.
#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "directnet/direct_net_instance.h"
#include "directnet/net_socket.h"

namespace direct_fixtures {

// A logic frame of 16,667 µs.
constexpr uint64_t kFrameNs = 16'667'000;

class ManualClock : public net::ManualDirectNetClock {
 public:
  void Frames(int n) { AdvanceNs(kFrameNs * static_cast<uint64_t>(n)); }
};

inline sockaddr_in Loopback(uint16_t port, const char* address = "127.0.0.1") {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = inet_addr(address);
  return a;
}

inline uint16_t PortOf(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof(a);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

// Waits (up to 5 s of real time) until cond holds; false when it never did.
// The descriptors the process holds (a test compares them before and after).
inline int OpenDescriptors() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d) != nullptr) ++n;
    closedir(d);
  }
  return n;
}

inline bool WaitUntil(const std::function<bool()>& cond, int limitMs = 60000) {
  for (int i = 0; i < limitMs; ++i) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return cond();
}

// The tests' socket factory: sockets on 127.0.0.1 only, sends and connects to loopback only
// (anything else fails the test), sockets bound ahead of time on port 0 handed over when their
// port is asked for, and at its end no socket it opened left open.
class LoopbackSockets : public net::SocketFactory {
 public:
  ~LoopbackSockets() override {
    std::lock_guard<std::mutex> lock(mutex_);
    EXPECT_TRUE(open_.empty()) << open_.size() << " socket(s) left open";
    for (const auto& [key, fd] : reserved_) ::close(fd);
  }

  // A socket bound now on a port the system chooses; OpenBound of that port hands it over.
  uint16_t Reserve(int type) {
    const int fd = Bind(type, 0, "127.0.0.1");
    EXPECT_GE(fd, 0);
    const uint16_t port = PortOf(fd);
    std::lock_guard<std::mutex> lock(mutex_);
    reserved_[{type, port}] = fd;
    return port;
  }

  int OpenBound(int type, uint16_t port) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = reserved_.find({type, port});
      if (port != 0 && it != reserved_.end()) {
        const int fd = it->second;
        reserved_.erase(it);
        open_.insert(fd);
        return fd;
      }
    }
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) return net::kSocketCreateFailed;
    sockaddr_in a = Loopback(port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof(a)) != 0) {
      ::close(fd);
      return net::kSocketBindFailed;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    open_.insert(fd);
    return fd;
  }

  int OpenUnbound(int type) override {
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) return net::kSocketCreateFailed;
    std::lock_guard<std::mutex> lock(mutex_);
    open_.insert(fd);
    return fd;
  }

  void Release(int fd) override {
    std::lock_guard<std::mutex> lock(mutex_);
    EXPECT_EQ(open_.erase(fd), 1u) << "descriptor " << fd << " was not this factory's";
    ::close(fd);
  }

  bool AllowDestination(const sockaddr_in& to) override {
    const bool loopback = (ntohl(to.sin_addr.s_addr) >> 24) == 127;
    EXPECT_TRUE(loopback) << "a send to " << inet_ntoa(to.sin_addr);
    return loopback;
  }

  size_t OpenCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return open_.size();
  }

  static int Bind(int type, uint16_t port, const char* address) {
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(port, address);
    if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof(a)) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

 private:
  std::mutex mutex_;
  std::set<int> open_;
  std::map<std::pair<int, uint16_t>, int> reserved_;
};

// Little-endian datagram building and reading.
struct Bytes {
  std::vector<uint8_t> b;
  Bytes& u16(uint16_t v) {
    net::PutU16(b, v);
    return *this;
  }
  Bytes& u32(uint32_t v) {
    net::PutU32(b, v);
    return *this;
  }
};

inline uint32_t GetU32(const std::vector<uint8_t>& d, size_t at) {
  return d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) | (static_cast<uint32_t>(d[at + 3]) << 24);
}
inline uint16_t GetU16(const std::vector<uint8_t>& d, size_t at) {
  return static_cast<uint16_t>(d[at] | (d[at + 1] << 8));
}

// A matching server on 127.0.0.1, built from what the client expects of one. The test thread
// pumps it: it decodes each client datagram at its size (any other size fails the test),
// records it, and answers log-in, user information and status changes as scripted. Two ready
// clients are paired: kind 0 to the first, kind 1 with the host's ports to the second once the
// host answered, kind 2 to the second once both answered.
class MatchingDouble {
 public:
  struct Received {
    uint16_t type;
    std::vector<uint8_t> bytes;
    sockaddr_in from;
  };
  struct Client {
    sockaddr_in endpoint{};
    uint32_t token = 0;
    uint32_t clientId = 0;
    uint16_t tcpPort = 0, udpPort = 0;
    uint16_t bootCounter = 0;
    bool ready = false;
    int answered = -1;  // the last boot answer (0 host, 1 client, 2 host ready)
    uint32_t sent = 0;  // datagrams sent to it
  };

  // Script.
  int logInResult = 0;                  // 0 to 3, -1: silence
  int userInfoResult = 1;               // 1 accept, other: refuse, -1: silence
  bool answerStatus = true;             // status changes answered
  int replyOffset = 0;                  // added to the request number in status replies
  uint32_t publicAddress = 0x0100007F;  // 127.0.0.1
  bool pair = true;
  uint32_t matchId = 77;
  uint32_t bootId = 5;
  uint32_t stamp = 1;

  MatchingDouble() {
    fd_ = LoopbackSockets::Bind(SOCK_DGRAM, 0, "127.0.0.1");
    second_ = LoopbackSockets::Bind(SOCK_DGRAM, 0, "127.0.0.1");
    EXPECT_GE(fd_, 0);
  }
  ~MatchingDouble() {
    ::close(fd_);
    ::close(second_);
  }
  uint16_t port() const { return PortOf(fd_); }

  // Reads every datagram waiting and answers it.
  void Pump() {
    uint8_t buffer[4096];
    while (true) {
      sockaddr_in from{};
      socklen_t len = sizeof(from);
      const ssize_t n =
          ::recvfrom(fd_, buffer, sizeof(buffer), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
      if (n < 0) break;
      Handle(std::vector<uint8_t>(buffer, buffer + n), from);
    }
  }

  std::vector<Received> received;
  std::vector<Client> clients;

  // How many datagrams of `type` arrived; the last one.
  int Count(uint16_t type) const {
    int c = 0;
    for (const Received& r : received) c += r.type == type;
    return c;
  }
  const Received* Last(uint16_t type) const {
    for (auto it = received.rbegin(); it != received.rend(); ++it)
      if (it->type == type) return &*it;
    return nullptr;
  }

  Client& ClientAt(size_t i) { return clients.at(i); }

  // Sends bytes to client i, from the server's socket or from a second one on the same address.
  void SendTo(size_t i, const std::vector<uint8_t>& bytes, bool fromSecondSocket = false) {
    Client& c = clients.at(i);
    ++c.sent;
    ::sendto(fromSecondSocket ? second_ : fd_, bytes.data(), bytes.size(), 0,
             reinterpret_cast<const sockaddr*>(&c.endpoint), sizeof(c.endpoint));
  }
  // From a socket on 127.0.0.2 (a stranger's address).
  void SendFromStranger(size_t i, const std::vector<uint8_t>& bytes) {
    const int fd = LoopbackSockets::Bind(SOCK_DGRAM, 0, "127.0.0.2");
    ASSERT_GE(fd, 0);
    Client& c = clients.at(i);
    ++c.sent;
    ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&c.endpoint),
             sizeof(c.endpoint));
    ::close(fd);
  }

  // Server messages for client i.
  std::vector<uint8_t> LogInReply(size_t i, uint16_t result) {
    return Bytes()
        .u16(0)
        .u32(clients.at(i).token)
        .u32(clients.at(i).clientId)
        .u32(publicAddress)
        .u16(result)
        .b;
  }
  std::vector<uint8_t> BootRequest(size_t i, uint16_t kind, uint16_t number, uint32_t peerPublic,
                                   uint32_t peerLocal, uint16_t peerTcp = 0, uint16_t peerUdp = 0) {
    Bytes b;
    b.u16(5)
        .u32(clients.at(i).token)
        .u32(bootId)
        .u32(matchId)
        .u16(number)
        .u16(kind)
        .u32(peerPublic)
        .u32(peerLocal);
    if (kind == 1) b.u16(peerTcp).u16(peerUdp);
    return b.b;
  }
  std::vector<uint8_t> StatusReply(size_t i, uint16_t number, uint16_t kind) {
    return Bytes()
        .u16(7)
        .u32(clients.at(i).token)
        .u16(number)
        .u16(kind)
        .u32(11)
        .u32(22)
        .u32(stamp++)
        .u16(9)
        .b;
  }
  std::vector<uint8_t> Dissolve(size_t i, uint16_t number) {
    return Bytes().u16(6).u32(clients.at(i).token).u32(matchId).u16(number).u32(stamp++).u16(3).b;
  }

 private:
  static size_t SizeOf(uint16_t type, const std::vector<uint8_t>& d) {
    switch (type) {
      case 0:
        return 22;
      case 1:
        return 18;
      case 2:
        return d.size() >= 18 && GetU32(d, 14) == 1 ? 34 : 18;
      case 3:
        return 16;
      case 4:
        return 24;
      case 5:
        return d.size() >= 24 && GetU32(d, 20) == 1 ? 40 : 24;
      case 6:
        return 22;
      case 7:
        return 22;
      default:
        return 0;
    }
  }

  size_t IndexOf(const sockaddr_in& from) {
    for (size_t i = 0; i < clients.size(); ++i)
      if (clients[i].endpoint.sin_port == from.sin_port &&
          clients[i].endpoint.sin_addr.s_addr == from.sin_addr.s_addr)
        return i;
    clients.push_back(Client{from, 0, static_cast<uint32_t>(100 + clients.size())});
    return clients.size() - 1;
  }

  void Handle(const std::vector<uint8_t>& d, const sockaddr_in& from) {
    ASSERT_GE(d.size(), 2u);
    const uint16_t type = GetU16(d, 0);
    ASSERT_LE(type, 7) << "client message type";
    ASSERT_EQ(d.size(), SizeOf(type, d)) << "client message " << type;
    received.push_back({type, d, from});
    const size_t i = IndexOf(from);
    Client& c = clients[i];
    switch (type) {
      case 0:
        c.token = GetU32(d, 14);
        if (logInResult >= 0) SendTo(i, LogInReply(i, static_cast<uint16_t>(logInResult)));
        break;
      case 1:
        c.tcpPort = GetU16(d, 14);
        c.udpPort = GetU16(d, 16);
        if (userInfoResult == 1) {
          SendTo(i, Bytes().u16(2).u32(c.token).u32(1).u32(3).u32(4).u32(5).u32(6).u32(11).u32(22).b);
        } else if (userInfoResult >= 0) {
          SendTo(i, Bytes().u16(2).u32(c.token).u32(static_cast<uint32_t>(userInfoResult)).b);
        }
        break;
      case 2:
        SendTo(i, Bytes().u16(1).u32(c.token).b);
        break;
      case 4:
        c.answered = GetU16(d, 22);
        MaybePair();
        break;
      case 5: {
        const uint16_t kind = GetU16(d, 14);
        const uint16_t number = GetU16(d, 16);
        c.bootCounter = GetU16(d, 18);
        if (answerStatus) SendTo(i, StatusReply(i, static_cast<uint16_t>(number + replyOffset), kind));
        if (kind == 1) {
          c.ready = true;
          c.answered = -1;
          MaybePair();
        }
        break;
      }
      default:
        break;
    }
  }

  void MaybePair() {
    if (!pair || clients.size() < 2) return;
    Client& host = clients[0];
    Client& guest = clients[1];
    if (host.ready && guest.ready) {
      host.ready = guest.ready = false;
      pairing_ = 1;
      SendTo(0, BootRequest(0, 0, host.bootCounter, guest.endpoint.sin_addr.s_addr,
                            guest.endpoint.sin_addr.s_addr));
      return;
    }
    if (pairing_ == 1 && host.answered == 0) {
      pairing_ = 2;
      SendTo(1, BootRequest(1, 1, guest.bootCounter, host.endpoint.sin_addr.s_addr,
                            host.endpoint.sin_addr.s_addr, host.tcpPort, host.udpPort));
      return;
    }
    if (pairing_ == 2 && guest.answered == 1) {
      pairing_ = 3;
      SendTo(1, BootRequest(1, 2, guest.bootCounter, host.endpoint.sin_addr.s_addr,
                            host.endpoint.sin_addr.s_addr));
    }
  }

  int fd_ = -1;
  int second_ = -1;
  int pairing_ = 0;
};

}  // namespace direct_fixtures
