// The arcade road in the game binary, headless from boot under the frame clock and driven by
// scripts, each run in a fresh game folder: the tester's whole road through the opening story,
// the map, three fights with their talk, stage script and ending, the game over with typed
// initials, the ranking and boot reports the same twice and gives the same battle hashes on the
// GL device, and a fresh start reads the stored row back; the duelist wins its first fight,
// loses the second, continues, loses again and lets the count run out into the ranking and boot;
// a match of drawn rounds ends in the ranking and boot; player 2's START on the map opens the
// character select, and the game quits cleanly from there; the attract loop shows the ranking
// three times and goes back to boot.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/e2e_game.h"
#include "app/save_data.h"
#include "support/test_util.h"

namespace {

using namespace e2e_game;

// Battle lines as "round:battle frame:state hash".
std::vector<std::string> BattleHashes(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const std::string& l : Events(lines, "battle"))
    out.push_back(Field(l, "round") + ":" + Field(l, "battle_frame") + ":" + Field(l, "state"));
  return out;
}

// Frames of the first round that the battle spends before its clock starts (the talk runs
// there, with the fight held at frame 0).
int HeldFrames(const std::vector<std::string>& lines) {
  int held = 0;
  for (const std::string& l : Events(lines, "battle")) {
    if (Field(l, "round") != "0" || Field(l, "battle_frame") != "0") break;
    ++held;
  }
  return held;
}

// The play-data record of a game folder, read as the game reads it.
PlayData ReadPlayData(const fs::path& game) {
  PlayData data{};
  const std::string bytes = vt::test::ReadFile(game / "System" / "_QZPlayData.dat");
  EXPECT_EQ(bytes.size(), sizeof data);
  if (bytes.size() == sizeof data) std::memcpy(&data, bytes.data(), sizeof data);
  return data;
}

// The ranking rows whose initials are `name`.
std::vector<int> RowsNamed(const PlayData& data, const char* name) {
  std::vector<int> rows;
  for (int i = 0; i < kRankingRows; ++i)
    if (std::strncmp(data.ranking.rows[i].initials, name, 4) == 0) rows.push_back(i);
  return rows;
}

uint64_t RowKey(const PlayData& data, int row) {
  const RankingRow& r = data.ranking.rows[row];
  return (static_cast<uint64_t>(r.scoreHigh) << 32) | r.scoreLow;
}

class ArcadeStory : public ::testing::Test {
 protected:
  // The suite's run is made before each test moves to its own working folder: the names are
  // kept as full paths.
  static void SetUpTestSuite() {
    report_ = (fs::current_path() / "story1.jsonl").string();
    script_ = Script("arcade_story.txt");
    game_ = FreshGame("story1");
    code_ = RunGame(game_, script_, report_);
  }
  static int code_;
  static std::string report_, script_;
  static fs::path game_;
};
int ArcadeStory::code_ = -1;
std::string ArcadeStory::report_, ArcadeStory::script_;
fs::path ArcadeStory::game_;

TEST_F(ArcadeStory, TheWholeRoadFromTheOpeningToTheRankingAndBoot) {
  ASSERT_EQ(code_, 0) << vt::test::ReadFile(report_);
  const std::vector<std::string> lines = Lines(report_);
  // Title, main menu, select, opening, map, VS, the first fight's two rounds, winner demo, map,
  // VS, the second fight, its stage script, VS, the last fight, the ending (with its staff roll),
  // the winner demo's game over, the ranking and boot.
  const std::vector<int> road{2, 25, 20, 9, 10, 8, 1, 1, 5, 10, 8, 1, 1, 9, 8, 1, 1, 9, 5, 11, 3};
  EXPECT_EQ(ScenesEntered(lines), road) << vt::test::ReadFile(report_);
  // The pad wins every fight; the second fight's flag leads to the stage script (route 2), the
  // last one's to the ending (route 3).
  const std::vector<std::string> matches = Events(lines, "match");
  ASSERT_EQ(matches.size(), 3u);
  const char* routes[] = {"8", "2", "3"};
  for (size_t i = 0; i < matches.size(); ++i) {
    EXPECT_EQ(Field(matches[i], "winner"), "0") << matches[i];
    EXPECT_EQ(Field(matches[i], "route"), routes[i]) << matches[i];
  }
  // A fight without talk holds about 265 frames for its intro; the talk adds its own.
  EXPECT_GT(HeldFrames(lines), 300);
  // The ending runs its staff roll to the end: the strips scroll by, then 8 s of waiting and 7 s
  // of logo and white fade; an ending without its roll takes a few seconds.
  std::vector<std::pair<int, int>> entered;  // {scene, frame}
  for (const std::string& l : lines)
    if (Field(l, "event") == "scene" && Field(l, "enter") == "1")
      entered.emplace_back(std::stoi(Field(l, "id")), std::stoi(Field(l, "frame")));
  ASSERT_GE(entered.size(), 3u);
  const auto ending = entered.end() - 4;  // the ending, then the winner demo, ranking and boot
  ASSERT_EQ(ending->first, 9);
  EXPECT_GT((ending + 1)->second - ending->second, 20 * 60);
  // Every script the road reads is in the sample data.
  for (const std::string& l : Events(lines, "message"))
    EXPECT_EQ(Field(l, "text").find("not found"), std::string::npos) << l;
}

TEST_F(ArcadeStory, TheTypedInitialsAreStoredAndAFreshStartReadsThemBack) {
  ASSERT_EQ(code_, 0);
  const PlayData stored = ReadPlayData(game_);
  ASSERT_TRUE(IsPlayDataValid(stored));
  const std::vector<int> rows = RowsNamed(stored, "ACE");
  ASSERT_EQ(rows.size(), 1u);
  const int row = rows[0];
  EXPECT_EQ(stored.ranking.rows[row].character, 0) << "the tester's row";
  // In key order, the default row that was in its place one further down, row 9 dropped.
  ASSERT_LT(row, kRankingRows - 1);
  EXPECT_GT(RowKey(stored, row), RowKey(stored, row + 1));
  if (row > 0) {
    EXPECT_GE(RowKey(stored, row - 1), RowKey(stored, row));
  }
  EXPECT_EQ(RowKey(stored, kRankingRows - 1), 180000u);
  // A fresh process starts on the folder: its start-up check keeps the table as it is.
  ASSERT_EQ(RunGame(game_, Script("arcade_restart.txt"), "restart.jsonl"), 0)
      << vt::test::ReadFile("restart.jsonl");
  const PlayData again = ReadPlayData(game_);
  EXPECT_EQ(std::memcmp(&again.ranking, &stored.ranking, sizeof stored.ranking), 0);
}

TEST_F(ArcadeStory, TwoRunsReportTheSameAndTheGlDeviceGivesTheSameBattleHashes) {
  ASSERT_EQ(code_, 0);
  ASSERT_EQ(RunGame(FreshGame("story2"), script_, "story2.jsonl"), 0);
  EXPECT_TRUE(vt::test::ReadFile(report_) == vt::test::ReadFile("story2.jsonl"));
  // Rendering on llvmpipe is slow (the whole road would take minutes): the rendered road stops
  // 800 frames into the first fight (its talk and the first blows of the fight) and is compared
  // with the same frames of the headless one.
  std::string script = vt::test::ReadFile(script_);
  const size_t fight = script.find("wait scene 1200 1\n");
  ASSERT_NE(fight, std::string::npos);
  script.resize(fight + 18);
  script += "hold pad1:right\n";
  for (int i = 0; i < 100; ++i) script += "press pad1:b2 1\nframes 7\n";
  script += "quit\n";
  vt::test::WriteFile("story_gl.txt", script);
  ASSERT_EQ(RunGame(FreshGame("story_gl"), "story_gl.txt", "story_gl.jsonl", "", true), 0)
      << vt::test::ReadFile("story_gl.jsonl");
  std::vector<std::string> headless = BattleHashes(Lines(report_));
  std::vector<std::string> rendered = BattleHashes(Lines("story_gl.jsonl"));
  ASSERT_GT(rendered.size(), 600u);
  // The frame the cut road quits on lacks the press the whole road makes there.
  rendered.pop_back();
  ASSERT_GT(headless.size(), rendered.size());
  headless.resize(rendered.size());
  EXPECT_NE(rendered.back().substr(0, 4), "0:0:") << "the rendered frames reach the fight";
  EXPECT_TRUE(headless == rendered);
}

TEST(ArcadeLoss, TheDuelistGoesStraightToTheMapAndALostMatchEndsInTheRankingAndBoot) {
  ASSERT_EQ(RunGame(FreshGame("loss"), Script("arcade_loss.txt"), "loss.jsonl"), 0)
      << vt::test::ReadFile("loss.jsonl");
  const std::vector<std::string> lines = Lines("loss.jsonl");
  // The duelist's route has no opening: the select leads to the map. Three drawn rounds lose
  // the match; the winner demo's continue runs out into the game over and the ranking.
  const std::vector<int> road{2, 25, 20, 10, 8, 1, 1, 1, 5, 11, 3};
  EXPECT_EQ(ScenesEntered(lines), road) << vt::test::ReadFile("loss.jsonl");
  const std::vector<std::string> matches = Events(lines, "match");
  ASSERT_EQ(matches.size(), 1u);
  EXPECT_EQ(Field(matches[0], "winner"), "1");
}

TEST(ArcadeContinue, TheDuelistWinsLosesContinuesLosesAgainAndTheCountRunsOutIntoTheRanking) {
  const fs::path game = FreshGame("continue");
  ASSERT_EQ(RunGame(game, Script("arcade_continue.txt"), "continue.jsonl"), 0)
      << vt::test::ReadFile("continue.jsonl");
  const std::vector<std::string> lines = Lines("continue.jsonl");
  // Select, map, VS, the won fight, winner demo; map, VS, the lost fight, winner demo with the
  // continue taken; select, map, VS, the lost fight, winner demo with its game over; ranking, boot.
  const std::vector<int> road{2, 25, 20, 10, 8, 1, 1, 5, 10, 8, 1, 1, 5, 20, 10, 8, 1, 1, 5, 11, 3};
  EXPECT_EQ(ScenesEntered(lines), road) << vt::test::ReadFile("continue.jsonl");
  const std::vector<std::string> matches = Events(lines, "match");
  ASSERT_EQ(matches.size(), 3u);
  const char* winners[] = {"0", "1", "1"};
  for (size_t i = 0; i < matches.size(); ++i)
    EXPECT_EQ(Field(matches[i], "winner"), winners[i]) << matches[i];
  // The duelist has no opening story: its missing script is the only one the road looks for
  // in vain (once per select).
  for (const std::string& l : Events(lines, "message"))
    if (Field(l, "text").find("not found") != std::string::npos) {
      EXPECT_NE(Field(l, "text").find("Duelist_start.txt"), std::string::npos) << l;
    }
  // The score of the won stage lasts to the game over and qualifies; nobody types, so the entry
  // runs out with the default initials. Its key counts the one continue; the default rows all end
  // in 00, and the lowest of them is pushed out.
  const PlayData stored = ReadPlayData(game);
  std::vector<int> entered;
  for (int i = 0; i < kRankingRows; ++i)
    if (RowKey(stored, i) % 100 != 0) entered.push_back(i);
  ASSERT_EQ(entered.size(), 1u);
  const RankingRow& row = stored.ranking.rows[entered[0]];
  EXPECT_EQ(RowKey(stored, entered[0]) % 100, 1u);
  EXPECT_GT(RowKey(stored, entered[0]) / 100, 0u);
  EXPECT_STREQ(row.initials, "ZLV");
  EXPECT_EQ(row.character, 1) << "the duelist's row";
  EXPECT_EQ(RowKey(stored, kRankingRows - 1), 180000u);
}

TEST(ArcadeChallenger, StartOnTheMapOpensTheSelectAndTheGameQuitsFromThereCleanly) {
  ASSERT_EQ(RunGame(FreshGame("challenger"), Script("arcade_challenger.txt"), "challenger.jsonl"), 0)
      << vt::test::ReadFile("challenger.jsonl");
  const std::vector<std::string> lines = Lines("challenger.jsonl");
  const std::vector<int> road{2, 25, 20, 9, 10, 20};
  EXPECT_EQ(ScenesEntered(lines), road) << vt::test::ReadFile("challenger.jsonl");
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("\"event\":\"exit\",\"code\":0}"), std::string::npos) << lines.back();
}

TEST(ArcadeAttract, TheAttractLoopShowsTheRankingThreeTimesThenGoesBackToBoot) {
  ASSERT_EQ(RunGame(FreshGame("attract"), Script("attract_rankings.txt"), "attract.jsonl"), 0)
      << vt::test::ReadFile("attract.jsonl");
  const std::vector<int> road{2, 13, 1, 11, 2, 13, 1, 11, 2, 13, 1, 11, 3};
  EXPECT_EQ(ScenesEntered(Lines("attract.jsonl")), road) << vt::test::ReadFile("attract.jsonl");
}

}  // namespace
