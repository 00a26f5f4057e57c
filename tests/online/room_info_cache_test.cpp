// The room snapshot of the own room and of found rooms, and the room event ring.
#include <gtest/gtest.h>

#include <cstring>

#include "online/net_ctrl.h"
#include "online/network_server.h"
#include "online/online_objects.h"
#include "online/room_info_cache.h"
#include "storage_world.h"

namespace room_info_cache_test {
namespace {

using storage_world::StorageWorld;

// A gap event pops as kind 21 with both id words all ones. PopEvent returns 1 for each event it
// hands out and 0 once the ring is empty.
TEST(RoomEventRing, PushPopAndFull) {
  RankingRoomCache cache;
  RoomEvent e;
  EXPECT_EQ(cache.PopEvent(e), 0);
  cache.PushEventGap();
  ASSERT_EQ(cache.PopEvent(e), 1);
  EXPECT_EQ(e.kind, 21);
  EXPECT_EQ(e.id[0], 0xFFFFFFFFu);
  EXPECT_EQ(e.id[1], 0xFFFFFFFFu);
  EXPECT_EQ(cache.PopEvent(e), 0);
  // 129 pushes keep 128; the ring then serves them all and is empty again.
  cache.ClearEvents();
  for (int i = 0; i < 129; ++i) cache.PushEventGap();
  int popped = 0;
  while (cache.PopEvent(e) == 1) ++popped;
  EXPECT_EQ(popped, 128);
  // Wrapped: the indexes go round.
  for (int i = 0; i < 200; ++i) {
    cache.PushEventGap();
    ASSERT_EQ(cache.PopEvent(e), 1) << i;
  }
}

// The ring belongs to the online context, so Bob's context pops nothing after Alice's context
// pushed.
TEST(RoomEventRing, OnePerContext) {
  StorageWorld w;
  const int a = w.add("Alice"), b = w.add("Bob");
  w.enter(a);
  GetRankingRoomCache()->PushEventGap();
  w.enter(b);
  RoomEvent e;
  EXPECT_EQ(GetRankingRoomCache()->PopEvent(e), 0);
}

TEST(RoomInfo, OwnRoomOfFour) {
  StorageWorld w;
  const int a = w.add("Alice");
  w.enter(a);
  w.server(a).handles[0x0110000000000002] = 0x0300000000000042;
  NetSession& s = GetNetCtrl()->session;
  RoomInfo info;
  std::memset(static_cast<void*>(&info), 0x5A, sizeof info);  // stale memory
  // Index -1 reads the own session. Before the phase is connected, every byte of the 0x5A fill
  // must come back zero.
  GetRoomInfo(-1, info);
  EXPECT_EQ(info.valid, 0);  // no session: all zero
  const RoomInfo zero;
  EXPECT_EQ(std::memcmp(&info, &zero, sizeof info), 0);

  s.phase = kNetPhaseConnected;
  std::strcpy(s.room.roomName, "Room of four");
  s.room.roomFlags = 0x1000 | 0x200;
  s.room.maxMembers = 6;
  s.room.privateSlots = 2;
  s.room.maxWatchMembers = 3;
  s.room.rounds = 3;
  s.room.roundTime = 99;
  s.word = {4, 1, 1, kNetSessionSide0Ready};
  // Each row pairs a member's input flags, ping and step with the expected kind, ping class,
  // battle side and ready mask. For example, ping 29 gives class 4, 30 gives 3 and 119 gives 1.
  struct Member {
    uint16_t flags, ping, step;
    int kind, pingClass, side, mask;
  } const members[] = {
      {kNetPeerHost | kNetPeerBattler, 29, 1, 1, 4, 1, 4},
      {kNetPeerBattler | kNetPeerSide1 | kNetPeerReadyForNext, 30, 1, 1, 3, 2, 0},
      {kNetPeerWatchOnly, 119, 1, 2, 1, 0, 0},
      {kNetPeerStatusMirror, 0xFFFF, 1, 1, -1, 0, 0},
  };
  for (int i = 0; i < 4; ++i) {
    NetPeer& p = s.peers[i];
    p.state = 2;
    p.pub.userId = 0x0110000000000001 + static_cast<uint64_t>(i);
    std::snprintf(p.pub.name, sizeof p.pub.name, "M%d", i);
    p.status.flags = members[i].flags;
    p.status.ping = members[i].ping;
    p.status.step = members[i].step;
    p.status.wins = static_cast<uint16_t>(i);
    p.status.nonWins = 0xFFFF;  // -1
    p.status.presetMessage = 200;
  }
  s.local = &s.peers[0];
  GetRoomInfo(-1, info);
  EXPECT_EQ(info.valid, 1);
  EXPECT_STREQ(info.name, "Room of four");
  EXPECT_EQ(info.memberLimit, 6);
  EXPECT_EQ(info.memberCount, 4);
  EXPECT_EQ(info.watchLimit, 3);
  EXPECT_EQ(info.privateCount, 1);
  EXPECT_EQ(info.rotationType, 1);
  EXPECT_EQ(info.policyLevel, 2);
  EXPECT_EQ(info.roundTime, 99);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const RoomMemberInfo& m = info.members[i];
    EXPECT_EQ(m.kind, members[i].kind);
    EXPECT_EQ(m.pingClass, members[i].pingClass);
    EXPECT_EQ(m.battleSide, members[i].side);
    EXPECT_EQ(m.readyMask, members[i].mask);
    EXPECT_EQ(m.wins, i);
    EXPECT_EQ(m.nonWins, -1);
    EXPECT_EQ(m.presetMessage, -56);
    EXPECT_EQ(m.present, 1);
  }
  EXPECT_EQ(info.members[1].readyBit, 1);
  EXPECT_EQ(info.members[3].statusMirror, 1);
  EXPECT_EQ(info.members[1].card.contentHandle, 0x0300000000000042u);
  EXPECT_EQ(info.members[4].kind, 0);
  // A member away from step 1 takes the sides away from everyone.
  s.peers[2].status.step = 3;
  GetRoomInfo(-1, info);
  EXPECT_EQ(info.members[0].battleSide, 0);
  EXPECT_EQ(info.members[2].stepFlag, 1);

  // The classes step down every 30 ms: 0–29 gives 4, 30–59 gives 3, 60–89 gives 2, 90–119 gives 1
  // and 120 or more gives 0. A negative ping keeps -1, which is also what member 3's ping of
  // 0xFFFF is expected to give.
  const struct {
    int32_t ms, cls;
  } pings[] = {{-1, -1}, {0, 4}, {29, 4}, {30, 3}, {59, 3}, {60, 2}, {89, 2}, {90, 1}, {119, 1}, {120, 0}};
  for (const auto& p : pings) EXPECT_EQ(PingClass(p.ms), p.cls) << p.ms;
}

// A search result the test fills by hand, with a fixed player id of 77 and a member limit of 4, so
// every field GetRoomInfo reads is known.
class FoundNode : public GAME_SearchResultNode {
 public:
  uint32_t valid = 0;
  std::string name, host;
  uint16_t flags = 0;
  uint8_t members = 0;
  int32_t ping = -1;
  uint32_t IsValid() const override { return valid; }
  const char* GetName() const override { return name.c_str(); }
  const char* GetHostName() const override { return host.c_str(); }
  uint64_t GetPlayerId() const override { return 77; }
  uint16_t GetFlags() const override { return flags; }
  uint8_t GetMemberMax() const override { return 4; }
  uint8_t GetMemberCount() const override { return members; }
  int32_t GetPing() const override { return ping; }
};

// Only node creation is overridden, so the result list holds FoundNode objects that the test can
// cast and fill.
class FoundServer : public GAME_CNetworkServer {
 public:
  std::unique_ptr<GAME_SearchResultNode> NewSearchResultNode() override { return std::make_unique<FoundNode>(); }
};

TEST(RoomInfo, FoundRooms) {
  StorageWorld w;
  const int a = w.add("Alice");
  w.enter(a);
  auto server = std::make_unique<FoundServer>();
  server->FillSearchResultList();
  // The test relies on GetSearchResult(1) returning a node made by NewSearchResultNode.
  auto& node = static_cast<FoundNode&>(*server->GetSearchResult(1));
  node.valid = 1;
  node.name = std::string(60, 'r');  // longer than the field
  node.host = "Host";
  node.flags = 0x2000 | 0x4000 | 0x100;
  node.members = 3;
  node.ping = 59;
  GetOnlineObjects()->networkServer = std::move(server);
  RoomInfo info;
  std::memset(static_cast<void*>(&info), 0x5A, sizeof info);
  GetRoomInfo(1, info);
  EXPECT_EQ(info.valid, 1);
  // The 60-character name comes back cut to 31 characters with its terminator inside the field.
  EXPECT_EQ(strnlen(info.name, sizeof info.name), 31u);
  EXPECT_EQ(info.rotationType, 0);
  EXPECT_EQ(info.policyLevel, 1);
  EXPECT_EQ(info.pingClass, 3);
  EXPECT_EQ(info.memberCount, 3);
  EXPECT_EQ(info.watchLimit, 0);
  // Member 0 of a found room is its host, built from the node's host name and player id.
  EXPECT_STREQ(info.members[0].card.name, "Host");
  EXPECT_EQ(info.members[0].card.userId, 77u);
  EXPECT_EQ(info.members[0].present, 1);
  EXPECT_EQ(info.members[0].nonWins, 1);
  // With 3 members of a limit of 4, entries 0 to 2 have `one` set and entry 3 does not. Only the
  // host entry counts as present.
  EXPECT_EQ(info.members[2].one, 1);
  EXPECT_EQ(info.members[2].present, 0);
  EXPECT_EQ(info.members[3].one, 0);
  // A node that is not valid, and indexes past the list: all zero.
  const RoomInfo zero;
  // Node 0 was never made valid, and 20 and 1000 lie past the list. Each must leave the whole
  // struct zeroed.
  for (int n : {0, 20, 1000}) {
    std::memset(static_cast<void*>(&info), 0x5A, sizeof info);
    GetRoomInfo(n, info);
    EXPECT_EQ(std::memcmp(&info, &zero, sizeof info), 0) << n;
  }
  EXPECT_EQ(GetSessionMemberLimit(), 0);  // not the platform's server
}

}  // namespace
}  // namespace room_info_cache_test
