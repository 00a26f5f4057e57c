// Room traffic between the members of a Peers harness: every message type one member may send to
// another, posted the way the game posts (the send queue, resend slots, the loopback), and probe
// handlers in every handler slot that record what arrives.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <span>
#include <tuple>
#include <vector>

#include "net_message_samples.h"
#include "online/net_authority.h"
#include "online/net_ctrl.h"
#include "online/net_dispatch.h"
#include "online/net_messages.h"
#include "online/net_send_queue.h"
#include "online/network_server.h"
#include "online/online_seams.h"
#include "online/online_objects.h"
#include "peers.h"

namespace online_peers {

// One message a member's handler slot received.
struct Arrival {
  int receiver = 0;
  int sender = -1;  // the member index the dispatch resolved
  bool loopback = false;
  uint16_t type = 0;
  int frame = 0;
};

// (sender, receiver, type): the member indices, the receiver equal to the sender for the loopback.
using Route = std::tuple<int, int, uint16_t>;

// Types this layer has no layout for (the unused numbers, the session server's own 55 to 66, and
// beyond): the dispatch hands them on to the session server.
inline constexpr uint16_t kServerTypes[] = {4, 8, 15, 24, 25, 26, 54, 55, 60, 66, 67};

// A session server that records what the dispatch hands on to it.
class ProbeServer : public GAME_CNetworkServer {
 public:
  std::function<void(uint16_t type, const NetAddress& from)> seen;
  void HandleMessage(std::span<const uint8_t> message, const NetAddress& from) override {
    if (seen) seen(NetMsgTypeOf(message), from);
  }
};

// A message of the type: the sample for the layer's types, eight bytes for the others.
inline std::vector<uint8_t> MessageOfType(uint16_t type) {
  return NetMsgLayoutIndex(type) >= 0 ? net_samples::SampleBytes(type) : net_samples::RawMessage(type, 8);
}

class Traffic {
 public:
  explicit Traffic(Peers& peers) : peers_(peers) {}

  // Probe handlers in every slot of every member, and a probe in place of its session server.
  // The room's own keep-alive traffic (statuses, periodic room states) is switched off: only what
  // the test sends travels.
  void probe() {
    OnlineSeams& seams = GetOnlineSeams();
    seams.hostKeepAlive = seams.guestKeepAlive = seams.broadcastRoomState = [] {};
    for (int r = 0; r < peers_.size(); ++r) {
      peers_.enter(r);
      for (uint16_t t : net_samples::LayerTypes()) {
        GetNetCtrl()->dispatcher.SetHandler(t, [this, r, t](const NetMessage&, const NetMsgSender& s) {
          arrivals_.push_back({r, s.member, s.loopback, t, peers_.frameNumber()});
        });
      }
      auto server = std::make_unique<ProbeServer>();
      server->seen = [this, r](uint16_t t, const NetAddress& from) {
        int sender = -1;
        for (int i = 0; i < peers_.size(); ++i)
          if (peers_.id(i) == from.userId) sender = i;
        arrivals_.push_back({r, sender, false, t, peers_.frameNumber()});
      };
      GetOnlineObjects()->networkServer = std::move(server);
    }
    vt::online::SetCurrentContext(nullptr);
  }

  // The host hands every guest one message of each type the session server takes.
  std::vector<Route> serverRoutes() const {
    std::vector<Route> routes;
    for (int j = 1; j < peers_.size(); ++j)
      for (uint16_t t : kServerTypes) routes.emplace_back(0, j, t);
    return routes;
  }

  // Every route the receivers' sender rules accept for the sample messages: what honest members
  // send. The receiver's view decides, as it will when the message arrives.
  std::vector<Route> honestRoutes() {
    std::vector<Route> routes;
    for (int j = 0; j < peers_.size(); ++j) {
      peers_.enter(j);
      const NetSessionView view = ViewOfSession(GetNetCtrl()->session);
      for (int i = 0; i < peers_.size(); ++i) {
        const NetAddress from = i == j ? NetAddress{} : NetAddress{peers_.id(i), kNetChannel, 0};
        const NetMsgSender sender = ResolveNetSender(view, from);
        for (uint16_t t : net_samples::LayerTypes()) {
          const NetMessage m = net_samples::SampleMessage(t);
          if (CheckNetAuthority(view, sender, m) == NetMsgVerdict::kAccepted) routes.emplace_back(i, j, t);
        }
      }
    }
    vt::online::SetCurrentContext(nullptr);
    return routes;
  }

  // Posts a route's sample message from the current context (the sender's).
  void post(const Route& route) {
    const auto [i, j, t] = route;
    const std::vector<uint8_t> bytes = MessageOfType(t);
    const NetAddress to = i == j ? NetAddress{} : NetAddress{peers_.id(j), kNetChannel, 0};
    PostNetMessage(bytes, to);
    auto& s = sent_[route];
    if (s.count++ == 0) s.firstFrame = peers_.frameNumber();
  }

  const std::vector<Arrival>& arrivals() const { return arrivals_; }

  // Every honest route arrived at least once, a frame or more after it was first sent, with the
  // right member; nothing arrived that nobody sent; no route arrived more often than its copies
  // could.
  void expectDelivered(const std::vector<Route>& routes) {
    std::map<Route, int> got;
    for (const Arrival& a : arrivals_) {
      const Route route{a.loopback ? a.receiver : a.sender, a.receiver, a.type};
      const auto sent = sent_.find(route);
      ASSERT_NE(sent, sent_.end()) << "unsent: " << a.sender << " -> " << a.receiver << " type " << a.type;
      EXPECT_EQ(a.loopback, a.sender == a.receiver);
      EXPECT_GT(a.frame, sent->second.firstFrame) << "type " << a.type << " arrived in the frame it was sent";
      ++got[route];
    }
    for (const Route& route : routes) {
      const auto [i, j, t] = route;
      EXPECT_GE(got[route], 1) << i << " -> " << j << " type " << t << " never arrived";
      EXPECT_LE(got[route], 2 * sent_[route].count) << i << " -> " << j << " type " << t;
    }
  }

 private:
  struct Sent {
    int count = 0;
    int firstFrame = 0;
  };
  Peers& peers_;
  std::vector<Arrival> arrivals_;
  std::map<Route, Sent> sent_;
};

}  // namespace online_peers

namespace online_peers {

// A packet as the networker sends one: the u16 length, then the message.
inline std::vector<uint8_t> Packet(std::span<const uint8_t> message) {
  std::vector<uint8_t> p(message.size() + 2);
  p[0] = static_cast<uint8_t>(message.size());
  p[1] = static_cast<uint8_t>(message.size() >> 8);
  std::copy(message.begin(), message.end(), p.begin() + 2);
  return p;
}

// What a hostile peer sends that no receiver may act on: packets with a broken frame, messages
// whose size, count or field range the decoders refuse, and voice messages with a broken length.
// None depends on the sender; the sender rules come on top (see HostileAuthorityMessages).
inline std::vector<std::vector<uint8_t>> MalformedPackets() {
  using net_samples::RawMessage;
  using net_samples::SampleBytes;
  std::vector<std::vector<uint8_t>> out;
  // Framing: too short for a prefix and a header; a prefix that is not the length - 2; a header
  // size that is not the prefix; header sizes below a header.
  for (size_t n = 1; n <= 5; ++n) out.push_back(std::vector<uint8_t>(n, 0x04));
  std::vector<uint8_t> bad = Packet(SampleBytes(kNetMsgPeerStatus));
  ++bad[0];
  out.push_back(bad);
  bad = Packet(SampleBytes(kNetMsgPeerStatus));
  --bad[2];
  out.push_back(bad);
  for (uint8_t s = 0; s < 4; ++s) out.push_back(Packet(std::vector<uint8_t>{s, 0, kNetMsgPeerStatus, 0}));
  // Sizes and counts.
  out.push_back(Packet(RawMessage(kNetMsgPeerStatus, 9)));
  out.push_back(Packet(RawMessage(kNetMsgRoomState, 655)));
  out.push_back(Packet(RawMessage(kNetMsgBattlerAlive, kNetMsgMaxBytes)));
  auto patched = [](uint16_t type, size_t at, std::initializer_list<uint8_t> bytes) {
    std::vector<uint8_t> m = SampleBytes(type);
    size_t i = at;
    for (uint8_t b : bytes) m[i++] = b;
    return Packet(m);
  };
  out.push_back(patched(kNetMsgInputFrames, 10, {2}));       // n says 2 records, 3 follow
  out.push_back(patched(kNetMsgInputFramesPair, 10, {41}));  // n beyond 40
  // Ranges: a side, a player, a member index, a preset, a step, a kind out of range.
  out.push_back(patched(kNetMsgPassSeat, 4, {2}));
  out.push_back(patched(kNetMsgSelectCursor, 4, {255}));
  out.push_back(patched(kNetMsgInputFrames, 9, {2}));
  out.push_back(patched(kNetMsgInputRequest, 8, {0xFF, 0xFF}));
  out.push_back(patched(kNetMsgSpectatorBattlerInfo, 44, {6}));
  out.push_back(patched(kNetMsgRoomMessage, 4, {13}));
  out.push_back(patched(kNetMsgRoomMessage, 4, {254}));
  out.push_back(patched(kNetMsgSetupStep, 4, {5, 0}));
  out.push_back(patched(kNetMsgSetupAck, 4, {0xFF, 0xFF}));
  out.push_back(patched(kNetMsgInputFramesPair, 9, {3}));
  // Voice whose length field does not match its size, or is beyond the largest.
  std::vector<uint8_t> voice = RawMessage(kNetMsgVoice, 8 + 16);
  voice[4] = 17;
  out.push_back(Packet(voice));
  voice = RawMessage(kNetMsgVoice, 8 + 1025);
  voice[4] = 0x01;
  voice[5] = 0x04;
  out.push_back(Packet(voice));
  return out;
}

// The sample messages of every type the receiver's sender rules refuse from `sender` (a member
// index, or -1 for a stranger at `strangerId`).
inline std::vector<std::vector<uint8_t>> HostileAuthorityMessages(Peers& peers, int sender, int receiver,
                                                                  vt::online::UserId strangerId = 0) {
  std::vector<std::vector<uint8_t>> out;
  peers.enter(receiver);
  const NetSessionView view = ViewOfSession(GetNetCtrl()->session);
  const NetAddress from{sender >= 0 ? peers.id(sender) : strangerId, kNetChannel, 0};
  const NetMsgSender s = ResolveNetSender(view, from);
  for (uint16_t t : net_samples::LayerTypes()) {
    if (CheckNetAuthority(view, s, net_samples::SampleMessage(t)) != NetMsgVerdict::kAccepted)
      out.push_back(Packet(net_samples::SampleBytes(t)));
  }
  vt::online::SetCurrentContext(nullptr);
  return out;
}

// A remote's packets are held until its session is accepted (the transport accepts every
// request when the frame's callbacks run): a one-byte packet from each of `senders` to every
// member opens the sessions before a test sends what it means.
inline void OpenSessions(Peers& peers, std::initializer_list<Platform*> senders) {
  const std::vector<uint8_t> opener(1, 0);
  for (Platform* from : senders)
    for (int j = 0; j < peers.size(); ++j)
      if (&peers.platform(j) != from) from->peers().send(peers.id(j), opener, 0);
  for (int f = 0; f < 5; ++f) peers.frame();
}

inline void AddSix(Peers& peers) {
  for (const char* name : {"Host", "Rival", "Watch2", "Watch3", "Watch4", "Watch5"})
    peers.add({.name = name, .country = ""});
  peers.seatRoom();
  // Watch4 joined during the last battle: the input exchange's tag goes only to such a member.
  for (int self = 0; self < peers.size(); ++self) {
    peers.enter(self);
    GetNetCtrl()->session.peers[4].status.flags |= kNetPeerLateWatcher;
  }
  vt::online::SetCurrentContext(nullptr);
}

// Ten rounds of every honest route, 50 frames apart, over 600 frames; `extra` runs in every
// member's scene of every frame.
inline std::vector<Route> RunHonestRounds(Peers& peers, Traffic& traffic,
                                          const std::function<void(int frame, int member)>& extra = {}) {
  traffic.probe();
  std::vector<Route> routes = traffic.honestRoutes();
  for (const Route& r : traffic.serverRoutes()) routes.push_back(r);
  for (int f = 0; f < 600; ++f) {
    peers.frame([&](int member) {
      if (f >= 50 && f % 50 == 0)
        for (const Route& r : routes)
          if (std::get<0>(r) == member) traffic.post(r);
      if (extra) extra(f, member);
    });
  }
  return routes;
}

// What a hostile member and a stranger send every other member: all malformed packets and every
// sample message the receiver's sender rules refuse from them, sent as themselves.
class HostileSenders {
 public:
  HostileSenders(Peers& peers, int member, Platform& stranger)
      : peers_(peers), member_(member), stranger_(stranger), malformed_(MalformedPackets()) {
    const vt::online::UserId strangerId = stranger.identity().selfId();
    fromMember_.resize(static_cast<size_t>(peers.size()));
    fromStranger_.resize(static_cast<size_t>(peers.size()));
    for (int j = 0; j < peers.size(); ++j) {
      if (j == member) continue;
      fromMember_[j] = HostileAuthorityMessages(peers, member, j);
      fromStranger_[j] = HostileAuthorityMessages(peers, -1, j, strangerId);
    }
  }
  void sendFromMember(int receiver) { send(peers_.platform(member_), receiver, fromMember_[receiver]); }
  void sendFromStranger(int receiver) { send(stranger_, receiver, fromStranger_[receiver]); }
  const std::vector<std::vector<uint8_t>>& refusedFromMember(int receiver) const {
    return fromMember_[receiver];
  }
  const std::vector<std::vector<uint8_t>>& refusedFromStranger(int receiver) const {
    return fromStranger_[receiver];
  }

 private:
  void send(Platform& from, int receiver, const std::vector<std::vector<uint8_t>>& refused) {
    for (const auto& p : malformed_) from.peers().send(peers_.id(receiver), p, 0);
    for (const auto& p : refused) from.peers().send(peers_.id(receiver), p, 0);
  }
  Peers& peers_;
  int member_;
  Platform& stranger_;
  std::vector<std::vector<uint8_t>> malformed_;
  std::vector<std::vector<std::vector<uint8_t>>> fromMember_, fromStranger_;
};

}  // namespace online_peers
