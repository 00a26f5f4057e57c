// The direct connection sequence: follows the matching client until this side is host or client
// of a match, opens the TCP control channel (listening or connecting), exchanges the hellos, the
// protocol version, the match rules and the UDP port, runs the UDP reachability tests and the
// host's ping test that choose the input delay, passes the three-step start barrier and reports
// "ready" (state 12) or an error code whose class selects the scenes' message.
//
// All of it runs on the logic thread; the sockets are read through the peer object's Poll().
#pragma once

#include <cstdint>
#include <functional>

#include "directnet/direct_net_instance.h"
#include "directnet/matching_client.h"
#include "directnet/net_connect_settings.h"
#include "directnet/net_udp_tests.h"
#include "directnet/net_vs_peer_link.h"

namespace netmatch {

// NetVSState.
enum : int32_t {
  kVSIdle = 0,
  kVSMatching = 2,
  kVSMatchEnd = 3,
  kVSMatched = 4,
  kVSConnect = 5,
  kVSEnded = 6,
  kVSHost = 7,
  kVSClient = 8,
  kVSPingTest = 9,
  kVSWaitPingResult = 10,
  kVSStartBarrier = 11,
  kVSReady = 12,
  kVSError = 13,
};

// Error codes; bits 16 to 19 are the class: 1 matching, 2 a connection step, 3 and 4 the match.
enum : int32_t {
  kErrUserInfo = 0x10000,
  kErrReadyChange = 0x10001,
  kErrMatchEndWhileMatching = 0x10002,
  kErrVSBoot = 0x10003,
  kErrMatchEndChange = 0x10004,
  kErrListenSocket = 0x20000,
  kErrListen = 0x20001,
  kErrNoClient = 0x20002,
  kErrThirdRefusal = 0x20003,
  kErrHostReadyWait = 0x20004,
  kErrClientSocket = 0x20005,
  kErrConnect = 0x20006,
  kErrHostBusy = 0x20007,
  kErrKeyDataChannel = 0x20008,
  kErrModeMismatch = 0x20009,
  kErrVersion = 0x2000A,
  kErrSend = 0x2000B,
  kErrHello = 0x2000C,
  kErrSendRules = 0x2000D,
  kErrSendUdpPort = 0x2000E,
  kErrSend18 = 0x2000F,
  kErrHostRecvTest = 0x20010,
  kErrHostSendTestSend = 0x20011,
  kErrHostSendTest = 0x20012,
  kErrSend24 = 0x20013,
  kErrClientSendTestSend = 0x20014,
  kErrClientSendTest = 0x20015,
  kErrClientRecvTestSend = 0x20016,
  kErrClientRecvTest = 0x20017,
  kErrPingSend = 0x20018,
  kErrPingHost = 0x20019,
  kErrPingClient = 0x2001A,
  kErrBarrierSend = 0x2001B,
  kErrLogInClosed = 0x2001C,
  kErrDissolvedClient = 0x2001D,
  kErrDissolvedHost = 0x2001E,
  kErrPeerLost = 0x2001F,
  kErrMatchingClosed = 0x30000,
  kErrPeerLostAfterDisconnect = 0x40000,
};

// The scenes' message for an error code: 4 when a connection step failed (class 2), else 6.
inline int NetVSErrorMessage(int32_t code) { return ((code >> 16) & 0xF) == 2 ? 4 : 6; }

constexpr int32_t kNetVSProtocolVersion = 10704;
constexpr uint32_t kConnectionWaitMs = 30'000;
constexpr uint32_t kReconnectWaitMs = 2'000;
constexpr uint32_t kRematchDelayMs = 5'000;
constexpr int kRefusalSound = 152;

// NetVSConnectData: the address and the two ports as texts, the key delay and send key size.
struct CInputIPAddressData {
  char text[16] = {};
  void Reset();
  void Set(std::string_view address);
};
struct CInputPortNoData {
  int32_t port = 0;
  int32_t width = 5;
  char text[6] = {};
  void Set(int32_t value);
};
struct CInputSendKeyInfoData {
  int32_t keyDelay = 0;
  char keyDelayText[3] = {};
  int32_t sendKeySize = 0;
  char sendKeySizeText[3] = {};
  void Set(int32_t delay, int32_t size);
};
struct NetVSConnectData {
  int32_t version = 0;
  CInputIPAddressData address;
  CInputPortNoData tcp;
  CInputPortNoData udp;
  CInputSendKeyInfoData keys;

  NetVSConnectData() { Init(); }
  void Init();
  void Reset();
  void SetHost(int32_t tcpPort, int32_t udpPort, const net::NetConnectSettings& settings);
  void SetClient(std::string_view address, int32_t tcpPort, int32_t udpPort);
};

// The three match rules the host sends (versus win count, time speed, damage level).
struct NetVSMatchRules {
  int32_t versusWinCount = 0;
  int32_t timeSpeed = 0;
  int32_t damageLevel = 0;
};

// The words a set reads and writes: the game's set points at the process-wide words, each test
// manager at its own.
struct NetVSModeWords {
  int32_t* directMode = nullptr;
  int32_t* networkMatch = nullptr;
  int32_t* directSession = nullptr;
  int32_t* connectionFailed = nullptr;
};

// What one manager works with: the set's clock, settings, stage picker, rules, sound request,
// mode words, matching client and peer object.
struct NetVSEnvironment {
  net::DirectNetClock* clock = nullptr;
  const net::NetConnectSettings* settings = nullptr;
  std::function<int32_t()> pickStage;
  std::function<NetVSMatchRules()> rules;
  std::function<void(int)> requestSound;
  NetVSModeWords words;
  CAppMatchingClient* matching = nullptr;
  net::NetVSPeerLink* peer = nullptr;
};

class CNetVSMatiukeManage {
 public:
  explicit CNetVSMatiukeManage(const NetVSEnvironment& env);
  virtual ~CNetVSMatiukeManage() = default;

  // ---- entry points ----
  // 1 at once outside a network match and in a platform match (direct mode 0); else the frame's
  // work, and 0 while the connection-failed flag is set or on the frame that found the failure.
  int UpdateNetVSConnection();
  int IsNetVSConnectionIdle(bool closeHandlerRunning);
  int StartMatching();
  int RequestMatchEnd();
  void StartConnection();
  // The own TCP and UDP ports, announced to the matching server and used as host.
  void SetOwnPorts(uint16_t tcp, uint16_t udp);
  void Fail(int32_t code);
  // The scenes arm the rematch after a match; hold keeps it from firing.
  void ArmRematch();
  void SetRematchHold(int32_t hold) { rematch_.hold = hold; }
  // Both per-side ready counters nonzero: each decremented, 1. Nothing raises them (the scenes
  // have no producer), so this gives 0.
  int ConsumeNetVSReadyTokens();

  // ---- reads ----
  int32_t State() const { return state_; }
  int32_t SubState() const { return subState_; }
  int32_t Role() const { return role_; }
  int32_t ErrorCode() const { return error_; }
  int32_t RetryCounter() const { return retries_; }
  int32_t RematchState() const { return rematch_.state; }
  const NetVSConnectData& ConnectData() const { return data_; }
  const NetVSMatchRules& MatchRules() const { return rules_; }
  int32_t DrawnStage() const { return stage_; }
  // The delay level this side plays with once ready (the host's result, or code 25's).
  int32_t DelayLevel() const { return delayLevel_; }

  void Dispatch();

 private:
  struct RematchRequest {
    int32_t state = 0;  // 0 idle, 1 armed, 2 fired
    int32_t hold = 0;
    net::MsTimer timer;
  };

  void SetState(int32_t state, int32_t subState);
  void SetSubState(int32_t subState);
  void RestartMatching();
  void CopyRules();
  void StepMatching();
  void StepHost();
  void StepClient();
  void StepPingTest();
  void StepWaitPingResult();
  void StepStartBarrier();
  void CheckPeerGone();
  void FailConnection(int32_t code);
  void RetryListen();
  // Host sub-state 4 and client sub-state 16 once connected: keep-alive, own record, UDP channel.
  bool ConnectionUp(uint16_t peerUdpPort, uint16_t ownUdpPort);
  // A send that failed ends with `code`; true when it went.
  bool Sent(int result, int32_t code = kErrSend);
  bool Dissolved();
  bool WaitedTooLong() const;
  net::UdpTestIo TestIo();
  // A hello verdict that ends the attempt (8, 6, 7): answered (11, 12 or 13), error 0x2000C; true
  // when `code` was one.
  bool RefusedHello(int32_t code);
  // A step machine's result: true when done; failed (2) or a send error (-1) ends with its code.
  bool Finished(int result, int32_t failedCode, int32_t sendErrorCode);
  // The delay level chosen: the start barrier begins.
  void EnterStartBarrier(int32_t level);
  uint32_t ElapsedMs(const net::MsTimer& t) const { return t.Elapsed(*env_.clock); }
  bool Word(int32_t* w) const { return w != nullptr && *w != 0; }

  NetVSEnvironment env_;
  int32_t state_ = kVSIdle;
  int32_t subState_ = 0;
  int32_t role_ = -1;
  int32_t error_ = 0;
  int32_t retries_ = 0;
  net::MsTimer stepTimer_;
  uint32_t stepTimeoutMs_ = kConnectionWaitMs;
  // Restarted on every sub-state change: a wait for a TCP code or a pending connect ends after
  // the connection wait even while the peer answers keep-alives.
  net::MsTimer waitTimer_;
  RematchRequest rematch_;
  NetVSConnectData data_;
  NetVSMatchRules rules_;
  int32_t stage_ = -1;
  uint16_t ownTcpPort_ = 0;
  uint16_t ownUdpPort_ = 0;
  int32_t delayLevel_ = 0;
  int32_t readyCounters_[2] = {};
  bool failureReported_ = false;
  net::CUDPTestSend testSend_;
  net::CUDPTestRecv testRecv_;
  net::CUDPPingTestSend pingSend_;
  net::CNetVSStartGameAdjustManager barrier_;
};

}  // namespace netmatch
