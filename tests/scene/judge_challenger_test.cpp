// The judge's challenger path with the game's wiring in place: a main-side arcade win that opens
// the extra route starts the new challenger screen (its shuffle on stream 1), locks the credit
// lines and waits in its challenger state until the screen's own clock passes 5 s; the battle
// then leaves for the VS screen. A win that does not open the route ends the match as usual.
#include <gtest/gtest.h>

#include <cstring>

#include "app/random.h"
#include "battle/battle_records.h"
#include "battle/battle_seams.h"
#include "battle/round_flow.h"
#include "battle/story_routes.h"
#include "scene/arcade_screens.h"
#include "scene/credits.h"
#include "scene/game_modes.h"
#include "scene/new_challenger.h"
#include "scene/scene_battle.h"
#include "scene/scene_fixture.h"

namespace {

int Stream1Draws(const RandStream& before) {
  RandStream r = before;
  int n = 0;
  while (std::memcmp(&r, &g_RandStreams[1], sizeof r) != 0 && n < 1000) {
    OwnRandStreamNext(r);
    ++n;
  }
  return n;
}

class JudgeChallenger : public scene_test::SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    InstallGameModes();
    InstallCredits();
    InstallArcadeScreens();
    g_GameModeFlags = MODE_ARCADE;
    g_MainSide = 0;
    g_RoundWinner = 0;
    g_FinalRound = 255;  // the main side has won the match
    g_RoundsToWin = 2;
    g_JudgeState = 255;
    g_RoundRestart = 0;
    SeedRandStream(1, 7);
  }
  void TearDown() override {
    g_JudgeState = 0;
    g_RoundRestart = 0;
    g_FinalRound = 0;
    g_MatchPerfectWins = 0;
    SceneTest::TearDown();
  }
};

TEST_F(JudgeChallenger, TheExtraRouteOpeningPlaysTheScreenForItsFiveSeconds) {
  struct Row {
    int32_t stageIndex, perfectWins;
    bool opens;
  } rows[] = {{6, 8, true}, {6, 7, false}, {5, 8, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.stageIndex * 100 + row.perfectWins);
    SetUp();
    StoryBattleRoute& route = g_StoryBattleRoutes[0];
    route.stageCount = 8;
    route.stageIndex = row.stageIndex;
    g_MatchPerfectWins = row.perfectWins;
    const RandStream before = g_RandStreams[1];
    JudgeRound();
    if (!row.opens) {
      EXPECT_EQ(g_JudgeState, 200);
      EXPECT_EQ(route.extraRoute, 0);
      EXPECT_EQ(Stream1Draws(before), 0);
      TearDown();
      continue;
    }
    EXPECT_EQ(g_JudgeState, 201);
    EXPECT_EQ(route.extraRoute, 1);
    EXPECT_EQ(Stream1Draws(before), 24) << "the screen's shuffle";
    EXPECT_EQ(g_CreditState.players[0].joinMode, 1);
    EXPECT_EQ(g_CreditState.players[1].joinMode, 1);
    EXPECT_EQ(g_RoundRestart, 0);
    // The screen runs from the judge's frames; the match ends on the first frame past 5 s.
    int frames = 0;
    while (g_RoundRestart == 0 && frames < 1000) {
      JudgeRound();
      ++frames;
    }
    EXPECT_EQ(frames, 301);
    EXPECT_GT(ChallengerScreenTime(), kChallengerSeconds);
    EXPECT_EQ(g_RoundRestart, 4);
    EXPECT_EQ(GetMatchEndRoute(), 4);
    ApplyMatchEndRoute(GetMatchEndRoute());
    EXPECT_EQ(g_SceneId, SCENE_VS_SCREEN);
    TearDown();
  }
}

}  // namespace
