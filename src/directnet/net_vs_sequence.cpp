// The direct connection sequence (see net_vs_sequence.h).
#include "directnet/net_vs_sequence.h"

#include <cstdio>
#include <cstring>

#include "app/lib_sjis.h"

namespace netmatch {

namespace {
// Text that Reset writes into the address field. It fills the 16-byte buffer exactly, with the
// terminator in the last byte.
constexpr const char* kNoAddress = "000.000.000.000";
// Port that Reset, and so also Init, puts into both the TCP and the UDP field.
constexpr uint16_t kDefaultPort = 46318;
}  // namespace

// ---- NetVSConnectData ----

void CInputIPAddressData::Reset() { std::snprintf(text, sizeof(text), "%s", kNoAddress); }

// The address is taken only when FormatPaddedDottedAddress reports 1. Any other result leaves the
// reset text, so text always ends up a terminated string.
void CInputIPAddressData::Set(std::string_view address) {
  char padded[16];
  if (net::FormatPaddedDottedAddress(address, padded) == 1) {
    std::memset(text, 0, sizeof(text));
    // All 16 bytes are copied, then byte 15 is forced to zero, so a padded result without its own
    // terminator still ends inside the buffer.
    std::memcpy(text, padded, sizeof(padded));
    text[15] = '\0';
  } else {
    Reset();
  }
}

// port keeps the raw value while text holds the cut form. Set(80) gives "00080"; Set(123456) keeps
// port 123456 but writes "23456"; Set(-5) gives "00000".
void CInputPortNoData::Set(int32_t value) {
  port = value;
  std::memset(text, 0, sizeof(text));
  // Five digits: ports reach 65535, and a value out of range is cut rather than overflowing.
  std::snprintf(text, sizeof(text), "%0*d", width, value < 0 ? 0 : value % 100000);
}

// Both texts are formatted first, and the numbers are then stored from the locals that were handed
// to FormatTwoDigitNumber.
void CInputSendKeyInfoData::Set(int32_t delay, int32_t size) {
  int d = delay;
  int s = size;
  FormatTwoDigitNumber(keyDelayText, d, 0);
  FormatTwoDigitNumber(sendKeySizeText, s, 1);
  keyDelay = d;
  sendKeySize = s;
}

// Reset below rewrites the address, both ports and the key info. A fresh object therefore ends
// with kDefaultPort on both ports and keys 1/1, and only version comes from Init itself.
void NetVSConnectData::Init() {
  tcp.Set(22222);
  udp.Set(22222);
  keys.Set(2, 1);
  Reset();
  version = kNetVSProtocolVersion;
}

// Back to the values shown before a match: reset address, kDefaultPort on both ports, delay 1 and
// size 1; version is left alone.
void NetVSConnectData::Reset() {
  address.Reset();
  tcp.Set(kDefaultPort);
  udp.Set(kDefaultPort);
  keys.Set(1, 1);
}

// The host has no peer address to show, so the address text is reset.
void NetVSConnectData::SetHost(int32_t tcpPort, int32_t udpPort, const net::NetConnectSettings& settings) {
  address.Reset();
  tcp.Set(tcpPort);
  udp.Set(udpPort);
  // Out-of-range settings fall back instead of being clamped. KeyDelay 20 or -1 becomes 2, and
  // SendKeySize 0 or 19 becomes 1; values 0 to 18 and 1 to 18 pass unchanged.
  const int32_t delay = settings.KeyDelay >= 0 && settings.KeyDelay <= 18 ? settings.KeyDelay : 2;
  const int32_t size = settings.SendKeySize >= 1 && settings.SendKeySize <= 18 ? settings.SendKeySize : 1;
  keys.Set(delay, size);
}

// Key delay and send key size stay as they were, which after StartMatching's Reset is 1 and 1.
void NetVSConnectData::SetClient(std::string_view peerAddress, int32_t tcpPort, int32_t udpPort) {
  address.Set(peerAddress);
  tcp.Set(tcpPort);
  udp.Set(udpPort);
}

// ---- the manager ----

CNetVSMatiukeManage::CNetVSMatiukeManage(const NetVSEnvironment& env) : env_(env) {}

// Stored for StartConnection's host setup; the matching client is told as well when one is
// present.
void CNetVSMatiukeManage::SetOwnPorts(uint16_t tcp, uint16_t udp) {
  ownTcpPort_ = tcp;
  ownUdpPort_ = udp;
  if (env_.matching != nullptr) env_.matching->SetOwnPorts(tcp, udp);
}

// Every full state change restarts the wait timer and drops the rematch request. An armed or fired
// rematch is therefore cancelled by the next state change, including the restart it triggers
// itself.
void CNetVSMatiukeManage::SetState(int32_t state, int32_t subState) {
  state_ = state;
  subState_ = subState;
  waitTimer_.Start(*env_.clock);
  rematch_ = RematchRequest{};
}

// Unlike SetState, this keeps the rematch request; only the timer behind WaitedTooLong restarts.
void CNetVSMatiukeManage::SetSubState(int32_t subState) {
  subState_ = subState;
  waitTimer_.Start(*env_.clock);
}

// The first error wins: once in kVSError, a later failure changes neither error_ nor the state, so
// ErrorCode reports the cause found first.
void CNetVSMatiukeManage::Fail(int32_t code) {
  if (state_ == kVSError) return;
  error_ = code;
  SetState(kVSError, 0);
}

// The matching client hears of the failure before both sockets close; then the refusal sound plays
// and Fail records the code. Even when already in error, the sockets still close here.
void CNetVSMatiukeManage::FailConnection(int32_t code) {
  if (env_.matching != nullptr) env_.matching->ReportVSBootError();
  env_.peer->CloseListenSocket();
  env_.peer->CloseConnection();
  if (env_.requestSound) env_.requestSound(kRefusalSound);
  Fail(code);
}

// A snapshot taken at each start or restart of matching; without a rules callback all three rules
// are 0. StepHost sends this copy.
void CNetVSMatiukeManage::CopyRules() { rules_ = env_.rules ? env_.rules() : NetVSMatchRules{}; }

// Returns 0 and changes nothing once in error. Otherwise the role stays unknown (-1) until
// StepMatching reads the boot result.
int CNetVSMatiukeManage::StartMatching() {
  if (state_ == kVSError) return 0;
  SetState(kVSMatching, 0);
  role_ = -1;
  data_.Reset();
  CopyRules();
  return 1;
}

// Same as StartMatching but without the error check. Dispatch calls it only for a fired rematch,
// which Fail's SetState clears and ArmRematch refuses in error, so this never leaves kVSError.
void CNetVSMatiukeManage::RestartMatching() {
  SetState(kVSMatching, 0);
  role_ = -1;
  data_.Reset();
  CopyRules();
}

// StepMatching then waits for the status-change result: 12 ends in kVSEnded, and 13 fails with
// kErrMatchEndChange.
int CNetVSMatiukeManage::RequestMatchEnd() {
  if (state_ == kVSError) return 0;
  SetState(kVSMatchEnd, 0);
  if (env_.matching != nullptr) env_.matching->StartVSStatusChange();
  return 1;
}

// Dispatch moves the request to 2 after kRematchDelayMs (5000 ms) and restarts matching when hold
// is 0. Any SetState before then cancels the request.
void CNetVSMatiukeManage::ArmRematch() {
  if (state_ == kVSError) return;
  rematch_.state = 1;
  rematch_.timer.Start(*env_.clock);
}

int CNetVSMatiukeManage::ConsumeNetVSReadyTokens() {
  // No producer raises these counters; kept so that a battle's ready exchange can add one.
  if (readyCounters_[0] == 0 || readyCounters_[1] == 0) return 0;
  // Both sides' counters drop together, so tokens are consumed only in pairs.
  --readyCounters_[0];
  --readyCounters_[1];
  return 1;
}

// The scenes call this once StepMatching reached kVSConnect; in any other state it does nothing.
// The matching client is dereferenced, and for the host the settings too, so both must be set.
void CNetVSMatiukeManage::StartConnection() {
  if (state_ != kVSConnect) return;
  // The stage is drawn once here (0 without a picker) and reused by the client's reconnects after
  // a busy host.
  stage_ = env_.pickStage ? env_.pickStage() : 0;
  env_.peer->SetStage(stage_);
  const CMatchingVSBoot boot = env_.matching->VSBootPart();
  env_.peer->SetHelloIdentity(1, boot.matchId);
  // One retry count per connection: the host counts refused clients, the client counts busy
  // answers.
  retries_ = 0;
  // Role 0 (boot result 15) listens on the ports from SetOwnPorts. Role 1 connects to the peer's
  // formatted address with the ports from the boot step.
  if (role_ == 0) {
    data_.SetHost(ownTcpPort_, ownUdpPort_, *env_.settings);
    SetState(kVSHost, 1);
  } else {
    char address[16];
    env_.matching->FormatPeerAddress(address);
    data_.SetClient(address, boot.peerTCPPort, boot.peerUDPPort);
    SetState(kVSClient, 12);
  }
}

int CNetVSMatiukeManage::UpdateNetVSConnection() {
  if (!Word(env_.words.networkMatch)) return 1;
  // A network match on the platform: nothing of direct netplay runs and no socket is touched.
  if (!Word(env_.words.directMode)) return 1;
  // The matching client advances before the connection-failed check, so it keeps running while the
  // scenes still hold the flag. A frame that finds the flag set does nothing else and returns 0.
  if (env_.matching != nullptr && env_.matching->active() == 1) env_.matching->Update();
  if (Word(env_.words.connectionFailed)) return 0;
  if (Word(env_.words.directSession)) {
    env_.peer->RequestMissingFrame();
    env_.peer->PingPulse();
  }
  // The sockets are read before Dispatch so that the step sees this frame's LastCode.
  env_.peer->Poll();
  env_.peer->KeepAlive();
  Dispatch();
  if (state_ != kVSError) return 1;
  // The failure is reported once: the connection closed, the flag set, 0 returned. The scenes
  // clear the flag and leave the match; state 13 stays, and later frames return 1. A host that
  // failed outside a connection step (a match-end change, the matching log-in or the peer lost)
  // still listens: state 13 is final, so its listening socket goes too.
  if (failureReported_) return 1;
  failureReported_ = true;
  env_.peer->CloseListenSocket();
  env_.peer->CloseConnection();
  if (env_.words.connectionFailed != nullptr) *env_.words.connectionFailed = 1;
  return 0;
}

// 0 means busy. In a direct session of a network match, it is busy while a close handler runs;
// otherwise it checks for a lost peer and is idle only in kVSEnded or kVSError. In a platform
// match, only a running close handler inside a session makes it busy.
int CNetVSMatiukeManage::IsNetVSConnectionIdle(bool closeHandlerRunning) {
  const bool direct = Word(env_.words.directMode);
  const bool match = Word(env_.words.networkMatch);
  const bool session = Word(env_.words.directSession);
  if (direct && match && session) {
    if (closeHandlerRunning) return 0;
    CheckPeerGone();
    return state_ == kVSEnded || state_ == kVSError ? 1 : 0;
  }
  if (match && !direct) return session && closeHandlerRunning ? 0 : 1;
  return 1;
}

// Fail keeps the first error, so calling this every frame after a failure keeps the first code.
// Lost-peer flag 1 gives kErrPeerLost (class 2, message 4); any other flag gives class 4 (message
// 6).
void CNetVSMatiukeManage::CheckPeerGone() {
  const CMatchingClientLogIn login = env_.matching->LogInPart();
  if (login.closeReason != kCloseNone || login.connectionState == 4) {
    Fail(kErrMatchingClosed);
    return;
  }
  if (env_.peer->IsPeerLost() != 0)
    Fail(env_.peer->LostPeerFlag() == 1 ? kErrPeerLost : kErrPeerLostAfterDisconnect);
}

// Peer sends report 0 on success. Any other value fails the connection with `code` and returns
// false, so callers only advance on true.
bool CNetVSMatiukeManage::Sent(int result, int32_t code) {
  if (result == 0) return true;
  FailConnection(code);
  return false;
}

// Read fresh on each call, so a dissolve reported between frames is seen at the next check.
bool CNetVSMatiukeManage::Dissolved() { return env_.matching->VSBootPart().dissolved != 0; }

// waitTimer_ restarts in SetState and SetSubState, so this measures only the time spent in the
// current sub-state.
bool CNetVSMatiukeManage::WaitedTooLong() const { return ElapsedMs(waitTimer_) >= kConnectionWaitMs; }

void CNetVSMatiukeManage::Dispatch() {
  // Idle skips everything, including the rematch and the peer check.
  if (state_ == kVSIdle) return;
  // A rematch fires no earlier than 5000 ms after ArmRematch, and only with hold 0. While hold is
  // nonzero it stays at 2 and fires on the first frame after hold clears; RestartMatching's
  // SetState resets it, so it fires once.
  if (rematch_.state == 1 && ElapsedMs(rematch_.timer) >= kRematchDelayMs) rematch_.state = 2;
  if (rematch_.state == 2 && rematch_.hold == 0 && state_ != kVSMatching) RestartMatching();

  // kVSConnect waits for StartConnection from the scenes; kVSReady, kVSEnded and kVSError have no
  // step.
  switch (state_) {
    case kVSMatching:
    case kVSMatchEnd:
    case kVSMatched:
      StepMatching();
      break;
    case kVSHost:
      StepHost();
      break;
    case kVSClient:
      StepClient();
      break;
    case kVSPingTest:
      StepPingTest();
      break;
    case kVSWaitPingResult:
      StepWaitPingResult();
      break;
    case kVSStartBarrier:
      StepStartBarrier();
      break;
    default:
      break;
  }
  // Until the direct session starts (its close handlers watch the link from then on), the matching
  // log-in and the peer are watched every frame, after the state's own step.
  if (Word(env_.words.directMode) && Word(env_.words.networkMatch) && !Word(env_.words.directSession))
    CheckPeerGone();
}

void CNetVSMatiukeManage::StepMatching() {
  CAppMatchingClient& m = *env_.matching;
  // mode and result are read once, before this step's SetMode and SetResult, so a transition shows
  // only on the next frame.
  const int32_t mode = m.mode();
  const int32_t result = m.result();
  if (state_ == kVSMatching) {
    if ((mode == kModeUserInfo && result == 5) || (mode == kModeStatusChange && result == 12)) {
      m.BeginMatch();
      m.SetResult(7);
      m.SetMode(kModeReady);
    } else if (mode == kModeUserInfo && result == 6) {
      Fail(kErrUserInfo);
    } else if (mode == kModeReady && result == 8) {
      m.SetMode(kModeVSBoot);
      m.SetResult(14);
      SetState(kVSMatched, 0);
    } else if (mode == kModeReady && result == 9) {
      Fail(kErrReadyChange);
    } else if (mode == kModeStatusChange && result == 13) {
      Fail(kErrMatchEndWhileMatching);
    }
  } else if (state_ == kVSMatchEnd) {
    if (mode == kModeStatusChange && result == 12) {
      SetState(kVSEnded, 0);
    } else if (mode == kModeStatusChange && result == 13) {
      Fail(kErrMatchEndChange);
    }
  } else if (mode == kModeVSBoot) {
    if (result == 15 || result == 16) {
      role_ = result == 15 ? 0 : 1;
      SetState(kVSConnect, 0);
    } else if (result == 21) {
      Fail(kErrVSBoot);
    }
  }
}

// The host passes 0 for the peer's UDP port plus its own port; the client passes the host's port
// plus 0 for its own. Keep-alive and the own record from the matching user data are set before the
// UDP channel opens.
bool CNetVSMatiukeManage::ConnectionUp(uint16_t peerUdpPort, uint16_t ownUdpPort) {
  net::NetVSPeerLink& p = *env_.peer;
  p.StartKeepAlive();
  const CMatchingClientUserData user = env_.matching->UserData();
  p.SetOwnRecord(user.wins, user.losses, user.fourth);
  if (p.OpenKeyDataChannel(peerUdpPort, ownUdpPort) != 0) {
    FailConnection(kErrKeyDataChannel);
    return false;
  }
  return true;
}

// retries_ starts at 0 in StartConnection, so the first two refusals listen again and the third
// fails with kErrThirdRefusal. The listen socket stays open; only the accepted connection and
// session drop, and sub-state 3 leads back to waiting in 4.
void CNetVSMatiukeManage::RetryListen() {
  net::NetVSPeerLink& p = *env_.peer;
  if (++retries_ >= 3) {
    FailConnection(kErrThirdRefusal);
    return;
  }
  p.CloseConnection();
  p.ResetSession();
  p.ClearAccepted();
  SetSubState(3);
  if (env_.requestSound) env_.requestSound(kRefusalSound);
}

void CNetVSMatiukeManage::StepHost() {
  net::NetVSPeerLink& p = *env_.peer;
  // LastCode is read once per frame. Each waiting sub-state returns until it sees the code it
  // expects and ignores all others.
  const int32_t code = p.LastCode();
  // Waits for a TCP code end after the connection wait even when the peer keeps the link alive.
  if (subState_ >= 5 && subState_ <= 8 && WaitedTooLong()) {
    FailConnection(kErrPeerLost);
    return;
  }
  switch (subState_) {
    case 1:
      if (p.OpenListenSocket(static_cast<uint16_t>(data_.tcp.port)) != 0) {
        FailConnection(kErrListenSocket);
        return;
      }
      if (p.Listen() != 0) {
        FailConnection(kErrListen);
        return;
      }
      // The queues are cleared before the matching server is answered, so the start barrier begins
      // each attempt with empty queues.
      p.BarrierQueues().Clear();
      env_.matching->AnswerPendingVSBoot();
      stepTimer_.Start(*env_.clock);
      stepTimeoutMs_ = kConnectionWaitMs;
      SetSubState(4);
      return;
    // Entered after a version mismatch (2) or a new listen (3): the refusal sound plays, then the
    // wait for a client resumes.
    case 2:
    case 3:
      if (env_.requestSound) env_.requestSound(kRefusalSound);
      SetSubState(4);
      return;
    case 4:
      if (p.ConnectionWord() != net::kLinkUp) {
        if (Dissolved()) {
          FailConnection(kErrDissolvedHost);
        } else if (ElapsedMs(stepTimer_) >= stepTimeoutMs_) {
          // Counted from sub-state 1: a re-listen after a refused client does not restart it.
          FailConnection(kErrNoClient);
        }
        return;
      }
      if (!ConnectionUp(0, static_cast<uint16_t>(data_.udp.port))) return;
      if (Sent(p.SendHello())) SetSubState(5);
      return;
    case 5:
      if (RefusedHello(code)) return;
      switch (code) {
        case net::kHelloVerdictAccepted:
          if (Sent(p.SendCode(net::kCodeHelloAccepted))) SetSubState(6);
          return;
        case net::kHelloVerdictMismatch:
          if (Sent(p.SendCode(net::kCodeModeMismatch))) RetryListen();
          return;
        // The client answered a mismatch verdict itself, so the host listens again without sending
        // anything.
        case net::kCodeModeMismatch:
          RetryListen();
          return;
        case net::kCodeHelloRefused:
        case net::kCodeHelloDamagedByClient:
        case net::kCodeHelloDamagedByHost:
          FailConnection(kErrHello);
          return;
        default:
          return;
      }
    case 6:
      if (code != net::kCodeVersion) return;
      if (p.ReceivedVersion() == kNetVSProtocolVersion) {
        if (Sent(p.SendCode(net::kCodeVersionAccepted))) SetSubState(7);
      } else {
        if (!Sent(p.SendCode(net::kCodeVersionMismatch))) return;
        p.CloseConnection();
        p.ResetSession();
        p.ClearAccepted();
        SetSubState(2);
      }
      return;
    case 7: {
      if (code != net::kCodeVersionAccepted) return;
      net::MatchRulesMessage rules;
      // stamp takes the low 32 bits of the nanosecond clock.
      rules.stamp = static_cast<uint32_t>(env_.clock->NowNs());
      rules.versusWinCount = static_cast<uint32_t>(rules_.versusWinCount);
      rules.timeSpeed = static_cast<uint32_t>(rules_.timeSpeed);
      rules.damageLevel = static_cast<uint32_t>(rules_.damageLevel);
      if (Sent(p.SendMatchRules(rules), kErrSendRules)) SetSubState(8);
      return;
    }
    case 8:
      // The client's UDP port answers the rules. Answering it starts the tests: the host receives
      // first and sends second, the reverse of the client's order.
      if (code != net::kCodeUdpPort) return;
      if (!Sent(p.SendCode(net::kCodeUdpTestStart), kErrSend18)) return;
      testRecv_.Reset();
      // Probe flags are cleared so that ProbeSeen reflects only probes that arrive after the start
      // code.
      p.ResetProbes();
      SetSubState(9);
      return;
    case 9: {
      if (Finished(testRecv_.Step(code, p.ProbeSeen(), env_.clock->NowNs(), TestIo()), kErrHostRecvTest,
                   kErrSend18)) {
        testSend_.Reset();
        SetSubState(10);
      }
      return;
    }
    case 10: {
      if (Finished(testSend_.Step(code, TestIo()), kErrHostSendTest, kErrHostSendTestSend)) SetSubState(11);
      return;
    }
    case 11:
      if (!Sent(p.SendCode(net::kCodeUdpTestsDone), kErrSend24)) return;
      p.EndReachabilityTests();
      pingSend_.Reset();
      p.ResetSamples();
      // The host runs the ping test itself (state 9, sub-state 25), while the client waits for its
      // result in state 10.
      SetState(kVSPingTest, 25);
      return;
    default:
      return;
  }
}

// Client sub-states run from 12 to 24 and mirror the host's 1 to 11.
void CNetVSMatiukeManage::StepClient() {
  net::NetVSPeerLink& p = *env_.peer;
  const int32_t code = p.LastCode();
  // Sub-states waiting for a TCP code fail as kErrPeerLost after 30 s, and the connect sub-states
  // 15 and 16 fail as kErrConnect. Sub-states 13 and 18 have their own timers; 22 and 23 have none
  // here.
  const bool codeWait = subState_ == 17 || (subState_ >= 19 && subState_ <= 21) || subState_ == 24;
  if ((codeWait || subState_ == 15 || subState_ == 16) && WaitedTooLong()) {
    FailConnection(codeWait ? kErrPeerLost : kErrConnect);
    return;
  }
  switch (subState_) {
    case 12:
      env_.matching->AnswerPendingVSBoot();
      stepTimer_.Start(*env_.clock);
      stepTimeoutMs_ = kConnectionWaitMs;
      SetSubState(13);
      return;
    case 13: {
      const CMatchingClientLogIn login = env_.matching->LogInPart();
      if (login.closeReason != kCloseNone || login.connectionState == 4) {
        FailConnection(kErrLogInClosed);
      } else if (Dissolved()) {
        FailConnection(kErrDissolvedClient);
      } else if (env_.matching->mode() == kModeVSBoot && env_.matching->result() == 19) {
        SetSubState(14);
      } else if (ElapsedMs(stepTimer_) >= stepTimeoutMs_) {
        FailConnection(kErrHostReadyWait);
      }
      return;
    }
    case 14:
      if (p.OpenClientSocket() != 0) {
        FailConnection(kErrClientSocket);
        return;
      }
      env_.matching->AnswerPendingVSBoot();
      p.BarrierQueues().Clear();
      SetSubState(15);
      return;
    case 15: {
      if (Dissolved()) {
        FailConnection(kErrDissolvedClient);
        return;
      }
      const int r = p.ConnectToHost(data_.address.text, static_cast<uint16_t>(data_.tcp.port));
      // A pending connect counts as started; sub-state 16 watches it complete.
      if (r == 0 || r == net::kLinkConnectPending) {
        SetSubState(16);
      } else {
        FailConnection(kErrConnect);
      }
      return;
    }
    case 16:
      if (p.ConnectError() != 0) {
        FailConnection(kErrConnect);
      } else if (p.ConnectionWord() == net::kLinkBusy) {
        SetSubState(17);
      } else if (p.ConnectionWord() != net::kLinkUp) {
        if (Dissolved()) FailConnection(kErrDissolvedClient);
      } else if (ConnectionUp(static_cast<uint16_t>(data_.udp.port), 0)) {
        SetSubState(17);
      }
      return;
    case 17:
      if (RefusedHello(code)) return;
      switch (code) {
        case net::kHelloVerdictAccepted:
          if (Sent(p.SendHello())) SetSubState(19);
          return;
        case net::kHelloVerdictMismatch:
          if (Sent(p.SendCode(net::kCodeModeMismatch))) FailConnection(kErrModeMismatch);
          return;
        case net::kCodeBusy:
          if (Dissolved()) {
            FailConnection(kErrDissolvedClient);
            return;
          }
          // The first two busy answers reconnect after kReconnectWaitMs (2000 ms) in sub-state 18;
          // the third fails with kErrHostBusy.
          if (++retries_ >= 3) {
            FailConnection(kErrHostBusy);
            return;
          }
          p.CloseListenSocket();
          p.CloseConnection();
          // After Open, the stage and hello identity are set again as in StartConnection, with the
          // same stage and the current match id.
          p.Open();
          p.SetStage(stage_);
          p.SetHelloIdentity(1, env_.matching->VSBootPart().matchId);
          if (env_.requestSound) env_.requestSound(kRefusalSound);
          // stepTimer_ is reused for the reconnect wait. Going back to 14 reopens the client
          // socket and answers the matching server again.
          stepTimer_.Start(*env_.clock);
          SetSubState(18);
          return;
        default:
          return;
      }
    case 18:
      if (ElapsedMs(stepTimer_) >= kReconnectWaitMs) SetSubState(14);
      return;
    case 19:
      if (code == net::kCodeHelloAccepted) {
        if (Sent(p.SendVersion(kNetVSProtocolVersion))) SetSubState(20);
      } else if (code == net::kCodeModeMismatch) {
        FailConnection(kErrModeMismatch);
      } else if (code == net::kCodeHelloRefused || code == net::kCodeHelloDamagedByClient ||
                 code == net::kCodeHelloDamagedByHost) {
        FailConnection(kErrHello);
      }
      return;
    case 20:
      if (code == net::kCodeVersionMismatch) {
        FailConnection(kErrVersion);
      } else if (code == net::kCodeVersionAccepted) {
        if (Sent(p.SendCode(net::kCodeVersionAccepted))) SetSubState(21);
      }
      return;
    case 21:
      if (code != net::kCodeMatchRules) return;
      // The rules are answered with the UDP port, which host sub-state 8 waits for.
      if (!Sent(p.SendUdpPort(), kErrSendUdpPort)) return;
      testSend_.Reset();
      SetSubState(22);
      return;
    case 22: {
      // The client sends while the host receives in 9, then receives while the host sends in 10.
      if (Finished(testSend_.Step(code, TestIo()), kErrClientSendTest, kErrClientSendTestSend)) {
        testRecv_.Reset();
        p.ResetProbes();
        SetSubState(23);
      }
      return;
    }
    case 23: {
      if (Finished(testRecv_.Step(code, p.ProbeSeen(), env_.clock->NowNs(), TestIo()), kErrClientRecvTest,
                   kErrClientRecvTestSend))
        SetSubState(24);
      return;
    }
    case 24:
      // The host sends kCodeUdpTestsDone just before it enters its ping test.
      if (code == net::kCodeUdpTestsDone) {
        p.EndReachabilityTests();
        SetState(kVSWaitPingResult, 26);
      }
      return;
    default:
      return;
  }
}

void CNetVSMatiukeManage::StepPingTest() {
  net::NetVSPeerLink& p = *env_.peer;
  // Host only. The peer's ping samples and the row selector from the received match rules drive
  // pingSend_, and its result level becomes this side's delay level.
  const int r = pingSend_.Step(p.Samples(), p.MatchRules().rowSelector, env_.clock->NowNs(), TestIo());
  if (Finished(r, kErrPingHost, kErrPingSend)) EnterStartBarrier(pingSend_.Result().level);
}

void CNetVSMatiukeManage::StepWaitPingResult() {
  net::NetVSPeerLink& p = *env_.peer;
  // Client only, after sub-state 24.
  const int32_t code = p.LastCode();
  if (code == net::kCodePingFailed) {
    FailConnection(kErrPingClient);
    return;
  }
  if (code == net::kCodePingResult) {
    // Only what the host's table can give is taken: level 1 to 18 with a margin of 0 to
    // 25,199. Anything else would overflow the delay fill and the key list.
    const net::PingResultMessage result = p.ReceivedPingResult();
    if (result.level < 1 || result.level > 18 || result.margin < 0 || result.margin > 25'199) {
      FailConnection(kErrPingClient);
      return;
    }
    EnterStartBarrier(result.level);
    return;
  }
  // With neither a result nor a failure code, the wait ends 30 s after state 10 began.
  if (WaitedTooLong()) FailConnection(kErrPeerLost);
}

void CNetVSMatiukeManage::StepStartBarrier() {
  net::NetVSPeerLink& p = *env_.peer;
  // Sub-state 27 steps the barrier until it reports done, under the 30 s wait. Sub-states 28 and
  // 29 take one frame each, so kVSReady comes two frames after the barrier.
  switch (subState_) {
    case 27: {
      if (WaitedTooLong()) {
        FailConnection(kErrPeerLost);
        return;
      }
      // The barrier never fails, it only waits.
      if (Finished(barrier_.Step(p.BarrierQueues(), TestIo()), kErrBarrierSend, kErrBarrierSend))
        SetSubState(28);
      return;
    }
    case 28:
      SetSubState(29);
      return;
    case 29:
      SetState(kVSReady, 0);
      return;
    default:
      return;
  }
}

// A fresh UdpTestIo is taken from the peer on each call and handed to the step machines.
net::UdpTestIo CNetVSMatiukeManage::TestIo() { return env_.peer->TestIo(); }

bool CNetVSMatiukeManage::RefusedHello(int32_t code) {
  // Damage is answered 13 by the host and 12 by the client; verdict 7 the other way round.
  const int32_t damaged = role_ == 0 ? net::kCodeHelloDamagedByHost : net::kCodeHelloDamagedByClient;
  const int32_t other = role_ == 0 ? net::kCodeHelloDamagedByClient : net::kCodeHelloDamagedByHost;
  int32_t answer = 0;
  switch (code) {
    case net::kHelloVerdictRefused:
      answer = net::kCodeHelloRefused;
      break;
    case net::kHelloVerdictDamaged:
      answer = damaged;
      break;
    case 7:
      answer = other;
      break;
    default:
      return false;
  }
  // If the answer itself fails to send, Sent has already failed the attempt with kErrSend;
  // kErrHello follows only a sent answer. Either way the attempt ends and true is returned.
  if (Sent(env_.peer->SendCode(answer))) FailConnection(kErrHello);
  return true;
}

// 1 means done, 2 failed, and below 0 a send error. Any other value, such as 0, means still
// running and returns false without failing.
bool CNetVSMatiukeManage::Finished(int result, int32_t failedCode, int32_t sendErrorCode) {
  if (result == 2) FailConnection(failedCode);
  if (result < 0) FailConnection(sendErrorCode);
  return result == 1;
}

// The level reaches the peer before the barrier resets. SetState to sub-state 27 also restarts the
// wait timer that the barrier step checks.
void CNetVSMatiukeManage::EnterStartBarrier(int32_t level) {
  delayLevel_ = level;
  env_.peer->SetDelayLevel(level);
  barrier_.Reset();
  SetState(kVSStartBarrier, 27);
}

}  // namespace netmatch
