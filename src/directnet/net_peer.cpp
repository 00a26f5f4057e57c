// The peer object: TCP control connection, keep-alive and the UDP key-data channel.
#include "directnet/net_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace net {

namespace {

// The keep-alive interval: KeepAlive sends at most one code a second.
constexpr uint64_t kSecondNs = 1'000'000'000;

void SetNonBlocking(int fd) {
  // If the flags cannot be read, the descriptor is left as it is.
  const int flags = ::fcntl(fd, F_GETFL, 0);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

void SetNoDelay(int fd) {
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
}

// Codes after which the attempt cannot go on: the connection word becomes 3.
bool IsFatalCode(int32_t code) {
  // Busy is not among these codes; ActOn gives it its own connection word.
  switch (code) {
    case kCodeVersionMismatch:
    case kCodeModeMismatch:
    case kCodeHelloRefused:
    case kCodeHelloDamagedByClient:
    case kCodeHelloDamagedByHost:
    case kCodeUdpTestFailed:
    case kCodePingFailed:
      return true;
    default:
      return false;
  }
}

}  // namespace

void NetReachabilityCheck::Check() {
  // No host name is ever set, so there is nothing to resolve; the check only marks itself done.
  if (enabled == 0 || done) return;
  resolved = false;
  done = true;
}

int CUDPSocket2Ex::ReceiveLoop() {
  std::array<uint8_t, kKeyDatagramMax> buffer{};
  for (;;) {
    uint32_t length = 0;
    sockaddr_in from{};
    const int code = Receive(&length, buffer.data(), buffer.size(), &from);
    switch (code) {
      // The only way out of the loop: each other result goes round again.
      case kInterrupted:
        return 0;
      case kReceived:
        // Only the received length is passed on. The sender's address goes to the source filter.
        owner_->HandleDatagram(std::span<const uint8_t>(buffer.data(), length), from);
        break;
      case kEmpty:
      case kOversized:
        // Anyone reaching the port could send these: counted and skipped, the loop goes on.
        owner_->udpDropped_[kPeerDropEmpty].fetch_add(1, std::memory_order_relaxed);
        break;
      default:
        // A reset (an earlier datagram met a closed port) or a failed receive: the loop ends
        // only on its stop flag.
        break;
    }
  }
}

CWSServerClient::CWSServerClient(DirectNetClock& clock, SocketFactory& sockets)
    : clock_(clock), sockets_(sockets) {
  // Puts every field into a known state before any Open.
  ResetAll();
}

CWSServerClient::~CWSServerClient() {
  // The receive thread runs this object's code: it ends before any member goes.
  Shutdown();
}

// ---- Lifecycle ----

void CWSServerClient::Open() {
  // Shutdown comes before the reset, so the receive thread has stopped before the state it reads
  // is cleared.
  Shutdown();
  ResetAll();
}

void CWSServerClient::Close() { Shutdown(); }

void CWSServerClient::Shutdown() {
  CloseListenSocket();
  CloseConnection();
  // A channel opened without a connection (tests) goes too.
  udp_.Close();
}

int CWSServerClient::CloseConnection() {
  // Returns 0 when there is no connection, 1 after closing one. The listen socket is left alone.
  if (connFd_ < 0) return 0;
  // The word goes to none first, so Poll and SendBytes stop using the socket while it is taken
  // down.
  connection_.store(kConnectionNone, std::memory_order_release);
  // The receive thread is joined with no lock held; afterwards both locks are taken once so
  // that nothing of the key data is still in flight.
  udp_.Close();
  CloseConnectedSocket();
  { std::lock_guard<std::mutex> udp(udpMutex_); }
  { std::lock_guard<std::mutex> keys(keyMutex_); }
  return 1;
}

void CWSServerClient::CloseConnectedSocket() {
  if (connFd_ >= 0) {
    ::shutdown(connFd_, SHUT_RDWR);
    // Sockets from the factory go back to it; accepted sockets are closed here.
    if (connFdFromFactory_) {
      sockets_.Release(connFd_);
    } else {
      ::close(connFd_);
    }
  }
  // These are cleared even with no socket, so a pending close, a refused stream or buffered bytes
  // never reach the next connection.
  connFd_ = -1;
  connFdFromFactory_ = false;
  connecting_ = false;
  peerClosedPending_ = false;
  peerCloseError_ = 0;
  streamRefused_ = false;
  received_.Reset();
  sendBuffer_.Clear();
}

void CWSServerClient::ResetSession() {
  // The peer info, the side, texts and records survive this reset; ResetAll clears them.
  gate_ = kGateIdle;
  reachability_ = {};
  keepAlive_ = {};
  missCount_.store(0, std::memory_order_release);
  lastCode_ = 0;
  disconnectSent_ = false;
  barrier_.Clear();
  readySent_ = 0;
  readyReceived_ = 0;
}

void CWSServerClient::ResetAll() {
  ResetSession();
  ResetPeerInfo();
  connection_.store(kConnectionNone, std::memory_order_release);
  connectError_ = 0;
  receivedVersion_ = 0;
  ownSide_ = -1;
  helloMode_ = 0;
  helloMatchId_ = 0;
  accepted_ = false;
  texts_ = {};
  records_ = {};
  rules_ = {};
  pingResult_ = {};
  protocolErrors_ = 0;
  lastProtocolError_ = ControlProtocolError::kNone;
  peerAddress_ = 0;
  lostPeer_.store(0, std::memory_order_release);
  lossTimeNs_.store(0, std::memory_order_release);
  // The default level until a ping result sets another.
  delayLevel_ = 6;
  ResetKeyDataState(-1, 0, 0);
}

void CWSServerClient::ResetKeyDataState(int32_t ownSide, uint32_t peerAddress, uint16_t peerPort) {
  {
    // The lock order is udpMutex_ before keyMutex_, as in OnKeyFrameLocked. The ping list lock is
    // taken only after both are released.
    std::lock_guard<std::mutex> udp(udpMutex_);
    udpOwnSide_ = ownSide;
    udpPeerAddress_ = peerAddress;
    sender_.Reset();
    receiver_.Reset();
    filter_ = {};
    // The filter holds the port in network byte order, as the socket layer gives it.
    filter_.Set(peerAddress, htons(peerPort));
    // The reachability tests run from the channel's opening until code 24.
    filter_.SetTestsRunning(true);
    pings_.Reset();
    samples_.Reset();
    std::lock_guard<std::mutex> keys(keyMutex_);
    ownKeys_.Clear();
    peerKeys_.Clear();
  }
  {
    std::lock_guard<std::mutex> pingList(pingListMutex_);
    // The ping list starts counting from now.
    pingList_.Reset(clock_.NowNs());
  }
  probes_.store(0, std::memory_order_release);
  inputEnded_.store(false, std::memory_order_release);
}

void CWSServerClient::ResetPeerInfo() { vsData_ = {}; }

void CWSServerClient::StopNetKeyExchange() {
  // disconnectSent_ is cleared so that IsPeerLost reports a loss again for the next link.
  inputEnded_.store(false, std::memory_order_release);
  disconnectSent_ = false;
  CloseConnection();
}

// ---- TCP: host ----

int CWSServerClient::OpenListenSocket(uint16_t port) {
  CloseListenSocket();
  const int fd = sockets_.OpenBound(SOCK_STREAM, port);
  // A bind failure is told apart from the other negative results, which mean the socket could not
  // be made.
  if (fd == kSocketBindFailed) return kPeerBindFailed;
  if (fd < 0) return kPeerSocketCreateFailed;
  SetNonBlocking(fd);
  listenFd_ = fd;
  // The listening side is the host, side 0.
  ownSide_ = 0;
  return 0;
}

int CWSServerClient::Listen() {
  // A small backlog rather than none: clients are accepted on the next Poll, and a second client
  // should be told it is busy rather than have its connection attempt dropped and repeated.
  if (listenFd_ < 0 || ::listen(listenFd_, 4) != 0) return kPeerListenFailed;
  return 0;
}

void CWSServerClient::CloseListenSocket() {
  if (listenFd_ < 0) return;
  sockets_.Release(listenFd_);
  listenFd_ = -1;
}

uint16_t CWSServerClient::ListenPort() const {
  if (listenFd_ < 0) return 0;
  sockaddr_in a{};
  socklen_t len = sizeof(a);
  if (::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  // Host byte order. This gives the real port when the socket was opened with port 0. It is 0 with
  // no socket or a failed lookup.
  return ntohs(a.sin_port);
}

void CWSServerClient::OnSocketAccept() {
  // Every waiting client is taken now: the first of an attempt becomes the connection, the
  // others are answered busy.
  for (int i = 0; i < 16; ++i) {
    if (accepted_) {
      // false: no client is waiting any more.
      if (!RejectConnection()) return;
      continue;
    }
    sockaddr_in from{};
    socklen_t len = sizeof(from);
    const int fd =
        ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&from), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      // An empty queue or an interrupt is not an error; anything else is kept in connectError_.
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) connectError_ = errno;
      return;
    }
    accepted_ = true;
    SetNoDelay(fd);
    // Clears the receive buffer and send state of any earlier socket before the new one is stored;
    // accepted_ stays set.
    CloseConnectedSocket();
    connFd_ = fd;
    connFdFromFactory_ = false;
    // Kept in network byte order; ResetKeyDataChannel gives it to the UDP channel as the peer's
    // address.
    peerAddress_ = from.sin_addr.s_addr;
    // The receive buffer learns this side before any bytes arrive.
    received_.SetOwnSide(ownSide_);
    connection_.store(kConnectionUp, std::memory_order_release);
  }
}

bool CWSServerClient::RejectConnection() {
  const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return false;
  const auto busy = BuildCodeMessage(kCodeBusy);
  // One try: a partial or failed send is not repeated before the socket closes.
  [[maybe_unused]] const ssize_t n = ::send(fd, busy.data(), busy.size(), MSG_NOSIGNAL);
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
  ++busyAnswers_;
  return true;
}

// ---- TCP: client ----

int CWSServerClient::OpenClientSocket() {
  CloseConnection();
  // CloseConnection does nothing without a socket, so the socket fields are cleared here as well.
  CloseConnectedSocket();
  connectError_ = 0;
  const int fd = sockets_.OpenUnbound(SOCK_STREAM);
  if (fd < 0) return kPeerSocketCreateFailed;
  SetNonBlocking(fd);
  SetNoDelay(fd);
  connFd_ = fd;
  // Marks the socket as the factory's, so CloseConnectedSocket hands it back.
  connFdFromFactory_ = true;
  ownSide_ = 1;
  received_.SetOwnSide(ownSide_);
  return 0;
}

int CWSServerClient::ConnectToHost(std::string_view address, uint16_t port) {
  uint32_t resolved = 0;
  const int r = ResolveHostAddress(address, &resolved);
  // The address is resolved and kept before the socket is checked, so peerAddress_ is set even
  // when the connect then fails.
  if (r != 0) return r;
  peerAddress_ = resolved;
  if (connFd_ < 0) return kPeerConnectFailed;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = resolved;
  to.sin_port = htons(port);
  // The factory may refuse a destination; that counts as a failed connect.
  if (!sockets_.AllowDestination(to)) return kPeerConnectFailed;
  // A connect that finishes at once is up now. EINPROGRESS leaves the socket pending: Poll waits
  // for POLLOUT and CompleteConnect reads the result.
  if (::connect(connFd_, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) == 0) {
    connection_.store(kConnectionUp, std::memory_order_release);
    return 0;
  }
  if (errno == EINPROGRESS || errno == EAGAIN) {
    connecting_ = true;
    return kPeerConnectPending;
  }
  return kPeerConnectFailed;
}

void CWSServerClient::CompleteConnect() {
  int error = 0;
  socklen_t len = sizeof(error);
  // SO_ERROR carries the outcome of the non-blocking connect; errno stands in when getsockopt
  // itself fails.
  if (::getsockopt(connFd_, SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = errno;
  connecting_ = false;
  // On failure the word stays none and connectError_ holds the error code.
  if (error != 0) {
    connectError_ = error;
    return;
  }
  connection_.store(kConnectionUp, std::memory_order_release);
}

// ---- TCP: every frame ----

void CWSServerClient::Poll() {
  if (listenFd_ >= 0) {
    // Zero timeouts: Poll never blocks.
    pollfd p{listenFd_, POLLIN, 0};
    if (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) OnSocketAccept();
  }
  if (connFd_ >= 0) {
    if (connecting_) {
      pollfd p{connFd_, POLLOUT, 0};
      // Any event, an error or a hang-up too, ends the wait; SO_ERROR decides the outcome.
      if (::poll(&p, 1, 0) > 0 && p.revents != 0) CompleteConnect();
    }
    if (!connecting_ && connection_.load(std::memory_order_acquire) != kConnectionNone) {
      // Bytes left over from earlier sends go out before new input is read.
      if (sendBuffer_.Pending() > 0) sendBuffer_.Flush(&CWSServerClient::SendSocket, this);
      ReadConnected();
    }
  }
  // Runs on every call, so buffered messages and a pending close are acted on even when nothing
  // new was read.
  ProcessReceived();
}

void CWSServerClient::ReadConnected() {
  if (peerClosedPending_ || streamRefused_) return;
  // At most 64 reads per call.
  for (int i = 0; i < 64; ++i) {
    const std::span<uint8_t> room = received_.FreeSpace();
    if (room.empty()) return;  // the messages waiting are taken first
    const ssize_t n = ::recv(connFd_, room.data(), room.size(), 0);
    if (n > 0) {
      received_.Commit(static_cast<size_t>(n));
      bytesRead_ += static_cast<uint64_t>(n);
      continue;
    }
    if (n == 0) {
      // The peer's close is seen once every complete message before it was acted on.
      peerClosedPending_ = true;
      return;
    }
    // EINTR reads again. EAGAIN ends the reads for this Poll. Any other error counts as the peer's
    // close, with its code.
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      peerClosedPending_ = true;
      peerCloseError_ = errno;
    }
    return;
  }
}

void CWSServerClient::ProcessReceived() {
  if (streamRefused_) return;
  for (;;) {
    ControlMessage m;
    ControlProtocolError error = ControlProtocolError::kNone;
    const auto r = received_.Next(&m, &error);
    if (r == ControlReceiveBuffer::Result::kNeedMore) break;
    if (r == ControlReceiveBuffer::Result::kProtocolError) {
      RefuseStream(error);
      return;
    }
    // Every complete message counts as a sign of life and clears the keep-alive miss count.
    missCount_.store(0, std::memory_order_release);
    if (codeObserver_) codeObserver_(codeObserverContext_, m.code);
    if (ActOn(m)) return;  // one last code per Poll: the sequence sees each
    // ActOn may have refused the stream (a full barrier queue) while returning false.
    if (streamRefused_) return;
  }
  if (peerClosedPending_) {
    // The peer's close is acted on once every complete message before it was.
    peerClosedPending_ = false;
    const int error = peerCloseError_;
    peerCloseError_ = 0;
    OnSocketClose(error);
  }
}

void CWSServerClient::RefuseStream(ControlProtocolError error) {
  // A peer that breaks the protocol is treated as one that ended the link; nothing more of its
  // stream is read.
  ++protocolErrors_;
  lastProtocolError_ = error;
  // Stops both ReadConnected and ProcessReceived. A pending close is dropped, so OnSocketClose
  // does not run for this stream.
  streamRefused_ = true;
  peerClosedPending_ = false;
  log_.Printf("Error:ReadControlMessage() -> %s\r\n", ControlProtocolErrorText(error));
  reachability_.Check();
  keepAlive_.active = false;
  MarkPeerLost(1);
}

void CWSServerClient::OnSocketClose(int error) {
  const int32_t word = connection_.load(std::memory_order_acquire);
  // A close after a busy or fatal code keeps that word, so the reason is not overwritten.
  if (word == kConnectionBusy || word == kConnectionFatal) return;
  reachability_.Check();
  keepAlive_.active = false;
  connection_.store(kConnectionPeerEnded, std::memory_order_release);
  if (error != 0) connectError_ = error;
}

void CWSServerClient::MarkPeerLost(int32_t cause) {
  connection_.store(kConnectionPeerEnded, std::memory_order_release);
  int32_t expected = 0;
  // The first cause stays: the exchange only replaces 0.
  lostPeer_.compare_exchange_strong(expected, cause, std::memory_order_acq_rel);
  RecordLossTime();
}

void CWSServerClient::RecordLossTime() {
  uint64_t expected = 0;
  const uint64_t now = clock_.NowNs() | 1;  // never 0, which means "not recorded"
  lossTimeNs_.compare_exchange_strong(expected, now, std::memory_order_acq_rel);
}

// true when the message set lastCode_, which ends ProcessReceived for this Poll; false for codes
// that let reading go on.
bool CWSServerClient::ActOn(const ControlMessage& m) {
  switch (m.code) {
    case kCodeVersion:
      receivedVersion_ = m.value;
      break;
    case kCodeHello: {
      const HelloReceived h = ReceiveHello(m.bytes, helloMode_, helloMatchId_);
      // The peer's block, texts and record are kept only from a hello that was accepted.
      if (h.verdict == kHelloVerdictAccepted) {
        vsData_[1] = h.vsData;
        texts_[1] = h.texts;
        records_[1] = h.record;
      }
      // For a hello, lastCode_ is the verdict, not the code.
      lastCode_ = h.verdict;
      return true;
    }
    case kCodeMatchRules:
      rules_ = m.rules;
      break;
    case kCodeUdpPort: {
      // The filter is read by the receive thread, so it changes under the UDP lock. The address
      // stays the one the channel was opened with.
      std::lock_guard<std::mutex> udp(udpMutex_);
      filter_.Set(udpPeerAddress_, htons(static_cast<uint16_t>(m.value)));
      break;
    }
    case kCodeUdpTestsDone:
      EndReachabilityTests();
      break;
    case kCodePingResult:
      pingResult_ = m.ping;
      // The result is kept as received; the level is adopted only when it is acceptable.
      if (IsAcceptablePingResult(m.ping.level, m.ping.margin)) delayLevel_ = m.ping.level;
      break;
    case kCodeReady:
      ++readyReceived_;
      return false;
    case kCodeBarrierStep:
      // A full barrier queue refuses the stream like any protocol error.
      if (!barrier_.Push(m.side, m.step)) RefuseStream(ControlProtocolError::kBarrierQueueFull);
      return false;
    case kCodeChat:  // chat is discarded
    case kCodeKeepAliveAnswer:
      return false;
    case kCodeKeepAlive:
      AnswerKeepAlive(m.value);
      return false;
    case kCodePeerEnd:
      OnPeerEnd();
      return false;
    default:
      break;
  }
  // The version, rules, UDP port, tests-done and ping result codes, and any code not handled
  // above, end here.
  lastCode_ = m.code;
  if (m.code == kCodeBusy) connection_.store(kConnectionBusy, std::memory_order_release);
  if (IsFatalCode(m.code)) connection_.store(kConnectionFatal, std::memory_order_release);
  return true;
}

void CWSServerClient::AnswerKeepAlive(int32_t value) {
  // The answer goes out even when keep-alive is inactive.
  SendCodeValue(kCodeKeepAliveAnswer, value);
  if (!keepAlive_.active) return;
  // Progress since the last ask resets the stall count. Only more than kStallLimit asks in a row
  // with no new frame end the link.
  if (keepAlive_.frameCounter != keepAlive_.lastSeenFrameCounter) {
    keepAlive_.lastSeenFrameCounter = keepAlive_.frameCounter;
    keepAlive_.stallCount = 0;
    return;
  }
  if (++keepAlive_.stallCount > NetKeepAlive::kStallLimit) {
    // This side's frames stopped while the peer kept asking: end the link from here.
    keepAlive_.active = false;
    MarkPeerLost(1);
    // SendCode covers codes 1 to 31 only; 35 goes by itself.
    SendBytes(BuildCodeMessage(kCodePeerEnd));
  }
}

void CWSServerClient::OnPeerEnd() {
  reachability_.Check();
  keepAlive_.active = false;
  connection_.store(kConnectionPeerEnded, std::memory_order_release);
}

void CWSServerClient::StartKeepAlive() {
  keepAlive_ = {};
  keepAlive_.active = true;
  keepAlive_.secondAtNs = clock_.NowNs();
  missCount_.store(0, std::memory_order_release);
}

int CWSServerClient::KeepAlive() {
  if (!keepAlive_.active) return 0;
  // Counts calls even when stopped; AnswerKeepAlive compares it to see whether this side is still
  // running.
  ++keepAlive_.frameCounter;
  if (keepAlive_.stopped) return 0;
  const uint64_t now = clock_.NowNs();
  // One code a second. The miss count rises with each send, and every received message or accepted
  // datagram resets it. The value sent is that count.
  if (now - keepAlive_.secondAtNs >= kSecondNs) {
    keepAlive_.secondAtNs = now;
    const int32_t miss = missCount_.fetch_add(1, std::memory_order_acq_rel) + 1;
    SendCodeValue(kCodeKeepAlive, miss);
  }
  // The link ends only after more than kMissLimit sends with nothing received in between.
  if (missCount_.load(std::memory_order_acquire) <= NetKeepAlive::kMissLimit) return 0;
  CloseConnection();
  reachability_.Check();
  keepAlive_.active = false;
  // The lost-peer flag holds the cause: 1 for a silent peer, 2 when this side had already sent
  // its disconnect (then the sequence reports the loss as 0x40000, not as the peer's).
  int32_t expected = 0;
  lostPeer_.compare_exchange_strong(expected, 1 + (disconnectSent_ ? 1 : 0), std::memory_order_acq_rel);
  RecordLossTime();
  return kPeerKeepAliveLost;
}

// ---- TCP: sends ----

long CWSServerClient::SendSocket(void* context, const uint8_t* data, size_t size) {
  auto* self = static_cast<CWSServerClient*>(context);
  for (;;) {
    // MSG_NOSIGNAL makes a closed peer an EPIPE error instead of a SIGPIPE signal.
    const ssize_t n = ::send(self->connFd_, data, size, MSG_NOSIGNAL);
    // The bytes sent, 0 when the socket would block, or -1 for a failure; the send buffer keeps
    // what was not taken.
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return -1;
  }
}

int CWSServerClient::SendBytes(std::span<const uint8_t> bytes) {
  if (connFd_ < 0 || connecting_ || connection_.load(std::memory_order_acquire) == kConnectionNone) {
    return kSendFailed;
  }
  return sendBuffer_.Send(bytes, &CWSServerClient::SendSocket, this);
}

int CWSServerClient::SendCode(int32_t code) {
  // Codes outside 1..31 send nothing and return 0.
  if (code < 1 || code > 31) return 0;
  int r = 0;
  switch (SendKindForCode(code)) {
    case ControlSendKind::kNone:
      return 0;
    case ControlSendKind::kPlain:
      r = SendBytes(BuildCodeMessage(code));
      break;
    case ControlSendKind::kRules:
      r = SendBytes(BuildMatchRulesMessage(rules_));
      break;
    case ControlSendKind::kPort:
      r = SendBytes(BuildUdpPortMessage(OwnUDPPort()));
      break;
    case ControlSendKind::kCounted:
      ++readySent_;
      r = SendBytes(BuildCodeMessage(code));
      break;
  }
  // The tests end on this side even when the send failed.
  if (code == kCodeUdpTestsDone) EndReachabilityTests();
  return r;
}

int CWSServerClient::SendVersion(int32_t version) { return SendCodeValue(kCodeVersion, version); }

int CWSServerClient::SendCodeValue(int32_t code, int32_t value) {
  return SendBytes(BuildCodeValueMessage(code, value));
}

void CWSServerClient::SetHelloIdentity(int32_t modeWord, int32_t matchId) {
  helloMode_ = modeWord;
  helloMatchId_ = matchId;
}

int CWSServerClient::SendHello() {
  HelloContent own;
  own.modeWord = helloMode_;
  own.matchId = helloMatchId_;
  own.vsData = vsData_[0];
  own.texts = texts_[0];
  own.record = records_[0];
  // Only the low 32 bits of the clock go into the hello.
  return SendBytes(BuildHello(own, static_cast<uint32_t>(clock_.NowNs())));
}

int CWSServerClient::SendPingResult(int32_t sum, int32_t half, int32_t margin, int32_t level) {
  {
    std::lock_guard<std::mutex> udp(udpMutex_);
    // samples_ is written by the receive thread, so it is read under the UDP lock. pingResult_ is
    // set here and sent after the lock is released.
    pingResult_ = {sum, half, margin, level, samples_.Samples()};
  }
  delayLevel_ = level;
  return SendBytes(BuildPingResultMessage(pingResult_));
}

int CWSServerClient::SendStartBarrierStep(int32_t step) {
  const int r = SendBytes(BuildBarrierStepMessage(ownSide_, step));
  // This side's step is queued even when the send failed; the result is mapped to 0 or
  // kSendFailed.
  barrier_.Push(ownSide_, step);
  return r == 0 ? 0 : kSendFailed;
}

int CWSServerClient::SendDisconnect() {
  gate_ = kGateIdle;
  RecordLossTime();
  // From here IsPeerLost returns 0, and a keep-alive loss records cause 2.
  disconnectSent_ = true;
  // A failed terminator returns its error with the gate still idle.
  const int r = SendInputTerminator();
  if (r != 0) return r;
  // A failed code 31 leaves the gate at 0, so the close handler finishes at once.
  if (SendCode(kCodeDisconnect) != 0) return 0;
  gate_ = kGateWaiting;
  return 0;
}

int CWSServerClient::IsPeerLost() {
  if (disconnectSent_) return 0;
  // Only cause 1 is reported; cause 2 means this side disconnected first.
  if (lostPeer_.load(std::memory_order_acquire) == 1) return 1;
  if (connection_.load(std::memory_order_acquire) != kConnectionPeerEnded) return 0;
  int32_t expected = 0;
  // A peer end seen only on the connection word is recorded as cause 1, with the loss time.
  lostPeer_.compare_exchange_strong(expected, 1, std::memory_order_acq_rel);
  RecordLossTime();
  return 1;
}

// ---- UDP key-data channel ----

int CWSServerClient::OpenKeyDataChannel(uint16_t peerPort, uint16_t ownPort) {
  // The old channel closes first, so its receive thread is gone before the state it reads is
  // reset.
  udp_.Close();
  ResetKeyDataChannel(peerPort);
  const int r = UDPSocketCraete(udp_, ownPort, sockets_);
  if (r != 0) return r;
  // If the thread cannot start, the socket is closed and the open reports a bind failure.
  if (udp_.StartUDPRecvThread() != 0) {
    udp_.Close();
    return kSocketBindFailed;
  }
  return 0;
}

void CWSServerClient::ResetKeyDataChannel(uint16_t peerPort) {
  // Takes the side and address from the TCP link, so it must follow the connection's setup.
  ResetKeyDataState(ownSide_, peerAddress_, peerPort);
}

uint16_t CWSServerClient::OwnUDPPort() const { return udp_.LocalPort(); }

uint16_t CWSServerClient::PeerUDPPort() {
  std::lock_guard<std::mutex> udp(udpMutex_);
  // Stored in network byte order and returned in host byte order.
  return ntohs(filter_.PeerPort());
}

void CWSServerClient::EndReachabilityTests() {
  std::lock_guard<std::mutex> udp(udpMutex_);
  filter_.SetTestsRunning(false);
}

// The caller holds udpMutex_. Port 0 means the peer's port is not known yet, and nothing is sent.
int CWSServerClient::SendToPeerLocked(std::span<const uint8_t> bytes) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = udpPeerAddress_;
  to.sin_port = filter_.PeerPort();
  if (to.sin_port == 0 || !udp_.IsOpen()) return kSendFailed;
  if (udp_.SendTo(bytes.data(), bytes.size(), to) != static_cast<int>(bytes.size())) return kSendFailed;
  const uint16_t port = ntohs(to.sin_port);
  // A change of port restarts the count of datagrams sent to the current port, so the first send
  // to a new port leaves it at 1.
  if (sentPort_.load(std::memory_order_relaxed) != port) {
    sentToPort_.store(0, std::memory_order_relaxed);
    sentPort_.store(port, std::memory_order_release);
  }
  sentToPort_.fetch_add(1, std::memory_order_release);
  return 0;
}

int CWSServerClient::SendDatagram(int32_t type, std::span<const uint8_t> payload) {
  std::lock_guard<std::mutex> udp(udpMutex_);
  // Head: the own side at byte 0, the type at byte 4, then the payload.
  std::vector<uint8_t> d(kKeyDatagramHead);
  wire::PutI32(d, 0, udpOwnSide_);
  wire::PutI32(d, 4, type);
  d.insert(d.end(), payload.begin(), payload.end());
  if (d.size() > kKeyDatagramMax) return kSendFailed;
  return SendToPeerLocked(d);
}

int CWSServerClient::SendKeyDataFrame(int32_t kind, std::span<const KeyRecord> records) {
  std::lock_guard<std::mutex> udp(udpMutex_);
  if (!udp_.IsOpen()) return kSendFailed;
  // Empty for more than 41 records; the sender then keeps nothing.
  const std::vector<uint8_t> d = sender_.BuildNextFrame(udpOwnSide_, kind, records);
  if (d.empty()) return kSendFailed;
  return SendToPeerLocked(d);
}

int CWSServerClient::SendInitialKeyData(const int32_t (&a)[2], const int32_t (&b)[2]) {
  const int32_t level = delayLevel_;
  // A level of 0 or less sends nothing and reports success.
  if (level <= 0) return 0;
  // The level is 1 to 18 (the client refuses any other), far within one frame's 41 records.
  std::vector<KeyRecord> fill(static_cast<size_t>(std::min(level, kKeyFrameMaxRecords)));
  for (KeyRecord& r : fill) r = KeyRecord{{a[0], a[1], b[0], b[1]}, 0, 0};
  {
    std::lock_guard<std::mutex> keys(keyMutex_);
    // Appended before the send, whether or not the send succeeds.
    ownKeys_.Append(fill);
  }
  return SendKeyDataFrame(kKeyKindRecords, fill);
}

int CWSServerClient::SendInputTerminator() {
  inputEnded_.store(true, std::memory_order_release);
  // An end frame is kind 2 with a single record carrying the end flag; the decoder takes it only
  // in that form.
  const KeyRecord end{{0, 0, 0, 0}, 0, static_cast<int32_t>(kKeyRecordEndFlag)};
  {
    std::lock_guard<std::mutex> keys(keyMutex_);
    ownKeys_.Append(std::span(&end, 1));
  }
  return SendKeyDataFrame(kKeyKindEnd, std::span(&end, 1));
}

void CWSServerClient::RequestMissingFrame() {
  std::lock_guard<std::mutex> udp(udpMutex_);
  int32_t frame = 0;
  // The receiver decides whether a request is due; most calls send nothing.
  if (!receiver_.PollResendRequest(clock_.NowNs(), &frame)) return;
  SendToPeerLocked(BuildFrameNumberDatagram(udpOwnSide_, kKeyTypeResendRequest, frame));
}

void CWSServerClient::PingPulse() {
  if (!udp_.IsOpen()) return;
  bool due = false;
  {
    std::lock_guard<std::mutex> pingList(pingListMutex_);
    // The ping list lock is released before SendPing takes the UDP lock, so the two are not nested
    // here.
    due = pingList_.Pulse(clock_.NowNs());
  }
  // Index 0 marks the periodic ping: its replies go to the ping list, while replies to other
  // indexes go to the samples.
  if (due) SendPing(0);
}

int CWSServerClient::SendProbe() {
  std::lock_guard<std::mutex> udp(udpMutex_);
  return SendToPeerLocked(BuildProbeDatagram(udpOwnSide_));
}

int CWSServerClient::SendPing(int32_t index) {
  std::lock_guard<std::mutex> udp(udpMutex_);
  const PingPayload p = pings_.MakePing(index, clock_.NowNs());
  return SendToPeerLocked(BuildPingDatagram(udpOwnSide_, kKeyTypePing, p));
}

PingSamples CWSServerClient::Samples() {
  std::lock_guard<std::mutex> udp(udpMutex_);
  return samples_;
}

void CWSServerClient::ResetSamples() {
  std::lock_guard<std::mutex> udp(udpMutex_);
  samples_.Reset();
}

NetPingList CWSServerClient::PingList() {
  std::lock_guard<std::mutex> pingList(pingListMutex_);
  return pingList_;
}

std::vector<KeyRecord> CWSServerClient::OwnKeys() {
  std::lock_guard<std::mutex> keys(keyMutex_);
  // Copies are returned, so callers hold no lock while they use them.
  return {ownKeys_.Records().begin(), ownKeys_.Records().end()};
}

std::vector<KeyRecord> CWSServerClient::PeerKeys() {
  std::lock_guard<std::mutex> keys(keyMutex_);
  return {peerKeys_.Records().begin(), peerKeys_.Records().end()};
}

int CWSServerClient::AreBothSidesAtStep1() {
  // When no disconnect is waiting, the gate never holds the caller back.
  if (gate_ != kGateWaiting) return 1;
  if (!barrier_.BothHeadsAre(1)) return 0;
  barrier_.PopBoth();
  gate_ = kGateDone;
  return 1;
}

int CWSServerClient::AreBothSidesAtStep4() {
  if (gate_ != kGateWaiting) return 1;
  if (!barrier_.BothHeadsAre(4)) return 0;
  barrier_.PopBoth();
  {
    std::lock_guard<std::mutex> keys(keyMutex_);
    // Step 4 also clears both key lists before the gate opens.
    ownKeys_.Clear();
    peerKeys_.Clear();
  }
  gate_ = kGateDone;
  return 1;
}

uint64_t CWSServerClient::DatagramsOfType(int32_t type) const {
  // An out-of-range type returns 0.
  if (type < 0 || type >= static_cast<int32_t>(udpTypes_.size())) return 0;
  return udpTypes_[static_cast<size_t>(type)].load(std::memory_order_acquire);
}

UdpTestIo CWSServerClient::TestIo() {
  UdpTestIo io;
  io.context = this;
  // Captureless lambdas become plain function pointers with this object as their context, so the
  // returned io must not outlive it.
  io.sendCode = [](void* c, int32_t code) { return static_cast<CWSServerClient*>(c)->SendCode(code); };
  io.sendProbe = [](void* c) { return static_cast<CWSServerClient*>(c)->SendProbe(); };
  io.sendPing = [](void* c, int32_t index) { return static_cast<CWSServerClient*>(c)->SendPing(index); };
  io.sendPingResult = [](void* c, const PingResultMessage& m) {
    return static_cast<CWSServerClient*>(c)->SendPingResult(m.sum, m.half, m.margin, m.level);
  };
  io.sendBarrierStep = [](void* c, int32_t step) {
    return static_cast<CWSServerClient*>(c)->SendStartBarrierStep(step);
  };
  io.onBarrierStarted = [](void* c) {
    auto* self = static_cast<CWSServerClient*>(c);
    // A started barrier clears the input-ended flag, both key lists and the last code for the next
    // round.
    self->inputEnded_.store(false, std::memory_order_release);
    {
      std::lock_guard<std::mutex> keys(self->keyMutex_);
      self->ownKeys_.Clear();
      self->peerKeys_.Clear();
    }
    self->lastCode_ = 0;
  };
  return io;
}

// ---- Receiving datagrams (the receive thread) ----

void CWSServerClient::HandleDatagram(std::span<const uint8_t> bytes, const sockaddr_in& from) {
  // Checked before the lock is taken.
  if (bytes.empty() || bytes.size() > kKeyDatagramMax) {
    udpDropped_[kPeerDropEmpty].fetch_add(1, std::memory_order_relaxed);
    return;
  }
  std::lock_guard<std::mutex> udp(udpMutex_);
  KeyDatagram d;
  // The peer's side is 1 - own: the host (0) takes only side 1, and the client takes only side 0.
  if (DecodeKeyDatagram(bytes, 1 - udpOwnSide_, &d) != KeyDatagramError::kNone) {
    udpDropped_[kPeerDropDecode].fetch_add(1, std::memory_order_relaxed);
    return;
  }
  // The filter runs after decoding because it needs the type, so that a probe can move the peer's
  // port.
  if (!filter_.Accept(from.sin_addr.s_addr, from.sin_port, d.type)) {
    udpDropped_[kPeerDropStranger].fetch_add(1, std::memory_order_relaxed);
    return;
  }
  // An accepted datagram is a sign of life, just as a control message is.
  missCount_.store(0, std::memory_order_release);
  const uint64_t now = clock_.NowNs();
  switch (d.type) {
    case kKeyTypeFrame:
    case kKeyTypeResentFrame:
      OnKeyFrameLocked(d);
      break;
    case kKeyTypeResendRequest: {
      std::vector<uint8_t> answer;
      // No answer for a frame outside the send window; otherwise a resend or a not-yet datagram
      // goes out.
      if (sender_.OnResendRequest(udpOwnSide_, d.frame, &answer) != KeyDataSender::Answer::kNone) {
        SendToPeerLocked(answer);
      }
      break;
    }
    case kKeyTypeFrameNotYet:
      receiver_.OnFrameNotYet(now);
      break;
    case kKeyTypeProbe:
      probes_.fetch_add(1, std::memory_order_acq_rel);
      break;
    case kKeyTypePing:
      // The ping goes back unchanged as type 6, so the timer it carries is the pinging side's own.
      SendToPeerLocked(BuildPingDatagram(udpOwnSide_, kKeyTypePingReply, d.ping));
      break;
    case kKeyTypePingReply: {
      const int64_t roundTrip = pings_.CountReply(d.ping, now);
      // A negative round trip is a reply CountReply did not accept.
      if (roundTrip < 0) break;
      if (d.ping.index == 0) {
        // Nested under the UDP lock: the order is udpMutex_ before pingListMutex_.
        std::lock_guard<std::mutex> pingList(pingListMutex_);
        pingList_.Add(roundTrip);
      } else {
        samples_.Store(d.ping.index, roundTrip);
      }
      break;
    }
    default:
      break;
  }
  // Counted once handled, so a reader that sees the count sees what the datagram did.
  udpTypes_[static_cast<size_t>(d.type)].fetch_add(1, std::memory_order_release);
}

void CWSServerClient::OnKeyFrameLocked(const KeyDatagram& d) {
  // The receiver drops a frame beyond its window without asking for anything. When every frame
  // held behind the gap was handed over, only such frames keep coming, and the missing base
  // would never be asked for: one of them arms the request (at the not-yet wait) unless one is
  // pending already.
  if (static_cast<int64_t>(d.frame) - receiver_.Base() > KeyDataRing::kWindowHigh &&
      !receiver_.ResendPending()) {
    // With base 10, frame 60 is at offset 50, beyond 49, so it only arms the request.
    receiver_.OnFrameNotYet(clock_.NowNs());
    return;
  }
  std::vector<KeyRecord> handed;
  // Nothing more to do when no frame was handed over, or when the frames carried no records.
  if (receiver_.OnFrame(d, clock_.NowNs(), &handed) == 0 || handed.empty()) return;
  bool full = false;
  {
    std::lock_guard<std::mutex> keys(keyMutex_);
    // All or nothing: a full list leaves the peer's list unchanged.
    full = !peerKeys_.Append(handed);
  }
  if (full) {
    // A list that would pass its 108 records ends the link as the peer's close would. Only
    // atomic words are touched from this thread; the logic thread sees the connection word.
    log_.Printf("Error:OnKeyDataFrame() -> the peer's key list is full\r\n");
    MarkPeerLost(1);
  }
}

}  // namespace net
