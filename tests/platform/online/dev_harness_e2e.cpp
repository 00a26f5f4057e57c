// The development harness as a headless smoke driver: two game processes on one vantorel-lobbyd
// child of 127.0.0.1, one started with `--dev-harness NetworkDev:create`, the other with
// `NetworkDev:search`. The second finds the first's test room and joins it, both ready up in the
// room test and walk the battle test to the start barrier's "GO", and both exit 0 with the state
// names in their reports. The reduced network menu runs from Init to its root screen and ends the
// run when the root is left. An entry the harness does not have is refused before the game starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "game_processes.h"
#include "support/test_util.h"

namespace dev_harness_e2e {

using namespace vt::online::game_processes;

// Until the battle test's go, then a second more and out; a go that never comes runs the wait out
// (exit 3).
const std::string kUntilGo = "wait log 3000 GO <BATTLE_STEP_BATTLE>\nframes 60\nquit\n";

// Both at once, and a searcher that starts well before the room exists: its automatic run keeps
// searching (at the service's search rate, which a run of unpaced frames would otherwise exceed)
// until the room is listed.
TEST(DevHarnessE2e, CreateAndSearchReachTheBattleTestsGo) {
  struct Row {
    const char* name;
    int emptySearches;  // the host starts once the guest's searches found no room this often
    // A late host needs the guest to wait longer than unpaced frames run in that time.
    std::string guestScript;
  } rows[] = {{"together", 0, kUntilGo},
              {"host late", 2, "wait log 30000 GO <BATTLE_STEP_BATTLE>\nframes 60\nquit\n"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LobbyService service;
    ASSERT_FALSE(service.address().empty()) << service.readyLine();
    auto guest = StartPlayer("Bob", service.address(), row.guestScript,
                             {"--unpaced", "--dev-harness", "NetworkDev:search"}, kRecorded);
    ASSERT_TRUE(WaitFor(
        [&] {
          return LinesWith(vt::test::ReadFile("Bob.jsonl"), "ROOM_SEARCH_STATE_ROOM_ZERO").size() >=
                 static_cast<size_t>(row.emptySearches);
        },
        std::chrono::seconds(300)))
        << vt::test::ReadFile("Bob.jsonl");
    auto host = StartPlayer("Ann", service.address(), kUntilGo,
                            {"--unpaced", "--dev-harness", "NetworkDev:create"}, kRecorded);
    EXPECT_EQ(guest->wait(300), 0) << vt::test::ReadFile("Bob.trace");
    EXPECT_EQ(host->wait(300), 0) << vt::test::ReadFile("Ann.trace");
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
}

TEST(DevHarnessE2e, TheReducedNetworkMenuReachesItsRootAndEndsOnExit) {
  LobbyService service;
  ASSERT_FALSE(service.address().empty()) << service.readyLine();
  // A first-time player's card, then the root screen, left with a cancel: the harness ends the run.
  auto game =
      StartPlayer("Cal", service.address(),
                  kMakeFirstCard + "wait log 1200 NetworkMenuDev: state 1\nframes 120\npress pad1:b2 3\n",
                  {"--unpaced", "--dev-harness", "NetworkMenuDev"}, kRecorded);
  EXPECT_EQ(game->wait(60), 0) << vt::test::ReadFile("Cal.trace");
  const std::string report = vt::test::ReadFile("Cal.jsonl");
  const std::vector<std::string> states = Values(report, "dev_harness", "menu_state");
  EXPECT_EQ(states, (std::vector<std::string>{"0", "1", "8"})) << report;
  EXPECT_EQ(Values(report, "exit", "code"), std::vector<std::string>{"0"});
}

// The entries that need no service, each ended by its own rule: the settings entries and Exit at
// once, the font and achievement tests on decide (the font drawn from the sample folder's
// ".\\font.fnt" meanwhile); the leaderboard test, which never ends, by the script's quit, as the
// online test that never reached its battle test, which makes the exit code 3.
TEST(DevHarnessE2e, TheOtherEntriesRunAndEnd) {
  MakeGameFolder("game");
  struct Row {
    const char* entry;
    const char* script;
    const char* finished;  // the report's line when the entry ended the run itself; "" none
    int exitCode;
  } rows[] = {
      {"KeyboardSettingDev", "frames 600\n", "dev-harness: KeyboardSettingDev finished", 0},
      {"ControllerSettingDev", "frames 600\n", "dev-harness: ControllerSettingDev finished", 0},
      {"Exit", "frames 600\n", "dev-harness: Exit finished", 0},
      {"DrawFontDev", "frames 30\npress pad1:b1 3\nframes 600\n", "dev-harness: DrawFontDev finished", 0},
      {"AchievementDev", "frames 30\npress pad1:down 3\nframes 10\npress pad1:b1 3\nframes 600\n",
       "dev-harness: AchievementDev finished", 0},
      {"LeaderBoardDev", "frames 90\nquit\n", "", 0},
      // Without a service the online test never gets past its start: it did not reach the battle test.
      {"NetworkDev:search", "frames 90\nquit\n", "", 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.entry);
    vt::test::WriteFile("run.script", row.script);
    Game game({"--data", "game", "--unpaced", "--dev-harness", row.entry, "--input-script", "run.script",
               "--report", "run.jsonl"},
              kRecorded);
    EXPECT_EQ(game.wait(60), row.exitCode);
    const std::string report = vt::test::ReadFile("run.jsonl");
    EXPECT_EQ(Values(report, "exit", "code"), std::vector<std::string>{std::to_string(row.exitCode)})
        << report;
    if (*row.finished != '\0') {
      EXPECT_EQ(LinesWith(report, row.finished).size(), 1u) << report;
    }
    EXPECT_TRUE(LinesWith(report, "cannot be used").empty()) << report;
    EXPECT_TRUE(LinesWith(report, "\"event\":\"script\"").empty()) << report;  // no wait ran out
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
