// The peer object's UDP key-data channel over real loopback sockets and its receive thread: key
// data through a lossy relay, the ping test's delay levels and the reachability test through it,
// forged ping replies, strangers on the peer's address, the resend answers, the 109th record,
// the start barrier and the disconnect between two peer objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "direct_fixtures.h"
#include "directnet/net_peer.h"
#include "lossy_shim.h"
#include "raw_peer.h"

namespace peer_udp_threadtest {
namespace {

using direct_fixtures::kFrameNs;
using direct_fixtures::LoopbackSockets;
using direct_fixtures::LossyShim;
using direct_fixtures::ManualClock;
using direct_fixtures::PumpUntil;
using direct_fixtures::RawPeer;
using net::CWSServerClient;
using net::KeyRecord;

uint64_t Handled(const CWSServerClient& peer) { return direct_fixtures::DatagramsHandled(peer); }

// A host and a client peer object with their TCP connection up.
struct Pair {
  ManualClock clock;
  LoopbackSockets sockets;
  CWSServerClient host{clock, sockets};
  CWSServerClient client{clock, sockets};

  Pair() {
    host.Open();
    client.Open();
    EXPECT_EQ(host.OpenListenSocket(0), 0);
    EXPECT_EQ(host.Listen(), 0);
    EXPECT_EQ(client.OpenClientSocket(), 0);
    client.ConnectToHost("127.0.0.1", host.ListenPort());
    EXPECT_TRUE(PumpUntil([&] { Poll(); },
                          [&] { return host.ConnectionWord() == 0 && client.ConnectionWord() == 0; }));
  }
  ~Pair() {
    host.Shutdown();
    client.Shutdown();
  }
  void Poll() {
    host.Poll();
    client.Poll();
  }
  // Both channels opened through the relay.
  void OpenThrough(LossyShim& shim) {
    ASSERT_EQ(host.OpenKeyDataChannel(shim.PortForA(), 0), 0);
    ASSERT_EQ(client.OpenKeyDataChannel(shim.PortForB(), 0), 0);
    shim.SetPeers(host.OwnUDPPort(), client.OwnUDPPort());
  }
};

// A host peer object connected to a raw client, whose UDP socket is the peer's.
struct HostWithRawPeer {
  ManualClock clock;
  LoopbackSockets sockets;
  CWSServerClient host{clock, sockets};
  RawPeer raw;
  uint16_t rawUdp = 0;

  HostWithRawPeer() {
    host.Open();
    EXPECT_EQ(host.OpenListenSocket(0), 0);
    EXPECT_EQ(host.Listen(), 0);
    EXPECT_TRUE(raw.Connect(host.ListenPort()));
    EXPECT_TRUE(PumpUntil([&] { host.Poll(); }, [&] { return host.ConnectionWord() == 0; }));
    rawUdp = raw.OpenUdp();
    EXPECT_EQ(host.OpenKeyDataChannel(rawUdp, 0), 0);
  }
  ~HostWithRawPeer() { host.Shutdown(); }

  // Sends from the raw peer's socket and waits until the receive thread has taken it (applied
  // or dropped).
  void Send(const std::vector<uint8_t>& bytes, RawPeer* from = nullptr) {
    const uint64_t before = Taken();
    (from ? from : &raw)->SendUdp(bytes, host.OwnUDPPort());
    EXPECT_TRUE(PumpUntil({}, [&] { return Taken() > before; }));
  }
  uint64_t Taken() const { return Handled(host); }
  // The next datagram the raw peer receives within 200 ms, or empty.
  std::vector<uint8_t> Answer(RawPeer* at = nullptr) {
    std::vector<uint8_t> d;
    if (!(at ? at : &raw)->ReceiveUdp(&d, 200)) d.clear();
    return d;
  }
};

// Pumps the relay until every datagram it sent on was handled by its peer and the answers sent
// at once were taken in, so that a round trip is measured in clock time alone, however slowly
// the threads run (and a try of the reachability test cannot run out before its probe is seen).
void Settle(Pair& p, LossyShim& shim) { direct_fixtures::SettleThrough(shim, p.host, p.client); }

template <size_t N>
std::vector<uint8_t> Bytes(const std::array<uint8_t, N>& a) {
  return {a.begin(), a.end()};
}

int32_t TypeOf(const std::vector<uint8_t>& d) { return d.size() >= 8 ? net::wire::GetI32(d, 4) : -1; }

// ---- Key data through the lossy relay ----

TEST(PeerKeyData, HundredFramesEachWayArriveOnceInOrderThroughLoss) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    Pair p;
    LossyShim shim(p.clock, seed);
    SCOPED_TRACE(shim.SeedText());
    LossyShim::Rule lossy;
    lossy.loss = 0.2;
    lossy.duplicate = 0.05;
    lossy.reorderFrames = 2;  // reordering within three frames
    shim.SetRuleAllTypes(LossyShim::kAToB, lossy);
    shim.SetRuleAllTypes(LossyShim::kBToA, lossy);
    p.OpenThrough(shim);
    p.host.EndReachabilityTests();
    p.client.EndReachabilityTests();

    constexpr int kFrames = 100;
    int sent = 0;
    for (int frame = 0; frame < 4000; ++frame) {
      p.clock.Frames(1);
      if (frame % 8 == 0 && sent < kFrames) {
        const KeyRecord fromHost{{sent, 0, 1000 + sent, 0}, 0, 0};
        const KeyRecord fromClient{{sent, 1, 2000 + sent, 1}, 0, 0};
        ASSERT_EQ(p.host.SendKeyDataFrame(net::kKeyKindRecords, std::span(&fromHost, 1)), 0);
        ASSERT_EQ(p.client.SendKeyDataFrame(net::kKeyKindRecords, std::span(&fromClient, 1)), 0);
        ++sent;
      } else if (frame % 8 == 0) {
        // A side learns of a lost frame only from a later one, as in a battle, where a frame
        // goes every frame: empty frames follow the hundred.
        ASSERT_EQ(p.host.SendKeyDataFrame(net::kKeyKindRecords, {}), 0);
        ASSERT_EQ(p.client.SendKeyDataFrame(net::kKeyKindRecords, {}), 0);
      }
      p.host.RequestMissingFrame();
      p.client.RequestMissingFrame();
      Settle(p, shim);
      if (sent == kFrames && p.host.PeerKeys().size() == kFrames && p.client.PeerKeys().size() == kFrames)
        break;
    }
    const std::vector<KeyRecord> atHost = p.host.PeerKeys();
    const std::vector<KeyRecord> atClient = p.client.PeerKeys();
    ASSERT_EQ(atHost.size(), static_cast<size_t>(kFrames))
        << "requests " << p.client.DatagramsOfType(1) << " resent " << p.host.DatagramsOfType(2) << " frames "
        << p.host.DatagramsOfType(0) << " not-yet " << p.host.DatagramsOfType(3);
    ASSERT_EQ(atClient.size(), static_cast<size_t>(kFrames))
        << "requests " << p.host.DatagramsOfType(1) << " resent " << p.client.DatagramsOfType(2) << " frames "
        << p.client.DatagramsOfType(0) << " not-yet " << p.client.DatagramsOfType(3);
    for (int i = 0; i < kFrames; ++i) {
      EXPECT_EQ(atHost[static_cast<size_t>(i)], (KeyRecord{{i, 1, 2000 + i, 1}, 0, 0})) << i;
      EXPECT_EQ(atClient[static_cast<size_t>(i)], (KeyRecord{{i, 0, 1000 + i, 0}, 0, 0})) << i;
    }
    // Frames were lost and asked for again: requests (1) and resent frames (2) went both ways.
    EXPECT_GT(p.host.DatagramsOfType(net::kKeyTypeResendRequest), 0u);
    EXPECT_GT(p.client.DatagramsOfType(net::kKeyTypeResendRequest), 0u);
    EXPECT_GT(p.host.DatagramsOfType(net::kKeyTypeResentFrame), 0u);
    EXPECT_GT(p.client.DatagramsOfType(net::kKeyTypeResentFrame), 0u);
    EXPECT_EQ(p.host.ConnectionWord(), net::kConnectionUp);
  }
}

TEST(PeerKeyData, ResendAnswers) {
  HostWithRawPeer t;
  t.host.EndReachabilityTests();
  const auto request = [&](int32_t frame) {
    t.Send(Bytes(net::BuildFrameNumberDatagram(1, net::kKeyTypeResendRequest, frame)));
    return t.Answer();
  };
  // Nothing sent yet: frame 0 is inside the window and not there: "not yet" (type 3).
  std::vector<uint8_t> a = request(0);
  ASSERT_EQ(TypeOf(a), net::kKeyTypeFrameNotYet);
  EXPECT_EQ(net::wire::GetI32(a, 8), 0);
  // Once sent, the same request gets the frame again as type 2.
  const KeyRecord r{{7, 7, 7, 7}, 0, 0};
  ASSERT_EQ(t.host.SendKeyDataFrame(net::kKeyKindRecords, std::span(&r, 1)), 0);
  const std::vector<uint8_t> firstSent = t.Answer();
  ASSERT_EQ(TypeOf(firstSent), net::kKeyTypeFrame);
  a = request(0);
  ASSERT_EQ(TypeOf(a), net::kKeyTypeResentFrame);
  EXPECT_TRUE(std::equal(a.begin() + 8, a.end(), firstSent.begin() + 8, firstSent.end()));
  // 60 frames later frame 0 has left the send window: no answer at all.
  for (int i = 0; i < 60; ++i) {
    ASSERT_EQ(t.host.SendKeyDataFrame(net::kKeyKindRecords, std::span(&r, 1)), 0);
    ASSERT_FALSE(t.Answer().empty());
  }
  t.raw.SendUdp(Bytes(net::BuildFrameNumberDatagram(1, net::kKeyTypeResendRequest, 0)), t.host.OwnUDPPort());
  EXPECT_TRUE(t.Answer().empty());
}

TEST(PeerKeyData, AFrameBeyondTheWindowStillAsksForTheMissingBase) {
  struct Row {
    const char* name;
    std::vector<int32_t> arriving;  // after frames 0 to 9
    bool request;
  };
  const Row rows[] = {
      {"a frame after a gap inside the window", {11}, true},
      {"frames beyond the window only", {60, 61, 300}, true},
      {"a frame handed over already", {5}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HostWithRawPeer t;
    t.host.EndReachabilityTests();
    const auto frame = [](int32_t number) {
      return net::BuildKeyFrameDatagram(1, net::kKeyTypeFrame, number, net::kKeyKindRecords, {});
    };
    for (int32_t f = 0; f < 10; ++f) t.Send(frame(f));
    for (int32_t f : row.arriving) t.Send(frame(f));
    // Within the not-yet wait (20/60 s) the base, and only the base, is asked for.
    std::vector<int32_t> asked;
    for (int i = 0; i < 25; ++i) {
      t.clock.AdvanceNs(kFrameNs);
      t.host.RequestMissingFrame();
    }
    for (std::vector<uint8_t> d = t.Answer(); !d.empty(); d = t.Answer()) {
      if (TypeOf(d) == net::kKeyTypeResendRequest) asked.push_back(net::wire::GetI32(d, 8));
    }
    EXPECT_EQ(!asked.empty(), row.request);
    for (int32_t f : asked) EXPECT_EQ(f, 10);
  }
}

TEST(PeerKeyData, AKeyListPastItsRecordsEndsTheLink) {
  HostWithRawPeer t;
  t.host.EndReachabilityTests();
  const auto frame = [](int32_t number, int n) {
    std::vector<KeyRecord> records(static_cast<size_t>(n), KeyRecord{{1, 2, 3, 4}, 0, 0});
    return net::BuildKeyFrameDatagram(1, net::kKeyTypeFrame, number, net::kKeyKindRecords, records);
  };
  // 41 + 41 + 26 = 108 records fit.
  t.Send(frame(0, 41));
  t.Send(frame(1, 41));
  t.Send(frame(2, 26));
  EXPECT_EQ(t.host.PeerKeys().size(), 108u);
  EXPECT_EQ(t.host.ConnectionWord(), net::kConnectionUp);
  // Refused datagrams change nothing: a wrong length, the host's own side, kind 3.
  std::vector<uint8_t> cut = frame(3, 1);
  cut.pop_back();
  std::vector<uint8_t> ownSide = frame(3, 1);
  net::wire::PutI32(ownSide, 0, 0);
  std::vector<uint8_t> kind3 = frame(3, 1);
  net::wire::PutI32(kind3, 12, 3);
  for (const auto& bad : {cut, ownSide, kind3}) t.Send(bad);
  EXPECT_EQ(t.host.DatagramsDropped(net::kPeerDropDecode), 3u);
  EXPECT_EQ(t.host.PeerKeys().size(), 108u);
  EXPECT_EQ(t.host.ConnectionWord(), net::kConnectionUp);
  // The 109th record ends the link as the peer's close would; the list keeps its 108.
  t.Send(frame(3, 1));
  EXPECT_EQ(t.host.PeerKeys().size(), 108u);
  EXPECT_EQ(t.host.ConnectionWord(), net::kConnectionPeerEnded);
  EXPECT_EQ(t.host.LostPeerFlag(), 1);
  EXPECT_EQ(t.host.IsPeerLost(), 1);
}

// ---- Ping test through the relay ----

struct LevelRow {
  int roundTripMs;
  int32_t level;  // 0: the test fails (code 26)
};

TEST(PeerPingTest, RoundTripsGiveTheDelayLevelOnBothSides) {
  const LevelRow rows[] = {{0, 1}, {30, 2}, {100, 5}, {370, 18}, {400, 0}};
  for (const LevelRow& row : rows) {
    SCOPED_TRACE("round trip " + std::to_string(row.roundTripMs) + " ms");
    Pair p;
    LossyShim shim(p.clock, 11);
    LossyShim::Rule half;
    half.delayNs = static_cast<uint64_t>(row.roundTripMs) * 500'000u;
    shim.SetRuleAllTypes(LossyShim::kAToB, half);
    shim.SetRuleAllTypes(LossyShim::kBToA, half);
    p.OpenThrough(shim);
    p.host.SendCode(net::kCodeUdpTestsDone);
    ASSERT_TRUE(PumpUntil([&] { p.Poll(); }, [&] { return p.client.LastCode() == net::kCodeUdpTestsDone; }));

    net::CUDPPingTestSend test;
    test.Reset();
    const net::UdpTestIo io = p.host.TestIo();
    int result = 0;
    for (int ms = 0; ms < 20'000 && result == 0; ++ms) {
      p.clock.AdvanceMs(1);
      result = test.Step(p.host.Samples(), 0, p.clock.NowNs(), io);
      Settle(p, shim);
      p.Poll();
    }
    if (row.level == 0) {
      EXPECT_EQ(result, 2);
      ASSERT_TRUE(PumpUntil([&] { p.Poll(); }, [&] { return p.client.LastCode() == net::kCodePingFailed; }));
      EXPECT_EQ(p.client.ConnectionWord(), net::kConnectionFatal);
      continue;
    }
    ASSERT_EQ(result, 1);
    EXPECT_EQ(test.Result().level, row.level) << "margin " << test.Result().margin;
    EXPECT_EQ(p.host.DelayLevel(), row.level);
    ASSERT_TRUE(PumpUntil([&] { p.Poll(); }, [&] { return p.client.LastCode() == net::kCodePingResult; }));
    EXPECT_EQ(p.client.DelayLevel(), row.level);
    EXPECT_EQ(p.client.PingResult().margin, test.Result().margin);
    EXPECT_EQ(p.client.PingResult().samples, p.host.Samples().Samples());
  }
}

// ---- Reachability test through the relay ----

TEST(PeerReachability, AProbeFirstSeenOnTheFifthTryPassesNoneInFiveFails) {
  struct Row {
    int probesLost;
    int hostResult;
  };
  for (const Row& row : {Row{0, 1}, Row{4, 1}, Row{5, 2}}) {
    SCOPED_TRACE(std::to_string(row.probesLost) + " probes lost");
    Pair p;
    LossyShim shim(p.clock, 5);
    LossyShim::Rule drop;
    drop.dropFirst = row.probesLost;
    shim.SetRule(LossyShim::kBToA, net::kKeyTypeProbe, drop);
    p.OpenThrough(shim);
    // The host listens, the client probes.
    net::CUDPTestRecv recv;
    net::CUDPTestSend send;
    recv.Reset();
    send.Reset();
    p.host.ResetProbes();
    const net::UdpTestIo hostIo = p.host.TestIo();
    const net::UdpTestIo clientIo = p.client.TestIo();
    int hostResult = 0;
    int clientResult = 0;
    for (int f = 0; f < 60 * 15 && (hostResult == 0 || clientResult == 0); ++f) {
      p.clock.Frames(1);
      p.Poll();
      if (hostResult == 0) {
        hostResult = recv.Step(p.host.LastCode(), p.host.ProbeCount() > 0, p.clock.NowNs(), hostIo);
      }
      if (clientResult == 0) clientResult = send.Step(p.client.LastCode(), clientIo);
      Settle(p, shim);
    }
    EXPECT_EQ(hostResult, row.hostResult);
    EXPECT_EQ(clientResult, row.hostResult);
    EXPECT_EQ(recv.Tries(), row.probesLost);
  }
}

// ---- Forged ping replies ----

TEST(PeerPingReplies, OnlyAnAnswerToAPingSentCounts) {
  HostWithRawPeer t;
  t.host.EndReachabilityTests();
  // A ping with index 1 goes out; the raw peer keeps it.
  ASSERT_EQ(t.host.SendPing(1), 0);
  const std::vector<uint8_t> ping = t.Answer();
  ASSERT_EQ(TypeOf(ping), net::kKeyTypePing);
  const auto replyOf = [](std::vector<uint8_t> d) {
    net::wire::PutI32(d, 0, 1);
    net::wire::PutI32(d, 4, net::kKeyTypePingReply);
    return d;
  };
  struct Row {
    const char* name;
    std::vector<uint8_t> reply;
    uint64_t advanceMs;
  };
  std::vector<uint8_t> otherMode = replyOf(ping);
  net::wire::PutI32(otherMode, 16, 1);
  std::vector<uint8_t> otherStamp = replyOf(ping);
  net::wire::PutU64(otherStamp, 24, net::wire::GetU64(otherStamp, 24) - 1);
  std::vector<uint8_t> farFuture = replyOf(ping);
  net::wire::PutU64(farFuture, 24, net::wire::GetU64(farFuture, 24) + 5'000'000'000u);
  const Row forged[] = {
      {"another timer mode", otherMode, 20},
      {"a stamp never sent", otherStamp, 0},
      {"a stamp 5 s after the one sent", farFuture, 0},
  };
  for (const Row& row : forged) {
    SCOPED_TRACE(row.name);
    t.clock.AdvanceMs(row.advanceMs);
    t.Send(row.reply);
    EXPECT_EQ(t.host.Samples().Present(), 0);
  }
  // The true answer counts once, with the clock time since the ping: 20 ms = 2000.
  t.Send(replyOf(ping));
  EXPECT_EQ(t.host.Samples().Samples()[0], 2000);
  t.Send(replyOf(ping));
  EXPECT_EQ(t.host.Samples().Present(), 1);

  // Pulse pings (index 0) add into the ping list once each; an answer after 10 s counts nothing.
  ASSERT_EQ(t.host.SendPing(0), 0);
  const std::vector<uint8_t> pulse = t.Answer();
  t.clock.AdvanceMs(1);  // another stamp
  ASSERT_EQ(t.host.SendPing(0), 0);
  const std::vector<uint8_t> late = t.Answer();
  t.clock.AdvanceMs(5);
  for (int i = 0; i < 3; ++i) t.Send(replyOf(pulse));
  const int current = t.host.PingList().Current();
  EXPECT_EQ(t.host.PingList().At(current).samples, 1);
  EXPECT_EQ(t.host.PingList().At(current).sum, 600);
  t.clock.AdvanceMs(10'001);
  t.Send(replyOf(late));
  EXPECT_EQ(t.host.PingList().At(current).samples, 1);
}

// ---- Strangers on the peer's address ----

TEST(PeerSourceFilter, AProbeMovesThePortOnlyDuringTheTests) {
  struct Row {
    const char* name;
    const char* strangerAddress;
    bool testsRunning;
    bool taken;  // the stranger's datagrams are taken (and its probe moves the port)
  };
  const Row rows[] = {
      {"another port during the tests", "127.0.0.1", true, true},
      {"another port after the tests", "127.0.0.1", false, false},
      {"another address during the tests", "127.0.0.2", true, false},
      {"another address after the tests", "127.0.0.2", false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HostWithRawPeer t;
    if (!row.testsRunning) t.host.EndReachabilityTests();
    RawPeer stranger;
    const uint16_t strangerPort = stranger.OpenUdp(row.strangerAddress);
    t.Send(Bytes(net::BuildProbeDatagram(1)), &stranger);
    EXPECT_EQ(t.host.ProbeCount(), row.taken ? 1 : 0);
    EXPECT_EQ(t.host.PeerUDPPort(), row.taken ? strangerPort : t.rawUdp);
    EXPECT_EQ(t.host.DatagramsDropped(net::kPeerDropStranger), row.taken ? 0u : 1u);
    // A ping from the stranger is answered only when it is taken; the peer's own port is
    // answered unless the probe moved the port away from it.
    t.Send(Bytes(net::BuildPingDatagram(1, net::kKeyTypePing, {0, 0, {0, 0, 1}})), &stranger);
    EXPECT_EQ(!t.Answer(&stranger).empty(), row.taken);
    t.Send(Bytes(net::BuildPingDatagram(1, net::kKeyTypePing, {0, 0, {0, 0, 1}})));
    EXPECT_EQ(!t.Answer().empty(), !row.taken);
  }
}

// Anyone reaching the key-data port can send an empty datagram or one longer than a datagram
// slot: the receive thread counts and skips it, and takes the peer's next datagram.
TEST(PeerReceiveLoop, EmptyAndOversizedDatagramsAreSkippedNotAnEnd) {
  HostWithRawPeer t;
  for (const size_t size : {size_t{0}, size_t{3000}, net::kKeyDatagramMax + 1}) {
    SCOPED_TRACE(size);
    t.Send(std::vector<uint8_t>(size, 0));
  }
  EXPECT_EQ(t.host.DatagramsDropped(net::kPeerDropEmpty), 3u);
  t.Send(Bytes(net::BuildProbeDatagram(1)));
  EXPECT_EQ(t.host.ProbeCount(), 1);
}

// ---- Start barrier and disconnect between two peer objects ----

TEST(PeerBarrier, StepsInOrderWithAnEarlyPeerWaiting) {
  Pair p;
  net::CNetVSStartGameAdjustManager hostBarrier;
  net::CNetVSStartGameAdjustManager clientBarrier;
  hostBarrier.Reset();
  clientBarrier.Reset();
  const net::UdpTestIo hostIo = p.host.TestIo();
  const net::UdpTestIo clientIo = p.client.TestIo();
  int hostResult = 0;
  int clientResult = 0;
  // The client starts late: the host sends step 1 and waits there.
  for (int f = 0; f < 30; ++f) {
    p.Poll();
    hostResult = hostBarrier.Step(p.host.BarrierQueues(), hostIo);
  }
  EXPECT_EQ(hostResult, 0);
  EXPECT_EQ(hostBarrier.State(), 1);
  ASSERT_TRUE(PumpUntil(
      [&] {
        p.Poll();
        if (hostResult != 1) hostResult = hostBarrier.Step(p.host.BarrierQueues(), hostIo);
        if (clientResult != 1) clientResult = clientBarrier.Step(p.client.BarrierQueues(), clientIo);
        ASSERT_GE(hostResult, 0);
        ASSERT_GE(clientResult, 0);
      },
      [&] { return hostResult == 1 && clientResult == 1; }));
  EXPECT_EQ(hostResult, 1);
  EXPECT_EQ(clientResult, 1);
  EXPECT_EQ(p.host.BarrierQueues().Waiting(0) + p.host.BarrierQueues().Waiting(1), 0);
  EXPECT_EQ(p.client.BarrierQueues().Waiting(0) + p.client.BarrierQueues().Waiting(1), 0);
}

TEST(PeerDisconnect, TheDelayFillTheTerminatorAndCode31ReachThePeer) {
  Pair p;
  ASSERT_EQ(p.host.OpenKeyDataChannel(0, 0), 0);
  ASSERT_EQ(p.client.OpenKeyDataChannel(p.host.OwnUDPPort(), 0), 0);
  ASSERT_EQ(p.client.SendCode(net::kCodeUdpPort), 0);
  ASSERT_TRUE(PumpUntil([&] { p.Poll(); }, [&] { return p.host.PeerUDPPort() == p.client.OwnUDPPort(); }));
  // The delay fill: as many records as the level, so the peer starts that many frames behind.
  p.client.SetDelayLevel(3);
  const int32_t a[2] = {1, 2};
  const int32_t b[2] = {3, 4};
  ASSERT_EQ(p.client.SendInitialKeyData(a, b), 0);
  ASSERT_TRUE(PumpUntil({}, [&] { return p.host.PeerKeys().size() == 3; }));
  EXPECT_EQ(p.host.PeerKeys()[2], (KeyRecord{{1, 2, 3, 4}, 0, 0}));
  ASSERT_EQ(p.client.SendDisconnect(), 0);
  EXPECT_EQ(p.client.BarrierGate(), net::kGateWaiting);
  EXPECT_TRUE(p.client.DisconnectSent());
  EXPECT_TRUE(p.client.InputEnded());
  ASSERT_TRUE(
      PumpUntil([&] { p.Poll(); },
                [&] { return p.host.LastCode() == net::kCodeDisconnect && p.host.PeerKeys().size() == 4; }));
  EXPECT_EQ(static_cast<uint32_t>(p.host.PeerKeys()[3].flags), net::kKeyRecordEndFlag);
  EXPECT_EQ(p.client.OwnKeys().size(), 4u);
  // This side sent its disconnect: a loss afterwards is not the peer's.
  EXPECT_EQ(p.client.IsPeerLost(), 0);
}

}  // namespace
}  // namespace peer_udp_threadtest
