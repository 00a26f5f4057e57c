// The session server between members of a simulated world: rooms created on the platform's
// lobbies, found by searches that leave decoys out, pinged, joined through the handshake with a
// ticket check, seats filled, and every member's table in step with the host's; the orders and
// polls answer as their conventions say, and refusals carry their reasons.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "netmode/steam_network_manager.h"
#include "online/match_steps.h"
#include "online/net_send_queue.h"
#include "online/networker.h"
#include "online/room_membership.h"
#include "online/system_manager.h"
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
    ASSERT_TRUE(RunUntil(
        peers, [&] { return Hosting(peers, 0); }, 60));
  }
  // Members 1 and 2 search and join; every table is the host's within `frames`.
  void JoinFirstTwoGuests(int frames) {
    ASSERT_TRUE(SearchAndJoin(peers, 1));
    ASSERT_TRUE(SearchAndJoin(peers, 2));
    ASSERT_TRUE(RunUntil(
        peers,
        [&] {
          return TablesAgree(peers, 0, {1, 2});
        },
        frames));
  }
  SimBackend world{{.seed = kSeed, .controlLatencyFrames = 2}};
  Peers peers{world};
};

TEST_F(Sessions, GuestsFindPingAndJoinTheRoomAndTheSecondMemberTakesTheOtherSeat) {
  Add({"Host", "Rival", "Third"});
  Host();
  JoinFirstTwoGuests(61);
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
  // The battle start answers at once (a player room's mark follows in the server's frames).
  EXPECT_EQ(h.OrderSetBattleStarted(), 0);
  EXPECT_EQ(h.PollSetBattleStarted(), 0);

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

  // An order whose user is gone by the poll fails once; unordered, nothing is reported.
  g.ClearStates();
  ASSERT_EQ(g.OrderGetUserInfo(info), 0);
  world.disconnect(peers.platform(1));
  EXPECT_EQ(g.PollGetUserInfo(info), 100);
  EXPECT_EQ(g.PollGetUserInfo(info), -1);
  EXPECT_EQ(g.OrderGetUserInfo(info), 100);
  EXPECT_EQ(g.PollGetUserInfo(info), -1);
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
  ASSERT_TRUE(RunUntil(
      peers, [&] { return JoinState(peers, 3) == kJoinNone; }, 300));
  EXPECT_EQ(ServerOf(peers, 3).errorCode, 2u);
  // An invited join still gets the private slot.
  ASSERT_TRUE(JoinInvited(peers, world, 0, 4, 300));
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
    ASSERT_TRUE(RunUntil(
        peers, [&] { return JoinState(peers, row.member) == kJoinNone; }, 300));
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
  ASSERT_TRUE(RunUntil(
      peers,
      [&] {
        peers.enter(0);
        return GetNetCtrl()->session.word.memberCount == 2;
      },
      61));
  ASSERT_TRUE(RunUntil(
      peers, [&] { return TablesAgree(peers, 0, {1}); }, 61));
  peers.enter(0);
  ASSERT_EQ(GetNetCtrl()->CloseSession(), 0);
  ASSERT_TRUE(RunUntil(
      peers, [&] { return JoinState(peers, 1) == kJoinNone && !Hosting(peers, 0); }, 61));
  peers.enter(1);
  EXPECT_EQ(GetNetCtrl()->session.phase, kNetPhaseNone);
}

// A game that ends while it hosts a room closes it on its way out as its player's close does: the
// online system's deletion leaves the lobby and sends the closing notices before the online
// objects go, and the log-off that follows at once does not keep them from the guests, who leave
// told that the room was closed, not after the host's silence (300 frames). A player room goes on
// after its battles: on the after-match screens, where the host's and the guests' rooms are
// inactive, the notices are sent and taken all the same.
class HostsShutdown : public Sessions, public ::testing::WithParamInterface<bool> {};

TEST_P(HostsShutdown, ClosesItsRoomBeforeItsObjectsGoAndItsGuestsLeaveAtOnce) {
  const bool afterMatch = GetParam();
  Add({"Host", "A", "B"});
  Host();
  JoinFirstTwoGuests(122);
  if (afterMatch)
    for (int member : {0, 1, 2}) {
      peers.enter(member);
      GetNetCtrl()->FinishBattle();
      ASSERT_EQ(ServerOf(peers, member).roomActive, 0u);
    }
  const vt::online::LobbyId lobby = ServerOf(peers, 0).CreateObj().lobby;
  const uint64_t sentBefore = peers.platform(0).peers().stats().sent;
  peers.enter(0);
  DeleteOnlineSystem();
  EXPECT_EQ(GetSystemManager(), nullptr);
  // Three notices to each guest, and the lobby closed under them (by its owner's leave, not lost).
  EXPECT_EQ(peers.platform(0).peers().stats().sent - sentBefore, 6u);
  for (int g : {1, 2}) {
    EXPECT_EQ(peers.platform(g).lobbies().owner(lobby), 0u) << g;
    EXPECT_FALSE(peers.platform(g).lobbies().ownerLost(lobby)) << g;
  }
  world.disconnect(peers.platform(0));
  ASSERT_TRUE(RunUntil(
      peers,
      [&] {
        for (int g : {1, 2})
          if (ServerOf(peers, g).RoomsClosed() == 0 || JoinState(peers, g) != kJoinNone) return false;
        return true;
      },
      10));
  // The notices went in order with the host's log-off: the relay forwarded every one (datagrams it
  // reads after the sender's connection ended, it drops).
  EXPECT_EQ(world.sim().relayDropsOfEndedConnections(), 0u);
  // Past the host's silence bound: a guest that had not taken the close would leave on the silence
  // now, and keep the host-lost mark.
  for (uint32_t f = 0; f <= kNetSilenceFrames + 20; ++f) peers.frame();
  for (int g : {1, 2}) {
    SCOPED_TRACE(g);
    // One room closed, however many of its notices came; not left for the host's silence.
    EXPECT_EQ(ServerOf(peers, g).RoomsClosed(), 1u);
    EXPECT_EQ(ServerOf(peers, g).HostsLost(), 0u);
    peers.enter(g);
    EXPECT_EQ(GetNetCtrlSignal()->hostLost, 0u);
    EXPECT_EQ(RoomLostMessage(GetNetCtrlSignal()), 31) << "\"The room was closed.\"";
  }
}

INSTANTIATE_TEST_SUITE_P(Sessions, HostsShutdown, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "OnTheAfterMatch" : "InTheRoom";
                         });

}  // namespace session_server_test

namespace session_server_test {

std::vector<uint8_t> RoomPacket(uint16_t type, const NetMsgBody& body) {
  std::vector<uint8_t> bytes(2 + kNetMsgMaxBytes);
  const size_t n = BuildNetMessage(NetMessage{type, 0, body}, std::span<uint8_t>(bytes).subspan(2));
  bytes[0] = static_cast<uint8_t>(n);
  bytes[1] = static_cast<uint8_t>(n >> 8);
  bytes.resize(2 + n);
  return bytes;
}

// A room of three (host 0, guests 1 and 2) and a stranger (3) outside it: what the stranger or a
// guest sends in the host's place, or in another member's name, changes nobody's table, seat or
// ticket session, and the room stays in step.
class HostileToRoom : public Sessions {
 protected:
  void SetUp() override {
    Add({"Host", "Ann", "Bob", "Stranger"});
    Host();
    JoinFirstTwoGuests(122);
    before = TableDigest(peers, 0);
  }
  void Send(int from, int to, const std::vector<uint8_t>& packet, int times = 1) {
    for (int i = 0; i < times; ++i) world.sim().injectForged(peers.id(from), peers.id(to), packet);
  }
  bool HostHasSession(int member) {
    return ServerOf(peers, 0).GetTicketManager() != nullptr &&
           static_cast<SteamNetworkTicketManager*>(ServerOf(peers, 0).GetTicketManager())
               ->HasSession(peers.id(member));
  }
  // Nobody's table, seat or join changed, and the room is in step within two broadcasts.
  void ExpectRoomUnchanged() {
    for (int f = 0; f < 2 * 61; ++f) peers.frame();
    EXPECT_EQ(TableDigest(peers, 0), before);
    EXPECT_TRUE(TablesAgree(peers, 0, {1, 2}));
    EXPECT_EQ(JoinState(peers, 1), kJoinJoined);
    EXPECT_EQ(JoinState(peers, 2), kJoinJoined);
    EXPECT_TRUE(Hosting(peers, 0));
    EXPECT_EQ(JoinState(peers, 3), kJoinNone);
  }
  uint64_t before = 0;
};

TEST_F(HostileToRoom, ServerMessagesFromAStrangerOrAGuestInTheHostsPlaceChangeNothing) {
  NetMsgJoinAccepted accepted;
  accepted.room.protocolVersion = 256;
  NetMsgTicketVerdict verdict;
  verdict.ok = 1;
  struct Row {
    const char* what;
    int from, to;
    std::vector<uint8_t> packet;
  } rows[] = {
      {"59 from a stranger", 3, 1, ServerPacket(kNetMsgRoomClosed, NetMsgServerEmpty{})},
      {"59 from a guest", 2, 1, ServerPacket(kNetMsgRoomClosed, NetMsgServerEmpty{})},
      {"58 from a stranger", 3, 0, ServerPacket(kNetMsgLeaveNotice, NetMsgServerEmpty{})},
      {"58 from a guest to another guest", 2, 1, ServerPacket(kNetMsgLeaveNotice, NetMsgServerEmpty{})},
      {"59 from a stranger to the host", 3, 0, ServerPacket(kNetMsgRoomClosed, NetMsgServerEmpty{})},
      {"59 from a guest to the host", 1, 0, ServerPacket(kNetMsgRoomClosed, NetMsgServerEmpty{})},
      {"57 from a stranger", 3, 1, ServerPacket(kNetMsgJoinAccepted, accepted)},
      {"56 from a guest", 2, 1, ServerPacket(kNetMsgJoinRefused, NetMsgJoinRefused{.reason = 2})},
      {"65 from a stranger", 3, 1, ServerPacket(kNetMsgTicketVerdict, verdict)},
      {"64 from a stranger", 3, 0, ServerPacket(kNetMsgTicket, NetMsgTicket{})},
      {"61 from a stranger", 3, 0, ServerPacket(kNetMsgPingReply, NetMsgPingTime{.time = 1})},
      {"62 from a stranger", 3, 0, ServerPacket(kNetMsgStartAuth, NetMsgStartAuth{.toSelf = 1})},
      {"63 from a guest", 1, 0, ServerPacket(kNetMsgServerIdentity, NetMsgServerIdentity{.toSelf = 1})},
      {"a kick from a guest", 2, 1, RoomPacket(kNetMsgKick, NetMsgKick{})},
      {"a drop from a guest", 2, 1, RoomPacket(kNetMsgKick, NetMsgKick{kNetKickDropped, {}})},
      {"a room state from a stranger", 3, 1, RoomPacket(kNetMsgRoomState, NetMsgRoomState{})},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Send(row.from, row.to, row.packet, 3);
    ExpectRoomUnchanged();
    EXPECT_TRUE(HostHasSession(1));
    EXPECT_TRUE(HostHasSession(2));
  }
  GAMESTEAM_CNetworkServer& host = ServerOf(peers, 0);
  EXPECT_GT(host.Drops(ServerMsgDrop::kWrongSender), 0u);
  EXPECT_GT(ServerOf(peers, 1).Drops(ServerMsgDrop::kWrongSender), 0u);
}

TEST_F(HostileToRoom, AJoinRequestInAnotherUsersNameIsDropped) {
  struct Row {
    const char* what;
    uint64_t userId, platformId;
  } rows[] = {
      {"a member's id at +8 and +72", peers.id(1), peers.id(1)},
      {"a member's id at +8", peers.id(1), peers.id(3)},
      {"a member's id at +72", peers.id(3), peers.id(2)},
      {"id 0", 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    NetMsgJoinRequest request;
    request.userId = row.userId;
    request.platformId = row.platformId;
    request.protocolVersion = 256;
    std::strcpy(request.name, "Ann");
    const uint32_t dropped = ServerOf(peers, 0).Drops(ServerMsgDrop::kJoinIdentity);
    Send(3, 0, ServerPacket(kNetMsgJoinRequest, request));
    ExpectRoomUnchanged();
    EXPECT_EQ(ServerOf(peers, 0).Drops(ServerMsgDrop::kJoinIdentity), dropped + 1);
  }
}

// 66 ends the session begun for its sender, whatever id it names.
TEST_F(HostileToRoom, AnEndNoticeNamingAnotherMemberEndsOnlyTheSendersSession) {
  Send(2, 0, ServerPacket(kNetMsgEndAuth, NetMsgEndAuth{.id = peers.id(1)}));
  Send(3, 0, ServerPacket(kNetMsgEndAuth, NetMsgEndAuth{.id = peers.id(1)}));
  for (int f = 0; f < 5; ++f) peers.frame();
  EXPECT_TRUE(HostHasSession(1));
  EXPECT_FALSE(HostHasSession(2));
}

// The types of the messages a bare client was sent since the last call, and the reasons of the
// refusals among them.
struct Received {
  std::vector<uint16_t> types;
  std::vector<uint16_t> reasons;
  void Add(const Received& more) {
    types.insert(types.end(), more.types.begin(), more.types.end());
    reasons.insert(reasons.end(), more.reasons.begin(), more.reasons.end());
  }
  bool Has(uint16_t type) const { return std::find(types.begin(), types.end(), type) != types.end(); }
};
Received Drain(Platform& client) {
  Received r;
  std::vector<uint8_t> buffer(1300);
  while (client.peers().nextPacketSize(0) > 0) {
    const vt::online::PacketRead read = client.peers().read(0, buffer);
    if (!read.ok || read.size < 6) continue;
    const uint16_t type = static_cast<uint16_t>(buffer[4] | buffer[5] << 8);
    r.types.push_back(type);
    if (type == kNetMsgJoinRefused && read.size >= 8)
      r.reasons.push_back(static_cast<uint16_t>(buffer[6] | buffer[7] << 8));
  }
  return r;
}

// Who may take a seat: a room of 4 with one private slot (host 0, Ann 1 and Bob 2 fill the normal
// seats) and, outside it, Cat (3) and a bare client that never enters the lobby.
class JoinAuthority : public Sessions {
 protected:
  int Members(Peers& p, int member) {
    p.enter(member);
    return GetNetCtrl()->session.word.memberCount;
  }
  void SetUp() override {
    // The host's grace for a user its lobby does not list yet runs on the platform's clock: here
    // the world's, a sixtieth of a second a frame.
    vt::platform::SetClock(&world.sim().clock());
    Add({"Host", "Ann", "Bob", "Cat"});
    RoomPlan plan;
    plan.maxMembers = 4;
    plan.privateSlots = 1;
    Host(plan);
    // Cat searches while the room still has normal seats: a full room is no longer found.
    ASSERT_EQ(OrderSearch(peers, 3, {}), 0);
    ASSERT_TRUE(SearchDone(peers, 3));
    JoinFirstTwoGuests(122);
  }
  void TearDown() override { vt::platform::SetClock(nullptr); }
  static constexpr int kGraceFrames = static_cast<int>(kStrangerGraceMs * 60 / 1000);
  // A bare client of the world (not in the lobby) that asks to join as a guest does.
  NetMsgJoinRequest JoinOf(Platform& client, uint16_t flags = 0) {
    NetMsgJoinRequest join;
    join.userId = join.platformId = client.identity().selfId();
    join.protocolVersion = 256;
    join.joinFlags = flags;
    std::strncpy(join.name, client.identity().personaName().c_str(), sizeof join.name - 1);
    return join;
  }
};

// A join request from a user the lobby does not list is refused with reason 2 once it has kept
// asking past the grace (15 s of the platform's clock, not frames), and not before, whatever seat
// it asks for: it never becomes a member, is never sent a room state or anything else, and the
// host counts each request as a non-member's.
TEST_F(JoinAuthority, AJoinRequestFromOutsideTheLobbyIsRefusedAfterTheGraceAndNeverAdded) {
  const uint64_t before = TableDigest(peers, 0);
  struct Row {
    const char* what;
    uint16_t flags;
  } rows[] = {{"plain", 0}, {"private seat", kNetJoinPrivateSeat}, {"spectator", kNetJoinSpectator}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Platform& stranger = world.addUser({.name = "Stranger", .country = "JP"});
    const NetMsgJoinRequest join = JoinOf(stranger, row.flags);
    const uint32_t dropped = ServerOf(peers, 0).Drops(ServerMsgDrop::kNonMember);
    Received got;
    int firstRefusal = -1;
    // As a guest asks: every 10 frames, for a second past the grace.
    const int frames = kGraceFrames + 60;
    for (int f = 0; f < frames; ++f) {
      if (f % 10 == 0) stranger.peers().send(peers.id(0), ServerPacket(kNetMsgJoinRequest, join), 0);
      peers.frame();
      const Received r = Drain(stranger);
      if (firstRefusal < 0 && !r.types.empty()) firstRefusal = f;
      got.Add(r);
    }
    EXPECT_EQ(ServerOf(peers, 0).Drops(ServerMsgDrop::kNonMember), dropped + frames / 10);
    // The first request past the grace is answered (it goes every 10 frames, a few frames each way).
    EXPECT_GT(firstRefusal, kGraceFrames);
    EXPECT_LE(firstRefusal, kGraceFrames + 10 + 8);
    ASSERT_FALSE(got.types.empty());
    for (uint16_t type : got.types) EXPECT_EQ(type, kNetMsgJoinRefused);
    for (uint16_t reason : got.reasons) EXPECT_EQ(reason, 2);
    EXPECT_EQ(TableDigest(peers, 0), before);
    EXPECT_EQ(Members(peers, 0), 3);
    EXPECT_TRUE(TablesAgree(peers, 0, {1, 2}));
  }
}

// The lobby's list may learn of a new member late (it comes over the service's connection while
// the join request comes through the relay). A user whose requests reach the host 3 s before the
// lobby lists it is admitted at its first request after that, and so is the same user when it
// comes back later with a late entry again (its grace starts anew); and a user refused as a
// stranger (its list entry later than the grace) is not held to that refusal: once the lobby lists
// it, its next request is admitted.
TEST_F(JoinAuthority, AJoinerTheLobbyListsLateIsAdmittedAndAStrangersRefusalIsNoBan) {
  const vt::online::LobbyId lobby = ServerOf(peers, 0).CreateObj().lobby;
  // Bob leaves so that there is a seat.
  peers.platform(2).lobbies().leave(lobby);
  ASSERT_TRUE(RunUntil(
      peers, [&] { return Members(peers, 0) == 2; }, 10));
  struct Row {
    const char* what;
    int listedAfter;  // frames from its first request until the lobby lists it
    bool again;       // the first row's user
  } rows[] = {{"listed 3 s late", 180, false},
              {"listed after the grace", kGraceFrames + 120, false},
              {"the first one, listed 3 s late again", 180, true}};
  Platform* first = nullptr;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Platform& joiner = row.again ? *first : world.addUser({.name = "Late", .country = "JP"});
    if (first == nullptr) first = &joiner;
    const NetMsgJoinRequest join = JoinOf(joiner);
    vt::online::CallResult<vt::online::LobbyEntered> entered([](const vt::online::LobbyEntered&) {});
    Received got;
    int listedAt = -1, admittedAt = -1;
    for (int f = 0; f < row.listedAfter + 120 && admittedAt < 0; ++f) {
      if (f == row.listedAfter) {
        ASSERT_NE(joiner.lobbies().join(lobby, entered), 0u);
        listedAt = f;
      }
      if (f % 10 == 0) joiner.peers().send(peers.id(0), ServerPacket(kNetMsgJoinRequest, join), 0);
      peers.frame();
      joiner.runCallbacks();
      const Received r = Drain(joiner);
      if (r.Has(kNetMsgJoinAccepted)) admittedAt = f;
      got.Add(r);
    }
    ASSERT_GE(listedAt, 0);
    ASSERT_GT(admittedAt, listedAt) << "not admitted";
    EXPECT_LE(admittedAt, listedAt + 30);
    EXPECT_EQ(got.Has(kNetMsgJoinRefused), row.listedAfter > kGraceFrames);
    EXPECT_EQ(Members(peers, 0), 3);
    // Out again, for the next row.
    joiner.lobbies().leave(lobby);
    ASSERT_TRUE(RunUntil(
        peers, [&] { return Members(peers, 0) == 2; }, 10));
  }
}

// A private slot is kept for the users the host invited: a member's private-seat request without
// an invitation is a plain join (here refused with 2, the normal seats being full) and leaves the
// slot free; invited, the same user takes it.
TEST_F(JoinAuthority, APrivateSeatIsHonouredOnlyForAnInvitedUser) {
  JoinPlan privately;
  privately.privateWish = 1;
  ASSERT_EQ(OrderJoin(peers, 3, privately), 0);
  ASSERT_TRUE(RunUntil(
      peers, [&] { return JoinState(peers, 3) == kJoinNone; }, 300));
  EXPECT_EQ(ServerOf(peers, 3).errorCode, 2u);
  EXPECT_EQ(ServerOf(peers, 0).PrivateSeatsNotInvited(), 1u);
  peers.enter(0);
  EXPECT_EQ(GetNetCtrl()->session.word.privateMemberCount, 0);
  EXPECT_EQ(Members(peers, 0), 3);

  ASSERT_TRUE(JoinInvited(peers, world, 0, 3, 300));
  peers.enter(0);
  EXPECT_EQ(GetNetCtrl()->session.word.privateMemberCount, 1);
  EXPECT_EQ(Members(peers, 0), 4);
}

// A member that leaves the lobby on the service, its leave notice lost or never sent, is out of
// the room at once, as if it had sent message 58: its seat is refilled and the tables agree.
TEST_F(JoinAuthority, AMemberThatLeavesTheLobbyLeavesTheRoom) {
  const vt::online::LobbyId lobby = ServerOf(peers, 0).CreateObj().lobby;
  peers.platform(2).lobbies().leave(lobby);
  peers.frame();
  peers.frame();
  EXPECT_EQ(Members(peers, 0), 2);
  peers.enter(0);
  for (const NetPeer& p : GetNetCtrl()->session.peers)
    EXPECT_FALSE(p.IsConnected() && p.pub.userId == peers.id(2));
  ASSERT_TRUE(RunUntil(
      peers, [&] { return TablesAgree(peers, 0, {1}); }, 122));
}

// A host whose lobby closes on the service without a word in the middle of a battle (its game
// closed) is gone for its guests at once, as if it had sent 59, not after 300 frames of its silence.
TEST_F(JoinAuthority, AGuestWhoseHostsLobbyClosedMidBattleLeavesTheRoomAtOnce) {
  for (int g : {1, 2}) {
    peers.enter(g);
    GetNetCtrlSignal()->battleRunning = 1;
  }
  const vt::online::LobbyId lobby = ServerOf(peers, 0).CreateObj().lobby;
  peers.platform(0).lobbies().leave(lobby);
  world.sim().silence(*world.sim().user(peers.id(0)), true);
  ASSERT_TRUE(RunUntil(
      peers,
      [&] {
        for (int g : {1, 2}) {
          peers.enter(g);
          if (GetNetCtrl()->session.phase != kNetPhaseClosing && JoinState(peers, g) != kJoinNone)
            return false;
        }
        return true;
      },
      10));
}

// A room of the host and Ann, and Eve: a bare client of the world in the host's lobby, that asks
// to join every 10 frames (so that it is never silent) when EveTalks is called each frame.
class EveInTheLobby : public Sessions {
 protected:
  void SetUp() override {
    Add({"Host", "Ann"});
    Host();
    ASSERT_TRUE(SearchAndJoin(peers, 1));
    NewEve("Eve");
  }
  // Another bare client in the lobby becomes Eve.
  void NewEve(const char* name) {
    eve_ = &world.addUser({.name = name, .country = "JP"});
    entered_.push_back(std::make_unique<vt::online::CallResult<vt::online::LobbyEntered>>(
        [](const vt::online::LobbyEntered&) {}));
    ASSERT_NE(eve_->lobbies().join(ServerOf(peers, 0).CreateObj().lobby, *entered_.back()), 0u);
    join_ = NetMsgJoinRequest{};
    join_.userId = join_.platformId = eve_->identity().selfId();
    join_.protocolVersion = 256;
    std::strncpy(join_.name, name, sizeof join_.name - 1);
  }
  void EveTalks() {
    eve_->runCallbacks();
    if (peers.frameNumber() % 10 == 0)
      eve_->peers().send(peers.id(0), ServerPacket(kNetMsgJoinRequest, join_), 0);
  }
  // Eve's record in the host's table (nullptr when she is no member).
  const NetPeer* EveRecord() {
    peers.enter(0);
    for (const NetPeer& p : GetNetCtrl()->session.peers)
      if (p.IsConnected() && p.pub.userId == eve_->identity().selfId()) return &p;
    return nullptr;
  }
  // Eve joins with her own good ticket: a member whose ticket the host has checked.
  void AdmitEve() {
    NetMsgTicket ticket;
    ticket.length = eve_->auth().getTicket(ticket.bytes).length;
    auto admitted = [&] {
      auto* host = static_cast<SteamNetworkTicketManager*>(ServerOf(peers, 0).GetTicketManager());
      return EveRecord() != nullptr && host->HasSession(eve_->identity().selfId()) &&
             !ServerOf(peers, 0).AwaitsTicket(eve_->identity().selfId());
    };
    ASSERT_TRUE(RunUntil(
        peers,
        [&] {
          EveTalks();
          if (EveRecord() != nullptr) eve_->peers().send(peers.id(0), ServerPacket(kNetMsgTicket, ticket), 0);
          return admitted();
        },
        300));
    Drain(*eve_);
  }
  int Members() {
    peers.enter(0);
    return GetNetCtrl()->session.word.memberCount;
  }
  Platform* eve_ = nullptr;
  std::vector<std::unique_ptr<vt::online::CallResult<vt::online::LobbyEntered>>> entered_;
  NetMsgJoinRequest join_;
};

// A seatless member admitted into the room whose ticket has no verdict yet holds up no step: Eve,
// a bare client in the lobby, keeps asking to join (so that it is never silent) and never shows a
// ticket; the host's select step goes on as soon as Ann, the other battler, has acknowledged it.
TEST_F(EveInTheLobby, ASeatlessMemberWithoutATicketVerdictHoldsUpNoStep) {
  Platform& eve = *eve_;
  auto eveTalks = [&] { EveTalks(); };
  auto members = [&] {
    peers.enter(0);
    return GetNetCtrl()->session.word.memberCount;
  };
  ASSERT_TRUE(RunUntil(
      peers,
      [&] {
        eveTalks();
        return members() == 3;
      },
      120));
  EXPECT_TRUE(ServerOf(peers, 0).AwaitsTicket(eve.identity().selfId()));
  peers.enter(0);
  ASSERT_EQ(GetNetCtrl()->BroadcastSelectSetup(), 1);
  int waited = 0;
  for (;; ++waited) {
    peers.enter(0);
    if (GetNetCtrl()->SyncStep(2) == 1) break;
    ASSERT_LT(waited, 60) << "the host waits for a member without a ticket verdict";
    eveTalks();
    peers.frame();
  }
  EXPECT_EQ(members(), 3);
}

// A member without a seat that does not acknowledge a step the host asked of it, while the battlers
// did, holds the host kNetSeatlessHoldFrames (3 s at 60 frames a second) and then watches the
// battle as a late watcher: it stays a member, at the room's step, is asked for nothing more and is
// sent the plain room state only. Eve, a bare client, joins with its own good ticket and then only
// asks to join again every 10 frames (so that it is never silent) and never follows the select's
// setup.
TEST_F(EveInTheLobby, AMemberWithoutASeatThatDoesNotFollowAStepWatchesAfterTheBound) {
  ASSERT_NO_FATAL_FAILURE(AdmitEve());
  peers.enter(0);
  ASSERT_EQ(GetNetCtrl()->BroadcastSelectSetup(), 1);
  int waited = 0;
  for (;; ++waited) {
    peers.enter(0);
    if (GetNetCtrl()->SyncStep(kNetStepSelect) == 1) break;
    ASSERT_LT(waited, 1000);
    EveTalks();
    peers.frame();
  }
  peers.enter(0);
  EXPECT_EQ(GetNetCtrl()->seatlessHold.frames[0], kNetSeatlessHoldFrames);
  // Ann's acknowledgement takes a few frames of the room's latency.
  EXPECT_GE(waited, static_cast<int>(kNetSeatlessHoldFrames));
  EXPECT_LE(waited, static_cast<int>(kNetSeatlessHoldFrames) + 10);
  const NetPeer* eve = EveRecord();
  ASSERT_NE(eve, nullptr);
  EXPECT_NE(eve->status.flags & kNetPeerLateWatcher, 0);
  EXPECT_EQ(eve->status.step, kNetStepRoom);
  EXPECT_EQ(Members(), 3);
  // What was on its way to her has arrived; from now on the host asks her nothing.
  for (int f = 0; f < 10; ++f) {
    EveTalks();
    peers.frame();
  }
  Drain(*eve_);
  peers.enter(0);
  ASSERT_EQ(GetNetCtrl()->BroadcastStageSetup(), 1);
  Received got;
  for (int f = 0; f < 130; ++f) {
    EveTalks();
    peers.frame();
    got.Add(Drain(*eve_));
  }
  EXPECT_TRUE(got.Has(kNetMsgRoomState));
  for (uint16_t type : {kNetMsgRoomStateSelect, kNetMsgSetupSelect, kNetMsgSetupStage})
    EXPECT_FALSE(got.Has(type)) << type;
  EXPECT_EQ(Members(), 3);
}

// A member dropped for its silence is told so (Kick), and is no more kept out than anyone: a link
// that failed for a while is no reason to lose the room. Its join request, a new attempt every 3 s,
// is answered and it is a member again. A battler of this player room that does not follow a step
// the host asked of it is not dropped at all: at the step's bound the host gives the match up and
// she stays a member.
TEST_F(EveInTheLobby, AMemberDroppedForSilenceOrForNotFollowingMayComeBack) {
  struct Row {
    const char* name;
    bool seated;  // Ann passes her seat to Eve, who then talks and never follows
  } rows[] = {{"Eve", false}, {"Fay", true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.seated ? "a battler that does not follow" : "silent as the select's setup reaches it");
    if (row.seated) NewEve(row.name);
    ASSERT_NO_FATAL_FAILURE(AdmitEve());
    if (row.seated) {
      peers.enter(1);
      ASSERT_EQ(GetNetCtrl()->SendPassSeat(), 1);
      ASSERT_TRUE(RunUntil(
          peers,
          [&] {
            EveTalks();
            return EveRecord()->GetSide() >= 0;
          },
          60));
    }
    peers.enter(0);
    ASSERT_EQ(GetNetCtrl()->BroadcastSelectSetup(), 1);
    Received got;
    int frames = 0;
    auto givenUp = [&] {
      peers.enter(0);
      return GetNetCtrl()->matchGivenUp;
    };
    if (row.seated) {
      for (; !givenUp(); ++frames) {
        ASSERT_LT(frames, 1000);
        GetNetCtrl()->SyncStep(kNetStepSelect);
        EveTalks();
        peers.frame();
        got.Add(Drain(*eve_));
      }
      EXPECT_LE(frames, static_cast<int>(kNetStepWaitFrames) + 5);
      EXPECT_GE(frames, static_cast<int>(kNetStepWaitFrames));
      EXPECT_NE(EveRecord(), nullptr) << "a battler late at a step stays a member";
      EXPECT_FALSE(got.Has(kNetMsgKick));
      EXPECT_EQ(Members(), 3);
      continue;
    }
    for (; EveRecord() != nullptr; ++frames) {
      ASSERT_LT(frames, 1000);
      peers.enter(0);
      GetNetCtrl()->SyncStep(kNetStepSelect);
      if (row.seated) EveTalks();
      peers.frame();
      got.Add(Drain(*eve_));
    }
    // Dropped at its silence's bound.
    EXPECT_LE(frames, static_cast<int>(kNetSilenceFrames) + 5);
    EXPECT_GE(frames, static_cast<int>(kNetSilenceFrames));
    for (int f = 0; f < 5; ++f) {
      peers.frame();
      got.Add(Drain(*eve_));
    }
    EXPECT_TRUE(got.Has(kNetMsgKick));
    // She asks again as a guest would, a new attempt every 3 s.
    got = Received{};
    for (int f = 0; f < 600 && EveRecord() == nullptr; ++f) {
      if (f % 180 < 60) EveTalks();
      peers.frame();
      got.Add(Drain(*eve_));
    }
    EXPECT_NE(EveRecord(), nullptr);
    EXPECT_FALSE(got.Has(kNetMsgJoinRefused));
    EXPECT_EQ(Members(), 3);
    peers.enter(0);
    if (const NetPeer* eve = EveRecord()) GetNetCtrl()->DropMember(eve->index);
    peers.frame();
  }
}

TEST_F(HostileToRoom, FloodsOfJoinRequestsPingsAndTicketsLeaveTheRoomAsItWas) {
  NetMsgJoinRequest join;
  join.userId = join.platformId = peers.id(3);
  join.protocolVersion = 999;  // refused (6) each time
  for (int round = 0; round < 5; ++round) {
    Send(3, 0, ServerPacket(kNetMsgJoinRequest, join), 10);
    Send(3, 0, ServerPacket(kNetMsgPing, NetMsgPingTime{.time = 7}), 10);
    Send(3, 0, ServerPacket(kNetMsgTicket, NetMsgTicket{}), 10);
    Send(2, 0, ServerPacket(kNetMsgStartAuth, NetMsgStartAuth{}), 10);
    peers.frame();
  }
  ExpectRoomUnchanged();
  EXPECT_TRUE(HostHasSession(1));
  EXPECT_TRUE(HostHasSession(2));
}

}  // namespace session_server_test

namespace session_server_test {

// Joins whose packets are lost on the way, on a simulated world.
class LossyJoin : public Sessions {
 protected:
  void SetUp() override {
    Add({"Host", "Guest"});
    Host();
  }
  void Cut(int from, int to, bool cut) {
    world.sim()
        .link(static_cast<SimPlatform&>(peers.platform(from)), static_cast<SimPlatform&>(peers.platform(to)))
        .set({.loss = cut ? 1.0 : 0.0});
  }
  // Searches and orders the join of member 1, then runs until its room data is in.
  void JoinUntilRoomData() {
    ASSERT_EQ(OrderSearch(peers, 1, {}), 0);
    ASSERT_TRUE(SearchDone(peers, 1));
    ASSERT_EQ(OrderJoin(peers, 1), 0);
    ASSERT_TRUE(RunUntil(
        peers, [&] { return ServerOf(peers, 1).RoomDataReceived() == 1; }, 120));
  }
};

// The guest's ticket (64) or the host's verdict (65) is lost once: the guest shows its ticket
// again and the host answers from the result it kept, so the join completes.
TEST_F(LossyJoin, ALostTicketOrVerdictIsSentAgainAndTheJoinCompletes) {
  for (const bool ticketLost : {true, false}) {
    SCOPED_TRACE(ticketLost ? "ticket lost" : "verdict lost");
    JoinUntilRoomData();
    if (ticketLost)
      Cut(1, 0, true);
    else
      Cut(0, 1, true);
    for (int f = 0; f < 30; ++f) peers.frame();
    EXPECT_EQ(JoinState(peers, 1), kJoinRequestSent);
    Cut(1, 0, false);
    Cut(0, 1, false);
    ASSERT_TRUE(RunUntil(
        peers, [&] { return JoinState(peers, 1) == kJoinJoined; }, 200));
    peers.enter(1);
    ASSERT_EQ(GetNetCtrl()->CloseSession(), 0);
    ASSERT_TRUE(RunUntil(
        peers,
        [&] {
          if (JoinState(peers, 1) != kJoinNone) return false;
          peers.enter(0);
          return GetNetCtrl()->session.word.memberCount == 1;
        },
        120));
  }
}

// Without any answer the join request is sent for 1800 frames; then the lobby is left and the
// poll fails once.
TEST_F(LossyJoin, AJoinWithoutAnswerGivesUpAfter1800FramesAndLeavesTheLobby) {
  Cut(1, 0, true);
  ASSERT_EQ(OrderSearch(peers, 1, {}), 0);
  ASSERT_TRUE(SearchDone(peers, 1));
  ASSERT_EQ(OrderJoin(peers, 1), 0);
  const vt::online::LobbyId lobby = ServerOf(peers, 0).CreateObj().lobby;
  int frames = 0, failures = 0;
  while (frames < 2000 && JoinState(peers, 1) != kJoinNone) {
    peers.frame([&](int member) {
      if (member == 1 && (GetNetCtrlSignal()->signal[0] & kNetSig0ConnectFailed) != 0) ++failures;
    });
    ++frames;
  }
  peers.frame([&](int member) {
    if (member == 1 && (GetNetCtrlSignal()->signal[0] & kNetSig0ConnectFailed) != 0) ++failures;
  });
  EXPECT_GT(frames, 1800);
  EXPECT_LT(frames, 1830);
  EXPECT_EQ(failures, 1);
  EXPECT_EQ(peers.platform(0).lobbies().memberCount(lobby), 1);  // the guest left the lobby
  peers.enter(1);
  EXPECT_EQ(
      static_cast<SteamNetworkTicketManager*>(GetContextNetworkServer()->GetTicketManager())->OwnTicket(),
      0u);
}

// A join that ended before its verdict leaves the next join able to authenticate; here the next
// join goes to a new room of the same host (a member removed by a failed check stays out of the
// room it was removed from).
TEST_F(LossyJoin, AJoinAfterOneThatEndedBeforeItsVerdictAuthenticates) {
  JoinUntilRoomData();
  Cut(0, 1, true);
  ASSERT_TRUE(RunUntil(
      peers, [&] { return JoinState(peers, 1) == kJoinNone; }, 1900));
  Cut(0, 1, false);
  peers.enter(0);
  ASSERT_EQ(GetNetCtrl()->CloseSession(), 0);
  ASSERT_TRUE(RunUntil(
      peers, [&] { return !Hosting(peers, 0) && ServerOf(peers, 0).HostState() == 0; }, 60));
  Host();
  ASSERT_TRUE(SearchAndJoin(peers, 1));
}

// The guest's leave notices and its end notice are all lost: the host drops the silent member
// after 301 frames, ends its ticket session, and the user's next join is not refused as a
// duplicate.
TEST_F(LossyJoin, ARejoinAfterALostEndNoticeSucceeds) {
  ASSERT_TRUE(SearchAndJoin(peers, 1));
  for (int f = 0; f < 30; ++f) peers.frame();  // the host's check of the ticket has come back
  Cut(1, 0, true);
  peers.enter(1);
  ASSERT_EQ(GetNetCtrl()->CloseSession(), 0);
  ASSERT_TRUE(RunUntil(
      peers,
      [&] {
        peers.enter(0);
        return GetNetCtrl()->session.word.memberCount == 1;
      },
      400));
  Cut(1, 0, false);
  ASSERT_TRUE(SearchAndJoin(peers, 1));
}

}  // namespace session_server_test

namespace session_server_test {

// Without latency a join takes a fixed number of frames from its order to its poll's 0: entering
// the lobby, the request, the answer, the ticket's three local steps, the check and its verdict.
TEST(JoinFrames, AJoinWithoutLatencyTakesAFixedNumberOfFrames) {
  constexpr int kJoinFrames = 10;
  SimBackend world({.seed = 1, .controlLatencyFrames = 0});
  Peers peers(world);
  peers.add({.name = "Host", .country = "JP"});
  peers.add({.name = "Guest", .country = "JP"});
  ASSERT_TRUE(FetchUserInfo(peers));
  ASSERT_EQ(OrderRoom(peers, 0, {}), 0);
  ASSERT_TRUE(RunUntil(
      peers, [&] { return Hosting(peers, 0); }, 60));
  ASSERT_EQ(OrderSearch(peers, 1, {}), 0);
  ASSERT_TRUE(SearchDone(peers, 1));
  ASSERT_EQ(OrderJoin(peers, 1), 0);
  int frames = 0;
  bool done = false;
  while (!done && frames < 100) {
    peers.frame([&](int m) {
      if (m == 1 && (GetNetCtrlSignal()->signal[0] & kNetSig0ConnectDone) != 0) done = true;
    });
    ++frames;
  }
  EXPECT_EQ(frames, kJoinFrames);
}

}  // namespace session_server_test

namespace session_server_test {

// A rank search keeps the rank room whose host takes the searcher's rank points and whose points
// lie in the searcher's range; a room whose battle started is no longer found.
TEST_F(Sessions, ARankSearchKeepsTheRankRoomThatFitsAndLosesItOnceItsBattleStarted) {
  Add({"Rank", "Narrow", "Player", "Seeker"});
  RoomPlan rank;
  rank.flags = 0x1 | 0x2000;
  rank.psr = 1500;
  rank.psrMin = 1000;
  rank.psrMax = 2000;
  RoomPlan narrow = rank;
  narrow.psrMax = 1200;  // does not take the seeker
  RoomPlan player;       // a player room is not a rank room
  ASSERT_EQ(OrderRoom(peers, 0, rank), 0);
  ASSERT_EQ(OrderRoom(peers, 1, narrow), 0);
  ASSERT_EQ(OrderRoom(peers, 2, player), 0);
  ASSERT_TRUE(RunUntil(
      peers, [&] { return Hosting(peers, 0) && Hosting(peers, 1) && Hosting(peers, 2); }, 60));
  SearchPlan seek;
  seek.matchType = 0;
  seek.psr = 1600;
  seek.psrLower = 1000;
  seek.psrUpper = 2000;
  ASSERT_EQ(OrderSearch(peers, 3, seek), 0);
  ASSERT_TRUE(SearchDone(peers, 3));
  GAMESTEAM_CNetworkServer& s = ServerOf(peers, 3);
  ASSERT_EQ(s.validResults, 1);
  EXPECT_EQ(static_cast<GAMESTEAM_SearchResultNode*>(s.GetSearchResult(0))->owner(), peers.id(0));
  ASSERT_EQ(OrderJoin(peers, 3), 0);
  ASSERT_TRUE(RunUntil(
      peers, [&] { return JoinState(peers, 3) == kJoinJoined; }, 120));
  GAMESTEAM_CNetworkServer& host = ServerOf(peers, 0);
  ASSERT_EQ(host.OrderSetBattleStarted(), 0);
  for (int f = 0; f < 3; ++f) peers.frame();
  EXPECT_EQ(peers.platform(0).lobbies().data(host.CreateObj().lobby, "BTL_STARTED"), "1");
  // The reset after the battle leaves a rank room's mark: it is found no more.
  ASSERT_EQ(host.OrderBattleStateReset(), 0);
  for (int f = 0; f < 3; ++f) peers.frame();
  EXPECT_EQ(peers.platform(0).lobbies().data(host.CreateObj().lobby, "BTL_STARTED"), "1");
  ASSERT_EQ(OrderSearch(peers, 3, seek), 0);
  ASSERT_TRUE(SearchDone(peers, 3));
  EXPECT_EQ(ServerOf(peers, 3).validResults, 0);
}

// A player room's members are in a room between battles, while their games keep the room alive,
// and in a match from the battle start the host's game orders to the reset it orders back in the
// room, as a friend's panel shows them; the host's lobby data carries the mark.
TEST_F(Sessions, APlayerRoomsMembersAreInARoomBetweenBattlesAndInAMatchInOne) {
  Add({"Host", "Guest", "Friend"});
  Host();
  ASSERT_TRUE(SearchAndJoin(peers, 1));
  ASSERT_TRUE(RunUntil(
      peers, [&] { return TablesAgree(peers, 0, {1}); }, 120));
  world.makeFriends(peers.platform(2), peers.platform(0));
  world.makeFriends(peers.platform(2), peers.platform(1));
  auto shown = [&](int member) {
    for (const vt::online::FriendInfo& f : peers.platform(2).friends().list())
      if (f.user == peers.id(member)) return f.presence;
    return vt::lobby::Presence::Offline;
  };
  auto bothShown = [&](vt::lobby::Presence p) { return shown(0) == p && shown(1) == p; };
  GAMESTEAM_CNetworkServer& host = ServerOf(peers, 0);
  const vt::online::LobbyId lobby = host.CreateObj().lobby;
  struct Step {
    const char* what;
    std::function<int()> order;  // by the host's game
    const char* mark;
    vt::lobby::Presence presence;
  };
  const Step steps[] = {
      {"the room between battles", nullptr, "0", vt::lobby::Presence::InLobby},
      {"the battle start", [&] { return host.OrderSetBattleStarted(); }, "1", vt::lobby::Presence::InMatch},
      {"the reset back in the room", [&] { return host.OrderBattleStateReset(); }, "0",
       vt::lobby::Presence::InLobby},
      {"the next battle start", [&] { return host.OrderSetBattleStarted(); }, "1",
       vt::lobby::Presence::InMatch},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.order) {
      ASSERT_EQ(step.order(), 0);
    }
    ASSERT_TRUE(RunUntil(
        peers, [&] { return bothShown(step.presence); }, 120))
        << static_cast<int>(shown(0)) << " " << static_cast<int>(shown(1));
    EXPECT_EQ(peers.platform(1).lobbies().data(lobby, "BTL_STARTED"), step.mark);
    // It holds while the room's members go on talking (the room's keep-alives, 4 s).
    for (int f = 0; f < 240; ++f) {
      peers.frame();
      ASSERT_TRUE(bothShown(step.presence)) << "frame " << f;
    }
  }
}

}  // namespace session_server_test

namespace session_server_test {

// A create or a join still in flight when the online mode ends: its late result leaves the lobby
// at once, so no lobby of the user stays open or counts a phantom member.
TEST_F(Sessions, ACreateOrJoinAbandonedInFlightLeavesItsLobby) {
  Add({"Host", "Guest", "Finder"});
  Host();
  const vt::online::LobbyId room = ServerOf(peers, 0).CreateObj().lobby;
  ASSERT_EQ(OrderSearch(peers, 1, {}), 0);
  ASSERT_TRUE(SearchDone(peers, 1));
  // The guest's join and a second user's create are abandoned before their results arrive.
  ASSERT_EQ(OrderJoin(peers, 1), 0);
  ServerOf(peers, 1).LeaveAll();
  ServerOf(peers, 1).ClearStates();
  ASSERT_EQ(OrderRoom(peers, 2, {.name = "GONE"}), 0);
  ServerOf(peers, 2).LeaveAll();
  ServerOf(peers, 2).ClearStates();
  for (int f = 0; f < 30; ++f) peers.frame();
  EXPECT_EQ(peers.platform(0).lobbies().memberCount(room), 1);
  EXPECT_EQ(JoinState(peers, 1), kJoinNone);
  EXPECT_FALSE(Hosting(peers, 2));
  // Only the host's room is found: the abandoned one was left (and so closed).
  ASSERT_EQ(OrderSearch(peers, 1, {}), 0);
  ASSERT_TRUE(SearchDone(peers, 1));
  ASSERT_EQ(ServerOf(peers, 1).validResults, 1);
  EXPECT_EQ(static_cast<GAMESTEAM_SearchResultNode*>(ServerOf(peers, 1).GetSearchResult(0))->owner(),
            peers.id(0));
}

TEST_F(Sessions, AKickedUserIsRefusedForTheRoomsLife) {
  Add({"Host", "Kicked", "Stays"});
  Host();
  ASSERT_TRUE(SearchAndJoin(peers, 1));
  ASSERT_TRUE(SearchAndJoin(peers, 2));
  peers.enter(0);
  int index = -1;
  for (const NetPeer& p : GetNetCtrl()->session.peers)
    if (p.IsConnected() && p.pub.userId == peers.id(1)) index = p.index;
  ASSERT_EQ(GetNetCtrl()->KickMember(index), 1);
  ASSERT_TRUE(RunUntil(
      peers, [&] { return JoinState(peers, 1) == kJoinNone; }, 120));
  ASSERT_EQ(OrderSearch(peers, 1, {}), 0);
  ASSERT_TRUE(SearchDone(peers, 1));
  ASSERT_EQ(OrderJoin(peers, 1), 0);
  ASSERT_TRUE(RunUntil(
      peers, [&] { return JoinState(peers, 1) == kJoinNone; }, 300));
  EXPECT_EQ(ServerOf(peers, 1).errorCode, static_cast<uint32_t>(kNetRefuseKicked));
  EXPECT_EQ(JoinFailureMessage(ServerOf(peers, 1).errorCode), 30)
      << "\"The host removed you from the room.\"";
}

// A host's closing notice that reaches a member between battles (its room inactive: the winner
// screen and the after-match): a player room goes on after its battles, so its close is one then
// too, and the member leaves; after a rank match's battle each member ends the room itself, and
// the notice changes nothing.
struct BetweenBattlesRow {
  const char* room;
  uint16_t rankFlag;
  bool leaves;
};
void PrintTo(const BetweenBattlesRow& row, std::ostream* out) { *out << row.room; }
class ClosingBetweenBattles : public Sessions, public ::testing::WithParamInterface<BetweenBattlesRow> {};

TEST_P(ClosingBetweenBattles, EndsAPlayerRoomAndNoRankMatch) {
  const BetweenBattlesRow& row = GetParam();
  Add({"Host", "Guest"});
  Host();
  ASSERT_TRUE(SearchAndJoin(peers, 1));
  peers.enter(1);
  GetNetCtrl()->session.room.roomFlags |= row.rankFlag;
  ServerOf(peers, 1).roomActive = 0;
  world.sim().injectForged(peers.id(0), peers.id(1), ServerPacket(kNetMsgRoomClosed, NetMsgServerEmpty{}));
  for (int f = 0; f < 10; ++f) peers.frame();
  EXPECT_EQ(JoinState(peers, 1), row.leaves ? kJoinNone : kJoinJoined);
  EXPECT_EQ(ServerOf(peers, 1).RoomsClosed(), row.leaves ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Sessions, ClosingBetweenBattles,
                         ::testing::Values(BetweenBattlesRow{"PlayerRoom", 0, true},
                                           BetweenBattlesRow{"RankMatch", 1, false}),
                         [](const ::testing::TestParamInfo<BetweenBattlesRow>& info) {
                           return std::string(info.param.room);
                         });

// The service closes a room's lobby when its host leaves it and when its host's connection ends
// (killed, link lost, stood still past the service's bound), and says which. A guest takes the
// first as a close (31) and the second as its host lost (29: left at once, marked so for every
// later screen), in the room and on a player room's after-match alike; after a rank match's battle
// the lobby's close is the match's own end and changes nothing.
struct LobbyCloseRow {
  const char* name;
  bool hostLeaves;  // else its connection ends
  bool afterMatch;
  uint16_t rankFlag;
  int message;  // the guest's message; 0: the guest stays
};
void PrintTo(const LobbyCloseRow& row, std::ostream* out) { *out << row.name; }
class HostLobbyCloses : public Sessions, public ::testing::WithParamInterface<LobbyCloseRow> {};

TEST_P(HostLobbyCloses, TheGuestReadsWhyWhereverItIs) {
  const LobbyCloseRow& row = GetParam();
  Add({"Host", "Guest"});
  Host();
  ASSERT_TRUE(SearchAndJoin(peers, 1));
  peers.enter(1);
  GetNetCtrl()->session.room.roomFlags |= row.rankFlag;
  if (row.afterMatch) GetNetCtrl()->FinishBattle();
  const vt::online::LobbyId lobby = ServerOf(peers, 0).CreateObj().lobby;
  // No notice from the host: what the guest learns is the lobby's.
  if (row.hostLeaves)
    peers.platform(0).lobbies().leave(lobby);
  else
    world.disconnect(peers.platform(0));
  uint32_t silentLeftFrames = 0;
  for (int f = 0; f < 10; ++f)
    peers.frame([&](int member) {
      if (member == 1 && (GetNetCtrlSignal()->signal[0] & kNetSig0HostSilentLeft) != 0) ++silentLeftFrames;
    });
  // A guest still in the lobby reads why it closed (one that left has nothing more to read).
  if (row.message == 0) {
    EXPECT_EQ(peers.platform(1).lobbies().ownerLost(lobby), !row.hostLeaves);
  }
  EXPECT_EQ(JoinState(peers, 1), row.message != 0 ? kJoinNone : kJoinJoined);
  EXPECT_EQ(ServerOf(peers, 1).RoomsClosed(), row.message == 31 ? 1u : 0u);
  EXPECT_EQ(ServerOf(peers, 1).HostsLost(), row.message == 29 ? 1u : 0u);
  // The screen of that frame reads the signal; any later screen the mark.
  EXPECT_EQ(silentLeftFrames, row.message == 29 ? 1u : 0u);
  peers.enter(1);
  if (row.message != 0) {
    EXPECT_EQ(RoomLostMessage(GetNetCtrlSignal()), row.message);
  }
}

INSTANTIATE_TEST_SUITE_P(Sessions, HostLobbyCloses,
                         ::testing::Values(LobbyCloseRow{"LeftInTheRoom", true, false, 0, 31},
                                           LobbyCloseRow{"LostInTheRoom", false, false, 0, 29},
                                           LobbyCloseRow{"LeftOnTheAfterMatch", true, true, 0, 31},
                                           LobbyCloseRow{"LostOnTheAfterMatch", false, true, 0, 29},
                                           LobbyCloseRow{"LostAfterARankMatch", false, true, 1, 0}),
                         [](const ::testing::TestParamInfo<LobbyCloseRow>& info) {
                           return std::string(info.param.name);
                         });

// Room data from the host that does not hold together is a refusal: nothing of it is kept, the
// join fails with error 7.
TEST_F(LossyJoin, AJoinAnswerThatFailsItsChecksIsARefusalWithError7) {
  Cut(0, 1, true);  // the honest answer never comes
  ASSERT_EQ(OrderSearch(peers, 1, {}), 0);
  ASSERT_TRUE(SearchDone(peers, 1));
  ASSERT_EQ(OrderJoin(peers, 1), 0);
  ASSERT_TRUE(RunUntil(
      peers, [&] { return JoinState(peers, 1) == kJoinRequestSent; }, 60));
  NetMsgJoinAccepted bad;
  bad.room.protocolVersion = 256;
  bad.room.maxMembers = 6;
  bad.room.rounds = 2;
  bad.word.memberCount = 7;  // more members than records
  bad.table.pub[0].userId = peers.id(0);
  bad.table.status[0].flags = kNetPeerHost | kNetPeerBattler;
  world.sim().injectForged(peers.id(0), peers.id(1), ServerPacket(kNetMsgJoinAccepted, bad));
  ASSERT_TRUE(RunUntil(
      peers, [&] { return JoinState(peers, 1) == kJoinNone; }, 120));
  EXPECT_EQ(ServerOf(peers, 1).errorCode, kNetErrorBadRoomTable);
  EXPECT_EQ(ServerOf(peers, 1).RoomDataReceived(), 0);
  peers.enter(1);
  EXPECT_EQ(GetNetCtrl()->session.local, nullptr);
}

}  // namespace session_server_test
