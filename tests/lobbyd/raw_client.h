// A small blocking client of the lobby service for tests, built on the protocol codec: TLS 1.3
// (or plain TCP against a plain test service), raw bytes when a test needs to break the framing,
// typed messages otherwise, the handshake and a signed login, and a UDP socket speaking relay
// datagrams under the key both ends derive.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lobby/control_codec.h"
#include "lobby/relay_datagram.h"
#include "lobby/tls.h"
#include "lobbyd/admin_commands.h"
#include "lobbyd/service.h"
#include "support/give_up.h"

namespace vt::lobbyd::testing {

namespace wire = lobby::wire;
namespace relay = lobby::relay;

struct Frame {
  wire::FrameHeader header;
  std::vector<uint8_t> payload;
  bool is(wire::MsgType t) const { return header.type == static_cast<uint16_t>(t); }
  template <class M>
  M as() const {
    auto m = wire::DecodePayload<M>(payload);
    return m.value_or(M{});
  }
};

inline lobby::Seed SeedOf(uint8_t b) {
  lobby::Seed s{};
  s.fill(b);
  return s;
}

// Polls `done` until it holds or `timeoutMs` passed (by default a give-up limit far above what the
// service takes to get there on a loaded machine).
template <class Done>
bool WaitUntil(Done done, int timeoutMs = 60000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    ::usleep(2000);
  }
  return true;
}

// How long a client's handshake or send goes on with nothing moving before it gives up. Bytes
// moved over the connection either way are progress, and so is a thread of the test process
// waiting for a core (the service running in a thread of the test, starved by a loaded machine).
// A service the machine runs at all answers the next bytes of a handshake or takes the next
// bytes of a send within milliseconds; one that moves nothing for this long is not coming.
inline constexpr std::chrono::seconds kClientQuiet{30};

// A value that changes while a client's exchange with the service moves: the bytes moved so far
// (`moved`), and at every look while another thread of the test process is runnable.
inline std::pair<uint64_t, int64_t> ClientProgress(uint64_t moved) {
  static const pid_t self = ::getpid();
  const pid_t caller = static_cast<pid_t>(::syscall(SYS_gettid));
  return {moved, vt::test::RunnableOf(self, caller)
                     ? std::chrono::steady_clock::now().time_since_epoch().count()
                     : 0};
}

// A service for one test: loopback with an ephemeral port, test mode, the admin commands, and
// the database given (in memory by default).
inline ServiceOptions LocalOptions(const std::string& db = ":memory:") {
  ServiceOptions o;
  o.listen = "127.0.0.1:0";
  o.db = db;
  o.testMode = true;
  o.adminHandler = RunAdminLine;
  return o;
}

// The service running in a thread of its own for the test's scope.
struct Running {
  explicit Running(ServiceOptions o = LocalOptions()) : service(std::move(o)) {
    std::string error;
    EXPECT_TRUE(service.start(&error)) << error;
  }
  uint16_t port() const { return service.tcpPort(); }
  Service service;
};

// A clock the test moves by hand, for the service's bounds and budgets (ServiceOptions::clockUs):
// nothing falls due, nor refills, unless the test says so, however slowly the machine runs.
class HandClock {
 public:
  std::function<int64_t()> source() const {
    return [now = now_] { return now->load(); };
  }
  int64_t nowUs() const { return now_->load(); }
  void advanceUs(int64_t us) { now_->fetch_add(us); }
  void setUs(int64_t us) { now_->store(us); }

 private:
  // Far from 0, as a monotonic clock is.
  std::shared_ptr<std::atomic<int64_t>> now_ = std::make_shared<std::atomic<int64_t>>(int64_t{1} << 40);
};

// A clock for the service's bounds and budgets (ServiceOptions::clockUs) that runs only while its
// loop thread does: the processor time of the thread that reads it, the loop thread alone. A bound
// on it falls due when the service spent that long at work, however long a loaded machine kept it
// waiting for a core; the test reads the service's last look at it to measure on the same clock.
class RunningClock {
 public:
  std::function<int64_t()> source() const {
    return [last = last_] {
      timespec t{};
      ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
      // Far from 0, as a monotonic clock is.
      const int64_t us = (int64_t{1} << 40) + static_cast<int64_t>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
      last->store(us);
      return us;
    };
  }
  int64_t lastUs() const { return last_->load(); }

 private:
  std::shared_ptr<std::atomic<int64_t>> last_ = std::make_shared<std::atomic<int64_t>>(int64_t{1} << 40);
};

// How a RawClient speaks to the service.
enum class Transport { Tls, Plain, Tls12 };

class RawClient {
 public:
  // `source`: a loopback address of 127/8 to connect from, so that a test can be several hosts.
  // With TLS the handshake is made here (connected() is false when it failed).
  explicit RawClient(uint16_t port, const char* source = nullptr, Transport transport = Transport::Tls) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (source != nullptr) {
      sockaddr_in from{};
      from.sin_family = AF_INET;
      ::inet_pton(AF_INET, source, &from.sin_addr);
      ::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof(from));
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    // As the game's client: small TLS records are not held back waiting for an acknowledgement.
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    if (connected_ && transport != Transport::Plain) connected_ = handshake(transport);
  }
  ~RawClient() {
    ssl_.reset();
    if (fd_ >= 0) ::close(fd_);
    if (udp_ >= 0) ::close(udp_);
  }
  bool connected() const { return connected_; }
  int fd() const { return fd_; }
  SSL* ssl() const { return ssl_.get(); }
  // The pin of the certificate the service presented ("" without TLS).
  std::string pin() const { return ssl_ ? lobby::tls::PinOfPeer(ssl_.get()) : std::string(); }
  // Everything, waiting for the socket as long as the service takes what is sent: it gives up when
  // the connection breaks, or when the socket took nothing for kClientQuiet (a service that stopped
  // reading it).
  void sendRaw(const std::vector<uint8_t>& bytes) {
    size_t sent = 0;
    bool broken = false;
    vt::test::WaitWhileProgressing(
        [&] {
          if (sent == bytes.size() || broken) return true;
          const ssize_t n = trySend(bytes.data() + sent, bytes.size() - sent);
          if (n < 0) return broken = true;
          sent += static_cast<size_t>(n);
          if (n == 0) {
            pollfd p{fd_, POLLOUT, 0};
            ::poll(&p, 1, 50);
          }
          return sent == bytes.size();
        },
        [&] { return ClientProgress(sent); }, kClientQuiet, {}, std::chrono::milliseconds(0));
  }
  // What the socket takes now without waiting: the bytes accepted, 0 when it takes none, -1 when
  // the connection is broken. After 0, the next call must start with the same bytes (TLS).
  ssize_t trySend(const uint8_t* data, size_t size) {
    if (!ssl_) {
      const ssize_t n = ::send(fd_, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
      return n;
    }
    size_t done = 0;
    const lobby::tls::Io r = lobby::tls::Write(ssl_.get(), data, size, done);
    if (r == lobby::tls::Io::Done) return static_cast<ssize_t>(done);
    return r == lobby::tls::Io::WantWrite || r == lobby::tls::Io::WantRead ? 0 : -1;
  }
  template <class M>
  void send(const M& m, uint32_t requestId = 0) {
    std::vector<uint8_t> out;
    wire::AppendMessage(out, m, requestId);
    sendRaw(out);
  }

  // The next frame within the time-out; nullopt on time-out or when the service closed (closed()).
  std::optional<Frame> next(int timeoutMs = 3000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      wire::FrameHeader h;
      if (wire::PeekFrame(in_, h) == wire::FrameStatus::Complete) {
        Frame f{h, std::vector<uint8_t>(in_.begin() + wire::kHeaderBytes,
                                        in_.begin() + wire::kLengthBytes + h.length)};
        in_.erase(in_.begin(), in_.begin() + wire::kLengthBytes + h.length);
        return f;
      }
      const int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
              .count());
      if (left <= 0 || closed_) return std::nullopt;
      if (!ssl_ || SSL_pending(ssl_.get()) == 0) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, left) <= 0) continue;
      }
      uint8_t buf[65536];
      ssize_t n = 0;
      if (ssl_) {
        size_t done = 0;
        const lobby::tls::Io r = lobby::tls::Read(ssl_.get(), buf, sizeof(buf), done);
        if (r == lobby::tls::Io::WantRead || r == lobby::tls::Io::WantWrite) continue;
        n = r == lobby::tls::Io::Done ? static_cast<ssize_t>(done) : 0;
      } else {
        n = ::recv(fd_, buf, sizeof(buf), 0);
      }
      if (n <= 0) {
        closed_ = true;
        continue;
      }
      in_.insert(in_.end(), buf, buf + n);
    }
  }
  // The next frame, however late a loaded machine lets the service answer: nullopt when the
  // service closed the connection, or when nothing came in and no other thread of the test process
  // (the service's among them) was runnable for kClientQuiet.
  std::optional<Frame> answer() {
    std::optional<Frame> f;
    vt::test::WaitWhileProgressing(
        [&] {
          f = next(50);
          return f.has_value() || closed_;
        },
        [&] { return ClientProgress(in_.size()); }, kClientQuiet, {}, std::chrono::milliseconds(0));
    return f;
  }
  // The next frame of a type, skipping others (events in between): however late a loaded machine
  // lets it come (as answer()), or within `timeoutMs` where a test looks for one that should not.
  std::optional<Frame> waitFor(wire::MsgType type) {
    for (;;) {
      std::optional<Frame> f = answer();
      if (!f || f->is(type)) return f;
      skipped.push_back(*f);
    }
  }
  std::optional<Frame> waitFor(wire::MsgType type, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      const int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
              .count());
      if (left <= 0) return std::nullopt;
      std::optional<Frame> f = next(left);
      if (!f) return std::nullopt;
      if (f->is(type)) return f;
      skipped.push_back(*f);
    }
  }
  // True when the service closed the connection: however late a loaded machine lets it (frames
  // before the close are passed over), or within `timeoutMs`.
  bool closedWithin() {
    while (answer()) {
    }
    return closed_;
  }
  bool closedWithin(int timeoutMs) {
    while (next(timeoutMs)) {
    }
    return closed_;
  }
  // A request and its reply, however late a loaded machine lets it come (events in between are
  // kept in `skipped`).
  template <class Request>
  typename Request::Reply call(const Request& r) {
    const uint32_t id = ++lastId_;
    send(r, id);
    for (;;) {
      std::optional<Frame> f = answer();
      if (!f) break;
      if (f->header.requestId == id && (f->header.flags & wire::kFlagResponse) != 0)
        return f->as<typename Request::Reply>();
      skipped.push_back(*f);
    }
    ADD_FAILURE() << "no reply to request type " << static_cast<int>(Request::kType);
    return {};
  }

  std::optional<wire::HelloAck> hello(uint16_t major = wire::kMajorVersion) {
    wire::Hello h;
    h.major = major;
    send(h);
    std::optional<Frame> f = answer();
    if (!f || !f->is(wire::MsgType::HelloAck)) {
      last = f;
      return std::nullopt;
    }
    ack = f->as<wire::HelloAck>();
    return ack;
  }
  wire::Login makeLogin(const lobby::Seed& seed, const std::string& name) {
    wire::Login l;
    l.publicKey = lobby::PublicKeyOf(seed);
    l.personaName = name;
    l.country = "JP";
    l.registrationToken = registrationToken;
    wire::SignLogin(l, seed, ack.nonce);
    return l;
  }
  // Sent with every login (empty: none).
  std::vector<uint8_t> registrationToken;
  // Hello and a signed login; the LoginOk, or nullopt with the answer in `last`.
  std::optional<wire::LoginOk> login(const lobby::Seed& seed, const std::string& name) {
    if (!hello()) return std::nullopt;
    send(makeLogin(seed, name));
    last = answer();
    if (!last || !last->is(wire::MsgType::LoginOk)) return std::nullopt;
    ok = last->as<wire::LoginOk>();
    return ok;
  }

  // UDP: a socket of its own on loopback; datagrams tagged with the login's key.
  int openUdp() {
    if (udp_ >= 0) ::close(udp_);
    udp_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Room for what the tests' bursts bring while this thread waits for a core on a loaded
    // machine: beyond the kernel's cap where the process may, else up to it.
    const int buffer = 4 * 1024 * 1024;
    if (::setsockopt(udp_, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof(buffer)) != 0)
      ::setsockopt(udp_, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof(buffer));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(udp_, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    return udp_;
  }
  std::vector<uint8_t> datagram(relay::Kind kind, uint64_t target, std::vector<uint8_t> payload,
                                uint8_t channel = 0) {
    std::vector<uint8_t> out(relay::kMaxDatagramBytes);
    relay::Datagram d{kind, channel, ok.sessionId, ++counter, target, payload};
    out.resize(relay::Encode(d, udpKey(), out));
    return out;
  }
  void sendUdp(const std::vector<uint8_t>& bytes, int fd = -1) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(ok.udpPort);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(fd >= 0 ? fd : udp_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  }
  // Registers until UdpRegistered arrives over TCP (a try every 150 ms, for `timeoutMs` at most:
  // by default a give-up limit far above what it takes).
  bool registerUdp(int timeoutMs = 60000) {
    if (udp_ < 0) openUdp();
    for (int i = 0; i < timeoutMs / 150; ++i) {
      sendUdp(datagram(relay::Kind::Register, 0, {}));
      if (waitFor(wire::MsgType::UdpRegistered, 150)) return true;
    }
    return false;
  }
  // The next relayed datagram, checked under the login's key and window.
  std::optional<std::pair<relay::Datagram, std::vector<uint8_t>>> receiveUdp(int timeoutMs = 30000,
                                                                             int fd = -1) {
    pollfd p{fd >= 0 ? fd : udp_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return std::nullopt;
    std::vector<uint8_t> buf(2048);
    const ssize_t n = ::recv(p.fd, buf.data(), buf.size(), 0);
    if (n <= 0) return std::nullopt;
    buf.resize(static_cast<size_t>(n));
    relay::Datagram d;
    if (relay::ParseHeader(buf, d) != relay::Drop::None || d.session != ok.sessionId ||
        relay::Authenticate(buf, udpKey(), window) != relay::Drop::None)
      return std::nullopt;
    std::vector<uint8_t> payload(d.payload.begin(), d.payload.end());
    return std::make_pair(d, payload);
  }

  // The session's UDP key as this end derives it: from the TLS session, or on a plain service
  // from the hello's nonce.
  relay::UdpKey udpKey() const {
    relay::UdpKey key{};
    if (!ssl_) return lobby::tls::PlainUdpKey(ack.nonce, ok.sessionId);
    lobby::tls::ExportUdpKey(ssl_.get(), ok.sessionId, key);
    return key;
  }

  wire::HelloAck ack;
  wire::LoginOk ok;
  std::optional<Frame> last;
  std::vector<Frame> skipped;
  uint32_t counter = 0;
  relay::ReplayWindow window;

 private:
  bool handshake(Transport transport) {
    static const lobby::tls::Context tls13 = lobby::tls::ClientContext();
    static const lobby::tls::Context tls12 = lobby::tls::Tls12OnlyClientContext();
    ssl_ = lobby::tls::Wrap((transport == Transport::Tls12 ? tls12 : tls13).get(), fd_, false);
    if (!ssl_) return false;
    // The handshake goes on while its bytes move either way; it gives up when it fails, or when
    // nothing moved for kClientQuiet (a service that never answers).
    lobby::tls::Io r = lobby::tls::Io::WantWrite;
    const auto moved = [&] {
      return BIO_number_read(SSL_get_rbio(ssl_.get())) + BIO_number_written(SSL_get_wbio(ssl_.get()));
    };
    vt::test::WaitWhileProgressing(
        [&] {
          r = lobby::tls::Handshake(ssl_.get());
          if (r != lobby::tls::Io::WantRead && r != lobby::tls::Io::WantWrite) return true;
          pollfd p{fd_, static_cast<short>(r == lobby::tls::Io::WantRead ? POLLIN : POLLOUT), 0};
          ::poll(&p, 1, 100);
          return false;
        },
        [&] { return ClientProgress(moved()); }, kClientQuiet, {}, std::chrono::milliseconds(0));
    if (r == lobby::tls::Io::Done) return true;
    lobby::tls::LastError();
    return false;
  }

  lobby::tls::Session ssl_;
  int fd_ = -1;
  int udp_ = -1;
  bool connected_ = false;
  bool closed_ = false;
  uint32_t lastId_ = 0;
  std::vector<uint8_t> in_;
};

}  // namespace vt::lobbyd::testing
