// Six members of a room as clients of a lobby service run in this process on 127.0.0.1: every
// type a member may send reaches its addressee's handler slot through the service's relay while
// the clients' I/O threads deliver and the logic thread switches and steps the contexts; a hostile
// member and a stranger are dropped and counted; the room shuts down with messages in flight.
#include <gtest/gtest.h>

#include "online/networker.h"
#include "peers.h"
#include "peers_traffic.h"
#include "platform/online/service_backend.h"

namespace peers_service_threadtest {

using namespace online_peers;
using vt::online::Platform;
using vt::online::test::ServiceBackend;

constexpr int kHostile = 5;

TEST(PeersOnTheService, EveryTypeArrivesAndHostileTrafficIsDropped) {
  ServiceBackend world;
  Peers peers(world);
  AddSix(peers);
  Platform& stranger = world.addUser({.name = "Stranger", .country = ""});
  HostileSenders hostile(peers, kHostile, stranger);
  Traffic traffic(peers);
  const std::vector<Route> routes = RunHonestRounds(peers, traffic, [&](int f, int member) {
    if (f % 50 != 25 || f < 100) return;
    // One receiver a round, in turn: the relay's per-sender packet rate takes a round whole.
    const int j = (f / 50) % kHostile;
    if (member == kHostile) hostile.sendFromMember(j);
    if (member == 0) {
      hostile.sendFromStranger(j);
      stranger.runCallbacks();
    }
  });
  traffic.expectDelivered(routes);
  uint32_t framing = 0, decoding = 0, senders = 0;
  for (int j = 0; j < kHostile; ++j) {
    peers.enter(j);
    framing += GetContextNetworker()->Losses(NetReceiveLoss::kBadPrefix) +
               GetContextNetworker()->Losses(NetReceiveLoss::kShort);
    const NetDispatchCounters& c = GetNetCtrl()->dispatcher.counters();
    decoding += c[NetMsgVerdict::kBadSize] + c[NetMsgVerdict::kBadSide] + c[NetMsgVerdict::kBadStep];
    senders += c[NetMsgVerdict::kWrongSender];
  }
  vt::online::SetCurrentContext(nullptr);
  EXPECT_GT(framing, 0u);
  EXPECT_GT(decoding, 0u);
  EXPECT_GT(senders, 0u);
}

// Messages posted in the last frame are still on their way (in the send queues, the clients'
// threads and the relay) when the room and the service go away.
TEST(PeersOnTheService, TheRoomShutsDownWithMessagesInFlight) {
  ServiceBackend world;
  {
    Peers peers(world);
    AddSix(peers);
    Traffic traffic(peers);
    traffic.probe();
    const std::vector<Route> routes = traffic.honestRoutes();
    for (int f = 0; f < 30; ++f) {
      peers.frame([&](int member) {
        for (const Route& r : routes)
          if (std::get<0>(r) == member && f % 3 == 0) traffic.post(r);
      });
    }
    EXPECT_FALSE(traffic.arrivals().empty());
    // The last frame's posts go out, then every context is deleted at once.
    for (int i = 0; i < peers.size(); ++i) {
      peers.enter(i);
      for (const Route& r : routes)
        if (std::get<0>(r) == i) traffic.post(r);
      RunOnlineTaskList(1);
    }
  }
  // The service and the clients go with the world, their threads still carrying packets.
}

}  // namespace peers_service_threadtest
