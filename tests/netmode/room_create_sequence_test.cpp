// Player-room creation and the host's room wait: the create request over the creation screen's
// choices (room flags, version, limits, the search range, the name kept to 19 bytes and a zero),
// a room made on a simulated world that a guest then finds under its name, the pending-flag and
// creation failures with their messages, and the room wait telling the host about a member only
// once a training battle runs.
#include <gtest/gtest.h>

#include <cstring>

#include "netmode/lobby_world.h"
#include "netmode/menu_snapshots.h"
#include "netmode/net_seq_player_room_create.h"
#include "netmode/player_room_settings.h"
#include "netmode/steam_network_manager.h"
#include "online/net_ctrl.h"
#include "online/network_server.h"

namespace room_create_test {
namespace {

using lobby_world::LobbyWorld;
using Create = CSteamNetSeqPlayerRoomCreate;
using Wait = CSteamNetSeqPlayerRoomWait;

TEST(PlayerRoomRequest, FlagsOverRotationSkillAndCard) {
  const struct {
    int32_t rotation, skill;
    bool card;
    uint16_t flags;
  } rows[] = {
      {0, 0, false, 0x2 | 0x2000},
      {0, 0, true, 0x2 | 0x4000 | 0x2000},
      {1, 0, false, 0x2 | 0x1000},
      {1, 1, true, 0x2 | 0x4000 | 0x1000 | 0x100},
      {2, 0, false, 0x2 | 0x3000},  // RANDOM
      {2, 2, true, 0x2 | 0x4000 | 0x3000 | 0x200},
      {5, 1, false, 0x2 | 0x3000 | 0x100},  // any other rotation counts as random
      {5, 2, true, 0x2 | 0x4000 | 0x3000 | 0x200},
      {0, 1, false, 0x2 | 0x2000 | 0x100},
      {0, 2, false, 0x2 | 0x2000 | 0x200},
      {1, 2, false, 0x2 | 0x1000 | 0x200},
      {2, 1, true, 0x2 | 0x4000 | 0x3000 | 0x100},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << "rotation " << r.rotation << " skill " << r.skill << " card "
                                    << r.card);
    EXPECT_EQ(PlayerRoomFlags(r.rotation, r.skill, r.card), r.flags);
    GAME_CNetworkServer server;
    const PlayerRoomSettings settings{3, 1, 2, 4, r.rotation, r.skill, 2};
    char name[20] = "VT ROOM 1";
    FillPlayerRoomRequest(server, settings, name, 0x1100001234ull, 0x504A, r.card);
    const GAME_RoomParams& p = server.roomParams;
    EXPECT_EQ(p.roomFlags, r.flags);
    EXPECT_EQ(p.playerId, 0x1100001234ull);
    EXPECT_STREQ(p.name, "VT ROOM 1");
    EXPECT_EQ(p.gameVersion, 256);
    EXPECT_EQ(p.ignored, 0);
    EXPECT_EQ(p.maxMembers, 3);
    EXPECT_EQ(p.privateSlots, 1);
    EXPECT_EQ(p.rounds, 2);
    EXPECT_EQ(p.roundTime, 4);
    EXPECT_EQ(p.playerArea, 0x504A);
    EXPECT_EQ(p.searchAreaFilter, 0);
    EXPECT_EQ(p.rttFilter, 2);
    EXPECT_EQ(p.playerPsr, 0);
    EXPECT_EQ(p.searchPsrMin, 0);
    EXPECT_EQ(p.searchPsrMax, 10'000'000);
    EXPECT_EQ(p.spectatorLimit, 0);
    EXPECT_EQ(p.incompleteFilter, 0);
  }
}

// The name buffer is 20 bytes, but the request carries at most 19 and a zero, never half a
// double-byte character, and never bytes past a zero.
TEST(PlayerRoomRequest, NameKeptTo19BytesAndATerminator) {
  const struct {
    const char* label;
    char name[20];
    const char* sent;
  } rows[] = {
      {"sixteen typed", "ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOP"},
      {"twenty bytes, no zero",
       {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P', 'Q', 'R', 'S', 'T'},
       "ABCDEFGHIJKLMNOPQRS"},
      {"a double-byte character across byte 19",
       {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I',    'J',
        'K', 'L', 'M', 'N', 'O', 'P', 'Q', 'R', '\x82', '\xA0'},
       "ABCDEFGHIJKLMNOPQR"},
      {"bytes after the zero", {'R', 'O', 'O', 'M', '\0', 'X', 'X', 'X'}, "ROOM"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    GAME_CNetworkServer server;
    std::memset(server.roomParams.name, 'Z', sizeof server.roomParams.name);
    FillPlayerRoomRequest(server, PlayerRoomSettings{2, 0, 1, 2, 0, 0, 0}, r.name, 1, 0, false);
    EXPECT_STREQ(server.roomParams.name, r.sent);
    for (size_t b = std::strlen(r.sent); b < sizeof server.roomParams.name; ++b)
      EXPECT_EQ(server.roomParams.name[b], '\0') << b;
  }
}

class RoomCreateWorld : public LobbyWorld {
 protected:
  void SetUp() override {
    LobbyWorld::SetUp();
    saved = g_PlayerRoomSettings;
    std::memcpy(savedName, g_PlayerRoomName, sizeof savedName);
    g_PlayerRoomSettings = {3, 1, 1, 2, 0, 1, 2};
    std::memset(g_PlayerRoomName, 0, sizeof g_PlayerRoomName);
    std::strcpy(g_PlayerRoomName, "VT ROOM 1");
  }
  void TearDown() override {
    g_PlayerRoomSettings = saved;
    std::memcpy(g_PlayerRoomName, savedName, sizeof savedName);
    LobbyWorld::TearDown();
  }
  void StartCreate(int i) {
    Enter(i);
    create.Reset();
    create.Start(nullptr);
    members[static_cast<size_t>(i)]->step = [this] { create.Update(); };
  }

  Create create;
  PlayerRoomSettings saved;
  char savedName[20] = {};
};

TEST_F(RoomCreateWorld, CreatesTheRoomThatAGuestFindsByItsName) {
  Build({"Host", "Guest"});
  StartCreate(0);
  EXPECT_EQ(members[0]->manager->messageId, 7);
  ASSERT_TRUE(RunUntil([&] { return create.state == Create::kDone; }, 300));
  EXPECT_EQ(create.Outcome(), Create::kCreated);
  EXPECT_TRUE(online_rooms::Hosting(*peers, 0));
  EXPECT_EQ(Shown(0), std::vector<int>{7});
  EXPECT_EQ(members[0]->manager->messageId, 0) << "the wait window was closed";
  Enter(0);
  EXPECT_EQ(Server(0).roomParams.roomFlags, 0x2 | 0x2000 | 0x100);

  Enter(1);
  ASSERT_EQ(online_rooms::OrderSearch(*peers, 1, {.rounds = 1}), 0);
  ASSERT_TRUE(online_rooms::SearchDone(*peers, 1));
  Enter(1);
  ASSERT_GE(Server(1).validResults, 1);
  GAME_SearchResultNode* room = Server(1).GetSearchResult(0);
  ASSERT_NE(room, nullptr);
  EXPECT_STREQ(room->GetName(), "VT ROOM 1");
  EXPECT_EQ(room->GetMemberMax(), 3);
  EXPECT_EQ(room->GetPrivateMax(), 1);
  EXPECT_EQ(room->GetRttFilter(), 2);
}

// The failures each end on their message, closed by the player, with outcome 2. The signals are
// raised by hand in the member's context (its control update runs in no frame here).
TEST_F(RoomCreateWorld, FailuresShowTheirMessageAndGiveUp) {
  Build({"Host"});
  const struct {
    const char* label;
    int32_t at;  // the state where the failure comes
    uint32_t word0, word1, errorCode;
    int message;
  } rows[] = {
      {"pending flag failed with error 8", Create::kWaitName, 0, kNetSig1PendingFlagFailed, 8, 19},
      {"pending flag failed otherwise", Create::kWaitName, 0, kNetSig1PendingFlagFailed, 3, 18},
      {"creation failed", Create::kWaitCreate, kNetSig0CreateFailed, 0, 8, 18},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    SteamNetworkManager& m = Enter(0);
    create.Reset();
    create.Start(nullptr);
    NetCtrlSignal& signal = *GetNetCtrlSignal();
    for (int f = 0; f < 4 && create.state != r.at; ++f) {
      signal.signal[1] = create.state == Create::kWaitName ? uint32_t{kNetSig1PendingFlagDone} : 0u;
      create.Update();
    }
    ASSERT_EQ(create.state, r.at);
    signal.signal[0] = r.word0;
    signal.signal[1] = r.word1;
    Server(0).errorCode = r.errorCode;
    create.Update();
    EXPECT_EQ(create.state, Create::kFailed);
    EXPECT_EQ(m.messageId, r.message);
    signal.signal[0] = signal.signal[1] = 0;
    create.Update();
    EXPECT_EQ(create.state, Create::kFailed) << "waits for the player";
    Answer(0);
    create.Update();
    create.Update();
    EXPECT_EQ(create.state, Create::kDone);
    EXPECT_EQ(create.Outcome(), Create::kGaveUp);
    GetNetCtrl()->session.phase = kNetPhaseNone;
  }
}

// The room wait over hand-raised signals: a member-state poll is remembered and told only once a
// training battle runs with no character select pending; a lost session ends the wait in the
// frame it is seen, also after the notice.
TEST_F(RoomCreateWorld, RoomWaitTellsOfAJoinOnlyInATrainingBattle) {
  Build({"Host"});
  SteamNetworkManager& m = Enter(0);
  NetCtrl& ctrl = *GetNetCtrl();
  NetCtrlSignal& signal = *GetNetCtrlSignal();
  ctrl.session.phase = kNetPhaseConnected;
  m.StartStandbyRoomWait();
  Wait& wait = m.roomWait;
  ASSERT_EQ(wait.state, Wait::kWatching);
  const struct {
    const char* label;
    uint32_t word0, word1;
    int32_t runGate, pause, phase;
    int32_t state, joined, message;
  } rows[] = {
      {"nothing yet", 0, 0, 0, 0, kNetPhaseConnected, Wait::kWatching, 0, 0},
      {"a member joins in the training menu", kNetSig0MemberStateDone, 0, 0, 0, kNetPhaseConnected,
       Wait::kWatching, 1, 0},
      {"still in the menu", 0, 0, 0, 0, kNetPhaseConnected, Wait::kWatching, 1, 0},
      {"battle running but character select asked", 0, 0, 1, 1, kNetPhaseConnected, Wait::kWatching, 1, 0},
      {"battle running", 0, 0, 1, 0, kNetPhaseConnected, Wait::kFinished, 1, 53},
      {"session lost after the notice", 0, 0, 1, 0, kNetPhaseNone, Wait::kSessionLost, 1, 53},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    signal.signal[0] = r.word0;
    signal.signal[1] = r.word1;
    m.standbyContext[SteamNetworkManager::kStandbyRunGate] = r.runGate;
    m.standbyContext[SteamNetworkManager::kStandbyPauseRequest] = r.pause;
    ctrl.session.phase = static_cast<uint8_t>(r.phase);
    wait.Update();
    EXPECT_EQ(wait.state, r.state);
    EXPECT_EQ(wait.memberJoined, r.joined);
    EXPECT_EQ(m.messageId, r.message);
  }
  m.UpdateSequences();
  EXPECT_EQ(wait.state, Wait::kFinished) << "the manager moves a lost wait on";
}

TEST_F(RoomCreateWorld, RoomWaitStopsOnAKickOrASilentHost) {
  Build({"Host"});
  SteamNetworkManager& m = Enter(0);
  const struct {
    const char* label;
    uint32_t word0, word1;
  } rows[] = {
      {"kicked", 0, NETCTRL_SGNL_RECEIVE_KICKED},
      {"host silent", kNetSig0HostSilentLeft, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    GetNetCtrl()->session.phase = kNetPhaseConnected;
    m.StartStandbyRoomWait();
    GetNetCtrlSignal()->signal[0] = r.word0;
    GetNetCtrlSignal()->signal[1] = r.word1;
    m.roomWait.Update();
    EXPECT_EQ(m.roomWait.state, Wait::kSessionLost);
    EXPECT_EQ(m.messageId, 0) << "nothing is told in the wait";
  }
}

// On the world: the host makes its room, trains, and a guest joins; the member-state poll of the
// host's control update is what the wait remembers, and 53 comes with the next training battle.
TEST_F(RoomCreateWorld, AGuestJoiningWhileTheHostTrainsIsToldAfterTheBattleStarts) {
  Build({"Host", "Guest"});
  StartCreate(0);
  ASSERT_TRUE(RunUntil([&] { return create.state == Create::kDone; }, 300));
  ASSERT_EQ(create.Outcome(), Create::kCreated);
  SteamNetworkManager& host = Enter(0);
  members[0]->step = nullptr;
  host.StartStandbyRoomWait();
  members[0]->step = [&host] { host.UpdateSequences(); };
  Enter(1);
  ASSERT_EQ(online_rooms::OrderSearch(*peers, 1, {.rounds = 1}), 0);
  ASSERT_TRUE(RunUntil([&] { return Server(1).SearchState() == 0; }, 120));
  Enter(1);
  ASSERT_GE(Server(1).validResults, 1);
  ASSERT_EQ(online_rooms::OrderJoin(*peers, 1), 0);
  ASSERT_TRUE(RunUntil([&] { return host.roomWait.memberJoined == 1; }, 300))
      << "guest join state " << int(Server(1).JoinState());
  for (int f = 0; f < 30; ++f) Frame();
  EXPECT_EQ(host.roomWait.state, Wait::kWatching);
  EXPECT_EQ(host.messageId, 0);
  Enter(0);
  host.StandbyBattleStarted();
  ASSERT_TRUE(RunUntil([&] { return host.roomWait.state == Wait::kFinished; }, 5));
  EXPECT_EQ(host.messageId, 53);
  EXPECT_EQ(Shown(0).back(), 53);
}

}  // namespace
}  // namespace room_create_test
