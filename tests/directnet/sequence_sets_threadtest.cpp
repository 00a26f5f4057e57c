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

// Each live side has handled every datagram the other sent to its UDP port: what the rig waits
// for before each frame, and gives up on unasked after a short while.
bool PeersCaughtUp(Rig& rig) {
  for (int i = 0; i < 2; ++i) {
    Side& to = rig.side[1 - i];
    const uint16_t port = to.peer().OwnUDPPort();
    if (port != 0 && direct_fixtures::DatagramsHandled(to.peer()) < rig.side[i].peer().DatagramsSentTo(port))
      return false;
  }
  return true;
}

TEST(NetVSSets, BothSidesReachReadyWithTheHostsStageRulesAndOneDelay) {
  Rig rig;
  rig.StartMatching();
  // No frame on the way waits out the rig's bound on the peers catching up: each side handles
  // what the other sends it, which only a far give-up, on no machine reached, ends otherwise.
  int framesBehind = 0;
  ASSERT_TRUE(rig.RunUntil([&] {
    if (!direct_fixtures::WaitUntil([&] { return PeersCaughtUp(rig); }, 120000)) ++framesBehind;
    return rig.BothReady() || rig.Failed(0) || rig.Failed(1) || framesBehind > 0;
  }))
      << rig.side[0].manage().State() << "/" << rig.side[0].manage().SubState() << " "
      << rig.side[1].manage().State() << "/" << rig.side[1].manage().SubState();
  ASSERT_EQ(framesBehind, 0) << "a side left what the other sent it unhandled";
  ASSERT_TRUE(rig.BothReady()) << std::hex << rig.side[0].manage().ErrorCode() << " "
                               << rig.side[1].manage().ErrorCode();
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
  std::function<void(Rig&)> before;  // before log-in
  std::function<void(Rig&)> after;   // after matching started (the server's records are patched here)
  std::function<bool(Rig&)> until;   // frames run until this holds
  std::function<void(Rig&)> act;     // then this (may be empty)
  int32_t hostCode, clientCode;      // 0: that side is not checked
};

bool Ready(Rig& r) { return r.BothReady(); }
bool HostFailed(Rig& r) { return r.Failed(0); }
bool ClientFailed(Rig& r) { return r.Failed(1); }
bool BothFailed(Rig& r) { return r.Failed(0) && r.Failed(1); }
bool HostListening(Rig& r) { return r.side[0].manage().SubState() == 4; }
bool ClientWaitsForHostReady(Rig& r) { return r.side[1].manage().SubState() == 13; }
// The client is given a host that only answers the boot and a TCP port of this rig's choice.
void HostAnswersOnly(Rig& r) { r.side[0].answerOnly = true; }
void ClientLeftOut(Rig& r) { r.side[1].autoStart = false; }
// The server dissolves the match of side i.
void Dissolve(Rig& r, int i) {
  r.server.SendTo(static_cast<size_t>(i),
                  r.server.Dissolve(static_cast<size_t>(i), r.side[i].set->Matching().VSBootPart().bootCounter));
  r.Settle();
}
// The server pairs no more once the host answered: the client gets its peer's ports but never
// hears that the host is ready.
void NoHostReady(Rig& r) {
  r.side[0].answerOnly = true;
  r.pump = [&r] {
    if (r.side[0].started) r.server.pair = false;
  };
}

TEST(NetVSSets, FailuresEndWithTheirCodeOnEachSide) {
  const Row rows[] = {
      {"user information refused", [](Rig& r) { r.server.userInfoResult = 2; }, nullptr,
       BothFailed, nullptr, 0x10000, 0x10000},
      {"ready change unanswered", [](Rig& r) { r.server.answerStatus = false; }, nullptr,
       [](Rig& r) { return r.clock.NowMs() > 0; },
       [](Rig& r) {
         for (int i = 0; i < 20 && !(r.Failed(0) && r.Failed(1)); ++i) r.Frame(2'000);
       },
       0x10001, 0x10001},
      {"match-end change unanswered", nullptr, nullptr, Ready,
       [](Rig& r) {
         r.server.answerStatus = false;
         r.side[0].manage().RequestMatchEnd();
         for (int i = 0; i < 14 && !r.Failed(0); ++i) r.Frame(2'000);
       },
       0x10004, 0},
      {"port taken", nullptr,
       [](Rig& r) { r.side[0].manage().SetOwnPorts(direct_fixtures::PortOf(r.taken), r.hostUdp); }, HostFailed,
       nullptr, 0x20000, 0},
      {"no client in 30,000 ms", ClientLeftOut, nullptr, HostListening,
       [](Rig& r) {
         r.Frame(29'900);
         EXPECT_EQ(r.side[0].manage().State(), netmatch::kVSHost);
         r.Frame(200);
       },
       0x20002, 0},
      {"host-ready never sent", NoHostReady, nullptr, ClientWaitsForHostReady,
       [](Rig& r) {
         r.Frame(29'900);
         EXPECT_EQ(r.side[1].manage().SubState(), 13);
         r.Frame(200);
       },
       0, 0x20004},
      {"nothing listening", HostAnswersOnly,
       [](Rig& r) { r.server.clients[0].tcpPort = direct_fixtures::PortOf(r.taken); }, ClientFailed, nullptr, 0,
       0x20006},
      {"UDP blocked client to host", nullptr,
       [](Rig& r) { r.server.clients[0].udpPort = direct_fixtures::PortOf(r.deadUdp); }, BothFailed, nullptr,
       0x20010, 0x20015},
      {"forced close while waiting", NoHostReady, nullptr, ClientWaitsForHostReady,
       [](Rig& r) {
         r.server.SendTo(1, Bytes().u16(3).u16(0).u32(r.server.clients[1].token).b);
         r.Settle();
       },
       0, 0x2001C},
      {"dissolved while the client waits", NoHostReady, nullptr, ClientWaitsForHostReady,
       [](Rig& r) { Dissolve(r, 1); },
       0, 0x2001D},
      {"dissolved while the host listens", ClientLeftOut, nullptr, HostListening,
       [](Rig& r) { Dissolve(r, 0); },
       0x2001E, 0},
      {"forced close in state 12", nullptr, nullptr, Ready,
       [](Rig& r) {
         r.server.SendTo(1, Bytes().u16(3).u16(0).u32(r.server.clients[1].token).b);
         r.Settle();
       },
       0, 0x30000},
      {"peer closed after ready", nullptr, nullptr, Ready,
       [](Rig& r) {
         r.side[0].frozen = true;
         r.side[0].peer().CloseConnection();
       },
       0, 0x2001F},
      {"peer silent 8 s after ready", nullptr, nullptr, Ready,
       [](Rig& r) {
         r.side[0].frozen = true;
         for (int i = 0; i < 10 && !r.Failed(1); ++i) r.Frame(1'000);
       },
       0, 0x2001F},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Rig rig;
    if (row.before) row.before(rig);
    rig.StartMatching();
    if (row.after) row.after(rig);
    ASSERT_TRUE(rig.RunUntil([&] { return row.until(rig); }, 3000))
        << rig.side[0].manage().State() << "/" << rig.side[0].manage().SubState() << " "
        << rig.side[1].manage().State() << "/" << rig.side[1].manage().SubState();
    if (row.act) row.act(rig);
    for (int f = 0; f < 5; ++f) rig.Frame();
    const int32_t codes[2] = {row.hostCode, row.clientCode};
    for (int i = 0; i < 2; ++i) {
      if (codes[i] == 0) continue;
      rig.ExpectFailure(i, codes[i]);
      EXPECT_EQ(netmatch::NetVSErrorMessage(codes[i]), (codes[i] >> 16) == 2 ? 4 : 6);
    }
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
    // Each terminator is handled by the other's receive thread before any frame runs: a side
    // that reads code 31 first closes its channel, and on a loaded machine that could come
    // before its receive thread had taken the datagram already waiting for it.
    auto terminated = [](Side& s) {
      const auto keys = s.peer().PeerKeys();
      return !keys.empty() && static_cast<uint32_t>(keys.back().flags) == 0x80000000u;
    };
    ASSERT_TRUE(direct_fixtures::WaitUntil([&] { return terminated(rig.side[0]) && terminated(rig.side[1]); }));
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
