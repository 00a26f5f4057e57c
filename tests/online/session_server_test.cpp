// The session server between members of a simulated world: rooms created on the platform's
// lobbies, found by searches that leave decoys out, pinged, joined through the handshake with a
// ticket check, seats filled, and every member's table in step with the host's; the orders and
// polls answer as their conventions say, and refusals carry their reasons.
#include <gtest/gtest.h>

#include "online/net_send_queue.h"
#include "online/networker.h"
#include "peers.h"
#include "platform/online/world.h"
#include "rooms.h"

namespace session_server_test {

using namespace online_peers;
using namespace online_rooms;
using vt::online::Platform;
using vt::online::sim::SimPlatform;
using vt::online::test::SimBackend;

constexpr uint64_t kSeed = 20261213;

class Sessions : public ::testing::Test {
 protected:
  void Add(std::initializer_list<const char*> names) {
    for (const char* name : names) peers.add({.name = name, .country = "JP"});
    ASSERT_TRUE(FetchUserInfo(peers));
  }
  void Host(const RoomPlan& plan = {}) {
    ASSERT_EQ(OrderRoom(peers, 0, plan), 0);
    ASSERT_TRUE(RunUntil(peers, [&] { return Hosting(peers, 0); }, 60));
  }
  SimBackend world{{.seed = kSeed, .controlLatencyFrames = 2}};
  Peers peers{world};
};

TEST_F(Sessions, GuestsFindPingAndJoinTheRoomAndTheSecondMemberTakesTheOtherSeat) {
  Add({"Host", "Rival", "Third"});
  Host();
  ASSERT_TRUE(SearchAndJoin(peers, 1));
  ASSERT_TRUE(SearchAndJoin(peers, 2));
  ASSERT_TRUE(RunUntil(peers, [&] { return TablesAgree(peers, 0, {1, 2}); }, 61));
  peers.enter(0);
  const NetSession& s = GetNetCtrl()->session;
  EXPECT_EQ(s.word.memberCount, 3);
  ASSERT_NE(s.battler[0], nullptr);
  ASSERT_NE(s.battler[1], nullptr);
  // The host and the first guest fight; the third waits first in the queue.
  const uint64_t seated[2] = {s.battler[0]->pub.userId, s.battler[1]->pub.userId};
  EXPECT_TRUE((seated[0] == peers.id(0) && seated[1] == peers.id(1)) ||
              (seated[0] == peers.id(1) && seated[1] == peers.id(0)));
  for (int m = 1; m <= 2; ++m) {
    peers.enter(m);
    EXPECT_EQ(GetNetCtrl()->session.local->pub.userId, peers.id(m));
    EXPECT_EQ(GetNetCtrl()->session.host->pub.userId, peers.id(0));
  }
}

// One row per order or poll over the states that matter.
TEST_F(Sessions, OrdersAndPollsAnswerByTheirStates) {
  Add({"Host", "Guest"});
  GAMESTEAM_CNetworkServer& host = ServerOf(peers, 0);
  // User information unordered is still delivered once.
  GAME_UserInfo info;
  host.ClearStates();
  EXPECT_EQ(host.PollGetUserInfo(info), 0);
  EXPECT_EQ(host.PollGetUserInfo(info), -1);
  EXPECT_EQ(info.userId, peers.id(0));
  EXPECT_STREQ(info.name, "Host");
  EXPECT_EQ(info.country, 'J' | 'P' << 8);

  Host();
  GAMESTEAM_CNetworkServer& h = ServerOf(peers, 0);
  EXPECT_EQ(h.OrderCreateSession(h.roomParams), 102);  // a second create while hosting
  EXPECT_EQ(h.PollCreateSession(h.roomParams), -1);    // delivered once already
  // The battle start of a player room writes nothing.
  EXPECT_EQ(h.OrderSetBattleStarted(), 0);
  EXPECT_EQ(h.PollSetBattleStarted(), 0);
  EXPECT_EQ(peers.platform(0).lobbies().data(h.CreateObj().lobby, "BTL_STARTED"), "0");

  // A connect on a result index the last search did not keep.
  GAMESTEAM_CNetworkServer& g = ServerOf(peers, 1);
  g.validResults = 0;
  g.connect.resultIndex = 0;
  EXPECT_EQ(g.OrderConnectSession(g.connect), 100);
  EXPECT_EQ(g.JoinState(), kJoinNone);
  EXPECT_EQ(g.OrderLeaveSession(g.connect), 102);  // not joined
  EXPECT_EQ(g.PollLeaveSession(g.connect), -1);
  EXPECT_EQ(g.PollMemberState(7), -1);
  EXPECT_EQ(g.PollKick(-1), -1);
}

// Refusals by seat: a room of 4 with one private slot.
TEST_F(Sessions, SeatChecksRefuseWithTheirReasons) {
  Add({"Host", "A", "B", "C", "Invited", "Watcher", "OldVersion"});
  RoomPlan plan;
  plan.maxMembers = 4;
  plan.privateSlots = 1;
  Host(plan);
  // The late joiners searched while the room had seats; a full room is no longer found.
  for (int m : {3, 4}) {
    ASSERT_EQ(OrderSearch(peers, m, {}), 0);
    ASSERT_TRUE(SearchDone(peers, m));
    ASSERT_EQ(ServerOf(peers, m).validResults, 1);
  }
  ASSERT_TRUE(SearchAndJoin(peers, 1));
  ASSERT_TRUE(SearchAndJoin(peers, 2));
  ASSERT_EQ(OrderSearch(peers, 5, {}), 0);
  ASSERT_TRUE(SearchDone(peers, 5));
  EXPECT_EQ(ServerOf(peers, 5).validResults, 0);
  // The third normal join finds no normal seat.
  ASSERT_EQ(OrderJoin(peers, 3), 0);
  ASSERT_TRUE(RunUntil(peers, [&] { return JoinState(peers, 3) == kJoinNone; }, 300));
  EXPECT_EQ(ServerOf(peers, 3).errorCode, 2u);
  // A private-seat join still gets the private slot.
  JoinPlan privately;
  privately.privateWish = 1;
  ASSERT_EQ(OrderJoin(peers, 4, privately), 0);
  ASSERT_TRUE(RunUntil(peers, [&] { return JoinState(peers, 4) == kJoinJoined; }, 300));
  peers.enter(0);
  EXPECT_EQ(GetNetCtrl()->session.word.privateMemberCount, 1);
  EXPECT_EQ(GetNetCtrl()->session.word.memberCount, 4);
}

TEST_F(Sessions, ASpectatorOrAnotherVersionIsRefused) {
  Add({"Host", "Watcher", "Old"});
  Host();
  struct Row {
    int member;
    JoinPlan plan;
    uint32_t error;
  } rows[] = {
      {1, {.resultIndex = 0, .privateWish = 0, .spectatorWish = 1}, 4},  // no watch-only seats
      {2, {.resultIndex = 0, .privateWish = 0, .spectatorWish = 0, .version = 257}, 6},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.member);
    ASSERT_EQ(OrderSearch(peers, row.member, {}), 0);
    ASSERT_TRUE(SearchDone(peers, row.member));
    ASSERT_EQ(OrderJoin(peers, row.member, row.plan), 0);
    ASSERT_TRUE(RunUntil(peers, [&] { return JoinState(peers, row.member) == kJoinNone; }, 300));
    EXPECT_EQ(ServerOf(peers, row.member).errorCode, row.error);
  }
  peers.enter(0);
  EXPECT_EQ(GetNetCtrl()->session.word.memberCount, 1);
}

TEST_F(Sessions, ALeavingGuestIsRemovedAndAClosedRoomSendsEveryoneOut) {
  Add({"Host", "A", "B"});
  Host();
  ASSERT_TRUE(SearchAndJoin(peers, 1));
  ASSERT_TRUE(SearchAndJoin(peers, 2));
  peers.enter(2);
  ASSERT_EQ(GetNetCtrl()->CloseSession(), 0);
  ASSERT_TRUE(RunUntil(peers, [&] {
    peers.enter(0);
    return GetNetCtrl()->session.word.memberCount == 2;
  }, 61));
  ASSERT_TRUE(RunUntil(peers, [&] { return TablesAgree(peers, 0, {1}); }, 61));
  peers.enter(0);
  ASSERT_EQ(GetNetCtrl()->CloseSession(), 0);
  ASSERT_TRUE(RunUntil(peers, [&] { return JoinState(peers, 1) == kJoinNone && !Hosting(peers, 0); }, 61));
  peers.enter(1);
  EXPECT_EQ(GetNetCtrl()->session.phase, kNetPhaseNone);
}

}  // namespace session_server_test
