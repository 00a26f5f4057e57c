// The UDP set-up's step machines run against each other through a fake peer object: the
// reachability test on its fifth try and never, the ping test's series and failures, and the
// start barrier with one side ahead of the other.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "directnet/net_udp_tests.h"

namespace keydata_steps_test {
namespace {

// One frame at 60 frames per second, in nanoseconds; each test step advances its clock by this
// much.
constexpr uint64_t kFrameNs = 16'667'000;

// One side of a link: the last code it received, the codes it sent and its probe flag.
struct Side {
  Side* peer = nullptr;
  int32_t lastCode = 0;
  bool probeSeen = false;
  std::vector<int32_t> sent;
  int probes = 0;
  int probeDeliveredFrom = 1;  // the try from which the probe arrives; 0 never
  int tries = 0;
  bool failSends = false;
  // Ping test
  net::PingSamples samples;
  std::vector<int32_t> pingRoundTrips;  // by index - 1; -1 lost
  std::vector<uint64_t> pingTimes;
  uint64_t now = 0;
  net::PingResultMessage result;
  bool resultSent = false;
  // Barrier
  net::StartBarrierQueues queues;
  int32_t ownSide = 0;
  int started = 0;

  // A failing side returns kSendFailed and records nothing. Otherwise the code is logged and at
  // once becomes the peer's lastCode, so the peer reads it on its next Step with no delivery
  // delay.
  static int SendCode(void* c, int32_t code) {
    auto* s = static_cast<Side*>(c);
    if (s->failSends) return net::kSendFailed;
    s->sent.push_back(code);
    if (s->peer) s->peer->lastCode = code;
    return 0;
  }
  // Each call counts one try. The peer's probeSeen is set only once the count reaches
  // probeDeliveredFrom: with 5, probes one to four are lost and the fifth lands; with 0, none ever
  // lands.
  static int SendProbe(void* c) {
    auto* s = static_cast<Side*>(c);
    ++s->probes;
    if (s->peer && s->probeDeliveredFrom != 0 && s->probes >= s->probeDeliveredFrom)
      s->peer->probeSeen = true;
    return 0;
  }
  // Records the send time, then stores the scripted round trip for this 1-based index as if its
  // reply had come back. A negative entry stores nothing, like a lost reply. The index must stay
  // within pingRoundTrips.
  static int SendPing(void* c, int32_t index) {
    auto* s = static_cast<Side*>(c);
    if (s->failSends) return net::kSendFailed;
    s->pingTimes.push_back(s->now);
    const int32_t rtt = s->pingRoundTrips[static_cast<size_t>(index - 1)];
    if (rtt >= 0) s->samples.Store(index, rtt);
    return 0;
  }
  static int SendPingResult(void* c, const net::PingResultMessage& m) {
    auto* s = static_cast<Side*>(c);
    s->result = m;
    s->resultSent = true;
    return 0;
  }
  // Pushes the step into this side's queues and the peer's under the sender's own side number, so
  // both sides hold both sides' steps. A peer must be set.
  static int SendBarrierStep(void* c, int32_t step) {
    auto* s = static_cast<Side*>(c);
    s->queues.Push(s->ownSide, step);
    s->peer->queues.Push(s->ownSide, step);
    return 0;
  }
  static void Started(void* c) { ++static_cast<Side*>(c)->started; }

  // Binds every callback to this side as its context, so the side must outlive any Step given the
  // returned io.
  net::UdpTestIo Io() {
    net::UdpTestIo io;
    io.context = this;
    io.sendCode = SendCode;
    io.sendProbe = SendProbe;
    io.sendPing = SendPing;
    io.sendPingResult = SendPingResult;
    io.sendBarrierStep = SendBarrierStep;
    io.onBarrierStarted = Started;
    return io;
  }
};

TEST(UdpReachability, ProbeOnTheFifthTryPassesNoneFails) {
  struct Case {
    int deliveredFrom;  // 0: never
    int result;
    int tries;
  };
  // Each case gives the try from which probes land, the verdict both sides expect (1 passed, 2
  // failed) and the receiver's expected try count.
  for (const Case c : {Case{1, 1, 0}, Case{5, 1, 4}, Case{0, 2, 5}}) {
    SCOPED_TRACE(c.deliveredFrom);
    Side host, client;
    host.peer = &client;
    client.peer = &host;
    client.probeDeliveredFrom = c.deliveredFrom;
    net::CUDPTestRecv recv;
    net::CUDPTestSend send;
    int r = 0, s = 0;
    uint64_t now = 0;
    // The host steps first in each frame, so the client reads a code sent in that same frame. The
    // loop ends once the receiver decides, or after 20 seconds of frames.
    for (int frame = 0; frame < 60 * 20 && r == 0; ++frame, now += kFrameNs) {
      r = recv.Step(host.lastCode, host.probeSeen, now, host.Io());
      if (s == 0) s = send.Step(client.lastCode, client.Io());
    }
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(recv.Tries(), c.tries);
    // The probing side reads the verdict one step later.
    for (int i = 0; i < 2 && s == 0; ++i) s = send.Step(client.lastCode, client.Io());
    EXPECT_EQ(s, c.result);
    // The prober sends until a probe lands, so it stops after deliveredFrom probes (at least one).
    // When none land it gives up after five.
    EXPECT_EQ(client.probes, c.result == 1 ? std::max(c.deliveredFrom, 1) : 5);
    EXPECT_EQ(host.sent.back(), c.result == 1 ? net::kCodeUdpTestReceived : net::kCodeUdpTestFailed);
  }
}

TEST(UdpReachability, SendFailure) {
  Side host;
  host.failSends = true;
  net::CUDPTestRecv recv;
  EXPECT_EQ(recv.Step(0, false, 0, host.Io()), -1);
}

// The ping test with round trips by ping index (-1: the reply is lost) for every series.
struct PingRun {
  int result = 0;
  int series = 0;
  net::PingTestResult value;
  Side host;
};

// Steps the ping test once per frame for up to 30 seconds, with the host clock at frame *
// kFrameNs, until Step returns non-zero. SendPing fills the samples directly, so no peer is
// needed.
PingRun RunPingTest(std::vector<int32_t> roundTrips, bool failSends = false) {
  PingRun run;
  run.host.pingRoundTrips = std::move(roundTrips);
  run.host.failSends = failSends;
  net::CUDPPingTestSend test;
  test.Reset();
  for (int frame = 0; frame < 60 * 30 && run.result == 0; ++frame) {
    run.host.now = static_cast<uint64_t>(frame) * kFrameNs;
    run.result = test.Step(run.host.samples, 0, run.host.now, run.host.Io());
  }
  run.series = test.Series();
  run.value = test.Result();
  return run;
}

TEST(PingTest, SeriesAndResults) {
  const std::vector<int32_t> ten3000(10, 3000);
  PingRun ok = RunPingTest(ten3000);
  ASSERT_EQ(ok.result, 1);
  EXPECT_EQ(ok.series, 1);
  EXPECT_EQ(ok.value.half, 1500);
  EXPECT_EQ(ok.value.margin, 1950);
  EXPECT_EQ(ok.value.level, 2);
  ASSERT_TRUE(ok.host.resultSent);
  EXPECT_EQ(ok.host.result.level, 2);
  EXPECT_EQ(ok.host.result.sum, 30000);
  EXPECT_EQ(ok.host.result.samples[9], 3000);
  ASSERT_EQ(ok.host.pingTimes.size(), 10u);
  for (size_t i = 1; i < ok.host.pingTimes.size(); ++i)
    EXPECT_GT(ok.host.pingTimes[i] - ok.host.pingTimes[i - 1], 32'000'000u) << "more than 32 ms apart";

  std::vector<int32_t> nine = ten3000;
  nine[9] = -1;
  PingRun nineRun = RunPingTest(nine);
  EXPECT_EQ(nineRun.result, 1) << "nine samples are used after the first series";
  EXPECT_EQ(nineRun.series, 1);
  EXPECT_EQ(nineRun.host.result.samples[9], -1);

  std::vector<int32_t> seven = ten3000;
  seven[7] = seven[8] = seven[9] = -1;
  PingRun sevenRun = RunPingTest(seven);
  EXPECT_EQ(sevenRun.result, 2);
  // With three of ten replies lost, every series fails. Six series of ten pings make 60 pings,
  // after which the failure code goes out once and no result is sent.
  EXPECT_EQ(sevenRun.series, 6);
  EXPECT_EQ(sevenRun.host.pingTimes.size(), 60u);
  EXPECT_EQ(sevenRun.host.sent, std::vector<int32_t>{net::kCodePingFailed});
  EXPECT_FALSE(sevenRun.host.resultSent);

  PingRun far = RunPingTest(std::vector<int32_t>(10, 38770));  // margin 25,201: no level
  EXPECT_EQ(far.result, 2);
  EXPECT_EQ(far.host.sent, std::vector<int32_t>{net::kCodePingFailed});

  // When every send fails, Step reports -1.
  EXPECT_EQ(RunPingTest(ten3000, true).result, -1);
}

TEST(StartBarrier, StepsInOrderAnEarlyPeerWaits) {
  Side host, client;
  host.peer = &client;
  client.peer = &host;
  host.ownSide = 0;
  client.ownSide = 1;
  // a runs the host side and b the client side; they share only the linked queues.
  net::CNetVSStartGameAdjustManager a, b;
  // The host runs alone first: it sends step 1 and waits for the client.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(a.Step(host.queues, host.Io()), 0);
  EXPECT_EQ(a.State(), 1);
  EXPECT_EQ(host.started, 0);
  int ra = 0, rb = 0;
  // Each round the client steps before the host, and each side stops once it has returned 1. At
  // most 20 rounds are run.
  for (int i = 0; i < 20 && (ra != 1 || rb != 1); ++i) {
    if (rb != 1) rb = b.Step(client.queues, client.Io());
    if (ra != 1) ra = a.Step(host.queues, host.Io());
  }
  EXPECT_EQ(ra, 1);
  EXPECT_EQ(rb, 1);
  EXPECT_EQ(host.started, 1);
  EXPECT_EQ(client.started, 1);
  // Zero means each side has taken every queued step of both sides.
  EXPECT_EQ(host.queues.Waiting(0) + host.queues.Waiting(1), 0);
  EXPECT_EQ(client.queues.Waiting(0) + client.queues.Waiting(1), 0);
}

}  // namespace
}  // namespace keydata_steps_test
