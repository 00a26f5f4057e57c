// The battle's rank-match seams as the game's wiring installs them: each round queued against the
// other side's current rating, the match applied once against the other side's start points, the
// round-end tallies of the match-side records.
#include <gtest/gtest.h>

#include <string>

#include "app/game_wiring.h"
#include "battle/battle_seams.h"
#include "netmode/rank_match_seams.h"
#include "netmode/rank_record.h"
#include "scene/online_match.h"
#include "scene/online_mode_manager.h"

namespace match_result_seams_test {
namespace {

class RankSeams : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallGameWiring();
    manager.active = true;
    manager.netMode = 13;
    SetOnlineModeManager(&manager);
    FillRankRecordsFromCards(nullptr, nullptr);
    ResetNetMatchSides();
  }
  void TearDown() override {
    SetOnlineModeManager(nullptr);
    ResetBattleSeams();
    FillRankRecordsFromCards(nullptr, nullptr);
    ResetNetMatchSides();
  }
  // The judge's calls for a match: per round (winner 0, 1 or 255) each side queues its result,
  // and at the end each side applies the match's result.
  void PlayMatch(const std::string& rounds, int matchWinner) {
    for (char c : rounds) {
      const int w = c == '0' ? 0 : c == '1' ? 1 : 255;
      for (int side = 0; side < 2; ++side)
        BattleSeamQueueRatingResult(side, w == 255 ? 2 : (w == side ? 0 : 1));
    }
    for (int side = 0; side < 2; ++side)
      BattleSeamApplyMatchResult(side, matchWinner > 1 ? 2 : (matchWinner == side ? 0 : 1));
  }
  ScriptedOnlineModeManager manager;
};

TEST_F(RankSeams, ARoundIsQueuedAgainstTheOtherSidesCurrentValues) {
  RankRecord& a = GetRankRecord(0);
  RankRecord& b = GetRankRecord(1);
  a.rating = 1700.0f;
  a.deviation = 120.0f;
  b.rating = 1400.0f;
  b.deviation = 200.0f;
  for (const char* r : {"0", "1", "0"}) {
    const int w = r[0] - '0';
    for (int side = 0; side < 2; ++side) BattleSeamQueueRatingResult(side, w == side ? 0 : 1);
  }
  const uint8_t winsA[] = {kRankWin, kRankLoss, kRankWin};
  const uint8_t winsB[] = {kRankLoss, kRankWin, kRankLoss};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(a.results[i], winsA[i]) << i;
    EXPECT_EQ(b.results[i], winsB[i]) << i;
    EXPECT_EQ(a.opponents[i].rating, 1400.0f);
    EXPECT_EQ(a.opponents[i].deviation, 200.0f);
    EXPECT_EQ(b.opponents[i].rating, 1700.0f);
    EXPECT_EQ(b.opponents[i].deviation, 120.0f);
  }
  EXPECT_EQ(a.results[3], kRankResultFree);
}

TEST_F(RankSeams, ATwoOneMatchAppliesOnceAgainstTheOtherSidesStartPoints) {
  RankRecord& a = GetRankRecord(0);
  RankRecord& b = GetRankRecord(1);
  // Side 1 is past the low classes, so its loss depends on side 0's start points.
  b.points = b.startPoints = 120'000;
  b.rankClass = b.startClass = GetRankClass(120'000);
  a.points = a.startPoints = 45'000;
  a.rankClass = a.startClass = GetRankClass(45'000);
  RankRecord expectA = a, expectB = b;
  for (int r : {0, 1, 0}) {
    expectA.QueueRatingResult(&b, r == 0 ? 0 : 1);
    expectB.QueueRatingResult(&a, r == 1 ? 0 : 1);
  }
  expectA.ApplyMatchResult(0, 120'000);
  expectB.ApplyMatchResult(1, 45'000);
  PlayMatch("010", 0);
  EXPECT_EQ(a.rating, expectA.rating);
  EXPECT_EQ(a.deviation, expectA.deviation);
  EXPECT_EQ(a.points, 47'000);
  EXPECT_EQ(b.rating, expectB.rating);
  EXPECT_EQ(b.points, expectB.points);
  EXPECT_LT(b.points, 120'000);
  // Applied once: every slot is free again, and the start points are the match's.
  for (uint8_t r : a.results) EXPECT_EQ(r, kRankResultFree);
  EXPECT_EQ(a.startPoints, 45'000);
}

TEST_F(RankSeams, ADrawMatchMovesRatingsNotPoints) {
  RankRecord& a = GetRankRecord(0);
  a.points = a.startPoints = 60'000;
  a.rankClass = GetRankClass(60'000);
  a.rating = 1800.0f;
  PlayMatch("01x", 255);
  EXPECT_NE(a.rating, 1800.0f);
  EXPECT_LT(a.deviation, kDeviationDefault);
  EXPECT_EQ(a.points, 60'000);
  EXPECT_EQ(GetRankRecord(1).points, 0);
}

TEST_F(RankSeams, AnEleventhRoundIsDropped) {
  for (int r = 0; r < 11; ++r)
    for (int side = 0; side < 2; ++side) BattleSeamQueueRatingResult(side, r == 10 ? 2 : (side == 0 ? 0 : 1));
  for (uint8_t r : GetRankRecord(0).results) EXPECT_EQ(r, kRankWin);
  for (uint8_t r : GetRankRecord(1).results) EXPECT_EQ(r, kRankLoss);
}

TEST_F(RankSeams, APlayerMatchLeavesTheRecordsAlone) {
  manager.netMode = 14;
  PlayMatch("00", 0);
  EXPECT_EQ(GetRankRecord(0).points, 0);
  EXPECT_EQ(GetRankRecord(0).rating, kRatingDefault);
  EXPECT_EQ(GetRankRecord(0).results[0], kRankResultFree);
}

TEST_F(RankSeams, RoundEndsCountTheWinnersTallies) {
  struct Round {
    int winner, fullLife, finishKind;
  };
  // Full life counts in tally A; finish kinds 20 and 21 in tally B; a draw counts nothing.
  const Round rounds[] = {{0, 1, 3}, {0, 0, 20}, {1, 1, 21}, {255, 1, 20}, {1, 0, 0}, {0, 1, 21}};
  for (const Round& r : rounds) BattleSeamNoteNetRoundResult(r.winner, r.fullLife, r.finishKind);
  EXPECT_EQ(GetNetMatchSide(0).tallies[0], 2);
  EXPECT_EQ(GetNetMatchSide(0).tallies[1], 2);
  EXPECT_EQ(GetNetMatchSide(1).tallies[0], 1);
  EXPECT_EQ(GetNetMatchSide(1).tallies[1], 1);
}

}  // namespace
}  // namespace match_result_seams_test
