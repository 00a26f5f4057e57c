// The matching-server client: logs in to one matching server over UDP, sends the user
// information, announces readiness, takes the VS boot request that makes this side host or
// client of a direct match, answers it, reports match ends with status changes, keeps the
// log-in alive and logs out. The connection sequence drives it through its mode word and reads
// its result word. Each client is an instance over a clock and a socket factory; the game keeps
// one that nothing logs in.
//
// Threads: the frame thread (Update and the calls of the sequence) and the socket's receive
// thread. One mutex covers every part; the mode and result words are atomic. Datagrams are
// checked (sender, size, token) and parsed whole into a local record before any of them is
// applied; a refused one is counted by reason and changes nothing.
#pragma once

#include <netinet/in.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/lib_log.h"
#include "directnet/direct_net_instance.h"
#include "directnet/net_socket.h"

namespace netmatch {

using net::MsTimer;

// Server-to-client message types.
enum MatchingServerMessage : uint16_t {
  kLogInReply = 0,
  kLogOutReply = 1,
  kUserInfoReply = 2,
  kForcedClose = 3,
  kExistenceCheck = 4,
  kVSBootRequest = 5,
  kDissolveRequest = 6,
  kStatusChangeReply = 7,
  kServerInformation = 8,
  kServerTime = 9,
};

// Client-to-server message types.
enum MatchingClientMessage : uint16_t {
  kLogIn = 0,
  kUserInfo = 1,
  kShutDown = 2,
  kReactionToExist = 3,
  kVSBootReturn = 4,
  kStatusChange = 5,
  kVSBootError = 6,
  kDissolveReturn = 7,
};

// The smallest size of each server message (with its type), and of a boot request of kind 1 and a
// user-information reply with its record.
constexpr size_t kServerMessageMinSize[10] = {16, 6, 10, 4, 6, 26, 18, 24, 14, 12};
constexpr size_t kBootRequestWithPortsSize = 30;
constexpr size_t kUserInfoReplyWithRecordSize = 34;

// MatchingClientMode.
enum : int32_t {
  kModeIdle = -1,
  kModeLogIn = 0,
  kModeUserInfo = 1,
  kModeReady = 2,
  kModeStatusChange = 3,
  kModeVSBoot = 4,
  kModeLogOut = 5,
};

// Close reasons of the log-in part.
enum : int32_t {
  kCloseNone = 0,
  kCloseForcedUnknown = 4,  // 1 to 3: log-in refused with server result 1 to 3
  kCloseForced0 = 5,
  kCloseForced1 = 6,
  kCloseForced2 = 7,
  kCloseKeepAliveLost = 8,
  kCloseLogInTimedOut = 9,
  kCloseUserInfoTimedOut = 10,
  kCloseStatusChangeTimedOut = 11,
  kCloseUserInfoRefused = 12,
  kCloseLogOutTimedOut = 13,
};

struct ResultBlock {
  int32_t present = 0;
  int32_t code = 0;  // 0 win, 1 loss, 2 draw, 3 dissolved or failed
  int32_t valueA = -1;
  int32_t valueB = -1;
};

class CMatchingClientLogIn {
 public:
  int32_t sendState = 5;  // 1 send log-in, 2 wait, 3 send log-out, 4 wait, 5 idle
  int32_t result = 0;     // 0 running, 1 done, 2..4 refused, 5 timed out, 6 log-out sent
  int32_t closeReason = kCloseNone;
  int32_t connectionState = 0;  // 0 not logged in, 1 logged in, 2 logging out, 3 logged out, 4 closed
  int32_t loggedInFlag = 0;
  int32_t retry = 0;
  MsTimer timer;
  int32_t keepAlive = 0;
  MsTimer keepAliveTimer;
  int32_t budget = 5;
  int32_t misses = 0;
  int32_t escalations = 0;
};

class CMatchingClientSendInfo {
 public:
  int32_t sendState = 0;  // 0 idle, 1 send, 2 wait, 3 done
  int32_t result = 0;     // 0 running, 1 accepted, 2 refused, 3 timed out
  int32_t retry = 0;
  MsTimer timer;
};

class CMatchingVSBoot {
 public:
  int32_t phase = 0;  // 0 none, 1 waiting, 2 host, 3 client, 4 failed
  uint16_t bootCounter = 0;
  int32_t bootState = 0;    // 0 none, 1 waiting, 2 host, 3 client, 4 host ready, 5 handed over
  int32_t answerState = 0;  // 0 none, 1/2/5 answer due, 3/4/6 answered, 7 error reported
  int32_t dissolved = 0;
  int32_t bootId = -1;
  int32_t matchId = -1;
  ResultBlock resultBlock;
  uint16_t serverValue = 0;
  uint16_t serverValueAge = 0xFFFF;
  MsTimer serverValueTimer;
  int32_t serverValueTimed = 0;
  uint32_t lastServerStamp = 0;
  int32_t scState = 0;     // status change: 0 idle, 1 send, 2 wait, 3 done
  int32_t scResult = 0;    // 0 running, 1 accepted, 2 failed
  int32_t statusKind = 0;  // 0 match end, 1 ready
  uint16_t requestNumber = 0;
  uint16_t lastReplyNumber = 0;
  int32_t retry = 0;
  MsTimer timer;
  uint32_t peerPublicAddress = 0;
  uint32_t peerLocalAddress = 0;
  uint16_t peerTCPPort = 0;
  uint16_t peerUDPPort = 0;
};

struct CMatchingClientUserData {
  int32_t wins = 0;
  int32_t losses = 0;
  int32_t draws = 0;
  int32_t fourth = 0;  // -1 in a counter stops its counting
};

// Why a received datagram was not applied.
enum DropReason : int {
  kDropEmpty = 0,  // zero-length
  kDropOversized,  // longer than the receive buffer
  kDropStranger,   // not from the server's address and port
  kDropShort,      // below its type's size
  kDropUnknownType,
  kDropToken,  // another log-in's token
  kDropReasonCount
};

class CMatchingClient;

// The client's UDP socket: its receive loop is the client's. "UDO" is the game's own misspelling
// of UDP, kept on purpose.
class CMatchingClientUDOSocket : public net::CUDPSocket2 {
 public:
  explicit CMatchingClientUDOSocket(CMatchingClient* owner) : owner_(owner) {}
  ~CMatchingClientUDOSocket() override { Close(); }
  int ReceiveLoop() override;

 private:
  CMatchingClient* owner_;
};

class CMatchingClient {
 public:
  CMatchingClient(net::DirectNetClock& clock, net::SocketFactory& sockets);
  virtual ~CMatchingClient();
  CMatchingClient(const CMatchingClient&) = delete;
  CMatchingClient& operator=(const CMatchingClient&) = delete;

  // Log-out once, socket closed (its receive thread joined), log closed.
  virtual void ShutDown();
  // Log-out once, socket closed, all parts reset.
  virtual void Reset();
  // Once per frame: 0 at once when the log-in part is closed; else the keep-alive and the mode's
  // progress step, 1.
  virtual int Update();
  // Resolves the server, opens the socket and its thread, arms the log-in (mode 0, result 1): 1,
  // or 0 when the server cannot be resolved or the socket not opened.
  virtual int LogIn(std::string_view host, std::string_view port);
  virtual int GetAppValue() = 0;
  // Sets an empty log name: no log.
  virtual void OpenLog();

  // Called by the connection sequence.
  void StartVSStatusChange();
  int AnswerPendingVSBoot();
  void ReportVSBootError();
  void BeginMatch();
  // Arms the retried log-out (mode 5): a decision of this system, as no operation starts it.
  void LogOut();
  // The peer's address "%03d.%03d.%03d.%03d": its local address when both sides share one
  // public address, else its public address.
  void FormatPeerAddress(char (&out)[16]);
  // Counts a finished match once: 2 when counted, 1 when already counted. `ownSide` is the peer
  // object's side (0 host, 1 client); its consecutive counters are updated. The caller checks
  // that a direct match runs.
  int CountMatchResult(int winnerSide, int ownSide, int32_t& consecutiveWins, int32_t& consecutiveLosses);

  int32_t mode() const { return mode_.load(std::memory_order_acquire); }
  int32_t result() const { return result_.load(std::memory_order_acquire); }
  void SetMode(int32_t m) { mode_.store(m, std::memory_order_release); }
  void SetResult(int32_t r) { result_.store(r, std::memory_order_release); }

  // Copies taken under the lock, for the sequence and tests.
  CMatchingClientLogIn LogInPart() { return Copy(logIn_); }
  CMatchingClientSendInfo SendInfoPart() { return Copy(sendInfo_); }
  CMatchingVSBoot VSBootPart() { return Copy(boot_); }
  CMatchingClientUserData UserData() { return Copy(userData_); }
  uint32_t PublicAddress() { return Copy(publicAddress_); }
  int32_t ClientId() { return Copy(clientId_); }
  std::array<uint32_t, 2> ServerValues() { return Copy(serverValues_); }
  uint32_t LogInToken() { return Copy(token_); }
  // Datagrams taken from the socket so far (applied or dropped), and those dropped by reason.
  uint64_t DatagramsSeen() const { return seen_.load(std::memory_order_acquire); }
  uint64_t Dropped(DropReason r) const { return dropped_[r].load(std::memory_order_acquire); }
  uint16_t LocalPort() const { return socket_.LocalPort(); }

  void SetOwnPorts(uint16_t tcp, uint16_t udp);

  // Applies one datagram from `from` as the receive thread does (tests and fuzzing).
  void HandleDatagram(const uint8_t* data, size_t size, const sockaddr_in& from);
  // Points the client at a server and arms the log-in without a socket (fuzzing); sends fail.
  void ArmWithoutSocket(const sockaddr_in& server);
  // The receive loop run by the socket's thread.
  int RecvThread();

 protected:
  lib::CLockLog log_;

 private:
  using Lock = std::lock_guard<std::mutex>;
  template <class T>
  T Copy(const T& field) {
    Lock lock(mutex_);
    return field;
  }
  void ResetStateLocked();
  void DispatchLocked(uint16_t type, net::CUDPReadData& data);
  void CloseLocked(int32_t reason);
  void RefreshKeepAliveLocked();
  void KeepAliveLocked();
  void ProgressLocked();
  void UpdateVSBootLocked();
  void AnswerVSBootLocked();
  void WaitStatusChangeLocked();
  void OnServerTimeLocked(uint32_t stamp, uint16_t value, int take);
  void UpdateServerValueAgeLocked();
  int CheckBootSequenceLocked(uint16_t n);
  bool BootNumberInOrderLocked(uint16_t n) const;

  int Send(const std::vector<uint8_t>& datagram, const char* failure);
  std::vector<uint8_t> Head(uint16_t type) const;
  void PutHead(std::vector<uint8_t>& out) const;
  void SendLogInMessage();
  void SendLogInUserInfo();
  void SendShutDownMessage();
  void SendShutDownMessageOnce(bool clear);
  void SendReactionToExist(uint16_t reaction);
  // "Sen" for "Send": the game's own misspelling, kept on purpose (its log line names it too).
  void SenVSBootRequestReturn(uint16_t answer);
  void SendVSStatusChangeRequest();
  void SendVSBootErrorMessage();
  void SendDissolveVSMatchingRequestReturn(uint32_t matchId, uint32_t accepted);

  net::DirectNetClock& clock_;
  net::SocketFactory& sockets_;
  std::mutex mutex_;
  CMatchingClientLogIn logIn_;
  CMatchingClientSendInfo sendInfo_;
  CMatchingVSBoot boot_;
  CMatchingClientUserData userData_;
  CMatchingClientUDOSocket socket_{this};
  sockaddr_in server_{};
  std::atomic<int32_t> mode_{kModeIdle};
  std::atomic<int32_t> result_{0};
  int32_t userNumber_ = -1;
  uint32_t token_ = 0;
  int32_t clientId_ = -1;
  uint32_t publicAddress_ = 0;
  uint32_t reserved_ = 0;
  uint16_t ownTCPPort_ = 0;
  uint16_t ownUDPPort_ = 0;
  std::array<uint32_t, 2> serverValues_{};
  std::atomic<uint64_t> seen_{0};
  std::array<std::atomic<uint64_t>, kDropReasonCount> dropped_{};
};

// The application's client: an active flag the sequence checks, the application value, and a
// log file that only OpenLog (which the game's client never calls) starts.
class CAppMatchingClient : public CMatchingClient {
 public:
  using CMatchingClient::CMatchingClient;
  ~CAppMatchingClient() override;
  void ShutDown() override;
  void Reset() override;
  int GetAppValue() override { return appValue_; }
  // .\log\MatchingClient.log, made anew.
  void OpenLog() override;
  // Two quoted strings of a data file: the server's host and port (1), else 0. Nothing calls it.
  int ReadServerAddressFile(std::string_view file, std::string* host, std::string* port);

  // CountMatchResult while a direct match runs (`directMatch`, from the set's mode words) and the
  // client is active; 0 otherwise.
  int CountNetVSMatchResult(bool directMatch, int winnerSide, int ownSide, int32_t& consecutiveWins,
                            int32_t& consecutiveLosses) {
    if (!directMatch || active() == 0) return 0;
    return CountMatchResult(winnerSide, ownSide, consecutiveWins, consecutiveLosses);
  }

  int32_t active() const { return active_.load(std::memory_order_acquire); }
  void SetActive(int32_t a) { active_.store(a, std::memory_order_release); }

 private:
  std::atomic<int32_t> active_{0};
  int32_t appValue_ = 0;
};

}  // namespace netmatch
