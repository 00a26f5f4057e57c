// The lobby screens' snapshots: the room list of a real search among simulated users, the room
// header and member rows of a joined room, the two match rows, names other players wrote copied
// with a bound on a character boundary, member rows that find their card statistics through the
// card store when asked, and the ranking page service over a small fake cache.
#include "netmode/menu_snapshots.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/net_match_views.h"
#include "netmode/player_stats.h"
#include "netmode/rank_record.h"
#include "online/net_ctrl.h"
#include "online/network_server.h"
#include "online/peers.h"
#include "online/rooms.h"
#include "platform/online/offline_platform.h"
#include "platform/online/online_context.h"
#include "platform/online/world.h"

namespace menu_snapshots_test {
namespace {

using online_peers::Peers;
using vt::online::test::SimBackend;
using namespace online_rooms;

// The character's two bytes sit across each bound the tests check (19, 31 and 39 bytes), so a cut
// that lands between them must drop both bytes and never keep the first byte alone.
const std::string kWide = "\x88\x9F";  // one double-byte Shift-JIS character

// Compares every byte of the object's storage, padding included. A row passes only when the
// snapshot zeroed the whole row, not just its named fields.
template <class T>
bool AllZero(const T& value) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
  for (size_t i = 0; i < sizeof value; ++i)
    if (bytes[i] != 0) return false;
  return true;
}

// A 40-byte field holding exactly `text` and zeros after it.
std::string Field(const char* field) { return std::string(field, 40); }
// Gives `text` followed by zeros up to 40 bytes. Comparing it with Field checks both the text and
// that every byte after it within 40 is zero. `text` must be at most 40 bytes, or the size_t
// subtraction wraps and the string constructor throws.
std::string Padded(const std::string& text) { return text + std::string(40 - text.size(), '\0'); }

// ---- Room list over a real search ----

TEST(RoomListOnSimWorld, ThreeFoundRoomsFillThreeRowsAndLeaveTheOtherSeventeenZero) {
  SimBackend world{{.seed = 40106, .controlLatencyFrames = 2}};
  Peers peers{world};
  // Peers 0 to 2 become hosts and peer 3 is the seeker; OrderRoom and OrderSearch below use these
  // indices.
  for (const char* name : {"HostA", "HostB", "HostC", "Seeker"}) peers.add({.name = name, .country = "JP"});
  ASSERT_TRUE(FetchUserInfo(peers));
  // Each host's room name, the flag bits it opens with, and the rotation the snapshot must report:
  // 0x2000 gives 0, 0x1000 gives 1, 0x3000 gives 2. The forged-node test checks the same mapping.
  const struct {
    const char* name;
    uint16_t rotation;
    int index;
  } rooms[] = {{"LOSER", 0x2000, 0}, {"WINNER", 0x1000, 1}, {"RANDOM", 0x3000, 2}};
  for (int h = 0; h < 3; ++h) {
    RoomPlan plan;
    plan.name = rooms[h].name;
    // Every room also carries 0x2 next to its rotation bits.
    plan.flags = static_cast<uint16_t>(0x2 | rooms[h].rotation);
    ASSERT_EQ(OrderRoom(peers, h, plan), 0);
  }
  ASSERT_TRUE(RunUntil(
      peers, [&] { return Hosting(peers, 0) && Hosting(peers, 1) && Hosting(peers, 2); }, 60));
  // The seeker searches with an empty plan, so all three rooms must be found, as validResults of 3
  // confirms.
  ASSERT_EQ(OrderSearch(peers, 3, {}), 0);
  ASSERT_TRUE(SearchDone(peers, 3));
  GAMESTEAM_CNetworkServer& server = ServerOf(peers, 3);
  ASSERT_EQ(server.validResults, 3);

  RoomListSnapshot snap;
  // After a 0x5A fill, rows 4 to 20 pass AllZero only if SnapshotRoomList writes zeros into unused
  // rows rather than skipping them.
  std::memset(static_cast<void*>(&snap), 0x5A, sizeof snap);  // what an earlier snapshot left must go
  SnapshotRoomList(server, snap);
  EXPECT_EQ(snap.count, 3);
  // Rows are matched to rooms by name, so the test does not depend on the order the search
  // returned them. Each room's rotation is then checked against its own table entry.
  int seen = 0;
  for (int i = 0; i < 3; ++i) {
    const RoomListRow& r = snap.rows[i];
    EXPECT_EQ(r.valid, 1);
    EXPECT_EQ(r.used, 1);
    // Each room holds only its host. The limit of 6 and the 2 rounds come from what RoomPlan holds
    // when only name and flags are set.
    EXPECT_EQ(r.members, 1);
    EXPECT_EQ(r.memberLimit, 6);
    EXPECT_EQ(r.rounds, 2);
    for (const auto& room : rooms)
      if (std::string(r.roomName) == room.name) {
        ++seen;
        EXPECT_EQ(r.rotation, room.index) << room.name;
      }
  }
  EXPECT_EQ(seen, 3);
  // The message counts rows from 1, so "row 4" is the first row past the three found.
  for (int i = 3; i < kRoomListRows; ++i) EXPECT_TRUE(AllZero(snap.rows[i])) << "row " << i + 1;
}

// ---- Room list over forged nodes ----

class ForgedNode : public GAME_SearchResultNode {
 public:
  uint32_t IsValid() const override { return 1; }
  const char* GetName() const override { return name.c_str(); }
  const char* GetHostName() const override { return host.c_str(); }
  uint16_t GetFlags() const override { return flags; }
  int16_t GetRttFilter() const override { return rtt; }
  int32_t GetPing() const override { return ping; }
  std::string name, host;
  uint16_t flags = 0;
  int16_t rtt = 0;
  // A ping of -1 is what the first band row maps to -1 bars.
  int32_t ping = -1;
};

// Overriding NewSearchResultNode makes FillSearchResultList build ForgedNodes.
class ForgedServer : public GAME_CNetworkServer {
 public:
  std::unique_ptr<GAME_SearchResultNode> NewSearchResultNode() override {
    return std::make_unique<ForgedNode>();
  }
  // The static_cast holds only for nodes built by this server's NewSearchResultNode, so
  // FillSearchResultList must run before any Node call, as each test does.
  ForgedNode& Node(int i) { return *static_cast<ForgedNode*>(GetSearchResult(i)); }
};

TEST(RoomList, PingBarsRotationPolicyAndFlagsFollowTheirBands) {
  ForgedServer server;
  server.FillSearchResultList();
  // Bars at each checked edge: -1 gives -1, 29 gives 4, 30 and 59 give 3, 89 gives 2, 119 gives 1,
  // 120 gives 0. Rotation is 2 both for 0x3000 and for no rotation bits. Policy is 2 for 0x200
  // alone and 1 with 0x100 added. incompleter is set only on the 0x4000 row, and flag400Clear is 0
  // only where 0x400 is set.
  const struct {
    int32_t ping, bars;
    uint16_t flags;
    int32_t rotation, policy, incompleter, flag400Clear;
  } rows[] = {
      {-1, -1, 0x2000, 0, 0, 0, 1},         {29, 4, 0x1000, 1, 0, 0, 1},         {30, 3, 0x3000, 2, 0, 0, 1},
      {59, 3, 0x0000, 2, 0, 0, 1},          {89, 2, 0x0100 | 0x200, 2, 1, 0, 1}, {119, 1, 0x0200, 2, 2, 0, 1},
      {120, 0, 0x4000 | 0x400, 2, 0, 1, 0},
  };
  const int n = static_cast<int>(std::size(rows));
  for (int i = 0; i < n; ++i) {
    server.Node(i).ping = rows[i].ping;
    server.Node(i).flags = rows[i].flags;
  }
  // In two's complement, -2 as int16 is the bit pattern 0xFFFE.
  server.Node(0).rtt = -2;  // read back as unsigned 16 bits
  // Only the first n results count; the rest of the list is filled but not meant to be shown.
  server.validResults = n;
  RoomListSnapshot snap;
  SnapshotRoomList(server, snap);
  EXPECT_EQ(snap.rows[0].rttFilter, 0xFFFE);
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(snap.rows[i].pingBars, rows[i].bars);
    EXPECT_EQ(snap.rows[i].rotation, rows[i].rotation);
    EXPECT_EQ(snap.rows[i].policy, rows[i].policy);
    EXPECT_EQ(snap.rows[i].incompleter, rows[i].incompleter);
    EXPECT_EQ(snap.rows[i].flag400Clear, rows[i].flag400Clear);
  }
  // A forged count beyond the list is held to 20 rows.
  server.validResults = 1000;
  SnapshotRoomList(server, snap);
  EXPECT_EQ(snap.count, 20);
}

// Names that other players wrote: bounded, cut on a character boundary, terminated, zero-filled.
TEST(RoomList, RoomAndHostNamesAreBoundedOnACharacterBoundary) {
  // Cases: 20 bytes keeps 19 for the room but all 20 for the host. In "wide across 19", the
  // character would end at byte 20, so the room keeps 18 bytes while the host keeps all 20. In
  // "wide across 39", the host keeps 38. A final lead byte with no partner is dropped from both.
  const struct {
    const char* what;
    std::string source;
    std::string room;  // at most 19 bytes
    std::string host;  // at most 39 bytes
  } rows[] = {
      {"19 bytes", std::string(19, 'r'), std::string(19, 'r'), std::string(19, 'r')},
      {"20 bytes", std::string(20, 's'), std::string(19, 's'), std::string(20, 's')},
      {"40 bytes", std::string(40, 't'), std::string(19, 't'), std::string(39, 't')},
      {"64 bytes", std::string(64, 'u'), std::string(19, 'u'), std::string(39, 'u')},
      {"wide across 19", std::string(18, 'v') + kWide, std::string(18, 'v'), std::string(18, 'v') + kWide},
      {"wide across 39", std::string(38, 'w') + kWide + "x", std::string(19, 'w'), std::string(38, 'w')},
      {"wide inside", kWide + kWide + "ab", kWide + kWide + "ab", kWide + kWide + "ab"},
      {"lone lead at end", std::string(5, 'y') + "\x88", std::string(5, 'y'), std::string(5, 'y')},
  };
  ForgedServer server;
  server.FillSearchResultList();
  const int n = static_cast<int>(std::size(rows));
  // Name and host get the same text, so one input tests both bounds.
  for (int i = 0; i < n; ++i) server.Node(i).name = server.Node(i).host = rows[i].source;
  server.validResults = n;
  RoomListSnapshot snap;
  SnapshotRoomList(server, snap);
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE(rows[i].what);
    EXPECT_EQ(Field(snap.rows[i].roomName), Padded(rows[i].room));
    EXPECT_EQ(Field(snap.rows[i].hostName), Padded(rows[i].host));
  }
}

// ---- The current room over a real join ----

class JoinedRoom : public ::testing::Test {
 protected:
  // Host 0 opens DOJO with 3 rounds and round time 1. Peers 1 and 2 search with the same rounds
  // and round time and join it. 0x1000 is the bit the room-list test maps to rotation 1, which the
  // header test expects here.
  void SetUp() override {
    for (const char* name : {"Host", "Rival", "Third"}) peers.add({.name = name, .country = "JP"});
    ASSERT_TRUE(FetchUserInfo(peers));
    RoomPlan plan;
    plan.name = "DOJO";
    plan.flags = 0x2 | 0x1000;
    plan.rounds = 3;
    plan.roundTime = 1;
    ASSERT_EQ(OrderRoom(peers, 0, plan), 0);
    ASSERT_TRUE(RunUntil(
        peers, [&] { return Hosting(peers, 0); }, 60));
    SearchPlan search;
    search.rounds = 3;
    search.roundTime = 1;
    ASSERT_TRUE(SearchAndJoin(peers, 1, search));
    ASSERT_TRUE(SearchAndJoin(peers, 2, search));
    // Waits, bounded by 61, until TablesAgree holds for host 0 with members 1 and 2. Every
    // member's snapshot then describes the same room.
    ASSERT_TRUE(RunUntil(
        peers,
        [&] {
          return TablesAgree(peers, 0, {1, 2});
        },
        61));
  }
  // The tests rely on GetNetCtrl answering for the member just entered. Enter must therefore come
  // before reading that member's control.
  NetCtrl& Enter(int member) {
    peers.enter(member);
    return *GetNetCtrl();
  }
  // Each member numbers the slots in its own view, so a member's slot is found by its user id
  // among connected peers. Returns -1 when the member is absent.
  int IndexOf(NetCtrl& ctrl, int member) {
    for (const NetPeer& p : ctrl.session.peers)
      if (p.IsConnected() && p.pub.userId == peers.id(member)) return p.index;
    return -1;
  }
  // Members are built in declaration order, so world exists before peers is constructed from it.
  SimBackend world{{.seed = 40107, .controlLatencyFrames = 2}};
  Peers peers{world};
};

// Every member's view must agree on the header. Empty slots must be all zero. Of the three
// members, one stands on each battle side and one waits on side 2. The Rival's name is looked up
// at the slot this member's view gives it.
TEST_F(JoinedRoom, TheHeaderAndMemberRowsShowTheRoomAsEveryMemberHasIt) {
  for (int m = 0; m < 3; ++m) {
    SCOPED_TRACE(m);
    NetCtrl& ctrl = Enter(m);
    LobbyDetails d;
    SnapshotLobbyDetails(ctrl, d, false);
    EXPECT_EQ(Field(d.roomName), Padded("DOJO"));
    EXPECT_EQ(d.memberCount, 3);
    EXPECT_EQ(d.maxMembers, 6);
    EXPECT_EQ(d.privateSlots, 1);
    EXPECT_EQ(d.rounds, 3);
    EXPECT_EQ(d.roundTime, 1);
    EXPECT_EQ(d.rotation, 1);
    EXPECT_EQ(d.policy, 0);
    EXPECT_EQ(d.localIndex, IndexOf(ctrl, m));
    int battlers[2] = {}, waiting = 0, present = 0;
    for (const LobbyMemberRow& r : d.members) {
      if (r.present == 0) {
        EXPECT_TRUE(AllZero(r));
        continue;
      }
      ++present;
      if (r.side == 2) ++waiting;
      if (r.side == 0 || r.side == 1) ++battlers[r.side];
    }
    EXPECT_EQ(present, 3);
    EXPECT_EQ(battlers[0], 1);
    EXPECT_EQ(battlers[1], 1);
    EXPECT_EQ(waiting, 1);
    EXPECT_EQ(Field(d.members[IndexOf(ctrl, 1)].name), Padded("Rival"));
  }
}

TEST_F(JoinedRoom, TheSideFilterHidesTheBattlersUntilEveryMemberIsBackAtTheRoomStep) {
  NetCtrl& ctrl = Enter(0);
  NetSession& s = ctrl.session;
  s.word.sessionFlags = kNetSessionSide0Ready | kNetSessionSide1Ready;
  // Slots of the two battlers, taken from the session's battler pointers; the third member is the
  // connected slot that is neither.
  const int b0 = s.battler[0]->index, b1 = s.battler[1]->index;
  int third = -1;
  for (const NetPeer& p : s.peers)
    if (p.IsConnected() && p.index != b0 && p.index != b1) third = p.index;
  ASSERT_GE(third, 0);
  const struct {
    const char* what;
    int thirdStep;
    bool filter;
    int side0, ready0, side1, ready1;
  } rows[] = {
      {"no filter", 2, false, 0, 4, 1, 8},
      {"filter, all at step 1", 1, true, 0, 4, 1, 8},
      {"filter, a member elsewhere", 2, true, 2, 0, 2, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    s.peers[third].status.step = static_cast<uint16_t>(row.thirdStep);
    // Both battlers are put back at step 1 on each row, so only the third member's step varies.
    s.peers[b0].status.step = s.peers[b1].status.step = 1;
    LobbyDetails d;
    SnapshotLobbyDetails(ctrl, d, row.filter);
    EXPECT_EQ(d.members[b0].side, row.side0);
    EXPECT_EQ(d.members[b0].readyBits, row.ready0);
    EXPECT_EQ(d.members[b1].side, row.side1);
    EXPECT_EQ(d.members[b1].readyBits, row.ready1);
    EXPECT_EQ(d.members[third].side, 2);
    EXPECT_EQ(d.members[third].readyBits, 0);
    EXPECT_EQ(d.members[third].notAtRoomStep, row.thirdStep != 1 ? 1 : 0);
  }
}

// A disconnected slot that still holds a name and 9 wins, over a row filled with 0x33, must come
// out all zero. With the phase at kNetPhaseNone, the header is zeroed while the member rows keep
// every byte of the previous snapshot.
TEST_F(JoinedRoom, WithoutASessionOnlyTheHeaderIsClearedAndAFreeSlotShowsNothing) {
  NetCtrl& ctrl = Enter(1);
  NetSession& s = ctrl.session;
  // A free record that still holds a name shows a row of zeros.
  int free = -1;
  for (const NetPeer& p : s.peers)
    if (!p.IsConnected()) free = p.index;
  ASSERT_GE(free, 0);
  std::strcpy(s.peers[free].pub.name, "Ghost");
  s.peers[free].status.wins = 9;
  LobbyDetails d;
  std::memset(static_cast<void*>(&d.members[free]), 0x33, sizeof d.members[free]);
  SnapshotLobbyDetails(ctrl, d, false);
  EXPECT_TRUE(AllZero(d.members[free]));

  LobbyMemberRow before[6];
  std::memcpy(before, d.members, sizeof before);
  // The phase is restored afterwards so the fixture's session is left as it was joined.
  const uint32_t phase = s.phase;
  s.phase = kNetPhaseNone;
  SnapshotLobbyDetails(ctrl, d, false);
  s.phase = phase;
  EXPECT_EQ(Field(d.roomName), std::string(40, '\0'));
  EXPECT_EQ(d.memberCount, 0);
  EXPECT_EQ(d.maxMembers, 0);
  EXPECT_EQ(d.localIndex, 0);
  EXPECT_EQ(std::memcmp(before, d.members, sizeof before), 0);
}

// Rows name the member's card store; its statistics are looked up when asked, so a row kept
// after the session went away never reaches a card that is no longer usable.
TEST_F(JoinedRoom, RowsFindCardStatisticsThroughTheStoreOnlyWhileItHoldsAUsableCard) {
  // The row carries a handle to the rival's store, not the statistics. MemberCardStats resolves it
  // to the card's bytes 16 onward while the store is valid.
  NetCtrl& ctrl = Enter(0);
  const int rival = IndexOf(ctrl, 1);
  PlayerCardStore& store = ctrl.memberCards[rival];
  store.state = kCardValid;
  LobbyDetails d;
  SnapshotLobbyDetails(ctrl, d, false);
  MatchMemberRow match[2];
  SnapshotRoomMembers(ctrl, match);
  EXPECT_EQ(d.members[rival].cardPresent, 1);
  EXPECT_EQ(MemberCardStats(ctrl, d.members[rival].cardStore), store.card().bytes + 16);

  // The session ends: the rows stay, the store is read anew for someone else.
  ctrl.session.phase = kNetPhaseNone;
  // This snapshot runs with no session, so the rows from before are kept.
  SnapshotLobbyDetails(ctrl, d, false);
  // Only kCardValid and kCardCopied count as usable. None, requested, reading, rebuilt and failed
  // all give nullptr, both through the lobby row and through the match row.
  const struct {
    uint32_t state;
    bool usable;
  } states[] = {{kCardNone, false},      {kCardReadRequested, false}, {kCardReading, false},
                {kCardValid, true},      {kCardRebuilt, false},       {kCardCopied, true},
                {kCardReadFailed, false}};
  for (const auto& row : states) {
    SCOPED_TRACE(row.state);
    store.state = row.state;
    EXPECT_EQ(MemberCardStats(ctrl, d.members[rival].cardStore) != nullptr, row.usable);
    // Match rows cover only slots 0 and 1, so their handle is checked only when the rival sits in
    // one of them.
    if (rival < 2) {
      EXPECT_EQ(MemberCardStats(ctrl, match[rival].cardStore) != nullptr, row.usable);
    }
  }
  // None of these handles name a member store, so each must resolve to nullptr.
  for (int32_t bad : {0, -1, 7, 1000, INT32_MIN}) EXPECT_EQ(MemberCardStats(ctrl, bad), nullptr) << bad;
  // IsLocalCardValid accepts the same usable states and returns 1 or 0.
  PlayerCardStore& local = *ctrl.GetPlayerCardStore();
  for (const auto& row : states) {
    local.state = row.state;
    EXPECT_EQ(IsLocalCardValid(ctrl), row.usable ? 1 : 0) << row.state;
  }
}

// A rank match's records are filled from the two match rows: each battler's side gets the card
// of its own row, whichever member slot holds it, and a side whose store holds no usable card
// plays on the defaults.
TEST_F(JoinedRoom, TheRankRecordsComeFromTheCardsOfTheTwoBattlers) {
  NetCtrl& ctrl = Enter(0);
  NetSession& s = ctrl.session;
  // Writes points, rating × 100 and deviation × 100 into a slot's card and marks it valid. Slot
  // 0's 171250 becomes a rating of 1712.5, and slot 1's 143000 becomes 1430.0.
  auto giveCard = [&](int slot, uint32_t points, uint32_t ratingX100, uint32_t deviationX100) {
    PlayerCardStore& store = ctrl.memberCards[slot];
    store.state = kCardValid;
    SetStatsU32(PlayerCardStats(store.card()), kStatsRankPoints, points);
    SetStatsU32(PlayerCardStats(store.card()), kStatsRatingX100, ratingX100);
    SetStatsU32(PlayerCardStats(store.card()), kStatsDeviationX100, deviationX100);
  };
  giveCard(0, 120'000, 171'250, 9'000);
  giveCard(1, 60'000, 143'000, 20'000);
  const struct {
    uint32_t flags0, flags1;  // the two slots' battler bits
    uint32_t slot1State;      // the second slot's card store
    int32_t points[2];        // the records' points by side
    float rating[2];
  } rows[] = {
      {kNetPeerBattler, kNetPeerBattler | kNetPeerSide1, kCardValid, {120'000, 60'000}, {1712.5f, 1430.0f}},
      {kNetPeerBattler | kNetPeerSide1, kNetPeerBattler, kCardValid, {60'000, 120'000}, {1430.0f, 1712.5f}},
      {kNetPeerBattler,
       kNetPeerBattler | kNetPeerSide1,
       kCardReading,
       {120'000, 0},
       {1712.5f, kRatingDefault}},
  };
  NetCtrlSelectView view;
  for (const auto& row : rows) {
    // points[1] differs on each row (60000, 120000, 0), so it labels the row.
    SCOPED_TRACE(row.points[1]);
    // Clears only the battler and side-1 bits before setting the row's, keeping the slot's other
    // flags.
    s.peers[0].status.flags = (s.peers[0].status.flags & ~(kNetPeerBattler | kNetPeerSide1)) | row.flags0;
    s.peers[1].status.flags = (s.peers[1].status.flags & ~(kNetPeerBattler | kNetPeerSide1)) | row.flags1;
    ctrl.memberCards[1].state = row.slot1State;
    view.FillRankRecordsFromRoom();
    for (int side = 0; side < 2; ++side) {
      EXPECT_EQ(GetRankRecord(side).points, row.points[side]) << side;
      EXPECT_FLOAT_EQ(GetRankRecord(side).rating, row.rating[side]) << side;
    }
  }
}

TEST_F(JoinedRoom, BothMatchRowsShowTheSecondMembersPing) {
  // In every member's view, slot 0 has ping 10 and slot 1 has ping 100, yet both match rows report
  // 1 bar, the value for slot 1's ping. A ping of 0xFFFF on slot 1 turns row 0's bars into -1.
  for (int m = 0; m < 3; ++m) {
    NetCtrl& ctrl = Enter(m);
    NetSession& s = ctrl.session;
    s.peers[0].status.ping = 10;   // 4 bars
    s.peers[1].status.ping = 100;  // 1 bar
    MatchMemberRow rows[2];
    SnapshotRoomMembers(ctrl, rows);
    SCOPED_TRACE(m);
    EXPECT_EQ(rows[0].pingBars, 1);
    EXPECT_EQ(rows[1].pingBars, 1);
    for (int i = 0; i < 2; ++i) {
      // Only the row for the local slot is marked self, and each row's side matches its peer's
      // GetSide.
      EXPECT_EQ(rows[i].self, s.local == &s.peers[i] ? 1 : 0);
      EXPECT_EQ(rows[i].side, s.peers[i].GetSide());
    }
    s.peers[1].status.ping = 0xFFFF;  // not measured
    SnapshotRoomMembers(ctrl, rows);
    EXPECT_EQ(rows[0].pingBars, -1);
  }
}

// ---- Member names on a plain control ----

TEST(MemberNames, AMemberNameIsCutAt31BytesOnACharacterBoundaryWhateverFollowsIt) {
  // An offline context gives this test a control of its own, with no simulated world.
  vt::online::OnlineContext context(std::make_unique<vt::online::OfflinePlatform>());
  vt::online::SetCurrentContext(&context);
  NetCtrl& ctrl = *GetNetCtrl();
  NetSession& s = ctrl.session;
  // With the phase at kNetPhaseNone the member rows are left untouched, so the connected phase is
  // needed for them to be filled.
  s.phase = kNetPhaseConnected;
  // A name longer than 32 bytes fills pub.name with no terminator and spills into nameExtra. The
  // shown name stops at 31 bytes. With 30 bytes before the character, it would end at byte 32 and
  // is cut; with 29 bytes, it ends at byte 31 and stays.
  const struct {
    const char* what;
    std::string name;  // into the 32-byte field, then the 8 bytes after it
    std::string shown;
  } rows[] = {
      {"short", "Kaz", "Kaz"},
      {"31 bytes", std::string(31, 'a'), std::string(31, 'a')},
      {"unterminated 40 bytes", std::string(40, 'b'), std::string(31, 'b')},
      {"wide across 31", std::string(30, 'c') + kWide + "dd", std::string(30, 'c')},
      {"wide ending at 31", std::string(29, 'e') + kWide + "ffff", std::string(29, 'e') + kWide},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].what);
    // Rows alternate between slots 0 and 1, so both match rows are checked.
    NetPeer& p = s.peers[i % 2];
    p.state = 2;
    // Both fields are cleared on every row, so bytes from a longer earlier name cannot show
    // through.
    std::memset(p.pub.name, 0, sizeof p.pub.name);
    std::memset(p.pub.nameExtra, 0, sizeof p.pub.nameExtra);
    std::memcpy(p.pub.name, rows[i].name.data(), std::min<size_t>(rows[i].name.size(), 32));
    if (rows[i].name.size() > 32)
      std::memcpy(p.pub.nameExtra, rows[i].name.data() + 32, rows[i].name.size() - 32);
    LobbyDetails d;
    SnapshotLobbyDetails(ctrl, d, false);
    EXPECT_EQ(Field(d.members[i % 2].name), Padded(rows[i].shown));
    MatchMemberRow match[2];
    SnapshotRoomMembers(ctrl, match);
    EXPECT_EQ(Field(match[i % 2].name), Padded(rows[i].shown));
  }
  // Leaves no pointer to the context, which is destroyed when the test returns.
  vt::online::SetCurrentContext(nullptr);
}

// ---- Ranking pages ----

class FakeCache : public RankingPageCache {
 public:
  void FetchRows() override { ++fetches; }
  bool Failed() override { return failed; }
  void Restart() override {
    ++restarts;
    count = -1;
    own = 0;
  }
  bool FriendsReady() override { return friendsReady; }
  void LocateOwnRowByName() override { ++locatesByName; }
  int RequestAroundUser(uint16_t board) override {
    aroundBoards.push_back(board);
    count = -1;
    return aroundAnswer;
  }
  void RequestPage(uint16_t board, int position, bool friends) override {
    pages.push_back({board, position, friends});
  }
  int EntryCount() override { return count; }
  int OwnPosition() override { return own; }
  // Returns false for any position outside the rows the test supplied.
  bool FindRow(int position, RankingPageRow& out) override {
    if (position < 0 || position >= static_cast<int>(rows.size())) return false;
    out = rows[static_cast<size_t>(position)];
    return true;
  }

  struct Page {
    uint16_t board;
    int position;
    bool friends;
    bool operator==(const Page&) const = default;
  };
  int fetches = 0, restarts = 0, locatesByName = 0;
  bool failed = false, friendsReady = false;
  int aroundAnswer = 0;
  int count = -1, own = 0;
  std::vector<uint16_t> aroundBoards;
  std::vector<Page> pages;
  std::vector<RankingPageRow> rows;
};

class RankingPages : public ::testing::Test {
 protected:
  // The page state is global, so SetUp and TearDown both reset it and uninstall the fake, keeping
  // state from leaking between tests.
  void SetUp() override {
    SetRankingService(&cache);
    GetRankingPageState() = RankingPageState{};
  }
  void TearDown() override {
    SetRankingService(nullptr);
    GetRankingPageState() = RankingPageState{};
  }
  int Status() { return GetRankingPageState().status; }
  FakeCache cache;
};

// A restart shows rows before anything is read. The first update sees count -1 and drops to
// NoRows; by then the cache has one fetch and one request for position 40 on the rank-match board,
// not friends.
TEST_F(RankingPages, ARestartShowsRowsAtOnceAndTheNextUpdateLowersItWhileNothingIsValid) {
  RequestRankingPage(40, false, true);
  EXPECT_EQ(cache.restarts, 1);
  EXPECT_EQ(Status(), kRankingPageRows);
  UpdateRankingPage();
  EXPECT_EQ(Status(), kRankingPageNoRows);
  EXPECT_EQ(cache.fetches, 1);
  EXPECT_EQ(cache.pages, (std::vector<FakeCache::Page>{{kRankMatchBoard, 40, false}}));
}

// -1 lowers Rows to NoRows. A positive count raises NoRows to Rows. 0 gives Empty from NoRows or
// Rows. Empty stays Empty even at 3 entries. A failure turns Rows into Failed. Located is kept.
TEST_F(RankingPages, PageStatesFollowTheEntryCount) {
  const struct {
    const char* what;
    int before;
    int count;
    bool failed;
    int after;
  } rows[] = {
      {"unread", kRankingPageRows, -1, false, kRankingPageNoRows},
      {"first rows", kRankingPageNoRows, 5, false, kRankingPageRows},
      {"empty board", kRankingPageNoRows, 0, false, kRankingPageEmpty},
      {"rows gone", kRankingPageRows, 0, false, kRankingPageEmpty},
      {"still empty", kRankingPageEmpty, 3, false, kRankingPageEmpty},
      {"failed read", kRankingPageRows, 5, true, kRankingPageFailed},
      {"located stays", kRankingPageLocated, 5, false, kRankingPageLocated},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    GetRankingPageState().status = row.before;
    cache.count = row.count;
    cache.failed = row.failed;
    UpdateRankingPage();
    EXPECT_EQ(Status(), row.after);
  }
  // Both an empty board and one not yet read count no entries.
  for (int count : {-1, 0}) {
    cache.count = count;
    EXPECT_EQ(GetRankingEntryCount(), 0);
  }
  cache.count = 12;
  EXPECT_EQ(GetRankingEntryCount(), 12);
}

// Setting locate makes the update ask for the board around the user, switch to Locating and clear
// the flag. Until the read completes, the own index stays -1. Then own 17 gives index 16 (1-based
// to 0-based), and own 0 gives NotOnBoard.
TEST_F(RankingPages, TheOwnIndexIsUnknownUntilALocatedReadHasCompleted) {
  cache.count = 30;
  cache.own = 0;
  EXPECT_EQ(GetOwnRankingIndex(), -1);
  GetRankingPageState().locate = 1;
  UpdateRankingPage();
  EXPECT_EQ(cache.aroundBoards, std::vector<uint16_t>{kRankMatchBoard});
  EXPECT_EQ(Status(), kRankingPageLocating);
  EXPECT_EQ(GetRankingPageState().locate, 0);
  EXPECT_EQ(GetOwnRankingIndex(), -1);
  UpdateRankingPage();  // the read is still out
  EXPECT_EQ(Status(), kRankingPageLocating);
  cache.count = 30;
  cache.own = 17;
  UpdateRankingPage();
  EXPECT_EQ(Status(), kRankingPageLocated);
  EXPECT_EQ(GetOwnRankingIndex(), 16);

  // A located read without the local user on the board.
  GetRankingPageState().locate = 1;
  // This update issues the read, which resets count to -1; the test then supplies the result.
  UpdateRankingPage();
  cache.count = 30;
  cache.own = 0;
  UpdateRankingPage();
  EXPECT_EQ(Status(), kRankingPageNotOnBoard);

  // A read that could not be issued keeps the flag for the next frame.
  cache.aroundAnswer = 102;
  GetRankingPageState().status = kRankingPageRows;
  GetRankingPageState().locate = 1;
  UpdateRankingPage();
  EXPECT_EQ(GetRankingPageState().locate, 1);
  EXPECT_EQ(Status(), kRankingPageNoRows);
}

TEST_F(RankingPages, TheFriendsBoardWaitsForTheFriendList) {
  // No page is requested while the friend list is not ready. On the friends board, locating goes
  // through LocateOwnRowByName rather than a request around the user.
  RequestRankingPage(3, true, false);
  UpdateRankingPage();
  EXPECT_TRUE(cache.pages.empty());
  cache.friendsReady = true;
  UpdateRankingPage();
  EXPECT_EQ(cache.pages, (std::vector<FakeCache::Page>{{kRankMatchBoard, 3, true}}));
  GetRankingPageState().locate = 1;
  UpdateRankingPage();
  EXPECT_EQ(cache.locatesByName, 1);
  EXPECT_EQ(Status(), kRankingPageLocating);
  EXPECT_TRUE(cache.aroundBoards.empty());
}

TEST_F(RankingPages, ARowCopiesItsValuesAndABoundedName) {
  // The name keeps 38 bytes because the character would cross byte 39. The score keeps its low 32
  // bits: 0x1'0000'0123 becomes 0x123. value2 is divided by 100: 159983 becomes 1599.83.
  RankingPageRow r;
  r.globalRank = 1;
  const std::string longName = std::string(38, 'n') + kWide + "zz";  // the character crosses byte 39
  std::memcpy(r.name, longName.data(), longName.size());
  r.value1 = 7;
  r.score = 0x1'0000'0123ull;
  r.value2 = 159983;
  cache.rows = {r, RankingPageRow{}};
  cache.rows[1].globalRank = 0;
  RankingDisplayRow out;
  ASSERT_EQ(GetRankingRow(0, out), 1);
  EXPECT_EQ(Field(out.name), Padded(std::string(38, 'n')));
  EXPECT_EQ(out.value1, 7);
  EXPECT_EQ(out.value1Again, 7);
  EXPECT_EQ(out.score, 0x123u);
  EXPECT_EQ(out.scoreAgain, 0x123u);
  EXPECT_FLOAT_EQ(out.value2F, 1599.83f);
  EXPECT_EQ(out.detail, 0);
  // A global rank of 0 marks no row, and position 2 is past the cache's two rows, so both return
  // 0.
  EXPECT_EQ(GetRankingRow(1, out), 0) << "global rank 0: no row";
  EXPECT_EQ(GetRankingRow(2, out), 0);

  // A name filling all 64 bytes of the cache's field, unterminated.
  std::memset(cache.rows[0].name, 'q', sizeof cache.rows[0].name);
  // 64 unterminated bytes still yield at most 39 bytes of name.
  ASSERT_EQ(GetRankingRow(0, out), 1);
  EXPECT_EQ(Field(out.name), Padded(std::string(39, 'q')));
}

TEST(RankingService, TheDefaultCacheHasNothingAndIssuesNothing) {
  // With no service set, a request and an update leave NoRows, no entries, no own index and no
  // rows.
  SetRankingService(nullptr);
  GetRankingPageState() = RankingPageState{};
  RequestRankingPage(0, false, true);
  UpdateRankingPage();
  EXPECT_EQ(GetRankingPageState().status, kRankingPageNoRows);
  EXPECT_EQ(GetRankingEntryCount(), 0);
  EXPECT_EQ(GetOwnRankingIndex(), -1);
  RankingDisplayRow out;
  EXPECT_EQ(GetRankingRow(0, out), 0);
}

}  // namespace
}  // namespace menu_snapshots_test
