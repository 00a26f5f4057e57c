// The development harness as a headless smoke driver: two game processes on one vantorel-lobbyd
// child of 127.0.0.1, one started with `--dev-harness NetworkDev:create`, the other with
// `NetworkDev:search`. The second finds the first's test room and joins it, both ready up in the
// room test and walk the battle test to the start barrier's "GO", and both exit 0 with the state
// names in their reports. An entry the harness does not have is refused before the game starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "game_processes.h"
#include "support/test_util.h"

namespace dev_harness_e2e {

using namespace vt::online::game_processes;

// Until the battle test's go, then a second more and out; a go that never comes runs the wait out
// (exit 3).
const std::string kUntilGo = "wait log 3000 GO <BATTLE_STEP_BATTLE>\nframes 60\nquit\n";

TEST(DevHarnessE2e, CreateAndSearchReachTheBattleTestsGo) {
  LobbyService service;
  ASSERT_FALSE(service.address().empty()) << service.readyLine();
  auto host = StartPlayer("Ann", service.address(), kUntilGo,
                          {"--unpaced", "--dev-harness", "NetworkDev:create"}, kRecorded);
  auto guest = StartPlayer("Bob", service.address(), kUntilGo,
                           {"--unpaced", "--dev-harness", "NetworkDev:search"}, kRecorded);
  EXPECT_EQ(guest->wait(60), 0) << vt::test::ReadFile("Bob.trace");
  EXPECT_EQ(host->wait(60), 0) << vt::test::ReadFile("Ann.trace");
  const std::string ann = vt::test::ReadFile("Ann.jsonl");
  const std::string bob = vt::test::ReadFile("Bob.jsonl");
  const std::vector<std::string> annStates = Values(ann, "dev_harness", "state");
  const std::vector<std::string> bobStates = Values(bob, "dev_harness", "state");
  ASSERT_FALSE(annStates.empty()) << ann;
  ASSERT_FALSE(bobStates.empty()) << bob;
  EXPECT_EQ(annStates.front(), "Create Session [ROOM_CREATE_STATE_INIT]");
  EXPECT_EQ(bobStates.front(), "Search Session [ROOM_SEARCH_STATE_INIT]");
  for (const auto* states : {&annStates, &bobStates}) {
    EXPECT_EQ(states->back(), "Battle [BATTLE_STATE_BATTLE]");
    EXPECT_NE(std::find(states->begin(), states->end(), "Player Room [PLAYER_ROOM_STATE_UPDATE]"),
              states->end());
  }
  // The go is printed once each, after the barrier's waits, and the run ended cleanly.
  for (const std::string* report : {&ann, &bob}) {
    EXPECT_EQ(LinesWith(*report, "GO <BATTLE_STEP_BATTLE>").size(), 1u);
    EXPECT_FALSE(LinesWith(*report, "<BATTLE_STEP_SYNC>").empty());
    EXPECT_TRUE(LinesWith(*report, "[ErrorCheck]").empty());
    EXPECT_EQ(Values(*report, "exit", "code"), std::vector<std::string>{"0"});
  }
}

TEST(DevHarnessE2e, AnEntryTheHarnessDoesNotHaveIsRefused) {
  MakeGameFolder("game");
  struct Row {
    const char* entry;
    const char* says;
  } rows[] = {{"LeaderBoard", "no entry named LeaderBoard (entries: LeaderBoardDev,"},
              {"NetworkDev:join", "NetworkDev takes :create or :search, not :join"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.entry);
    vt::test::SpawnedProcess refused(std::string(VT_BINARY_DIR) + "/vantorel",
                                     {"--data", "game", "--dev-harness", row.entry},
                                     {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"}, "refused.txt");
    EXPECT_EQ(refused.wait(30), 2);
    const std::string text = vt::test::ReadFile("refused.txt");
    EXPECT_NE(text.find(row.says), std::string::npos) << text;
  }
  // Refused before the game started: nothing was written into its folder.
  EXPECT_FALSE(std::filesystem::exists("game/System"));
}

}  // namespace dev_harness_e2e
