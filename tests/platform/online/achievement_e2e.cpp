// The headless game logged on to a lobby service process with a fresh profile earns an
// achievement: it plays the arcade road to the tester's ending unpaced, the ending's finish
// unlocks the first achievement (arcade mode, the menu player's side), and the service's store
// lists it unlocked for that user, as the game's report says it was.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "game_processes.h"
#include "support/test_util.h"

namespace vt::online {
namespace {

using namespace game_processes;

// The arcade road's script up to the ending (the last fight's knock-out leads there), then the
// waits for the unlock and for the store that carries it, and the quit. The store is the
// service's answer, which comes in wall time while the unpaced game runs some 6,000 frames a
// second (a store that times out after 30 s goes again): its wait's limit is far above that. A
// store that never comes ends the run at that limit or at the last resort of the test's wait for
// the game's exit, whichever comes first.
std::string ScriptToTheEnding() {
  std::ifstream in(std::string(VT_SOURCE_DIR) + "/tests/app/scripts/arcade_story.txt");
  std::string script, line;
  // The line after the ending: the winner demo's game over.
  while (std::getline(in, line) && line != "wait scene 6000 5") script += line + "\n";
  EXPECT_EQ(line, "wait scene 6000 5") << "the arcade road's script changed";
  return script +
         "wait log 6000 achievement: ACHIEVE_ID_01 unlocked\n"
         "wait log 3000000 achievement: statistics stored\n"
         "quit\n";
}

TEST(OnlineAchievements, AnArcadeEndingIsUnlockedInTheServicesStore) {
  LobbyService service;
  ASSERT_FALSE(service.address().empty()) << service.readyLine();
  auto game =
      StartPlayer("Ace", service.address(), ScriptToTheEnding(), {"--unpaced"}, {"VT_DEVICE=recording"});
  ASSERT_EQ(game->wait(600), 0) << test::ReadFile("Ace.jsonl");

  const std::string report = test::ReadFile("Ace.jsonl");
  EXPECT_EQ(LinesWith(report, "online_logged_on").size(), 1u);
  EXPECT_EQ(LinesWith(report, "achievement: ACHIEVE_ID_01 unlocked").size(), 1u) << report;
  // The ending came on the sample's default difficulty: the hardest one's achievement stays locked.
  EXPECT_TRUE(LinesWith(report, "achievement: ACHIEVE_ID_02").empty());

  const uint64_t user = service.userId("Ace");
  ASSERT_NE(user, 0u) << service.admin("user list");
  const std::vector<std::string> shown =
      LinesWith(service.admin("user show " + std::to_string(user)), "achievements:");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "achievements: ACHIEVE_ID_01");
}

}  // namespace
}  // namespace vt::online
