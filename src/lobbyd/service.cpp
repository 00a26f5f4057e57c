// The service's loop: sockets, the epoll set, framing of control connections, their time-outs and
// closing, and the public face of Service.
#include "lobbyd/service.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <mutex>
#include <optional>

#include "lobbyd/service_impl.h"

namespace vt::lobbyd {

namespace wire = lobby::wire;

namespace {
constexpr int kTickMs = 100;
// Each connection's share of a loop turn, so that no client holds the loop: one read of this many
// bytes, at most this many frames handled, at most this many bytes written.
constexpr size_t kReadBytes = 16384;
constexpr int kFramesPerTurn = 32;
constexpr size_t kWriteBytes = 256 * 1024;
// Input kept beyond the frames handled: one whole frame of the largest size and a read.
constexpr size_t kMaxInput = lobby::wire::kLengthBytes + lobby::wire::kMaxFrameLength + kReadBytes;
// A client that does not read its answers stops being read (its requests wait in the kernel)
// once this much waits for it: a few of the largest answers.
constexpr size_t kMaxPendingOutput = 256 * 1024;
// Answers still pile up for a client that is no longer read (events, relayed packets): past
// this bound it is dropped rather than held in the service's memory.
constexpr size_t kDropPendingOutput = 4 * kMaxPendingOutput;
constexpr int kAcceptsPerTurn = 64;
// Descriptors kept for the service itself below the open-file limit: standard streams, the
// listener, the relay, epoll and its timers, the database (twice, with its journal and shared
// memory), a backup in progress, and the admin socket with its clients.
constexpr size_t kDescriptorReserve = 64;
constexpr size_t kMinConnectionCap = 16;
// A closing connection whose peer does not read its last answer is not waited for longer.
constexpr int64_t kClosingWaitUs = 2000000;

bool ParseListen(const std::string& text, sockaddr_in& out) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  const std::string host = text.substr(0, colon);
  char* end = nullptr;
  const long port = std::strtol(text.c_str() + colon + 1, &end, 10);
  if (end == text.c_str() + colon + 1 || *end != '\0' || port < 0 || port > 65535) return false;
  std::memset(&out, 0, sizeof(out));
  out.sin_family = AF_INET;
  out.sin_port = htons(static_cast<uint16_t>(port));
  return inet_pton(AF_INET, host.c_str(), &out.sin_addr) == 1;
}

bool IsLoopback(const sockaddr_storage& a) {
  return a.ss_family == AF_INET &&
         (ntohl(reinterpret_cast<const sockaddr_in&>(a).sin_addr.s_addr) >> 24) == 127;
}

// A connection's epoll key: its descriptor and, above it, its serial.
uint64_t EpollKey(const Connection& c) {
  return static_cast<uint64_t>(static_cast<uint32_t>(c.fd)) | (c.serial & 0xFFFFFFFFu) << 32;
}

// The IPv4 address connections from one host share; nullopt for other families.
std::optional<uint32_t> HostOf(const sockaddr_storage& a) {
  if (a.ss_family != AF_INET) return std::nullopt;
  return reinterpret_cast<const sockaddr_in&>(a).sin_addr.s_addr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Impl: set-up and the loop.

Service::Impl::Impl(ServiceOptions options) : options_(std::move(options)) {
  if (!options_.clockUs)
    options_.clockUs = [] {
      return std::chrono::duration_cast<std::chrono::microseconds>(
                 std::chrono::steady_clock::now().time_since_epoch())
          .count();
    };
}

Service::Impl::~Impl() {
  for (auto& [fd, c] : connections_) ::close(fd);
  closeAdmin();
  for (int fd : {epoll_, listen_, udp_, timer_, wake_, egressTimer_})
    if (fd >= 0) ::close(fd);
}

int64_t Service::Impl::nowUs() const { return options_.clockUs(); }

uint32_t Service::Impl::serverTime() const {
  const int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  return static_cast<uint32_t>(now + timeOffset_);
}

lobby::relay::UdpKey Service::Impl::udpKeyOf(Connection& c, uint32_t session) {
  lobby::relay::UdpKey key{};
  if (!c.ssl) return lobby::tls::PlainUdpKey(c.nonce, session);
  // Cannot fail on a finished TLS 1.3 handshake; a random key would only make the UDP path fall
  // back to the control connection.
  if (!lobby::tls::ExportUdpKey(c.ssl.get(), session, key)) lobby::RandomBytes(key);
  return key;
}

bool Service::Impl::open(std::string* error) {
  // The caller reports the reason (the executable on standard error).
  auto failed = [&](const std::string& why) {
    if (error != nullptr) *error = why;
    return false;
  };
  sockaddr_in addr{};
  if (!ParseListen(options_.listen, addr)) return failed("cannot read the listen address " + options_.listen);
  std::string why;
  if (!ServableLobbydConfig(options_.config, why)) return failed("the configuration is not served: " + why);
  if (options_.plainTcp) {
    // Nobody off this machine may reach a service without encryption.
    if (!options_.testMode || (ntohl(addr.sin_addr.s_addr) >> 24) != 127)
      return failed("a plain control connection needs test mode and a loopback address");
  } else {
    std::optional<lobby::tls::Identity> identity;
    if (!options_.certFile.empty() || !options_.keyFile.empty()) {
      identity = lobby::tls::LoadIdentity(options_.certFile, options_.keyFile, &why);
    } else if (options_.db == ":memory:" || options_.db.empty()) {
      identity = lobby::tls::MakeSelfSigned("vantorel-lobbyd", &why);
    } else {
      identity = lobby::tls::IdentityBeside(options_.db + ".cert.pem", options_.db + ".key.pem", &why);
    }
    if (identity) tls_ = lobby::tls::ServerContext(*identity, &why);
    if (!tls_) return failed(why);
    pin_ = lobby::tls::PinOfCertificate(identity->certificatePem);
  }
  // The store first: its migrations make the tables the directory shares.
  store_ = SqliteStore::Open(options_.db, &why);
  if (!store_) return failed(why);
  users_ = UserDirectory::Open(options_.db, &why);
  if (!users_) return failed(why);
  if (options_.idSeed) {
    ids_.seed(*options_.idSeed);
    seededIds_ = true;
  }

  // UDP on the same port number, so one address serves both. A port the system chose (port 0)
  // is free for TCP but may be in use for UDP by another program: then it chooses again.
  const bool chosen = addr.sin_port == 0;
  for (int attempt = 1;; ++attempt) {
    sockaddr_in at = addr;
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&at), sizeof(at)) != 0 || ::listen(listen_, 128) != 0)
      return failed("cannot listen on " + options_.listen + ": " + std::strerror(errno));
    socklen_t len = sizeof(at);
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&at), &len);
    port_ = ntohs(at.sin_port);
    udp_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // Room for bursts while the loop is busy elsewhere: beyond the kernel's own maximum where the
    // service may (CAP_NET_ADMIN), else up to it.
    const int udpBuffer = 4 * 1024 * 1024;
    if (::setsockopt(udp_, SOL_SOCKET, SO_RCVBUFFORCE, &udpBuffer, sizeof(udpBuffer)) != 0)
      ::setsockopt(udp_, SOL_SOCKET, SO_RCVBUF, &udpBuffer, sizeof(udpBuffer));
    if (::bind(udp_, reinterpret_cast<sockaddr*>(&at), sizeof(at)) == 0) break;
    const int err = errno;
    if (!chosen || err != EADDRINUSE || attempt == 16)
      return failed("cannot bind UDP port " + std::to_string(port_) + ": " + std::strerror(err));
    ::close(udp_);
    ::close(listen_);
    udp_ = listen_ = -1;
  }

  epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
  timer_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  egressTimer_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  itimerspec timing{};
  timing.it_interval.tv_nsec = kTickMs * 1000000L;
  timing.it_value.tv_nsec = kTickMs * 1000000L;
  ::timerfd_settime(timer_, 0, &timing, nullptr);
  for (int fd : {listen_, udp_, timer_, wake_, egressTimer_}) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = static_cast<uint64_t>(fd);
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev);
  }
  // Connections stop below the open-file limit, so the service always has descriptors left for
  // its database, its admin socket and its relay.
  rlimit files{};
  size_t cap = SIZE_MAX;
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY)
    cap = files.rlim_cur > kDescriptorReserve + kMinConnectionCap ? files.rlim_cur - kDescriptorReserve
                                                                  : kMinConnectionCap;
  if (options_.maxConnections != 0) cap = std::min(cap, options_.maxConnections);
  connectionCap_ = cap;
  const LobbydLimits& l = options_.config.limits;
  registrations_.emplace(static_cast<double>(l.registrationsPerHour) / 3600.0,
                         static_cast<double>(l.registrationsPerHour));
  return openAdmin(error);
}

void Service::Impl::wake() {
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(wake_, &one, sizeof(one));
}

void Service::Impl::post(std::function<void()> command) {
  {
    std::lock_guard<std::mutex> guard(commandsMutex_);
    commands_.push_back(std::move(command));
  }
  wake();
}

void Service::Impl::loop() {
  epoll_event events[64];
  while (!stopping_) {
    // Connections with frames left from their share go on at once, after what else is ready.
    const int n = ::epoll_wait(epoll_, events, 64, unfinished_.empty() ? -1 : 0);
    if (n < 0 && errno != EINTR) break;
    for (int i = 0; i < n && !stopping_; ++i) {
      const int fd = static_cast<int>(events[i].data.u64 & 0xFFFFFFFFu);
      if (fd == wake_) {
        uint64_t v;
        [[maybe_unused]] ssize_t r = ::read(wake_, &v, sizeof(v));
        std::vector<std::function<void()>> commands;
        {
          std::lock_guard<std::mutex> guard(commandsMutex_);
          commands.swap(commands_);
        }
        for (auto& command : commands) command();
      } else if (fd == timer_) {
        uint64_t v;
        [[maybe_unused]] ssize_t r = ::read(timer_, &v, sizeof(v));
        tick();
      } else if (fd == egressTimer_) {
        uint64_t v;
        [[maybe_unused]] ssize_t r = ::read(egressTimer_, &v, sizeof(v));
        releaseEgress();
      } else if (fd == listen_) {
        acceptAll();
      } else if (fd == udp_) {
        readDatagrams();
      } else if (fd == admin_) {
        acceptAdmin();
      } else if (adminClients_.count(fd) != 0) {
        readAdmin(fd);
      } else {
        // An event for a connection closed earlier in this batch is not one for the connection
        // that took over its descriptor.
        auto it = connections_.find(fd);
        if (it == connections_.end() || (it->second->serial & 0xFFFFFFFFu) != events[i].data.u64 >> 32)
          continue;
        Connection& c = *it->second;
        // Reset or shut both ways: nothing more can pass, and a connection that is not being
        // read would be reported again at once.
        if ((events[i].events & (EPOLLHUP | EPOLLERR)) != 0) {
          closeConnection(c);
          continue;
        }
        if ((events[i].events & EPOLLOUT) != 0) {
          // OpenSSL waited to write in a handshake or a read: that step goes on now.
          if (c.tlsWantsWrite) {
            readFrom(c);
            if (connections_.count(fd) == 0) continue;
          }
          flush(c);
        }
        if ((events[i].events & EPOLLIN) != 0) readFrom(c);
      }
    }
    std::set<int> unfinished;
    unfinished.swap(unfinished_);
    for (int fd : unfinished) {
      auto it = connections_.find(fd);
      if (it == connections_.end()) continue;
      Connection& c = *it->second;
      if (c.ssl && SSL_pending(c.ssl.get()) > 0) {
        readFrom(c);
      } else {
        handleInput(c);
      }
    }
    writeQueued();
    sendOutgoing();
    reap();
  }
  // Leaving: every connection ends as after an outage.
  writeQueued();
  while (!connections_.empty()) closeConnection(*connections_.begin()->second);
  closeAdmin();
  loopEnded_ = true;
}

// ---------------------------------------------------------------------------------------------
// Connections.

void Service::Impl::acceptAll() {
  for (int i = 0; i < kAcceptsPerTurn; ++i) {
    sockaddr_storage peer{};
    socklen_t len = sizeof(peer);
    const int fd = ::accept4(listen_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      // Out of descriptors: the waiting connection stays queued and the listener, which is
      // level-triggered, would wake the loop again at once. It rests until the next tick.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) pauseListener();
      return;
    }
    const std::optional<uint32_t> host = HostOf(peer);
    if (!IsLoopback(peer) && host) {
      auto same = connectionsFrom_.find(*host);
      if (same != connectionsFrom_.end() && same->second >= options_.config.limits.connectionsPerAddress) {
        count([](ServiceCounters& k) { ++k.connectionsRefusedAddress; });
        ::close(fd);
        continue;
      }
    }
    if (connections_.size() >= connectionCap_ && !evictForNewcomer()) {
      count([](ServiceCounters& k) { ++k.connectionsRefused; });
      ::close(fd);
      continue;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    auto c = std::make_unique<Connection>();
    c->fd = fd;
    c->serial = nextSerial_++;
    c->peer = peer;
    c->openedUs = c->heardUs = nowUs();
    if (tls_) {
      c->ssl = lobby::tls::Wrap(tls_.get(), fd, true);
      if (!c->ssl) {
        ::close(fd);
        continue;
      }
    } else {
      c->handshaken = true;
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = EpollKey(*c);
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev);
    notLoggedIn_[c->serial] = c.get();
    if (host) ++connectionsFrom_[*host];
    deadlines_.schedule(TimerKey(*c, Timer::Bounds), boundOf(*c));
    connections_[fd] = std::move(c);
    count([](ServiceCounters& k) { ++k.connectionsOpen; });
  }
}

bool Service::Impl::evictForNewcomer() {
  if (notLoggedIn_.empty()) return false;
  count([](ServiceCounters& k) { ++k.connectionsEvicted; });
  closeConnection(*notLoggedIn_.begin()->second);
  return true;
}

void Service::Impl::pauseListener() {
  if (listenerPaused_) return;
  listenerPaused_ = true;
  epoll_event ev{};
  ev.data.u64 = static_cast<uint64_t>(listen_);
  ::epoll_ctl(epoll_, EPOLL_CTL_MOD, listen_, &ev);
  count([](ServiceCounters& k) { ++k.listenerPauses; });
}

bool Service::Impl::handshake(Connection& c) {
  if (c.handshaken) return true;
  c.tlsWantsWrite = false;
  switch (lobby::tls::Handshake(c.ssl.get())) {
    case lobby::tls::Io::Done:
      c.handshaken = true;
      return true;
    case lobby::tls::Io::WantRead:
      break;
    case lobby::tls::Io::WantWrite:
      c.tlsWantsWrite = true;
      break;
    case lobby::tls::Io::Closed:
    case lobby::tls::Io::Failed:
      // A client without TLS, an older version of it, or garbage: nothing can follow.
      lobby::tls::LastError();
      count([](ServiceCounters& k) { ++k.tlsRefused; });
      closeConnection(c);
      return false;
  }
  watch(c);
  return false;
}

void Service::Impl::readFrom(Connection& c) {
  if (!handshake(c)) return;
  if (!c.closing && !c.throttled && c.in.size() < kMaxInput &&
      c.out.size() - c.outSent <= kMaxPendingOutput) {
    uint8_t buffer[kReadBytes];
    size_t n = 0;
    bool ended = false;
    if (c.ssl) {
      c.tlsWantsWrite = false;
      const lobby::tls::Io r = lobby::tls::Read(c.ssl.get(), buffer, sizeof(buffer), n);
      ended = r == lobby::tls::Io::Closed || r == lobby::tls::Io::Failed;
      c.tlsWantsWrite = r == lobby::tls::Io::WantWrite;
      // Decrypted bytes OpenSSL holds are no readiness epoll can see: they are read next turn.
      if (!ended && SSL_pending(c.ssl.get()) > 0) unfinished_.insert(c.fd);
    } else {
      const ssize_t got = ::recv(c.fd, buffer, sizeof(buffer), 0);
      ended = got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
      n = got > 0 ? static_cast<size_t>(got) : 0;
    }
    if (ended) {
      lobby::tls::LastError();
      closeConnection(c);
      return;
    }
    if (n > 0) {
      c.heardUs = nowUs();
      c.in.insert(c.in.end(), buffer, buffer + n);
    }
  }
  handleInput(c);
}

void Service::Impl::handleInput(Connection& c) {
  size_t used = 0;
  const int64_t now = nowUs();
  for (int frames = 0; !c.closing && !c.throttled; ++frames) {
    wire::FrameHeader h;
    const std::span<const uint8_t> rest(c.in.data() + used, c.in.size() - used);
    const wire::FrameStatus s = wire::PeekFrame(rest, h);
    if (s == wire::FrameStatus::Incomplete) break;
    if (s != wire::FrameStatus::Complete) {
      // A length that cannot be a frame: the stream cannot be followed any further.
      count([](ServiceCounters& k) { ++k.malformedFrames; });
      fail(c, wire::ErrorCode::Malformed, 0, true);
      break;
    }
    // The share of this turn is spent, or the answers already wait unread: the rest waits.
    if (frames == kFramesPerTurn) {
      unfinished_.insert(c.fd);
      break;
    }
    if (c.out.size() - c.outSent > kMaxPendingOutput) {
      count([](ServiceCounters& k) { ++k.unreadAnswerPauses; });
      break;
    }
    if (!c.budget.take(now)) {
      c.throttled = true;
      // Read again from the next tick on, with a new share of its budget.
      deadlines_.schedule(TimerKey(c, Timer::Refill), now);
      count([](ServiceCounters& k) { ++k.requestBudgetPauses; });
      break;
    }
    const size_t size = wire::kLengthBytes + h.length;
    handleFrame(c, h, rest.subspan(wire::kHeaderBytes, size - wire::kHeaderBytes));
    used += size;
  }
  c.in.erase(c.in.begin(), c.in.begin() + static_cast<std::ptrdiff_t>(used));
  watch(c);
}

void Service::Impl::flush(Connection& c) {
  if (c.closing) noticeClosing(c);
  if (c.out.size() - c.outSent > kDropPendingOutput && !c.dropped) {
    // It reads nothing of what it is sent: holding more would only grow the service.
    count([](ServiceCounters& k) { ++k.slowReadersDropped; });
    ::shutdown(c.fd, SHUT_RD);
    c.closing = true;
    c.dropped = true;
  }
  if (c.dropped) {
    noticeClosing(c);
    // Nothing more is kept for it; it goes at the end of the turn.
    c.out.clear();
    c.outSent = 0;
    return;
  }
  if (c.outSent < c.out.size()) toWrite_.insert(c.fd);
}

void Service::Impl::writeQueued() {
  std::set<int> queued;
  queued.swap(toWrite_);
  for (int fd : queued)
    if (auto it = connections_.find(fd); it != connections_.end()) writeOut(*it->second);
}

void Service::Impl::writeOut(Connection& c) {
  const size_t limit = std::min(c.out.size(), c.outSent + kWriteBytes);
  while (c.outSent < limit && c.handshaken) {
    size_t n = 0;
    bool broken = false;
    if (c.ssl) {
      // A write OpenSSL could not finish is offered again with the same bytes first (they stay
      // at the front of `out`), as it requires.
      const lobby::tls::Io r = lobby::tls::Write(c.ssl.get(), c.out.data() + c.outSent, limit - c.outSent, n);
      if (r == lobby::tls::Io::WantWrite || r == lobby::tls::Io::WantRead) break;
      broken = r != lobby::tls::Io::Done;
      if (broken) lobby::tls::LastError();
    } else {
      const ssize_t sent = ::send(c.fd, c.out.data() + c.outSent, limit - c.outSent, MSG_NOSIGNAL);
      if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      if (sent < 0 && errno == EINTR) continue;
      broken = sent < 0;
      n = sent > 0 ? static_cast<size_t>(sent) : 0;
    }
    if (broken) {
      c.out.clear();
      c.outSent = 0;
      c.closing = true;
      break;
    }
    c.outSent += n;
  }
  if (c.outSent == c.out.size()) {
    c.out.clear();
    c.outSent = 0;
  } else if (c.outSent >= kWriteBytes) {
    // What was sent goes, so the buffer holds only what waits.
    c.out.erase(c.out.begin(), c.out.begin() + static_cast<std::ptrdiff_t>(c.outSent));
    c.outSent = 0;
  }
  // Frames held back while the answers waited are handled once they are out.
  if (!c.in.empty() && c.out.size() - c.outSent <= kMaxPendingOutput) unfinished_.insert(c.fd);
  watch(c);
}

void Service::Impl::watch(Connection& c) {
  if (c.closing) noticeClosing(c);
  // Level-triggered: a connection that is closing, over its budget, or whose answers pile up
  // unread, is not read until that changes.
  const bool reading =
      !c.closing && !c.throttled && c.in.size() < kMaxInput && c.out.size() - c.outSent <= kMaxPendingOutput;
  const bool handshaking = !c.handshaken && !c.closing;
  const uint32_t events = (reading || handshaking ? uint32_t{EPOLLIN} : 0u) |
                          (c.out.empty() && !c.tlsWantsWrite ? 0u : uint32_t{EPOLLOUT});
  if (events != c.events) {
    c.events = events;
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = EpollKey(c);
    ::epoll_ctl(epoll_, EPOLL_CTL_MOD, c.fd, &ev);
  }
}

void Service::Impl::reap() {
  // A closing connection goes once its last answer is out (the tick closes it if it never
  // drains). Closing happens here only, so no handler frees a connection under its caller.
  std::vector<Connection*> done;
  for (int fd : closing_)
    if (auto it = connections_.find(fd); it != connections_.end() && it->second->out.empty())
      done.push_back(it->second.get());
  for (Connection* c : done) closeConnection(*c);
}

int64_t Service::Impl::boundOf(const Connection& c) const {
  int64_t at = c.heardUs + options_.idleTimeoutMs * 1000;
  if (c.phase != Connection::Phase::Ready) at = std::min(at, c.openedUs + options_.loginTimeoutMs * 1000);
  if (c.closing) at = std::min(at, c.heardUs + kClosingWaitUs);
  return at;
}

void Service::Impl::noticeClosing(Connection& c) {
  if (closing_.insert(c.fd).second) deadlines_.bringForward(TimerKey(c, Timer::Bounds), boundOf(c));
}

void Service::Impl::presenceMayChange(UserId user, int64_t now) {
  if (Connection* c = connectionOf(user)) deadlines_.bringForward(TimerKey(*c, Timer::Presence), now);
}

void Service::Impl::fail(Connection& c, wire::ErrorCode code, uint32_t requestId, bool close) {
  wire::AppendMessage(c.out, wire::Error{code}, requestId);
  if (close) {
    ::shutdown(c.fd, SHUT_RD);
    c.closing = true;
  }
  flush(c);
}

void Service::Impl::closeConnection(Connection& c) {
  const int fd = c.fd;
  if (c.user != 0) userGone(c);
  notLoggedIn_.erase(c.serial);
  for (Timer t : {Timer::Bounds, Timer::Refill, Timer::Presence}) deadlines_.cancel(TimerKey(c, t));
  closing_.erase(fd);
  if (const std::optional<uint32_t> host = HostOf(c.peer)) {
    auto from = connectionsFrom_.find(*host);
    if (from != connectionsFrom_.end() && --from->second <= 0) connectionsFrom_.erase(from);
  }
  ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
  ::close(fd);
  connections_.erase(fd);
  count([](ServiceCounters& k) { --k.connectionsOpen; });
}

Connection* Service::Impl::connectionOf(UserId user) {
  auto it = online_.find(user);
  return it == online_.end() ? nullptr : it->second;
}

void Service::Impl::tick() {
  settleVerdicts(true);
  const int64_t now = nowUs();
  if (listenerPaused_) {
    listenerPaused_ = false;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = static_cast<uint64_t>(listen_);
    ::epoll_ctl(epoll_, EPOLL_CTL_MOD, listen_, &ev);
  }
  // An address's bucket that has filled up again is the same as none.
  if (now - registrationsPrunedUs_ >= 60 * 1000000LL) {
    registrationsPrunedUs_ = now;
    std::erase_if(registrationsByAddress_,
                  [&](const auto& entry) { return now - entry.second.lastUs >= 3600 * 1000000LL; });
  }
  // Only the connections with a timer due: all of them are taken out first, so what handling
  // them schedules for now waits for the next tick. Presence first, then budgets, then bounds, so
  // friends hear of a change before a connection that closes on this tick tells them it left.
  std::vector<Connection*> due[3];
  while (const std::optional<DeadlineQueue::Key> key = deadlines_.popDue(now)) {
    auto it = connections_.find(static_cast<int>(*key >> 2));
    if (it != connections_.end()) due[*key & 3].push_back(it->second.get());
  }
  // Lobbies joined and left and matches begun and ended since it was last looked at.
  for (Connection* c : due[static_cast<size_t>(Timer::Presence)])
    if (c->phase == Connection::Phase::Ready && c->user != 0 && !c->closing) tellPresence(*c, false);
  // A new share of requests: what waited is handled this turn.
  for (Connection* c : due[static_cast<size_t>(Timer::Refill)]) {
    c->throttled = false;
    unfinished_.insert(c->fd);
  }
  std::vector<Connection*> late;
  for (Connection* c : due[static_cast<size_t>(Timer::Bounds)]) {
    const bool loginLate =
        c->phase != Connection::Phase::Ready && now - c->openedUs >= options_.loginTimeoutMs * 1000;
    const bool silent = now - c->heardUs >= options_.idleTimeoutMs * 1000;
    const bool stuck = c->closing && now - c->heardUs >= kClosingWaitUs;
    if (loginLate || silent || stuck) {
      late.push_back(c);
    } else {
      // Heard from since, or logged in: the bound it has now.
      deadlines_.schedule(TimerKey(*c, Timer::Bounds), boundOf(*c));
    }
  }
  for (Connection* c : late) {
    if (c->phase != Connection::Phase::Ready && !c->closing) {
      count([](ServiceCounters& k) { ++k.loginsRefused; });
      if (!c->handshaken) count([](ServiceCounters& k) { ++k.handshakesLate; });
    }
    closeConnection(*c);
  }
}

// ---------------------------------------------------------------------------------------------
// Service.

Service::Service(ServiceOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

Service::~Service() { stop(); }

namespace {
// Every login runs store queries whose sorter takes and frees 64 KiB; with the allocator's
// default, each free past its trim threshold handed the top of the heap back to the kernel and
// the next query faulted it in again, and on a virtual machine each hand-back is a shoot-down on
// every core: two thirds of a login's wall time. The service keeps up to this much freed memory
// for reuse instead (process-wide; the service is the process's main work wherever it runs).
constexpr int kKeptFreeBytes = 8 << 20;
void KeepFreedMemoryForReuse() {
  static std::once_flag once;
  std::call_once(once, [] { ::mallopt(M_TRIM_THRESHOLD, kKeptFreeBytes); });
}
}  // namespace

bool Service::start(std::string* error) {
  KeepFreedMemoryForReuse();
  if (!impl_->open(error)) return false;
  impl_->thread_ = std::thread([this] { impl_->loop(); });
  return true;
}

bool Service::run(std::string* error) {
  KeepFreedMemoryForReuse();
  if (!impl_->open(error)) return false;
  impl_->loop();
  return true;
}

uint16_t Service::tcpPort() const { return impl_->port_; }
uint16_t Service::udpPort() const { return impl_->port_; }
std::string Service::pin() const { return impl_->pin_; }

void Service::stop() {
  if (impl_->wake_ < 0) return;
  // From the loop itself (an admin handler): the loop ends after this turn; nothing to join.
  if (impl_->thread_.joinable() && impl_->thread_.get_id() == std::this_thread::get_id()) {
    impl_->stopping_ = true;
    return;
  }
  impl_->post([this] { impl_->stopping_ = true; });
  if (impl_->thread_.joinable()) impl_->thread_.join();
}

bool Service::stopped() const { return impl_->loopEnded_; }

ServiceCounters Service::counters() const { return impl_->counters(); }

ServiceCounters Service::Impl::counters() {
  std::lock_guard<std::mutex> guard(countersMutex_);
  return counters_;
}

const std::vector<CounterName>& CounterNames() {
  static const std::vector<CounterName> names = {
      {"udp_forwarded", &ServiceCounters::udpForwarded},
      {"tcp_forwarded", &ServiceCounters::tcpForwarded},
      {"rate_limited", &ServiceCounters::rateLimited},
      {"unreachable_sent", &ServiceCounters::unreachableSent},
      {"endpoint_moves", &ServiceCounters::endpointMoves},
      {"malformed_frames", &ServiceCounters::malformedFrames},
      {"unsupported_frames", &ServiceCounters::unsupportedFrames},
      {"logins_refused", &ServiceCounters::loginsRefused},
      {"logins", &ServiceCounters::logins},
      {"connections_open", &ServiceCounters::connectionsOpen},
      {"requests", &ServiceCounters::requests},
      {"request_budget_pauses", &ServiceCounters::requestBudgetPauses},
      {"unread_answer_pauses", &ServiceCounters::unreadAnswerPauses},
      {"connections_evicted", &ServiceCounters::connectionsEvicted},
      {"connections_refused", &ServiceCounters::connectionsRefused},
      {"connections_refused_address", &ServiceCounters::connectionsRefusedAddress},
      {"listener_pauses", &ServiceCounters::listenerPauses},
      {"registrations_refused_address", &ServiceCounters::registrationsRefusedAddress},
      {"registrations_refused_network", &ServiceCounters::registrationsRefusedNetwork},
      {"registrations_refused_all", &ServiceCounters::registrationsRefusedAll},
      {"friend_lists_cut", &ServiceCounters::friendListsCut},
      {"friend_requests_refused_limit", &ServiceCounters::friendRequestsRefusedLimit},
      {"friend_requests_refused_unknown", &ServiceCounters::friendRequestsRefusedUnknown},
      {"invites_refused", &ServiceCounters::invitesRefused},
      {"registrations_refused_closed", &ServiceCounters::registrationsRefusedClosed},
      {"registrations_refused_token", &ServiceCounters::registrationsRefusedToken},
      {"tls_refused", &ServiceCounters::tlsRefused},
      {"handshakes_late", &ServiceCounters::handshakesLate},
      {"slow_readers_dropped", &ServiceCounters::slowReadersDropped},
      {"link_lost", &ServiceCounters::linkLost},
      {"link_delayed", &ServiceCounters::linkDelayed},
      {"link_duplicated", &ServiceCounters::linkDuplicated},
  };
  return names;
}

std::string FormatCounters(const ServiceCounters& counters) {
  static constexpr const char* kDropNames[] = {"none",    "bad_length", "bad_version", "unknown_session",
                                               "bad_tag", "replayed",   "below_window"};
  static_assert(std::size(kDropNames) == static_cast<size_t>(lobby::relay::Drop::kCount));
  std::string out;
  for (const CounterName& n : CounterNames())
    out += (out.empty() ? "" : "\n") + std::string(n.name) + " " + std::to_string(counters.*n.field);
  for (size_t d = 1; d < counters.udpDrops.size(); ++d)
    out += "\nudp_dropped_" + std::string(kDropNames[d]) + " " + std::to_string(counters.udpDrops[d]);
  return out;
}

bool Service::admin(const std::function<void(AdminOps&)>& fn) {
  if (impl_->wake_ < 0 || impl_->loopEnded_) return false;
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  impl_->post([this, &fn, &done] {
    fn(*impl_);
    done.set_value();
  });
  // A loop that ends first never runs it.
  while (finished.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
    if (impl_->loopEnded_) return false;
  return true;
}

void Service::kick(lobby::UserId user) {
  impl_->post([this, user] { impl_->kick(user); });
}

void Service::setServerTime(uint32_t utcSeconds) {
  impl_->post([this, utcSeconds] { impl_->setServerTime(utcSeconds); });
}

}  // namespace vt::lobbyd
