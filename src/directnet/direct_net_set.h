// One set of direct-netplay objects: the matching client, the peer object and the connection
// manager over one clock, socket factory, settings, stage picker, rules and mode words. The game
// keeps one default set (the steady clock, sockets bound to any address, the process-wide
// settings and words); tests build as many sets as they need through the same constructor.
#pragma once

#include <cstdint>
#include <memory>

#include "directnet/matching_client.h"
#include "directnet/net_peer.h"
#include "directnet/net_vs_sequence.h"

namespace net {

// The peer object as the connection sequence sees it.
class PeerObjectLink final : public NetVSPeerLink {
 public:
  explicit PeerObjectLink(CWSServerClient& peer) : p_(peer) {}

  void Poll() override { p_.Poll(); }
  int KeepAlive() override { return p_.KeepAlive(); }
  void RequestMissingFrame() override { p_.RequestMissingFrame(); }
  void PingPulse() override { p_.PingPulse(); }
  int32_t ConnectionWord() const override { return p_.ConnectionWord(); }
  int32_t LastCode() const override { return p_.LastCode(); }
  int32_t ReceivedVersion() const override { return p_.ReceivedVersion(); }
  int32_t ConnectError() const override { return p_.ConnectError(); }
  bool ProbeSeen() const override { return p_.ProbeCount() > 0; }
  PingSamples Samples() const override { return p_.Samples(); }
  PingResultMessage ReceivedPingResult() const override { return p_.PingResult(); }
  MatchRulesMessage MatchRules() const override { return p_.MatchRules(); }
  StartBarrierQueues& BarrierQueues() override { return p_.BarrierQueues(); }
  int IsPeerLost() override { return p_.IsPeerLost(); }
  int32_t LostPeerFlag() const override { return p_.LostPeerFlag(); }
  void SetStage(int32_t stage) override {
    p_.OwnVSData().stage = stage;
    p_.OwnVSData().stageCopy = stage;
  }
  void SetHelloIdentity(int32_t modeWord, int32_t matchId) override { p_.SetHelloIdentity(modeWord, matchId); }
  void SetOwnRecord(int32_t wins, int32_t losses, int32_t fourth) override {
    p_.SetOwnRecord(HelloRecord{wins, losses, fourth});
  }
  int OpenListenSocket(uint16_t port) override { return p_.OpenListenSocket(port); }
  int Listen() override { return p_.Listen(); }
  void CloseListenSocket() override { p_.CloseListenSocket(); }
  int OpenClientSocket() override { return p_.OpenClientSocket(); }
  int ConnectToHost(const char* address, uint16_t port) override { return p_.ConnectToHost(address, port); }
  void StartKeepAlive() override { p_.StartKeepAlive(); }
  int OpenKeyDataChannel(uint16_t peerPort, uint16_t ownPort) override {
    return p_.OpenKeyDataChannel(peerPort, ownPort);
  }
  int CloseConnection() override { return p_.CloseConnection(); }
  void ResetSession() override { p_.ResetSession(); }
  void ClearAccepted() override { p_.ClearAccepted(); }
  void Open() override { p_.Open(); }
  int SendHello() override { return p_.SendHello(); }
  int SendCode(int32_t code) override { return p_.SendCode(code); }
  int SendVersion(int32_t version) override { return p_.SendVersion(version); }
  int SendMatchRules(const MatchRulesMessage& rules) override {
    p_.SetMatchRules(rules);
    return p_.SendCode(kCodeMatchRules);
  }
  int SendUdpPort() override { return p_.SendCode(kCodeUdpPort); }
  UdpTestIo TestIo() override { return p_.TestIo(); }
  void ResetProbes() override { p_.ResetProbes(); }
  void ResetSamples() override { p_.ResetSamples(); }
  void EndReachabilityTests() override { p_.EndReachabilityTests(); }
  void SetDelayLevel(int32_t level) override { p_.SetDelayLevel(level); }

 private:
  CWSServerClient& p_;
};

// What a set is given.
struct DirectNetSetConfig {
  DirectNetClock* clock = nullptr;
  SocketFactory* sockets = nullptr;
  const NetConnectSettings* settings = nullptr;
  std::function<int32_t()> pickStage;
  std::function<netmatch::NetVSMatchRules()> rules;
  std::function<void(int)> requestSound;
  netmatch::NetVSModeWords words;
};

class DirectNetSet {
 public:
  explicit DirectNetSet(const DirectNetSetConfig& config);
  ~DirectNetSet();
  DirectNetSet(const DirectNetSet&) = delete;
  DirectNetSet& operator=(const DirectNetSet&) = delete;

  netmatch::CAppMatchingClient& Matching() { return matching_; }
  CWSServerClient& Peer() { return peer_; }
  netmatch::CNetVSMatiukeManage& Manage() { return manage_; }
  const DirectNetSetConfig& Config() const { return config_; }

  // Both shutdowns: the matching client's (log-out once, socket closed) and the peer object's.
  void Shutdown();

 private:
  DirectNetSetConfig config_;
  netmatch::CAppMatchingClient matching_;
  CWSServerClient peer_;
  PeerObjectLink link_;
  netmatch::CNetVSMatiukeManage manage_;
};

// The game's connection-failed flag (set by the manager on a failure, cleared by the scenes).
extern int32_t g_DirectNetConnectionFailed;

// The game's set: the steady clock, sockets bound to any address, the process-wide settings and
// words, the versus stage list and the saved rules. Made on first use; no menu starts matching,
// so it never opens a socket.
DirectNetSet& DefaultDirectNetSet();
DirectNetSetConfig DefaultDirectNetSetConfig();

}  // namespace net
