// Six members of a room, each an online context built by the game's start-up over a user of a
// simulated world with 50 ms latency, 10% loss, duplicates and reordering: every type a member
// may send reaches its addressee's handler slot a frame or more later with the right member
// index; messages to oneself come back through the loopback; resend slots repeat every 10
// frames until disarmed; what a hostile member or a stranger sends is dropped and counted while
// everyone else's traffic arrives; the same seed gives the same dispatch in every context.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "online/networker.h"
#include "peers.h"
#include "peers_traffic.h"
#include "platform/online/world.h"

namespace peers_room_test {

using namespace online_peers;
using vt::online::Platform;
using vt::online::sim::SimPlatform;
using vt::online::test::SimBackend;

constexpr uint64_t kSeed = 20261212;
constexpr int kHostile = 5;  // the seatless member that turns hostile
// FNV-1a of the six dispatch logs of the honest rounds with kSeed (the types held by a step
// condition of their row no longer travel in a room at no step; Watch4 is a late watcher; the
// Kick travels in its drop's form, with its reason).
constexpr uint64_t kRecordedDispatchDigest = 7799786503820676093ull;

vt::lobby::LinkParams Lossy() { return {.latencyMs = 50, .jitterMs = 10, .loss = 0.10, .duplicate = 0.02}; }

// The same link between every pair of users.
void LinkAll(SimBackend& world, const std::vector<Platform*>& users, const vt::lobby::LinkParams& link) {
  for (auto* a : users)
    for (auto* b : users)
      if (a != b) world.sim().link(static_cast<SimPlatform&>(*a), static_cast<SimPlatform&>(*b)).set(link);
}

std::vector<Platform*> Users(Peers& peers, Platform* stranger = nullptr) {
  std::vector<Platform*> users;
  for (int i = 0; i < peers.size(); ++i) users.push_back(&peers.platform(i));
  if (stranger != nullptr) users.push_back(stranger);
  return users;
}

// Six members seated as the room fixture says, on a simulated world.
class PeersRoom : public ::testing::Test {
 protected:
  void SetUp() override { AddSix(peers); }
  SimBackend world{{.seed = kSeed, .controlLatencyFrames = 2}};
  Peers peers{world};
  Traffic traffic{peers};
};

TEST_F(PeersRoom, EveryTypeReachesItsSlotOnALossyWorld) {
  SCOPED_TRACE(testing::Message() << "seed " << kSeed);
  LinkAll(world, Users(peers), Lossy());
  const std::vector<Route> routes = RunHonestRounds(peers, traffic);
  // Every type 1 to 53 was sent by somebody (to a handler slot or on to the session server), and
  // some to oneself.
  std::set<uint16_t> covered;
  int loopbacks = 0;
  for (const auto& [i, j, t] : routes) {
    covered.insert(t);
    loopbacks += i == j;
  }
  // Types whose row adds a condition on the room's steps cannot pass in a room standing at no
  // step; their own tests run them at their steps. Watch4 joined during a battle, so the late
  // watchers' types pass.
  for (uint16_t t = 1; t <= kNetMsgLastType; ++t) {
    const NetStateRule rule = NetAuthorityRowOf(t).state;
    // Nobody there took a select setup, so no room state can be stale.
    const bool passes = rule == NetStateRule::kAny || rule == NetStateRule::kLocalLateWatcher ||
                        rule == NetStateRule::kSenderLateWatcher || rule == NetStateRule::kRoomStateNotStale;
    EXPECT_EQ(covered.count(t), passes ? 1u : 0u) << t;
  }
  EXPECT_GT(loopbacks, 0);
  traffic.expectDelivered(routes);
}

TEST_F(PeersRoom, AHostileMemberAndAStrangerAreDroppedAndCountedWhileTheRoomTalksOn) {
  SCOPED_TRACE(testing::Message() << "seed " << kSeed);
  Platform& stranger = world.addUser({.name = "Stranger", .country = ""});
  LinkAll(world, Users(peers, &stranger), Lossy());
  HostileSenders hostile(peers, kHostile, stranger);
  for (int j = 0; j < peers.size(); ++j) {
    if (j == kHostile) continue;
    EXPECT_FALSE(hostile.refusedFromMember(j).empty());
    // A stranger may send nothing.
    EXPECT_EQ(hostile.refusedFromStranger(j).size(), net_samples::LayerTypes().size());
  }
  const std::vector<Route> routes = RunHonestRounds(peers, traffic, [&](int f, int member) {
    if (f % 50 != 25) return;
    for (int j = 0; j < peers.size(); ++j) {
      if (j == kHostile) continue;
      if (member == kHostile) hostile.sendFromMember(j);
      if (member == 0) hostile.sendFromStranger(j);
    }
    stranger.runCallbacks();
  });
  // Honest traffic arrived; nothing hostile reached a slot (an arrival nobody sent fails here).
  traffic.expectDelivered(routes);
  for (int j = 0; j < peers.size(); ++j) {
    if (j == kHostile) continue;
    SCOPED_TRACE(testing::Message() << "receiver " << j);
    peers.enter(j);
    const QZSTEAM_CNetworker& n = *GetContextNetworker();
    for (NetReceiveLoss why : {NetReceiveLoss::kShort, NetReceiveLoss::kBadPrefix,
                               NetReceiveLoss::kBadHeaderSize, NetReceiveLoss::kBadVoice})
      EXPECT_GT(n.Losses(why), 0u) << static_cast<int>(why);
    const NetDispatchCounters& c = GetNetCtrl()->dispatcher.counters();
    for (NetMsgVerdict v : {NetMsgVerdict::kBadSize, NetMsgVerdict::kBadCount, NetMsgVerdict::kBadSide,
                            NetMsgVerdict::kBadPlayer, NetMsgVerdict::kBadIndex, NetMsgVerdict::kBadPreset,
                            NetMsgVerdict::kBadStep, NetMsgVerdict::kBadKind, NetMsgVerdict::kWrongSender})
      EXPECT_GT(c[v], 0u) << NetMsgVerdictName(v);
  }
  vt::online::SetCurrentContext(nullptr);
}

// After the room went quiet: what the hostile member and the stranger send changes nothing in
// any receiver's room and counts as no sign of life, but for the hostile member's own messages
// that only come out of step with the room: a member's link that carries them is alive.
TEST_F(PeersRoom, HostileTrafficChangesNoStateAndResetsNoSilence) {
  Platform& stranger = world.addUser({.name = "Stranger", .country = ""});
  traffic.probe();
  auto snapshot = [&](int j) {
    peers.enter(j);
    NetSession& s = GetNetCtrl()->session;
    std::string bytes(reinterpret_cast<const char*>(&s.word), sizeof s.word);
    bytes.append(reinterpret_cast<const char*>(&s.room), sizeof s.room);
    bytes += std::to_string(s.phase);
    for (NetPeer& p : s.peers) {
      bytes.append(reinterpret_cast<const char*>(&p.pub), sizeof p.pub);
      bytes.append(reinterpret_cast<const char*>(&p.status), sizeof p.status);
      const bool hostileLink = p.pub.userId == peers.id(kHostile) && p.IsConnected();
      bytes +=
          (hostileLink ? std::string("-") : std::to_string(p.silenceFrames)) + "," + std::to_string(p.state);
    }
    return bytes;
  };
  std::vector<std::string> before(peers.size());
  for (int j = 0; j < peers.size(); ++j) {
    peers.enter(j);
    for (NetPeer& p : GetNetCtrl()->session.peers) p.silenceFrames = 77;
    before[j] = snapshot(j);
  }
  HostileSenders hostile(peers, kHostile, stranger);
  OpenSessions(peers, {&peers.platform(kHostile), &stranger});
  for (int f = 0; f < 30; ++f) {
    peers.frame([&](int member) {
      if (f != 0) return;
      for (int j = 0; j < peers.size(); ++j) {
        if (j == kHostile) continue;
        if (member == kHostile) hostile.sendFromMember(j);
        if (member == 0) hostile.sendFromStranger(j);
      }
    });
    stranger.runCallbacks();
  }
  for (int j = 0; j < peers.size(); ++j) {
    if (j == kHostile) continue;
    EXPECT_EQ(snapshot(j), before[j]) << "receiver " << j;
    EXPECT_GT(GetNetCtrl()->dispatcher.counters()[NetMsgVerdict::kWrongSender], 0u);
  }
  EXPECT_TRUE(traffic.arrivals().empty());
  vt::online::SetCurrentContext(nullptr);
}

// A resend slot armed by a guest toward the host goes out every 10 frames until disarmed.
TEST_F(PeersRoom, AResendSlotRepeatsEveryTenFramesUntilDisarmed) {
  LinkAll(world, Users(peers), {.latencyMs = 50});
  traffic.probe();
  const std::vector<uint8_t> message = net_samples::SampleBytes(kNetMsgRoomMessage);
  OpenSessions(peers, {&peers.platform(2)});
  for (int f = 0; f < 120; ++f) {
    peers.frame([&](int member) {
      if (member != 2) return;
      if (f == 10) SetResendSlot(6, message, {peers.id(0), kNetChannel, 0});
      if (f == 60) DisarmResendSlot(6);
    });
  }
  std::vector<int> frames;
  for (const Arrival& a : traffic.arrivals()) {
    EXPECT_EQ(a.receiver, 0);
    EXPECT_EQ(a.sender, 2);
    EXPECT_EQ(a.type, kNetMsgRoomMessage);
    frames.push_back(a.frame);
  }
  // Sent in frames 10, 20, 30, 40 and 50; each arrives the same number of frames later.
  ASSERT_EQ(frames.size(), 5u);
  for (size_t i = 1; i < frames.size(); ++i) EXPECT_EQ(frames[i] - frames[i - 1], 10);
  EXPECT_GT(frames[0], 10);
}

// A member sending 10,000 packets in one frame: its receiver keeps 32 KiB of them and the
// host's messages of that frame arrive.
TEST_F(PeersRoom, AFloodFromOneMemberLeavesTheHostsMessagesArriving) {
  LinkAll(world, Users(peers), {.latencyMs = 50});
  traffic.probe();
  const std::vector<Route> routes = {{0, 1, kNetMsgRoomState}, {0, 1, kNetMsgBattlerAlive}};
  // Of a size its type never has: what gets past the budget is dropped at the dispatch.
  std::vector<uint8_t> flood = Packet(net_samples::RawMessage(kNetMsgRoomState, kNetMsgMaxBytes));
  OpenSessions(peers, {&peers.platform(kHostile)});
  int refused = 0;
  for (int f = 0; f < 20; ++f) {
    peers.frame([&](int member) {
      if (f != 5) return;
      if (member == 0)
        for (const Route& r : routes) traffic.post(r);
      if (member == kHostile)
        for (int i = 0; i < 10000; ++i)
          refused += !peers.platform(kHostile).peers().send(peers.id(1), flood, 0);
    });
  }
  traffic.expectDelivered(routes);
  peers.enter(1);
  EXPECT_GT(GetContextNetworker()->Losses(NetReceiveLoss::kSenderBudget), 0u);
  vt::online::SetCurrentContext(nullptr);
  EXPECT_GT(refused, 0);  // the platform's own rate limit took its share first
}

// Two runs with one seed dispatch the same messages in the same frames in every context.
TEST(PeersRoomRuns, TheSameSeedGivesTheSameDispatchLog) {
  auto run = [](uint64_t seed) {
    SimBackend world({.seed = seed, .controlLatencyFrames = 2});
    Peers peers(world);
    AddSix(peers);
    LinkAll(world, Users(peers), Lossy());
    std::vector<std::string> logs(peers.size());
    for (int j = 0; j < peers.size(); ++j) {
      peers.enter(j);
      GetNetCtrl()->dispatcher.onDispatched = [&logs, j](uint32_t frame, const NetMsgSender& s, uint16_t type,
                                                         uint16_t size, NetMsgVerdict v) {
        logs[j] += std::to_string(frame) + " " + std::to_string(s.member) + " " + std::to_string(type) + " " +
                   std::to_string(size) + " " + NetMsgVerdictName(v) + "\n";
      };
    }
    Traffic traffic(peers);
    RunHonestRounds(peers, traffic);
    return logs;
  };
  const std::vector<std::string> a = run(kSeed), b = run(kSeed);
  EXPECT_EQ(a, b) << "seed " << kSeed;
  EXPECT_GT(a[0].size(), 1000u);
  // And the same in every build (optimised or not, any compiler): the link model, the draws and
  // the dispatch order are the program's own, never the machine's.
  uint64_t digest = 14695981039346656037ull;
  for (const std::string& log : a)
    for (unsigned char c : log) digest = (digest ^ c) * 1099511628211ull;
  EXPECT_EQ(digest, kRecordedDispatchDigest) << std::hex << digest << " seed " << std::dec << kSeed;
}

}  // namespace peers_room_test
