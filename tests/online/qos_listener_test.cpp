// Ping measurement: the mean of the four smallest of five samples, the entry table's limits, the
// resend of an unanswered ping and the give-up, and a measurement over a simulated link.
#include "online/qos_listener.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <variant>
#include <vector>

#include "online/net_send_queue.h"
#include "online/network_server.h"
#include "online/online_objects.h"
#include "online/qz_application.h"
#include "online/server_messages.h"
#include "peers.h"
#include "platform/clock.h"
#include "platform/online/offline_platform.h"
#include "platform/online/online_context.h"
#include "platform/online/world.h"

namespace qos_listener_test {
namespace {

class ScriptedTimer : public QZ_Timer {
 public:
  uint64_t Milliseconds() override { return us / 1000; }
  uint64_t Microseconds() override { return us; }
  void LocalDate(QZ_LocalDate*) override {}
  uint64_t us = 5'000'000;
};

struct SentPing {
  uint64_t to = 0;
  uint64_t time = 0;
};

// A context with the start-up's queues; the pings the listener posts are read back from its
// send buffer.
class QosListener : public ::testing::Test {
 protected:
  void SetUp() override {
    vt::online::SetCurrentContext(&context);
    InitNetQueues(*GetNetSendQueue(), kNetQueueBytes, kNetResendSlots, kNetResendSlotBytes);
  }
  void TearDown() override { vt::online::SetCurrentContext(nullptr); }

  // The pings posted since the last call.
  std::vector<SentPing> TakePings() {
    NetByteBuffer& send = GetNetSendQueue()->send;
    std::vector<SentPing> pings;
    uint32_t pos = 0;
    NetQueueEntry entry;
    while (pos < send.fill && ReadNetQueueEntry({send.data.get() + pos, send.fill - pos}, entry)) {
      NetServerMessage m;
      EXPECT_EQ(DecodeNetServerMessage(entry.message, m), NetMsgVerdict::kAccepted);
      EXPECT_EQ(m.type, kNetMsgPing);
      EXPECT_EQ(entry.address.channel, kNetChannel);
      if (auto* ping = std::get_if<NetMsgPingTime>(&m.body))
        pings.push_back({entry.address.userId, ping->time});
      pos += static_cast<uint32_t>(kNetAddressBytes + entry.message.size());
    }
    send.Rewind();
    return pings;
  }

  // Answers the next pings of `id` after the given round trips (ms), one ping a frame.
  void Answer(uint64_t id, std::initializer_list<uint64_t> samples) {
    for (uint64_t ms : samples) {
      listener.Update(frame++);
      const std::vector<SentPing> pings = TakePings();
      ASSERT_EQ(pings.size(), 1u);
      ASSERT_EQ(pings[0].to, id);
      timer.us += ms * 1000 + 400;  // a part of a millisecond is cut off
      listener.OnPingReply(id, pings[0].time);
    }
  }

  vt::online::OnlineContext context{std::make_unique<vt::online::OfflinePlatform>("Tester")};
  ScriptedTimer timer;
  GAMESTEAM_QoSListner listener{&timer};
  uint32_t frame = 100;
};

constexpr uint64_t kPeer = 0x1100000000000021ull;

TEST_F(QosListener, ThePingLeavesOutOneLargestSample) {
  struct Case {
    uint64_t samples[5];
    int ping;
  };
  const Case cases[] = {
      {{10, 12, 11, 30, 13}, 11},  // (76 - 30) / 4
      {{40, 10, 40, 10, 10}, 17},  // two equal largest: only one is left out, (70) / 4
      {{0, 0, 0, 0, 0}, 0},
      {{7, 7, 7, 7, 7}, 7},
  };
  for (const Case& c : cases) {
    listener.Reset();
    listener.AddPeer(kPeer, frame);
    Answer(kPeer, {c.samples[0], c.samples[1], c.samples[2], c.samples[3], c.samples[4]});
    EXPECT_EQ(listener.GetPing(kPeer), -1) << "complete only after the next update";
    EXPECT_EQ(listener.Update(frame++), 0);
    EXPECT_TRUE(TakePings().empty());
    EXPECT_EQ(listener.GetPing(kPeer), c.ping) << c.samples[0] << " " << c.samples[1];
    EXPECT_FALSE(listener.IsMeasuring(kPeer));
    EXPECT_FALSE(listener.Measuring());
  }
}

TEST_F(QosListener, AddingAPeerTwiceMeasuresItOnce) {
  listener.AddPeer(kPeer, frame);
  listener.AddPeer(kPeer, frame);
  EXPECT_EQ(listener.Update(frame++), 1);
  EXPECT_EQ(TakePings().size(), 1u);
  EXPECT_TRUE(listener.IsMeasuring(kPeer));
}

TEST_F(QosListener, ACompletedPeerAddedAgainIsMeasuredAfresh) {
  listener.AddPeer(kPeer, frame);
  Answer(kPeer, {10, 10, 10, 10, 10});
  listener.Update(frame++);
  ASSERT_EQ(listener.GetPing(kPeer), 10);
  listener.AddPeer(kPeer, frame);
  EXPECT_TRUE(listener.IsMeasuring(kPeer));
  EXPECT_EQ(listener.GetPing(kPeer), -1) << "the completed entry was the first free one and was taken";
  Answer(kPeer, {20, 20, 20, 20, 20});
  listener.Update(frame++);
  EXPECT_EQ(listener.GetPing(kPeer), 20);
}

TEST_F(QosListener, ATwentyFirstPeerIsIgnoredUntilAnEntryFrees) {
  for (uint64_t i = 1; i <= 21; ++i) listener.AddPeer(kPeer + i, frame);
  EXPECT_EQ(listener.Update(frame++), 20);
  EXPECT_EQ(TakePings().size(), 20u);
  EXPECT_FALSE(listener.IsMeasuring(kPeer + 21));
  // A reply from a peer that is not measured changes nothing.
  listener.OnPingReply(kPeer + 21, timer.us);
  EXPECT_EQ(listener.GetPing(kPeer + 21), -1);
}

TEST_F(QosListener, AnUnansweredPingIsSentAgainWithANewTime) {
  listener.AddPeer(kPeer, frame);
  const uint32_t start = frame;
  listener.Update(start);
  const std::vector<SentPing> first = TakePings();
  ASSERT_EQ(first.size(), 1u);
  timer.us += 1000;
  listener.Update(start + GAMESTEAM_QoSListner::kResendFrames - 1);
  EXPECT_TRUE(TakePings().empty());
  listener.Update(start + GAMESTEAM_QoSListner::kResendFrames);
  const std::vector<SentPing> again = TakePings();
  ASSERT_EQ(again.size(), 1u);
  EXPECT_NE(again[0].time, first[0].time);

  // The late reply to the first ping counts for nothing: the second ping is still awaited.
  timer.us += 3000;
  listener.OnPingReply(kPeer, first[0].time);
  listener.Update(start + GAMESTEAM_QoSListner::kResendFrames + 1);
  EXPECT_TRUE(TakePings().empty());
  listener.OnPingReply(kPeer, again[0].time);
  listener.OnPingReply(kPeer, again[0].time);  // a duplicated packet: one sample only
  frame = start + GAMESTEAM_QoSListner::kResendFrames + 2;
  Answer(kPeer, {9, 9, 9, 9});
  listener.Update(frame++);
  EXPECT_EQ(listener.GetPing(kPeer), (3 + 9 + 9 + 9 + 9 - 9) / 4);
}

TEST_F(QosListener, AMeasurementWithoutRepliesEndsAfterItsFrames) {
  listener.AddPeer(kPeer, frame);
  const uint32_t start = frame;
  EXPECT_EQ(listener.Update(start), 1);
  EXPECT_EQ(listener.Update(start + GAMESTEAM_QoSListner::kGiveUpFrames - 1), 1);
  EXPECT_TRUE(listener.Measuring());
  EXPECT_EQ(listener.Update(start + GAMESTEAM_QoSListner::kGiveUpFrames), 0);
  EXPECT_FALSE(listener.IsMeasuring(kPeer));
  // Nothing is out any more: a game's frames go back to their own pace.
  EXPECT_FALSE(listener.Measuring());
  EXPECT_EQ(listener.GetPing(kPeer), -1);
  // Its entry is free again: twenty others fit.
  for (uint64_t i = 1; i <= 20; ++i) listener.AddPeer(kPeer + i, start + GAMESTEAM_QoSListner::kGiveUpFrames);
  EXPECT_EQ(listener.Update(start + GAMESTEAM_QoSListner::kGiveUpFrames + 1), 20);
}

// ---- Over a simulated link ----

// Answers every ping and hands every reply to the listener, as the session server does.
class PingServer : public GAME_CNetworkServer {
 public:
  GAMESTEAM_QoSListner* listener = nullptr;
  void HandleMessage(std::span<const uint8_t> message, const NetAddress& from) override {
    NetServerMessage m;
    if (DecodeNetServerMessage(message, m) != NetMsgVerdict::kAccepted) return;
    const auto& ping = std::get<NetMsgPingTime>(m.body);
    if (m.type == kNetMsgPing) PostNetServerMessage(kNetMsgPingReply, ping, from);
    if (m.type == kNetMsgPingReply && listener != nullptr) listener->OnPingReply(from.userId, ping.time);
  }
};

TEST(QosListenerOnSimWorld, AHundredMillisecondRoundTripMeasuresAsSuch) {
  vt::online::test::SimBackend world;
  vt::platform::SetClock(&world.sim().clock());  // the game's timers read the world's time
  {
    online_peers::Peers peers(world);
    peers.add({.name = "Host"});
    peers.add({.name = "Guest"});
    for (int a = 0; a < 2; ++a)
      world.sim()
          .link(static_cast<vt::online::sim::SimPlatform&>(peers.platform(a)),
                static_cast<vt::online::sim::SimPlatform&>(peers.platform(1 - a)))
          .set({.latencyMs = 50});
    GAMESTEAM_QoSListner listener;  // the game's own timer
    for (int i = 0; i < 2; ++i) {
      peers.enter(i);
      auto server = std::make_unique<PingServer>();
      server->listener = i == 1 ? &listener : nullptr;
      GetOnlineObjects()->networkServer = std::move(server);
    }
    const uint64_t host = peers.id(0);
    peers.enter(1);
    listener.AddPeer(host, 0);
    int measuring = 1;
    for (int f = 0; f < 300 && measuring > 0; ++f)
      peers.frame([&](int member) {
        if (member == 1) measuring = listener.Update(static_cast<uint32_t>(peers.frameNumber()));
      });
    EXPECT_EQ(measuring, 0);
    EXPECT_GE(listener.GetPing(host), 100);
    EXPECT_LE(listener.GetPing(host), 150);
  }
  vt::platform::SetClock(nullptr);
}

}  // namespace
}  // namespace qos_listener_test
