// Rooms on a lobby service run in this process on 127.0.0.1, its clients' I/O threads delivering
// while the logic thread steps every member's context: six users, a host and five guests who find
// the room, join through the handshake with a ticket check, and keep one table; a guest is
// kicked, another leaves, and the room goes on through a service restart until the host closes it.
#include <gtest/gtest.h>

#include "peers.h"
#include "platform/online/service_backend.h"
#include "rooms.h"

namespace sessions_service_threadtest {

using namespace online_peers;
using namespace online_rooms;
using vt::online::test::ServiceBackend;

int Members(Peers& peers, int member) {
  peers.enter(member);
  return GetNetCtrl()->session.word.memberCount;
}

TEST(SessionsOnTheService, SixUsersJoinAreKickedLeaveAndOutliveARestart) {
  ServiceBackend world;
  Peers peers(world);
  for (const char* name : {"Host", "G1", "G2", "G3", "G4", "G5"}) peers.add({.name = name, .country = "JP"});
  ASSERT_TRUE(FetchUserInfo(peers));
  ASSERT_EQ(OrderRoom(peers, 0, {}), 0);
  ASSERT_TRUE(RunUntil(peers, [&] { return Hosting(peers, 0); }, 120));
  // Four guests find the room and take its normal seats; the fifth is invited into the private
  // slot, as a full room is no longer found.
  for (int g = 1; g <= 4; ++g) ASSERT_TRUE(SearchAndJoin(peers, g, {}, {}, 900)) << g;
  ASSERT_TRUE(JoinInvited(peers, world, 0, 5, 900));
  ASSERT_TRUE(RunUntil(peers, [&] { return TablesAgree(peers, 0, {1, 2, 3, 4, 5}); }, 122));
  EXPECT_EQ(Members(peers, 0), 6);

  // A stranger's client sends what only the host or a member may send, through the relay, which
  // stamps the true sender: a close and a refusal to a guest, a leave in a member's place, a join
  // request in a member's name. Nothing changes.
  {
    vt::online::Platform& stranger = world.addUser({.name = "Stranger", .country = "JP"});
    const uint64_t member = peers.id(1);
    NetMsgJoinRequest join;
    join.userId = join.platformId = member;
    join.protocolVersion = 256;
    const uint64_t before = TableDigest(peers, 0);
    for (int round = 0; round < 3; ++round) {
      stranger.peers().send(peers.id(2), ServerPacket(kNetMsgRoomClosed, NetMsgServerEmpty{}), 0);
      stranger.peers().send(peers.id(2), ServerPacket(kNetMsgJoinRefused, NetMsgJoinRefused{.reason = 2}), 0);
      stranger.peers().send(peers.id(0), ServerPacket(kNetMsgLeaveNotice, NetMsgServerEmpty{}), 0);
      stranger.peers().send(peers.id(0), ServerPacket(kNetMsgJoinRequest, join), 0);
      for (int f = 0; f < 40; ++f) {
        peers.frame();
        stranger.runCallbacks();
      }
    }
    EXPECT_EQ(Members(peers, 0), 6);
    EXPECT_EQ(TableDigest(peers, 0), before);
    for (int g = 1; g <= 5; ++g) EXPECT_EQ(JoinState(peers, g), kJoinJoined) << g;
    EXPECT_GT(ServerOf(peers, 0).Drops(ServerMsgDrop::kJoinIdentity) + ServerOf(peers, 0).Drops(ServerMsgDrop::kWrongSender), 0u);
  }

  // The host kicks member 5's record; the kicked user learns it and leaves.
  peers.enter(0);
  int kicked = -1;
  for (int i = 0; i < kNetMaxPeers; ++i)
    if (GetNetCtrl()->session.peers[i].pub.userId == peers.id(5)) kicked = i;
  ASSERT_GE(kicked, 0);
  ASSERT_EQ(GetNetCtrl()->KickMember(kicked), 1);
  // Member 4 leaves on its own.
  peers.enter(4);
  ASSERT_EQ(GetNetCtrl()->CloseSession(), 0);
  ASSERT_TRUE(RunUntil(peers, [&] { return Members(peers, 0) == 4; }, 122));
  ASSERT_TRUE(RunUntil(peers, [&] { return TablesAgree(peers, 0, {1, 2, 3}); }, 122));

  // The service goes away for a moment; the room's members keep talking through the relay once it
  // is back.
  ASSERT_TRUE(world.restartService(30));
  ASSERT_TRUE(RunUntil(peers, [&] { return TablesAgree(peers, 0, {1, 2, 3}) && Members(peers, 0) == 4; }, 600));

  // The host closes the room. Its three closing notices go unconfirmed: when the relay has not
  // yet taken a client back after the restart they are lost, and the guests leave by the host's
  // silence (300 frames) instead.
  peers.enter(0);
  ASSERT_EQ(GetNetCtrl()->CloseSession(), 0);
  ASSERT_TRUE(RunUntil(
      peers,
      [&] {
        for (int g = 1; g <= 3; ++g)
          if (JoinState(peers, g) != kJoinNone) return false;
        return !Hosting(peers, 0);
      },
      420));
}

}  // namespace sessions_service_threadtest
