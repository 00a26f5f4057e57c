// NetPlatform's I/O thread: connecting with back-off, the hello and the signed login, reading and
// dispatching frames, pings and the lost-connection rule, the bounds of pending requests, and the
// events that keep the mirrors current.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "app/lib_debug.h"
#include "lobby/host_port.h"
#include "platform/online/net/net_requests.h"

namespace vt::online::net {

namespace wire = lobby::wire;

namespace {

// Whether the descriptor becomes ready for `events` before `until`: false at the bound, and for a
// connection that failed or ended both ways, where nothing more can pass.
bool WaitFor(int fd, short events, std::chrono::steady_clock::time_point until) {
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
  if (left <= 0) return false;
  pollfd p{fd, events, 0};
  return ::poll(&p, 1, static_cast<int>(left)) == 1 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) == 0;
}

}  // namespace

std::chrono::seconds ReconnectDelay(int failedAttempts) {
  static constexpr int kDelays[] = {1, 2, 4};
  if (failedAttempts < 1) return std::chrono::seconds(0);
  if (failedAttempts <= 3) return std::chrono::seconds(kDelays[failedAttempts - 1]);
  return std::chrono::seconds(10);
}

NetPlatform::NetPlatform(NetOptions options)
    : options_(std::move(options)), publicKey_(lobby::PublicKeyOf(options_.seed)) {
  acceptedName_ = options_.name;
  expectedPin_ = options_.pin;
  tlsContext_ = lobby::tls::ClientContext();
  wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  udp_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  markSubscription_ = dispatcher().subscribe<DrainMark>([this](const DrainMark& m) { onDrainMark(m); });
  io_ = std::thread([this] { ioLoop(); });
}

uint64_t NetPlatform::markCall() {
  uint64_t serial = 0;
  {
    std::lock_guard<std::mutex> guard(markMutex_);
    serial = ++lastCallSerial_;
  }
  dispatcher().post(Queue::Client, DrainMark{serial});
  return serial;
}

void NetPlatform::completeAfterMark(uint64_t serial, std::function<void()> complete) {
  {
    std::lock_guard<std::mutex> guard(markMutex_);
    if (drainedUpTo_ < serial) {
      held_results_.emplace_back(serial, std::move(complete));
      return;
    }
  }
  complete();
}

void NetPlatform::onDrainMark(const DrainMark& mark) {
  std::vector<std::function<void()>> released;
  {
    std::lock_guard<std::mutex> guard(markMutex_);
    drainedUpTo_ = std::max(drainedUpTo_, mark.serial);
    for (auto it = held_results_.begin(); it != held_results_.end();) {
      if (it->first <= drainedUpTo_) {
        released.push_back(std::move(it->second));
        it = held_results_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Queued during this drain: delivered in the next one.
  for (auto& complete : released) complete();
}

NetPlatform::~NetPlatform() {
  shutdown();
  if (udp_ >= 0) ::close(udp_);
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

void NetPlatform::shutdown() {
  if (!stopping_.exchange(true)) {
    wake();
    stopWokenAt_.store(Clock::now().time_since_epoch().count());
    // The I/O thread fails every pending request on its way out, which wakes every caller
    // blocked in a file call before the thread ends.
    if (io_.joinable()) io_.join();
    failAll(Result::NoConnection);
  }
  Platform::shutdown();
}

void NetPlatform::wake() {
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t r = ::write(wakeFd_, &one, sizeof(one));
}

void NetPlatform::failAll(Result reason) {
  std::map<uint32_t, Pending> failed;
  {
    std::lock_guard<std::mutex> guard(outMutex_);
    failed.swap(pending_);
  }
  for (auto& [id, p] : failed) p.onFail(reason);
}

bool NetPlatform::connectOnce() {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(options_.port);
  const std::string address = lobby::FormatHostPort({options_.host, options_.port});
  if (const int r = ::getaddrinfo(options_.host.c_str(), port.c_str(), &hints, &found);
      r != 0 || found == nullptr) {
    attemptFailed("The service's address " + options_.host + " cannot be found.",
                  "the address " + options_.host + " cannot be resolved (" + ::gai_strerror(r) + ")");
    return false;
  }
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  bool ok = fd >= 0;
  int error = ok ? 0 : errno;
  if (ok && ::connect(fd, found->ai_addr, found->ai_addrlen) != 0) {
    error = errno;
    ok = errno == EINPROGRESS;
    if (ok) {
      // Bounded so a stop is never kept waiting by a silent address.
      pollfd p{fd, POLLOUT, 0};
      ok = ::poll(&p, 1, 2000) == 1;
      error = ok ? 0 : ETIMEDOUT;
      socklen_t len = sizeof(error);
      ok = ok && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
    }
  }
  if (!ok)
    attemptFailed("The service did not answer at " + address + ".",
                  "no answer at " + address + " (" + std::strerror(error) + ")");
  if (ok) {
    // Datagrams go to the same host, at the port the login answer names.
    std::lock_guard<std::mutex> guard(peerMutex_);
    std::memcpy(&serviceAddr_, found->ai_addr, sizeof(serviceAddr_));
  }
  ::freeaddrinfo(found);
  if (!ok) {
    if (fd >= 0) ::close(fd);
    return false;
  }
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  lobby::tls::Session ssl = tlsContext_ ? lobby::tls::Wrap(tlsContext_.get(), fd, false) : nullptr;
  if (!ssl) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  in_.clear();
  {
    std::lock_guard<std::mutex> guard(outMutex_);
    sendFd_ = fd;
    ssl_ = std::move(ssl);
    handshaken_ = false;
    tlsWantsWrite_ = false;
    out_.clear();
    // Sent once the handshake is over and the certificate matched.
    wire::AppendMessage(out_, wire::Hello{});
  }
  phase_ = Phase::Handshake;
  connectedAt_ = AnswerBound::From(Clock::now(), Clock::duration::zero());
  return true;
}

void NetPlatform::closeConnection(bool lost) {
  {
    // Logged off under the lock that request() holds while it adds a pending call: a call made
    // as the connection drops is either failed below or refused, never left to run to its bound.
    std::lock_guard<std::mutex> guard(outMutex_);
    ssl_.reset();
    handshaken_ = false;
    if (fd_ >= 0) ::close(fd_);
    fd_ = sendFd_ = -1;
    loggedOn_.store(false);
  }
  const bool wasReady = phase_ == Phase::Ready;
  phase_ = Phase::Down;
  udpConfirmed_.store(false);
  fallback_.store(false);
  {
    std::lock_guard<std::mutex> guard(outMutex_);
    out_.clear();
  }
  // Nothing waits for an answer that cannot come.
  failAll(Result::NoConnection);
  {
    // The service left every lobby of the connection; what was joined is gone, and sessions
    // waiting for a verdict will never get one.
    std::lock_guard<std::mutex> guard(mirrorMutex_);
    joined_.clear();
    invited_.clear();
    for (auto& [user, due] : verdictsDue_)
      dispatcher().post(Queue::Verifier, TicketVerdict{user, TicketResponse::NoAnswer});
    verdictsDue_.clear();
  }
  // A connection that was up tries again after a second; one that never got through backs off.
  (void)lost;
  failedAttempts_ = wasReady ? 1 : failedAttempts_ + 1;
  nextAttempt_ = Clock::now() + ReconnectDelay(failedAttempts_);
  firstAttempt_.store(false);
}

void NetPlatform::ioLoop() {
  nextAttempt_ = Clock::now();
  silence_.restart(nextAttempt_);
  while (!stopping_.load()) {
    const Clock::time_point now = Clock::now();
    if (fd_ < 0 && !noReconnect_ && now >= nextAttempt_) {
      if (!connectOnce()) {
        ++failedAttempts_;
        nextAttempt_ = Clock::now() + ReconnectDelay(failedAttempts_);
        firstAttempt_.store(false);
      } else {
        stepHandshake();  // the client speaks first
      }
      // Counted afresh from the attempt's end: its own waits (the address, the connect) take up to
      // seconds and are no standstill.
      silence_.restart(Clock::now());
    }
    flushOut();
    pollfd fds[3] = {{wakeFd_, POLLIN, 0}, {fd_, POLLIN, 0}, {-1, POLLIN, 0}};
    // Woken at the next call's bound at the latest, so a call ends at its bound, not a tick later.
    int waitMs = 50;
    {
      std::lock_guard<std::mutex> guard(outMutex_);
      if (fd_ >= 0 && ((!out_.empty() && handshaken_) || tlsWantsWrite_)) fds[1].events |= POLLOUT;
      for (const auto& [id, p] : pending_) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(p.bound.at() - Clock::now()).count();
        waitMs = std::clamp<int>(static_cast<int>(std::min<int64_t>(left, waitMs)), 0, waitMs);
      }
    }
    if (loggedOn_.load()) fds[2].fd = udp_;
    const Clock::time_point waitEnds = Clock::now() + std::chrono::milliseconds(waitMs);
    const int ready = ::poll(fds, 3, waitMs);
    if ((fds[0].revents & POLLIN) != 0) {
      uint64_t v;
      [[maybe_unused]] ssize_t r = ::read(wakeFd_, &v, sizeof(v));
    }
    if (stopping_.load()) {
      // A wait that ran out saw no wake. It ran out no sooner than `waitEnds`: when that is after
      // the stop's wake, the wake did not cut it short.
      if (ready == 0 && waitEnds.time_since_epoch().count() > stopWokenAt_.load())
        shutdownWaitedOnATimer_.store(true);
      break;
    }
    if (fd_ >= 0 && (fds[1].revents & (POLLIN | POLLOUT | POLLHUP | POLLERR)) != 0) {
      if (phase_ == Phase::Handshake) stepHandshake();
      if (fd_ >= 0 && phase_ != Phase::Handshake) readFrames();
    }
    if ((fds[2].revents & POLLIN) != 0) {
      std::lock_guard<std::mutex> guard(peerMutex_);
      drainUdp();
    }
    timers(Clock::now());
  }
  const Clock::time_point endBound = Clock::now() + timing::kEndBound;
  int ending = -1;
  {
    std::lock_guard<std::mutex> guard(outMutex_);
    // What the game sent before it stopped (the last statistics, a lobby left, its last words to
    // its peers) goes out whole, and the connection ends after it.
    flushLocked();
    while (fd_ >= 0 && handshaken_ && !out_.empty() && WaitFor(fd_, POLLOUT, endBound)) flushLocked();
    if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
    ssl_.reset();
    handshaken_ = false;
    ending = fd_;
    fd_ = sendFd_ = -1;
    loggedOn_.store(false);
  }
  if (ending >= 0) {
    // The service reads up to that end and then ends its side. Until it has, what it sends is read
    // and dropped: closing over unread bytes would reset the connection, and the service drops
    // what it had not read yet of a connection that was reset, our last requests among it.
    uint8_t unread[4096];
    for (;;) {
      const ssize_t n = ::recv(ending, unread, sizeof unread, MSG_DONTWAIT);
      if (n > 0) continue;
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) break;
      if (!WaitFor(ending, POLLIN, endBound)) break;
    }
    ::close(ending);
  }
  phase_ = Phase::Down;
  failAll(Result::NoConnection);
}

void NetPlatform::stepHandshake() {
  lobby::tls::Io r;
  std::string pin;
  {
    std::lock_guard<std::mutex> guard(outMutex_);
    r = lobby::tls::Handshake(ssl_.get());
    tlsWantsWrite_ = r == lobby::tls::Io::WantWrite;
    if (r == lobby::tls::Io::Done) pin = lobby::tls::PinOfPeer(ssl_.get());
  }
  if (r == lobby::tls::Io::WantRead || r == lobby::tls::Io::WantWrite) return;
  if (r != lobby::tls::Io::Done) {
    // No TLS 1.3 at the other end (an old or plain service, or something else listening there):
    // never a fallback to an unencrypted login.
    const std::string why = lobby::tls::LastError();
    attemptFailed("The service at " + lobby::FormatHostPort({options_.host, options_.port}) +
                      " did not set up a secure connection.",
                  "the TLS handshake failed" + (why.empty() ? std::string() : " (" + why + ")"));
    closeConnection(true);
    return;
  }
  if (expectedPin_.empty()) {
    // The first service seen is trusted from now on.
    expectedPin_ = pin;
    warning(1, ("lobby service: first login, the service's certificate is pinned: " + pin).c_str());
    if (options_.onPin) options_.onPin(pin);
  } else if (pin != expectedPin_) {
    refuse("the service's certificate does not match the pinned one (pinned " + expectedPin_ +
               ", presented " + pin + "); not logging on",
           "The service's certificate changed: it does not match the profile's service_pin.");
    return;
  }
  phase_ = Phase::AwaitHelloAck;
  std::lock_guard<std::mutex> guard(outMutex_);
  handshaken_ = true;
  flushLocked();
}

namespace net_connection {
// Why the service would not register this key: as the log says it, and in the player's words;
// null texts for any other error.
struct RegistrationRefusal {
  const char* log = nullptr;
  const char* player = nullptr;
};
RegistrationRefusal RegistrationRefusalText(wire::ErrorCode code) {
  switch (code) {
    case wire::ErrorCode::RegistrationClosed:
      return {"registration refused: the service registers no new players",
              "The service registers no new players."};
    case wire::ErrorCode::TokenMissing:
      return {
          "registration refused: the service registers invited players only and the profile has "
          "no registration_token",
          "The service registers invited players only: the profile has no registration_token."};
    case wire::ErrorCode::TokenUnknown:
      return {"registration refused: the profile's registration_token is not one the service issued",
              "The invitation token was refused: the service did not issue it."};
    case wire::ErrorCode::TokenRevoked:
      return {"registration refused: the profile's registration_token was revoked",
              "The invitation token was refused: it was revoked."};
    case wire::ErrorCode::TokenExpired:
      return {"registration refused: the profile's registration_token has expired",
              "The invitation token was refused: it has expired."};
    case wire::ErrorCode::TokenUsedUp:
      return {"registration refused: the profile's registration_token is used up",
              "The invitation token was refused: it is used up."};
    default:
      return {};
  }
}
}  // namespace net_connection

void NetPlatform::refuse(const std::string& reason, const std::string& problem) {
  {
    std::lock_guard<std::mutex> guard(refusalMutex_);
    refusal_ = reason;
    problem_ = problem;
  }
  warning(1, ("lobby service: " + reason).c_str());
  noReconnect_ = true;
  closeConnection(false);
}

void NetPlatform::attemptFailed(const std::string& problem, const std::string& logLine) {
  {
    std::lock_guard<std::mutex> guard(refusalMutex_);
    if (problem_ == problem) return;
    problem_ = problem;
  }
  warning(1, ("lobby service: " + logLine).c_str());
}

std::string NetPlatform::refusal() const {
  std::lock_guard<std::mutex> guard(refusalMutex_);
  return refusal_;
}

std::string NetPlatform::logOnProblem() const {
  if (loggedOn_.load()) return {};
  std::lock_guard<std::mutex> guard(refusalMutex_);
  return problem_;
}

void NetPlatform::flushOut() {
  std::lock_guard<std::mutex> guard(outMutex_);
  flushLocked();
}

void NetPlatform::flushLocked() {
  if (sendFd_ < 0 || !handshaken_) return;
  size_t sent = 0;
  while (sent < out_.size()) {
    // A write OpenSSL could not finish is offered again with the same bytes first: they stay at
    // the front of out_.
    size_t n = 0;
    const lobby::tls::Io r = lobby::tls::Write(ssl_.get(), out_.data() + sent, out_.size() - sent, n);
    if (r != lobby::tls::Io::Done) {
      tlsWantsWrite_ = r == lobby::tls::Io::WantWrite;
      break;
    }
    sent += n;
  }
  out_.erase(out_.begin(), out_.begin() + static_cast<std::ptrdiff_t>(sent));
}

void NetPlatform::readFrames() {
  uint8_t buffer[65536];
  // A service that refuses says why and closes: what came before the close is read first.
  bool ended = false;
  for (;;) {
    size_t n = 0;
    lobby::tls::Io r;
    {
      std::lock_guard<std::mutex> guard(outMutex_);
      r = lobby::tls::Read(ssl_.get(), buffer, sizeof(buffer), n);
      if (r == lobby::tls::Io::WantWrite) tlsWantsWrite_ = true;
    }
    if (r == lobby::tls::Io::Closed || r == lobby::tls::Io::Failed) {
      lobby::tls::LastError();
      ended = true;
      break;
    }
    if (r != lobby::tls::Io::Done) break;
    in_.insert(in_.end(), buffer, buffer + n);
  }
  size_t used = 0;
  while (fd_ >= 0) {
    wire::FrameHeader h;
    const std::span<const uint8_t> rest(in_.data() + used, in_.size() - used);
    const wire::FrameStatus s = wire::PeekFrame(rest, h);
    if (s == wire::FrameStatus::Incomplete) break;
    if (s != wire::FrameStatus::Complete) {
      warning(1, "lobby service: a frame that cannot be followed; reconnecting");
      closeConnection(true);
      return;
    }
    const size_t size = wire::kLengthBytes + h.length;
    handleFrame(h, rest.subspan(wire::kHeaderBytes, size - wire::kHeaderBytes));
    used += size;
  }
  if (fd_ >= 0) in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(used));
  if (ended && fd_ >= 0) closeConnection(true);
}

void NetPlatform::handleFrame(const wire::FrameHeader& h, std::span<const uint8_t> payload) {
  const wire::DecodeStatus status = wire::CheckClientBound(h, payload);
  if (status == wire::DecodeStatus::Ignored || status == wire::DecodeStatus::Unsupported) return;
  if (status == wire::DecodeStatus::Malformed) {
    warning(1, "lobby service: a malformed frame; reconnecting");
    closeConnection(true);
    return;
  }
  const auto type = static_cast<wire::MsgType>(h.type);
  switch (phase_) {
    case Phase::AwaitHelloAck:
      if (type == wire::MsgType::HelloAck) {
        const wire::HelloAck ack = *wire::DecodePayload<wire::HelloAck>(payload);
        maxOutstanding_ = std::clamp<uint32_t>(ack.limits.outstanding, 1, wire::kMaxOutstanding);
        wire::Login login;
        login.publicKey = publicKey_;
        login.personaName = options_.name;
        login.country = options_.country;
        login.region = options_.region;
        login.friends = options_.friends;
        login.registrationToken = options_.registrationToken;
        wire::SignLogin(login, options_.seed, ack.nonce);
        {
          std::lock_guard<std::mutex> guard(outMutex_);
          wire::AppendMessage(out_, login);
        }
        phase_ = Phase::AwaitLoginOk;
      } else if (type == wire::MsgType::Refused) {
        refuse("service version differs", "The service runs another version of the game.");
      } else {
        closeConnection(true);
      }
      return;
    case Phase::AwaitLoginOk:
      if (type == wire::MsgType::LoginOk) {
        onLoginOk(*wire::DecodePayload<wire::LoginOk>(payload));
      } else {
        const std::optional<wire::Error> error =
            type == wire::MsgType::Error ? wire::DecodePayload<wire::Error>(payload) : std::nullopt;
        // A refused registration does not change by asking again: logging on stops with the reason.
        const net_connection::RegistrationRefusal why =
            error ? net_connection::RegistrationRefusalText(error->code)
                  : net_connection::RegistrationRefusal{};
        if (why.log != nullptr) {
          refuse(why.log, why.player);
          return;
        }
        attemptFailed("The service refused the login.", "login refused");
        closeConnection(true);
      }
      return;
    case Phase::Ready:
      break;
    case Phase::Handshake:
    case Phase::Down:
      return;
  }
  if ((h.flags & wire::kFlagEvent) != 0 && h.requestId == 0) {
    handleEvent(h, payload);
    return;
  }
  // Any answer proves the service alive.
  const Clock::time_point now = Clock::now();
  silence_.heard(now);
  if (type == wire::MsgType::Pong) {
    // The trace's mark of each ping answered: where a ping period stands, for whoever reads it.
    vt::TracePrint("lobby service: ping answered\n");
    if (auto pong = wire::DecodePayload<wire::Pong>(payload)) {
      std::lock_guard<std::mutex> guard(timeMutex_);
      serverBase_ = pong->serverTime;
      serverBaseAt_ = now;
      serverKnown_ = true;
    }
  }
  std::optional<Pending> p;
  {
    std::lock_guard<std::mutex> guard(outMutex_);
    auto it = pending_.find(h.requestId);
    if (it == pending_.end()) return;  // late: its caller already timed out
    p = std::move(it->second);
    pending_.erase(it);
  }
  if ((h.flags & wire::kFlagError) != 0) {
    const auto error = wire::DecodePayload<wire::Error>(payload);
    Result reason = Result::Fail;
    if (error && error->code == wire::ErrorCode::Busy) reason = Result::Busy;
    if (error && error->code == wire::ErrorCode::RateLimited) reason = Result::RateLimited;
    p->onFail(reason);
    return;
  }
  p->onReply(payload);
}

void NetPlatform::onLoginOk(const wire::LoginOk& ok) {
  if (options_.onLogin) options_.onLogin(ok.user, ok.acceptedName);
  {
    std::lock_guard<std::mutex> guard(mirrorMutex_);
    acceptedName_ = ok.acceptedName;
    statsReceived_ = false;
    statsChangedFor_.clear();
    // The service tells the whole friends list again after every login.
    friends_.clear();
  }
  {
    std::lock_guard<std::mutex> guard(timeMutex_);
    serverBase_ = ok.serverTime;
    serverBaseAt_ = Clock::now();
    serverKnown_ = true;
  }
  cloudForAccount_.store(ok.cloudForAccount);
  cloudForApp_.store(ok.cloudForApp);
  selfId_.store(ok.user);
  // The session's UDP key never crossed the wire: both ends take it from the TLS session.
  lobby::relay::UdpKey key{};
  bool derived = false;
  {
    std::lock_guard<std::mutex> guard(outMutex_);
    derived = lobby::tls::ExportUdpKey(ssl_.get(), ok.sessionId, key);
  }
  if (!derived) {
    warning(1, "lobby service: no UDP key from the TLS session; reconnecting");
    closeConnection(true);
    return;
  }
  resetPeersForLogin(ok, key);
  phase_ = Phase::Ready;
  failedAttempts_ = 0;
  silence_.restart(Clock::now());
  ++logins_;
  {
    // A later failure is told again, even the same one.
    std::lock_guard<std::mutex> guard(refusalMutex_);
    problem_.clear();
  }
  loggedOn_.store(true);
  firstAttempt_.store(false);
}

void NetPlatform::handleEvent(const wire::FrameHeader& h, std::span<const uint8_t> payload) {
  using T = wire::MsgType;
  switch (static_cast<T>(h.type)) {
    case T::Kicked: {
      const auto k = wire::DecodePayload<wire::Kicked>(payload);
      // A newer login with the same key took over: logging in again would only push it out.
      if (k && k->reason == wire::KickReason::Replaced) {
        noReconnect_ = true;
        std::lock_guard<std::mutex> guard(refusalMutex_);
        problem_ = "Another game logged in with this profile.";
      }
      warning(1, "lobby service: the connection was ended by the service");
      closeConnection(true);
      return;
    }
    case T::LobbyDataChanged: {
      auto e = *wire::DecodePayload<wire::LobbyDataChanged>(payload);
      {
        std::lock_guard<std::mutex> guard(mirrorMutex_);
        auto it = joined_.find(e.lobby);
        if (it == joined_.end()) return;
        if (e.member == e.lobby) {
          if (it->second.writesInFlight == 0) it->second.data = std::move(e.data);
        } else if (e.member != selfId_.load() || it->second.writesInFlight == 0) {
          it->second.memberData[e.member] = std::move(e.data);
        }
      }
      dispatcher().post(Queue::Client, LobbyDataUpdate{e.lobby, e.member, true});
      return;
    }
    case T::LobbyMembers: {
      const auto e = *wire::DecodePayload<wire::LobbyMembers>(payload);
      std::lock_guard<std::mutex> guard(mirrorMutex_);
      auto it = joined_.find(e.lobby);
      if (it == joined_.end()) return;
      if (!it->second.closed) it->second.owner = e.owner;
      it->second.memberLimit = e.memberLimit;
      it->second.members = e.members;
      return;
    }
    case T::LobbyClosed: {
      const auto e = *wire::DecodePayload<wire::LobbyClosed>(payload);
      std::lock_guard<std::mutex> guard(mirrorMutex_);
      auto it = joined_.find(e.lobby);
      if (it != joined_.end()) {
        it->second.closed = true;
        it->second.owner = 0;
      }
      forgetInvitations(e.lobby);
      return;
    }
    case T::LobbyOwnerLost: {
      // The LobbyClosed that follows on the same stream closes the mirror.
      const auto e = *wire::DecodePayload<wire::LobbyOwnerLost>(payload);
      std::lock_guard<std::mutex> guard(mirrorMutex_);
      if (auto it = joined_.find(e.lobby); it != joined_.end()) it->second.ownerLost = true;
      return;
    }
    case T::PeerUnreachable: {
      const auto e = *wire::DecodePayload<wire::PeerUnreachable>(payload);
      {
        std::lock_guard<std::mutex> guard(peerMutex_);
        accepted_.erase(e.user);
      }
      dispatcher().post(Queue::Client, P2PSessionFail{e.user, SessionError::TargetOffline});
      return;
    }
    case T::Invited: {
      const auto e = *wire::DecodePayload<wire::Invited>(payload);
      {
        std::lock_guard<std::mutex> guard(mirrorMutex_);
        names_[e.from] = e.fromName;
      }
      deliverInvitation(e.lobby, e.from);
      return;
    }
    case T::TicketVerdictEvent: {
      const auto e = *wire::DecodePayload<wire::TicketVerdictEvent>(payload);
      {
        std::lock_guard<std::mutex> guard(mirrorMutex_);
        verdictsDue_.erase(e.user);
      }
      dispatcher().post(Queue::Verifier, TicketVerdict{e.user, e.response});
      return;
    }
    case T::TimeChanged: {
      const auto e = *wire::DecodePayload<wire::TimeChanged>(payload);
      std::lock_guard<std::mutex> guard(timeMutex_);
      serverBase_ = e.serverTime;
      serverBaseAt_ = Clock::now();
      serverKnown_ = true;
      return;
    }
    case T::Packet: {
      const auto e = *wire::DecodePayload<wire::Packet>(payload);
      if (e.channel >= lobby::limits::kChannels || e.payload.empty() ||
          e.payload.size() > lobby::limits::kMaxPacketBytes)
        return;
      std::lock_guard<std::mutex> guard(peerMutex_);
      deliverPacket(e.from, e.channel, e.payload);
      return;
    }
    case T::UdpRegistered:
      udpConfirmed_.store(true);
      return;
    case T::FriendChanged: {
      const auto e = *wire::DecodePayload<wire::FriendChanged>(payload);
      const FriendInfo info{e.user, e.relation, e.presence, e.name};
      {
        std::lock_guard<std::mutex> guard(mirrorMutex_);
        if (e.relation == FriendRelation::None) {
          friends_.erase(e.user);
        } else {
          friends_[e.user] = info;
        }
        if (!e.name.empty()) names_[e.user] = e.name;
      }
      dispatcher().post(Queue::Client, FriendStateChanged{info});
      return;
    }
    default:
      return;
  }
}

namespace {
std::string Ms(std::chrono::steady_clock::duration d) {
  return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}
}  // namespace

void NetPlatform::moveBoundsOn(Clock::duration stood) {
  stoodInAll_.fetch_add(stood.count());
  // Without a connection nothing waits for the service.
  if (phase_ == Phase::Down) return;
  warning(1, ("lobby service: the connection's thread stood still for " + Ms(stood) + " ms, after " +
              Ms(silence_.silence()) + " ms of the service's silence (" + Ms(silence_.wallSilence()) +
              " ms on the wall clock)" +
              (phase_ == Phase::Ready ? "; asking it at once" : "; its waits count on from now"))
                 .c_str());
  // The login's bound and the UDP confirmation's: the hello, the login's answer or the UDP
  // registration may be read at the return.
  connectedAt_.moveOn(stood);
  {
    // A call's answer may be read at the return too; the caller stood still with the process.
    std::lock_guard<std::mutex> guard(outMutex_);
    for (auto& [id, p] : pending_) p.bound.moveOn(stood);
  }
  // And so may a ticket's verdict.
  std::lock_guard<std::mutex> guard(mirrorMutex_);
  for (auto& [user, due] : verdictsDue_) due.moveOn(stood);
}

void NetPlatform::timers(Clock::time_point now) {
  if (const Clock::duration stood = silence_.turn(now); stood > Clock::duration::zero()) moveBoundsOn(stood);
  if (phase_ != Phase::Down && phase_ != Phase::Ready && now - connectedAt_.at() > std::chrono::seconds(10)) {
    closeConnection(true);  // no answer to the hello or the login
    return;
  }
  if (phase_ == Phase::Ready) {
    if (silence_.lostInRunningTime()) {
      warning(1, "lobby service: no answer for 15 s; the connection is lost");
      closeConnection(true);
      return;
    }
    if (silence_.lostInWallTime()) {
      warning(
          1, ("lobby service: no answer for " + Ms(silence_.wallSilence()) +
              " ms on the wall clock, a ping unanswered for " + Ms(silence_.askedFor()) +
              " ms, though the game ran only " + Ms(silence_.silence()) + " ms of it; the connection is lost")
                 .c_str());
      closeConnection(true);
      return;
    }
    if (silence_.pingDue(now)) {
      silence_.pinged(now);
      std::lock_guard<std::mutex> guard(outMutex_);
      wire::AppendMessage(out_, wire::Ping{}, ++lastRequestId_ == 0 ? ++lastRequestId_ : lastRequestId_);
    }
    udpTimers(now);
  }
  // Calls past their bound end Timeout; the answer, if it ever comes, is dropped.
  std::vector<Pending> late;
  {
    std::lock_guard<std::mutex> guard(outMutex_);
    for (auto it = pending_.begin(); it != pending_.end();) {
      if (it->second.bound.at() <= now) {
        late.push_back(std::move(it->second));
        it = pending_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (Pending& p : late) {
    warning(1, ("lobby service: a request had no answer within its bound: it waited " +
                Ms(now - p.bound.begun) + " ms, its bound " + Ms(p.bound.bound) + " ms moved on " +
                Ms(p.bound.moved) + " ms by standstills")
                   .c_str());
    p.onFail(Result::Timeout);
  }
  // A begun session whose verdict never came ends with "no answer".
  std::lock_guard<std::mutex> guard(mirrorMutex_);
  for (auto it = verdictsDue_.begin(); it != verdictsDue_.end();) {
    if (it->second.at() <= now) {
      dispatcher().post(Queue::Verifier, TicketVerdict{it->first, TicketResponse::NoAnswer});
      it = verdictsDue_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace vt::online::net
