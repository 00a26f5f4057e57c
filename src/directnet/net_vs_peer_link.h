// What the connection sequence asks of the peer object. The sequence runs on the logic thread and
// goes through this interface only, so that the game's peer object and a scripted peer in the
// sequence's unit tests drive the same code.
#pragma once

#include <cstdint>

#include "directnet/net_control_codec.h"
#include "directnet/net_ping.h"
#include "directnet/net_udp_tests.h"

namespace net {

// Connection word values.
enum : int32_t {
  kLinkNone = -1,
  kLinkUp = 0,
  kLinkPeerEnded = 1,
  kLinkBusy = 2,
  kLinkFatalCode = 3,
};
constexpr int kLinkConnectPending = -65522;

class NetVSPeerLink {
 public:
  virtual ~NetVSPeerLink() = default;

  // ---- every frame ----
  // The socket work of a frame (accept, connect completion, reads, the peer's close).
  virtual void Poll() = 0;
  // The TCP keep-alive; -65520 when it ended the link, else 0.
  virtual int KeepAlive() = 0;
  virtual void RequestMissingFrame() = 0;
  virtual void PingPulse() = 0;

  // ---- words the sequence reads ----
  virtual int32_t ConnectionWord() const = 0;
  virtual int32_t LastCode() const = 0;
  virtual int32_t ReceivedVersion() const = 0;
  virtual int32_t ConnectError() const = 0;
  virtual bool ProbeSeen() const = 0;
  virtual PingSamples Samples() const = 0;
  virtual PingResultMessage ReceivedPingResult() const = 0;
  virtual MatchRulesMessage MatchRules() const = 0;
  virtual StartBarrierQueues& BarrierQueues() = 0;
  virtual int IsPeerLost() = 0;
  virtual int32_t LostPeerFlag() const = 0;

  // ---- set-up ----
  // The drawn stage into both stage words of the own block; the hello's mode word and match id.
  virtual void SetStage(int32_t stage) = 0;
  virtual void SetHelloIdentity(int32_t modeWord, int32_t matchId) = 0;
  virtual void SetOwnRecord(int32_t wins, int32_t losses, int32_t fourth) = 0;

  // ---- sockets ----
  virtual int OpenListenSocket(uint16_t port) = 0;  // 0 or a negative code
  virtual int Listen() = 0;
  virtual void CloseListenSocket() = 0;
  virtual int OpenClientSocket() = 0;
  // 0 connected, -65522 pending, another negative code: failed.
  virtual int ConnectToHost(const char* address, uint16_t port) = 0;
  virtual void StartKeepAlive() = 0;
  virtual int OpenKeyDataChannel(uint16_t peerPort, uint16_t ownPort) = 0;
  virtual int CloseConnection() = 0;
  virtual void ResetSession() = 0;
  virtual void ClearAccepted() = 0;
  // Shutdown, full reset (a client after a busy answer).
  virtual void Open() = 0;

  // ---- sends: 0 or a negative code ----
  virtual int SendHello() = 0;
  virtual int SendCode(int32_t code) = 0;
  virtual int SendVersion(int32_t version) = 0;
  virtual int SendMatchRules(const MatchRulesMessage& rules) = 0;
  virtual int SendUdpPort() = 0;  // code 17 with the own UDP port
  // The step machines' sends (UDP probe and pings, codes, the ping result, barrier steps).
  virtual UdpTestIo TestIo() = 0;

  // ---- the UDP tests ----
  virtual void ResetProbes() = 0;
  virtual void ResetSamples() = 0;
  // After the reachability tests only the peer's address and port are taken.
  virtual void EndReachabilityTests() = 0;
  virtual void SetDelayLevel(int32_t level) = 0;
};

}  // namespace net
