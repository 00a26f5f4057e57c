// Two instance sets and the matching-server double in one process, on 127.0.0.1 and one manual
// clock: both managers reach ready (state 12) with one match id, the host's stage and rules and
// one input delay; the match end, the rematch; the failures that need real sockets, each with
// its code per side, the message its class selects, UpdateNetVSConnection 0 once and nothing
// left open; and the direct close handlers in state 12.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

#include "direct_fixtures.h"
#include "sequence_rig.h"
#include "directnet/direct_close.h"
#include "directnet/direct_net_set.h"

namespace sequence_sets_threadtest {
namespace {

using direct_fixtures::Bytes;
using direct_fixtures::LoopbackSockets;
using direct_fixtures::ManualClock;
using sequence_rig::Rig;
using sequence_rig::Side;

TEST(NetVSSets, BothSidesReachReadyWithTheHostsStageRulesAndOneDelay) {
  Rig rig;
  rig.StartMatching();
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(rig.RunUntil([&] { return rig.BothReady() || rig.Failed(0) || rig.Failed(1); }))
      << rig.side[0].manage().State() << "/" << rig.side[0].manage().SubState() << " "
      << rig.side[1].manage().State() << "/" << rig.side[1].manage().SubState();
  ASSERT_TRUE(rig.BothReady()) << std::hex << rig.side[0].manage().ErrorCode() << " "
                               << rig.side[1].manage().ErrorCode();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
  Side& host = rig.side[0];
  Side& client = rig.side[1];
  EXPECT_EQ(host.manage().Role(), 0);
  EXPECT_EQ(client.manage().Role(), 1);
  EXPECT_EQ(host.set->Matching().VSBootPart().matchId, client.set->Matching().VSBootPart().matchId);
  // The host's stage travels in its hello; its rules in code 16.
  EXPECT_EQ(client.peer().PeerVSData().stage, 3);
  EXPECT_EQ(host.peer().PeerVSData().stage, 9);
  const net::MatchRulesMessage rules = client.peer().MatchRules();
  EXPECT_EQ(rules.versusWinCount, 2u);
  EXPECT_EQ(rules.timeSpeed, 3u);
  EXPECT_EQ(rules.damageLevel, 4u);
  EXPECT_EQ(host.manage().DelayLevel(), 1);
  EXPECT_EQ(client.manage().DelayLevel(), 1);
  EXPECT_EQ(host.peer().DelayLevel(), client.peer().DelayLevel());
  EXPECT_EQ(host.zeros + client.zeros, 0);

  // A match end: state 6; the rematch 5,000 ms after it was armed.
  for (Side& s : rig.side) ASSERT_EQ(s.manage().RequestMatchEnd(), 1);
  ASSERT_TRUE(rig.RunUntil([&] {
    return host.manage().State() == netmatch::kVSEnded && client.manage().State() == netmatch::kVSEnded;
  }, 20));
  host.manage().ArmRematch();
  client.manage().ArmRematch();
  client.manage().SetRematchHold(1);
  rig.Frame(4'900);
  EXPECT_EQ(host.manage().State(), netmatch::kVSEnded);
  rig.Frame(100);
  EXPECT_EQ(host.manage().State(), netmatch::kVSMatching);
  EXPECT_EQ(client.manage().State(), netmatch::kVSEnded) << "held";
  for (Side& s : rig.side) s.set->Peer().CloseConnection();
}

// The failures that need the two sets and real sockets, one row each.
struct Row {
  const char* name;
  std::function<void(Rig&)> setUp;          // before matching starts
  std::function<bool(Rig&)> until;          // frames run until this holds
  std::function<void(Rig&)> act;            // then this (may be empty)
  int32_t hostCode, clientCode;             // 0: that side is not checked
};

TEST(NetVSSets, FailuresEndWithTheirCodeOnEachSide) {
  auto ready = [](Rig& r) { return r.BothReady(); };
  const Row rows[] = {
      {"port taken", [](Rig& r) {
         r.side[0].manage().SetOwnPorts(direct_fixtures::PortOf(r.taken), r.hostUdp);
       },
       [](Rig& r) { return r.Failed(0); }, nullptr, 0x20000, 0},
      {"no client in 30,000 ms", [](Rig& r) { r.side[1].autoStart = false; },
       [](Rig& r) { return r.side[0].manage().SubState() == 4; },
       [](Rig& r) {
         r.Frame(29'900);
         EXPECT_EQ(r.side[0].manage().State(), netmatch::kVSHost);
         r.Frame(200);
       },
       0x20002, 0},
      {"host dissolved while listening", [](Rig& r) { r.side[1].autoStart = false; },
       [](Rig& r) { return r.side[0].manage().SubState() == 4; },
       [](Rig& r) {
         r.server.SendTo(0, r.server.Dissolve(0, r.side[0].set->Matching().VSBootPart().bootCounter));
         r.Settle();
         r.Frame();
       },
       0x2001E, 0},
      {"forced close in state 12", nullptr, ready,
       [](Rig& r) {
         r.server.SendTo(1, Bytes().u16(3).u16(0).u32(r.server.clients[1].token).b);
         r.Settle();
         r.Frame();
       },
       0, 0x30000},
      {"peer closed after ready", nullptr, ready,
       [](Rig& r) {
         r.side[0].frozen = true;
         r.side[0].peer().CloseConnection();
         r.Frame();
         r.Frame();
       },
       0, 0x2001F},
      {"peer silent 8 s after ready", nullptr, ready,
       [](Rig& r) {
         r.side[0].frozen = true;
         for (int i = 0; i < 10 && !r.Failed(1); ++i) r.Frame(1'000);
       },
       0, 0x2001F},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Rig rig;
    if (row.setUp) row.setUp(rig);
    rig.StartMatching();
    ASSERT_TRUE(rig.RunUntil([&] { return row.until(rig); }));
    if (row.act) row.act(rig);
    for (int f = 0; f < 5; ++f) rig.Frame();
    if (row.hostCode != 0) {
      rig.ExpectFailure(0, row.hostCode);
      EXPECT_EQ(netmatch::NetVSErrorMessage(row.hostCode), (row.hostCode >> 16) == 2 ? 4 : 6);
    }
    if (row.clientCode != 0) rig.ExpectFailure(1, row.clientCode);
    for (Side& s : rig.side) s.set->Shutdown();
  }
}

// The close handlers in state 12: both requests send the terminator (it ends the other's key list)
// and code 31, and each handler reaches closed; the winner demo's handler with a silent peer ends
// at 10,000 ms; without a connection a request gives 0 and opens nothing.
TEST(NetVSSets, CloseHandlersEndTheLiveLink) {
  {
    Rig rig;
    rig.StartMatching();
    ASSERT_TRUE(rig.RunUntil([&] { return rig.BothReady(); }));
    for (Side& s : rig.side) s.directSession = 1;
    net::DirectSessionClose a(rig.side[0].peer());
    net::DirectSessionCloseEx b(rig.side[1].peer(), rig.clock);
    ASSERT_TRUE(a.RequestClose());
    ASSERT_TRUE(b.RequestClose());
    for (int f = 0; f < 50 && (a.state != 2 || b.state != 2); ++f) {
      rig.Frame();
      a.Step();
      b.Step();
    }
    EXPECT_EQ(a.state, 2);
    EXPECT_EQ(b.state, 2);
    for (Side& s : rig.side) {
      const auto keys = s.peer().PeerKeys();
      ASSERT_FALSE(keys.empty());
      EXPECT_EQ(static_cast<uint32_t>(keys.back().flags), 0x80000000u) << "the peer's terminator";
      EXPECT_EQ(s.peer().BarrierGate(), net::kGateDone);
      EXPECT_EQ(s.peer().ConnectionWord(), net::kConnectionNone);
    }
  }
  {
    Rig rig;
    rig.StartMatching();
    ASSERT_TRUE(rig.RunUntil([&] { return rig.BothReady(); }));
    rig.side[0].frozen = true;  // B: silent, its socket left open
    net::DirectSessionCloseEx b(rig.side[1].peer(), rig.clock);
    ASSERT_TRUE(b.RequestClose());
    b.Step();
    rig.clock.AdvanceMs(9'999);
    b.Step();
    EXPECT_EQ(b.state, 1);
    rig.clock.AdvanceMs(1);
    b.Step();
    EXPECT_EQ(b.state, 2);
  }
  {
    LoopbackSockets sockets;
    ManualClock clock;
    net::CWSServerClient peer(clock, sockets);
    net::DirectSessionClose a(peer);
    net::DirectSessionCloseEx b(peer, clock);
    EXPECT_FALSE(a.RequestClose());
    EXPECT_FALSE(b.RequestClose());
    EXPECT_EQ(a.state, 0);
    EXPECT_EQ(sockets.OpenCount(), 0u);
  }
}

}  // namespace
}  // namespace sequence_sets_threadtest
