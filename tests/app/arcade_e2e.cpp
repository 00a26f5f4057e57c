// The arcade road in the game binary, headless from boot under the frame clock and driven by
// scripts, each run in a fresh game folder: the tester's road through the opening story, the
// next-stage map and the VS screen into the first fight's talk reports the same twice and gives
// the same battle hashes on the GL device; player 2's START on the map opens the character
// select, and the game quits cleanly from there; the duelist's road without an opening ends a
// lost match in the ranking and boot; the attract loop shows the ranking three times
// and goes back to boot.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/e2e_game.h"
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

class ArcadeStory : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    report_ = (std::filesystem::current_path() / "story1.jsonl").string();
    code_ = RunGame(FreshGame("story1"), Script("arcade_story.txt"), report_);
  }
  static int code_;
  static std::string report_;
};
int ArcadeStory::code_ = -1;
std::string ArcadeStory::report_;

TEST_F(ArcadeStory, TheOpeningTheMapAndTheVsScreenLeadIntoTheTalkBeforeTheFight) {
  ASSERT_EQ(code_, 0) << vt::test::ReadFile(report_);
  const std::vector<std::string> lines = Lines(report_);
  const std::vector<int> road{2, 25, 20, 9, 10, 8, 1};
  EXPECT_EQ(ScenesEntered(lines), road) << vt::test::ReadFile(report_);
  // A fight without talk holds about 265 frames for its intro; the talk's two messages add
  // their reveal and idle time on top.
  EXPECT_GT(HeldFrames(lines), 400);
  std::vector<std::string> frames;
  for (const std::string& l : Events(lines, "battle")) frames.push_back(Field(l, "battle_frame"));
  ASSERT_FALSE(frames.empty());
  EXPECT_NE(frames.back(), "0") << "the fight starts once the talk has ended";
  // Every script the road reads is in the sample data.
  for (const std::string& l : Events(lines, "message"))
    EXPECT_EQ(Field(l, "text").find("not found"), std::string::npos) << l;
}

TEST_F(ArcadeStory, TwoRunsReportTheSameAndTheGlDeviceGivesTheSameBattleHashes) {
  ASSERT_EQ(code_, 0);
  ASSERT_EQ(RunGame(FreshGame("story2"), Script("arcade_story.txt"), "story2.jsonl"), 0);
  EXPECT_TRUE(vt::test::ReadFile(report_) == vt::test::ReadFile("story2.jsonl"));
  // Rendering on llvmpipe is slow: the rendered road stops 800 frames into the battle (the
  // talk and the first frames of the fight) and is compared with the same frames of the
  // headless one.
  std::string script = vt::test::ReadFile(Script("arcade_story.txt"));
  const size_t last = script.rfind("frames 1500");
  ASSERT_NE(last, std::string::npos);
  script.replace(last, 11, "frames 800");
  vt::test::WriteFile("story_gl.txt", script);
  ASSERT_EQ(RunGame(FreshGame("story_gl"), "story_gl.txt", "story_gl.jsonl", "", true), 0)
      << vt::test::ReadFile("story_gl.jsonl");
  std::vector<std::string> headless = BattleHashes(Lines(report_));
  const std::vector<std::string> rendered = BattleHashes(Lines("story_gl.jsonl"));
  ASSERT_GT(rendered.size(), 800u);
  ASSERT_GT(headless.size(), rendered.size());
  headless.resize(rendered.size());
  EXPECT_NE(rendered.back().substr(0, 4), "0:0:") << "the rendered frames reach the fight";
  EXPECT_TRUE(headless == rendered);
}

TEST(ArcadeLoss, TheDuelistGoesStraightToTheMapAndALostMatchEndsInTheRankingAndBoot) {
  ASSERT_EQ(RunGame(FreshGame("loss"), Script("arcade_loss.txt"), "loss.jsonl"), 0) << vt::test::ReadFile("loss.jsonl");
  const std::vector<std::string> lines = Lines("loss.jsonl");
  // The duelist's route has no opening: the select leads to the map. Three drawn rounds lose
  // the match; the winner demo's continue runs out into the game over and the ranking.
  const std::vector<int> road{2, 25, 20, 10, 8, 1, 1, 1, 5, 11, 3};
  EXPECT_EQ(ScenesEntered(lines), road) << vt::test::ReadFile("loss.jsonl");
  const std::vector<std::string> matches = Events(lines, "match");
  ASSERT_EQ(matches.size(), 1u);
  EXPECT_EQ(Field(matches[0], "winner"), "1");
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
