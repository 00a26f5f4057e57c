// Round trips: the delay-level table at its edges, the ping test's result, replies that must not
// count (forged mode, stamp, repeats, times outside 0 to 10 s), and the ping list's one-second
// entries as the overlay reads them.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "directnet/net_ping.h"

namespace keydata_ping_test {
namespace {

// Levels step every 1400 of margin: 0 to 1399 is level 1, 1400 to 2799 is level 2, up to 25199 at
// level 18, and from 25200 on the level is 0. A row selector of 1, or an out-of-range one, gives
// the same answers as the default.
TEST(DelayLevel, TableEdges) {
  struct Case {
    int64_t margin;
    int32_t level;
  };
  const Case cases[] = {{0, 1},      {1399, 1},  {1400, 2},    {2799, 2},     {2800, 3},
                        {25199, 18}, {25200, 0}, {1 << 30, 0}, {INT64_MAX, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(net::DelayLevelForMargin(c.margin), c.level) << c.margin;
    EXPECT_EQ(net::DelayLevelForMargin(c.margin, 1), c.level) << c.margin;
    EXPECT_EQ(net::DelayLevelForMargin(c.margin, 0xFFFFFFFF), c.level) << "a bad row selector reads row 0";
  }
}

// Entries not given stay -1, which marks a missing sample.
std::array<int32_t, 10> Samples(std::initializer_list<int32_t> v) {
  std::array<int32_t, 10> s;
  s.fill(-1);
  std::copy(v.begin(), v.end(), s.begin());
  return s;
}

// Only the present samples are averaged, and half is half of that mean. Nine samples of 1000 give
// sum 9000 and half 500, not the 450 that ten slots would give. A margin past 25199 has no level,
// so the result fails with level 0.
TEST(PingResult, FromTheSamples) {
  struct Case {
    const char* what;
    std::array<int32_t, 10> samples;
    bool ok;
    int32_t sum, half, margin, level;
  };
  const Case cases[] = {
      {"ten of 3,000", Samples({3000, 3000, 3000, 3000, 3000, 3000, 3000, 3000, 3000, 3000}), true, 30000,
       1500, 1950, 2},
      {"half 1501 rounds up", Samples({3002, 3002, 3002, 3002, 3002, 3002, 3002, 3002, 3002, 3002}), true,
       30020, 1501, 1952, 2},
      {"nine samples are used", Samples({1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000}), true, 9000,
       500, 650, 1},
      {"zero round trips", Samples({0, 0, 0, 0, 0, 0, 0, 0}), true, 0, 0, 0, 1},
      {"the largest margin with a level", Samples({38766, 38766}), true, 77532, 19383, 25199, 18},
      {"a margin past 25,199 fails", Samples({38770, 38770}), false, 77540, 19385, 25201, 0},
      {"ten of 10 s",
       Samples({1000000, 1000000, 1000000, 1000000, 1000000, 1000000, 1000000, 1000000, 1000000, 1000000}),
       false, 10000000, 500000, 650000, 0},
      {"no sample", Samples({}), false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const net::PingTestResult r = net::ComputePingResult(c.samples);
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(r.sum, c.sum);
    EXPECT_EQ(r.half, c.half);
    EXPECT_EQ(r.margin, c.margin);
    EXPECT_EQ(r.level, c.level);
  }
}

// A result is accepted only with a level from 1 to 18 and a margin from 0 to 25199.
TEST(PingResult, WhatTheClientAccepts) {
  EXPECT_TRUE(net::IsAcceptablePingResult(1, 0));
  EXPECT_TRUE(net::IsAcceptablePingResult(18, 25199));
  for (int32_t level : {0, 19, 41, -1}) EXPECT_FALSE(net::IsAcceptablePingResult(level, 1000)) << level;
  EXPECT_FALSE(net::IsAcceptablePingResult(2, -1));
  EXPECT_FALSE(net::IsAcceptablePingResult(18, 25200));
}

// A base far from zero lets a reply be dated one nanosecond before its ping without the unsigned
// time wrapping.
constexpr uint64_t kT0 = 1'000'000'000'000ull;
constexpr uint64_t kMs = 1'000'000;

// Round trips come back in units of 10 µs, so 30 ms gives 3000; -1 means the reply does not count.
TEST(PingReplies, OnlyRepliesToPingsSentCount) {
  net::PingTracker t;
  t.Reset();
  const net::PingPayload p1 = t.MakePing(1, kT0);
  EXPECT_EQ(p1.timer.mode, net::kTimerModeCounter);
  EXPECT_EQ(p1.unused, 0);
  EXPECT_EQ(t.CountReply(p1, kT0 + 30 * kMs), 3000);  // 30 ms in 10-microsecond units
  EXPECT_EQ(t.CountReply(p1, kT0 + 31 * kMs), -1) << "a repeated reply counts once";

  struct Case {
    const char* what;
    int32_t index;
    int32_t mode;
    int64_t stampShift;  // against the stamp sent
    uint64_t after;      // round trip
    int64_t counted;
  };
  const Case cases[] = {
      {"another timer mode", 2, 1, 0, 30 * kMs, -1},
      {"mode 2", 2, 2, 0, 30 * kMs, -1},
      {"a stamp never sent", 2, 0, 1, 30 * kMs, -1},
      {"another index's stamp", 3, 0, 0, 30 * kMs, -1},
      {"exactly 10 s", 2, 0, 0, 10'000 * kMs, 1'000'000},
      {"over 10 s", 2, 0, 0, 10'000 * kMs + 10'000, -1},
      {"zero", 2, 0, 0, 0, 0},
  };
  // Each case uses a fresh tracker holding one ping of index 2, so no earlier case has used up its
  // stamp. Exactly 10 s counts 1,000,000, while 10 µs more is refused.
  for (const Case& c : cases) {
    net::PingTracker tr;
    tr.Reset();
    net::PingPayload reply = tr.MakePing(2, kT0);
    reply.index = c.index;
    reply.timer.mode = c.mode;
    reply.timer.start += static_cast<uint64_t>(c.stampShift);
    EXPECT_EQ(tr.CountReply(reply, kT0 + c.after), c.counted) << c.what;
  }
  // A reply "from before" the ping: the clock has not reached its stamp.
  net::PingTracker tr;
  tr.Reset();
  const net::PingPayload p = tr.MakePing(0, kT0);
  EXPECT_EQ(tr.CountReply(p, kT0 - 1), -1);
}

// Index-0 pings keep every stamp until it is answered. At 2005 ms the third ping, sent at 2000 ms,
// counts 500, and the first, sent at 0, counts 200500.
TEST(PingReplies, PulseStampsAreKeptUntilAnswered) {
  net::PingTracker t;
  t.Reset();
  std::array<net::PingPayload, 3> sent{};
  for (int i = 0; i < 3; ++i)
    sent[static_cast<size_t>(i)] = t.MakePing(0, kT0 + static_cast<uint64_t>(i) * 1000 * kMs);
  // Answered out of order, each once.
  EXPECT_EQ(t.CountReply(sent[2], kT0 + 2000 * kMs + 5 * kMs), 500);
  EXPECT_EQ(t.CountReply(sent[0], kT0 + 2000 * kMs + 5 * kMs), 200500);
  EXPECT_EQ(t.CountReply(sent[0], kT0 + 2000 * kMs + 5 * kMs), -1);
  // A test ping sent again replaces the earlier one of its index.
  const net::PingPayload first = t.MakePing(4, kT0);
  const net::PingPayload again = t.MakePing(4, kT0 + 40 * kMs);
  // The first stamp of index 4 was replaced, so its reply is refused even though its time would
  // fit.
  EXPECT_EQ(t.CountReply(first, kT0 + 50 * kMs), -1);
  EXPECT_EQ(t.CountReply(again, kT0 + 50 * kMs), 1000);
}

// Indexes 1 to 10 map to slots 0 to 9, and values from 0 to 1,000,000 are kept. Out-of-range or
// repeated stores return false and change nothing, which leaves two slots present.
TEST(PingSamples, EachIndexOnce) {
  net::PingSamples s;
  EXPECT_TRUE(s.Store(1, 3000));
  EXPECT_FALSE(s.Store(1, 10)) << "a sample is kept once";
  EXPECT_TRUE(s.Store(10, 0));
  for (int32_t bad : {0, 11, -1}) EXPECT_FALSE(s.Store(bad, 5)) << bad;
  EXPECT_FALSE(s.Store(5, -1));
  EXPECT_FALSE(s.Store(5, 1'000'001));
  EXPECT_EQ(s.Present(), 2);
  EXPECT_EQ(s.Samples()[0], 3000);
  EXPECT_EQ(s.Samples()[9], 0);
  EXPECT_EQ(s.Samples()[4], -1);
}

// Pulse returns true once a full second from the reset has passed. Place 0 is the newest closed
// second and place 1 the one before, each average shown in ms: 3000 and 5000 tens of µs average 40
// ms.
TEST(NetPingList, EntriesAsTheOverlayReadsThem) {
  net::NetPingList list;
  list.Reset(kT0);
  for (int place = 0; place < 3; ++place) EXPECT_EQ(list.OverlayValue(place), net::NetPingList::kNotYet);
  EXPECT_FALSE(list.Pulse(kT0 + 999 * kMs));
  list.Add(3000);
  list.Add(5000);  // second 1: average 40 ms
  ASSERT_TRUE(list.Pulse(kT0 + 1000 * kMs));
  EXPECT_EQ(list.OverlayValue(0), 40);
  EXPECT_EQ(list.OverlayValue(1), net::NetPingList::kNotYet);
  ASSERT_TRUE(list.Pulse(kT0 + 2000 * kMs));  // second 2: no answer
  EXPECT_EQ(list.OverlayValue(0), net::NetPingList::kSilent);
  EXPECT_EQ(list.OverlayValue(1), 40);
  EXPECT_EQ(list.At(list.Current()).minimum, -1);
  // Thirty 10-second round trips: sum x 100 passes 32 bits.
  for (int i = 0; i < 30; ++i) list.Add(1'000'000);
  // Values outside 0 to 1,000,000 are not counted, so the third second averages exactly 10000 ms.
  list.Add(-1);
  list.Add(1'000'001);
  ASSERT_TRUE(list.Pulse(kT0 + 3000 * kMs));
  EXPECT_EQ(list.OverlayValue(0), 10000);
  EXPECT_EQ(list.OverlayValue(2), 40);
  // After ten Advance calls, Completed reports 5 and the current entry starts with no samples.
  for (int i = 0; i < 10; ++i) list.Advance();
  EXPECT_EQ(list.Completed(), 5);
  EXPECT_EQ(list.At(list.Current()).samples, 0);
}

}  // namespace
}  // namespace keydata_ping_test
