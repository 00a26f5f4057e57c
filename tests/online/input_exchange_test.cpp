// The input exchange between members of a simulated world: each battle frame runs on both
// battlers' scripted input or not at all, requests keep their cadence, the host relays and feeds
// seatless members, the lead agreement adds lead on both sides together, a late watcher catches
// up, and input messages outside the exchange's window or from the wrong sender change nothing.
#include "online/input_exchange.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "battle_digest.h"
#include "exchange_room.h"
#include "online/net_ctrl.h"
#include "online/net_messages.h"
#include "online/net_send_queue.h"
#include "peers.h"
#include "platform/online/world.h"

namespace input_exchange_test {
namespace {

using battle_digest::BattleDigest;
using online_peers::Peers;
using vt::online::test::SimBackend;

constexpr uint64_t kSeed = 20261212;

// What the battler of `player` presses on frame `frame` (never the sync mark); frame 0 is empty.
NetInputRecord Script(int player, uint32_t frame) {
  if (frame == 0) return {};
  const uint32_t buttons = (frame * 2654435761u ^ (player != 0 ? 0x5A5A0000u : 0x12340000u)) & ~kNetSyncMark;
  return {buttons, frame | static_cast<uint32_t>(player) << 24};
}

bool Same(const NetInputRecord& a, const NetInputRecord& b) {
  return a.buttons == b.buttons && a.extra == b.extra;
}

using Pair = std::array<NetInputRecord, kNetSides>;

// A room of members on a simulated world whose battles step the exchange with the script.
struct Match {
  SimBackend world{{.seed = kSeed, .controlLatencyFrames = 0}};
  Peers peers{world};
  std::vector<bool> running;                      // members whose battle steps the exchange
  std::vector<std::vector<Pair>> ran;             // per member, the pairs its battle ran, by battle frame
  std::vector<std::vector<uint32_t>> leadFrames;  // per member, the battle frames of lead changes

  // Members 0..n-1 in one room (Peers::seatRoom); with the host fighting the battlers reach each
  // other directly. Every member starts exchange 0 from a fresh battle block.
  void Room(int members, bool hostFights) {
    exchange_room::SeatExchangeRoom(peers, members, hostFights);
    running.assign(static_cast<size_t>(members), true);
    ran.assign(static_cast<size_t>(members), {});
    leadFrames.assign(static_cast<size_t>(members), {});
    for (int i = 0; i < members; ++i) {
      peers.enter(i);
      GetNetCtrlSignal()->exchangeLog.observer = [this, i](NetExchangeEvent e, uint32_t frame, uint8_t) {
        if (e == NetExchangeEvent::kLeadChange) leadFrames[static_cast<size_t>(i)].push_back(frame);
      };
    }
    vt::online::SetCurrentContext(nullptr);
  }

  void Frames(int n) {
    for (int f = 0; f < n; ++f)
      peers.frame([this](int member) {
        if (!running[static_cast<size_t>(member)]) return;
        NetCtrl* ctrl = GetNetCtrl();
        const int side = ctrl->session.local->GetSide();
        const NetInputRecord press =
            Script(side < 0 ? 0 : side, ctrl->battle.receivedCount[side < 0 ? 0 : side]);
        Pair out;
        if (StepInputExchange(press.buttons, press.extra, out.data()) != 0)
          ran[static_cast<size_t>(member)].push_back(out);
      });
  }

  NetBattleData& Battle(int member) {
    peers.enter(member);
    return GetNetCtrl()->battle;
  }
  NetExchangeLog& Log(int member) {
    peers.enter(member);
    return GetNetCtrlSignal()->exchangeLog;
  }
  void Cut(int from, int to, bool cut = true) {
    world.sim()
        .link(static_cast<vt::online::sim::SimPlatform&>(peers.platform(from)),
              static_cast<vt::online::sim::SimPlatform&>(peers.platform(to)))
        .set({.partitioned = cut});
  }
  void Latency(double ms) { online_peers::SetEveryLink(world, peers, {.latencyMs = ms}); }

  // Every pair the member's battle ran is the battlers' script for that frame.
  void ExpectScript(int member) {
    const auto& pairs = ran[static_cast<size_t>(member)];
    for (uint32_t k = 0; k < pairs.size(); ++k) {
      for (int p = 0; p < kNetSides; ++p)
        ASSERT_TRUE(Same(pairs[k][p], Script(p, k)))
            << "member " << member << " frame " << k << " player " << p << " seed " << kSeed;
    }
  }
};

class Exchange : public ::testing::Test, public Match {};

template <class Body>
std::vector<uint8_t> Packet(uint16_t type, const Body& body) {
  std::vector<uint8_t> bytes(2 + kNetMsgMaxBytes);
  const size_t n = BuildNetMessage(type, body, std::span<uint8_t>(bytes).subspan(2));
  EXPECT_NE(n, 0u) << type;
  bytes[0] = static_cast<uint8_t>(n);
  bytes[1] = static_cast<uint8_t>(n >> 8);
  bytes.resize(2 + n);
  return bytes;
}

TEST_F(Exchange, AtNextFrameDeliveryEveryMemberRunsTheScriptAndTheBattlersNeverStall) {
  Room(3, true);  // the host fights side 0, member 1 side 1, member 2 watches
  Frames(300);
  for (int m = 0; m < 3; ++m) ExpectScript(m);
  EXPECT_EQ(ran[0].size(), 300u);
  EXPECT_EQ(ran[1].size(), 300u);
  EXPECT_EQ(Log(0).stalls, 0u);
  EXPECT_EQ(Log(1).stalls, 0u);
  // The watcher follows its batches and answers a few frames behind.
  EXPECT_GT(ran[2].size(), 250u);
}

// A member asks for a missing frame every lead frames + 1 frames while it stalls: a battler
// (lead 1) every second frame, a host that does not fight and a watcher (lead 0) every frame, the
// host once per missing player.
TEST(InputExchange, RequestsForAMissingFrameKeepTheirCadence) {
  struct Row {
    const char* name;
    bool hostFights;
    int member;
    std::vector<std::pair<int, int>> cuts;
    uint32_t requestsPerTwoStalls;
  };
  const Row rows[] = {
      {"battler, lead 1", true, 1, {{0, 1}}, 1},
      {"host that does not fight, lead 0", false, 0, {{1, 0}, {2, 0}}, 4},
      {"watcher, lead 0", true, 2, {{0, 2}}, 2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Match t;
    t.Room(3, r.hostFights);
    for (auto [from, to] : r.cuts) t.Cut(from, to);
    t.Frames(41);
    const NetExchangeLog& log = t.Log(r.member);
    ASSERT_GE(log.stalls, 30u);
    EXPECT_EQ(log.requestsSent, (log.stalls * r.requestsPerTwoStalls + 1) / 2);
  }
}

TEST_F(Exchange, AMissingOpponentFrameRecordsNoLocalInputAndRunsNoFrameUntilItArrives) {
  Room(2, true);
  Cut(0, 1);
  Frames(30);
  const NetBattleData& b = Battle(1);
  // Frame 0 ran and frame 1 was recorded; from then on the side-1 battler waits.
  EXPECT_EQ(b.battleFrame, 1u);
  EXPECT_EQ(b.receivedCount[1], 2u);
  EXPECT_EQ(Log(1).stalls, 29u);
  EXPECT_EQ(ran[1].size(), 1u);
  Cut(0, 1, false);
  Frames(60);
  EXPECT_GT(ran[1].size(), 40u);
  ExpectScript(0);
  ExpectScript(1);
}

// One battle frame of a battler whose opponent's input is known, from a prepared state.
struct LeadRow {
  const char* name;
  int side;
  uint32_t battleFrame;
  uint8_t lead, sync, windows, stalledWindows;
  uint16_t stallFrames;
  // After the step:
  int ran;
  uint8_t leadAfter, syncAfter, windowsAfter, stalledWindowsAfter;
};

TEST(InputExchange, TheLeadAgreementJudgesWindowsAndPausesOnceAtMidWindow) {
  const LeadRow rows[] = {
      {"6 stalled frames in a window", 0, 80, 1, 0, 2, 1, 6, 1, 1, 1, 0, 0},
      {"5 stalled frames: one more stalled window", 0, 80, 1, 0, 2, 1, 5, 1, 1, 0, 3, 2},
      {"3 of 6 windows stalled", 0, 240, 1, 0, 5, 3, 0, 1, 1, 1, 0, 0},
      {"2 of 6: the sixth window's stall is not counted", 0, 240, 1, 0, 5, 2, 1, 1, 1, 0, 0, 0},
      {"side 1 drops its flag at a window's end", 1, 80, 1, 1, 0, 0, 3, 1, 1, 0, 0, 0},
      {"mid-window with the flag: one more lead, no frame", 0, 100, 1, 1, 0, 0, 0, 0, 2, 0, 0, 0},
      {"side 1 at mid-window", 1, 60, 3, 1, 0, 0, 0, 0, 4, 0, 0, 0},
      {"second half clears the flag", 0, 105, 1, 1, 0, 0, 0, 1, 1, 0, 0, 0},
      {"lead 20 stops it", 0, 100, 20, 1, 0, 0, 0, 1, 20, 0, 0, 0},
  };
  for (const LeadRow& r : rows) {
    SCOPED_TRACE(r.name);
    Match t;
    t.Room(2, true);
    NetBattleData& b = t.Battle(r.side);
    b.battleFrame = r.battleFrame;
    b.receivedCount[1 - r.side] = r.battleFrame + 30;  // the opponent's input is known
    b.receivedCount[r.side] = r.battleFrame + r.lead;
    b.leadFrames = r.lead;
    b.syncFlag = r.sync;
    b.windowCount = r.windows;
    b.stalledWindowCount = r.stalledWindows;
    b.stallFrames = r.stallFrames;
    NetInputRecord out[2];
    EXPECT_EQ(StepInputExchange(0, 0, out), r.ran);
    EXPECT_EQ(b.battleFrame, r.battleFrame + static_cast<uint32_t>(r.ran));
    // Paused or not, the battler records its input.
    EXPECT_EQ(b.receivedCount[r.side], r.battleFrame + r.lead + 1);
    EXPECT_EQ(b.leadFrames, r.leadAfter);
    EXPECT_EQ(b.syncFlag, r.syncAfter);
    if (r.side == 0) {
      EXPECT_EQ(b.windowCount, r.windowsAfter);
      EXPECT_EQ(b.stalledWindowCount, r.stalledWindowsAfter);
    }
  }
}

TEST_F(Exchange, TheSyncMarkTravelsWithSide0sInputAndNeverReachesTheBattle) {
  Room(2, true);
  NetBattleData& b = Battle(1);
  b.battleFrame = 41;
  b.receivedCount[0] = 60;
  b.History(0)[41] = {0x8000 | 0x21, 7};
  NetInputRecord out;
  GetNetCtrl()->GetFrameInput(&out, 0);
  EXPECT_EQ(out.buttons, 0x21u);
  EXPECT_EQ(b.syncFlag, 1);
  // In the second half of a window the mark is only stripped.
  b.syncFlag = 0;
  b.battleFrame = 61;
  b.History(0)[61] = {0x8000, 0};
  GetNetCtrl()->GetFrameInput(&out, 0);
  EXPECT_EQ(out.buttons, 0u);
  EXPECT_EQ(b.syncFlag, 0);
  // Side 0 marks its input while its flag is up.
  NetBattleData& b0 = Battle(0);
  b0.syncFlag = 1;
  const uint32_t n = b0.receivedCount[0];
  EXPECT_EQ(GetNetCtrlSignal()->SendLocalInput(0, 0x3, 0), 1);
  EXPECT_EQ(b0.History(0)[n].buttons, 0x8003u);
}

// Under 3 frames of delay side 0 stalls, raises the mark, and both battlers add their lead at the
// same battle frames; the frames they run stay the script's and the stalls die out.
TEST_F(Exchange, UnderDelayBothBattlersAddLeadAtTheSameFramesAndKeepTheScript) {
  Room(3, true);
  Latency(50);
  Frames(1200);
  ExpectScript(0);
  ExpectScript(1);
  ExpectScript(2);
  EXPECT_FALSE(leadFrames[0].empty());
  EXPECT_EQ(leadFrames[0], leadFrames[1]);
  for (uint32_t f : leadFrames[0]) EXPECT_EQ(f % 40, 20u);
  EXPECT_EQ(Battle(0).leadFrames, Battle(1).leadFrames);
  EXPECT_LE(Battle(0).leadFrames, kNetMaxLeadFrames);
  // The last 200 frames run without a stall.
  const uint32_t stalls = Log(0).stalls;
  Frames(200);
  EXPECT_EQ(Log(0).stalls, stalls);
}

// The window table: a battler (side 1) that knows 4 of side 0's frames at battle frame 6 is sent
// InputFrames for player 0 by side 0's battler.
TEST(InputExchange, InputFramesOutsideTheWindowAreDroppedAndKnownFramesNeverRewritten) {
  struct Row {
    const char* name;
    uint32_t count;
    uint8_t n;
    uint8_t tag;
    uint8_t player;
    bool accepted;
  };
  const Row rows[] = {
      {"count 25 with 4 known", 25, 20, 0, 0, false},
      {"n below count - received", 10, 5, 0, 0, false},
      {"another exchange's tag", 8, 4, 1, 0, false},
      {"count below the battle frame", 5, 1, 0, 0, false},
      {"player 2", 8, 4, 0, 2, false},
      {"player 255", 8, 4, 0, 255, false},
      {"the next 4 frames", 8, 4, 0, 0, true},
      {"8 records over 4 known", 8, 8, 0, 0, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Match t;
    t.Room(2, true);
    t.Frames(3);  // the members' sessions are open
    t.running.assign(2, false);
    NetBattleData& b = t.Battle(1);
    for (uint32_t k = 1; k < 4; ++k) b.History(0)[k] = Script(0, k);
    b.receivedCount[0] = 4;
    b.battleFrame = 6;
    NetMsgInputFrames m;
    m.count = r.count;
    m.sessionTag = r.tag;
    m.player = r.player;
    m.n = r.n;
    for (uint32_t j = 0; j < r.n; ++j) m.records[j] = {0xFFFF0000u | (r.count - 1 - j), 0xEE};
    const uint64_t before = BattleDigest(b);
    t.world.sim().injectForged(t.peers.id(0), t.peers.id(1), Packet(kNetMsgInputFrames, m));
    t.peers.frame();  // sent
    t.peers.frame();  // read
    NetBattleData& after = t.Battle(1);
    if (!r.accepted) {
      EXPECT_EQ(BattleDigest(after), before);
      continue;
    }
    EXPECT_EQ(after.receivedCount[0], r.count);
    for (uint32_t k = 0; k < 4; ++k) EXPECT_TRUE(Same(after.History(0)[k], Script(0, k))) << k;
    for (uint32_t k = 4; k < r.count; ++k) EXPECT_EQ(after.History(0)[k].buttons, 0xFFFF0000u | k);
  }
}

// The same window for the host's pairs at a watcher that knows 4 frames of both players.
TEST(InputExchange, PairsOutsideTheWindowAreDropped) {
  struct Row {
    const char* name;
    uint32_t count;
    uint8_t n;
    bool accepted;
  };
  const Row rows[] = {
      {"count 45 with 4 known", 45, 40, false},
      {"n below count - received", 10, 5, false},
      {"the next 6 frames", 10, 6, true},
      {"40 pairs over 4 known", 40, 40, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Match t;
    t.Room(3, true);
    t.Frames(3);  // the members' sessions are open
    t.running.assign(3, false);
    t.Frames(2);  // what was under way arrives
    NetBattleData& w = t.Battle(2);
    for (int p = 0; p < kNetSides; ++p) {
      for (uint32_t k = 1; k < 4; ++k) w.History(p)[k] = Script(p, k);
      w.receivedCount[p] = 4;
    }
    w.battleFrame = 3;
    NetMsgInputFramesPair m;
    m.count = r.count;
    m.n = r.n;
    for (uint32_t j = 0; j < r.n; ++j)
      m.records[j][0] = m.records[j][1] = {0xFFFF0000u | (r.count - 1 - j), 0};
    const uint64_t before = BattleDigest(w);
    t.world.sim().injectForged(t.peers.id(0), t.peers.id(2), Packet(kNetMsgInputFramesPair, m));
    t.peers.frame();  // sent
    t.peers.frame();  // read
    NetBattleData& after = t.Battle(2);
    if (!r.accepted) {
      EXPECT_EQ(BattleDigest(after), before);
      continue;
    }
    for (int p = 0; p < kNetSides; ++p) {
      EXPECT_EQ(after.receivedCount[p], r.count);
      for (uint32_t k = 0; k < 4; ++k) EXPECT_TRUE(Same(after.History(p)[k], Script(p, k))) << k;
      for (uint32_t k = 4; k < r.count; ++k) EXPECT_EQ(after.History(p)[k].buttons, 0xFFFF0000u | k);
    }
  }
}

// 21 records is one more than a message holds: the decoder refuses it before any handler.
TEST_F(Exchange, TwentyOneRecordsAreRefusedByTheDecoder) {
  Room(2, true);
  Frames(3);  // the members' sessions are open
  running.assign(2, false);
  Frames(2);  // what was under way arrives
  NetMsgInputFrames m;
  m.count = 21;
  m.n = 20;
  std::vector<uint8_t> packet = Packet(kNetMsgInputFrames, m);
  packet.insert(packet.end(), 8, 0);
  const size_t size = packet.size() - 2;
  for (int at : {0, 2}) {  // the packet's length and the message's own size
    packet[static_cast<size_t>(at)] = static_cast<uint8_t>(size);
    packet[static_cast<size_t>(at) + 1] = static_cast<uint8_t>(size >> 8);
  }
  packet[2 + 10] = 21;  // n
  const uint64_t before = BattleDigest(Battle(1));
  const uint32_t refused = GetNetCtrl()->dispatcher.counters()[NetMsgVerdict::kBadSize];
  world.sim().injectForged(peers.id(0), peers.id(1), packet);
  peers.frame();  // sent
  peers.frame();  // read
  EXPECT_EQ(BattleDigest(Battle(1)), before);
  EXPECT_EQ(GetNetCtrl()->dispatcher.counters()[NetMsgVerdict::kBadSize], refused + 1);
}

// Who may send input: each forged message leaves the receiver's battle block as it was, and a
// forged request is not answered.
TEST_F(Exchange, InputFromTheWrongSenderOrAStrangerChangesNothing) {
  // 0 hosts without fighting, 1 fights side 0, 2 side 1, 3 watches (a late watcher), 4 watches.
  Room(5, false);
  auto& stranger = world.sim().addUser({.name = "Stranger", .country = "JP"});
  for (int m = 0; m < 5; ++m) {
    peers.enter(m);
    GetNetCtrl()->session.peers[3].status.flags |= kNetPeerLateWatcher;
  }
  Frames(20);
  for (int m = 0; m < 5; ++m) running[static_cast<size_t>(m)] = false;
  Frames(3);  // what was under way arrives

  auto framesOf = [&](int player, uint32_t count) {
    NetMsgInputFrames m;
    m.count = count;
    m.player = static_cast<uint8_t>(player);
    m.n = 2;
    m.records[0] = m.records[1] = {0xABCD, 1};
    return Packet(kNetMsgInputFrames, m);
  };
  NetMsgInputFramesPair pairs;
  pairs.count = Battle(4).receivedCount[0] + 1;
  pairs.n = 1;
  pairs.records[0][0] = pairs.records[0][1] = {0xABCD, 1};
  NetMsgInputTag tag;
  tag.sessionTag = 9;
  NetMsgInputRequest request;
  request.frame = 1;
  NetMsgSpectatorInputRequest spectatorRequest;
  spectatorRequest.frame = 1;

  const vt::online::UserId strangerId = stranger.identity().selfId();
  struct Row {
    const char* name;
    vt::online::UserId from;
    int to;
    std::vector<uint8_t> packet;
  };
  const uint32_t next1 = Battle(1).receivedCount[0] + 1;
  const uint32_t next2 = Battle(2).receivedCount[0] + 1;
  const Row rows[] = {
      {"player 0's frames from the side-1 battler", peers.id(2), 0,
       framesOf(0, Battle(0).receivedCount[0] + 1)},
      {"a battler's own side, from the host", peers.id(0), 1, framesOf(0, next1)},
      {"a battler's own side, from its opponent", peers.id(2), 1, framesOf(0, next1)},
      {"frames from a watcher", peers.id(4), 2, framesOf(0, next2)},
      {"pairs from a battler", peers.id(1), 4, Packet(kNetMsgInputFramesPair, pairs)},
      {"pairs at a battler", peers.id(0), 1, Packet(kNetMsgInputFramesPair, pairs)},
      {"the tag at a watcher that did not join late", peers.id(0), 4, Packet(kNetMsgInputTag, tag)},
      {"the tag from a battler", peers.id(1), 3, Packet(kNetMsgInputTag, tag)},
      {"frames from a stranger", strangerId, 1, framesOf(1, Battle(1).receivedCount[1] + 1)},
      {"a request from a stranger", strangerId, 0, Packet(kNetMsgInputRequest, request)},
      {"a request from a watcher", peers.id(4), 1, Packet(kNetMsgInputRequest, request)},
      {"a watcher's request from a stranger", strangerId, 0,
       Packet(kNetMsgSpectatorInputRequest, spectatorRequest)},
      {"pairs from a stranger", strangerId, 4, Packet(kNetMsgInputFramesPair, pairs)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const uint64_t before = BattleDigest(Battle(r.to));
    const uint32_t sent = Log(r.to).inputSent;
    const uint32_t step3 = GetNetCtrl()->session.peers[3].status.step;
    world.sim().injectForged(r.from, peers.id(r.to), r.packet);
    peers.frame();  // sent
    peers.frame();  // read
    EXPECT_EQ(BattleDigest(Battle(r.to)), before);
    EXPECT_EQ(Log(r.to).inputSent, sent);
    EXPECT_EQ(GetNetCtrl()->session.peers[3].status.step, step3);
    EXPECT_EQ(GetNetCtrlSignal()->catchUpMode, kNetCatchUpOff);
  }
}

TEST_F(Exchange, SeatlessMembersGetABatchEveryTenBattleFramesCoveringWhatBothBattlersSent) {
  Room(3, true);
  running[2] = false;  // the watcher only listens
  std::vector<uint32_t> batchFrames, batchCounts;
  uint32_t sent = 0;
  for (int f = 0; f < 45; ++f) {
    const uint32_t frame = Battle(0).battleFrame;
    Frames(1);
    // A batch covers what the host knew of both when it sent it, late in its own frame.
    const uint32_t known = std::min(Battle(0).receivedCount[0], Battle(0).receivedCount[1]);
    // The host sends its own input once a frame; anything more is a batch.
    const uint32_t now = Log(0).inputSent;
    if (now - sent > 1) {
      batchFrames.push_back(frame);
      batchCounts.push_back(known);
    }
    sent = now;
  }
  EXPECT_EQ(batchFrames, (std::vector<uint32_t>{10, 20, 30, 40}));
  Frames(1);
  const NetBattleData& w = Battle(2);
  EXPECT_EQ(w.receivedCount[0], batchCounts.back());
  EXPECT_EQ(w.receivedCount[1], batchCounts.back());
  for (uint32_t k = 0; k < w.receivedCount[0]; ++k)
    for (int p = 0; p < kNetSides; ++p)
      EXPECT_TRUE(Same(w.history[static_cast<size_t>(p) * kNetInputFrames + k], Script(p, k)));
}

TEST_F(Exchange, AHostThatDoesNotFightRelaysBetweenPartitionedBattlers) {
  Room(3, false);
  Cut(1, 2);
  Cut(2, 1);
  Frames(200);
  EXPECT_GT(ran[1].size(), 100u);
  EXPECT_GT(ran[2].size(), 100u);
  ExpectScript(0);
  ExpectScript(1);
  ExpectScript(2);
}

TEST_F(Exchange, AHostThatFightsNeverRelays) {
  Room(2, true);
  Frames(50);
  // One InputFrames per frame it recorded, to its opponent, and nothing else.
  EXPECT_EQ(Log(0).inputSent, Battle(0).receivedCount[0] - 1);
}

TEST_F(Exchange, FramesFrom360000OnReadAsZerosAndAreNeverStored) {
  Room(2, true);
  NetBattleData& b = Battle(0);
  b.History(0)[kNetInputFrames - 1] = {5, 6};
  b.receivedCount[0] = kNetInputFrames;
  b.receivedCount[1] = kNetInputFrames + 5;
  b.battleFrame = kNetInputFrames - 1;
  EXPECT_EQ(GetNetCtrlSignal()->SendLocalInput(0, 9, 9), 1);  // frame 360000: counted, not stored
  EXPECT_EQ(b.receivedCount[0], kNetInputFrames + 1);
  NetInputRecord out;
  GetNetCtrl()->GetFrameInput(&out, 0);
  EXPECT_EQ(out.buttons, 5u);
  b.battleFrame = kNetInputFrames;
  GetNetCtrl()->GetFrameInput(&out, 0);
  EXPECT_EQ(out.buttons, 0u);
  NetMsgInputFrames m;
  BuildInputFrames(b, 0, kNetInputFrames + 1, m);
  EXPECT_EQ(m.n, 20);
  EXPECT_EQ(m.records[0].buttons, 0u);  // frame 360000
  EXPECT_EQ(m.records[1].buttons, 5u);  // frame 359999
}

TEST_F(Exchange, ALateWatcherCatchesUpThroughModes2Then1Then0) {
  Room(3, true);
  for (int m = 0; m < 3; ++m) {
    peers.enter(m);
    GetNetCtrl()->session.peers[2].status.flags |= kNetPeerLateWatcher;
  }
  running[2] = false;
  Frames(100);
  // The watcher arrives: a fresh battle block, then it asks the host for the exchange's tag.
  peers.enter(2);
  GetNetCtrl()->battle.Reset();
  std::array<uint8_t, kNetMsgMaxBytes> bytes;
  const size_t n = BuildNetMessage(kNetMsgInputTagRequest, NetMsgEmpty{}, bytes);
  PostNetMessage(std::span<const uint8_t>(bytes.data(), n), GetNetCtrl()->session.host->address);
  Frames(3);
  peers.enter(2);
  EXPECT_EQ(GetNetCtrlSignal()->catchUpMode, kNetCatchUpCatchingUp);
  EXPECT_EQ(GetNetCtrl()->session.local->stepRequest, 7);
  EXPECT_EQ(GetNetCtrl()->battle.sessionTag, 0);
  // The battlers pause; the watcher catches up with partial then complete answers.
  running = {false, false, true};
  std::vector<uint32_t> modes{kNetCatchUpCatchingUp};
  auto track = [&](int frames) {
    for (int f = 0; f < frames; ++f) {
      Frames(1);
      peers.enter(2);
      if (GetNetCtrlSignal()->catchUpMode != modes.back()) modes.push_back(GetNetCtrlSignal()->catchUpMode);
    }
  };
  track(150);
  peers.enter(0);
  EXPECT_EQ(GetNetCtrl()->session.peers[2].status.step, 7);  // the host counts the watcher in the battle
  running = {true, true, true};
  track(60);
  EXPECT_EQ(modes, (std::vector<uint32_t>{kNetCatchUpCatchingUp, kNetCatchUpCaughtUp, kNetCatchUpOff}));
  ExpectScript(2);
  EXPECT_GT(ran[2].size(), 100u);
}

// A battler that does not know whom to ask still waits, counts the stall, and asks on the first
// frame someone is known.
TEST_F(Exchange, ABattlerWithNobodyToAskStallsAndAsksOnceSomeoneIsKnown) {
  Room(3, false);  // the battlers do not reach each other: they ask the host
  running[0] = false;
  running[2] = false;
  peers.enter(1);
  NetPeer* host = GetNetCtrl()->session.host;
  GetNetCtrl()->session.host = nullptr;
  Frames(10);
  EXPECT_EQ(Battle(1).battleFrame, 1u);
  EXPECT_EQ(Log(1).stalls, 9u);
  EXPECT_EQ(Log(1).requestsSent, 0u);
  EXPECT_EQ(ran[1].size(), 1u);
  peers.enter(1);
  GetNetCtrl()->session.host = host;
  Frames(1);
  EXPECT_EQ(Log(1).requestsSent, 1u);
  EXPECT_EQ(Battle(1).battleFrame, 1u);
}

}  // namespace
}  // namespace input_exchange_test
