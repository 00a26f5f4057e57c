// A room's state is born and dies with its room, on a simulated world whose relay is slow enough
// (100 ms) that a member's leave crosses its host's close: the host of the next room hears of the
// player that joins it, and of nobody else; a join still waiting for its room when the room closes
// gives up at once; a room left by a reset (accepting an invitation) is closed as a close closes it;
// a join that fails, from a search or an invitation, leaves nothing of its room; and what a room
// kept of its members is gone when the next one begins.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>

#include "online/net_ctrl.h"
#include "online/net_send_queue.h"
#include "online/online_seams.h"
#include "online/ticket_manager.h"
#include "peers.h"
#include "platform/online/world.h"
#include "rooms.h"

namespace room_life_test {
namespace {

using namespace online_peers;
using namespace online_rooms;
using vt::online::test::SimBackend;

constexpr double kSlowRelayMs = 100;  // about 6 frames each way

class RoomLife : public ::testing::Test {
 protected:
  void Add(std::initializer_list<const char*> names) {
    for (const char* name : names) peers.add({.name = name, .country = "JP"});
    ASSERT_TRUE(FetchUserInfo(peers));
  }
  void Host(int member) {
    ASSERT_EQ(OrderRoom(peers, member, {}), 0);
    ASSERT_TRUE(RunUntil(
        peers, [&] { return Hosting(peers, member); }, 60));
  }
  // Frames until `done`, each member's control signals read after its update: `joinedSignals`
  // counts the host's (member 0's) frames that reported a member's arrival.
  bool Run(const std::function<bool()>& done, int frames) {
    return RunUntil(peers, done, frames, [this](int member) {
      if (member == 0 && (GetNetCtrlSignal()->signal[0] & kNetSig0MemberStateDone) != 0) ++joinedSignals;
    });
  }
  int MemberCount(int member) {
    peers.enter(member);
    return GetNetCtrl()->session.word.memberCount;
  }

  SimBackend world{{.seed = 20261216, .controlLatencyFrames = 2}};
  Peers peers{world};
  int joinedSignals = 0;
};

// The host closes its room with Bea in it and makes a new one at once; Bea's leave reaches it
// after the close, for no room. Then Bea, or another player, joins the new room: the host hears
// of that joiner once (the member-state report that the rank search, the room screen and the
// training host's notice read), and of nobody before.
class NextRoomJoiner : public RoomLife, public ::testing::WithParamInterface<int> {};

TEST_P(NextRoomJoiner, ALeaveThatCrossesTheHostsCloseHidesNoJoinerOfItsNextRoom) {
  const int joiner = GetParam();
  Add({"Host", "Bea", "Cid"});
  Host(0);
  ASSERT_TRUE(SearchAndJoin(peers, 1));
  ASSERT_TRUE(RunUntil(
      peers, [&] { return TablesAgree(peers, 0, {1}); }, 120));
  SetEveryLink(world, peers, {.latencyMs = kSlowRelayMs});
  peers.enter(0);
  ASSERT_EQ(GetNetCtrl()->CloseSession(), 0);
  ASSERT_TRUE(RunUntil(
      peers, [&] { return ServerOf(peers, 0).HostState() == kHostNone; }, 10));
  Host(0);
  joinedSignals = 0;
  // Bea's leave comes and goes: her leave notices reach the new room, which takes them for a
  // stranger's, and the new room has nobody in it yet.
  const uint32_t strangersBefore = ServerOf(peers, 0).Drops(ServerMsgDrop::kWrongSender);
  ASSERT_TRUE(Run([&] { return JoinState(peers, 1) == kJoinNone; }, 120));
  Run([] { return false; }, 30);
  EXPECT_GT(ServerOf(peers, 0).Drops(ServerMsgDrop::kWrongSender), strangersBefore)
      << "her leave crossed the close";
  EXPECT_EQ(joinedSignals, 0);
  peers.enter(0);
  EXPECT_EQ(GetNetCtrlSignal()->memberJoined, 0) << "no host hears of a player that is not there";

  ASSERT_EQ(OrderSearch(peers, joiner, {}), 0);
  ASSERT_TRUE(SearchDone(peers, joiner));
  ASSERT_EQ(OrderJoin(peers, joiner), 0);
  ASSERT_TRUE(Run([&] { return JoinState(peers, joiner) == kJoinJoined; }, 600));
  ASSERT_TRUE(Run([&] { return TablesAgree(peers, 0, {joiner}); }, 120));
  EXPECT_EQ(MemberCount(0), 2);
  EXPECT_EQ(joinedSignals, 1) << "the host hears of its new member once";
  peers.enter(0);
  EXPECT_EQ(GetNetCtrlSignal()->memberJoined, 1);
}

INSTANTIATE_TEST_SUITE_P(RoomLife, NextRoomJoiner, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == 1 ? "TheMemberThatLeft" : "AnotherPlayer";
                         });

// Bea's join is under way (the host admitted her and sent the room) when the host closes the room
// and makes a new one: she gives up on the close at once, instead of asking the host, which now
// takes her for a stranger of its new lobby, until a bound runs out.
// The same when the host closes the room from its after-match screens (its room inactive), where
// Bea's request found it.
class JoinAcrossClose : public RoomLife, public ::testing::WithParamInterface<bool> {};

TEST_P(JoinAcrossClose, AJoinWaitingForItsRoomWhenTheRoomClosesGivesUpAtOnce) {
  Add({"Host", "Bea"});
  Host(0);
  if (GetParam()) {
    peers.enter(0);
    GetNetCtrl()->FinishBattle();
  }
  SetEveryLink(world, peers, {.latencyMs = kSlowRelayMs});
  ASSERT_EQ(OrderSearch(peers, 1, {}), 0);
  ASSERT_TRUE(SearchDone(peers, 1));
  ASSERT_EQ(OrderJoin(peers, 1), 0);
  ASSERT_TRUE(RunUntil(
      peers, [&] { return MemberCount(0) == 2; }, 300));
  ASSERT_EQ(JoinState(peers, 1), kJoinRequestSent) << "admitted, her answer still on its way";
  peers.enter(0);
  ASSERT_EQ(GetNetCtrl()->CloseSession(), 0);
  const int closedAt = peers.frameNumber();
  ASSERT_TRUE(RunUntil(
      peers, [&] { return ServerOf(peers, 0).HostState() == kHostNone; }, 10));
  ASSERT_EQ(OrderRoom(peers, 0, {}), 0);
  // The close reaches her with the service's news of the lobby (a control trip), ahead of the
  // host's notices on the slow relay; her leave of the lobby a frame or two more.
  ASSERT_TRUE(RunUntil(
      peers, [&] { return JoinState(peers, 1) == kJoinNone; }, 600));
  const int gaveUpAfter = peers.frameNumber() - closedAt;
  EXPECT_LE(gaveUpAfter, 20);
  EXPECT_GE(gaveUpAfter, 2) << "not before the close could reach her";
  peers.enter(1);
  EXPECT_EQ(GetNetCtrl()->session.phase, kNetPhaseNone);
  ASSERT_TRUE(RunUntil(
      peers, [&] { return Hosting(peers, 0); }, 60));
  Run([] { return false; }, 30);
  EXPECT_EQ(MemberCount(0), 1) << "the new room never took her";
}

INSTANTIATE_TEST_SUITE_P(RoomLife, JoinAcrossClose, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "OnTheAfterMatch" : "InTheRoom";
                         });

// A host leaves its room by a reset in the frame of its close (as accepting an invitation does):
// the close is finished all the same. The member's ticket session ends (its next join is checked
// anew), the card goes to storage, no resend slot stays armed, and the member is told.
TEST_F(RoomLife, ARoomLeftByAResetIsClosedAsACloseClosesIt) {
  Add({"Host", "Bea"});
  Host(0);
  ASSERT_TRUE(SearchAndJoin(peers, 1));
  auto* tickets = static_cast<SteamNetworkTicketManager*>(ServerOf(peers, 0).GetTicketManager());
  ASSERT_TRUE(tickets->HasSession(peers.id(1)));
  int cardSaves = 0;
  OnlineSeams& seams = GetOnlineSeams();
  const std::function<void()> save = seams.saveCardOnLeave;
  seams.saveCardOnLeave = [&] {
    ++cardSaves;
    save();
  };
  peers.enter(0);
  const uint8_t anyMessage[] = {4, 0, 10, 0};
  ASSERT_EQ(SetResendSlot(2, anyMessage, NetAddress{peers.id(1), kNetChannel, 0}), 1);
  ASSERT_EQ(GetNetCtrl()->CloseSession(), 0);
  GetNetCtrl()->ResetSession();
  seams.saveCardOnLeave = save;
  EXPECT_FALSE(tickets->HasSession(peers.id(1)));
  EXPECT_EQ(cardSaves, 1);
  for (const NetResendSlot& slot : GetNetSendQueue()->slots) EXPECT_EQ(slot.period, 0);
  EXPECT_EQ(ServerOf(peers, 0).HostState(), kHostNone);
  ASSERT_TRUE(RunUntil(
      peers, [&] { return JoinState(peers, 1) == kJoinNone; }, 120));
  // Her ticket is checked anew in the host's next room.
  Host(0);
  ASSERT_TRUE(SearchAndJoin(peers, 1));
  EXPECT_TRUE(tickets->HasSession(peers.id(1)));
}

// A room ends in one place, but a path that never reaches it (a close whose outcome the control
// update never saw) may leave the host's records of its members behind: the next room begins
// without them. Bea, kicked as the room closes, is neither reported kicked in the next room nor
// kept out of it.
TEST_F(RoomLife, WhatARoomKeptOfItsMembersIsGoneWhenTheNextRoomBegins) {
  Add({"Host", "Bea"});
  Host(0);
  ASSERT_TRUE(SearchAndJoin(peers, 1));
  ASSERT_TRUE(RunUntil(
      peers, [&] { return TablesAgree(peers, 0, {1}); }, 120));
  GAMESTEAM_CNetworkServer& host = ServerOf(peers, 0);
  NetCtrl* ctrl = GetNetCtrl();
  int bea = -1;
  for (int i = 0; i < kNetMaxPeers; ++i)
    if (ctrl->session.peers[i].IsConnected() && ctrl->session.peers[i].pub.userId == peers.id(1)) bea = i;
  ASSERT_GE(bea, 0);
  ASSERT_EQ(ctrl->KickMember(bea), 1);
  // The close is done outside the control update, which never ends the room.
  ASSERT_EQ(host.OrderCloseSessionEx(), 0);
  ASSERT_EQ(host.PollCloseSession(host.roomParams), 0);
  ASSERT_EQ(host.MemberState(bea), kMemberStateRemoved) << "the kick not reported yet";
  ASSERT_EQ(OrderRoom(peers, 0, {}), 0);
  int kicksReported = 0;
  auto watchHost = [&](int member) {
    if (member == 0 && (GetNetCtrlSignal()->signal[0] & kNetSig0KickDone) != 0) ++kicksReported;
  };
  ASSERT_TRUE(RunUntil(
      peers, [&] { return Hosting(peers, 0) && JoinState(peers, 1) == kJoinNone; }, 120, watchHost));
  EXPECT_EQ(kicksReported, 0) << "a kick of the last room reported in the next";
  // The kick kept her out of that room only.
  EXPECT_TRUE(SearchAndJoin(peers, 1));
  EXPECT_EQ(MemberCount(0), 2);
}

// A join that fails ends the room it began, whether it was ordered from a search's result or
// from an invitation: Bea is admitted, and the host closes the room before her answer comes.
// Nothing of that room stays with her: no session phase, member table, joined signal, names or
// resend slot.
enum class JoinBy { kSearch, kInvitation };

class FailedJoin : public RoomLife, public ::testing::WithParamInterface<JoinBy> {
 protected:
  void OrderBeasJoin() {
    if (GetParam() == JoinBy::kSearch) {
      ASSERT_EQ(OrderSearch(peers, 1, {}), 0);
      ASSERT_TRUE(SearchDone(peers, 1));
      ASSERT_EQ(OrderJoin(peers, 1), 0);
      return;
    }
    ASSERT_TRUE(OrderInvitedJoin(peers, world, 0, 1));
  }
};

TEST_P(FailedJoin, LeavesNothingOfTheRoomItBegan) {
  Add({"Host", "Bea"});
  Host(0);
  SetEveryLink(world, peers, {.latencyMs = kSlowRelayMs});
  OrderBeasJoin();
  ASSERT_TRUE(RunUntil(
      peers, [&] { return MemberCount(0) == 2; }, 300));
  ASSERT_EQ(JoinState(peers, 1), kJoinRequestSent) << "admitted, her answer still on its way";
  peers.enter(1);
  ASSERT_EQ(GetNetCtrl()->session.phase, kNetPhaseOrdered);
  peers.enter(0);
  ASSERT_EQ(GetNetCtrl()->CloseSession(), 0);
  bool failed = false;
  ASSERT_TRUE(RunUntil(
      peers, [&] { return failed; }, 600,
      [&](int member) {
        if (member == 1 &&
            (GetNetCtrlSignal()->signal[0] & (kNetSig0ConnectFailed | kNetSig0InvitedFailed)) != 0)
          failed = true;
      }));
  EXPECT_EQ(JoinState(peers, 1), kJoinNone);
  peers.enter(1);
  const NetCtrl& ctrl = *GetNetCtrl();
  EXPECT_EQ(ctrl.IsInSession(), 0);
  EXPECT_EQ(ctrl.session.word.memberCount, 0);
  EXPECT_EQ(ctrl.session.local, nullptr);
  EXPECT_EQ(ctrl.session.host, nullptr);
  for (const NetPeer& p : ctrl.session.peers) EXPECT_FALSE(p.IsConnected());
  EXPECT_EQ(GetNetCtrlSignal()->memberJoined, 0);
  for (const auto& name : GetNetCtrlSignal()->peerNames) EXPECT_EQ(name[0], '\0');
  for (const NetResendSlot& slot : GetNetSendQueue()->slots) EXPECT_EQ(slot.period, 0);
}

INSTANTIATE_TEST_SUITE_P(RoomLife, FailedJoin, ::testing::Values(JoinBy::kSearch, JoinBy::kInvitation),
                         [](const ::testing::TestParamInfo<JoinBy>& info) {
                           return info.param == JoinBy::kSearch ? "FromASearch" : "FromAnInvitation";
                         });

}  // namespace
}  // namespace room_life_test
