// The development harness's online test on a simulated world: one member creates the test room,
// another searches and joins it, and both walk through the room test and the battle test to the
// battle's go, showing their state names and printing their progress in order. Also the test
// room's request, and the harness option's names.
#include "netmode/dev_harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/lib_debug.h"
#include "netmode/dev_session_orders.h"
#include "online/net_ctrl.h"
#include "online/network_server.h"
#include "online/peers.h"
#include "online/rooms.h"
#include "platform/clock.h"
#include "platform/online/world.h"
#include "scene/scene_fixture.h"

namespace dev_harness_test {

using online_peers::Peers;

// What one member showed and printed, consecutive repeats kept once.
struct Trace {
  std::vector<std::string> states;
  std::vector<std::string> prints;
};
Trace* g_printing = nullptr;

void Keep(std::vector<std::string>& lines, std::string line) {
  if (!line.empty() && line.back() == '\n') line.pop_back();
  if (!line.empty() && (lines.empty() || lines.back() != line)) lines.push_back(std::move(line));
}

void ObservePrint(const char* text) {
  if (g_printing != nullptr) Keep(g_printing->prints, text);
}

// `expected` appear in `lines` in this order (other lines may come between).
::testing::AssertionResult InOrder(const std::vector<std::string>& lines,
                                   const std::vector<std::string>& expected) {
  size_t at = 0;
  for (const std::string& e : expected) {
    while (at < lines.size() && lines[at] != e) ++at;
    if (at == lines.size()) {
      std::string all;
      for (const std::string& l : lines) all += "\n  " + l;
      return ::testing::AssertionFailure() << "missing in order: " << e << "\nlines:" << all;
    }
    ++at;
  }
  return ::testing::AssertionSuccess();
}

class DevHarnessTest : public scene_test::SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    world = std::make_unique<vt::online::test::SimBackend>(vt::online::sim::WorldOptions{.seed = 11});
    // The game's clock is the world's, which a frame moves on by a frame's time.
    vt::platform::SetClock(&world->sim().clock());
    peers = std::make_unique<Peers>(*world);
    peers->add({.name = "Host", .country = "JP"});
    peers->add({.name = "Guest", .country = "JP"});
    ASSERT_TRUE(online_rooms::FetchUserInfo(*peers));
    vt::SetDebugObserver(ObservePrint);
  }
  void TearDown() override {
    vt::SetDebugObserver(nullptr);
    g_printing = nullptr;
    peers.reset();
    vt::platform::SetClock(nullptr);
    world.reset();
    SceneTest::TearDown();
  }
  // One frame of the world with the members' tests stepped (`stepGuest` false leaves member 1
  // out), each state shown at the end of its frame kept.
  void Frame(bool stepGuest) {
    peers->frame([&](int i) {
      if (i == 1 && !stepGuest) return;
      g_printing = &trace[i];
      test[i].Frame(input[i]);
      input[i] = {};
      g_printing = nullptr;
      Keep(trace[i].states, test[i].StateName());
    });
  }
  bool RunUntil(const std::function<bool()>& done, int frames, bool stepGuest = true) {
    for (int f = 0; f < frames && !done(); ++f) Frame(stepGuest);
    return done();
  }
  bool Shows(int i, const char* state) { return test[i].StateName() == state; }

  std::unique_ptr<vt::online::test::SimBackend> world;
  std::unique_ptr<Peers> peers;
  NetworkDevTest test[2];
  Trace trace[2];
  DevInput input[2];  // the next frame's, then released
};

TEST_F(DevHarnessTest, CreateAndSearchTestsMeetInTheTestRoomAndReachTheBattleGo) {
  for (int i = 0; i < 2; ++i) {
    test[i].Start(i + 1);
    Keep(trace[i].states, test[i].StateName());
  }
  // The search starts once the room exists, so that it finds the room at its first try.
  ASSERT_TRUE(RunUntil([&] { return Shows(0, "Player Room [PLAYER_ROOM_STATE_UPDATE]"); }, 300, false))
      << test[0].StateName();
  ASSERT_TRUE(RunUntil(
      [&] { return Shows(0, "Battle [BATTLE_STATE_BATTLE]") && Shows(1, "Battle [BATTLE_STATE_BATTLE]"); },
      3000))
      << test[0].StateName() << " / " << test[1].StateName() << InOrder(trace[1].prints, {"?"}).message()
      << InOrder(trace[0].prints, {"?"}).message();
  EXPECT_TRUE(test[0].reachedBattleTest());
  EXPECT_TRUE(test[1].reachedBattleTest());

  const std::vector<std::string> roomAndBattle = {
      "Player Room [PLAYER_ROOM_STATE_INIT]", "Player Room [PLAYER_ROOM_STATE_UPDATE]",
      "Battle [BATTLE_STATE_INIT]",           "Battle [BATTLE_STATE_CHARA_SELECT]",
      "Battle [BATTLE_STATE_BG_SELECT]",      "Battle [BATTLE_STATE_LOADING]",
      "Battle [BATTLE_STATE_BATTLE]"};
  std::vector<std::string> host = {"Create Session [ROOM_CREATE_STATE_INIT]",
                                   "Create Session [ROOM_CREATE_STATE_WAIT]",
                                   "Create Session [ROOM_CREATE_STATE_SUCCESS]"};
  host.insert(host.end(), roomAndBattle.begin(), roomAndBattle.end());
  std::vector<std::string> guest = {"Search Session [ROOM_SEARCH_STATE_INIT]",
                                    "Search Session [ROOM_SEARCH_STATE_WAIT]",
                                    "Search Session [ROOM_SEARCH_STATE_ROOM_SELECT]",
                                    "Search Session [ROOM_SEARCH_STATE_ROOM_CONNECT_REQUEST]",
                                    "Search Session [ROOM_SEARCH_STATE_ROOM_CONNECT_WAIT]",
                                    "Search Session [ROOM_SEARCH_STATE_SUCCESS]"};
  guest.insert(guest.end(), roomAndBattle.begin(), roomAndBattle.end());
  // Every state shown, each for at least a frame, and no other.
  EXPECT_EQ(trace[0].states, host);
  EXPECT_EQ(trace[1].states, guest);

  EXPECT_TRUE(InOrder(trace[0].prints, {"CreateSessionInit Success", "CreateSessionWait",
                                        "CreateSessionWait Success", "-[PlayerRoomUpdate] Go to CHAR_SELECT",
                                        "<BATTLE_STEP_SYNC>", "GO <BATTLE_STEP_BATTLE>"}));
  EXPECT_TRUE(InOrder(trace[1].prints, {"SearchSessionInit Success", "SearchSessionWait",
                                        "SearchSessionWait Success", "SearchSessionConnectRequest Success",
                                        "SearchSessionConnectWait", "-[PlayerRoomUpdate] Go to CHAR_SELECT",
                                        "<BATTLE_STEP_SYNC>", "GO <BATTLE_STEP_BATTLE>"}));
  for (const Trace& t : trace)
    for (const std::string& line : t.prints) {
      EXPECT_EQ(line.find("Failed"), std::string::npos) << line;
      EXPECT_EQ(line.find("[ErrorCheck]"), std::string::npos) << line;
    }
  // Both stand at the start barrier's far side: the battle step, one room of two.
  for (int i = 0; i < 2; ++i) {
    peers->enter(i);
    EXPECT_EQ(GetNetCtrl()->session.local->status.step, kNetStepBattle) << i;
    EXPECT_EQ(GetNetCtrl()->session.word.memberCount, 2) << i;
  }
}

// Started on its menu the test waits for the developer: the choice of test, the room to join, and
// each member's decide in the room, which goes through the event ring as its ready.
TEST_F(DevHarnessTest, FromItsMenuTheTestWaitsForEachDecision) {
  test[0].Start(0);
  test[1].Start(0);
  for (int f = 0; f < 30; ++f) Frame(true);
  EXPECT_EQ(test[0].stage, NetworkDevTest::kMenu);
  input[0].decide = true;  // "Create Session"
  input[1].dir = 8;        // up wraps to "Search Session"
  Frame(true);
  EXPECT_EQ(test[1].choice, 1);
  ASSERT_TRUE(RunUntil([&] { return Shows(0, "Player Room [PLAYER_ROOM_STATE_UPDATE]"); }, 300, false));
  input[1].decide = true;
  ASSERT_TRUE(RunUntil([&] { return Shows(1, "Search Session [ROOM_SEARCH_STATE_ROOM_SELECT]"); }, 300));
  // The room list waits with the first room chosen; down wraps around a list of one.
  input[1].dir = 2;
  for (int f = 0; f < 30; ++f) Frame(true);
  EXPECT_TRUE(Shows(1, "Search Session [ROOM_SEARCH_STATE_ROOM_SELECT]"));
  EXPECT_EQ(test[1].choice, 0);
  input[1].decide = true;
  ASSERT_TRUE(RunUntil([&] { return Shows(1, "Player Room [PLAYER_ROOM_STATE_UPDATE]"); }, 300));
  // Seated against each other, nobody is ready until they decide: one decide is not enough.
  input[0].decide = true;
  for (int f = 0; f < 120; ++f) Frame(true);
  EXPECT_TRUE(Shows(0, "Player Room [PLAYER_ROOM_STATE_UPDATE]"));
  EXPECT_TRUE(Shows(1, "Player Room [PLAYER_ROOM_STATE_UPDATE]"));
  input[1].decide = true;
  ASSERT_TRUE(RunUntil(
      [&] { return Shows(0, "Battle [BATTLE_STATE_BATTLE]") && Shows(1, "Battle [BATTLE_STATE_BATTLE]"); },
      600))
      << test[0].StateName() << " / " << test[1].StateName();
}

TEST_F(DevHarnessTest, ASearchThatFindsNothingShowsRoomZeroAndSearchesAgain) {
  test[1].Start(2);
  ASSERT_TRUE(RunUntil([&] { return Shows(1, "Search Session [ROOM_SEARCH_STATE_ROOM_ZERO]"); }, 300));
  // The automatic run orders the search again after its pause; without a room it finds none again.
  ASSERT_TRUE(RunUntil([&] { return Shows(1, "Search Session [ROOM_SEARCH_STATE_WAIT]"); },
                       NetworkDevTest::kRetryFrames + 5));
  EXPECT_FALSE(test[1].reachedBattleTest());
}

// The test room's create request, with and without a valid local card.
TEST(DevSessionOrders, TheTestRoomRequest) {
  struct Row {
    uint8_t cardState;
    uint16_t flags;
  } rows[] = {{kCardValid, 0x2 | 0x2000 | 0x4000}, {0, 0x2 | 0x2000}};
  for (const Row& row : rows) {
    NetCtrl ctrl;
    ctrl.cardInfo.userId = 0x1100000000000077ull;
    ctrl.cardInfo.country = 'J' | 'P' << 8;
    ctrl.cardInfo.card.state = row.cardState;
    GAME_CNetworkServer server;
    server.roomParams.spectatorLimit = 9;  // left over from an earlier request
    DevRoomRequest room;
    room.name = NetworkDevTest::kRoomName;
    room.rounds = NetworkDevTest::kTestRounds;
    room.roundTime = NetworkDevTest::kTestRoundTime;
    room.cardFlag = true;
    FillDevRoomRequest(server, ctrl, room);
    const GAME_RoomParams& p = server.roomParams;
    SCOPED_TRACE(row.cardState);
    EXPECT_EQ(p.roomFlags, row.flags);
    EXPECT_EQ(p.gameVersion, 256);
    EXPECT_EQ(p.maxMembers, 6);
    EXPECT_EQ(p.privateSlots, 0);
    EXPECT_EQ(p.spectatorLimit, 0);
    EXPECT_EQ(p.rounds, 2);
    EXPECT_EQ(p.roundTime, 2);  // the normal clock: a guest refuses a round-time byte above 4
    EXPECT_EQ(p.playerPsr, 0);
    EXPECT_EQ(p.searchPsrMin, 0);
    EXPECT_EQ(p.searchPsrMax, 10000000);
    EXPECT_EQ(p.playerId, ctrl.cardInfo.userId);
    EXPECT_EQ(p.playerArea, ctrl.cardInfo.country);
    EXPECT_STREQ(p.name, "DEVRM1");
  }
}

TEST(DevHarnessOption, NamesAndTests) {
  struct Row {
    const char* text;
    bool ok;
    int id;
    int networkTest;
  } rows[] = {
      {"NetworkDev:create", true, 6, 1}, {"NetworkDev:search", true, 6, 2},
      {"NetworkDev", true, 6, 0},        {"NetworkMenuDev", true, 7, 0},
      {"DrawFontDev", true, 2, 0},       {"Exit", true, 8, 0},
      {"NetworkDev:join", false, 0, 0},  {"DrawFontDev:create", false, 0, 0},
      {"networkdev", false, 0, 0},       {"", false, 0, 0},
  };
  for (const Row& row : rows) {
    DevHarnessChoice choice;
    std::string error;
    SCOPED_TRACE(row.text);
    EXPECT_EQ(ParseDevHarnessOption(row.text, &choice, &error), row.ok);
    EXPECT_EQ(choice.id, row.id);
    EXPECT_EQ(choice.networkTest, row.networkTest);
    EXPECT_EQ(error.empty(), row.ok) << error;
  }
}

}  // namespace dev_harness_test
