// Key-data frames through the rings: in order and once over a lossy, duplicating, reordering
// channel with resend requests; the window; the resend answers; the resend wait; the key lists'
// 108-record limit; and the source filter of the peer's address and port.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <deque>
#include <random>
#include <vector>

#include "directnet/net_keydata_codec.h"

namespace keydata_ring_test {
namespace {

using Bytes = std::vector<uint8_t>;
using net::KeyDatagram;
using net::KeyRecord;

constexpr uint64_t kFrameNs = 16'667'000;

KeyRecord Rec(int32_t v) { return {{v, v, v, v}, 0, 0}; }

KeyDatagram Decode(const Bytes& b, int32_t peerSide) {
  KeyDatagram d;
  EXPECT_EQ(net::DecodeKeyDatagram(b, peerSide, &d), net::KeyDatagramError::kNone);
  return d;
}

// A frame of the peer (side 1) with one record holding its number.
KeyDatagram PeerFrame(int32_t frame, int32_t type = net::kKeyTypeFrame) {
  const KeyRecord r = Rec(frame);
  return Decode(net::BuildKeyFrameDatagram(1, type, frame, net::kKeyKindRecords, {&r, 1}), 1);
}

// One-record frames from A (host) to B (client) over a channel with 20% loss, 5% duplicates and
// reordering within three frames; B's resend requests travel back over the same kind of
// channel. The first 100 records arrive once each, in order.
TEST(KeyDataRings, FramesArriveOnceInOrderOverALossyChannel) {
  for (const uint32_t seed : {1u, 2u, 3u, 20261212u}) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> p(0, 1);
    std::uniform_int_distribution<int> delay(0, 3);
    struct InFlight {
      int at;  // the tick it arrives
      Bytes bytes;
    };
    std::deque<InFlight> toB, toA;
    const auto put = [&](std::deque<InFlight>& q, int tick, const Bytes& b) {
      if (p(rng) < 0.20) return;  // lost
      q.push_back({tick + delay(rng), b});
      if (p(rng) < 0.05) q.push_back({tick + delay(rng), b});  // duplicated
    };
    net::KeyDataSender a;
    net::KeyDataReceiver b;
    a.Reset();
    b.Reset();
    std::vector<KeyRecord> received;
    int requests = 0, resends = 0;
    for (int tick = 0; tick < 3000 && received.size() < 100; ++tick) {
      const uint64_t now = static_cast<uint64_t>(tick) * kFrameNs;
      // A battle keeps sending a frame every frame, but never runs more than the delay ahead
      // of the peer's input it waits for: the sender stays within 40 frames of B's base.
      if (a.NextFrame() < b.Base() + 40) {
        const KeyRecord r = Rec(static_cast<int32_t>(a.NextFrame()));
        put(toB, tick, a.BuildNextFrame(0, net::kKeyKindRecords, {&r, 1}));
      }
      for (auto it = toB.begin(); it != toB.end();) {
        if (it->at > tick) {
          ++it;
          continue;
        }
        const KeyDatagram d = Decode(it->bytes, 0);
        if (d.type == net::kKeyTypeFrameNotYet)
          b.OnFrameNotYet(now);
        else
          b.OnFrame(d, now, &received);
        it = toB.erase(it);
      }
      int32_t want = 0;
      if (b.PollResendRequest(now, &want)) {
        ++requests;
        const auto req = net::BuildFrameNumberDatagram(1, net::kKeyTypeResendRequest, want);
        put(toA, tick, Bytes(req.begin(), req.end()));
      }
      for (auto it = toA.begin(); it != toA.end();) {
        if (it->at > tick) {
          ++it;
          continue;
        }
        const KeyDatagram d = Decode(it->bytes, 1);
        Bytes answer;
        if (a.OnResendRequest(0, d.frame, &answer) != net::KeyDataSender::Answer::kNone) {
          ++resends;
          put(toB, tick, answer);
        }
        it = toA.erase(it);
      }
    }
    ASSERT_GE(received.size(), 100u);
    for (int32_t i = 0; i < 100; ++i) EXPECT_EQ(received[static_cast<size_t>(i)], Rec(i));
    EXPECT_GT(requests, 0);
    EXPECT_GT(resends, 0);
  }
}

TEST(KeyDataRings, WindowDuplicatesAndHostileFrameNumbers) {
  net::KeyDataReceiver b;
  b.Reset();
  std::vector<KeyRecord> got;
  for (int32_t f = 0; f < 70; ++f) ASSERT_EQ(b.OnFrame(PeerFrame(f), 0, &got), 1);
  EXPECT_EQ(b.Base(), 70);
  struct Case {
    const char* what;
    int32_t frame;
  };
  const Case dropped[] = {
      {"60 behind", 10},        {"one behind", 69},       {"50 ahead", 120},
      {"INT32_MIN", INT32_MIN}, {"INT32_MAX", INT32_MAX},
  };
  for (const Case& c : dropped) {
    EXPECT_EQ(b.OnFrame(PeerFrame(c.frame), 0, &got), 0) << c.what;
    EXPECT_EQ(b.Base(), 70) << c.what;
  }
  EXPECT_FALSE(b.ResendPending());  // nothing out of the window arms a request
  // 49 ahead is inside: stored, and the gap arms a request.
  EXPECT_EQ(b.OnFrame(PeerFrame(119), 0, &got), 0);
  EXPECT_TRUE(b.ResendPending());
  // A frame twice, and a resent copy of it, are handed over once.
  EXPECT_EQ(b.OnFrame(PeerFrame(71), 0, &got), 0);
  EXPECT_EQ(b.OnFrame(PeerFrame(71, net::kKeyTypeResentFrame), 0, &got), 0);
  EXPECT_EQ(b.OnFrame(PeerFrame(70, net::kKeyTypeResentFrame), 0, &got), 2);
  EXPECT_EQ(b.OnFrame(PeerFrame(70), 0, &got), 0);
  EXPECT_EQ(got.size(), 72u);
  EXPECT_EQ(got.back(), Rec(71));
  EXPECT_TRUE(b.ResendPending()) << "frame 119 still waits behind a gap";
}

TEST(KeyDataRings, ResendAnswers) {
  net::KeyDataSender a;
  a.Reset();
  for (int i = 0; i < 60; ++i) {
    const KeyRecord r = Rec(i);
    a.BuildNextFrame(0, net::kKeyKindRecords, {&r, 1});
  }
  Bytes out;
  using Answer = net::KeyDataSender::Answer;
  struct Case {
    int32_t frame;
    Answer answer;
  };
  // Frames 10 to 59 are kept; 60 to 109 are inside the window but not sent yet.
  const Case cases[] = {{9, Answer::kNone},         {10, Answer::kResend},      {59, Answer::kResend},
                        {60, Answer::kNotYet},      {109, Answer::kNotYet},     {110, Answer::kNone},
                        {INT32_MIN, Answer::kNone}, {INT32_MAX, Answer::kNone}, {-1, Answer::kNone}};
  for (const Case& c : cases) {
    out.clear();
    ASSERT_EQ(a.OnResendRequest(0, c.frame, &out), c.answer) << c.frame;
    if (c.answer == Answer::kNone) {
      EXPECT_TRUE(out.empty());
      continue;
    }
    const KeyDatagram d = Decode(out, 0);
    EXPECT_EQ(d.frame, c.frame);
    if (c.answer == Answer::kResend) {
      EXPECT_EQ(d.type, net::kKeyTypeResentFrame);
      ASSERT_EQ(d.count, 1);
      EXPECT_EQ(d.records[0], Rec(c.frame));
    } else {
      EXPECT_EQ(d.type, net::kKeyTypeFrameNotYet);
    }
  }
}

TEST(KeyDataRings, ResendWait) {
  net::KeyDataReceiver b;
  b.Reset();
  std::vector<KeyRecord> got;
  const uint64_t t0 = 5'000'000'000;
  b.OnFrame(PeerFrame(1), t0, &got);  // frame 0 missing
  int32_t frame = -1;
  EXPECT_FALSE(b.PollResendRequest(t0 + net::KeyDataReceiver::kGapWaitNs - 1, &frame));
  ASSERT_TRUE(b.PollResendRequest(t0 + net::KeyDataReceiver::kGapWaitNs, &frame));
  EXPECT_EQ(frame, 0);
  // Frame 1 waits behind the gap: the request repeats every 20/60 s until frame 0 comes.
  const uint64_t t1 = t0 + net::KeyDataReceiver::kGapWaitNs;
  EXPECT_FALSE(b.PollResendRequest(t1 + net::KeyDataReceiver::kNotYetWaitNs - 1, &frame));
  ASSERT_TRUE(b.PollResendRequest(t1 + net::KeyDataReceiver::kNotYetWaitNs, &frame));
  EXPECT_EQ(frame, 0);
  // The peer has not sent it yet: ask again after 20/60 s.
  b.OnFrameNotYet(t0);
  EXPECT_FALSE(b.PollResendRequest(t0 + net::KeyDataReceiver::kNotYetWaitNs - 1, &frame));
  EXPECT_TRUE(b.PollResendRequest(t0 + net::KeyDataReceiver::kNotYetWaitNs, &frame));
  // A request whose frame came meanwhile is dropped.
  b.OnFrameNotYet(t0);
  EXPECT_EQ(b.OnFrame(PeerFrame(0), t0, &got), 2);
  EXPECT_FALSE(b.ResendPending());
  EXPECT_FALSE(b.PollResendRequest(t0 + net::KeyDataReceiver::kNotYetWaitNs, &frame));
}

TEST(KeyList, HoldsAtMost108Records) {
  net::KeyList list;
  std::vector<KeyRecord> recs(41, Rec(1));
  ASSERT_TRUE(list.Append(recs));
  ASSERT_TRUE(list.Append(recs));
  EXPECT_FALSE(list.Append(std::span(recs).first(27)));  // 109 records: refused whole
  EXPECT_EQ(list.Count(), 82);
  ASSERT_TRUE(list.Append(std::span(recs).first(26)));
  EXPECT_EQ(list.Count(), 108);
  EXPECT_FALSE(list.Append(std::span(recs).first(1)));  // the 109th
  EXPECT_TRUE(list.Append({}));
  list.Clear();
  EXPECT_TRUE(list.Append(std::span(recs).first(1)));
}

TEST(KeyDataSource, AProbeMovesThePortOnlyDuringTheTests) {
  constexpr uint32_t kPeerAddr = 0x0100007F, kOther = 0x0200007F;
  net::KeyDataSourceFilter f;
  f.Set(kPeerAddr, 0);  // the host does not know the client's port yet
  f.SetTestsRunning(true);
  EXPECT_FALSE(f.Accept(kOther, 5000, net::kKeyTypeProbe));
  EXPECT_EQ(f.PeerPort(), 0);
  EXPECT_TRUE(f.Accept(kPeerAddr, 5000, net::kKeyTypeProbe));
  EXPECT_EQ(f.PeerPort(), 5000);
  EXPECT_TRUE(f.Accept(kPeerAddr, 5001, net::kKeyTypePing));  // any port of the address meanwhile
  EXPECT_EQ(f.PeerPort(), 5000);
  f.SetTestsRunning(false);
  EXPECT_FALSE(f.Accept(kPeerAddr, 6000, net::kKeyTypeProbe));
  EXPECT_FALSE(f.Accept(kPeerAddr, 6000, net::kKeyTypeFrame));
  EXPECT_EQ(f.PeerPort(), 5000);
  EXPECT_TRUE(f.Accept(kPeerAddr, 5000, net::kKeyTypeFrame));
  EXPECT_FALSE(f.Accept(kOther, 5000, net::kKeyTypeFrame));
}

}  // namespace
}  // namespace keydata_ring_test
