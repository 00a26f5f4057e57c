// The peer object of a direct match: the TCP control connection to the other side (a listening
// socket on the host, a connecting socket on the client), the control messages on it, the hello,
// the TCP keep-alive, and the UDP key-data channel with its rings, key lists, ping list and probe
// counter.
//
// Threads: all TCP work runs on the logic thread. Poll(), called once per frame before the
// connection sequence steps, waits for nothing: it accepts, completes a pending connect, reads,
// sees the peer's close and acts on complete messages. The UDP socket's receive thread touches
// only the rings and resend request (UDP lock), the key lists (key-data lock), the ping list
// (ping-list lock) and atomic words; no lock is held while the thread is joined.
#pragma once

#include <netinet/in.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

#include "app/lib_log.h"
#include "directnet/direct_net_instance.h"
#include "directnet/net_control_codec.h"
#include "directnet/net_keydata_codec.h"
#include "directnet/net_ping.h"
#include "directnet/net_socket.h"
#include "directnet/net_udp_tests.h"

namespace net {

// Failure codes of the peer object.
constexpr int kPeerSocketCreateFailed = -65535;
constexpr int kPeerSelectFailed = -65534;
constexpr int kPeerBindFailed = -65533;
constexpr int kPeerConnectFailed = -65532;
constexpr int kPeerListenFailed = -65531;
constexpr int kPeerAcceptFailed = -65529;
constexpr int kPeerConnectPending = -65522;
constexpr int kPeerKeepAliveLost = -65520;
// kSendFailed (-65525) for every failed send.

// The connection word.
enum : int32_t {
  kConnectionNone = -1,
  kConnectionUp = 0,
  kConnectionPeerEnded = 1,
  kConnectionBusy = 2,   // code 15 received
  kConnectionFatal = 3,  // a code that ends the attempt received (3, 5, 11 to 13, 23, 26)
};

// The barrier gate of the close handlers.
enum : int32_t {
  kGateIdle = 0,
  kGateWaiting = 1,
  kGateDone = 2,
};

// Runs once when a connection breaks; nothing reads its result. No host name is ever set, so it
// resolves nothing.
struct NetReachabilityCheck {
  int32_t enabled = 0;
  bool done = false;
  bool resolved = false;
  void Check();
};

struct NetKeepAlive {
  static constexpr int kMissLimit = 7;
  static constexpr int kStallLimit = 7;
  bool active = false;
  bool stopped = false;
  uint64_t secondAtNs = 0;  // the one-second counter's start
  int32_t frameCounter = 0;
  int32_t lastSeenFrameCounter = 0;
  int32_t stallCount = 0;
};

// Why a UDP datagram was dropped by the receive loop.
enum PeerDatagramDrop {
  kPeerDropStranger,  // not the peer's address (or port, after the reachability tests)
  kPeerDropDecode,    // refused by the decoder (size, type, side, kind, count)
  kPeerDropEmpty,     // zero length or oversized
  kPeerDropReasonCount
};

class CWSServerClient;

// The peer object's UDP socket: its receive loop hands each datagram to the peer object.
class CUDPSocket2Ex : public CUDPSocket2 {
 public:
  explicit CUDPSocket2Ex(CWSServerClient* owner) : owner_(owner) {}
  ~CUDPSocket2Ex() override { Close(); }
  int ReceiveLoop() override;

 private:
  CWSServerClient* owner_;
};

// The clock and the socket factory outlive the object; two objects (a host and a client) may run
// in one process, each over its own or a shared factory.
class CWSServerClient {
 public:
  CWSServerClient(DirectNetClock& clock, SocketFactory& sockets);
  virtual ~CWSServerClient();
  CWSServerClient(const CWSServerClient&) = delete;
  CWSServerClient& operator=(const CWSServerClient&) = delete;

  // ---- Lifecycle ----
  // Shutdown, then every counter, ring and flag reset (ResetAll).
  virtual void Open();
  // Shutdown.
  virtual void Close();
  // Closes the listening socket and the connection.
  void Shutdown();
  // Connection word -1, the UDP socket closed (its thread joined), the connected socket shut
  // down both ways and closed. 0 at once when there is no connected socket, else 1.
  int CloseConnection();
  // Barrier gate, reachability check, keep-alive, last code, disconnect-sent flag, barrier
  // queues and ready counters cleared.
  void ResetSession();
  void ResetAll();
  // Both sides' selection blocks back to their start values.
  void ResetPeerInfo();
  // Input-ended and disconnect-sent flags cleared, then CloseConnection.
  void StopNetKeyExchange();

  // ---- TCP: host ----
  // A listening socket on `port` (0: the system chooses) through the factory; own side 0.
  // 0, kPeerSocketCreateFailed, kPeerBindFailed.
  int OpenListenSocket(uint16_t port);
  // 0 or kPeerListenFailed.
  int Listen();
  void CloseListenSocket();
  uint16_t ListenPort() const;
  // 1 once a client was accepted in this attempt; the next ones are answered busy (15) and
  // closed. ClearAccepted lets the next client in.
  bool Accepted() const { return accepted_; }
  void ClearAccepted() { accepted_ = false; }

  // ---- TCP: client ----
  // Closes any connection, opens a TCP socket; own side 1. 0 or kPeerSocketCreateFailed.
  int OpenClientSocket();
  // Resolves `address` (its failure code returned), keeps it as the peer's address, starts the
  // non-blocking connect: 0 connected, kPeerConnectPending, kPeerConnectFailed.
  int ConnectToHost(std::string_view address, uint16_t port);

  // ---- TCP: every frame ----
  // Accept, connect completion, reading, the peer's close, and the complete messages read. At
  // most one message that sets the last code is acted on per call, so the sequence sees each
  // such code; the rest wait in the receive buffer for the next call.
  void Poll();
  // The keep-alive of every frame: 0, or kPeerKeepAliveLost once eight seconds passed without a
  // message from the peer (the link is then closed).
  int KeepAlive();
  // Resets and starts the keep-alive (the connection is up).
  void StartKeepAlive();

  // ---- TCP: sends (0 or kSendFailed; nothing is sent without a connection) ----
  // Codes 1 to 31 by their kind: 16 the stored match rules, 17 the own UDP port, 27 counted;
  // codes with their own senders (2, 4, 6 to 10, 25, 28 to 30) send nothing.
  int SendCode(int32_t code);
  int SendVersion(int32_t version);
  int SendCodeValue(int32_t code, int32_t value);
  int SendHello();
  // Stores the result and sends code 25 with it and the ten samples.
  int SendPingResult(int32_t sum, int32_t half, int32_t margin, int32_t level);
  // Code 28 with the own side, the step queued as the own step all the same. 0 or kSendFailed.
  int SendStartBarrierStep(int32_t step);
  // The terminator and code 31 (see the close handlers): 0 when sent, else the terminator's
  // error; a failed code 31 returns 0 with the gate left at 0.
  int SendDisconnect();

  // ---- What the sequence reads and sets ----
  int32_t ConnectionWord() const { return connection_.load(std::memory_order_acquire); }
  int32_t ConnectError() const { return connectError_; }
  void SetConnectError(int32_t e) { connectError_ = e; }
  // The last TCP code received, or the hello verdict (6, 8, 9, 10).
  int32_t LastCode() const { return lastCode_; }
  void ClearLastCode() { lastCode_ = 0; }
  int32_t ReceivedVersion() const { return receivedVersion_; }
  int32_t OwnSide() const { return ownSide_; }
  // The hello's mode word (1: started through the matching server) and match id.
  void SetHelloIdentity(int32_t modeWord, int32_t matchId);
  CMatchingMatiukeVSData& OwnVSData() { return vsData_[0]; }
  const CMatchingMatiukeVSData& PeerVSData() const { return vsData_[1]; }
  void SetOwnRecord(const HelloRecord& record) { records_[0] = record; }
  const HelloRecord& PeerRecord() const { return records_[1]; }
  const HelloTexts& PeerTexts() const { return texts_[1]; }
  // The rules block code 16 carries (set by the host, stored from the host by the client).
  void SetMatchRules(const MatchRulesMessage& rules) { rules_ = rules; }
  const MatchRulesMessage& MatchRules() const { return rules_; }
  const PingResultMessage& PingResult() const { return pingResult_; }
  int32_t ReadyCountSent() const { return readySent_; }
  int32_t ReadyCountReceived() const { return readyReceived_; }
  int32_t BarrierGate() const { return gate_; }
  void SetBarrierGate(int32_t gate) { gate_ = gate; }
  // The start barrier's queues (the barrier step machine runs over them).
  StartBarrierQueues& BarrierQueues() { return barrier_; }
  void ClearBarrierQueues() { barrier_.Clear(); }
  // 1 when the lost-peer flag is 1 or the peer ended (then the flag becomes 1); 0 after this
  // side sent the disconnect.
  int IsPeerLost();
  int32_t LostPeerFlag() const { return lostPeer_.load(std::memory_order_acquire); }
  bool DisconnectSent() const { return disconnectSent_; }
  // Protocol errors seen on the TCP stream (each ended the link).
  uint64_t ProtocolErrors() const { return protocolErrors_; }
  ControlProtocolError LastProtocolError() const { return lastProtocolError_; }
  // Bytes read from the connections so far.
  uint64_t BytesRead() const { return bytesRead_; }
  // Bytes read from the connection and not yet taken as messages.
  size_t ReceivedPending() const { return received_.Pending(); }
  // Called with each control message's code as it is acted on (tests record through it).
  using CodeObserver = void (*)(void* context, int32_t code);
  void SetCodeObserver(CodeObserver observer, void* context) {
    codeObserver_ = observer;
    codeObserverContext_ = context;
  }
  // Clients answered busy (15) and closed.
  uint64_t BusyAnswers() const { return busyAnswers_; }

  // ---- UDP key-data channel ----
  // Closes the UDP socket, resets the rings, key lists, samples and ping list, opens the socket
  // on `ownPort` (0: the system chooses) and its receive thread. `peerPort` is the peer's UDP
  // port (0 while unknown: the host learns it from code 17). The reachability tests are running
  // from here until code 24 is sent or received. 0, the socket's error, or kSocketBindFailed.
  int OpenKeyDataChannel(uint16_t peerPort, uint16_t ownPort);
  // The channel as OpenKeyDataChannel leaves it (the rings, key lists, samples and ping list
  // reset, `peerPort` the peer's port, the reachability tests running) on the socket and receive
  // thread it already has.
  void ResetKeyDataChannel(uint16_t peerPort);
  uint16_t OwnUDPPort() const;
  uint16_t PeerUDPPort();
  // Ends the reachability tests: from now on only the peer's address and port are taken.
  void EndReachabilityTests();
  // A datagram of `type` with `payload` to the peer: 0 or kSendFailed.
  int SendDatagram(int32_t type, std::span<const uint8_t> payload);
  // The next key-data frame (type 0), kept for resends. Nothing in a battle produces key records
  // yet; tests call this directly. 0 or kSendFailed (also for more than 41 records).
  int SendKeyDataFrame(int32_t kind, std::span<const KeyRecord> records);
  // The delay fill: `level` records {a0, a1, b0, b1, 0, 0} in one frame when the level is not 0.
  int SendInitialKeyData(const int32_t (&a)[2], const int32_t (&b)[2]);
  int SendInputTerminator();
  // Every frame of a direct session: the resend request when its wait ran out.
  void RequestMissingFrame();
  // Every frame of a direct session: the ping list's second, and a ping with index 0.
  void PingPulse();
  int SendProbe();
  int SendPing(int32_t index);
  // 6 until a ping result: the host's own result once sent, the host's code 25 on the client
  // when its level and margin are ones the table can give.
  int32_t DelayLevel() const { return delayLevel_; }
  void SetDelayLevel(int32_t level) { delayLevel_ = level; }
  bool InputEnded() const { return inputEnded_.load(std::memory_order_acquire); }
  // Probes (type 4) received since the last ResetProbes.
  int32_t ProbeCount() const { return probes_.load(std::memory_order_acquire); }
  void ResetProbes() { probes_.store(0, std::memory_order_release); }
  PingSamples Samples();
  void ResetSamples();
  NetPingList PingList();
  std::vector<KeyRecord> OwnKeys();
  std::vector<KeyRecord> PeerKeys();
  // Close handlers around a direct battle: 1 at once unless the gate is 1; else 1 only when both
  // barrier heads are 1 (or 4), removing them and setting the gate to 2.
  int AreBothSidesAtStep1();
  int AreBothSidesAtStep4();
  uint64_t DatagramsDropped(PeerDatagramDrop reason) const {
    return udpDropped_[reason].load(std::memory_order_acquire);
  }
  // Datagram types seen from the peer (after the source check and decoding).
  uint64_t DatagramsOfType(int32_t type) const;
  // Datagrams sent to the peer's UDP port `port` (host order); what a test waits on before it
  // moves its clock.
  uint64_t DatagramsSentTo(uint16_t port) const {
    return sentPort_.load(std::memory_order_acquire) == port ? sentToPort_.load(std::memory_order_acquire)
                                                             : 0;
  }

  // The step machines' sends, over this object.
  UdpTestIo TestIo();

  // Applies one datagram from `from` as the receive thread does (tests and fuzzing).
  void HandleDatagram(std::span<const uint8_t> bytes, const sockaddr_in& from);

 private:
  friend class CUDPSocket2Ex;
  static long SendSocket(void* context, const uint8_t* data, size_t size);
  void OnSocketAccept();
  bool RejectConnection();
  void CompleteConnect();
  void OnSocketClose(int error);
  void RefuseStream(ControlProtocolError error);
  bool ActOn(const ControlMessage& m);
  void AnswerKeepAlive(int32_t value);
  void OnPeerEnd();
  void ReadConnected();
  void ProcessReceived();
  int SendBytes(std::span<const uint8_t> bytes);
  void CloseConnectedSocket();
  void RecordLossTime();
  void MarkPeerLost(int32_t cause);
  // Rings, filter, pings, samples, key lists, ping list, probes and input-ended flag reset.
  void ResetKeyDataState(int32_t ownSide, uint32_t peerAddress, uint16_t peerPort);
  // UDP, with udpMutex_ held.
  int SendToPeerLocked(std::span<const uint8_t> bytes);
  void OnKeyFrameLocked(const KeyDatagram& d);

  DirectNetClock& clock_;
  SocketFactory& sockets_;
  lib::CLockLog log_;

  // TCP (logic thread).
  int listenFd_ = -1;
  int connFd_ = -1;
  bool connFdFromFactory_ = false;
  bool connecting_ = false;
  bool peerClosedPending_ = false;
  bool streamRefused_ = false;
  uint64_t busyAnswers_ = 0;
  uint64_t bytesRead_ = 0;
  CodeObserver codeObserver_ = nullptr;
  void* codeObserverContext_ = nullptr;
  int peerCloseError_ = 0;
  bool accepted_ = false;
  ControlReceiveBuffer received_;
  ControlSendBuffer sendBuffer_;
  std::atomic<int32_t> connection_{kConnectionNone};
  int32_t connectError_ = 0;
  int32_t lastCode_ = 0;
  int32_t receivedVersion_ = 0;
  int32_t ownSide_ = -1;
  int32_t helloMode_ = 0;
  int32_t helloMatchId_ = 0;
  bool disconnectSent_ = false;
  std::array<CMatchingMatiukeVSData, 2> vsData_{};
  std::array<HelloTexts, 2> texts_{};
  std::array<HelloRecord, 2> records_{};
  MatchRulesMessage rules_;
  PingResultMessage pingResult_;
  int32_t readySent_ = 0;
  int32_t readyReceived_ = 0;
  int32_t gate_ = kGateIdle;
  StartBarrierQueues barrier_;
  NetReachabilityCheck reachability_;
  NetKeepAlive keepAlive_;
  uint64_t protocolErrors_ = 0;
  ControlProtocolError lastProtocolError_ = ControlProtocolError::kNone;
  uint32_t peerAddress_ = 0;  // network order
  // Written by both threads.
  std::atomic<int32_t> missCount_{0};
  std::atomic<int32_t> lostPeer_{0};
  std::atomic<uint64_t> lossTimeNs_{0};  // 0: not recorded yet

  // UDP.
  CUDPSocket2Ex udp_{this};
  std::mutex udpMutex_;  // everything down to keyMutex_
  int32_t udpOwnSide_ = -1;
  uint32_t udpPeerAddress_ = 0;  // network order
  KeyDataSender sender_;
  KeyDataReceiver receiver_;
  KeyDataSourceFilter filter_;
  PingTracker pings_;
  PingSamples samples_;
  std::mutex keyMutex_;  // the key lists; taken after udpMutex_ when both are held
  KeyList ownKeys_;
  KeyList peerKeys_;
  std::mutex pingListMutex_;
  NetPingList pingList_;
  std::atomic<int32_t> probes_{0};
  std::atomic<bool> inputEnded_{false};
  int32_t delayLevel_ = 6;
  std::array<std::atomic<uint64_t>, kPeerDropReasonCount> udpDropped_{};
  std::array<std::atomic<uint64_t>, 7> udpTypes_{};
  // Datagrams sent since the peer's port last changed, and that port (host order).
  std::atomic<uint16_t> sentPort_{0};
  std::atomic<uint64_t> sentToPort_{0};
};

}  // namespace net
