// The matching-server client (see matching_client.h).
#include "directnet/matching_client.h"

#include <arpa/inet.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/file_loader.h"
#include "app/lib_sjis.h"
#include "platform/path_translate.h"

namespace netmatch {

namespace {

// Wait and resend limits for each retried exchange. With RetryStep and a retry count starting at
// 0, a log-in gets its first send plus 3 resends, each waited on for 6000 ms, so it gives up 4 ×
// 6000 = 24000 ms after the first send. User information gives up after 4 × 8000 = 32000 ms, and a
// status change after 11 × 2000 = 22000 ms.
constexpr uint32_t kLogInWaitMs = 6000;
constexpr int kLogInResends = 3;
constexpr uint32_t kUserInfoWaitMs = 8000;
constexpr int kUserInfoResends = 3;
constexpr uint32_t kStatusChangeWaitMs = 2000;
constexpr int kStatusChangeResends = 10;
// The keep-alive sends one reaction per 15000 ms period. It allows a budget of 5 silent periods,
// shrinks that budget on each of its 3 escalations, and closes after that.
constexpr uint32_t kKeepAlivePeriodMs = 15000;
constexpr int32_t kKeepAliveBudget = 5;
constexpr int kKeepAliveEscalations = 3;
// Forward distances accepted for reply numbers (16-bit) and server stamps (32-bit), both measured
// with unsigned wrap-around.
constexpr uint16_t kReplyWindow = 2000;
constexpr uint32_t kStampWindow = 2000;

// kWaiting means the wait for this try is not over. kResent means one more try was sent.
// kExhausted means the wait for the last allowed try also ran out, and the caller must give up.
enum RetryOutcome { kWaiting, kResent, kExhausted };

// One step of a retried exchange: the wait per try counts from the last send.
template <class Resend>
RetryOutcome RetryStep(const net::DirectNetClock& clock, MsTimer& timer, int32_t& retry, uint32_t waitMs,
                       int resends, Resend&& resend) {
  if (timer.Elapsed(clock) < waitMs) return kWaiting;
  // The check comes before the increment, so exactly `resends` resends go out. For example, with
  // 3: retry goes 0→1→2→3, and the next expiry returns kExhausted.
  if (retry >= resends) return kExhausted;
  ++retry;
  resend();
  timer.Start(clock);
  return kResent;
}

// Only the address and port are compared; the family and padding of sockaddr_in are not.
bool SameEndpoint(const sockaddr_in& a, const sockaddr_in& b) {
  return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

// The fields of every server message, parsed whole before any is applied.
struct ServerMessage {
  // The token every server message must echo. DispatchLocked drops any message whose token differs
  // from token_.
  uint32_t token = 0;
  uint32_t a = 0, b = 0, c = 0;  // type-dependent words
  uint16_t number = 0, kind = 0, value = 0, code = 0, result16 = 0;
  uint32_t result = 0;
  uint32_t stamp = 0;
  uint32_t peerPublic = 0, peerLocal = 0;
  uint16_t peerTcp = 0, peerUdp = 0;
  // The four record words become the four fields of userData_, in order, when a user-information
  // reply succeeds.
  uint32_t record[4] = {};
  uint32_t values[2] = {};
  // Starts true; only the kForcedClose parse can clear it. A false value skips the token check and
  // forces the unknown close reason.
  bool hasToken = true;
};

}  // namespace

// Runs on the socket's receive thread and hands the loop to the owning client, so the client's
// RecvThread and the frame-side methods run concurrently.
int CMatchingClientUDOSocket::ReceiveLoop() { return owner_->RecvThread(); }

CMatchingClient::CMatchingClient(net::DirectNetClock& clock, net::SocketFactory& sockets)
    : clock_(clock), sockets_(sockets) {
  // Every method named ...Locked expects mutex_ to be held, so the lock is taken even here.
  Lock lock(mutex_);
  ResetStateLocked();
}

CMatchingClient::~CMatchingClient() {
  // The receive thread runs this object's loop: it ends before any part goes.
  socket_.Close();
}

// CAppMatchingClient::OpenLog below names a log file and folder instead.
void CMatchingClient::OpenLog() { log_.SetFile("", false); }

// Clears all per-log-in state. userNumber_, the own ports, server_, mode_ and result_ are not
// touched here. Because the token is drawn from the clock on each reset, replies still in flight
// for an earlier log-in fail the token check in DispatchLocked.
void CMatchingClient::ResetStateLocked() {
  logIn_ = CMatchingClientLogIn{};
  sendInfo_ = CMatchingClientSendInfo{};
  boot_ = CMatchingVSBoot{};
  userData_ = CMatchingClientUserData{};
  clientId_ = -1;
  publicAddress_ = 0;
  serverValues_ = {};
  // A new token for every log-in: the low 32 bits of the high-resolution counter.
  token_ = static_cast<uint32_t>(clock_.NowNs());
}

// ---- Sending ----

void CMatchingClient::PutHead(std::vector<uint8_t>& out) const {
  // The client id is -1 until a log-in reply sets it, which goes out as 0xFFFFFFFF.
  net::PutU32(out, static_cast<uint32_t>(clientId_));
  net::PutU32(out, static_cast<uint32_t>(userNumber_));
  net::PutU32(out, token_);
}

// Only the 16-bit type is written. Each sender then appends PutHead and its own fields, in an
// order that differs per message type.
std::vector<uint8_t> CMatchingClient::Head(uint16_t type) const {
  std::vector<uint8_t> out;
  net::PutU16(out, type);
  return out;
}

// A send counts only when SendTo reports the whole datagram sent; a short send returns 0 like an
// error. With a null failure text nothing is logged here, so the caller can log errno itself.
int CMatchingClient::Send(const std::vector<uint8_t>& datagram, const char* failure) {
  if (socket_.SendTo(datagram.data(), datagram.size(), server_) == static_cast<int>(datagram.size()))
    return 1;
  if (failure) log_.Printf("%s", failure);
  return 0;
}

// The log-in message does not use PutHead. It carries the user number, publicAddress_ (0 after
// ResetStateLocked), reserved_, the new token and the application value.
void CMatchingClient::SendLogInMessage() {
  std::vector<uint8_t> d = Head(kLogIn);
  net::PutU32(d, static_cast<uint32_t>(userNumber_));
  net::PutU32(d, publicAddress_);
  net::PutU32(d, reserved_);
  net::PutU32(d, token_);
  net::PutU32(d, static_cast<uint32_t>(GetAppValue()));
  Send(d, "Error:SendLogInMessage() -> SendMessage\r\n");
}

void CMatchingClient::SendLogInUserInfo() {
  std::vector<uint8_t> d = Head(kUserInfo);
  PutHead(d);
  net::PutU16(d, ownTCPPort_);
  net::PutU16(d, ownUDPPort_);
  Send(d, "Error:SendLogInUserInfo() -> SendMessage\r\n");
}

namespace {
// The present word is always written. The match id and the three result words follow only when
// present is exactly 1, so the datagram is either 4 or 20 bytes longer.
void PutResultBlock(std::vector<uint8_t>& d, const ResultBlock& r, int32_t matchId) {
  net::PutU32(d, static_cast<uint32_t>(r.present));
  if (r.present == 1) {
    net::PutU32(d, static_cast<uint32_t>(matchId));
    net::PutU32(d, static_cast<uint32_t>(r.code));
    net::PutU32(d, static_cast<uint32_t>(r.valueA));
    net::PutU32(d, static_cast<uint32_t>(r.valueB));
  }
}
}  // namespace

// Used for the log-out and each of its resends. sendState 4 is the waiting state that
// ProgressLocked retries and that the log-out reply handler accepts.
void CMatchingClient::SendShutDownMessage() {
  std::vector<uint8_t> d = Head(kShutDown);
  PutHead(d);
  PutResultBlock(d, boot_.resultBlock, boot_.matchId);
  if (!Send(d, nullptr)) log_.Printf("Error:SendShutDownMessageOnce() -> SendMessage [%d]\r\n", errno);
  logIn_.sendState = 4;
  logIn_.timer.Start(clock_);
}

// Sends only while loggedInFlag is nonzero. It writes a present word of 0 (no result block),
// starts no timer, and puts the log-in state straight into its closed values. clear == false keeps
// the flag, as after a log-in timeout, where the flag is 2.
void CMatchingClient::SendShutDownMessageOnce(bool clear) {
  if (logIn_.loggedInFlag == 0) return;
  std::vector<uint8_t> d = Head(kShutDown);
  PutHead(d);
  net::PutU32(d, 0);
  if (!Send(d, nullptr)) log_.Printf("Error:SendShutDownMessageOnce() -> SendMessage [%d]\r\n", errno);
  logIn_.sendState = 5;
  logIn_.connectionState = 3;
  logIn_.result = 6;
  if (clear) logIn_.loggedInFlag = 0;
}

// The reaction word comes before the head. 0 is the routine keep-alive, 1 answers a server
// existence check, and 2 marks a keep-alive escalation.
void CMatchingClient::SendReactionToExist(uint16_t reaction) {
  std::vector<uint8_t> d = Head(kReactionToExist);
  net::PutU16(d, reaction);
  PutHead(d);
  Send(d, "Error:SendReactionToExist() -> SendMessage\r\n");
}

// The answer is 0, 1 or 2, as chosen by AnswerVSBootLocked or resent by the boot-request handler.
// It follows bootId, matchId and the head.
void CMatchingClient::SenVSBootRequestReturn(uint16_t answer) {
  std::vector<uint8_t> d = Head(kVSBootReturn);
  net::PutU32(d, static_cast<uint32_t>(boot_.bootId));
  net::PutU32(d, static_cast<uint32_t>(boot_.matchId));
  PutHead(d);
  net::PutU16(d, answer);
  Send(d, "Error:SenVSBootRequestReturn() -> SendMessage\r\n");
}

// Carries the kind (0 from StartVSStatusChange, 1 from BeginMatch), requestNumber, which the reply
// must match within kReplyWindow, and bootCounter, then the result block.
void CMatchingClient::SendVSStatusChangeRequest() {
  std::vector<uint8_t> d = Head(kStatusChange);
  PutHead(d);
  net::PutU16(d, static_cast<uint16_t>(boot_.statusKind));
  net::PutU16(d, boot_.requestNumber);
  net::PutU16(d, boot_.bootCounter);
  PutResultBlock(d, boot_.resultBlock, boot_.matchId);
  Send(d, "Error:SendVSStatusChangeRequest() -> SendMessage\r\n");
}

void CMatchingClient::SendVSBootErrorMessage() {
  std::vector<uint8_t> d = Head(kVSBootError);
  net::PutU32(d, static_cast<uint32_t>(boot_.bootId));
  net::PutU32(d, static_cast<uint32_t>(boot_.matchId));
  PutHead(d);
  Send(d, "Error:SendVSBootErrorMessage() -> SendMessage\r\n");
}

void CMatchingClient::SendDissolveVSMatchingRequestReturn(uint32_t matchId, uint32_t accepted) {
  std::vector<uint8_t> d = Head(kDissolveReturn);
  PutHead(d);
  net::PutU32(d, matchId);
  net::PutU32(d, accepted);
  Send(d, "Error:SendDissolveVSMatchingRequestReturn() -> SendMessage\r\n");
}

// ---- Life cycle ----

int CMatchingClient::LogIn(std::string_view host, std::string_view port) {
  sockaddr_in server{};
  server.sin_family = AF_INET;
  // portNumber starts at 0 and is cut to 16 bits, so a parsed 70000 becomes port 4464 (70000 −
  // 65536).
  int32_t portNumber = 0;
  ParseIntLiteral(port, &portNumber);
  server.sin_port = htons(static_cast<uint16_t>(portNumber));
  uint32_t address = 0;
  // A nonzero return from ResolveHostAddress is a failure. The texts are logged with %.*s because
  // a string_view need not end in a terminator.
  if (net::ResolveHostAddress(host, &address) != 0) {
    log_.Printf("Error:LogIn() -> SetSockAddrData \"%.*s\",\"%.*s\"\r\n", static_cast<int>(host.size()),
                host.data(), static_cast<int>(port.size()), port.data());
    return 0;
  }
  server.sin_addr.s_addr = address;
  // Sart (the game's misspelt Start, kept in its log lines on purpose): the old log-in ends, the
  // socket and its thread start anew. No lock is held while the old receive thread is joined.
  {
    Lock lock(mutex_);
    // With clear == true, loggedInFlag drops to 0, so later calls of SendShutDownMessageOnce send
    // nothing more for the old log-in.
    SendShutDownMessageOnce(true);
  }
  socket_.Close();
  {
    Lock lock(mutex_);
    server_ = server;
  }
  bool started = false;
  // The socket is bound to port 0. If its receive thread cannot start, the socket is closed again
  // so no socket is left open without a reader.
  if (net::UDPSocketCraete(socket_, 0, sockets_) != 0) {
    log_.Printf("Error:Sart() -> UDPSocketCraete\r\n");
  } else if (socket_.StartUDPRecvThread() != 0) {
    log_.Printf("Error:Sart() -> StartUDPRecvThread\r\n");
    socket_.Close();
  } else {
    started = true;
  }
  if (!started) {
    log_.Printf("Error:LogIn() -> Start\r\n");
    return 0;
  }
  // State is reset only once the new socket and thread run. sendState 1 makes the next Update send
  // the log-in message, and result_ 1 reports the log-in as under way.
  Lock lock(mutex_);
  ResetStateLocked();
  logIn_.sendState = 1;
  logIn_.result = 0;
  mode_.store(kModeLogIn, std::memory_order_release);
  result_.store(1, std::memory_order_release);
  return 1;
}

// Sets up the same state as a successful LogIn, with the given server, but neither creates nor
// starts the socket or its thread.
void CMatchingClient::ArmWithoutSocket(const sockaddr_in& server) {
  Lock lock(mutex_);
  server_ = server;
  ResetStateLocked();
  logIn_.sendState = 1;
  mode_.store(kModeLogIn, std::memory_order_release);
  result_.store(1, std::memory_order_release);
}

void CMatchingClient::ShutDown() {
  {
    Lock lock(mutex_);
    SendShutDownMessageOnce(true);
  }
  socket_.Close();
  // The log is closed after the socket, so the receive thread can still log until Close returns.
  log_.CloseLock();
}

// Like ShutDown, but the log stays open and the per-log-in state is cleared. mode_ and result_
// keep their last values until the next LogIn.
void CMatchingClient::Reset() {
  {
    Lock lock(mutex_);
    SendShutDownMessageOnce(true);
  }
  socket_.Close();
  Lock lock(mutex_);
  ResetStateLocked();
}

// ---- Frame step ----

void CMatchingClient::CloseLocked(int32_t reason) {
  // The keep-alive stops on every call, but only the first close records its reason and results;
  // later reasons are ignored. kFailureResult is indexed by the value of mode_. A mode outside
  // 0..5, or one whose entry is -1 (index 4), leaves result_ unchanged.
  logIn_.keepAlive = 0;
  logIn_.misses = 0;
  logIn_.escalations = 0;
  if (logIn_.closeReason != kCloseNone) return;
  logIn_.closeReason = reason;
  logIn_.connectionState = 4;
  // Update does nothing once closed, so the mode's failure result is written here.
  static constexpr int32_t kFailureResult[] = {3, 6, 9, 13, -1, 24};
  const int32_t m = mode_.load(std::memory_order_acquire);
  if (m >= 0 && m <= 5 && kFailureResult[m] >= 0) result_.store(kFailureResult[m], std::memory_order_release);
}

void CMatchingClient::RefreshKeepAliveLocked() {
  // Does nothing while the keep-alive is off. Otherwise any accepted server message restores the
  // full budget of 5 and cancels earlier escalations.
  if (logIn_.keepAlive == 0) return;
  logIn_.budget = kKeepAliveBudget;
  logIn_.misses = 0;
  logIn_.escalations = 0;
}

void CMatchingClient::KeepAliveLocked() {
  if (logIn_.connectionState != 1 || logIn_.closeReason != kCloseNone) return;
  // Runs only while logged in and open, and acts at most once per 15000 ms. A reaction goes out
  // every period, with the keep-alive on or off.
  if (logIn_.keepAliveTimer.Elapsed(clock_) < kKeepAlivePeriodMs) return;
  uint16_t reaction = 0;
  // Traced with no refreshes: 5 periods reach budget 5, giving escalation 1 and budget 3. 3 more
  // give escalation 2 and budget max(2,1) = 2. 2 more give escalation 3 and budget 2. 2 more then
  // close: 12 periods, or 180000 ms. With the keep-alive off, misses never count and no close
  // happens.
  if (logIn_.keepAlive != 0 && ++logIn_.misses >= logIn_.budget) {
    if (logIn_.escalations >= kKeepAliveEscalations) {
      CloseLocked(kCloseKeepAliveLost);
      return;
    }
    logIn_.misses = 0;
    ++logIn_.escalations;
    logIn_.budget = std::max(2, logIn_.budget - 2);
    reaction = 2;
  }
  SendReactionToExist(reaction);
  logIn_.keepAliveTimer.Start(clock_);
}

int CMatchingClient::Update() {
  Lock lock(mutex_);
  // Once closed, Update returns 0 and does nothing; only LogIn, ArmWithoutSocket or Reset start a
  // new state.
  if (logIn_.closeReason != kCloseNone) return 0;
  // The keep-alive runs first. If it closes the connection, the progress step is skipped for this
  // frame.
  KeepAliveLocked();
  if (logIn_.closeReason == kCloseNone) ProgressLocked();
  return 1;
}

void CMatchingClient::ProgressLocked() {
  // Log-in and log-out share one send machine in logIn_. State 1 sends the log-in, 3 sends the
  // log-out, 2 and 4 wait for replies with retries, and 5 is finished, whether by a reply or by
  // giving up.
  switch (mode_.load(std::memory_order_acquire)) {
    case kModeLogIn:
    case kModeLogOut: {
      const bool logIn = mode_.load(std::memory_order_acquire) == kModeLogIn;
      if (logIn && logIn_.sendState == 1) {
        SendLogInMessage();
        logIn_.sendState = 2;
        logIn_.timer.Start(clock_);
      } else if (!logIn && logIn_.sendState == 3) {
        // SendShutDownMessage sets sendState 4 and starts the timer itself.
        SendShutDownMessage();
      } else if (logIn_.sendState == 2 || logIn_.sendState == 4) {
        const auto resend = [&] { logIn ? SendLogInMessage() : SendShutDownMessage(); };
        if (RetryStep(clock_, logIn_.timer, logIn_.retry, kLogInWaitMs, kLogInResends, resend) != kExhausted)
          break;
        // Giving up on a log-in sets loggedInFlag to 2 first, so SendShutDownMessageOnce(false)
        // still sends the shutdown. CloseLocked then writes the mode's failure result.
        logIn_.sendState = 5;
        logIn_.result = 5;
        if (logIn) {
          logIn_.loggedInFlag = 2;
          SendShutDownMessageOnce(false);
          CloseLocked(kCloseLogInTimedOut);
        } else {
          logIn_.loggedInFlag = 0;
          CloseLocked(kCloseLogOutTimedOut);
        }
      } else if (logIn_.sendState == 5) {
        // This branch runs on every frame while in state 5. Only a successful log-in leaves it, by
        // switching mode_. A log-out success keeps storing 23. A log-in refused with an unlisted
        // code (result 3) keeps storing 3.
        if (logIn && logIn_.result == 1) {
          result_.store(2, std::memory_order_release);
          // Nothing else moves a finished log-in on to the user information, where the
          // connection sequence expects the client: the client does it itself.
          sendInfo_ = CMatchingClientSendInfo{};
          sendInfo_.sendState = 1;
          mode_.store(kModeUserInfo, std::memory_order_release);
        } else if (!logIn && logIn_.result == 1) {
          result_.store(23, std::memory_order_release);
        } else if (logIn && logIn_.result >= 2 && logIn_.result <= 5) {
          result_.store(3, std::memory_order_release);
        }
      }
      break;
    }
    case kModeUserInfo:
      // Same pattern as the log-in: state 1 sends, 2 waits with 8000 ms tries, and 3 is finished.
      // The reply handler sets state 3 with result 1 or 2. A refusal (2) has already closed the
      // connection, so here normally only the success value 5 is stored.
      if (sendInfo_.sendState == 1) {
        SendLogInUserInfo();
        sendInfo_.sendState = 2;
        sendInfo_.timer.Start(clock_);
      } else if (sendInfo_.sendState == 2) {
        const auto resend = [&] { SendLogInUserInfo(); };
        if (RetryStep(clock_, sendInfo_.timer, sendInfo_.retry, kUserInfoWaitMs, kUserInfoResends, resend) !=
            kExhausted)
          break;
        sendInfo_.sendState = 3;
        sendInfo_.result = 3;
        SendShutDownMessageOnce(true);
        CloseLocked(kCloseUserInfoTimedOut);
      } else if (sendInfo_.sendState == 3) {
        result_.store(sendInfo_.result == 1 ? 5 : 6, std::memory_order_release);
      }
      break;
    case kModeReady:
    case kModeStatusChange: {
      // Status-change progress is shared by both modes. When finished (scState 3), success stores
      // 8 in ready mode or 12 in status-change mode; a failure stores 9 or 13. The failure value
      // is never reached while open, because the timeout path closes.
      UpdateVSBootLocked();
      const bool ready = mode_.load(std::memory_order_acquire) == kModeReady;
      if (boot_.scState == 3 && logIn_.closeReason == kCloseNone)
        result_.store(boot_.scResult == 1 ? (ready ? 8 : 12) : (ready ? 9 : 13), std::memory_order_release);
      break;
    }
    case kModeVSBoot: {
      UpdateVSBootLocked();
      // Maps answerState 1..6 to results 15..20: for example, 4 (client answer sent) gives 18.
      // answerState 7, set by ReportVSBootError, gives 21, and 0 leaves result_ as it is.
      static constexpr int32_t kByAnswer[] = {0, 15, 16, 17, 18, 19, 20};
      if (boot_.answerState >= 7) {
        result_.store(21, std::memory_order_release);
      } else if (boot_.answerState > 0) {
        result_.store(kByAnswer[boot_.answerState], std::memory_order_release);
      }
      break;
    }
    default:
      break;
  }
}

void CMatchingClient::UpdateServerValueAgeLocked() {
  if (!boot_.serverValueTimed) return;
  // Age in whole seconds since the last accepted server value. From 65535 s on it reads 0xFFFF:
  // for example, 70000000 ms gives 70000 s, which gives 0xFFFF.
  const uint32_t seconds = boot_.serverValueTimer.Elapsed(clock_) / 1000u;
  boot_.serverValueAge = seconds > 65534u ? 0xFFFF : static_cast<uint16_t>(seconds);
}

void CMatchingClient::WaitStatusChangeLocked() {
  const auto resend = [&] { SendVSStatusChangeRequest(); };
  if (RetryStep(clock_, boot_.timer, boot_.retry, kStatusChangeWaitMs, kStatusChangeResends, resend) !=
      kExhausted)
    return;
  // The status change failed for good: it is recorded as finished with result 2, the server is
  // told, and the connection closes.
  boot_.scState = 3;
  boot_.scResult = 2;
  SendShutDownMessageOnce(true);
  CloseLocked(kCloseStatusChangeTimedOut);
}

void CMatchingClient::UpdateVSBootLocked() {
  UpdateServerValueAgeLocked();
  // scState 1 sends the request and resets its retry count, 2 waits, and 3 is finished (set by the
  // reply handler or by giving up).
  if (boot_.scState == 1) {
    SendVSStatusChangeRequest();
    boot_.scState = 2;
    boot_.retry = 0;
    boot_.timer.Start(clock_);
  } else if (boot_.scState == 2) {
    WaitStatusChangeLocked();
  }
  // Turns a boot request taken by the receive thread into the answer due: bootState 2 (host)
  // becomes answerState 1, 3 (client) becomes 2, and 4 (a repeated kind-2 request) becomes 5.
  // bootState then becomes 5, so each request is converted only once.
  static constexpr int32_t kAnswerDue[] = {0, 0, 1, 2, 5};
  if (boot_.bootState >= 2 && boot_.bootState <= 4) {
    boot_.answerState = kAnswerDue[boot_.bootState];
    boot_.bootState = 5;
  }
}

void CMatchingClient::AnswerVSBootLocked() {
  // Sends the due answer and moves to its sent state (1→3, 2→4, 5→6). The boot-request handler
  // uses the sent state to resend the same answer if the server repeats its request.
  switch (boot_.answerState) {
    case 1:
      SenVSBootRequestReturn(0);
      boot_.answerState = 3;
      break;
    case 2:
      SenVSBootRequestReturn(1);
      boot_.answerState = 4;
      break;
    case 5:
      SenVSBootRequestReturn(2);
      boot_.answerState = 6;
      break;
    default:
      return;
  }
  boot_.bootState = 5;
}

void CMatchingClient::StartVSStatusChange() {
  // mode_ is atomic, so this check is made before the lock. A second call while a status change is
  // already the mode changes nothing.
  if (mode() == kModeStatusChange) return;
  Lock lock(mutex_);
  // A new request number makes the reply window count from here. The handler also rejects a reply
  // equal to lastReplyNumber, so a reply to an earlier request cannot finish this one.
  ++boot_.requestNumber;
  logIn_.keepAlive = 1;
  logIn_.budget = kKeepAliveBudget;
  logIn_.misses = 0;
  logIn_.escalations = 0;
  boot_.bootState = 0;
  boot_.answerState = 0;
  boot_.phase = 0;
  boot_.scState = 1;
  boot_.scResult = 0;
  boot_.statusKind = 0;
  boot_.dissolved = 0;
  mode_.store(kModeStatusChange, std::memory_order_release);
  result_.store(11, std::memory_order_release);
}

int CMatchingClient::AnswerPendingVSBoot() {
  // Answering turns the keep-alive off. ProgressLocked runs at once so result_ reflects the new
  // answer state within this call.
  if (mode() != kModeVSBoot) return 0;
  Lock lock(mutex_);
  logIn_.keepAlive = 0;
  AnswerVSBootLocked();
  ProgressLocked();
  return 1;
}

void CMatchingClient::ReportVSBootError() {
  if (mode() != kModeVSBoot) return;
  Lock lock(mutex_);
  // Allowed only after a boot request was taken (phase 2 or 3). Phase 4 makes later repeats of the
  // same request get the error message again, and answerState 7 gives result 21.
  if (boot_.phase != 2 && boot_.phase != 3) return;
  boot_.bootState = 5;
  boot_.phase = 4;
  boot_.answerState = 7;
  boot_.resultBlock.present = 1;
  boot_.resultBlock.code = 3;
  SendVSBootErrorMessage();
}

// Prepares for a match without changing mode_. bootCounter advances, so CheckBootSequenceLocked
// expects the boot request numbered with the new value. A kind-1 status change is queued, and
// bootState 1 with phase 1 is the only state in which a boot request is taken.
void CMatchingClient::BeginMatch() {
  Lock lock(mutex_);
  ++boot_.bootCounter;
  ++boot_.requestNumber;
  boot_.resultBlock = ResultBlock{};
  boot_.bootState = 1;
  boot_.answerState = 0;
  boot_.phase = 1;
  boot_.scState = 1;
  boot_.scResult = 0;
  boot_.statusKind = 1;
  boot_.dissolved = 0;
}

void CMatchingClient::LogOut() {
  Lock lock(mutex_);
  // Only a logged-in, open connection can log out. sendState 3 makes the next Update send the
  // shutdown message, and result_ 22 reports it as under way (23 on success).
  if (logIn_.connectionState != 1 || logIn_.closeReason != kCloseNone) return;
  logIn_.connectionState = 2;
  logIn_.sendState = 3;
  logIn_.retry = 0;
  logIn_.result = 0;
  mode_.store(kModeLogOut, std::memory_order_release);
  result_.store(22, std::memory_order_release);
}

void CMatchingClient::FormatPeerAddress(char (&out)[16]) {
  Lock lock(mutex_);
  const uint32_t a =
      boot_.peerPublicAddress == publicAddress_ ? boot_.peerLocalAddress : boot_.peerPublicAddress;
  const auto* b = reinterpret_cast<const uint8_t*>(&a);  // network order: first byte first
  std::snprintf(out, sizeof(out), "%03d.%03d.%03d.%03d", b[0], b[1], b[2], b[3]);
}

int CMatchingClient::CountMatchResult(int winnerSide, int ownSide, int32_t& consecutiveWins,
                                      int32_t& consecutiveLosses) {
  Lock lock(mutex_);
  // Counts one result per match: while a result block is present it returns 1 without counting,
  // and otherwise it returns 2.
  if (boot_.resultBlock.present) return 1;
  // The record comes from the server: a counter already at its top stays there.
  auto count = [](int32_t& c) {
    // -1 is also left unchanged. For example, wins 7 becomes 8, while -1 stays -1.
    if (c != -1 && c != INT32_MAX) ++c;
  };
  // The sides are 0 and 1. A winner on the other side is a loss, and any other winner value, such
  // as -1, is a draw. Equality is checked first, so equal values always count as a win.
  if (winnerSide == ownSide) {
    boot_.resultBlock.code = 0;
    count(userData_.wins);
    count(consecutiveWins);
    consecutiveLosses = 0;
  } else if (winnerSide == 1 - ownSide && (ownSide == 0 || ownSide == 1)) {
    boot_.resultBlock.code = 1;
    count(userData_.losses);
    count(consecutiveLosses);
    consecutiveWins = 0;
  } else {
    boot_.resultBlock.code = 2;
    count(userData_.draws);
    consecutiveWins = 0;
    consecutiveLosses = 0;
  }
  boot_.resultBlock.present = 1;
  return 2;
}

void CMatchingClient::SetOwnPorts(uint16_t tcp, uint16_t udp) {
  Lock lock(mutex_);
  ownTCPPort_ = tcp;
  ownUDPPort_ = udp;
}

// ---- Receiving ----

int CMatchingClient::RecvThread() {
  net::CUDPReadData data;
  data.Init();
  while (true) {
    // The loop ends only on kInterrupted. A reset is ignored without counting, and an unknown code
    // is logged with errno while the loop goes on.
    const int code = data.Receive(socket_);
    switch (code) {
      case net::CUDPSocket::kInterrupted:
        return 0;
      case net::CUDPSocket::kReceived:
        HandleDatagram(data.buffer.data(), static_cast<size_t>(data.length), data.sender);
        break;
      // Anyone who reaches the port can send these: they are counted and skipped, never an end.
      case net::CUDPSocket::kEmpty:
        dropped_[kDropEmpty].fetch_add(1, std::memory_order_acq_rel);
        seen_.fetch_add(1, std::memory_order_acq_rel);
        break;
      case net::CUDPSocket::kOversized:
        dropped_[kDropOversized].fetch_add(1, std::memory_order_acq_rel);
        seen_.fetch_add(1, std::memory_order_acq_rel);
        break;
      case net::CUDPSocket::kReset:
        break;
      default:
        log_.Printf("Error:RecvThread() -> recv Unknown Error:%X\r\n", errno);
        break;
    }
  }
}

void CMatchingClient::HandleDatagram(const uint8_t* bytes, size_t size, const sockaddr_in& from) {
  auto drop = [&](DropReason r) {
    dropped_[r].fetch_add(1, std::memory_order_acq_rel);
    seen_.fetch_add(1, std::memory_order_acq_rel);
  };
  net::CUDPReadData data;
  data.SetData(bytes, size, from);
  uint16_t type = 0;
  // The cheap checks come before the lock: a type must be readable, not above kServerTime, and the
  // datagram at least as long as kServerMessageMinSize for that type.
  if (!data.ReadU16(&type)) return drop(kDropShort);
  if (type > kServerTime) {
    log_.Printf("Error:RecvThread() -> Unknown MessageType:%X\r\n", type);
    return drop(kDropUnknownType);
  }
  if (size < kServerMessageMinSize[type]) return drop(kDropShort);
  {
    // server_ is compared under the lock because LogIn replaces it under the same lock. Datagrams
    // from any other address or port are dropped.
    Lock lock(mutex_);
    if (!SameEndpoint(from, server_)) {
      drop(kDropStranger);
      return;
    }
    DispatchLocked(type, data);
  }
  // seen_ counts every datagram, handled or dropped. Drops inside DispatchLocked add to dropped_
  // only and are counted here.
  seen_.fetch_add(1, std::memory_order_acq_rel);
}

int CMatchingClient::CheckBootSequenceLocked(uint16_t n) {
  // With bootCounter 5: number 4 returns 0 (a repeat), 5 returns 1 and advances the counter to 6,
  // and 7 returns 2 (out of order).
  if (n == static_cast<uint16_t>(boot_.bootCounter - 1)) return 0;
  if (n != boot_.bootCounter) return 2;
  ++boot_.bootCounter;
  return 1;
}

bool CMatchingClient::BootNumberInOrderLocked(uint16_t n) const {
  return n == boot_.bootCounter || n == static_cast<uint16_t>(boot_.bootCounter - 1);
}

void CMatchingClient::OnServerTimeLocked(uint32_t stamp, uint16_t value, int take) {
  // Stamps are compared modulo 2^32, so they go on across a wrap.
  if (static_cast<uint32_t>(stamp - boot_.lastServerStamp) > kStampWindow) return;
  boot_.lastServerStamp = stamp;
  // The stamp advances even when take is not 1. Only take == 1 replaces the value and restarts its
  // age.
  if (take != 1) return;
  boot_.serverValue = value;
  boot_.serverValueAge = 0;
  boot_.serverValueTimed = 1;
  boot_.serverValueTimer.Start(clock_);
}

void CMatchingClient::DispatchLocked(uint16_t type, net::CUDPReadData& d) {
  // Parse the whole message first; the sizes were checked, so a failed read only guards.
  ServerMessage m;
  bool ok = true;
  // Once a read fails, ok stays false and later reads are skipped. The comma operator keeps the
  // reads in wire order.
  auto u32 = [&](uint32_t& v) { ok = ok && d.ReadU32(&v); };
  auto u16 = [&](uint16_t& v) { ok = ok && d.ReadU16(&v); };
  switch (type) {
    case kLogInReply:
      u32(m.token), u32(m.a), u32(m.b), u16(m.result16);
      break;
    case kLogOutReply:
    case kExistenceCheck:
      u32(m.token);
      break;
    case kUserInfoReply:
      u32(m.token), u32(m.result);
      // The four record words and two values follow only when the result is 1, and such a reply
      // must reach kUserInfoReplyWithRecordSize.
      if (ok && m.result == 1) {
        if (static_cast<size_t>(d.length) < kUserInfoReplyWithRecordSize) ok = false;
        for (uint32_t& r : m.record) u32(r);
        for (uint32_t& v : m.values) u32(v);
      }
      break;
    case kForcedClose:
      u16(m.code);
      // Without a token (the datagram ends after the code) the close carries no code of its own.
      m.hasToken = d.length > d.position;
      if (m.hasToken) u32(m.token);
      break;
    case kVSBootRequest:
      u32(m.token), u32(m.a), u32(m.b), u16(m.number), u16(m.kind), u32(m.peerPublic), u32(m.peerLocal);
      // Only kind 1 (the client role) carries the peer's ports; for other kinds they stay 0.
      if (ok && m.kind == 1) {
        if (static_cast<size_t>(d.length) < kBootRequestWithPortsSize) ok = false;
        u16(m.peerTcp), u16(m.peerUdp);
      }
      break;
    case kDissolveRequest:
      u32(m.token), u32(m.b), u16(m.number), u32(m.stamp), u16(m.value);
      break;
    case kStatusChangeReply:
      u32(m.token), u16(m.number), u16(m.kind), u32(m.values[0]), u32(m.values[1]), u32(m.stamp),
          u16(m.value);
      break;
    case kServerInformation:
      u32(m.token), u32(m.values[0]), u32(m.values[1]);
      break;
    case kServerTime:
      u32(m.token), u32(m.stamp), u16(m.value);
      break;
  }
  if (!ok) {
    dropped_[kDropShort].fetch_add(1, std::memory_order_acq_rel);
    return;
  }
  if (m.hasToken && m.token != token_) {
    dropped_[kDropToken].fetch_add(1, std::memory_order_acq_rel);
    return;
  }
  // These are taken before any change below, so each handler sees the state as it was when the
  // message came in.
  const bool loggedIn = logIn_.connectionState == 1;
  const bool open = logIn_.closeReason == kCloseNone;
  // Message types whose value lies from kExistenceCheck to kStatusChangeReply prove the server is
  // alive, whatever their handler then does.
  if (type >= kExistenceCheck && type <= kStatusChangeReply) RefreshKeepAliveLocked();
  switch (type) {
    case kLogInReply:
      // Accepted only before a log-in succeeds, while the log-in is being sent or waited for;
      // duplicates are ignored. Code 0 logs in and arms the keep-alive. Codes 1..3 give results
      // 2..4 and close with the code as reason. Any other code gives result 3 without a close.
      if (loggedIn || (logIn_.sendState != 1 && logIn_.sendState != 2)) return;
      logIn_.sendState = 5;
      if (m.result16 == 0) {
        clientId_ = static_cast<int32_t>(m.a);
        publicAddress_ = m.b;
        logIn_.connectionState = 1;
        logIn_.loggedInFlag = 1;
        logIn_.keepAlive = 1;
        logIn_.budget = kKeepAliveBudget;
        logIn_.misses = 0;
        logIn_.escalations = 0;
        logIn_.keepAliveTimer.Start(clock_);
        logIn_.result = 1;
      } else if (m.result16 >= 1 && m.result16 <= 3) {
        logIn_.result = m.result16 + 1;
        CloseLocked(m.result16);
      } else {
        logIn_.result = 3;
      }
      return;
    case kLogOutReply:
      // Accepted only while a log-out is sent and awaited. It clears the result block and ends the
      // log-in without a close, so Update keeps running and reports 23.
      if (logIn_.connectionState != 2 || (logIn_.sendState != 3 && logIn_.sendState != 4)) return;
      boot_.resultBlock = ResultBlock{};
      logIn_.sendState = 5;
      logIn_.result = 1;
      logIn_.loggedInFlag = 0;
      logIn_.connectionState = 3;
      return;
    case kUserInfoReply:
      // Accepted only while the user-information request waits. A refusal closes the connection
      // after the result is recorded.
      if (!loggedIn || !open || sendInfo_.sendState != 2) return;
      if (m.result == 1) {
        userData_ = {static_cast<int32_t>(m.record[0]), static_cast<int32_t>(m.record[1]),
                     static_cast<int32_t>(m.record[2]), static_cast<int32_t>(m.record[3])};
        serverValues_ = {m.values[0], m.values[1]};
        sendInfo_.result = 1;
      } else {
        sendInfo_.result = 2;
        CloseLocked(kCloseUserInfoRefused);
      }
      sendInfo_.sendState = 3;
      return;
    case kForcedClose: {
      if (!loggedIn) return;
      int32_t reason = kCloseForcedUnknown;
      // Codes 0..2 with a token map to kCloseForced0 onward. A tokenless close or a larger code
      // uses the unknown reason.
      if (m.hasToken && m.code <= 2) reason = kCloseForced0 + m.code;
      logIn_.loggedInFlag = 0;
      CloseLocked(reason);
      return;
    }
    case kExistenceCheck:
      if (loggedIn) SendReactionToExist(1);
      return;
    case kVSBootRequest: {
      // A boot request is ignored before BeginMatch (bootState 0), after the match was dissolved,
      // and while a status change is pending.
      if (!loggedIn || !open || boot_.bootState == 0 || boot_.dissolved || boot_.scState == 1 ||
          boot_.scState == 2)
        return;
      const int32_t matchId = static_cast<int32_t>(m.b);
      const bool sameMatch = matchId == boot_.matchId;
      if (boot_.phase == 4) {
        if (sameMatch && BootNumberInOrderLocked(m.number)) SendVSBootErrorMessage();
        return;
      }
      auto take = [&](int32_t phase) {
        boot_.bootId = static_cast<int32_t>(m.a);
        boot_.matchId = matchId;
        boot_.peerPublicAddress = m.peerPublic;
        boot_.peerLocalAddress = m.peerLocal;
        boot_.peerTCPPort = m.peerTcp;
        boot_.peerUDPPort = m.peerUdp;
        boot_.phase = phase;
        boot_.bootState = phase;  // 2 host, 3 client
      };
      // Kind 0 makes this side host and kind 1 client: a repeat for an answered match resends the
      // same answer, and otherwise a first request is taken only if the boot number is the
      // expected one. Kind 2 for the same match either repeats answer 2 or, after the client
      // answer, asks for it through bootState 4.
      if (m.kind == 0) {
        if (boot_.answerState == 3 && sameMatch) {
          SenVSBootRequestReturn(0);
        } else if (boot_.bootState == 1 && boot_.phase == 1 && CheckBootSequenceLocked(m.number) == 1) {
          take(2);
        }
      } else if (m.kind == 1) {
        if (boot_.answerState == 4 && sameMatch) {
          SenVSBootRequestReturn(1);
        } else if (boot_.bootState == 1 && boot_.phase == 1 && CheckBootSequenceLocked(m.number) == 1) {
          take(3);
        }
      } else if (m.kind == 2 && sameMatch) {
        if (boot_.answerState == 6) {
          SenVSBootRequestReturn(2);
        } else if (boot_.answerState == 4 && boot_.bootState == 5) {
          boot_.bootState = 4;
        }
      }
      return;
    }
    case kDissolveRequest: {
      if (!loggedIn || !open) return;
      const int32_t matchId = static_cast<int32_t>(m.b);
      uint32_t accepted = 0;
      // In phase 1, a dissolve is accepted only with no status change pending and an in-order boot
      // number. In phase 2 or 3, only for the current match, which is marked dissolved with result
      // code 3. An answer is sent in every case, with 0 when not accepted.
      if (boot_.phase == 1) {
        accepted = (boot_.scState != 1 && boot_.scState != 2 && BootNumberInOrderLocked(m.number)) ? 1 : 0;
      } else if ((boot_.phase == 2 || boot_.phase == 3) && matchId == boot_.matchId) {
        boot_.dissolved = 1;
        boot_.resultBlock.present = 1;
        boot_.resultBlock.code = 3;
        accepted = 1;
      }
      OnServerTimeLocked(m.stamp, m.value, static_cast<int>(accepted));
      SendDissolveVSMatchingRequestReturn(m.b, accepted);
      return;
    }
    case kStatusChangeReply: {
      if (!loggedIn || !open || (boot_.scState != 1 && boot_.scState != 2)) return;
      // The reply number may lie up to 2000 ahead of the request, counted in 16 bits so that
      // the window goes on across the wrap from 65535 to 0.
      const uint16_t ahead = static_cast<uint16_t>(m.number - boot_.requestNumber);
      // For example, with requestNumber 65535, a reply numbered 10 is 11 ahead and is accepted,
      // while 65000 is 65001 ahead and is ignored. The reply's kind must also match the kind
      // requested.
      if (ahead > kReplyWindow || m.number == boot_.lastReplyNumber ||
          static_cast<int32_t>(m.kind) != boot_.statusKind)
        return;
      // Kinds 0 and 2 clear the result block, while kind 1 (sent by BeginMatch) keeps it. Only
      // kinds 1 and 2 take the server value.
      if (m.kind == 0 || m.kind == 2) boot_.resultBlock = ResultBlock{};
      // The request's number is what is remembered, not the reply's: a server that numbers its
      // replies its own way may answer the next request with the same number.
      boot_.lastReplyNumber = boot_.requestNumber;
      boot_.scState = 3;
      boot_.scResult = 1;
      serverValues_ = {m.values[0], m.values[1]};
      OnServerTimeLocked(m.stamp, m.value, (m.kind == 1 || m.kind == 2) ? 1 : 0);
      return;
    }
    case kServerInformation:
      // Taken only while logged in with the keep-alive armed.
      if (!loggedIn || logIn_.keepAlive == 0) return;
      serverValues_ = {m.values[0], m.values[1]};
      RefreshKeepAliveLocked();
      return;
    case kServerTime:
      if (loggedIn && open) OnServerTimeLocked(m.stamp, m.value, 1);
      return;
  }
}

// ---- The application's client ----

CAppMatchingClient::~CAppMatchingClient() { CAppMatchingClient::ShutDown(); }

void CAppMatchingClient::ShutDown() {
  // The application's state is made inactive before the base class sends its shutdown and closes
  // the socket.
  SetActive(0);
  CMatchingClient::ShutDown();
}

void CAppMatchingClient::Reset() {
  SetActive(0);
  CMatchingClient::Reset();
}

void CAppMatchingClient::OpenLog() {
  const std::string folder = vt::platform::ResolveGamePath(".\\log");
  std::error_code ec;
  // The error_code overloads keep a missing or uncreatable folder from throwing; SetFile is then
  // tried regardless.
  if (!std::filesystem::is_directory(folder, ec)) std::filesystem::create_directories(folder, ec);
  log_.SetFile(".\\log\\MatchingClient.log", true);
}

int CAppMatchingClient::ReadServerAddressFile(std::string_view file, std::string* host, std::string* port) {
  CDataAccess access;
  if (!access.Open(file)) return 0;
  std::string text(access.GetSize(), '\0');
  // A file read returning 0 counts as a failure. An empty file skips the read and leaves the
  // result to the quoted-string parse.
  if (!text.empty() && access.Read(text.data(), static_cast<uint32_t>(text.size())) == 0) return 0;
  // The file holds two quoted strings, the host and then the port. Each parse returns the position
  // after its string, or a negative value on failure, so the port is read from where the host
  // ended.
  const int32_t afterHost = SjisReadQuotedString(text, 0, *host, true);
  if (afterHost < 0) return 0;
  return SjisReadQuotedString(text, static_cast<size_t>(afterHost), *port, true) < 0 ? 0 : 1;
}

}  // namespace netmatch
